// The packed-archive format ("OVArc"): layout, and the checks every reader
// runs before it trusts an archive.
//
// One archive is one resource of type "OVArc" (or one file written by ovpack).
// All integers are unsigned 32-bit little-endian unless noted. There is no
// magic number, no version and no checksum over the archive; each stream
// carries its own Adler-32.
//
//   Offset               Size                 Field
//   0                    4                    directoryOffset, from the start of the archive
//   4                    directoryOffset - 4  data region: the compressed streams
//   directoryOffset      4                    entryCount
//   directoryOffset + 4  variable             entryCount entries, back to back, no padding
//
// Directory entry, 25 + L bytes, no alignment:
//
//   Offset   Size  Field
//   0        1     nameLength (L, 0..255)
//   1        L     name: path relative to the extraction directory, 8-bit
//                  characters (ANSI code page), components separated by
//                  backslashes, no terminator
//   1 + L    4     dataOffset, from the start of the archive
//   5 + L    4     compressedSize
//   9 + L    4     uncompressedSize
//   13 + L   4     creationTime    } seconds since 1970-01-01 00:00:00 UTC
//   17 + L   4     lastWriteTime   }
//   21 + L   4     lastAccessTime  }
//
// Each stream is a zlib stream (RFC 1950: 2-byte header, deflate data,
// Adler-32 trailer) for zlib's default window. ovpack writes the archives the
// way the launcher's own are laid out: every stream begins 0x78 0x9C (default
// level), the first stream starts at 4, streams follow each other in directory
// order without gaps, the directory follows the last stream and the archive
// ends with the last entry. Files with equal bytes are stored once: a later
// entry points at the earlier entry's stream (same dataOffset and
// compressedSize). Readers must not rely on that layout: a stream is found by
// its dataOffset alone, and entries may share or overlap stream ranges.
//
// This header and ovarc.cpp are plain C++ (zlib, and the stream library's
// inflater) with no platform calls: the launcher, the archive tool
// (tools/ovpack), the demo setup runner and the fuzzers share them, so that
// all judge an archive by the same rules. Nothing else walks a directory or
// inflates a stream of an archive.
#ifndef ORVANE_OVARC_OVARC_H
#define ORVANE_OVARC_OVARC_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

class Writer;

