// The option resource's layout, the one definition of it: the launcher reads
// it (launcher/deploy.*), `ovpack build` writes it with Append* below, and the
// CMake build writes it with options/option_resource.cmake, which takes the
// names and numbers from the constexpr lines of this file (keep each on one
// line, in this form).
//
// The resource: type "OVOpt", name "OPTIONS" (the resource compiler stores both
// in capitals; lookups ignore case), under the archives' language.
// Data: the four bytes of kMagic, then the flags as a little-endian 32-bit
// number. Then, optionally, records: a 16-bit kind and a 16-bit byte count
// (both little-endian), that many bytes, and one zero byte when the count is
// odd, so that every record starts on an even offset (a resource script writes
// 16-bit words). Launchers that know only the flags ignore the records; a
// record of a kind the reader does not know is skipped; one that runs past the
// end of the resource ends the reading, and it and what follows count as
// absent.
//
// No platform header here: the tool and the CMake side include or read it too.
#ifndef ORVANE_OPTIONS_OPTION_RESOURCE_H
#define ORVANE_OPTIONS_OPTION_RESOURCE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace option_resource {

constexpr const char kType[] = "OVOpt";
constexpr const char kName[] = "OPTIONS";
constexpr const char kMagic[] = "OVOP";
constexpr size_t kMagicBytes = 4;         // kMagic without its NUL
constexpr size_t kHeaderBytes = 8;        // the magic and the flags
constexpr size_t kRecordHeadBytes = 4;    // a record's kind and byte count
constexpr size_t kMaxRecordBytes = 0xFFFF;

// Flags.
constexpr uint32_t kWaitForRunner = 0x1;  // wait for the runner, return its exit code
                                          // (deployment mode: no message, no confirmation)
// Record kinds.
constexpr uint16_t kRecordLogPath = 1;    // the log's path, UTF-8 without NUL; environment
                                          // variables in it are expanded when the launcher runs

// --- writing -----------------------------------------------------------------

// A name as the resource compiler stores it, in capitals ("OVOPT"): what a
// writer of the resource directory puts there itself.
inline std::string Stored(const char* name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The magic and the flags: a resource without records.
inline std::vector<unsigned char> Header(uint32_t flags) {
    std::vector<unsigned char> out(kMagic, kMagic + kMagicBytes);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(flags >> (8 * i)));
    return out;
}

// One record, padded to an even length. False, out unchanged, when the bytes
// do not fit the 16-bit count.
inline bool AppendRecord(std::vector<unsigned char>& out, uint16_t kind, const void* bytes, size_t count) {
    if (count > kMaxRecordBytes) return false;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    out.push_back(static_cast<unsigned char>(kind & 0xFF));
    out.push_back(static_cast<unsigned char>(kind >> 8));
    out.push_back(static_cast<unsigned char>(count & 0xFF));
    out.push_back(static_cast<unsigned char>(count >> 8));
    out.insert(out.end(), p, p + count);
    if (count & 1) out.push_back(0);
    return true;
}

// --- reading -----------------------------------------------------------------

// Whether the bytes hold the whole header and start with the magic.
inline bool HasHeader(const unsigned char* data, size_t size) {
    return data && size >= kHeaderBytes && memcmp(data, kMagic, kMagicBytes) == 0;
}

// The flags of a resource that HasHeader.
inline uint32_t Flags(const unsigned char* data) {
    return static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
           static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
}

struct Record {
    uint16_t kind;
    const unsigned char* bytes;
    size_t count;
};

// The record at `at` (kHeaderBytes for the first) of a resource that
// HasHeader; moves `at` past it and its padding. False at the end, and for a
// record that runs past the end (it and the rest count as absent).
inline bool NextRecord(const unsigned char* data, size_t size, size_t& at, Record& record) {
    if (at > size || size - at < kRecordHeadBytes) return false;
    const size_t count = static_cast<size_t>(data[at + 2] | data[at + 3] << 8);
    if (count > size - at - kRecordHeadBytes) return false;
    record.kind = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    record.bytes = data + at + kRecordHeadBytes;
    record.count = count;
    at += kRecordHeadBytes + count + (count & 1);
    return true;
}

}  // namespace option_resource

#endif
