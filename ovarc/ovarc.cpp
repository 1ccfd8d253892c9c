/*
 * Decides whether an archive held in memory can be unpacked, and inflates its streams. Entry names
 * are checked against Windows file-name rules. Walk reads directory records only after
 * bounds-checking them, and CheckArchive uses it to test each record's data range and name.
 * JudgeDirectory then runs CollectNames and FindClashes to find names that cannot coexist in one
 * folder. The Writer form of InflateStream drives the stream library's copier. The StreamSink form
 * wraps it in a CollectingWriter, which buffers pieces, caps them at the recorded size and turns a
 * sink's refusal into an exception that the wrapper catches.
 */
#include "ovarc/ovarc.h"

#include <string.h>

#include <zlib.h>

#include <algorithm>
#include <new>

#include "streams/Inflater.h"
#include "streams/MemoryReader.h"

namespace ovarc {

// Generated from archive_names.txt: "BASE", "SETUPBASE", ...
const char* const kArchiveNames[kArchiveCount] = {
#include "ovarc_archive_names.inc"
};
namespace {

// Folds ASCII letters only; bytes above 0x7F pass unchanged, so device names match only their
// ASCII spellings.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares n bytes of a, folded, with the terminated string b, which must already be upper case.
// Example: "nul" with n 3 matches "NUL", but "nu" with n 2 fails because b[2] is not the
// terminator.
bool EqualsNoCase(const char* a, size_t n, const char* b) {
    size_t i = 0;
    for (; i < n && b[i]; ++i)
        if (Upper(a[i]) != b[i]) return false;
    return i == n && b[i] == '\0';
}

// A device name opens the device wherever it stands, also with an extension
// ("nul.txt") on the Windows versions the launcher supports. Windows counts
// the superscript digits one, two and three (Windows-1252 B9, B2, B3) as
// port numbers too: "COM\xB9" is COM1.
bool IsPortNumber(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '1' && u <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

// Only the part before the first dot is matched, so "nul.txt" (base 3) is NUL and "com1.log" (base
// 4) is COM1.
bool IsDeviceName(const char* component, size_t n) {
    size_t base = 0;
    while (base < n && component[base] != '.') ++base;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kDevices)
        if (EqualsNoCase(component, base, d)) return true;
    // Exactly four characters must come before the dot, so "COM10" (base 5) and "COM0" (the digit
    // 0 is not a port number) are ordinary names.
    if (base == 4) {
        char a = Upper(component[0]), b = Upper(component[1]), c = Upper(component[2]);
        bool com = a == 'C' && b == 'O' && c == 'M';
        bool lpt = a == 'L' && b == 'P' && c == 'T';
        if ((com || lpt) && IsPortNumber(component[3])) return true;
    }
    return false;
}

// Returns the first problem in character order, then checks dots, the trailing byte and device
// names. `first` marks the name's first component, so "C:" there is Outside, while "a:b" or a
// colon elsewhere is only Colon.
NameProblem CheckComponent(const char* c, size_t n, bool first) {
    if (n == 0) return NameProblem::EmptyComponent;
    bool onlyDots = true;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(c[i]);
        if (ch < 0x20) return NameProblem::BadCharacter;
        switch (ch) {
        case ':':
            // "C:" at the very start names a drive: the path leaves the folder.
            return first && i == 1 ? NameProblem::Outside : NameProblem::Colon;
        case '/':
            return first && i == 0 ? NameProblem::Outside : NameProblem::Slash;
        case '*': case '?': case '"': case '<': case '>': case '|':
            return NameProblem::BadCharacter;
        default:
            break;
        }
        if (ch != '.') onlyDots = false;
    }
    // A ".." never gets here from CheckEntryName, so this catches "." and runs such as "...".
    if (onlyDots) return NameProblem::DotComponent;
    // n is at least 1 here, so c[n - 1] is inside the component.
    if (c[n - 1] == '.' || c[n - 1] == ' ') return NameProblem::TrailingDotOrBlank;
    return IsDeviceName(c, n) ? NameProblem::DeviceName : NameProblem::None;
}

}  // namespace

// p must have 24 readable bytes; Walk::Next checks that before calling.
EntryFields ReadEntryFields(const unsigned char* p) {
    EntryFields f;
    f.dataOffset = ReadU32(p);
    f.compressedSize = ReadU32(p + 4);
    f.uncompressedSize = ReadU32(p + 8);
    f.creationTime = ReadU32(p + 12);
    f.lastWriteTime = ReadU32(p + 16);
    f.lastAccessTime = ReadU32(p + 20);
    return f;
}

