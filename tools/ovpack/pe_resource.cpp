/*
 * Looks up one resource in a PE32 or PE32+ image held as plain bytes. FindResource checks the MZ
 * and PE headers, reads the resource data directory and the section table, and maps the
 * directory's address to a file offset. It then walks the three directory levels (type, name,
 * language) with FindInDirectory and maps the chosen data entry's address back to a file offset.
 * Before any read, each offset is either tested with Image::Has or kept inside the resource
 * directory, whose bytes RvaToOffset has already placed in the file.
 */
#include "pe_resource.h"

namespace pe {
namespace {

// Byte reads that never step outside the image.
struct Image {
    const unsigned char* data;
    size_t size;

    // Written so that offset + count cannot overflow: with size 100, offset 98 and count 4 the
    // test becomes 4 <= 2 and fails.
    bool Has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
    // U16 and U32 do no bounds checks of their own; every caller tests the range first.
    uint16_t U16(size_t o) const { return static_cast<uint16_t>(data[o] | data[o + 1] << 8); }
    uint32_t U32(size_t o) const {
        return static_cast<uint32_t>(data[o]) | static_cast<uint32_t>(data[o + 1]) << 8 |
               static_cast<uint32_t>(data[o + 2]) << 16 | static_cast<uint32_t>(data[o + 3]) << 24;
    }
};

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr size_t kSectionHeaderSize = 40;

// File offset of the bytes [rva, rva + count), or false when they are not all
// in one section's raw data.
bool RvaToOffset(const Image& img, const std::vector<Section>& sections, uint32_t rva, uint32_t count,
                 size_t* offset) {
    // The first section whose address range holds rva decides. A section's extent is its virtual
    // size, or its raw size when the virtual size is zero, and the whole range must lie in its
    // file data. Example: a section at 0x3000 with 0x1800 raw bytes at file offset 0x1200 maps rva
    // 0x3400, count 0x100, to offset 0x1600.
    for (const Section& s : sections) {
        uint64_t extent = s.virtualSize ? s.virtualSize : s.rawSize;
        if (rva < s.virtualAddress || static_cast<uint64_t>(rva) - s.virtualAddress >= extent) continue;
        uint64_t within = static_cast<uint64_t>(rva) - s.virtualAddress;
        if (within + count > s.rawSize) return false;
        uint64_t at = s.rawOffset + within;
        if (!img.Has(at, count)) return false;
        *offset = static_cast<size_t>(at);
        return true;
    }
    return false;
}

// Folds ASCII letters only; every other byte passes through unchanged.
char Upper(unsigned c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// Reads a directory-string name (16-bit length, UTF-16 units) as ASCII; units
// above 0x7F become '?', which never equals an ASCII name.
bool ReadName(const Image& img, size_t base, uint32_t nameOffset, size_t sectionSize, std::string* out) {
    uint64_t at = static_cast<uint64_t>(base) + nameOffset;
    if (nameOffset + 2ull > sectionSize || !img.Has(at, 2)) return false;
    uint16_t length = img.U16(static_cast<size_t>(at));
    if (nameOffset + 2ull + length * 2ull > sectionSize || !img.Has(at + 2, length * 2ull)) return false;
    out->clear();
    for (uint16_t i = 0; i < length; ++i) {
        uint16_t unit = img.U16(static_cast<size_t>(at + 2 + i * 2ull));
        out->push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return true;
}

// True only when both strings end together: "Data" matches "DATA", but "Dat" against "Data" fails
// because the second string has not reached its terminator.
bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (Upper(static_cast<unsigned char>(a[i])) != Upper(static_cast<unsigned char>(b[i]))) return false;
    return i == a.size() && b[i] == '\0';
}

// One level of the resource tree: finds the entry named `want` (or, when want
// is null, the first entry of any kind) and returns its OffsetToData field.
// `names` collects the named entries seen on this level.
enum class Level { Found, Missing, Malformed };
Level FindInDirectory(const Image& img, size_t base, size_t sectionSize, uint32_t dirOffset, const char* want,
                      uint32_t* target, std::vector<std::string>* names) {
    // dirOffset is relative to the resource directory. Keeping the header and the whole entry
    // array inside sectionSize keeps every read inside the image, since the directory's bytes were
    // mapped into the file.
    if (dirOffset + static_cast<uint64_t>(kDirectoryHeaderSize) > sectionSize) return Level::Malformed;
    size_t dir = base + dirOffset;
    // The header holds the count of named entries at offset 12 and of id entries at offset 14;
    // entries of both kinds follow it, 8 bytes each.
    uint32_t count = static_cast<uint32_t>(img.U16(dir + 12)) + img.U16(dir + 14);
    if (dirOffset + kDirectoryHeaderSize + static_cast<uint64_t>(count) * kDirectoryEntrySize > sectionSize)
        return Level::Malformed;
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        size_t e = dir + kDirectoryHeaderSize + i * kDirectoryEntrySize;
        uint32_t nameField = img.U32(e);
        uint32_t dataField = img.U32(e + 4);
        // With no wanted name, the first entry is taken whatever its kind; an empty directory
        // gives Missing.
        if (!want) {
            *target = dataField;
            return Level::Found;
        }
        if (!(nameField & kHighBit)) continue;   // an integer id; we look for names only
        std::string name;
        if (!ReadName(img, base, nameField & ~kHighBit, sectionSize, &name)) return Level::Malformed;
        // When names are collected, the loop goes on after a match to read every entry. A name
        // that cannot be read anywhere on the level therefore gives Malformed even when the wanted
        // one was found.
        if (names) names->push_back(name);
        if (!found && EqualsNoCase(name, want)) {
            *target = dataField;
            found = true;
            if (!names) return Level::Found;
        }
    }
    return found ? Level::Found : Level::Missing;
}

}  // namespace

// Gives a phrase for each result; a value outside the enumeration gives "unknown".
const char* Describe(Find result) {
    switch (result) {
    case Find::Ok: return "ok";
    case Find::NotPe: return "not a Windows executable (PE image)";
    case Find::NoResources: return "the executable has no resources";
    case Find::Malformed: return "the executable's resource directory is damaged";
    case Find::TypeNotFound: return "the executable has no resource of that type";
    case Find::NameNotFound: return "the executable has no resource of that name";
    }
    return "unknown";
}

Find FindResource(const unsigned char* data, size_t size, const char* type, const char* name, Span* span,
                  std::vector<std::string>* namesOfType) {
    Image img{data, size};
    // The 0x40-byte DOS header must be present so that the PE header offset at 0x3C can be read.
    if (!img.Has(0, 0x40) || data[0] != 'M' || data[1] != 'Z') return Find::NotPe;
    uint32_t peOffset = img.U32(0x3C);
    // 24 bytes cover the 4-byte signature and the 20-byte COFF header, whose section count and
    // optional-header size are read next.
    if (!img.Has(peOffset, 24) || img.U32(peOffset) != 0x00004550u) return Find::NotPe;   // "PE\0\0"
    size_t coff = peOffset + 4;
    uint16_t sectionCount = img.U16(coff + 2);
    uint16_t optionalSize = img.U16(coff + 16);
    size_t optional = coff + 20;
    // At least the 2-byte magic must be present, and the whole optional header must lie inside the
    // image.
    if (!img.Has(optional, optionalSize) || optionalSize < 2) return Find::NotPe;
    uint16_t magic = img.U16(optional);
    size_t countField, directories;
    // The PE32+ optional header is 16 bytes longer before these fields, so its directory count and
    // directories sit at 108 and 112 instead of 92 and 96.
    if (magic == 0x10B) {          // PE32
        countField = 92;
        directories = 96;
    } else if (magic == 0x20B) {   // PE32+
        countField = 108;
        directories = 112;
    } else {
        return Find::NotPe;
    }
    // The directory count field itself must lie inside the optional header.
    if (optionalSize < countField + 4) return Find::NotPe;
    uint32_t directoryCount = img.U32(optional + countField);
    // The resource directory is entry 2: the count must include it, and its 8 bytes must lie
    // inside the optional header.
    if (directoryCount <= kResourceDirectoryIndex ||
        optionalSize < directories + (kResourceDirectoryIndex + 1) * 8)
        return Find::NoResources;
    uint32_t resourceRva = img.U32(optional + directories + kResourceDirectoryIndex * 8);
    uint32_t resourceSize = img.U32(optional + directories + kResourceDirectoryIndex * 8 + 4);
    if (resourceRva == 0 || resourceSize == 0) return Find::NoResources;

    size_t sectionTable = optional + optionalSize;
    if (!img.Has(sectionTable, static_cast<uint64_t>(sectionCount) * kSectionHeaderSize)) return Find::NotPe;
    std::vector<Section> sections;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        size_t s = sectionTable + i * kSectionHeaderSize;
        // A section header holds the virtual size at 8, the address at 12, the raw size at 16 and
        // the raw offset at 20; they are passed in Section's member order.
        sections.push_back({img.U32(s + 12), img.U32(s + 8), img.U32(s + 16), img.U32(s + 20)});
    }
    size_t base;
    // base is the file offset of the resource directory, and resourceSize bounds every offset
    // inside it on all three levels.
    if (!RvaToOffset(img, sections, resourceRva, resourceSize, &base)) return Find::Malformed;