namespace ovarc {

// Resource type as the launcher looks it up; resource compilers store the
// type name in capitals ("OVARC"), and lookups ignore case.
constexpr const char kResourceType[] = "OVArc";
constexpr const char kResourceTypeStored[] = "OVARC";

constexpr uint32_t kHeaderSize = 4;          // directoryOffset
constexpr uint32_t kCountSize = 4;           // entryCount
constexpr uint32_t kMaxNameLength = 255;     // one length byte
constexpr char kSeparator = '\\';

// The fixed fields that follow an entry's name.
struct EntryFields {
    uint32_t dataOffset;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint32_t creationTime;
    uint32_t lastWriteTime;
    uint32_t lastAccessTime;
};
constexpr uint32_t kEntryFieldsSize = 24;
constexpr uint32_t kEntryFixedSize = 1 + kEntryFieldsSize;   // 25 + L in all
static_assert(sizeof(EntryFields) == kEntryFieldsSize, "six 32-bit fields, no padding");
static_assert(offsetof(EntryFields, compressedSize) == 4 && offsetof(EntryFields, uncompressedSize) == 8 &&
                  offsetof(EntryFields, creationTime) == 12 && offsetof(EntryFields, lastWriteTime) == 16 &&
                  offsetof(EntryFields, lastAccessTime) == 20,
              "field order as stored");

// The first two bytes of a zlib stream at the default level.
constexpr unsigned char kZlibHeader0 = 0x78;
constexpr unsigned char kZlibHeader1 = 0x9C;

inline uint32_t ReadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void WriteU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Reads the six fields that follow a name (p points at dataOffset).
EntryFields ReadEntryFields(const unsigned char* p);

// The eight archives a launcher carries, in the order the launcher unpacks
// them: the first kUnpackedCount are unpacked, the others stay packed for the
// setup runner. The list is ovarc/archive_names.txt, which CMake and the
// tests' scripts read too.
constexpr size_t kArchiveCount = 8;
constexpr size_t kUnpackedCount = 6;
extern const char* const kArchiveNames[kArchiveCount];

// One directory record, by reference into its archive.
struct Entry {
    uint32_t index;        // in directory order, from 0
    const char* name;      // not terminated
    uint32_t nameLength;
    EntryFields fields;
};

// What is wrong with an entry name, if anything. Only Outside means the name
// would land outside the directory it is unpacked into; the others are names
// Windows would not create as named (or would open a device instead).
enum class NameProblem {
    None,
    Empty,              // no name at all
    Outside,            // a leading backslash, a drive ("C:"), or ".." climbing above the top
    EmptyComponent,     // a doubled or trailing backslash
    DotComponent,       // a component of dots only (".", or ".." that stays inside)
    Colon,              // a colon after the first component's start (alternate data stream)
    Slash,              // a forward slash, a second separator on Windows
    BadCharacter,       // * ? " < > | or a control character
    TrailingDotOrBlank, // Windows drops those, so the file would not be the one named
    DeviceName,         // CON, PRN, AUX, NUL, COM1-9, LPT1-9, COM and LPT with a superscript 1, 2 or 3
                        // (B9, B2, B3), CONIN$, CONOUT$, with or without extension
    TooLong,            // more than 255 characters
};
NameProblem CheckEntryName(const char* name, size_t length);
const char* Describe(NameProblem problem);

// Whether an entry name stays inside the directory it is unpacked into, on
// Windows as on other systems: CheckEntryName finds nothing wrong with it.
bool IsSafeEntryName(const char* name, size_t length);

// Result of checking an archive's structure.
enum class Check {
    Ok,
    TooSmall,            // shorter than the 4-byte header
    DirectoryOutside,    // directoryOffset + 4 lies beyond the end, or below 4
    EntryOutside,        // an entry (or entryCount entries) would run past the end
    DataOutside,         // dataOffset + compressedSize lies beyond the end, or dataOffset below 4
    UnsafeName,          // an entry name fails IsSafeEntryName
};

// Short English description of a Check value, for messages.
const char* Describe(Check check);

// Whether an entry's stream [dataOffset, dataOffset + compressedSize) lies in
// an archive of `size` bytes, after its 4-byte header.
bool DataInside(const EntryFields& fields, size_t size);

// The walk over an archive's directory records: each record is checked to lie
// whole inside the archive before it is read. Yields the records in directory
// order, also those of an archive that CheckArchive refuses for a record's
// data or name (the tool lists them), and stops at the end of the directory
// or before the first record that does not fit.
class Walk {
public:
    Walk(const unsigned char* data, size_t size);
    bool Next(Entry* entry);
    // Why the walk stops or stopped: Ok while records remain and after the
    // last; TooSmall or DirectoryOutside from the start; EntryOutside at a
    // record that does not fit.
    Check Stop() const { return stop_; }
    uint32_t Count() const { return count_; }       // entryCount as recorded, 0 without a directory
    uint32_t Index() const { return index_; }       // records yielded so far
    uint64_t Position() const { return pos_; }      // offset of the next record

private:
    const unsigned char* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
    uint32_t count_ = 0;
    uint32_t index_ = 0;
    Check stop_ = Check::Ok;
};

// Checks the whole directory of an archive of `size` bytes against that size,
// and every entry name. When the result is not Ok and badEntry is given, it
// receives the index of the offending entry (0 for the header checks).
// Once this returns Ok, every read the format's walk makes lies inside the
// archive and every stream range [dataOffset, dataOffset + compressedSize) too.
Check CheckArchive(const unsigned char* data, size_t size, uint32_t* badEntry = nullptr);

// What every reader concludes about an archive; the launcher's exit code 2
// covers all three refusals.
enum class Verdict {
    Ok,
    Malformed,    // offsets or sizes outside the archive
    UnsafeName,   // an entry name fails CheckEntryName
    Damaged,      // a stream that does not inflate properly, or names that cannot
                  // be unpacked side by side (a file that is also a directory)
};
Verdict VerdictOf(Check check);
// The verdict and its reason in words, as the launch log gives them.
const char* Describe(Verdict verdict);

// How inflating one stream ended.
enum class StreamOutcome {
    Good,          // zlib reached the stream's end within compressedSize and it gave exactly
                   // uncompressedSize bytes; bytes after the end, still inside
                   // compressedSize, are tolerated (no stream reads them)
    CutShort,      // the compressed bytes ran out before the stream's end
    BadData,       // not a zlib stream, corrupt deflate data or a wrong Adler-32
    TooLong,       // gives more than uncompressedSize bytes
    TooShort,      // ends before uncompressedSize bytes
    Stopped,       // the sink refused a piece
    NoMemory,      // zlib could not start or ran out of memory
};
const char* Describe(StreamOutcome outcome);

// Inflates the stream [in, in + inSize) with the stream library's inflating
// copier into `sink`: pieces of at most 100 bytes, one Write each, inflated
// into 8000 bytes of room; at most uncompressedSize + 1 bytes reach the sink
// (one byte past the recorded size tells an over-long stream, and keeps a
// damaged one from filling a disk). Never Stopped: an exception
// from the sink, or the copier's when inflation cannot start, passes through.
// This is the launcher's data path.
StreamOutcome InflateStream(const unsigned char* in, uint32_t inSize, uint32_t uncompressedSize, Writer* sink);

// Receives inflated bytes piece by piece (at most 64 KiB each); false stops.
typedef bool (*StreamSink)(void* context, const unsigned char* piece, size_t length);

// The same inflation for the tools and the setup runner, which collect the
// pieces into larger ones: `sink` (may be null: only checked) never receives
// more than uncompressedSize bytes, and no exception leaves (NoMemory).
StreamOutcome InflateStream(const unsigned char* in, uint32_t inSize, uint32_t uncompressedSize, StreamSink sink,
                            void* context);

// One entry name, by reference into its archive.
struct NameRef {
    const char* name;
    uint32_t length;
    uint32_t archive;   // which of several archives unpacked into one directory
    uint32_t entry;     // index in its archive's directory
};

// Two names that do not unpack as two files. Names compare as Windows does,
// without regard to case (ASCII and the Windows-1252 letters).
struct Clash {
    enum Kind {
        SameName,          // the very same name twice: the later entry overwrites the earlier
        SameNameButCase,   // names that differ only in case: the same file on Windows
        FileIsDirectory,   // `first` is a file and a directory of `second` ("a" and "a\b.dat"):
                           // one of the two cannot be created
    } kind;
    NameRef first, second;   // first: the earlier in (archive, entry) order for the duplicates
};

// Appends every clash among the names to `out` (a name clashes as a file with
// at most the first name below it, so a large directory gives one report).
// The order of `names` is not kept.
void FindClashes(std::vector<NameRef>& names, std::vector<Clash>* out);

// Whether any clash is a FileIsDirectory: the archives cannot be unpacked
// whole, a reader's verdict is Damaged. Duplicates are unpacked, last wins.
bool HasBlockingClash(const std::vector<Clash>& clashes);

// The names of an archive, appended to `out` (of a checked one: all).
void CollectNames(const unsigned char* data, size_t size, uint32_t archive, std::vector<NameRef>* out);

// Why a directory got its verdict.
struct Judgement {
    Check check = Check::Ok;
    uint32_t badEntry = 0;        // as CheckArchive gives it
    std::vector<Clash> clashes;   // when check is Ok: every clash among the names
};

// The verdict on an archive's directory, before any stream is inflated: its
// structure and names (CheckArchive, through VerdictOf), then Damaged for
// names that cannot be unpacked side by side (HasBlockingClash).
Verdict JudgeDirectory(const unsigned char* data, size_t size, Judgement* why = nullptr);

// Case folding for comparing names the way Windows does for the 1252 code page.
unsigned char FoldCase(unsigned char c);

}  // namespace ovarc

#endif
