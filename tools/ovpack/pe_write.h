// Rewriting the resources of a PE image: the whole resource tree is read into
// memory, changed, and written back as a new resource section that is the
// image's last. Plain C++ over bytes, the same on every system, so that every
// build of the tool writes the same file from the same inputs.
#ifndef ORVANE_OVPACK_PE_WRITE_H
#define ORVANE_OVPACK_PE_WRITE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pe {

// A resource type, name or language: a number, or a name (UTF-16 units).
struct Key {
    bool isName = false;
    uint16_t id = 0;
    std::u16string name;

    static Key Id(uint16_t id);
    static Key Name(const std::string& ascii);
    std::string Text() const;   // "#24" or the name, for messages
};
// The order the format wants: names (by their units) before numbers.
bool operator<(const Key& a, const Key& b);
bool operator==(const Key& a, const Key& b);

// Where an image is written: bytes in order, and at the end the checksum
// field over bytes already written.
class Output {
public:
    virtual ~Output() {}
    virtual bool Write(const unsigned char* data, size_t size) = 0;
    virtual bool Patch(uint64_t at, const unsigned char* data, size_t size) = 0;
};

struct Resource {
    std::vector<unsigned char> data;
    uint32_t codePage = 0;
    // Data too large to hold in memory (a payload's archive) is streamed into
    // the output instead: `stream` writes exactly `streamedSize` bytes at the
    // resource's place, and `data` stays empty.
    uint64_t streamedSize = 0;
    std::function<bool(Output&)> stream;
    uint64_t Size() const { return stream ? streamedSize : data.size(); }
};
inline bool operator==(const Resource& a, const Resource& b) { return a.data == b.data && a.codePage == b.codePage; }

// type -> name -> language -> data
typedef std::map<Key, std::map<Key, std::map<Key, Resource>>> Tree;

constexpr uint16_t kTypeIcon = 3;
constexpr uint16_t kTypeBitmap = 2;
constexpr uint16_t kTypeDialog = 5;
constexpr uint16_t kTypeGroupIcon = 14;
constexpr uint16_t kTypeVersion = 16;
constexpr uint16_t kTypeManifest = 24;

struct Image {
    std::vector<unsigned char> bytes;
    Tree resources;
    bool hadSignature = false;   // a certificate table was removed
};

// Why ReadImage refused an image.
enum class ReadFault {
    None,
    NotPe32,   // not a 32-bit Windows executable at all
    Layout,    // headers or resource tree damaged, or laid out in a way WriteImage does not rewrite
};

// Reads a 32-bit (PE32) image and its resource tree. False with a reason when
// it is not one, when a header field the writer relies on lies outside the
// file or makes no sense, or when its resource tree is damaged (directories
// shared between entries and overlapping data count as damaged).
bool ReadImage(std::vector<unsigned char> bytes, Image* image, std::string* error, ReadFault* fault = nullptr);

// Writes the image with `image.resources` as its resource section: the old
// resource section is replaced when it is the last section, otherwise left
// unused and a new one added at the end. Updates the section table, the size
// of the image, the resource directory entry and the checksum; drops the
// certificate table. False with a reason when the result cannot be built
// (always a layout the writer does not handle).
bool WriteImage(const Image& image, std::vector<unsigned char>* out, std::string* error);
// The same, written piece by piece to `out` (streamed resources included),
// the checksum patched in last; the image is never whole in memory.
bool WriteImage(const Image& image, Output& out, std::string* error);

// The image's SizeOfImage once rewritten with these resources (for limits).
uint64_t ImageSizeWith(const Image& image);

// The PE checksum of a file whose checksum field lies at `checksumOffset`.
uint32_t Checksum(const std::vector<unsigned char>& file, size_t checksumOffset);

// Version resource (VS_VERSIONINFO): sets the fixed file and product version
// and every "FileVersion" and "ProductVersion" string to major.minor.patch.
bool SetVersion(std::vector<unsigned char>* versionInfo, uint16_t major, uint16_t minor, uint16_t patch,
                std::string* error);

// Version resource: sets (or adds) StringFileInfo values in every string
// table; keys and values are UTF-8. False with a reason when the resource
// cannot be read.
bool SetVersionStrings(std::vector<unsigned char>* versionInfo,
                       const std::vector<std::pair<std::string, std::string>>& values, std::string* error);

// Reads back the fixed file version of a version resource ("1.2.3.0").
bool ReadVersion(const std::vector<unsigned char>& versionInfo, std::string* fixed,
                 std::map<std::string, std::string>* strings);

}  // namespace pe

#endif
