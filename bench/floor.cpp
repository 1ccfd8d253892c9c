// The floor: the least a Win32 program has to do to put the launcher's
// unpacked payload on the disk. It carries the same six archives as
// resources (type "OVArc"), walks their directories and, for every entry,
// inflates the zlib stream straight out of the resource into a 64 KiB buffer
// and writes the file with one WriteFile per full buffer (one for most files).
// A directory is created the first time an entry needs it. No window, no
// script, no checks beyond zlib's own.
//
//   bench_floor TARGET     unpacks into the folder TARGET (created if missing)
//
// Exit code 0, or 1 when a file cannot be written or a stream is damaged.
#include <windows.h>
#include <zlib.h>

#include <stdlib.h>

#include <set>
#include <string>

namespace {

const char* const kArchives[] = {"BASE", "SETUPBASE", "SETUPPHOTO", "PHOTOEDITION", "OVIMAGE", "OVVERSION"};
const unsigned kBufferSize = 64 * 1024;
unsigned char output[kBufferSize];

uint32_t U32(const unsigned char* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Creates every missing folder of path's directory part (path is below root,
// which exists); made remembers what exists already.
void MakeFolders(const std::string& path, size_t rootLength, std::set<std::string>& made) {
    for (size_t i = path.find('\\', rootLength + 1); i != std::string::npos; i = path.find('\\', i + 1)) {
        std::string folder = path.substr(0, i);
        if (made.insert(folder).second) CreateDirectoryA(folder.c_str(), nullptr);
    }
}

bool WriteAll(HANDLE file, const unsigned char* data, DWORD size) {
    DWORD done = 0;
    return WriteFile(file, data, size, &done, nullptr) && done == size;
}

bool UnpackStream(const unsigned char* data, uint32_t size, const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    z_stream z = {};
    bool ok = inflateInit(&z) == Z_OK;
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = size;
    int rc = Z_OK;
    while (ok && rc == Z_OK) {
        z.next_out = output;
        z.avail_out = kBufferSize;
        rc = inflate(&z, Z_NO_FLUSH);
        DWORD produced = kBufferSize - z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END) ok = false;
        else if (produced && !WriteAll(file, output, produced)) ok = false;
    }
    inflateEnd(&z);
    return CloseHandle(file) && ok;
}

}  // namespace

// A GUI program, as the launcher and the NSIS installer are: no console is made for it.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc != 2) return 2;
    std::string root = __argv[1];
    while (root.size() > 3 && root.back() == '\\') root.pop_back();
    CreateDirectoryA(root.c_str(), nullptr);
    std::set<std::string> made;
    for (const char* name : kArchives) {
        HRSRC resource = FindResourceA(nullptr, name, "OVArc");
        if (!resource) continue;
        const unsigned char* base = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource)));
        const unsigned char* p = base + U32(base);
        const uint32_t count = U32(p);
        p += 4;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned length = *p;
            std::string path = root + '\\' + std::string(reinterpret_cast<const char*>(p + 1), length);
            p += 1 + length;
            const uint32_t offset = U32(p), compressed = U32(p + 4);
            p += 24;
            MakeFolders(path, root.size(), made);
            if (!UnpackStream(base + offset, compressed, path.c_str())) return 1;
        }
    }
    return 0;
}
