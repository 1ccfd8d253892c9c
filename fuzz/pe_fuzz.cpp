// `ovpack build` on an arbitrary stub: the input is the stub, byte for byte.
//
// The image is read as the tool reads it (the resource lookup that `list
// EXE:NAME` uses, then the whole resource tree), and when it is accepted it
// is written as `build` writes it: the archives replaced by eight new ones
// (their sizes taken from the input's last byte), the option resource added,
// the version resource set. Whatever the stub holds, afterwards:
//  - a lookup that succeeds gives bytes inside the stub;
//  - a refusal, by the reader or the writer, comes with a reason;
//  - the resources read never add up to more than the stub (nothing is
//    copied once per path through shared directories);
//  - a written image is accepted by the tool's own reader, gives back exactly
//    the resources written, and the lookup finds the new archives in it;
//  - its size of image and checksum are what they must be;
//  - every section but the resources keeps its bytes (the relocations, when
//    they moved, at their new place);
//  - writing the same image twice gives the same bytes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ovarc/ovarc.h"
#include "pe_resource.h"
#include "pe_write.h"

namespace {

#define CHECK(cond)                                                                      \
    do {                                                                                 \
        if (!(cond)) {                                                                   \
            fprintf(stderr, "pe_fuzz: check failed: %s (line %d)\n", #cond, __LINE__);   \
            abort();                                                                     \
        }                                                                                \
    } while (0)

uint32_t U32(const std::vector<unsigned char>& b, size_t o) { return ovarc::ReadU32(&b[o]); }
uint16_t U16(const std::vector<unsigned char>& b, size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); }

struct Section {
    uint32_t virtualAddress, rawSize, rawOffset;
};

// The headers of an image the tool's reader accepted (so every field read here is inside it).
struct Headers {
    size_t optional = 0;
    std::vector<Section> sections;
    uint32_t resourceRva = 0, relocRva = 0;
};

Headers ReadHeaders(const std::vector<unsigned char>& b) {
    Headers h;
    const size_t coff = U32(b, 0x3C) + 4;
    h.optional = coff + 20;
    const size_t table = h.optional + U16(b, coff + 16);
    for (uint16_t i = 0; i < U16(b, coff + 2); ++i) {
        const size_t s = table + 40 * i;
        h.sections.push_back({U32(b, s + 12), U32(b, s + 16), U32(b, s + 20)});
    }
    h.resourceRva = U32(b, h.optional + 96 + 2 * 8);
    if (U32(b, h.optional + 92) > 5) h.relocRva = U32(b, h.optional + 96 + 5 * 8);
    return h;
}

const Section* At(const Headers& h, uint32_t va) {
    for (const Section& s : h.sections)
        if (s.virtualAddress == va) return &s;
    return nullptr;
}

uint64_t ResourceBytes(const pe::Tree& tree) {
    uint64_t total = 0;
    for (const auto& t : tree)
        for (const auto& n : t.second)
            for (const auto& g : n.second) total += g.second.data.size();
    return total;
}

void Lookups(const std::vector<unsigned char>& b) {
    static const char* const kLookups[][2] = {{"OVArc", "BASE"}, {"OVArc", ""}, {"OVOPT", "OPTIONS"}, {"X", "Y"}};
    for (const auto& l : kLookups) {
        pe::Span span;
        std::vector<std::string> names;
        if (pe::FindResource(b.data(), b.size(), l[0], l[1], &span, &names) == pe::Find::Ok)
            CHECK(span.offset <= b.size() && span.size <= b.size() - span.offset);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> stub(data, data + size);
    Lookups(stub);

    pe::Image image;
    std::string error;
    if (!pe::ReadImage(stub, &image, &error)) {
        CHECK(!error.empty());
        return 0;
    }
    CHECK(ResourceBytes(image.resources) <= size);
    const Headers before = ReadHeaders(stub);

    // What build changes.
    pe::Tree& tree = image.resources;
    const pe::Key archiveType = pe::Key::Name(ovarc::kResourceTypeStored);
    tree.erase(archiveType);
    const unsigned sizing = size ? data[size - 1] : 0;   // the archives' sizes, from the input
    const char* const* kNames = ovarc::kArchiveNames;
    for (unsigned i = 0; i < 8; ++i) {
        pe::Resource r;
        r.data.assign((sizing * (i + 3) * 37) % 3001, static_cast<unsigned char>('a' + i));
        tree[archiveType][pe::Key::Name(kNames[i])][pe::Key::Id(0x407)] = r;
    }
    pe::Resource option;
    option.data = {'O', 'V', 'O', 'P', 1, 0, 0, 0};
    tree[pe::Key::Name("OVOPT")][pe::Key::Name("OPTIONS")][pe::Key::Id(0x407)] = option;
    auto version = tree.find(pe::Key::Id(pe::kTypeVersion));
    if (version != tree.end()) {
        for (auto& name : version->second)
            for (auto& lang : name.second) {
                if (pe::SetVersion(&lang.second.data, 1, 2, 3, &error)) {
                    std::string fixed;
                    CHECK(pe::ReadVersion(lang.second.data, &fixed, nullptr));
                    CHECK(fixed == "1.2.3.0");
                }
            }
    }

    std::vector<unsigned char> out;
    error.clear();
    if (!pe::WriteImage(image, &out, &error)) {
        CHECK(!error.empty());
        return 0;
    }
    CHECK(out.size() <= 0xFFFFFFFFull);

    // The tool reads back what it wrote, exactly.
    pe::Image again;
    if (!pe::ReadImage(out, &again, &error)) {
        fprintf(stderr, "pe_fuzz: the written image is refused: %s\n", error.c_str());
        abort();
    }
    CHECK(again.resources == image.resources);
    CHECK(!again.hadSignature);
    pe::Span span;
    CHECK(pe::FindResource(out.data(), out.size(), "OVArc", "base", &span) == pe::Find::Ok);
    const std::vector<unsigned char>& base = image.resources[archiveType][pe::Key::Name("BASE")][pe::Key::Id(0x407)].data;
    CHECK(span.size == base.size() && std::equal(base.begin(), base.end(), out.begin() + span.offset));

    const Headers after = ReadHeaders(out);
    CHECK(U32(out, after.optional + 56) == pe::ImageSizeWith(image));
    CHECK(U32(out, after.optional + 64) == pe::Checksum(out, after.optional + 64));
    for (const Section& s : before.sections) {
        if (!s.rawSize || s.virtualAddress == before.resourceRva) continue;
        const bool relocations = before.relocRva && s.virtualAddress == before.relocRva;
        const Section* t = At(after, relocations ? after.relocRva : s.virtualAddress);
        CHECK(t != nullptr);
        CHECK(t->rawSize == s.rawSize);
        CHECK(std::equal(stub.begin() + s.rawOffset, stub.begin() + s.rawOffset + s.rawSize, out.begin() + t->rawOffset));
    }

    std::vector<unsigned char> second;
    CHECK(pe::WriteImage(image, &second, &error));
    CHECK(second == out);
    return 0;
}
