// ovpack: writes, lists, verifies and unpacks the launcher's packed archives
// ("OVArc", see launcher/ovarc.h), as files or straight from the resources of
// a built launcher (OrvaneSetup.exe:APPBASE).
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <zlib.h>

#include "files.h"
#include "launcher/ovarc.h"
#include "ovpack.h"
#include "pe_resource.h"

#ifdef _WIN32
#  include <io.h>
#  define OV_ISATTY _isatty
#  define OV_FILENO(f) _fileno(f)
#else
#  include <unistd.h>
#  define OV_ISATTY isatty
#  define OV_FILENO(f) fileno(f)
#endif

namespace {

const char kUsage[] =
    "usage: ovpack COMMAND ...\n"
    "\n"
    "Packed archives (\"OVArc\") of the Orvane Setup launcher.\n"
    "\n"
    "commands:\n"
    "  pack DIR -o FILE [--progress|--quiet]\n"
    "                      pack every file below DIR into the archive FILE; entries\n"
    "                      are sorted by name, sub-directories become backslash names\n"
    "  list ARCHIVE        names, sizes, ratio and times of the entries\n"
    "  verify ARCHIVE      check the structure and inflate every entry: each must give\n"
    "                      exactly its recorded size and end with a good Adler-32\n"
    "  extract ARCHIVE DIR unpack into DIR (created if missing); refuses names that\n"
    "                      would land outside DIR, before writing anything\n"
    "\n"
    "ARCHIVE is a file written by pack, or EXE:NAME for the \"OVArc\" resource NAME\n"
    "inside a built launcher, e.g. OrvaneSetup.exe:APPBASE.\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  bad command line\n"
    "  2  a file could not be read, written or created\n"
    "  3  the executable has no such archive resource (or is not an executable)\n"
    "  4  malformed archive: offsets or sizes outside the archive\n"
    "  5  damaged data: a stream does not inflate to its recorded size, or its\n"
    "     Adler-32 does not match\n"
    "  6  unsafe name: an entry would land outside the target directory, or a\n"
    "     file name cannot be stored safely\n";

void Error(const char* fmt, const std::string& a = std::string(), const std::string& b = std::string()) {
    fputs("ovpack: ", stderr);
    fprintf(stderr, fmt, a.c_str(), b.c_str());
    fputc('\n', stderr);
}

int Usage(const char* why) {
    if (why) Error("%s", why);
    fputs("run 'ovpack --help' for the commands\n", stderr);
    return kExitUsage;
}

// ---------------------------------------------------------------- reading

struct Source {
    std::string label;                 // as the user named it
    std::vector<unsigned char> file;   // the whole file
    size_t offset = 0;                 // the archive inside it
    size_t size = 0;
    const unsigned char* data() const { return file.data() + offset; }
};

// Splits "EXE:NAME". A name that is itself an existing file is a plain
// archive, so drive letters and odd file names keep working.
bool SplitResource(const std::string& arg, std::string* exe, std::string* name) {
    if (files::IsRegularFile(arg)) return false;
    size_t colon = arg.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= arg.size()) return false;
    std::string tail = arg.substr(colon + 1);
    if (tail.find_first_of("/\\") != std::string::npos) return false;
    *exe = arg.substr(0, colon);
    *name = tail;
    return true;
}

int Load(const std::string& arg, Source* src) {
    src->label = arg;
    std::string exe, name, error;
    if (!SplitResource(arg, &exe, &name)) {
        if (!files::ReadWholeFile(arg, &src->file, &error)) {
            Error("%s", error);
            return kExitIo;
        }
        src->offset = 0;
        src->size = src->file.size();
        return kExitOk;
    }
    if (!files::ReadWholeFile(exe, &src->file, &error)) {
        Error("%s", error);
        return kExitIo;
    }
    pe::Span span;
    std::vector<std::string> names;
    pe::Find found = pe::FindResource(src->file.data(), src->file.size(), ovarc::kResourceType, name.c_str(),
                                      &span, &names);
    if (found != pe::Find::Ok) {
        Error("%s: %s", exe, pe::Describe(found));
        if (found == pe::Find::NameNotFound) {
            std::string all;
            for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
            Error("archives in %s: %s", exe, all);
        }
        return found == pe::Find::Malformed ? kExitMalformed : kExitNotFound;
    }
    src->offset = span.offset;
    src->size = span.size;
    return kExitOk;
}