// Two passes. The first splits at both separators and ignores empty and "." components, so a climb
// is caught whatever lies between. Example: "a\\.\\..\\.." goes a 1, .. 0, .. -1 and is Outside,
// although the second pass counts "." as a level and never drops below 0. The second pass splits
// at backslashes only, so a '/' inside a component reaches CheckComponent as Slash.
NameProblem CheckEntryName(const char* name, size_t length) {
    if (!name || length == 0) return NameProblem::Empty;
    // A name read from a directory entry cannot reach this limit, because its length is stored in
    // one byte.
    if (length > kMaxNameLength) return NameProblem::TooLong;
    if (name[0] == kSeparator || name[0] == '/') return NameProblem::Outside;
    // Windows also takes '/' for a separator: ".." between either climbs.
    {
        long depth = 0;
        size_t start = 0;
        // Running i up to length closes the last component, so a trailing backslash yields an
        // empty final component.
        for (size_t i = 0; i <= length; ++i) {
            if (i == length || name[i] == kSeparator || name[i] == '/') {
                const size_t n = i - start;
                if (n == 2 && name[start] == '.' && name[start + 1] == '.') {
                    if (--depth < 0) return NameProblem::Outside;
                } else if (n > 0 && !(n == 1 && name[start] == '.')) {
                    ++depth;
                }
                start = i + 1;
            }
        }
    }
    // The depth below the top, to tell a ".." that climbs out from one that does not.
    long depth = 0;
    NameProblem found = NameProblem::None;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || name[i] == kSeparator) {
            const char* c = name + start;
            const size_t n = i - start;
            if (n == 2 && c[0] == '.' && c[1] == '.') {
                if (--depth < 0) return NameProblem::Outside;
                // Even a ".." that stays inside is a problem. The loop keeps scanning, so a later
                // climb out still returns Outside.
                if (found == NameProblem::None) found = NameProblem::DotComponent;
            } else {
                // Keeps only the first problem found, but Outside returns at once and so outranks
                // any earlier one.
                NameProblem p = CheckComponent(c, n, start == 0);
                if (p == NameProblem::Outside) return p;
                if (found == NameProblem::None) found = p;
                ++depth;
            }
            start = i + 1;
        }
    }
    return found;
}

// Any problem counts, not only Outside, so a name Windows would refuse also makes the archive
// UnsafeName.
bool IsSafeEntryName(const char* name, size_t length) { return CheckEntryName(name, length) == NameProblem::None; }

const char* Describe(NameProblem problem) {
    switch (problem) {
    case NameProblem::None: return "ok";
    case NameProblem::Empty: return "empty name";
    case NameProblem::Outside: return "would land outside the target directory";
    case NameProblem::EmptyComponent: return "empty path component (a doubled or trailing backslash)";
    case NameProblem::DotComponent: return "a path component of dots only";
    case NameProblem::Colon: return "a colon (would write an alternate data stream on Windows)";
    case NameProblem::Slash: return "a forward slash (a second path separator on Windows)";
    case NameProblem::BadCharacter: return "a character Windows does not allow in file names";
    case NameProblem::TrailingDotOrBlank: return "a component ending in a dot or blank (Windows drops it)";
    case NameProblem::DeviceName: return "a reserved device name (CON, NUL, COM1, ...)";
    case NameProblem::TooLong: return "longer than 255 characters";
    }
    return "unknown";
}

const char* Describe(Check check) {
    switch (check) {
    case Check::Ok: return "ok";
    case Check::TooSmall: return "shorter than its 4-byte header";
    case Check::DirectoryOutside: return "directory offset outside the archive";
    case Check::EntryOutside: return "directory entry runs past the end of the archive";
    case Check::DataOutside: return "compressed data outside the archive";
    case Check::UnsafeName: return "unsafe entry name";
    }
    return "unknown";
}

// Every structural failure except UnsafeName becomes Malformed; no Check maps to Damaged.
Verdict VerdictOf(Check check) {
    switch (check) {
    case Check::Ok: return Verdict::Ok;
    case Check::UnsafeName: return Verdict::UnsafeName;
    default: return Verdict::Malformed;
    }
}

