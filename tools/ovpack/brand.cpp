/*
 * Converts user-supplied branding into PE resources. A BMP becomes the splash bitmap, an ICO
 * becomes an icon group with its images, and KEY=VALUE arguments become version strings. Apply
 * drives it: it reads each file named in Options with files::ReadWholeFile, checks and converts it
 * with SplashFromBmp or IconFromIco, and writes the result into the pe::Tree at fixed ids. Every
 * check fails with a readable reason in why or error and returns false; Apply stops at the first
 * failure, keeping any changes it has already made to the tree.
 */
#include "brand.h"

#include <string.h>

#include "files.h"
#include "le_bytes.h"

namespace brand {
namespace {

using le::Put16;
using le::Put32;
using le::U16;
using le::U32;

// Names a nonzero BMP compression value for error messages; callers call it only after rejecting a
// nonzero value, so 0 needs no case.
const char* CompressionName(uint32_t c) {
    switch (c) {
        case 1: return "RLE8";
        case 2: return "RLE4";
        case 3: return "bit fields";
        case 4: return "JPEG";
        case 5: return "PNG";
        default: return "an unknown kind";
    }
}

// The twelve keys --version-info accepts; ParseVersionInfo stores the spelling from this table,
// and StandardKeys lists the keys in this order.
const char* const kStandardKeys[] = {"Comments",        "CompanyName",      "FileDescription", "FileVersion",
                                     "InternalName",    "LegalCopyright",   "LegalTrademarks", "OriginalFilename",
                                     "PrivateBuild",    "ProductName",      "ProductVersion",  "SpecialBuild"};

// ASCII-only case-insensitive equality that checks lengths first, so "productname" matches
// "ProductName" but "Product" does not.
bool SameNoCase(const std::string& a, const char* b) {
    if (a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The fields are read from the 14-byte file header (pixel offset at 10) and the 40-byte layout
// that all three accepted header sizes begin with: width 18, height 22, planes 26, bits 28,
// compression 30, resolution 38 and 42, colours used 46, important 50.
bool SplashFromBmp(const std::vector<unsigned char>& f, std::vector<unsigned char>* resource, std::string* why) {
    // 54 bytes covers both headers, so every fixed-offset read below, up to offset 50, stays
    // inside the file.
    if (f.size() < 14 + 40 || f[0] != 'B' || f[1] != 'M') {
        *why = "not a BMP picture (no BM file header)";
        return false;
    }
    const uint32_t bitsAt = U32(f, 10), headerSize = U32(f, 14);
    // 40, 108 and 124 are the sizes of BITMAPINFOHEADER and its V4 and V5 extensions.
    if (headerSize != 40 && headerSize != 108 && headerSize != 124) {
        *why = "a broken or unknown BMP header (" + std::to_string(headerSize) +
               " bytes; a Windows BMP header has 40, 108 or 124)";
        return false;
    }
    // The 64-bit sum cannot wrap, however large headerSize is.
    if (14ull + headerSize > f.size()) {
        *why = "a broken BMP header: the file ends inside it";
        return false;
    }
    const int32_t width = static_cast<int32_t>(U32(f, 18)), height = static_cast<int32_t>(U32(f, 22));
    const uint32_t planes = U16(f, 26), bits = U16(f, 28), compression = U32(f, 30);
    const uint32_t clrUsed = U32(f, 46), clrImportant = U32(f, 50);
    if (bits != 8) {
        *why = "a picture of " + std::to_string(bits) +
               " bits per pixel: the splash takes 8-bit pictures (256 colours); save it with a palette of at most "
               "256 colours";
        return false;
    }
    if (compression != 0) {
        *why = std::string("a compressed picture (") + CompressionName(compression) +
               "): the splash takes uncompressed pictures; save it without compression";
        return false;
    }
    // A negative height marks a top-down picture; a zero height has no rows.
    if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) {
        *why = "a broken BMP header (" + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
               std::to_string(planes) + " planes)";
        return false;
    }
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    if (width > kMaxSplashSide || rows > kMaxSplashSide) {
        *why = "a picture of " + std::to_string(width) + " x " + std::to_string(rows) + " pixels, more than " +
               std::to_string(kMaxSplashSide) + " on a side";
        return false;
    }
    if (clrUsed > 256 || clrImportant > 256) {
        *why = "a broken BMP header (" + std::to_string(clrUsed) + " colours in an 8-bit picture)";
        return false;
    }
    // A colour count of 0 means the full 256-entry table for 8 bits.
    const uint64_t colours = clrUsed ? clrUsed : 256;
    const uint64_t tableAt = 14ull + headerSize;
    // The table must end inside the file and no later than the pixel offset.
    if (tableAt + 4 * colours > f.size() || tableAt + 4 * colours > bitsAt) {
        *why = "a broken BMP header: the colour table of " + std::to_string(colours) +
               " entries does not fit before the pixels";
        return false;
    }
    // Rows are padded to 4 bytes: a width of 201 gives (1608 + 31) / 32 * 4 = 204 bytes per row.
    const uint64_t stride = (static_cast<uint64_t>(width) * 8 + 31) / 32 * 4;
    const uint64_t imageSize = stride * static_cast<uint64_t>(rows);
    // bitsAt widens to 64 bits here, so the sum cannot wrap.
    if (bitsAt + imageSize > f.size()) {
        *why = "cut short: " + std::to_string(imageSize) + " bytes of pixels expected from offset " +
               std::to_string(bitsAt) + ", the file has " +
               std::to_string(f.size() > bitsAt ? f.size() - bitsAt : 0);
        return false;
    }
    // A plain 40-byte header, the table, then the rows bottom-up (a top-down
    // picture is turned over: the launcher paints bottom-up pictures).
    std::vector<unsigned char>& r = *resource;
    // The output header always has 40 bytes, a positive height (bottom-up), 1 plane, 8 bits and no
    // compression. The resolution and colour counts come from the source.
    r.assign(40, 0);
    Put32(r, 0, 40);
    Put32(r, 4, static_cast<uint32_t>(width));
    Put32(r, 8, static_cast<uint32_t>(rows));
    Put16(r, 12, 1);
    Put16(r, 14, 8);
    Put32(r, 16, 0);
    Put32(r, 20, static_cast<uint32_t>(imageSize));
    Put32(r, 24, U32(f, 38));
    Put32(r, 28, U32(f, 42));
    Put32(r, 32, clrUsed);
    Put32(r, 36, clrImportant);
    // Only the table's entries are copied; anything between the table and the pixels, such as V4
    // or V5 fields, is dropped.
    r.insert(r.end(), f.begin() + tableAt, f.begin() + tableAt + 4 * colours);
    for (int64_t row = 0; row < rows; ++row) {
        // For a top-down source the output's first row is the source's last: with 3 rows, row 0
        // takes source row 2, 1 takes 1 and 2 takes 0.
        const int64_t from = height < 0 ? rows - 1 - row : row;
        const size_t at = static_cast<size_t>(bitsAt + from * stride);
        r.insert(r.end(), f.begin() + at, f.begin() + at + stride);
    }
    return true;
}

// Reads the icon file's 6-byte header (reserved 0, type 1 for icons or 2 for cursors, image
// count). It builds out->group as a 6-byte header plus one 14-byte entry per image, and
// out->images with each image's bytes.
bool IconFromIco(const std::vector<unsigned char>& f, IconSet* out, std::string* why) {
    if (f.size() < 6 || U16(f, 0) != 0 || (U16(f, 2) != 1 && U16(f, 2) != 2)) {
        *why = "not an icon file (no icon header)";
        return false;
    }
    if (U16(f, 2) == 2) {
        *why = "a cursor file, not an icon";
        return false;
    }
    const uint32_t count = U16(f, 4);
    // Each directory entry has 16 bytes after the header; the arithmetic is 64-bit, so a count up
    // to 65535 cannot wrap.
    if (count == 0 || 6ull + 16ull * count > f.size()) {
        *why = count == 0 ? "an icon file without images" : "a broken icon header: the file ends inside its directory";
        return false;
    }
    out->group.assign(6, 0);
    Put16(out->group, 2, 1);
    Put16(out->group, 4, count);
    out->images.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = 6 + 16 * i;
        // A width or height byte of 0 means 256.
        const uint32_t w = f[e] ? f[e] : 256, h = f[e + 1] ? f[e + 1] : 256;
        const uint32_t bytes = U32(f, e + 8), at = U32(f, e + 12);
        const std::string which = "image " + std::to_string(i + 1) + " (" + std::to_string(w) + " x " +
                                  std::to_string(h) + ")";
        // At least 8 bytes, so the PNG signature compare below stays inside img.
        if (bytes < 8 || static_cast<uint64_t>(at) + bytes > f.size()) {
            *why = "a broken icon header: " + which + " lies outside the file";
            return false;
        }
        std::vector<unsigned char> img(f.begin() + at, f.begin() + at + bytes);
        // Planes are always written as 1. bitCount starts from the file's entry and is replaced
        // below.
        uint32_t planes = 1, bitCount = U16(f, e + 6);
        static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (memcmp(img.data(), kPng, 8) == 0) {
            // 33 bytes is the signature (8), chunk length (4), "IHDR" (4), its 13 data bytes and
            // CRC (4).
            if (img.size() < 33 || memcmp(&img[12], "IHDR", 4) != 0) {
                *why = which + ": a broken PNG image";
                return false;
            }
            // A PNG image keeps the entry's bit count; 0 becomes 32.
            if (!bitCount) bitCount = 32;
        } else {
            if (img.size() < 40 || U32(img, 0) != 40) {
                *why = which + ": a broken image header (neither a 40-byte bitmap header nor PNG)";
                return false;
            }
            const int32_t bw = static_cast<int32_t>(U32(img, 4)), bh = static_cast<int32_t>(U32(img, 8));
            const uint32_t bp = U16(img, 12), bits = U16(img, 14), comp = U32(img, 16), used = U32(img, 32);
            if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
                *why = which + ": " + std::to_string(bits) + " bits per pixel; icons take 1, 4, 8, 24 or 32";
                return false;
            }
            if (comp != 0) {
                *why = which + ": a compressed image (" + CompressionName(comp) + "); icons take uncompressed images";
                return false;
            }
            // An icon bitmap stacks its colour image and its mask, so its header height is twice
            // the entry's height.
            if (bp != 1 || bw != static_cast<int32_t>(w) || bh != static_cast<int32_t>(2 * h) ||
                (bits <= 8 && used > (1u << bits))) {
                *why = which + ": a broken image header (" + std::to_string(bw) + " x " + std::to_string(bh) +
                       " in a " + std::to_string(w) + " x " + std::to_string(h) + " entry)";
                return false;
            }
            const uint64_t colours = bits <= 8 ? (used ? used : 1u << bits) : 0;
            // Header, palette, colour rows and 1-bit mask rows. For 16 x 16 at 4 bits: 40 + 64 + 8
            // * 16 + 4 * 16 = 296 bytes.
            const uint64_t need = 40 + 4 * colours + static_cast<uint64_t>(((w * bits + 31) / 32) * 4) * h +
                                  static_cast<uint64_t>(((w + 31) / 32) * 4) * h;
            if (need > img.size()) {
                *why = which + ": cut short (" + std::to_string(img.size()) + " bytes, " + std::to_string(need) +
                       " needed)";
                return false;
            }
            bitCount = bits;
        }
        // The group entry: the file's entry with the image's id in place of its offset.
        std::vector<unsigned char> g(14, 0);
        // Width, height, colour count and reserved byte come straight from the file's entry.
        memcpy(g.data(), &f[e], 4);
        Put16(g, 4, planes);
        Put16(g, 6, bitCount);
        Put32(g, 8, bytes);
        // A provisional id; Apply overwrites these two bytes with the resource id it picks.
        Put16(g, 12, i + 1);
        out->group.insert(out->group.end(), g.begin(), g.end());
        out->images.push_back(std::move(img));
    }
    return true;
}

// A comma-separated list of the standard keys for error messages.
std::string StandardKeys() {
    std::string s;
    for (const char* k : kStandardKeys) s += (s.empty() ? "" : ", ") + std::string(k);
    return s;
}

// Splits at the first '=', so the value may hold further '=' signs or be empty; the key must be
// non-empty.
bool ParseVersionInfo(const std::string& arg, std::pair<std::string, std::string>* out, std::string* why) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
        *why = "--version-info takes KEY=VALUE, such as ProductName=\"My Product\"";
        return false;
    }
    const std::string key = arg.substr(0, eq);
    for (const char* k : kStandardKeys)
        if (SameNoCase(key, k)) {
            *out = {k, arg.substr(eq + 1)};
            return true;
        }
    *why = "--version-info: " + key + " is not a standard version key (" + StandardKeys() + ")";
    return false;
}

