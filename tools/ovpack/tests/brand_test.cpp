// Branding inputs and the payload rules, in-process: every malformed picture,
// icon or version text is refused (under the sanitizers: without reading past
// its bytes), and the payload check's verdicts on ready archives.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "brand.h"
#include "payload_rules.h"
#include "pe_write.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<unsigned char> Bytes;

// Stores the low n bytes of v at b[at], low byte first, as the BMP, ICO and version formats lay
// numbers out; b must already reach at + n, since nothing is resized here.
void Put(Bytes& b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// An 8-bit BMP file of w x h with a 256-entry table; pixel (x, y) = x + 10 y
// counting rows from the bottom.
Bytes Bmp(int w, int h, bool topDown = false) {
    // Rows of an 8-bit picture are padded to a multiple of 4 bytes: a width of 5 or of 7 gives a
    // stride of 8.
    const int stride = (w + 3) / 4 * 4;
    // File header (14 bytes), info header (40), 256 colour entries of 4 bytes (1024), then the
    // pixel rows; every field not set below stays zero.
    Bytes f(14 + 40 + 1024 + static_cast<size_t>(stride) * h, 0);
    f[0] = 'B', f[1] = 'M';
    Put(f, 2, static_cast<uint32_t>(f.size()), 4);
    Put(f, 10, 14 + 40 + 1024, 4);
    Put(f, 14, 40, 4);
    Put(f, 18, static_cast<uint32_t>(w), 4);
    // A negative height marks rows stored top-down; the cast wraps -h into its two's-complement 32
    // bits.
    Put(f, 22, static_cast<uint32_t>(topDown ? -h : h), 4);
    Put(f, 26, 1, 2);
    Put(f, 28, 8, 2);
    // Colour i gets i in its first byte and zero elsewhere, so no two entries are equal.
    for (int i = 0; i < 256; ++i) f[54 + 4 * i] = static_cast<unsigned char>(i);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A top-down file stores the bottom row last, so the same picture lands on mirrored
            // row indices.
            const int row = topDown ? h - 1 - y : y;
            f[54 + 1024 + static_cast<size_t>(row) * stride + x] = static_cast<unsigned char>(x + 10 * y);
        }
    return f;
}

// An icon file with one 32-bit image of n x n.
Bytes Ico(int n) {
    // A 40-byte header, n x n pixels of 4 bytes, then a 1-bit mask whose rows are padded to 4
    // bytes: n 16 gives 40 + 1024 + 4 * 16 = 1128.
    const size_t image = 40 + static_cast<size_t>(n) * n * 4 + static_cast<size_t>((n + 31) / 32 * 4) * n;
    Bytes f(6 + 16 + image, 0);
    // Type 1 and one image; the directory entry at 6 holds width and height (one byte each),
    // planes, bit count, the image's byte size and its offset 22, right after the 6 + 16 header
    // bytes.
    Put(f, 2, 1, 2);
    Put(f, 4, 1, 2);
    f[6] = static_cast<unsigned char>(n), f[7] = static_cast<unsigned char>(n);
    Put(f, 10, 1, 2);
    Put(f, 12, 32, 2);
    Put(f, 14, static_cast<uint32_t>(image), 4);
    Put(f, 18, 22, 4);
    Put(f, 22, 40, 4);
    Put(f, 26, static_cast<uint32_t>(n), 4);
    // The image header's height is 2n, counting the colour rows and the mask rows together.
    Put(f, 30, static_cast<uint32_t>(2 * n), 4);
    Put(f, 34, 1, 2);
    Put(f, 36, 32, 2);
    return f;
}