struct Entry {
    std::string name;
    ovarc::EntryFields fields;
};

// Checks the structure (every offset and size against the archive's size,
// every name) and reads the directory.
int ReadDirectory(const Source& src, std::vector<Entry>* entries, uint32_t* directoryOffset = nullptr) {
    uint32_t bad = 0;
    ovarc::Check check = ovarc::CheckArchive(src.data(), src.size, &bad);
    if (check != ovarc::Check::Ok) {
        Error("%s: %s", src.label, std::string(ovarc::Describe(check)) + " (entry " + std::to_string(bad) + ")");
        return check == ovarc::Check::UnsafeName ? kExitUnsafe : kExitMalformed;
    }
    const unsigned char* d = src.data();
    uint32_t dir = ovarc::ReadU32(d);
    if (directoryOffset) *directoryOffset = dir;
    uint32_t count = ovarc::ReadU32(d + dir);
    size_t pos = dir + ovarc::kCountSize;
    entries->clear();
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        uint8_t length = d[pos];
        e.name.assign(reinterpret_cast<const char*>(d + pos + 1), length);
        e.fields = ovarc::ReadEntryFields(d + pos + 1 + length);
        entries->push_back(e);
        pos += ovarc::kEntryFixedSize + length;
    }
    return kExitOk;
}

// Inflates one stream. `out` may be null (verify only). Returns an empty
// string when the stream inflates to exactly `expected` bytes, ends with a
// good Adler-32 and uses exactly its compressed bytes; else what is wrong.
std::string Inflate(const unsigned char* in, uint32_t inSize, uint32_t expected, std::vector<unsigned char>* out) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return "zlib could not start";
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = inSize;
    unsigned char buffer[65536];
    uint64_t produced = 0;
    int rc;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof buffer - z.avail_out;
        produced += got;
        if (out) out->insert(out->end(), buffer, buffer + got);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;   // input ran out before the end
    } while (rc == Z_OK);
    uLong leftover = z.avail_in;
    inflateEnd(&z);
    if (rc == Z_DATA_ERROR) {
        return std::string("bad compressed data or Adler-32 (") + (z.msg ? z.msg : "data error") + ")";
    }
    if (rc != Z_STREAM_END) return "the stream is cut short (no end before its compressed size)";
    if (leftover != 0) return std::to_string(leftover) + " bytes after the end of the stream";
    if (produced != expected)
        return "inflates to " + std::to_string(produced) + " bytes, the directory says " + std::to_string(expected);
    return std::string();
}

std::string FormatTime(uint32_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tmv;
#ifdef _WIN32
    if (gmtime_s(&tmv, &tt) != 0) return "?";
#else
    if (!gmtime_r(&tt, &tmv)) return "?";
#endif
    char buffer[32];
    strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tmv);
    return buffer;
}

// ---------------------------------------------------------------- commands