const char* Describe(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::Malformed: return "malformed (its directory or data lies outside it)";
    case Verdict::UnsafeName: return "unsafe name (an entry would land outside the folder)";
    case Verdict::Damaged:
        return "damaged (a stream does not inflate to its size and checksum, or a file is also a folder)";
    }
    return "unknown";
}

// Maps each letter to its upper-case code, so folded names compare by those codes. Example: 'e'
// (0x65) becomes 'E' (0x45).
unsigned char FoldCase(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    // Windows-1252: a-grave to thorn (but the division sign), s/oe/z with caron, y-diaeresis.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 0x10);
    if (c == 0xFF) return 0x9F;
    return c;
}

namespace {

// Three-way comparison of folded names; `aTail`, when not 0, is one more
// character after a.
int CompareFolded(const char* a, size_t an, char aTail, const char* b, size_t bn) {
    const size_t total = an + (aTail ? 1 : 0);
    for (size_t i = 0; i < total && i < bn; ++i) {
        unsigned char x = FoldCase(static_cast<unsigned char>(i < an ? a[i] : aTail));
        unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return total < bn ? -1 : total > bn ? 1 : 0;
}

// Tie-break inside a run of equal folded names, so the run's head is the earliest entry of the
// earliest archive.
bool Earlier(const NameRef& a, const NameRef& b) {
    return a.archive != b.archive ? a.archive < b.archive : a.entry < b.entry;
}

}  // namespace

// Sorting on the folded name puts equal names side by side and puts every name that lies below
// "n\\" in one contiguous block.
void FindClashes(std::vector<NameRef>& names, std::vector<Clash>* out) {
    std::sort(names.begin(), names.end(), [](const NameRef& a, const NameRef& b) {
        int c = CompareFolded(a.name, a.length, 0, b.name, b.length);
        return c != 0 ? c < 0 : Earlier(a, b);
    });
    // Equal names are neighbours; each is reported against the first of its
    // run, remembered rather than searched for (a run of n equal names would
    // otherwise cost n*n/2 comparisons).
    size_t first = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const NameRef& n = names[i];
        if (i > 0) {
            // The run's head moves when the folded name changes.
            if (CompareFolded(names[first].name, names[first].length, 0, n.name, n.length) != 0) first = i;
            if (first != i) {
                const NameRef& m = names[first];
                // Byte-equal names are SameName; names equal only after folding are
                // SameNameButCase.
                const bool exact = m.length == n.length && memcmp(m.name, n.name, n.length) == 0;
                out->push_back({exact ? Clash::SameName : Clash::SameNameButCase, m, n});
                // Later members of a run skip the folder check, which the run's head has already
                // made.
                continue;
            }
        }
        // Names below "n\" follow "n\" itself in the sorted order.
        auto below = std::lower_bound(names.begin(), names.end(), n, [](const NameRef& x, const NameRef& key) {
            return CompareFolded(key.name, key.length, kSeparator, x.name, x.length) > 0;
        });
        // The length test guarantees at least n.length + 1 bytes for a prefix comparison of
        // exactly that many.
        if (below != names.end() && below->length > n.length &&
            CompareFolded(n.name, n.length, kSeparator, below->name, n.length + 1) == 0)
            out->push_back({Clash::FileIsDirectory, n, *below});
    }
}

// Only FileIsDirectory blocks unpacking; duplicates are not checked here.
bool HasBlockingClash(const std::vector<Clash>& clashes) {
    for (const Clash& c : clashes)
        if (c.kind == Clash::FileIsDirectory) return true;
    return false;
}

// Example: with size 100, offset 90 and compressed size 10, the end 100 is inside; a compressed
// size of 11 is outside. An empty stream may sit at offset size.
bool DataInside(const EntryFields& f, size_t size) {
    return f.dataOffset >= kHeaderSize && static_cast<uint64_t>(f.dataOffset) + f.compressedSize <= size;
}

// 64-bit sums throughout: no 32-bit field can wrap a comparison.
Walk::Walk(const unsigned char* data, size_t size) : data_(data), size_(size) {
    // Null data is treated as too small; count_ stays 0, so Next yields nothing.
    if (!data || size < kHeaderSize) {
        stop_ = Check::TooSmall;
        return;
    }
    // The directory may start anywhere from 4 to size - 4, and entryCount is read only after its 4
    // bytes are known to be inside.
    const uint64_t directoryOffset = ReadU32(data);
    if (directoryOffset < kHeaderSize || directoryOffset + kCountSize > size_) {
        stop_ = Check::DirectoryOutside;
        return;
    }
    count_ = ReadU32(data + directoryOffset);
    pos_ = directoryOffset + kCountSize;
}