// Each option is applied only when set; the splash, then the icon, then the version strings.
bool Apply(const Options& o, pe::Tree* tree, std::string* error) {
    std::string why;
    std::vector<unsigned char> file;
    if (!o.splash.empty()) {
        std::vector<unsigned char> picture;
        if (!files::ReadWholeFile(o.splash, &file, error)) return false;
        if (!SplashFromBmp(file, &picture, &why)) {
            *error = "cannot use " + o.splash + " as the splash picture: " + why;
            return false;
        }
        // Bitmap 134: every existing language gets the picture; with none, a 0x0409 entry is made.
        auto& langs = (*tree)[pe::Key::Id(pe::kTypeBitmap)][pe::Key::Id(134)];
        if (langs.empty()) langs[pe::Key::Id(0x0409)] = pe::Resource();
        for (auto& l : langs) l.second.data = picture;
    }
    if (!o.icon.empty()) {
        IconSet icons;
        if (!files::ReadWholeFile(o.icon, &file, error)) return false;
        if (!IconFromIco(file, &icons, &why)) {
            *error = "cannot use " + o.icon + " as the icon: " + why;
            return false;
        }
        auto& groups = (*tree)[pe::Key::Id(pe::kTypeGroupIcon)];
        auto& images = (*tree)[pe::Key::Id(pe::kTypeIcon)];
        auto& langs = groups[pe::Key::Id(101)];
        // The new group keeps the first existing language of group 101, else 0x0409.
        pe::Key lang = langs.empty() ? pe::Key::Id(0x0409) : langs.begin()->first;
        // The old group's images go; the new ones take the lowest free ids.
        for (auto& l : langs) {
            const std::vector<unsigned char>& g = l.second.data;
            // Walks the old group's 14-byte entries, bounded by both the stored count and the data
            // size. It erases each icon id they name, with all its languages.
            for (size_t at = 6; g.size() >= 6 && at + 14 <= g.size() && (at - 6) / 14 < U16(g, 4); at += 14)
                images.erase(pe::Key::Id(static_cast<uint16_t>(U16(g, at + 12))));
        }
        // The new images take the lowest free ids: with ids 1 and 3 still used, they get 2, then
        // 4.
        uint16_t next = 1;
        for (size_t i = 0; i < icons.images.size(); ++i) {
            while (images.count(pe::Key::Id(next))) ++next;
            // Writes the id into the entry's bytes 12–13, inside the group entry at 6 + 14 * i.
            Put16(icons.group, 6 + 14 * i + 12, next);
            pe::Resource r;
            r.data = icons.images[i];
            images[pe::Key::Id(next)][lang] = std::move(r);
            ++next;
        }
        // Other languages of group 101 are dropped, so exactly one group remains.
        langs.clear();
        pe::Resource g;
        g.data = icons.group;
        langs[lang] = std::move(g);
    }
    if (!o.versionInfo.empty()) {
        // The stub must already hold a version resource. Every language of every name is
        // rewritten, stopping at the first failure.
        auto t = tree->find(pe::Key::Id(pe::kTypeVersion));
        if (t == tree->end()) {
            *error = "the stub has no version resource to set";
            return false;
        }
        for (auto& name : t->second)
            for (auto& lang : name.second)
                if (!pe::SetVersionStrings(&lang.second.data, o.versionInfo, error)) return false;
    }
    return true;
}

}  // namespace brand