int CmdList(const std::string& arg) {
    Source src;
    int rc = Load(arg, &src);
    if (rc != kExitOk) return rc;
    std::vector<Entry> entries;
    if ((rc = ReadDirectory(src, &entries)) != kExitOk) return rc;
    printf("%10s %10s %6s  %-19s  %-19s  %-19s  %s\n", "size", "packed", "ratio", "created (UTC)",
           "written (UTC)", "accessed (UTC)", "name");
    uint64_t total = 0, packed = 0;
    for (const Entry& e : entries) {
        const ovarc::EntryFields& f = e.fields;
        double ratio = f.uncompressedSize ? 100.0 * f.compressedSize / f.uncompressedSize : 0.0;
        printf("%10lu %10lu %5.1f%%  %-19s  %-19s  %-19s  %s\n", static_cast<unsigned long>(f.uncompressedSize),
               static_cast<unsigned long>(f.compressedSize), ratio, FormatTime(f.creationTime).c_str(),
               FormatTime(f.lastWriteTime).c_str(), FormatTime(f.lastAccessTime).c_str(), e.name.c_str());
        total += f.uncompressedSize;
        packed += f.compressedSize;
    }
    double ratio = total ? 100.0 * packed / total : 0.0;
    printf("%10llu %10llu %5.1f%%  %lu entries, archive %lu bytes\n", static_cast<unsigned long long>(total),
           static_cast<unsigned long long>(packed), ratio, static_cast<unsigned long>(entries.size()),
           static_cast<unsigned long>(src.size));
    return kExitOk;
}

int CmdVerify(const std::string& arg) {
    Source src;
    int rc = Load(arg, &src);
    if (rc != kExitOk) return rc;
    std::vector<Entry> entries;
    if ((rc = ReadDirectory(src, &entries)) != kExitOk) return rc;
    int bad = 0;
    for (const Entry& e : entries) {
        std::string problem =
            Inflate(src.data() + e.fields.dataOffset, e.fields.compressedSize, e.fields.uncompressedSize, nullptr);
        if (!problem.empty()) {
            Error("%s: %s", src.label + ": " + e.name, problem);
            ++bad;
        }
    }
    if (bad) {
        Error("%s: %s", src.label, std::to_string(bad) + " of " + std::to_string(entries.size()) + " entries damaged");
        return kExitDamaged;
    }
    printf("%s: %lu entries ok\n", src.label.c_str(), static_cast<unsigned long>(entries.size()));
    return kExitOk;
}

int CmdExtract(const std::string& arg, const std::string& dir) {
    Source src;
    int rc = Load(arg, &src);
    if (rc != kExitOk) return rc;
    std::vector<Entry> entries;
    // Every name is checked before anything is written.
    if ((rc = ReadDirectory(src, &entries)) != kExitOk) return rc;
    std::string error;
    int damaged = 0;
    for (const Entry& e : entries) {
        if (!files::MakeParents(dir, e.name, &error)) {
            Error("%s", error);
            return kExitIo;
        }
        std::string path = files::Join(dir, e.name);
        if (!files::MayWriteFile(path)) {
            Error("refusing to write %s: something other than a regular file is there", path);
            return kExitUnsafe;
        }
        std::vector<unsigned char> data;
        std::string problem =
            Inflate(src.data() + e.fields.dataOffset, e.fields.compressedSize, e.fields.uncompressedSize, &data);
        if (!problem.empty()) {
            Error("%s: %s", src.label + ": " + e.name, problem);
            ++damaged;
            continue;   // a damaged entry is not written
        }
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) {
            Error("cannot create %s: %s", path, strerror(errno));
            return kExitIo;
        }
        bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
        if (fclose(f) != 0) ok = false;
        if (!ok) {
            Error("cannot write %s", path);
            return kExitIo;
        }
        files::Times t;
        t.creation = e.fields.creationTime;
        t.lastWrite = e.fields.lastWriteTime;
        t.lastAccess = e.fields.lastAccessTime;
        files::SetTimes(path, t);
    }
    if (damaged) {
        Error("%s: %s", src.label, std::to_string(damaged) + " damaged entries were not written");
        return kExitDamaged;
    }
    printf("%s: %lu entries extracted to %s\n", src.label.c_str(), static_cast<unsigned long>(entries.size()),
           dir.c_str());
    return kExitOk;
}