// stop_ is sticky, so once a record fails, every later call returns false. Short-circuiting
// ensures the length byte is known to be inside before it is read. Example: with size 100 and pos_
// 80, even an empty name needs 105 bytes, so the result is EntryOutside.
bool Walk::Next(Entry* entry) {
    if (stop_ != Check::Ok || index_ == count_) return false;
    if (pos_ + 1 > size_ || pos_ + kEntryFixedSize + data_[pos_] > size_) {
        stop_ = Check::EntryOutside;
        return false;
    }
    const uint32_t nameLength = data_[pos_];
    entry->index = index_++;
    entry->name = reinterpret_cast<const char*>(data_ + pos_ + 1);
    entry->nameLength = nameLength;
    entry->fields = ReadEntryFields(data_ + pos_ + 1 + nameLength);
    // pos_ is 64-bit, so advancing past a record cannot wrap.
    pos_ += kEntryFixedSize + nameLength;
    return true;
}

// The NameRefs point into data, which must outlive them. A record that does not fit ends the list
// without notice.
void CollectNames(const unsigned char* data, size_t size, uint32_t archive, std::vector<NameRef>* out) {
    Walk walk(data, size);
    Entry e;
    while (walk.Next(&e)) out->push_back({e.name, e.nameLength, archive, e.index});
}

// The order of checks is header, then a plausible count, then each entry's data before its name,
// then the walk's stop reason. badEntry is 0 for header failures, the entry's index for data or
// name, and the yielded count for a record that does not fit.
Check CheckArchive(const unsigned char* data, size_t size, uint32_t* badEntry) {
    if (badEntry) *badEntry = 0;
    Walk walk(data, size);
    if (walk.Stop() != Check::Ok) return walk.Stop();
    // Every entry takes at least 25 bytes: refuse an impossible count at once.
    const uint64_t room = (static_cast<uint64_t>(size) - walk.Position()) / kEntryFixedSize;
    if (walk.Count() > room) {
        if (badEntry) *badEntry = static_cast<uint32_t>(room);
        return Check::EntryOutside;
    }
    Entry e;
    while (walk.Next(&e)) {
        // Set before the tests, so it names the entry that fails.
        if (badEntry) *badEntry = e.index;
        if (!DataInside(e.fields, size)) return Check::DataOutside;
        if (!IsSafeEntryName(e.name, e.nameLength)) return Check::UnsafeName;
    }
    if (walk.Stop() != Check::Ok) {
        if (badEntry) *badEntry = walk.Index();
        return walk.Stop();
    }
    if (badEntry) *badEntry = 0;
    return Check::Ok;
}

// The clashes are cleared first, so a reused Judgement keeps none from an earlier call, and they
// stay empty when the check fails.
Verdict JudgeDirectory(const unsigned char* data, size_t size, Judgement* why) {
    Judgement local;
    Judgement& j = why ? *why : local;
    j.clashes.clear();
    j.check = CheckArchive(data, size, &j.badEntry);
    if (j.check != Check::Ok) return VerdictOf(j.check);
    // A file that is also another entry's directory cannot be unpacked whole.
    std::vector<NameRef> names;
    // A single archive, so every name gets archive number 0.
    CollectNames(data, size, 0, &names);
    FindClashes(names, &j.clashes);
    return HasBlockingClash(j.clashes) ? Verdict::Damaged : Verdict::Ok;
}

const char* Describe(StreamOutcome outcome) {
    switch (outcome) {
    case StreamOutcome::Good: return "ok";
    case StreamOutcome::CutShort: return "the stream is cut short (its compressed bytes end before the stream does)";
    case StreamOutcome::BadData: return "bad compressed data or Adler-32";
    case StreamOutcome::TooLong: return "inflates to more than its recorded size";
    case StreamOutcome::TooShort: return "inflates to less than its recorded size";
    case StreamOutcome::Stopped: return "stopped";
    case StreamOutcome::NoMemory: return "out of memory while inflating";
    }
    return "unknown";
}

