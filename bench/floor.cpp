// The floor: the least a Win32 program has to do to put the launcher's
// unpacked payload on the disk. It carries the same six archives as
// resources (type "OVArc"), walks their directories and, for every entry,
// inflates the zlib stream straight out of the resource into a 64 KiB buffer
// and writes the file with one WriteFile per full buffer (one for most files).
// A directory is created the first time an entry needs it. No window, no
// script, no checks beyond zlib's own.
//
//   bench_floor [--write-piece N] [--inflate-in N] [--inflate-out N] TARGET
//
// unpacks into the folder TARGET (created if missing). The options take the
// floor apart, to show what the launcher's specified data path costs: each
// WriteFile writes at most N bytes (default: the whole buffer); each inflate
// call gets at most N bytes of input (still read in place, not copied) or of
// output room (the output still gathers in the 64 KiB buffer). The launcher's
// own path is --write-piece 100 --inflate-in 113 --inflate-out 8000.
//
// Exit code 0, 1 when a file cannot be written or a stream is damaged, 2 for
// a bad command line.
#include <windows.h>
#include <zlib.h>

#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

namespace {

const char* const kArchives[] = {"BASE", "SETUPBASE", "SETUPPHOTO", "PHOTOEDITION", "OVIMAGE", "OVVERSION"};
const unsigned kBufferSize = 64 * 1024;
unsigned char output[kBufferSize];
unsigned writePiece = kBufferSize, inflateIn = 0xFFFFFFFFu, inflateOut = kBufferSize;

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
    for (DWORD at = 0; at < size;) {
        DWORD piece = size - at < writePiece ? size - at : writePiece, done = 0;
        if (!WriteFile(file, data + at, piece, &done, nullptr) || done != piece) return false;
        at += piece;
    }
    return true;
}

bool UnpackStream(const unsigned char* data, uint32_t size, const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    z_stream z = {};
    bool ok = inflateInit(&z) == Z_OK;
    z.next_in = const_cast<unsigned char*>(data);
    uint32_t unread = size;
    int rc = Z_OK;
    while (ok && rc == Z_OK) {
        z.next_out = output;
        while (rc == Z_OK && z.next_out < output + kBufferSize) {
            // Input and output room in steps, as the options say; the input
            // not taken yet stays counted in unread.
            uInt in = unread < inflateIn ? unread : inflateIn;
            if (z.avail_in == 0 && in == 0) break;
            if (z.avail_in == 0) {
                z.avail_in = in;
                unread -= in;
            }
            uInt room = static_cast<uInt>(output + kBufferSize - z.next_out);
            z.avail_out = room < inflateOut ? room : inflateOut;
            rc = inflate(&z, Z_NO_FLUSH);
        }
        DWORD produced = static_cast<DWORD>(z.next_out - output);
        if (rc != Z_OK && rc != Z_STREAM_END) ok = false;
        else if (produced && !WriteAll(file, output, produced)) ok = false;
        else if (rc == Z_OK && produced == 0) ok = false;   // input used up before the stream's end
    }
    inflateEnd(&z);
    return CloseHandle(file) && ok;
}

}  // namespace

// A GUI program, as the launcher and the NSIS installer are: no console is made for it.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int i = 1;
    for (; i + 1 < __argc && __argv[i][0] == '-'; i += 2) {
        unsigned n = static_cast<unsigned>(strtoul(__argv[i + 1], nullptr, 10));
        if (n == 0) return 2;
        if (!strcmp(__argv[i], "--write-piece")) writePiece = n;
        else if (!strcmp(__argv[i], "--inflate-in")) inflateIn = n;
        else if (!strcmp(__argv[i], "--inflate-out")) inflateOut = n;
        else return 2;
    }
    if (i + 1 != __argc) return 2;
    std::string root = __argv[i];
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
