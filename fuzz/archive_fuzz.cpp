// Unpacking an arbitrary archive resource into a scratch drive.
//
// Drive C of the host stand-in is a fresh scratch directory holding C:\TEMP,
// the clean-up script C:\TEMP\1.bat and two files that must survive
// (C:\keep.txt, C:\TEMP\keep.txt). The archive becomes one "OVArc" resource
// of the stand-in (an exact block, so a read past it is caught), under one of
// the six names the launcher unpacks or under "APPBASE", which it must leave
// alone, and the archive walk UnpackArchives unpacks it into
// C:\TEMP\OVGSetup1\. The first input byte picks the name (bits 1 to 3) and
// how the archive is made (bit 0):
//  - 0: the rest of the input is the archive, byte for byte;
//  - 1: the rest describes entries (names built from awkward components,
//    contents compressed here with zlib, then perhaps damaged: cut short,
//    a flipped byte, a wrong size or offset), laid out as the format says.
// Whatever the archive holds, afterwards: nothing exists on the drive outside
// the extraction directory but what was there before, unchanged; the
// directories and files of the record of what was created lie inside it,
// each directory once and after the directories inside it; the script's "del"
// lines, which come from that record, name exactly its files, one line per
// unpacked entry, each written so that the command interpreter reads that
// path back; no file handle is left open; the current drive and directory are as
// before; an archive that fails the structure check wrote nothing; and when
// the unpacking reports success every file holds exactly what its entry
// inflates to.
#include "launcher/archive.h"
#include "ovarc/ovarc.h"
#include "streams/Stream.h"
#include "win.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kExtraction[] = "C:\\TEMP\\OVGSetup1\\";
const char kExtractionDir[] = "C:\\TEMP\\OVGSetup1";
const char kScript[] = "C:\\TEMP\\1.bat";
const char kKeepText[] = "keep me";

#define CHECK(cond)                                                                          \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "archive_fuzz: check failed: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == Upper(prefix);
}

std::string ReadHost(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The bytes the command interpreter, reading the OEM code page, turns back
// into this ANSI path: beyond ASCII, the path in the OEM code page when that
// has every character; otherwise (no short names on the stand-in's drives)
// the path as it is.
std::string InterpreterBytes(const std::string& path) {
    bool ascii = true;
    for (char c : path) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return path;
    std::vector<WCHAR> wide(path.size() + 1);
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), wide.data(),
                                      static_cast<int>(wide.size()));
    std::string oem(path.size(), '\0');
    BOOL lossy = FALSE;
    const int m = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), n, &oem[0],
                                      static_cast<int>(oem.size()), nullptr, &lossy);
    return (m == n && !lossy) ? oem : path;
}

// A path as the clean-up script writes it: in the interpreter's code page,
// "%" doubled, and in double quotes when it holds a blank or one of & ^ ( ) , ; =.
std::string BatchPath(const std::string& ansi) {
    const std::string path = InterpreterBytes(ansi);
    std::string out;
    for (char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
    return path.find_first_of(" \t&^(),;=") == std::string::npos ? out : "\"" + out + "\"";
}

void WriteHost(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// ---------------------------------------------------------------- archives

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    ovarc::WriteU32(out.data() + at, v);
}
void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    PutU32(out, out.size() - 4, v);
}

std::string Component(FuzzedDataProvider& in) {
    static const char* const kParts[] = {
        "a", "A", "b", "dir", "Zelvan.exe", "wait4pid.exe", "..", ".", "...", "con", "nul.txt", "COM1",
        "lpt9.log", "x.", "y ", " lead", "c:", "a:b", "sub dir", "\xE9t\xE9", "x/y", "", "OVGSetup1", "TEMP",
        "keep.txt", "1.bat",
    };
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) return in.ConsumeRandomLengthString(8);
    return kParts[in.ConsumeIntegralInRange<size_t>(0, sizeof kParts / sizeof kParts[0] - 1)];
}

struct Entry {
    std::string name;
    std::vector<uint8_t> stream;
    uint32_t uncompressedSize = 0;
    int32_t offsetShift = 0;    // dataOffset moved from where the stream lies
    uint32_t sizeExtra = 0;     // compressedSize larger than the stream
};