// The checks run in order: excess first (the copier stops at the limit before the stream's end),
// then a reached end compared with the recorded size, then zlib's last result. Example: a recorded
// size of 10 gives a limit of 11, and a stream of 20 bytes writes 11, which is TooLong.
StreamOutcome InflateStream(const unsigned char* in, uint32_t inSize, uint32_t uncompressedSize, Writer* sink) {
    MemoryReader reader(in, inSize);
    InflatingCopier copier;
    // One byte more than recorded is enough to tell an over-long stream; the
    // largest size leaves no room for it (0: no limit).
    const uint32_t limit = uncompressedSize == 0xFFFFFFFFu ? 0 : uncompressedSize + 1;
    const uint32_t written = copier.Copy(sink, &reader, limit);
    if (written > uncompressedSize) return StreamOutcome::TooLong;
    if (copier.ReachedStreamEnd())
        return written == uncompressedSize ? StreamOutcome::Good : StreamOutcome::TooShort;
    switch (copier.LastZlibResult()) {
    case Z_BUF_ERROR: return StreamOutcome::CutShort;   // the source ran dry before the end
    case Z_MEM_ERROR: return StreamOutcome::NoMemory;
    default: return StreamOutcome::BadData;
    }
}

namespace {

// Collects the copier's pieces into larger ones for a StreamSink, holds back
// what lies past the recorded size, and turns a refusal into an exception
// that leaves the copy.
class CollectingWriter final : public Writer {
public:
    struct Refused {};

    // With a null sink no buffer is allocated, and Write only counts: inflation is checked without
    // delivering data.
    CollectingWriter(uint32_t limit, StreamSink sink, void* context)
        : limit_(limit), sink_(sink), context_(context), buffer_(sink ? new unsigned char[kPiece] : nullptr) {}
    ~CollectingWriter() { delete[] buffer_; }
    CollectingWriter(const CollectingWriter&) = delete;
    CollectingWriter& operator=(const CollectingWriter&) = delete;

    // Clamps each piece to what remains under the limit. Example: with limit 10 and 8 taken, a
    // 5-byte piece passes 2, and later pieces pass 0. taken_ is 64-bit, so the sum cannot wrap.
    uint32_t Write(const void* piece, uint32_t count) override {
        if (taken_ + count > limit_) count = taken_ < limit_ ? static_cast<uint32_t>(limit_ - taken_) : 0;
        taken_ += count;
        if (!buffer_) return count;
        const unsigned char* p = static_cast<const unsigned char*>(piece);
        for (uint32_t left = count; left > 0;) {
            const size_t n = std::min<size_t>(left, kPiece - filled_);
            memcpy(buffer_ + filled_, p, n);
            filled_ += n;
            p += n;
            left -= static_cast<uint32_t>(n);
            if (filled_ == kPiece) Flush();
        }
        return count;
    }
    // Sends the partial buffer and throws Refused if the sink returns false. Without a buffer
    // filled_ stays 0, so the sink is never called.
    void Flush() {
        if (filled_ && !sink_(context_, buffer_, filled_)) throw Refused();
        filled_ = 0;
    }

private:
    // Matches the 64 KiB most that StreamSink promises per piece.
    static const size_t kPiece = 65536;
    const uint64_t limit_;
    uint64_t taken_ = 0;
    StreamSink sink_;
    void* context_;
    unsigned char* buffer_;
    size_t filled_ = 0;
};

}  // namespace

// The collector's limit is uncompressedSize, not plus one, so the extra byte the inner call uses
// to detect an over-long stream never reaches the sink.
StreamOutcome InflateStream(const unsigned char* in, uint32_t inSize, uint32_t uncompressedSize, StreamSink sink,
                            void* context) {
    CollectingWriter collector(uncompressedSize, sink, context);
    try {
        const StreamOutcome outcome = InflateStream(in, inSize, uncompressedSize, &collector);
        // Runs for every outcome the inner call returns, so the tail reaches the sink even for
        // TooShort or BadData. A refusal here becomes Stopped.
        collector.Flush();
        return outcome;
    } catch (const CollectingWriter::Refused&) {
        // This wrapper is the only path that returns Stopped.
        return StreamOutcome::Stopped;
    } catch (const VqStreamException&) {   // inflation could not start
        return StreamOutcome::NoMemory;
    } catch (const std::bad_alloc&) {
        return StreamOutcome::NoMemory;
    }
}

}  // namespace ovarc
