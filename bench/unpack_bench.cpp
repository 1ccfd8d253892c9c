// Unpacks archive files (written by ovpack) exactly the way the launcher
// unpacks its own resources, to time or profile the unpacking alone, without
// the splash, the free-space check or the runner's start.
//
//   bench_unpack TARGET [--repeat N] ARCHIVE...
//
// Each pass opens a clean-up script TARGET\<k>.bat, writes its head, unpacks
// every ARCHIVE in order into TARGET\OVGSetup<k>\ with UnpackArchive, writes
// the "rmdir" lines and the script's own "del" line and closes the script: the
// launcher's Prepare step without its unique names. The archives are read into
// memory before the first pass and are not timed. Prints each pass's time in
// milliseconds and their median.
//
// On the host TARGET is a host folder, which the stand-in maps as drive C:
// (its paths are then C:\...); on Windows it is a Windows path.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "launcher/archive.h"
#include "launcher/script.h"
#include "streams/FileStream.h"
#include "strings/VqString.h"
#include "win.h"

namespace {

bool ReadWhole(const char* path, std::vector<unsigned char>& out) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? ftell(f) : -1;
    ok = size >= 0 && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.reserve(static_cast<size_t>(size));
        unsigned char buffer[1 << 16];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
        ok = !ferror(f) && out.size() == static_cast<size_t>(size);
    }
    fclose(f);
    return ok;
}

int Usage() {
    fputs("usage: bench_unpack TARGET [--repeat N] ARCHIVE...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string target = argv[1];
    int repeat = 1;
    std::vector<std::vector<unsigned char>> archives;
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = atoi(argv[++i]);
            if (repeat < 1) return Usage();
            continue;
        }
        archives.emplace_back();
        if (!ReadWhole(argv[i], archives.back())) {
            fprintf(stderr, "bench_unpack: cannot read %s\n", argv[i]);
            return 1;
        }
    }
    if (archives.empty()) return Usage();

#ifndef _WIN32
    stub::SetDriveRoot('C', target.c_str());
    target = "C:";
#endif
    if (!target.empty() && target.back() == '\\') target.pop_back();

    std::vector<double> times;
    for (int pass = 0; pass < repeat; ++pass) {
        const VqString scriptPath = (target + "\\" + std::to_string(pass) + ".bat").c_str();
        const VqString extractionDir = (target + "\\OVGSetup" + std::to_string(pass) + "\\").c_str();
        const auto start = std::chrono::steady_clock::now();
        try {
            CreatedRecord created;
            const CreatedDirectories& dirs = created.Directories();
            FileStream* script = new FileStream(scriptPath, FileStream::AccessWrite | FileStream::OpenCreate);
            WriteScriptHead(*script, extractionDir);
            for (const std::vector<unsigned char>& archive : archives) {
                UnpackResult result = UnpackArchive(archive.data(), static_cast<uint32_t>(archive.size()),
                                                    extractionDir, *script, created);
                if (result != UnpackResult::Ok) {
                    fprintf(stderr, "bench_unpack: archive not unpacked (result %d)\n", static_cast<int>(result));
                    return 1;
                }
            }
            for (const VqString& dir : dirs) WriteRemoveDirLine(*script, dir);
            WriteDeleteLine(*script, scriptPath);
            delete script;
        } catch (VqStreamException* e) {
            fprintf(stderr, "bench_unpack: stream failure %d\n", static_cast<int>(e->GetCode()));
            delete e;
            return 1;
        } catch (const VqStreamException& e) {
            fprintf(stderr, "bench_unpack: inflation failure %d\n", static_cast<int>(e.GetCode()));
            return 1;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        printf("pass %d: %.1f ms\n", pass, took.count());
    }
    std::sort(times.begin(), times.end());
    printf("median: %.1f ms over %d passes\n", times[times.size() / 2], repeat);
    return 0;
}