std::vector<uint8_t> Build(FuzzedDataProvider& in) {
    std::vector<Entry> entries(in.ConsumeIntegralInRange<size_t>(0, 6));
    for (Entry& e : entries) {
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
            e.name = in.ConsumeRandomLengthString(40);
        } else {
            int parts = in.ConsumeIntegralInRange<int>(1, 3);
            for (int k = 0; k < parts; ++k) e.name += (k ? "\\" : "") + Component(in);
        }
        if (e.name.size() > 255) e.name.resize(255);
        std::string content = in.ConsumeRandomLengthString(120);
        int repeat = in.ConsumeIntegralInRange<int>(1, 4);
        std::string data;
        for (int k = 0; k < repeat; ++k) data += content;
        uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
        e.stream.resize(packedSize);
        CHECK(compress2(e.stream.data(), &packedSize, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), in.ConsumeIntegralInRange<int>(0, 9)) == Z_OK);
        e.stream.resize(packedSize);
        e.uncompressedSize = static_cast<uint32_t>(data.size());
        switch (in.ConsumeIntegralInRange<int>(0, 12)) {   // mostly sound
        case 0: e.stream.resize(e.stream.size() - in.ConsumeIntegralInRange<size_t>(0, e.stream.size())); break;
        case 1:
            if (!e.stream.empty())
                e.stream[in.ConsumeIntegralInRange<size_t>(0, e.stream.size() - 1)] ^=
                    static_cast<uint8_t>(1u << in.ConsumeIntegralInRange<int>(0, 7));
            break;
        case 2: e.uncompressedSize += in.ConsumeIntegralInRange<int>(-2, 2); break;
        case 3: e.uncompressedSize = 0xFFFFFFFFu; break;
        case 4: e.offsetShift = in.ConsumeIntegralInRange<int32_t>(-64, 64); break;
        case 5: e.sizeExtra = in.ConsumeIntegralInRange<uint32_t>(1, 64); break;
        default: break;
        }
    }
    // Header, streams back to back (perhaps with gaps), directory.
    std::vector<uint8_t> out(4);
    std::vector<uint32_t> offsets;
    for (const Entry& e : entries) {
        out.resize(out.size() + in.ConsumeIntegralInRange<size_t>(0, 2) * 3, 0xAA);
        offsets.push_back(static_cast<uint32_t>(out.size()));
        out.insert(out.end(), e.stream.begin(), e.stream.end());
    }
    PutU32(out, 0, static_cast<uint32_t>(out.size()));
    uint32_t count = static_cast<uint32_t>(entries.size());
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) count += in.ConsumeIntegralInRange<uint32_t>(1, 3);
    AppendU32(out, count);
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        out.push_back(static_cast<uint8_t>(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
        AppendU32(out, offsets[k] + static_cast<uint32_t>(e.offsetShift));
        AppendU32(out, static_cast<uint32_t>(e.stream.size()) + e.sizeExtra);
        AppendU32(out, e.uncompressedSize);
        AppendU32(out, 1600000000u);
        AppendU32(out, 1600000001u);
        AppendU32(out, 1600000002u);
    }
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0)   // cut short anywhere
        out.resize(in.ConsumeIntegralInRange<size_t>(0, out.size()));
    return out;
}

// The entries of an archive that passed the structure check: the fuzzer's
// own walk, kept apart from ovarc::Walk on purpose as an independent oracle.
struct Listed {
    std::string name;
    uint32_t dataOffset, compressedSize, uncompressedSize;
};
std::vector<Listed> List(const std::vector<uint8_t>& a) {
    std::vector<Listed> out;
    uint32_t pos = ovarc::ReadU32(a.data());
    const uint32_t count = ovarc::ReadU32(a.data() + pos);
    pos += 4;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t length = a[pos];
        Listed e;
        e.name.assign(reinterpret_cast<const char*>(&a[pos + 1]), length);
        ovarc::EntryFields f = ovarc::ReadEntryFields(&a[pos + 1 + length]);
        e.dataOffset = f.dataOffset;
        e.compressedSize = f.compressedSize;
        e.uncompressedSize = f.uncompressedSize;
        out.push_back(e);
        pos += ovarc::kEntryFixedSize + length;
    }
    return out;
}

// What zlib makes of a stream, up to its end: an oracle of its own, apart
// from the inflater under test.
std::string Inflate(const uint8_t* data, uint32_t size) {
    z_stream z{};
    CHECK(inflateInit(&z) == Z_OK);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = size;
    std::string out;
    unsigned char buffer[4096];
    int rc;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    return out;
}

// ---------------------------------------------------------------- the run