TEST(BrandSplash, TheResourceIsTheHeaderTableAndBottomUpRowsWhicheverWayTheFileStoresThem) {
    Bytes picture, flipped;
    std::string why;
    ASSERT_TRUE(brand::SplashFromBmp(Bmp(5, 3), &picture, &why)) << why;
    ASSERT_TRUE(brand::SplashFromBmp(Bmp(5, 3, true), &flipped, &why)) << why;
    EXPECT_EQ(picture, flipped);
    // The resource drops the 14-byte file header: 40 + 1024 + a stride of 8 times 3 rows.
    ASSERT_EQ(picture.size(), 40u + 1024 + 8 * 3);
    EXPECT_EQ(picture[8], 3);        // height, positive
    EXPECT_EQ(picture[20], 24);      // biSizeImage
    const unsigned char* bits = &picture[40 + 1024];
    EXPECT_EQ(bits[0], 0);
    // Row 1 starts at 8, and its x 4 holds 4 + 10 * 1 = 14; row 2 starts at 16, and its x 2 holds
    // 2 + 20 = 22.
    EXPECT_EQ(bits[8 + 4], 14);      // x 4 of the second row from the bottom
    EXPECT_EQ(bits[16 + 2], 22);
}

TEST(BrandSplash, EveryShortenedFileIsRefused) {
    const Bytes full = Bmp(7, 4);
    Bytes out;
    std::string why;
    // Every prefix of a good file, the empty one included, must fail.
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + n);
        EXPECT_FALSE(brand::SplashFromBmp(cut, &out, &why)) << n << " bytes";
    }
    EXPECT_TRUE(brand::SplashFromBmp(full, &out, &why)) << why;
}

