// ovpack: writes, lists, verifies and unpacks the launcher's packed archives
// ("OVArc", see ovarc/ovarc.h), as files or straight from the resources of
// a built launcher (OrvaneSetup.exe:APPBASE), and builds a setup from a
// payload folder and the launcher without payload.
//
// The archive's rules (what is malformed, unsafe or damaged) are the
// launcher's own, from ovarc/: the tool's verdict is the launcher's.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <new>
#include <chrono>
#include <string>
#include <vector>

#include <zlib.h>

#include "files.h"
#include "options/option_resource.h"
#include "ovarc/ovarc.h"
#include "names.h"
#include "brand.h"
#include "ovpack.h"
#include "payload_rules.h"
#include "pe_resource.h"
#include "pack_parallel.h"
#include "pe_write.h"

#ifdef _WIN32
#  include <io.h>
#  include <process.h>
// Maps the terminal check onto each platform's own names; Progress uses them once, when it is
// constructed, to decide between rewriting one line and printing separate lines.
#  define OV_ISATTY _isatty
#  define OV_FILENO(f) _fileno(f)
#else
#  include <spawn.h>
#  include <sys/wait.h>
#  include <unistd.h>
// The POSIX names of the same terminal check; the Windows branch above uses the underscored forms
// of the C runtime.
#  define OV_ISATTY isatty
#  define OV_FILENO(f) fileno(f)
// The tool's environment, which posix_spawn passes on unchanged to the signing program started by
// RunProgram.
extern char** environ;
#endif

#ifndef OVPACK_VERSION
// Used only when the build defines no version of its own; `--version` prints it.
#  define OVPACK_VERSION "1.0.0"
#endif

