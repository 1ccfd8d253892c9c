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
// ends with the last entry. Readers must not rely on that layout: a stream is
// found by its dataOffset alone.
//
// This header and ovarc.cpp are plain C++ with no platform calls: the launcher
// and the archive tool (tools/ovpack) share them.
#ifndef ORVANE_LAUNCHER_OVARC_H
#define ORVANE_LAUNCHER_OVARC_H

#include <stddef.h>
#include <stdint.h>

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

// Whether an entry name stays inside the directory it is unpacked into, on
// Windows as on other systems. Refused: an empty name or component (so also a
// leading, trailing or doubled backslash), a component of dots only (".",
// ".."), a colon anywhere (drive letters, alternate data streams), a forward
// slash, the characters * ? " < > | and control characters, a component that
// ends in a dot or a blank (Windows drops those, so the file would not be the
// one named), and the device names CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// CONIN$, CONOUT$, with or without an extension (they open a device, not a
// file in the directory).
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

// Checks the whole directory of an archive of `size` bytes against that size,
// and every entry name. When the result is not Ok and badEntry is given, it
// receives the index of the offending entry (0 for the header checks).
// Once this returns Ok, every read the format's walk makes lies inside the
// archive and every stream range [dataOffset, dataOffset + compressedSize) too.
Check CheckArchive(const unsigned char* data, size_t size, uint32_t* badEntry = nullptr);

}  // namespace ovarc

#endif