// Progress of a long pack on stderr: after the first second, a line at most
// four times a second (rewritten in place on a terminal).
class Progress {
public:
    enum Mode { kAuto, kAlways, kNever };
    Progress(Mode mode, size_t total) : total_(total) {
        tty_ = OV_ISATTY(OV_FILENO(stderr)) != 0;
        enabled_ = mode == kAlways || (mode == kAuto && tty_);
        start_ = last_ = std::chrono::steady_clock::now();
    }
    void Update(size_t done, uint64_t bytes) {
        if (!enabled_) return;
        auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        shown_ = true;
        fprintf(stderr, "%sovpack: packed %lu of %lu files (%.1f MB)%s", tty_ ? "\r" : "",
                static_cast<unsigned long>(done), static_cast<unsigned long>(total_), bytes / 1048576.0,
                tty_ ? "" : "\n");
        fflush(stderr);
    }
    void Finish() {
        if (shown_ && tty_) fputc('\n', stderr);
    }

private:
    size_t total_;
    bool tty_ = false, enabled_ = false, shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

int CmdPack(const std::string& dir, const std::string& output, Progress::Mode mode) {
    std::vector<files::FoundFile> found;
    std::vector<std::string> emptyDirs;
    std::string error;
    if (!files::ListTree(dir, &found, &emptyDirs, &error)) {
        Error("%s", error);
        return kExitIo;
    }
    for (const std::string& d : emptyDirs)
        if (mode != Progress::kNever) Error("note: empty directory %s is not stored (archives hold files only)", d);
    std::sort(found.begin(), found.end(),
              [](const files::FoundFile& a, const files::FoundFile& b) { return a.name < b.name; });
    // Names must unpack safely, and distinctly on a file system that ignores case.
    for (size_t i = 0; i < found.size(); ++i) {
        const std::string& n = found[i].name;
        if (found[i].backslashInName) {
            Error("cannot store %s: a file or directory name holds a backslash, the archive's separator", n);
            return kExitUnsafe;
        }
        if (!ovarc::IsSafeEntryName(n.data(), n.size())) {
            Error("cannot store %s: the name is not a safe archive name (reserved or invalid on Windows)", n);
            return kExitUnsafe;
        }
        for (size_t j = 0; j < i; ++j) {
            const std::string& m = found[j].name;
            if (m.size() == n.size() && std::equal(m.begin(), m.end(), n.begin(), [](char a, char b) {
                    return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
                })) {
                Error("cannot store both %s and %s: the names differ only in case", m, n);
                return kExitUnsafe;
            }
        }
    }

    FILE* out = fopen(output.c_str(), "wb");
    if (!out) {
        Error("cannot create %s: %s", output, strerror(errno));
        return kExitIo;
    }
    auto fail = [&](int code) {
        fclose(out);
        remove(output.c_str());
        return code;
    };
    unsigned char header[4] = {0, 0, 0, 0};
    if (fwrite(header, 1, 4, out) != 4) {
        Error("cannot write %s", output);
        return fail(kExitIo);
    }
    uint64_t offset = ovarc::kHeaderSize;
    std::vector<unsigned char> directory;
    unsigned char count[4];
    ovarc::WriteU32(count, static_cast<uint32_t>(found.size()));
    directory.insert(directory.end(), count, count + 4);
    Progress progress(mode, found.size());
    uint64_t bytesIn = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        const files::FoundFile& f = found[i];
        std::vector<unsigned char> data;
        if (!files::ReadWholeFile(f.path, &data, &error)) {
            Error("%s", error);
            return fail(kExitIo);
        }
        if (static_cast<unsigned long long>(data.size()) > 0xFFFFFFFFull) {   // only reachable where size_t is 64-bit
            Error("%s is larger than 4 GB, which the format cannot hold", f.path);
            return fail(kExitIo);
        }
        uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
        std::vector<unsigned char> packed(packedSize);
        if (compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()),
                      Z_DEFAULT_COMPRESSION) != Z_OK) {
            Error("zlib could not compress %s", f.path);
            return fail(kExitIo);
        }
        if (offset + packedSize > 0xFFFFFFFFull) {
            Error("the archive would exceed 4 GB, which the format cannot address");
            return fail(kExitIo);
        }
        if (packedSize && fwrite(packed.data(), 1, packedSize, out) != packedSize) {
            Error("cannot write %s", output);
            return fail(kExitIo);
        }
        unsigned char fields[ovarc::kEntryFieldsSize];
        ovarc::WriteU32(fields + 0, static_cast<uint32_t>(offset));
        ovarc::WriteU32(fields + 4, static_cast<uint32_t>(packedSize));
        ovarc::WriteU32(fields + 8, static_cast<uint32_t>(data.size()));
        ovarc::WriteU32(fields + 12, f.times.creation);
        ovarc::WriteU32(fields + 16, f.times.lastWrite);
        ovarc::WriteU32(fields + 20, f.times.lastAccess);
        directory.push_back(static_cast<unsigned char>(f.name.size()));
        directory.insert(directory.end(), f.name.begin(), f.name.end());
        directory.insert(directory.end(), fields, fields + sizeof fields);
        offset += packedSize;
        bytesIn += data.size();
        progress.Update(i + 1, bytesIn);
    }
    progress.Finish();
    if (offset + directory.size() > 0xFFFFFFFFull) {
        Error("the archive would exceed 4 GB, which the format cannot address");
        return fail(kExitIo);
    }
    ovarc::WriteU32(header, static_cast<uint32_t>(offset));
    bool ok = fwrite(directory.data(), 1, directory.size(), out) == directory.size() && fseek(out, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, 4, out) == 4;
    if (fclose(out) != 0) ok = false;
    if (!ok) {
        Error("cannot write %s", output);
        remove(output.c_str());
        return kExitIo;
    }
    if (mode != Progress::kNever)
        printf("%s: %lu entries, %llu bytes packed into %llu\n", output.c_str(), static_cast<unsigned long>(found.size()),
               static_cast<unsigned long long>(bytesIn), static_cast<unsigned long long>(offset + directory.size()));
    return kExitOk;
}