namespace {

// Printed to stdout when any argument anywhere on the command line asks for help; everything else
// goes to stderr through Error and Usage.
const char kUsage[] =
    "usage: ovpack COMMAND ...\n"
    "\n"
    "Packed archives (\"OVArc\") of the Orvane Setup launcher, and setups built from them.\n"
    "\n"
    "commands:\n"
    "  build PAYLOAD_DIR -o SETUP.EXE [options]\n"
    "                      pack the eight archive folders of PAYLOAD_DIR (BASE, SETUPBASE,\n"
    "                      SETUPPHOTO, PHOTOEDITION, OVIMAGE, OVVERSION, APPBASE, PHOTOUNINST;\n"
    "                      a file NAME.ovarc may stand in for the folder NAME) into a copy of\n"
    "                      the launcher without payload, as the CMake build does. SETUPBASE\n"
    "                      must hold Zelvan.exe and wait4pid.exe at its top, and PAYLOAD_DIR\n"
    "                      no folder but the eight: the CMake build's checks and words\n"
    "      --stub FILE     the launcher without payload (default: OrvaneSetup-stub.exe\n"
    "                      beside ovpack)\n"
    "      --execution-level asInvoker|highestAvailable|requireAdministrator\n"
    "                      the level the manifest requests\n"
    "      --version X.Y.Z the version resource's numbers and version strings\n"
    "      --wait-for-runner\n"
    "                      deployment mode: the launcher waits for the setup runner and\n"
    "                      returns its exit code, shows no message box (every failure ends\n"
    "                      with its exit code) and ends with 1618 when a setup window is open\n"
    "      --log PATH      the launcher appends one line per phase to PATH, environment\n"
    "                      variables expanded when it runs (e.g. %TEMP%\\MyApp-setup.log;\n"
    "                      in a shell, quote it)\n"
    "      --splash FILE.bmp\n"
    "                      the splash picture: an 8-bit (256-colour) uncompressed BMP of at\n"
    "                      most 4096 x 4096; the splash takes its size\n"
    "      --icon FILE.ico the setup's icon\n"
    "      --version-info KEY=VALUE\n"
    "                      a text of the version resource (repeatable): ProductName,\n"
    "                      CompanyName, FileDescription, LegalCopyright, ProductVersion,\n"
    "                      FileVersion, InternalName, OriginalFilename, Comments,\n"
    "                      LegalTrademarks, PrivateBuild, SpecialBuild\n"
    "      --sign-cert FILE --sign-key FILE [--sign-pass FILE] [--timestamp URL]\n"
    "                      sign the result (Authenticode, SHA-256) with osslsigncode\n"
    "  brand SETUP.EXE [-o OUT.EXE] [--splash FILE] [--icon FILE] [--version-info KEY=VALUE]...\n"
    "                      the same branding for a built launcher, in place without -o (the\n"
    "                      CMake build brands its launcher so); a signature it had is removed\n"
    "  pack DIR -o FILE    pack every file below DIR into the archive FILE; entries\n"
    "                      are sorted by name, sub-directories become backslash names\n"
    "  list ARCHIVE        every entry: sizes, ratio, times, name; entries the launcher\n"
    "                      would refuse are marked with the reason\n"
    "  verify ARCHIVE      the launcher's verdict: ok, malformed, unsafe name or damaged\n"
    "  extract ARCHIVE DIR [--force]\n"
    "                      unpack into DIR (created if missing); nothing is written unless\n"
    "                      the whole archive is sound, and no existing file is overwritten\n"
    "                      without --force\n"
    "  --version           the tool's version\n"
    "\n"
    "pack, build and extract take --progress (also when not on a terminal) or --quiet.\n"
    "pack and build compress on all cores (up to 16); --jobs N sets the number of\n"
    "threads, 1 to 32 (the output is the same for every N). Files with equal bytes\n"
    "are stored once: their entries share one compressed stream. Compressed streams\n"
    "wait in temporary files beside the output (OUTPUT.ovpack-spoolN) until it is\n"
    "written.\n"
    "\n"
    "ARCHIVE is a file written by pack, or EXE:NAME for the \"OVArc\" resource NAME\n"
    "inside a built launcher, e.g. OrvaneSetup.exe:APPBASE.\n"
    "\n"
    "Names: archives store names in Windows-1252, as the launcher reads them; pack and\n"
    "build convert file names to it (extract and list convert back) and refuse a name\n"
    "Windows-1252 cannot hold. Symbolic links are refused, not followed. The three\n"
    "times of an entry are all the file's last-write time, so the same files always\n"
    "give the same archive. The output is never packed into itself. list and the\n"
    "messages show control characters in names as <U+001B> (bytes that are not UTF-8\n"
    "as <0x9B>), so that no name can drive the terminal.\n"
    "\n"
    "Limits of build: the image stays below 1 GiB (the 32-bit launcher maps all of\n"
    "it); an entry name has at most 196 characters (so that the unpacked path stays\n"
    "below Windows' 260 characters in a temp folder such as\n"
    "C:\\Users\\<20 characters>\\AppData\\Local\\Temp\\OVGSetup32767\\).\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  bad command line\n"
    "  2  a file could not be read, written or created\n"
    "  3  the executable has no such archive resource (or is not an executable)\n"
    "  4  malformed archive: offsets or sizes outside the archive\n"
    "  5  damaged: a stream does not inflate to its recorded size with a good\n"
    "     Adler-32, or a file is also another entry's folder\n"
    "  6  unsafe name: an entry the launcher refuses, or a file name that cannot be\n"
    "     stored (not in Windows-1252, a symbolic link, names differing only in case)\n"
    "  7  build: the payload cannot make a working setup: the folder is missing or a\n"
    "     file, an archive folder is missing or one is not an archive, or SETUPBASE\n"
    "     lacks Zelvan.exe or wait4pid.exe at its top\n"
    "  8  build: the stub is not an Orvane Setup launcher\n"
    "  9  build: the image would be larger than 1 GiB\n"
    " 10  build: an entry name longer than 196 characters\n"
    " 11  build: osslsigncode is not installed, or signing failed\n"
    " 12  extract: a file exists (give --force to overwrite)\n"
    " 13  build, brand: a splash picture or icon the launcher cannot show, or a\n"
    "     version text it cannot hold\n"
    " 14  build: the stub's headers or resources are damaged (a field pointing outside\n"
    "     the file, overlapping sections, shared resource directories) or laid out in\n"
    "     a way ovpack does not rewrite; the message names the field\n";

using ovarc::kArchiveNames;
using ovarc::kUnpackedCount;   // the first six are unpacked by the launcher into one folder
// The language key under which every archive resource and the option resource are filed in the
// resource tree that CmdBuild writes.
const uint16_t kArchiveLanguage = 0x0407;

// Set by --quiet while the arguments are parsed; it silences Note, Progress and the success lines,
// never Error. Run resets it, so each call starts out not quiet.
bool gQuiet = false;

// Every message goes out here, with control characters escaped: the entry
// names and paths in it come from archives and stubs of unknown origin.
void Error(const std::string& text) {
    // Every line carries the tool's name, so messages stay recognisable when stdout and stderr are
    // mixed.
    fputs("ovpack: ", stderr);
    // The whole text is escaped, prefix included, so a name taken from an archive cannot reach the
    // terminal as raw control bytes.
    fputs(names::Printable(text).c_str(), stderr);
    fputc('\n', stderr);
}

// Notes go through Error, so they are escaped and prefixed the same way; unlike errors, they
// disappear with --quiet.
void Note(const std::string& text) {
    if (!gQuiet) Error("note: " + text);
}

// Always returns kExitUsage, so each caller can simply `return Usage(...)`. An empty reason prints
// only the hint.
int Usage(const std::string& why) {
    if (!why.empty()) Error(why);
    fputs("run 'ovpack --help' for the commands\n", stderr);
    return kExitUsage;
}

// Stored names are Windows-1252; converting them to UTF-8 here lets Error's escaping judge them as
// text rather than as raw bytes.
std::string Quote(const std::string& name) { return "\"" + names::FromArchive(name) + "\""; }

// ---------------------------------------------------------------- progress

// Progress of a long command on stderr: after the first second, a line at
// most four times a second (rewritten in place on a terminal), also in the
// middle of a large file.
class Progress {
public:
    // kAuto shows progress only on a terminal, kAlways comes from --progress, and kNever from
    // --quiet.
    enum Mode { kAuto, kAlways, kNever };
    // Both clocks start now, so the first line can appear only after one second; short commands
    // therefore print nothing.
    Progress(Mode mode, const char* verb, size_t total) : verb_(verb), total_(total) {
        tty_ = OV_ISATTY(OV_FILENO(stderr)) != 0;
        enabled_ = mode == kAlways || (mode == kAuto && tty_);
        start_ = last_ = std::chrono::steady_clock::now();
    }
    // `file` is the 1-based number of the file being worked on and `bytes` a running total. For
    // example, calls at 0.5 s, 1.1 s, 1.2 s and 1.4 s print at 1.1 s and at 1.4 s only: the first
    // is still inside the quiet second, and the third comes less than 250 ms after the last line.
    void Update(size_t file, uint64_t bytes) {
        if (!enabled_) return;
        auto now = std::chrono::steady_clock::now();
        // Both limits are checked against the same `now`: one against the start of the command,
        // one against the last line printed.
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        // Records that Finish has to end the line rewritten in place.
        shown_ = true;
        // On a terminal each line starts with a carriage return and has no newline, so the next
        // line overwrites it; otherwise every line stands alone. MB here is 1048576 bytes, so
        // 5242880 bytes shows as 5.0 MB.
        if (total_)
            fprintf(stderr, "%sovpack: %s file %lu of %lu (%.1f MB)%s", tty_ ? "\r" : "", verb_,
                    static_cast<unsigned long>(file), static_cast<unsigned long>(total_), bytes / 1048576.0,
                    tty_ ? "" : "\n");
        else   // bytes only (writing a setup)
            fprintf(stderr, "%sovpack: %s (%.1f MB)%s", tty_ ? "\r" : "", verb_, bytes / 1048576.0, tty_ ? "" : "\n");
        // Flushed because a terminal line has no newline and would otherwise wait in the buffer.
        fflush(stderr);
    }
    // Ends the rewritten line only when one was shown, so later messages start on a fresh line and
    // a quick command adds no blank line.
    void Finish() {
        if (shown_ && tty_) fputc('\n', stderr);
    }

private:
    // Only the pointer is kept: the text must outlive the object. PackDirectory keeps its verb
    // string alive for exactly this.
    const char* verb_;
    // Zero selects the bytes-only form of the line, which the setup writer uses.
    size_t total_;
    bool tty_ = false, enabled_ = false, shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

// ---------------------------------------------------------------- reading

struct Source {
    // The argument as typed, including any ":NAME", used as the prefix of every message about this
    // archive.
    std::string label;                 // as the user named it
    std::vector<unsigned char> file;   // the whole file
    // Nonzero only for an archive inside an executable, where it is the resource's place in the
    // file.
    size_t offset = 0;                 // the archive inside it
    size_t size = 0;
    // The archive's first byte. The pointer stays valid only while `file` is not resized.
    const unsigned char* data() const { return file.data() + offset; }
};

// Only the two-byte "MZ" start of an executable is tested; it is enough to steer a user who named
// a program toward the EXE:NAME form.
bool IsPe(const std::vector<unsigned char>& b) { return b.size() >= 2 && b[0] == 'M' && b[1] == 'Z'; }

// Splits "EXE:NAME". A name that is itself an existing file is a plain
// archive, so drive letters and odd file names keep working.
bool SplitResource(const std::string& arg, std::string* exe, std::string* name) {
    // An existing file is always read whole, so a path that merely contains a colon is never
    // split.
    if (files::IsRegularFile(arg)) return false;
    // The last colon is used, so "C:\out\setup.exe:APPBASE" gives the executable
    // "C:\out\setup.exe" and the name APPBASE.
    size_t colon = arg.rfind(':');
    // A colon at the very start or end leaves one side empty, so the argument is treated as a file
    // path.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= arg.size()) return false;
    std::string tail = arg.substr(colon + 1);
    // A separator after the colon means the colon belongs to the path. For example, a missing
    // "C:\x.ovarc" stays a file path, and its read error is reported as such.
    if (tail.find_first_of("/\\") != std::string::npos) return false;
    *exe = arg.substr(0, colon);
    *name = tail;
    // Both outputs are written only on success; on every `false` return they are left untouched.
    return true;
}

// Calls FindResource with an empty name only to collect the names of the archive resources
// present; the span and the result are ignored. The names are joined with spaces, or the text is
// "none".
std::string ArchivesIn(const std::vector<unsigned char>& image) {
    pe::Span span;
    std::vector<std::string> found;
    pe::FindResource(image.data(), image.size(), ovarc::kResourceType, "", &span, &found);
    std::string all;
    for (const std::string& n : found) all += (all.empty() ? "" : " ") + n;
    return all.empty() ? "none" : all;
}

// Returns an exit code. On kExitOk, `src` holds the whole file, and offset and size mark the
// archive inside it. A plain file counts as the archive only when it does not start like a
// program.
int Load(const std::string& arg, Source* src) {
    src->label = arg;
    std::string exe, name, error;
    if (!SplitResource(arg, &exe, &name)) {
        if (!files::ReadWholeFile(arg, &src->file, &error)) {
            Error(error);
            return kExitIo;
        }
        // A program given without ":NAME" is refused with a usage exit, and the message lists the
        // archives it holds so the user can pick one.
        if (IsPe(src->file)) {
            Error(arg + " is a program, not an archive: name one of its archives as " + arg +
                  ":NAME (archives in it: " + ArchivesIn(src->file) + ")");
            return kExitUsage;
        }
        src->offset = 0;
        src->size = src->file.size();
        return kExitOk;
    }
    if (!files::ReadWholeFile(exe, &src->file, &error)) {
        Error(error);
        return kExitIo;
    }
    pe::Span span;
    std::vector<std::string> found;
    // Looks up the resource of the archive type with the requested name; `found` receives the
    // names present, for the hint that follows.
    pe::Find result = pe::FindResource(src->file.data(), src->file.size(), ovarc::kResourceType, name.c_str(),
                                       &span, &found);
    if (result != pe::Find::Ok) {
        Error(exe + ": " + pe::Describe(result));
        if (result == pe::Find::NameNotFound) Error("archives in " + exe + ": " + ArchivesIn(src->file));
        // A damaged executable maps to kExitMalformed; every other lookup failure (no such name,
        // no resources, not an executable) maps to kExitNotFound.
        return result == pe::Find::Malformed ? kExitMalformed : kExitNotFound;
    }
    // The span is a range inside `src->file`, so no copy of the resource is made.
    src->offset = span.offset;
    src->size = span.size;
    return kExitOk;
}

// One directory record as the tool keeps it: the raw name together with the launcher's verdicts on
// that entry alone.
struct Entry {
    std::string name;   // as stored (Windows-1252)
    ovarc::EntryFields fields;
    ovarc::NameProblem nameProblem = ovarc::NameProblem::None;
    // Set when the entry's compressed range passes the end of the archive; list marks such an
    // entry, and the structural check refuses the whole archive for it.
    bool dataOutside = false;
};

// Every entry whose directory record lies inside the archive, also of an
// archive the launcher refuses; `check` is the launcher's structural check,
// `bad` the entry it names.
struct Scan {
    std::vector<Entry> entries;
    ovarc::Check check = ovarc::Check::Ok;
    // An entry index; it is meaningful only for the checks that name an entry, and it may point
    // past the entries the walk found.
    uint32_t bad = 0;
};

// Runs the launcher's whole-archive check first, then walks the directory for every record that
// lies inside. Each entry's own name and data problems are recorded as well, because the
// structural check names only one entry.
Scan ScanDirectory(const Source& src) {
    Scan scan;
    scan.check = ovarc::CheckArchive(src.data(), src.size, &scan.bad);
    ovarc::Walk walk(src.data(), src.size);
    ovarc::Entry w;
    while (walk.Next(&w)) {
        Entry e;
        e.name.assign(w.name, w.nameLength);
        e.fields = w.fields;
        // The name is checked in its stored Windows-1252 bytes, as the launcher reads it.
        e.nameProblem = ovarc::CheckEntryName(e.name.data(), e.name.size());
        e.dataOutside = !ovarc::DataInside(e.fields, src.size);
        scan.entries.push_back(e);
    }
    return scan;
}

// The tool's exit code for the launcher's verdict.
int ExitCodeOf(ovarc::Verdict verdict) {
    // Each of the four verdicts has its own exit code.
    switch (verdict) {
    case ovarc::Verdict::Ok: return kExitOk;
    case ovarc::Verdict::Malformed: return kExitMalformed;
    case ovarc::Verdict::UnsafeName: return kExitUnsafe;
    case ovarc::Verdict::Damaged: return kExitDamaged;
    }
    // Reached only for a value outside the enumeration; it is treated as damage.
    return kExitDamaged;
}

// The structural verdict with a message naming the entry and the reason.
int ReportCheck(const Source& src, const Scan& scan) {
    const std::vector<Entry>& entries = scan.entries;
    const ovarc::Check check = scan.check;
    const uint32_t bad = scan.bad;
    if (check == ovarc::Check::Ok) return kExitOk;
    std::string where = src.label + ": ";
    // The entry can be named only when the walk reached it; otherwise only its number is given.
    if (bad < entries.size() && (check == ovarc::Check::UnsafeName || check == ovarc::Check::DataOutside)) {
        const Entry& e = entries[bad];
        where += "entry " + std::to_string(bad) + " " + Quote(e.name) + ": ";
        // The entry's own name problem is more specific than the description of the check, so it
        // is the one shown.
        if (check == ovarc::Check::UnsafeName) {
            Error(where + ovarc::Describe(e.nameProblem));
            return ExitCodeOf(ovarc::VerdictOf(check));
        }
    } else if (check != ovarc::Check::TooSmall && check != ovarc::Check::DirectoryOutside) {
        where += "entry " + std::to_string(bad) + ": ";
    }
    Error(where + ovarc::Describe(check) + " (malformed)");
    return ExitCodeOf(ovarc::VerdictOf(check));
}

// Builds name references for all entries of a single archive (archive 0, entry = index). It then
// sorts the clashes by the later entry and then the earlier one, so the messages follow the
// archive's order whatever order FindClashes produced.
std::vector<ovarc::Clash> ClashesOf(const std::vector<Entry>& entries) {
    std::vector<ovarc::NameRef> refs;
    for (size_t i = 0; i < entries.size(); ++i)
        refs.push_back({entries[i].name.data(), static_cast<uint32_t>(entries[i].name.size()), 0,
                        static_cast<uint32_t>(i)});
    std::vector<ovarc::Clash> clashes;
    ovarc::FindClashes(refs, &clashes);
    std::sort(clashes.begin(), clashes.end(), [](const ovarc::Clash& a, const ovarc::Clash& b) {
        return a.second.entry != b.second.entry ? a.second.entry < b.second.entry : a.first.entry < b.first.entry;
    });
    return clashes;
}

// Turns one clash into a sentence with both names converted and quoted; an unknown kind gives an
// empty text.
std::string DescribeClash(const ovarc::Clash& c) {
    const std::string a = Quote(std::string(c.first.name, c.first.length));
    const std::string b = Quote(std::string(c.second.name, c.second.length));
    switch (c.kind) {
    case ovarc::Clash::SameName:
        // Identical names are told apart by their entry numbers, since the names themselves would
        // read the same.
        return "entries " + std::to_string(c.first.entry) + " and " + std::to_string(c.second.entry) +
               " have the same name " + a + " (the later overwrites the earlier)";
    case ovarc::Clash::SameNameButCase:
        // Names that differ only in case are shown by name; on Windows they end up as one file.
        return "entries " + a + " and " + b + " differ only in case: one file on Windows (the later overwrites "
               "the earlier)";
    case ovarc::Clash::FileIsDirectory:
        // A file and a folder of the same name cannot both be unpacked, which is why ReportClashes
        // treats this kind as damage.
        return "entry " + a + " is a file, but " + b + " needs a folder of that name";
    }
    return "";
}

// Reports the clashes; returns kExitDamaged when one makes the archive
// impossible to unpack (the launcher's verdict), else kExitOk.
int ReportClashes(const Source& src, const std::vector<Entry>& entries) {
    int rc = kExitOk;
    for (const ovarc::Clash& c : ClashesOf(entries)) {
        if (c.kind == ovarc::Clash::FileIsDirectory) {
            Error(src.label + ": " + DescribeClash(c) + " (damaged)");
            rc = kExitDamaged;
        } else {
            Error(src.label + ": warning: " + DescribeClash(c));
        }
    }
    return rc;
}

// Renders seconds since 1970 as UTC; for example, 0 gives "1970-01-01 00:00:00". When the
// conversion fails it gives "?".
std::string FormatTime(uint32_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tmv;
#ifdef _WIN32
    if (gmtime_s(&tmv, &tt) != 0) return "?";
#else
    if (!gmtime_r(&tt, &tmv)) return "?";
#endif
    // The format always yields 19 characters, which fits well within the buffer.
    char buffer[32];
    strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tmv);
    return buffer;
}

// ---------------------------------------------------------------- list, verify, extract

int CmdList(const std::string& arg) {
    // The table is printed in full, even for an archive the launcher refuses; the verdict and its
    // exit code come only after it.
    Source src;
    int rc = Load(arg, &src);
    if (rc != kExitOk) return rc;
    const Scan scan = ScanDirectory(src);
    const std::vector<Entry>& entries = scan.entries;
    // The column widths match the row format below, so the headings line up over the values.
    printf("%10s %10s %6s  %-19s  %-19s  %-19s  %s\n", "size", "packed", "ratio", "created (UTC)",
           "written (UTC)", "accessed (UTC)", "name");
    uint64_t total = 0, packed = 0;
    for (const Entry& e : entries) {
        const ovarc::EntryFields& f = e.fields;
        // A percentage of the unpacked size, with 0 for an empty file. For example, 250 packed
        // bytes of 1000 gives 25.0%.
        double ratio = f.uncompressedSize ? 100.0 * f.compressedSize / f.uncompressedSize : 0.0;
        std::string mark;
        // Marks every unsafe name, not only the first one the structural check stops at.
        if (e.nameProblem != ovarc::NameProblem::None)
            mark += "  [unsafe: " + std::string(ovarc::Describe(e.nameProblem)) + "]";
        if (e.dataOutside) mark += "  [malformed: compressed data outside the archive]";
        // Names are printed with printf rather than through Error, so they are converted and
        // escaped here.
        printf("%10lu %10lu %5.1f%%  %-19s  %-19s  %-19s  %s%s\n", static_cast<unsigned long>(f.uncompressedSize),
               static_cast<unsigned long>(f.compressedSize), ratio, FormatTime(f.creationTime).c_str(),
               FormatTime(f.lastWriteTime).c_str(), FormatTime(f.lastAccessTime).c_str(),
               names::Printable(names::FromArchive(e.name)).c_str(), mark.c_str());
        // The totals are kept in 64 bits, so the sizes of many entries add up without wrapping.
        total += f.uncompressedSize;
        packed += f.compressedSize;
    }
    double ratio = total ? 100.0 * packed / total : 0.0;
    printf("%10llu %10llu %5.1f%%  %lu entries, archive %lu bytes\n", static_cast<unsigned long long>(total),
           static_cast<unsigned long long>(packed), ratio, static_cast<unsigned long>(entries.size()),
           static_cast<unsigned long>(src.size));
    // Clashes are looked at only when the structure is sound, so a refused archive gives one
    // verdict.
    rc = ReportCheck(src, scan);
    if (rc == kExitOk) rc = ReportClashes(src, entries);
    return rc;
}

// The launcher's verdict on one archive, every problem reported.
int Verify(const Source& src, bool quiet) {
    const Scan scan = ScanDirectory(src);
    const std::vector<Entry>& entries = scan.entries;
    int rc = ReportCheck(src, scan);
    if (rc != kExitOk) return rc;
    rc = ReportClashes(src, entries);
    size_t damaged = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // With no sink, the stream is only inflated and checked against its recorded size and
        // Adler-32; nothing is kept.
        ovarc::StreamOutcome outcome = ovarc::InflateStream(src.data() + e.fields.dataOffset, e.fields.compressedSize,
                                                            e.fields.uncompressedSize, nullptr, nullptr);
        if (outcome != ovarc::StreamOutcome::Good) {
            Error(src.label + ": entry " + std::to_string(i) + " " + Quote(e.name) + ": " + ovarc::Describe(outcome));
            ++damaged;
        }
    }
    if (damaged) {
        Error(src.label + ": damaged: " + std::to_string(damaged) + " of " + std::to_string(entries.size()) +
              " entries do not inflate to their recorded size with a good Adler-32");
        return kExitDamaged;
    }
    // Clash damage is returned only after all streams were good, so stream damage takes precedence
    // in the exit code.
    if (rc != kExitOk) return rc;
    // Only the caller's flag silences this line. CmdVerify passes false, and the build passes true
    // for ready-made archives.
    if (!quiet) printf("%s: ok, %lu entries\n", src.label.c_str(), static_cast<unsigned long>(entries.size()));
    return kExitOk;
}