    // Three levels: type, name, language. Offsets on the first two levels point
    // at sub-directories (high bit set), the last one at a data entry.
    uint32_t typeField = 0, nameField = 0, langField = 0;
    switch (FindInDirectory(img, base, resourceSize, 0, type, &typeField, nullptr)) {
    case Level::Malformed: return Find::Malformed;
    case Level::Missing: return Find::TypeNotFound;
    case Level::Found: break;
    }
    // A type entry must point at a sub-directory (high bit set); the same holds for the name entry
    // below.
    if (!(typeField & kHighBit)) return Find::Malformed;
    switch (FindInDirectory(img, base, resourceSize, typeField & ~kHighBit, name, &nameField, namesOfType)) {
    case Level::Malformed: return Find::Malformed;
    case Level::Missing: return Find::NameNotFound;
    case Level::Found: break;
    }
    if (!(nameField & kHighBit)) return Find::Malformed;
    // The language level is searched without a name, so its first entry of any kind is taken.
    if (FindInDirectory(img, base, resourceSize, nameField & ~kHighBit, nullptr, &langField, nullptr) !=
        Level::Found)
        return Find::Malformed;
    // The language entry must point at a 16-byte data entry that lies inside the resource
    // directory.
    if (langField & kHighBit) return Find::Malformed;
    if (langField + static_cast<uint64_t>(kDataEntrySize) > resourceSize) return Find::Malformed;
    size_t entry = base + langField;
    // A data entry starts with its data's address and size. The data itself is located through the
    // sections again, since it need not lie inside the resource directory.
    uint32_t dataRva = img.U32(entry);
    uint32_t dataSize = img.U32(entry + 4);
    size_t offset;
    if (!RvaToOffset(img, sections, dataRva, dataSize, &offset)) return Find::Malformed;
    // On Ok the span is a file offset, usable directly on the bytes passed in.
    span->offset = offset;
    span->size = dataSize;
    return Find::Ok;
}

}  // namespace pe