TEST(BrandSplash, PicturesTheLauncherCannotShowAreRefusedSayingWhy) {
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int bytes;
        const char* reason;
    } cases[] = {
        {"4 bits per pixel", 28, 4, 2, "4 bits per pixel"},
        {"RLE4", 30, 2, 4, "compressed picture (RLE4)"},
        {"an OS/2 header", 14, 12, 4, "12 bytes"},
        {"two planes", 26, 2, 2, "2 planes"},
        {"no width", 18, 0, 4, "broken BMP header"},
        {"negative width", 18, 0xFFFFFFF0u, 4, "broken BMP header"},
        {"the smallest height", 22, 0x80000000u, 4, "broken BMP header"},
        {"too wide", 18, 4097, 4, "more than 4096"},
        {"257 colours", 46, 257, 4, "257 colours"},
        {"pixels past the end", 10, 0xFFFFFFF0u, 4, "cut short"},
        {"the table after the pixels' start", 10, 60, 4, "colour table"},
    };
    // Each case changes one field of a good 7 x 4 file at the offsets Bmp writes; a height of
    // 0x80000000 has no positive counterpart in 32 bits, and an offset of 60 puts the pixels
    // inside the colour table, which runs to 54 + 1024.
    for (const Case& c : cases) {
        Bytes f = Bmp(7, 4), out;
        Put(f, c.at, c.value, c.bytes);
        std::string why;
        EXPECT_FALSE(brand::SplashFromBmp(f, &out, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
}

TEST(BrandIcon, ImagesAndGroupAndEveryShortenedFileRefused) {
    const Bytes full = Ico(16);
    brand::IconSet set;
    std::string why;
    ASSERT_TRUE(brand::IconFromIco(full, &set, &why)) << why;
    ASSERT_EQ(set.images.size(), 1u);
    // The image is kept byte for byte from its offset to the file's end; the group is a 6-byte
    // header and one 14-byte entry whose last two bytes are the image's id.
    EXPECT_EQ(set.images[0], Bytes(full.begin() + 22, full.end()));
    ASSERT_EQ(set.group.size(), 20u);
    EXPECT_EQ(set.group[6], 16);
    EXPECT_EQ(set.group[12], 32);    // bit count
    EXPECT_EQ(set.group[18], 1);     // the image's id
    // Every prefix of the file must fail, the empty one too.
    for (size_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + n);
        EXPECT_FALSE(brand::IconFromIco(cut, &set, &why)) << n << " bytes";
    }
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int bytes;
        const char* reason;
    } cases[] = {
        {"a cursor", 2, 2, 2, "cursor"},
        {"no images", 4, 0, 2, "without images"},
        {"an offset past the end", 18, 0xFFFFFFF0u, 4, "outside the file"},
        {"16 bits per pixel", 36, 16, 2, "16 bits per pixel"},
        {"compressed", 38, 1, 4, "compressed image (RLE8)"},
        {"the image of another size", 26, 32, 4, "broken image header"},
        {"a header of 12 bytes", 22, 12, 4, "neither a 40-byte bitmap header nor PNG"},
    };
    // Offsets 36 and 38 are the bit count and compression of the image header at 22; offset 26 is
    // its width, set to 32 against the directory's 16.
    for (const Case& c : cases) {
        Bytes f = Ico(16);
        Put(f, c.at, c.value, c.bytes);
        EXPECT_FALSE(brand::IconFromIco(f, &set, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
}

TEST(BrandVersion, KeysInAnyCaseTakeTheirStandardSpellingAndOthersAreRefused) {
    std::pair<std::string, std::string> kv;
    std::string why;
    // Only the first '=' splits, so the value keeps any later one; the key takes its spelling from
    // the list of known keys.
    ASSERT_TRUE(brand::ParseVersionInfo("productname=A=B", &kv, &why));
    EXPECT_EQ(kv.first, "ProductName");
    EXPECT_EQ(kv.second, "A=B");
    ASSERT_TRUE(brand::ParseVersionInfo("Comments=", &kv, &why));
    EXPECT_EQ(kv.second, "");
    // An unknown key is refused with the known keys listed in the reason; text without '=' is
    // refused too.
    EXPECT_FALSE(brand::ParseVersionInfo("Product=x", &kv, &why));
    EXPECT_NE(why.find("LegalTrademarks"), std::string::npos);
    EXPECT_FALSE(brand::ParseVersionInfo("ProductName", &kv, &why));
}

TEST(BrandVersion, TextsAreReplacedOrAddedInUtf16AndBadUtf8IsRefused) {
    // VS_VERSION_INFO { fixed info; StringFileInfo { 040904b0 { ProductName "Orvane" } } }
    auto node = [](const std::string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
                   const std::vector<Bytes>& children) {
        // Each node: length, value length and type of two bytes each, the key as zero-ended
        // UTF-16, padding to 4, the value, then each child padded to 4; the length is filled in
        // only once the whole node is built.
        Bytes n(6, 0);
        for (char c : key) n.push_back(static_cast<unsigned char>(c)), n.push_back(0);
        n.push_back(0), n.push_back(0);
        while (n.size() % 4) n.push_back(0);
        n.insert(n.end(), value.begin(), value.end());
        for (const Bytes& c : children) {
            while (n.size() % 4) n.push_back(0);
            n.insert(n.end(), c.begin(), c.end());
        }
        Put(n, 0, static_cast<uint32_t>(n.size()), 2);
        Put(n, 2, valueLength, 2);
        Put(n, 4, type, 2);
        return n;
    };
    Bytes fixed(52, 0);
    Put(fixed, 0, 0xFEEF04BDu, 4);
    // "Orv" in UTF-16 with its terminator: four units, the value length passed with it.
    Bytes orvane = {'O', 0, 'r', 0, 'v', 0, 0, 0};
    Bytes info = node("VS_VERSION_INFO", 0, fixed, 52,
                      {node("StringFileInfo", 1, {}, 0, {node("040904b0", 1, {}, 0, {node("ProductName", 1, orvane, 4, {})})})});
    std::string error;
    // The new value needs both a two-byte and a four-byte UTF-8 sequence; Comments is not in the
    // table yet, so it must be added.
    ASSERT_TRUE(pe::SetVersionStrings(&info, {{"ProductName", "Caf\xc3\xa9 \xf0\x9f\x93\xb7"}, {"Comments", "new"}}, &error))
        << error;
    std::string version;
    std::map<std::string, std::string> strings;
    ASSERT_TRUE(pe::ReadVersion(info, &version, &strings));
    EXPECT_EQ(strings["Comments"], "new");
    EXPECT_EQ(strings["ProductName"], "Caf? ??");   // read back as ASCII: é and the surrogate pair
    const std::u16string want = u"Caf\u00e9 \U0001F4F7";
    // The new value as it should sit in the resource: the bytes of its UTF-16 units in host order.
    const Bytes raw(reinterpret_cast<const unsigned char*>(want.data()),
                    reinterpret_cast<const unsigned char*>(want.data() + want.size()));
    EXPECT_NE(std::search(info.begin(), info.end(), raw.begin(), raw.end()), info.end());
    // A sequence cut short after its lead byte is refused.
    EXPECT_FALSE(pe::SetVersionStrings(&info, {{"ProductName", "bad \xc3"}}, &error));
    EXPECT_FALSE(pe::SetVersionStrings(&info, {{"ProductName", "\xed\xa0\x80"}}, &error));   // a lone surrogate
}

class PayloadRules : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per run, named by the test's random seed, and cleared first in case an
        // earlier run left it behind.
        dir_ = fs::temp_directory_path() / ("ovpack-rules-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(dir_);
        // A folder for each archive and the two programs SETUPBASE needs, so the check starts from
        // a payload with no faults.
        for (const std::string& a : payload::Archives()) fs::create_directories(dir_ / a);
        Touch("SETUPBASE/Zelvan.exe");
        Touch("SETUPBASE/wait4pid.exe");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Touch(const std::string& rel) { std::ofstream(dir_ / rel) << "x"; }
    // The faults the check reports; `ready` says whether finished archive files may take the place
    // of folders.
    std::vector<std::string> Faults(bool ready) {
        std::vector<std::string> f;
        payload::Check(dir_.string(), ready, &f);
        return f;
    }
    fs::path dir_;
};

TEST_F(PayloadRules, ReadyArchivesStandInOnlyWhereTheToolTakesThem) {
    EXPECT_TRUE(Faults(true).empty());
    // APPBASE given as a finished archive file instead of a folder: accepted only in ready mode.
    fs::remove_all(dir_ / "APPBASE");
    Touch("APPBASE.ovarc");
    EXPECT_TRUE(Faults(true).empty());
    ASSERT_EQ(Faults(false).size(), 1u);
    EXPECT_NE(Faults(false)[0].find("has no folder APPBASE."), std::string::npos);
    // An archive-looking file whose name is no archive's is reported; a file with another
    // extension is not.
    Touch("SETUPBAS.ovarc");
    Touch("notes.txt");   // other files are no archive and no fault
    ASSERT_EQ(Faults(true).size(), 1u);
    EXPECT_NE(Faults(true)[0].find("has a folder that is not an archive: SETUPBAS.ovarc."), std::string::npos);
}

TEST(PayloadPrograms, NamesInsideAReadySetupbaseAreCheckedAlike) {
    std::vector<std::string> faults;
    // Names match in any case; only wait4pid.exe one level down is reported, while the runner
    // nested two levels deep brings no fault, since a copy of it lies at the top.
    payload::CheckPrograms("P", {"ZELVAN.EXE", "bin\\wait4pid.exe", "a\\b\\Zelvan.exe"}, &faults);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], payload::Text("program-too-deep", "P", {"wait4pid.exe"}, "SETUPBASE/bin/wait4pid.exe"));
    faults.clear();
    // With neither program present there is one fault for each, the runner's first.
    payload::CheckPrograms("P", {"setup.ini"}, &faults);
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_NE(faults[0].find("P has no setup runner: SETUPBASE/Zelvan.exe is missing"), std::string::npos);
    EXPECT_NE(faults[1].find("no SETUPBASE/wait4pid.exe"), std::string::npos);
}

}  // namespace