int CmdVerify(const std::string& arg) {
    Source src;
    int rc = Load(arg, &src);
    if (rc != kExitOk) return rc;
    // Verification always reads the archive in memory; nothing on disk is touched.
    return Verify(src, false);
}

// The state of the inflate callback for one entry. `done` points to a total shared by all entries,
// so progress counts bytes across the whole extraction.
struct FileSink {
    FILE* file;
    Progress* progress;
    size_t index;
    uint64_t* done;
    // Set by a short write, so CmdExtract can tell a disk failure from a damaged stream.
    bool failed = false;
};

// The callback InflateStream hands each inflated piece to. A short write marks the sink as failed
// and returns false to InflateStream.
bool WritePiece(void* context, const unsigned char* piece, size_t length) {
    FileSink* s = static_cast<FileSink*>(context);
    if (fwrite(piece, 1, length, s->file) != length) {
        s->failed = true;
        return false;
    }
    *s->done += length;
    // `index` is 1-based, so the progress line reads "file 3 of 10" for the third entry.
    s->progress->Update(s->index, *s->done);
    return true;
}

// Loads, checks the structure and the clashes, and refuses existing files without --force before
// creating anything. Each entry is then inflated into its own partial file and renamed only when
// its stream checks out.
int CmdExtract(const std::string& arg, const std::string& dir, bool force, Progress::Mode mode) {
    Source src;
    int rc = Load(arg, &src);
    if (rc != kExitOk) return rc;
    // Every name, the structure and the names side by side are checked before anything is written.
    const Scan scan = ScanDirectory(src);
    const std::vector<Entry>& entries = scan.entries;
    if ((rc = ReportCheck(src, scan)) != kExitOk) return rc;
    if ((rc = ReportClashes(src, entries)) != kExitOk) return rc;
    std::vector<std::string> targets;
    size_t existing = 0;
    for (const Entry& e : entries) {
        // The target path is built from the UTF-8 form of the stored name, which is the name the
        // user sees in list.
        targets.push_back(files::Join(dir, names::FromArchive(e.name)));
        // Every existing file is named before the refusal, so one run shows all the conflicts;
        // with --force they are only counted.
        if (files::Exists(targets.back())) {
            if (!force) Error(targets.back() + " exists");
            ++existing;
        }
    }
    if (existing && !force) {
        Error("nothing extracted: " + std::to_string(existing) + " files exist; give --force to overwrite them");
        return kExitExists;
    }
    std::string error;
    // The target folder is created only after all the checks have passed, so a refused archive
    // leaves no trace.
    if (!files::MakeDirectories(dir, &error)) {
        Error(error);
        return kExitIo;
    }
    size_t damaged = 0;
    // The total is the number of entries, for the "file N of M" form of the line.
    Progress progress(mode, "extracting", entries.size());
    uint64_t done = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::string& path = targets[i];
        // Creates the entry's sub-folders below `dir` just before its file is written.
        if (!files::MakeParents(dir, names::FromArchive(e.name), &error)) {
            Error(error);
            return kExitIo;
        }
        // Anything other than a regular file at the target ends the whole extraction with the
        // unsafe-name exit code.
        if (!files::MayWriteFile(path)) {
            Error("refusing to write " + path + ": something other than a regular file is there");
            return kExitUnsafe;
        }
        // Inflated into a file beside the target and renamed when good: a
        // damaged entry leaves nothing, and no existing file is lost to it.
        // Created exclusively: a link planted under that name is not followed.
        const std::string partial = path + ".ovpack-partial";
        bool planted = false;
        // `planted` reports that something already sits at the partial name; since the file is
        // created exclusively, that is treated as unsafe rather than as an I/O failure.
        FILE* f = files::CreateFresh(partial, &error, &planted);
        if (!f) {
            Error(error);
            return planted ? kExitUnsafe : kExitIo;
        }
        // `i + 1` becomes the entry number shown in the progress line.
        FileSink sink{f, &progress, i + 1, &done};
        ovarc::StreamOutcome outcome = ovarc::InflateStream(src.data() + e.fields.dataOffset, e.fields.compressedSize,
                                                            e.fields.uncompressedSize, WritePiece, &sink);
        // The file is closed before its result is judged, so the partial file can be removed
        // whatever happened; a write failure ends the extraction at once.
        const bool closed = fclose(f) == 0;
        if (sink.failed || !closed) {
            files::Remove(partial);
            Error("cannot write " + path);
            return kExitIo;
        }
        // A damaged entry is removed and counted, and the loop goes on, so every damaged entry is
        // reported and the good ones are still written.
        if (outcome != ovarc::StreamOutcome::Good) {
            files::Remove(partial);
            Error(src.label + ": entry " + std::to_string(i) + " " + Quote(e.name) + ": " + ovarc::Describe(outcome) +
                  " (not written)");
            ++damaged;
            continue;
        }
        // Only a stream that inflated completely and correctly takes the target's name.
        if (!files::Rename(partial, path)) {
            files::Remove(partial);
            Error("cannot create " + path);
            return kExitIo;
        }
        // The archive's three times are set on the final file after the rename.
        files::Times t;
        t.creation = e.fields.creationTime;
        t.lastWrite = e.fields.lastWriteTime;
        t.lastAccess = e.fields.lastAccessTime;
        files::SetTimes(path, t);
    }
    progress.Finish();
    // Any damaged entry turns the exit code into kExitDamaged, even though the other entries were
    // written.
    if (damaged) {
        Error(src.label + ": damaged: " + std::to_string(damaged) + " entries were not written");
        return kExitDamaged;
    }
    if (!gQuiet)
        printf("%s: %lu entries extracted to %s\n", src.label.c_str(), static_cast<unsigned long>(entries.size()),
               dir.c_str());
    return kExitOk;
}

