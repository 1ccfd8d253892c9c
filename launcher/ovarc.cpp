/*
 * Validates an archive held in memory before anything is unpacked from it. The archive starts with
 * a 4-byte directory offset, and the directory holds an entry count followed by entries. Each
 * entry is a one-byte name length, the name, and fixed fields. CheckArchive bounds every offset
 * against the archive size and hands each name to IsSafeEntryName. That function splits the name
 * at the separator and checks each component for characters, dot forms and device names that
 * Windows treats specially. Describe turns a Check into log text.
 */
#include "launcher/ovarc.h"

namespace ovarc {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(const char* a, size_t n, const char* b) {
    size_t i = 0;
    for (; i < n && b[i]; ++i)
        if (Upper(a[i]) != b[i]) return false;
    // Both lengths must match: "CONIN" tested against "CONIN$" fails because b has not ended yet.
    return i == n && b[i] == '\0';
}

// A device name opens the device wherever it stands, also with an extension
// ("nul.txt") on the Windows versions the launcher supports.
bool IsDeviceName(const char* component, size_t n) {
    // Only the part before the first dot is compared, so "nul.txt" matches NUL, while "COM10",
    // whose base is five characters long, does not match COM1.
    size_t base = 0;
    while (base < n && component[base] != '.') ++base;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kDevices)
        if (EqualsNoCase(component, base, d)) return true;
    if (base == 4) {
        char a = Upper(component[0]), b = Upper(component[1]), c = Upper(component[2]);
        bool com = a == 'C' && b == 'O' && c == 'M';
        bool lpt = a == 'L' && b == 'P' && c == 'T';
        if ((com || lpt) && component[3] >= '1' && component[3] <= '9') return true;
    }
    return false;
}

bool IsSafeComponent(const char* c, size_t n) {
    if (n == 0) return false;
    bool onlyDots = true;
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(c[i]);
        if (ch < 0x20) return false;
        switch (ch) {
        case ':': case '/': case '*': case '?': case '"': case '<': case '>': case '|':
            return false;
        default:
            break;
        }
        if (ch != '.') onlyDots = false;
    }
    // "." and ".." name the current and the parent folder, not a new file; Windows also drops
    // trailing dots and blanks, so "a." would name "a".
    if (onlyDots) return false;
    if (c[n - 1] == '.' || c[n - 1] == ' ') return false;
    return !IsDeviceName(c, n);
}

}  // namespace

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

bool IsSafeEntryName(const char* name, size_t length) {
    if (!name || length == 0 || length > kMaxNameLength) return false;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        // Cutting at each separator and at the end turns a leading, trailing or doubled separator
        // into an empty component, which IsSafeComponent refuses.
        if (i == length || name[i] == kSeparator) {
            if (!IsSafeComponent(name + start, i - start)) return false;
            start = i + 1;
        }
    }
    return true;
}

const char* Describe(Check check) {
    switch (check) {
    case Check::Ok: return "ok";
    case Check::TooSmall: return "shorter than its 4-byte header";
    case Check::DirectoryOutside: return "directory offset outside the archive";
    case Check::EntryOutside: return "directory entry runs past the end of the archive";
    case Check::DataOutside: return "compressed data outside the archive";
    case Check::UnsafeName: return "entry name would land outside the target directory";
    }
    return "unknown";
}

Check CheckArchive(const unsigned char* data, size_t size, uint32_t* badEntry) {
    if (badEntry) *badEntry = 0;
    if (!data || size < kHeaderSize) return Check::TooSmall;
    // 64-bit sums throughout: no 32-bit field can wrap a comparison.
    const uint64_t total = size;
    const uint64_t directoryOffset = ReadU32(data);
    if (directoryOffset < kHeaderSize || directoryOffset + kCountSize > total) return Check::DirectoryOutside;
    const uint64_t entryCount = ReadU32(data + directoryOffset);
    uint64_t pos = directoryOffset + kCountSize;
    // Every entry takes at least 25 bytes: refuse an impossible count at once.
    if (entryCount > (total - pos) / kEntryFixedSize) {
        if (badEntry) *badEntry = static_cast<uint32_t>((total - pos) / kEntryFixedSize);
        return Check::EntryOutside;
    }
    for (uint64_t i = 0; i < entryCount; ++i) {
        // badEntry names the entry being checked, so any failure below reports that entry's index.
        if (badEntry) *badEntry = static_cast<uint32_t>(i);
        if (pos + 1 > total) return Check::EntryOutside;
        const uint64_t nameLength = data[pos];
        if (pos + kEntryFixedSize + nameLength > total) return Check::EntryOutside;
        const char* name = reinterpret_cast<const char*>(data + pos + 1);
        EntryFields f = ReadEntryFields(data + pos + 1 + nameLength);
        // Data may not start inside the header, and the offset plus the size must stay within the
        // archive.
        if (f.dataOffset < kHeaderSize || static_cast<uint64_t>(f.dataOffset) + f.compressedSize > total)
            return Check::DataOutside;
        if (!IsSafeEntryName(name, static_cast<size_t>(nameLength))) return Check::UnsafeName;
        pos += kEntryFixedSize + nameLength;
    }
    // Reset so that a successful check never leaves an entry index behind.
    if (badEntry) *badEntry = 0;
    return Check::Ok;
}

}  // namespace ovarc