void Unpack(const std::vector<uint8_t>& archive, int nameIndex) {
    // Six names the walk unpacks, and one it leaves packed.
    const bool unpacked = nameIndex < static_cast<int>(ovarc::kUnpackedCount);
    stub::ResetResources();
    stub::AddResource(ovarc::kResourceTypeStored, unpacked ? ovarc::kArchiveNames[nameIndex] : "APPBASE", archive);
    stub::ResetFiles();
    const std::string root = stub::MakeScratchDir();
    CHECK(!root.empty());
    stub::SetDriveRoot('C', root.c_str());
    CHECK(_mkdir("C:\\TEMP") == 0);
    const std::string hostTemp = stub::HostPath("C:\\TEMP");
    const std::string hostExtraction = stub::HostPath(kExtractionDir);
    const std::string hostScript = stub::HostPath(kScript);
    const std::string keep[] = { stub::HostPath("C:\\keep.txt"), stub::HostPath("C:\\TEMP\\keep.txt") };
    CHECK(!hostTemp.empty() && !hostExtraction.empty() && !hostScript.empty());
    for (const std::string& k : keep) WriteHost(k, kKeepText);

    const ovarc::Check check =
        unpacked ? ovarc::CheckArchive(archive.data(), archive.size()) : ovarc::Check::Ok;
    CreatedRecord created;
    const CreatedDirectories& dirs = created.Directories();
    const CreatedFiles& files = created.Files();
    UnpackResult result = UnpackResult::Ok;
    bool threw = false;
    {
        FileStream* script = new FileStream(kScript, FileStream::AccessWrite | FileStream::OpenCreate);
        try {
            result = UnpackArchives(VqString(kExtraction), *script, created);
        } catch (VqStreamException* e) {   // the file stream's
            delete e;
            threw = true;
        } catch (const VqStreamException&) {   // inflation's
            threw = true;
        }
        try {
            delete script;
        } catch (VqStreamException* e) {
            delete e;
            CHECK(!"the script could not be closed");
        }
    }

    // The process state is as before, and every handle is closed.
    CHECK(_getdrive() == 3);
    char* cwd = _getcwd(nullptr, 0);
    CHECK(cwd && std::strcmp(cwd, "C:\\") == 0);
    std::free(cwd);
    CHECK(stub::OpenHandleCount() == 0);

    if (std::getenv("FUZZ_VERBOSE")) {
        std::fprintf(stderr, "check %d, result %d, threw %d\n", static_cast<int>(check), static_cast<int>(result), threw);
        for (const VqString& f : files) std::fprintf(stderr, "  file %s\n", static_cast<const char*>(f));
        for (const VqString& d : dirs) std::fprintf(stderr, "  dir %s\n", static_cast<const char*>(d));
        for (const fs::directory_entry& d : fs::recursive_directory_iterator(root))
            std::fprintf(stderr, "  host %s\n", d.path().c_str());
    }

    // Nothing outside the extraction directory but what was there.
    const std::set<std::string> before = { hostTemp, hostScript, keep[0], keep[1] };
    for (const fs::directory_entry& d : fs::recursive_directory_iterator(root)) {
        const std::string p = d.path().string();
        if (before.count(p) || p == hostExtraction || p.compare(0, hostExtraction.size() + 1, hostExtraction + "/") == 0)
            continue;
        std::fprintf(stderr, "written outside the extraction directory: %s\n", p.c_str());
        CHECK(!"a file or directory outside the extraction directory");
    }
    for (const std::string& k : keep) CHECK(ReadHost(k) == kKeepText);

    // A refused archive wrote nothing.
    if (check != ovarc::Check::Ok) {
        CHECK(!threw);
        CHECK(result == ovarc::VerdictOf(check));
        CHECK(dirs.empty() && files.empty());
        CHECK(!fs::exists(hostExtraction));
    }

    // The record: inside, each directory once and after the ones inside it.
    std::vector<std::string> dirList;
    for (const VqString& d : dirs) {
        std::string s(static_cast<const char*>(d), static_cast<size_t>(d.GetLength()));
        CHECK(Upper(s) == Upper(kExtractionDir) || StartsWithNoCase(s, kExtraction));
        for (const std::string& earlier : dirList) {
            CHECK(Upper(earlier) != Upper(s));
            CHECK(!StartsWithNoCase(s, earlier + "\\"));   // no parent before its child
        }
        dirList.push_back(s);
    }
    std::string expectedScript, lastLine;
    for (const VqString& f : files) {
        std::string s(static_cast<const char*>(f), static_cast<size_t>(f.GetLength()));
        CHECK(StartsWithNoCase(s, kExtraction) && s.size() > sizeof kExtraction - 1);
        lastLine = "del " + BatchPath(s) + "\r\n";
        expectedScript += lastLine;
    }
    // Every listed file has its "del" line, except one whose unpacking threw.
    const std::string scriptText = ReadHost(hostScript);
    if (threw && scriptText.size() < expectedScript.size()) expectedScript.resize(expectedScript.size() - lastLine.size());
    if (scriptText != expectedScript) {
        std::fprintf(stderr, "script:\n%s\nexpected:\n%s\n", scriptText.c_str(), expectedScript.c_str());
        CHECK(!"the script's del lines differ from the created files");
    }

    // Success means every file holds what its entry inflates to (the last
    // entry of a name wins; names compare without regard to case).
    if (!unpacked) CHECK(!threw && result == UnpackResult::Ok && dirs.empty() && files.empty());
    if (unpacked && !threw && result == UnpackResult::Ok) {
        CHECK(check == ovarc::Check::Ok);
        std::map<std::string, std::string> contents;
        for (const Listed& e : List(archive)) {
            std::string data = Inflate(archive.data() + e.dataOffset, e.compressedSize);
            CHECK(data.size() == e.uncompressedSize);
            contents[Upper(e.name)] = data;
        }
        CHECK(files.size() == List(archive).size());
        for (const auto& c : contents) {
            const std::string host = stub::HostPath((std::string(kExtraction) + c.first).c_str());
            CHECK(!host.empty());
            CHECK(ReadHost(host) == c.second);
        }
    }
    stub::ResetFiles();
    stub::ResetResources();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int nameIndex = (data[0] >> 1) % 7;
    if (data[0] & 1) {
        FuzzedDataProvider in(data + 1, size - 1);
        Unpack(Build(in), nameIndex);
    } else {
        Unpack(std::vector<uint8_t>(data + 1, data + size), nameIndex);
    }
    return 0;
}