// ---------------------------------------------------------------- packing

struct PackOptions {
    // Governs the progress line of this directory's packing.
    Progress::Mode mode = Progress::kAuto;
    std::string output;              // never packed into itself
    // Defaults to the format's own limit; a build lowers it to kMaxEntryPath, which turns a long
    // name into kExitPathTooLong.
    uint32_t maxName = ovarc::kMaxNameLength;
    // Empty for pack. In a build it is the archive's name, which prefixes the names in messages
    // and the progress verb.
    std::string label;               // for messages: the archive's name in a build
    // The number of compressing threads, passed on to packer::Pack.
    unsigned jobs = 1;               // threads that compress
};

// Packs every file below `dir`: compressed into the spool, the directory in memory.
int PackDirectory(const std::string& dir, const PackOptions& options, packer::Spool& spool, packer::Archive* archive) {
    std::vector<files::FoundFile> found;
    std::vector<std::string> emptyDirs;
    std::string error;
    // Compared as full paths, so a relative output such as DIR/../DIR/out.ovarc is also caught
    // before the tree is listed.
    if (!options.output.empty() && files::IsInside(files::FullPath(options.output), files::FullPath(dir))) {
        Error("refusing to write " + options.output + " inside the folder " + dir + " that is being packed");
        return kExitUsage;
    }
    // The exit code depends on the error text: a symbolic link is an unsafe name, and anything
    // else an I/O failure.
    if (!files::ListTree(dir, &found, &emptyDirs, &error)) {
        Error(error);
        return error.find("symbolic link") != std::string::npos ? kExitUnsafe : kExitIo;
    }
    // Empty folders are only noted: the archive holds files, so they vanish silently otherwise.
    for (const std::string& d : emptyDirs) Note("empty directory " + d + " is not stored (archives hold files only)");

    // Names as the launcher will read them.
    struct Item {
        std::string name;   // Windows-1252
        const files::FoundFile* file;
    };
    std::vector<Item> items;
    for (const files::FoundFile& f : found) {
        // In a build the archive's name is put in front, for example "APPBASE\sub\a.txt", so the
        // message points into the payload folder.
        const std::string shown = options.label.empty() ? f.name : options.label + "\\" + f.name;
        // A backslash inside one name would be read as a separator, turning the file into a
        // different path when unpacked.
        if (f.backslashInName) {
            Error("cannot store " + shown + ": a file or directory name holds a backslash, the archive's separator");
            return kExitUnsafe;
        }
        std::string ansi;
        // Names are stored in Windows-1252 with no best-fit substitutes, so a character outside it
        // stops the pack instead of being changed.
        if (!names::ToArchive(f.name, &ansi)) {
            Error("cannot store " + shown + ": the name has characters that Windows-1252, the code page of "
                  "archive names, cannot hold");
            return kExitUnsafe;
        }
        // The launcher's name rule is applied to the converted bytes, which are exactly what it
        // will read.
        ovarc::NameProblem problem = ovarc::CheckEntryName(ansi.data(), ansi.size());
        if (problem != ovarc::NameProblem::None) {
            Error("cannot store " + shown + ": " + ovarc::Describe(problem));
            return kExitUnsafe;
        }
        // The length counts Windows-1252 bytes, one per character.
        if (ansi.size() > options.maxName) {
            Error("cannot store " + shown + ": the name has " + std::to_string(ansi.size()) + " characters, more than " +
                  std::to_string(options.maxName) +
                  (options.maxName < ovarc::kMaxNameLength
                       ? " (unpacked under a typical temp folder its path would pass Windows' limit of 260)"
                       : ""));
            // Exceeding the build's tighter limit is a path-length failure; exceeding the format's
            // own limit is an unsafe name.
            return options.maxName < ovarc::kMaxNameLength ? kExitPathTooLong : kExitUnsafe;
        }
        items.push_back({ansi, &f});
    }
    // Sorted by stored bytes, so the same files always give the same entry order and the same
    // archive.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    {
        std::vector<ovarc::NameRef> refs;
        for (size_t i = 0; i < items.size(); ++i)
            refs.push_back({items[i].name.data(), static_cast<uint32_t>(items[i].name.size()), 0, static_cast<uint32_t>(i)});
        std::vector<ovarc::Clash> clashes;
        ovarc::FindClashes(refs, &clashes);
        if (!clashes.empty()) {
            const ovarc::Clash& c = clashes.front();
            Error("cannot store both " + Quote(std::string(c.first.name, c.first.length)) + " and " +
                  Quote(std::string(c.second.name, c.second.length)) + " in " + dir +
                  ": on Windows they are the same file, or a file and a folder of one name");
            return kExitUnsafe;
        }
    }

    // Each input carries the last-write time only, which becomes all three of the entry's times.
    std::vector<packer::Input> inputs;
    for (const Item& item : items) {
        packer::Input in;
        in.name = item.name;
        in.path = item.file->path;
        in.size = item.file->size;
        in.time = item.file->times.lastWrite;
        inputs.push_back(std::move(in));
    }
    // In a build, the archive's name: the count starts again for each.
    const std::string verb = options.label.empty() ? "packing" : "packing " + options.label + ":";
    Progress progress(options.mode, verb.c_str(), items.size());
    packer::Options po;
    po.jobs = options.jobs;
    // Progress is reported from inside packer::Pack through this callback, which captures the
    // local Progress by reference.
    po.progress = [&](size_t files, uint64_t bytes) { progress.Update(files, bytes); };
    // Pack returns an exit code and fills `error` on failure; the message is printed here.
    int rc = packer::Pack(inputs, po, spool, archive, &error);
    progress.Finish();
    if (rc != kExitOk) Error(error);
    return rc;
}