bool IsHelp(const char* a) { return !strcmp(a, "--help") || !strcmp(a, "-h") || !strcmp(a, "help"); }

}  // namespace

int RunOvpack(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    std::string cmd = argv[1];
    for (int i = 1; i < argc; ++i) {
        if (IsHelp(argv[i])) {
            fputs(kUsage, stdout);
            return kExitOk;
        }
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    if (cmd == "pack") {
        std::string dir, output;
        Progress::Mode mode = Progress::kAuto;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "-o") {
                if (i + 1 >= args.size()) return Usage("-o needs a file name");
                output = args[++i];
            } else if (args[i] == "--progress") {
                mode = Progress::kAlways;
            } else if (args[i] == "--quiet") {
                mode = Progress::kNever;
            } else if (!args[i].empty() && args[i][0] == '-') {
                return Usage(("unknown option " + args[i]).c_str());
            } else if (dir.empty()) {
                dir = args[i];
            } else {
                return Usage("pack takes one directory");
            }
        }
        if (dir.empty() || output.empty()) return Usage("usage: ovpack pack DIR -o FILE");
        return CmdPack(dir, output, mode);
    }
    if (cmd == "list" || cmd == "verify") {
        if (args.size() != 1) return Usage(("usage: ovpack " + cmd + " ARCHIVE").c_str());
        return cmd == "list" ? CmdList(args[0]) : CmdVerify(args[0]);
    }
    if (cmd == "extract") {
        if (args.size() != 2) return Usage("usage: ovpack extract ARCHIVE DIR");
        return CmdExtract(args[0], args[1]);
    }
    return Usage(("unknown command " + cmd).c_str());
}