// A temporary name beside `path`, for writing a file whole before it takes its name.
std::string TempBeside(const std::string& path) { return path + ".ovpack-tmp"; }

// Packs into a spool named after the output, writes the archive to a temporary file, and renames
// it over the output only when everything succeeded.
int CmdPack(const std::string& dir, const std::string& output, Progress::Mode mode, unsigned jobs) {
    PackOptions options;
    options.mode = mode;
    options.output = output;
    options.jobs = jobs;
    packer::Spool spool(output);
    packer::Archive archive;
    int rc = PackDirectory(dir, options, spool, &archive);
    if (rc != kExitOk) return rc;
    std::string error;
    const std::string temp = TempBeside(output);
    packer::FileOutput out;
    // Writing is attempted only when the temporary file opened.
    bool ok = out.Open(temp, &error) && archive.Write(spool, out, &error);
    // Close runs even when opening or writing failed, and its own result counts toward success.
    ok = out.Close() && ok;
    // A failed rename also removes the temporary file; without a message from the writer, a
    // generic one is shown.
    if (!ok || !files::Rename(temp, output)) {
        files::Remove(temp);
        Error(error.empty() ? "cannot write " + output : error);
        return kExitIo;
    }
    if (!gQuiet)
        printf("%s: packed %s, %lu bytes\n", output.c_str(), dir.c_str(), static_cast<unsigned long>(out.written));
    return kExitOk;
}

// ---------------------------------------------------------------- build

struct BuildOptions {
    // Filled while the arguments are parsed; an empty string means the option was not given.
    std::string payload, output, stub, level, version, cert, key, pass, timestamp, log;
    bool waitForRunner = false;
    // Separate from `log`, so an empty --log value is refused rather than taken as "no log".
    bool hasLog = false;
    Progress::Mode mode = Progress::kAuto;
    brand::Options brand;
    unsigned jobs = 1;
};

bool ParseVersion(const std::string& text, uint16_t out[3]) {
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        size_t end = pos;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // The five-digit cap keeps the number well within strtoul's range before the 65535 test.
        if (end == pos || end - pos > 5) return false;
        unsigned long v = strtoul(text.substr(pos, end - pos).c_str(), nullptr, 10);
        if (v > 65535) return false;
        out[i] = static_cast<uint16_t>(v);
        if (i < 2) {
            if (end >= text.size() || text[end] != '.') return false;
            pos = end + 1;
        } else if (end != text.size()) {
            return false;
        }
    }
    return true;
}

// Rewrites the level attribute of the requestedExecutionLevel element.
bool SetExecutionLevel(std::vector<unsigned char>* manifest, const std::string& level) {
    std::string xml(manifest->begin(), manifest->end());
    size_t element = xml.find("requestedExecutionLevel");
    if (element == std::string::npos) return false;
    size_t close = xml.find('>', element);
    size_t attr = xml.find("level=", element);
    // The `attr + 7` test guarantees that the quote character at `attr + 6` exists.
    if (attr == std::string::npos || attr > close || attr + 7 > xml.size()) return false;
    const char quote = xml[attr + 6];
    if (quote != '"' && quote != '\'') return false;
    size_t end = xml.find(quote, attr + 7);
    if (end == std::string::npos || end > close) return false;
    xml.replace(attr + 7, end - attr - 7, level);
    manifest->assign(xml.begin(), xml.end());
    return true;
}

// True when the numeric type holds the numeric id in any language.
bool HasResource(const pe::Tree& tree, uint16_t type, uint16_t id) {
    auto t = tree.find(pe::Key::Id(type));
    return t != tree.end() && t->second.count(pe::Key::Id(id));
}

// The program osslsigncode on the search path, or empty.
std::string FindProgram(const std::string& name) {
    const char* path = getenv("PATH");
    if (!path) return std::string();
#ifdef _WIN32
    const char separator = ';';
    const std::string file = name + ".exe";
#else
    const char separator = ':';
    const std::string& file = name;
#endif
    std::string all = path;
    size_t start = 0;
    // `<=` lets the last entry after a trailing separator be tried; the loop ends once `start`
    // passes the end.
    while (start <= all.size()) {
        size_t end = all.find(separator, start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = files::NativeJoin(dir, file);
            if (files::IsRegularFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// Runs a program with arguments, waits, returns its exit code (-1: could not start).
int RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
#ifdef _WIN32
    // The runtime joins the arguments into one command line: quote each.
    for (std::string& a : copy) a = "\"" + a + "\"";
#endif
    // The argv pointers point into `copy`, which lives until the function returns.
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
#ifdef _WIN32
    // With _P_WAIT, _spawnv returns the child's exit code, or -1 when the program could not be
    // started.
    intptr_t rc = _spawnv(_P_WAIT, args[0].c_str(), argv.data());
    return static_cast<int>(rc);
#else
    pid_t pid;
    // The path is used as given (posix_spawn does no search), which is why FindProgram returns a
    // full path.
    if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // A child ended by a signal gives -1, like a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Strict UTF-8 (no overlong forms, surrogates or NUL), as the launcher reads the log path.
bool IsStrictUtf8(const std::string& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        size_t more;
        unsigned long c;
        // A zero byte is refused, so a path with an embedded NUL cannot be cut short inside the
        // launcher.
        if (b == 0) return false;
        // Lead bytes 0x80–0xC1 and 0xF5–0xFF are refused outright; the remaining overlong and
        // out-of-range forms are caught after decoding.
        if (b < 0x80) more = 0, c = b;
        else if (b >= 0xC2 && b <= 0xDF) more = 1, c = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF) more = 2, c = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4) more = 3, c = b & 0x07;
        else return false;
        // Refuses a sequence cut off by the end of the text before any continuation byte is read.
        if (n - i - 1 < more) return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // For example, E0 80 80 decodes to 0 (overlong, below 0x800), ED A0 80 to 0xD800 (a
        // surrogate), and F4 90 80 80 to 0x110000 (beyond Unicode); all three are refused.
        if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// The option resource (options/option_resource.h): the flags, then the log
// path's record when there is one (checked above to fit its 16-bit count).
std::vector<unsigned char> OptionResource(bool waitForRunner, const std::string& log) {
    std::vector<unsigned char> data = option_resource::Header(waitForRunner ? option_resource::kWaitForRunner : 0);
    if (!log.empty()) option_resource::AppendRecord(data, option_resource::kRecordLogPath, log.data(), log.size());
    return data;
}

// Prints every fault the payload check found; false when there was one.
bool ReportPayloadFaults(bool ok, const std::vector<std::string>& faults) {
    for (const std::string& f : faults) Error(f);
    return ok && faults.empty();
}

// Order matters: options and the signer are checked before any file is read; the payload and the
// stub before packing; branding before the slow compression; the cross-archive clash check before
// writing. The setup is written to a temporary file and takes its name only after signing, if any.
int CmdBuild(const BuildOptions& o) {
    std::vector<std::string> faults;
    // The three values the manifest attribute may take; anything else is a usage error.
    static const char* const kLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};
    if (!o.level.empty() && std::find_if(std::begin(kLevels), std::end(kLevels), [&](const char* l) {
                                return o.level == l;
                            }) == std::end(kLevels))
        return Usage("--execution-level takes asInvoker, highestAvailable or requireAdministrator");
    uint16_t version[3] = {0, 0, 0};
    if (!o.version.empty() && !ParseVersion(o.version, version))
        return Usage("--version takes three numbers of at most 65535, such as 1.2.3");
    // The launcher takes a path of at most 32767 characters; in bytes that is a bound too.
    if (o.hasLog && (o.log.empty() || o.log.size() > 32767 || !IsStrictUtf8(o.log)))
        return Usage("--log takes a path of 1 to 32767 bytes of UTF-8");
    // Either signing file turns signing on, and then both are required.
    const bool sign = !o.cert.empty() || !o.key.empty();
    if (sign && (o.cert.empty() || o.key.empty())) return Usage("signing needs both --sign-cert and --sign-key");
    if (!sign && (!o.pass.empty() || !o.timestamp.empty()))
        return Usage("--sign-pass and --timestamp need --sign-cert and --sign-key");
    std::string signer;
    if (sign) {
        signer = FindProgram("osslsigncode");
        if (signer.empty()) {
            Error("cannot sign: osslsigncode is not installed (or not on PATH); install it, or build without "
                  "--sign-cert/--sign-key");
            return kExitSigning;
        }
    }
    // A setup that cannot work is never built: the same checks and words as
    // the CMake build's configure step (payload/payload_rules.txt).
    if (!ReportPayloadFaults(payload::Check(o.payload, true, &faults), faults)) return kExitMissingFolder;

    // The stub.
    std::string stub = o.stub;
    // Without --stub, the stub is looked for beside the running tool, or in the current folder
    // when the tool's own path is unknown.
    if (stub.empty()) {
        const std::string self = files::SelfPath();
        stub = files::NativeJoin(self.empty() ? "." : files::DirectoryOf(self), "OrvaneSetup-stub.exe");
    }
    std::vector<unsigned char> stubBytes;
    std::string error;
    if (!files::ReadWholeFile(stub, &stubBytes, &error)) {
        Error(error + (o.stub.empty() ? " (the launcher without payload; name another with --stub FILE)" : ""));
        return kExitIo;
    }
    pe::Image image;
    pe::ReadFault fault;
    // A file that is not a 32-bit image is not a launcher; any other read failure is a layout the
    // writer does not handle.
    if (!pe::ReadImage(std::move(stubBytes), &image, &error, &fault)) {
        if (fault == pe::ReadFault::NotPe32) {
            Error(stub + " is not an Orvane Setup launcher: " + error);
            return kExitNotLauncher;
        }
        Error("cannot use the stub " + stub + ": " + error);
        return kExitStubLayout;
    }
    pe::Tree& tree = image.resources;
    // The launcher is recognised by its splash dialog 103, bitmap 134, group icon 101 and any
    // manifest.
    if (!HasResource(tree, pe::kTypeDialog, 103) || !HasResource(tree, pe::kTypeBitmap, 134) ||
        !HasResource(tree, pe::kTypeGroupIcon, 101) || !tree.count(pe::Key::Id(pe::kTypeManifest))) {
        Error(stub + " is not an Orvane Setup launcher: it lacks the splash dialog 103, bitmap 134, icon 101 or "
                     "the manifest");
        return kExitNotLauncher;
    }
    const pe::Key archiveType = pe::Key::Name(ovarc::kResourceTypeStored);
    if (tree.count(archiveType)) Note(stub + " already carries archives; they are replaced");
    // Old archives and any old option resource are dropped; the option resource comes back only
    // when --wait-for-runner or --log is given.
    tree.erase(archiveType);
    tree.erase(pe::Key::Name(option_resource::Stored(option_resource::kType)));
    // Branding first: a picture the launcher cannot show stops the build
    // before the payload is packed.
    if (!brand::Apply(o.brand, &tree, &error)) {
        Error(error);
        return kExitBranding;
    }

    // The archives: compressed into spool files beside the output, streamed
    // into it when it is written.
    packer::Spool spool(o.output);
    // Indexed like kArchiveNames: the first kUnpackedCount are the archives that unpack into one
    // shared folder.
    std::vector<packer::Archive> archives(8);
    for (size_t i = 0; i < 8; ++i) {
        const std::string folder = files::NativeJoin(o.payload, kArchiveNames[i]);
        const std::string ready = folder + ".ovarc";
        // A folder takes precedence when both it and NAME.ovarc exist.
        if (files::IsDirectory(folder)) {
            PackOptions p;
            p.mode = o.mode;
            p.output = o.output;
            p.maxName = kMaxEntryPath;
            p.label = kArchiveNames[i];
            p.jobs = o.jobs;
            int rc = PackDirectory(folder, p, spool, &archives[i]);
            if (rc != kExitOk) return rc;
        } else if (files::IsRegularFile(ready)) {
            Source src;
            src.label = ready;
            if (!files::ReadWholeFile(ready, &src.file, &error)) {
                Error(error);
                return kExitIo;
            }
            src.size = src.file.size();
            int rc = Verify(src, true);
            if (rc != kExitOk) return rc;
            const std::vector<Entry> entries = ScanDirectory(src).entries;
            for (const Entry& e : entries) {
                if (e.name.size() > kMaxEntryPath) {
                    Error("cannot use " + ready + ": entry " + Quote(e.name) + " has " + std::to_string(e.name.size()) +
                          " characters, more than " + std::to_string(kMaxEntryPath) +
                          " (unpacked under a typical temp folder its path would pass Windows' limit of 260)");
                    return kExitPathTooLong;
                }
            }
            // The folder check cannot look inside a ready-made SETUPBASE, so the required programs
            // are checked against its entry names here.
            if (std::string(kArchiveNames[i]) == "SETUPBASE") {
                std::vector<std::string> inside;
                for (const Entry& e : entries) inside.push_back(names::FromArchive(e.name));
                payload::CheckPrograms(o.payload, inside, &faults);
                // `faults` is still empty from the earlier check, which passed, so only this
                // archive's findings are printed.
                if (!ReportPayloadFaults(true, faults)) return kExitMissingFolder;
            }
            if ((rc = packer::ReadyArchive(ready, &archives[i], &error)) != kExitOk) {
                Error(error);
                return rc;
            }
            // A size that differs between the two reads means the file changed in between.
            if (archives[i].Size() != src.size) {
                Error(ready + " changed while the setup was built");
                return kExitIo;
            }
        } else {
            Error("the payload folder " + o.payload + " has no archive folder " + kArchiveNames[i] + " (nor " +
                  kArchiveNames[i] + ".ovarc)");
            return kExitMissingFolder;
        }
    }
    // The six unpacked archives share one folder: names must not clash across them.
    {
        // Each skeleton is the archive's directory alone, enough to collect the names without the
        // streams.
        std::vector<std::vector<unsigned char>> skeletons;
        for (size_t i = 0; i < kUnpackedCount; ++i) skeletons.push_back(archives[i].Skeleton());
        std::vector<ovarc::NameRef> refs;
        // Each name is tagged with its archive's index, so a clash message can say which two
        // archives collide.
        for (size_t i = 0; i < kUnpackedCount; ++i) ovarc::CollectNames(skeletons[i].data(), skeletons[i].size(), static_cast<uint32_t>(i), &refs);
        std::vector<ovarc::Clash> clashes;
        ovarc::FindClashes(refs, &clashes);
        for (const ovarc::Clash& c : clashes) {
            // Clashes inside one archive were dealt with when it was packed or verified; only
            // collisions across archives are refused here.
            if (c.first.archive == c.second.archive) continue;
            Error(std::string("cannot build: ") + kArchiveNames[c.first.archive] + "\\" +
                  names::FromArchive(std::string(c.first.name, c.first.length)) + " and " +
                  kArchiveNames[c.second.archive] + "\\" + names::FromArchive(std::string(c.second.name, c.second.length)) +
                  " land on the same path when unpacked");
            return kExitUnsafe;
        }
    }
    // Set by a stream callback that fails during WriteImage; it later marks the failure as an I/O
    // problem.
    std::string streamError;
    for (size_t i = 0; i < 8; ++i) {
        pe::Resource r;
        // The size is given ahead of time, so the layout can be planned before any archive bytes
        // are produced.
        r.streamedSize = archives[i].Size();
        const packer::Archive* archive = &archives[i];
        // Captures a pointer into `archives` and the spool by reference; both live until CmdBuild
        // returns, after WriteImage has called this.
        r.stream = [archive, &spool, &streamError](pe::Output& out) { return archive->Write(spool, out, &streamError); };
        tree[archiveType][pe::Key::Name(kArchiveNames[i])][pe::Key::Id(kArchiveLanguage)] = std::move(r);
    }
    // Without either deployment option the resource is left out.
    if (o.waitForRunner || o.hasLog) {
        pe::Resource r;
        r.data = OptionResource(o.waitForRunner, o.log);
        const pe::Key type = pe::Key::Name(option_resource::Stored(option_resource::kType));
        tree[type][pe::Key::Name(option_resource::Stored(option_resource::kName))][pe::Key::Id(kArchiveLanguage)] =
            std::move(r);
    }
    if (!o.level.empty()) {
        // Every language of every manifest is rewritten; one without the attribute stops the
        // build.
        for (auto& name : tree[pe::Key::Id(pe::kTypeManifest)])
            for (auto& lang : name.second)
                if (!SetExecutionLevel(&lang.second.data, o.level)) {
                    Error(stub + ": its manifest has no requestedExecutionLevel to set");
                    return kExitNotLauncher;
                }
    }
    // Sets the numbers in every version resource, then applies the --version-info texts again, so
    // a FileVersion or ProductVersion text given there replaces the one SetVersion wrote.
    if (!o.version.empty()) {
        auto t = tree.find(pe::Key::Id(pe::kTypeVersion));
        if (t == tree.end()) {
            Error(stub + " has no version resource to set");
            return kExitNotLauncher;
        }
        for (auto& name : t->second)
            for (auto& lang : name.second)
                if (!pe::SetVersion(&lang.second.data, version[0], version[1], version[2], &error)) {
                    Error(error);
                    return kExitNotLauncher;
                }
        // A FileVersion or ProductVersion text given with --version-info wins.
        brand::Options texts;
        texts.versionInfo = o.brand.versionInfo;
        if (!brand::Apply(texts, &tree, &error)) {
            Error(error);
            return kExitBranding;
        }
    }

    uint64_t outSize = 0;
    // The image size with every archive's streamed size included.
    const uint64_t imageSize = pe::ImageSizeWith(image);
    // ~0: no layout for the new section; WriteImage says why.
    if (imageSize != ~0ull && imageSize > kMaxImageSize) {
        Error("cannot build: the image would take " + std::to_string(imageSize) + " bytes, more than the limit of " +
              std::to_string(kMaxImageSize) + " (1 GiB) that a 32-bit launcher can map safely");
        return kExitTooLarge;
    }
    // The note says whether the output will carry a new signature.
    if (image.hadSignature)
        Note("the stub's signature was removed: changing the file would break it" +
             std::string(sign ? " (the output is signed anew)" : " (sign the output with --sign-cert/--sign-key)"));

    // Written beside the output and renamed at the end: no half-written setup.
    const std::string temp = TempBeside(o.output);
    {
        packer::FileOutput out;
        if (!out.Open(temp, &error)) {
            Error(error);
            return kExitIo;
        }
        // Cleared so a message left over from an earlier step cannot be mistaken for WriteImage's.
        error.clear();
        // Progress as the setup is written (most of it the archives, from the spool).
        class Shown : public pe::Output {
        public:
            // Counts every byte written and passes it through; Patch is forwarded uncounted,
            // because it rewrites bytes that were already counted.
            Shown(pe::Output& to, Progress& p) : to_(to), p_(p) {}
            bool Write(const unsigned char* d, size_t n) override {
                done_ += n;
                p_.Update(0, done_);
                return to_.Write(d, n);
            }
            bool Patch(uint64_t at, const unsigned char* d, size_t n) override { return to_.Patch(at, d, n); }

        private:
            pe::Output& to_;
            Progress& p_;
            uint64_t done_ = 0;
        };
        // A total of zero selects the bytes-only form of the progress line.
        Progress progress(o.mode, "writing the setup", 0);
        Shown shown(out, progress);
        const bool written = pe::WriteImage(image, shown, &error);
        progress.Finish();
        const bool closed = out.Close();
        if (!written || !closed) {
            files::Remove(temp);
            // The stub's faults show before the first byte; later ones are the disk's.
            const bool io = !streamError.empty() || !closed || out.written > 0;
            if (!io) Error("cannot use the stub " + stub + ": " + error);
            else Error(!streamError.empty() ? streamError : "cannot write " + temp);
            return io ? kExitIo : kExitStubLayout;
        }
        // Kept as a fallback in case the final file's size cannot be read.
        outSize = out.written;
    }
    if (sign) {
        // Any leftover from an earlier run is removed first, so only this run's output can pass
        // the existence test below.
        const std::string signedTemp = o.output + ".ovpack-signed";
        files::Remove(signedTemp);
        // Signs with a SHA-256 hash, using the given certificate and key files.
        std::vector<std::string> args = {signer, "sign", "-h", "sha256", "-certs", o.cert, "-key", o.key};
        if (!o.pass.empty()) {
            args.push_back("-readpass");
            args.push_back(o.pass);
        }
        if (!o.timestamp.empty()) {
            args.push_back("-ts");
            args.push_back(o.timestamp);
        }
        args.insert(args.end(), {"-in", temp, "-out", signedTemp});
        const int rc = RunProgram(args);
        // The unsigned file is removed whatever the outcome; on failure no setup is left behind.
        files::Remove(temp);
        // Success needs both a zero exit code and the signed file to exist.
        if (rc != 0 || !files::IsRegularFile(signedTemp)) {
            files::Remove(signedTemp);
            Error("signing failed (osslsigncode exit code " + std::to_string(rc) + "); nothing was written");
            return kExitSigning;
        }
        if (!files::Rename(signedTemp, o.output)) {
            files::Remove(signedTemp);
            Error("cannot create " + o.output);
            return kExitIo;
        }
    } else if (!files::Rename(temp, o.output)) {
        files::Remove(temp);
        Error("cannot create " + o.output);
        return kExitIo;
    }
    // Runs after the rename, on the file that carries the final name.
    files::MakeExecutable(o.output);
    // The size of the file as it ships: signing adds the signature.
    const int64_t written = files::SizeOf(o.output);
    if (!gQuiet)
        printf("%s: %lld bytes, eight archives from %s%s\n", o.output.c_str(),
               static_cast<long long>(written >= 0 ? written : static_cast<int64_t>(outSize)), o.payload.c_str(),
               sign ? ", signed" : "");
    return kExitOk;
}

// Brands a built launcher: its resources rewritten, written whole or not at all.
int CmdBrand(const std::string& exe, const std::string& output, const brand::Options& o) {
    std::vector<unsigned char> bytes, out;
    std::string error;
    if (!files::ReadWholeFile(exe, &bytes, &error)) {
        Error(error);
        return kExitIo;
    }
    pe::Image image;
    // Any read failure counts as "not a launcher"; unlike build, layout faults are not told apart
    // here.
    if (!pe::ReadImage(std::move(bytes), &image, &error)) {
        Error(exe + " is not an Orvane Setup launcher: " + error);
        return kExitNotLauncher;
    }
    // Branding needs only the bitmap and icon it may replace.
    if (!HasResource(image.resources, pe::kTypeBitmap, 134) || !HasResource(image.resources, pe::kTypeGroupIcon, 101)) {
        Error(exe + " is not an Orvane Setup launcher: it lacks bitmap 134 or icon 101");
        return kExitNotLauncher;
    }
    if (!brand::Apply(o, &image.resources, &error)) {
        Error(error);
        return kExitBranding;
    }
    // The image is written whole into memory, so a failure leaves the disk untouched.
    if (!pe::WriteImage(image, &out, &error)) {
        Error(exe + ": " + error);
        return kExitNotLauncher;
    }
    if (image.hadSignature) Note("the signature of " + exe + " was removed: changing the file would break it");
    const std::string temp = TempBeside(output);
    if (!files::WriteWholeFile(temp, out, &error) || !files::Rename(temp, output)) {
        files::Remove(temp);
        Error(error.empty() ? "cannot write " + output : error);
        return kExitIo;
    }
    files::MakeExecutable(output);
    // The size shown is that of the branded image written.
    if (!gQuiet) printf("%s: branded, %lu bytes\n", output.c_str(), static_cast<unsigned long>(out.size()));
    return kExitOk;
}

// All three spellings show the help text.
bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "help"; }

}  // namespace

namespace {
// Declared ahead so RunOvpack can wrap it in the exception handler.
int Run(int argc, char** argv);
}

// The tool's entry point. Memory exhaustion becomes an I/O exit code with a message; any other
// exception is not caught here.
int RunOvpack(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // A payload larger than the tool's memory (the 32-bit Windows build has 2 GiB).
        Error("out of memory");
        // Exhausted memory is reported with the same exit code as a file that could not be read or
        // written.
        return kExitIo;
    }
}

namespace {

int Run(int argc, char** argv) {
    // Reset so that each call of Run starts out not quiet.
    gQuiet = false;
    if (argc < 2) return Usage("no command given");
    std::vector<std::string> all(argv + 1, argv + argc);
    // A help argument anywhere wins, even after a command, as in "ovpack build x -h".
    for (const std::string& a : all) {
        if (IsHelp(a)) {
            fputs(kUsage, stdout);
            return kExitOk;
        }
    }
    // The first argument is always the command; "--version" means the tool's version only in this
    // first place, and after "build" it is that command's option.
    const std::string cmd = all[0];
    if (cmd == "--version" || cmd == "version") {
        printf("ovpack %s\n", OVPACK_VERSION);
        return kExitOk;
    }
    std::vector<std::string> args(all.begin() + 1, all.end());
    // Options shared by the commands, then the command's own.
    Progress::Mode mode = Progress::kAuto;
    bool force = false;
    // Used unless --jobs is given; only pack and build accept that option.
    unsigned jobs = packer::DefaultJobs();
    BuildOptions build;
    std::vector<std::string> positional;
    std::string output;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and advances `i` past it; it returns false
        // when no argument is left.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        bool ok = true;
        // Accepted for every command here, but refused later for list, verify and extract.
        if (a == "-o") ok = value(&output);
        else if (a == "--progress") mode = Progress::kAlways;
        else if (a == "--quiet") mode = Progress::kNever, gQuiet = true;
        else if (a == "--force" && cmd == "extract") force = true;
        else if (a == "--jobs" && (cmd == "pack" || cmd == "build")) {
            std::string n;
            ok = value(&n);
            char* end = nullptr;
            const unsigned long v = ok ? strtoul(n.c_str(), &end, 10) : 0;
            // The whole text must be a number in range. "4x" (trailing text) and "0" are refused,
            // as is any value above packer::kMaxJobs.
            if (ok && (n.empty() || *end || v < 1 || v > packer::kMaxJobs))
                return Usage("--jobs takes a number from 1 to " + std::to_string(packer::kMaxJobs));
            jobs = static_cast<unsigned>(v);
        }
        else if (cmd == "build" && a == "--stub") ok = value(&build.stub);
        else if (cmd == "build" && a == "--execution-level") ok = value(&build.level);
        else if (cmd == "build" && a == "--version") ok = value(&build.version);
        else if (cmd == "build" && a == "--sign-cert") ok = value(&build.cert);
        else if (cmd == "build" && a == "--sign-key") ok = value(&build.key);
        else if (cmd == "build" && a == "--sign-pass") ok = value(&build.pass);
        else if (cmd == "build" && a == "--timestamp") ok = value(&build.timestamp);
        else if (cmd == "build" && a == "--wait-for-runner") build.waitForRunner = true;
        else if (cmd == "build" && a == "--log") ok = value(&build.log), build.hasLog = true;
        else if ((cmd == "build" || cmd == "brand") && a == "--splash") ok = value(&build.brand.splash);
        else if ((cmd == "build" || cmd == "brand") && a == "--icon") ok = value(&build.brand.icon);
        else if ((cmd == "build" || cmd == "brand") && a == "--version-info") {
            std::string text, why;
            std::pair<std::string, std::string> kv;
            ok = value(&text);
            // A badly formed KEY=VALUE stops the whole run with the parser's reason.
            if (ok && !brand::ParseVersionInfo(text, &kv, &why)) return Usage(why);
            if (ok) build.brand.versionInfo.push_back(kv);
        }
        else if (a.size() > 1 && a[0] == '-') return Usage("unknown option " + a + " for " + cmd);
        else positional.push_back(a);
        // Every option that takes a value ends here when it was the last argument.
        if (!ok) return Usage(a + " needs a value");
    }
    if (cmd == "pack") {
        if (positional.size() != 1 || output.empty()) return Usage("usage: ovpack pack DIR -o FILE");
        return CmdPack(positional[0], output, mode, jobs);
    }
    if (cmd == "build") {
        if (positional.size() != 1 || output.empty()) return Usage("usage: ovpack build PAYLOAD_DIR -o SETUP.EXE");
        build.payload = positional[0];
        build.output = output;
        build.mode = mode;
        build.jobs = jobs;
        return CmdBuild(build);
    }
    if (cmd == "brand") {
        if (positional.size() != 1) return Usage("usage: ovpack brand SETUP.EXE [-o OUT.EXE] [--splash FILE.bmp] "
                                                 "[--icon FILE.ico] [--version-info KEY=VALUE]...");
        // Without -o the launcher is branded in place.
        return CmdBrand(positional[0], output.empty() ? positional[0] : output, build.brand);
    }
    // Reached only by the commands that take no output file.
    if (!output.empty()) return Usage("-o belongs to pack, build and brand");
    if (cmd == "list" || cmd == "verify") {
        if (positional.size() != 1) return Usage("usage: ovpack " + cmd + " ARCHIVE");
        return cmd == "list" ? CmdList(positional[0]) : CmdVerify(positional[0]);
    }
    if (cmd == "extract") {
        if (positional.size() != 2) return Usage("usage: ovpack extract ARCHIVE DIR [--force]");
        return CmdExtract(positional[0], positional[1], force, mode);
    }
    // Unknown commands are reported only after the options are parsed, so a bad option is reported
    // first.
    return Usage("unknown command " + cmd);
}

}  // namespace
