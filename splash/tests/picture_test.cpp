// The splash picture: loading, completion, RLE8 expansion, palette and painting.
#include "splash/dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "splash/splash.h"
#include "splash/tests/picture_fixture.h"

namespace {

// Before each test on non-Windows builds, the three resets put the base, GUI and GDI state back,
// so each test starts from the same state.
class Picture : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        stub::ResetBase();
        stub::ResetGui();
        stub::ResetGdi();
#endif
    }
};

// Frees loaded pictures through FreeDib when the DibPtr goes out of scope, including when an
// ASSERT returns early from a test.
struct DibDeleter {
    void operator()(BITMAPINFOHEADER* p) const { FreeDib(p); }
};
using DibPtr = std::unique_ptr<BITMAPINFOHEADER, DibDeleter>;

// Asks for 8 more entries than expected and keeps only as many as GetPaletteEntries returns, so a
// palette larger than count shows up as a wrong size instead of being cut to fit.
std::vector<PALETTEENTRY> Entries(HPALETTE palette, UINT count) {
    std::vector<PALETTEENTRY> entries(count + 8);
    UINT got = GetPaletteEntries(palette, 0, count + 8, entries.data());
    entries.resize(got);
    return entries;
}

// Copies the first 40 bytes out as a header, so bytes must hold at least that many; changes to the
// copy reach the picture only when copied back.
BITMAPINFOHEADER HeaderOf(const std::vector<BYTE>& bytes) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}

// A block of exactly `size` bytes holding `bytes` at its start, so that the
// sanitizer sees any access beyond it.
std::unique_ptr<BYTE[]> ExactBlock(const std::vector<BYTE>& bytes, size_t size) {
    // The zero fill makes bytes past the data read as 0, and data longer than size is cut to size.
    std::unique_ptr<BYTE[]> block(new BYTE[size]);
    std::memset(block.get(), 0, size);
    std::memcpy(block.get(), bytes.data(), bytes.size() < size ? bytes.size() : size);
    return block;
}

// ---------------------------------------------------------------- the stored picture

TEST_F(Picture, StoredResourceIsTheUncompletedEightBitPicture) {
    // The stored bytes carry no file header: they start at the 40-byte info header.
    std::vector<BYTE> stored = StoredPictureBytes();
    // Header, 256-entry table, 168000 bytes of bits and two trailing bytes.
    ASSERT_EQ(stored.size(), 169066u);
    BITMAPINFOHEADER h = HeaderOf(stored);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 480);
    EXPECT_EQ(h.biHeight, 350);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    // Left 0 for the loader to complete.
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biClrUsed, 0u);
}

TEST_F(Picture, StoredPictureLoadsCompletedWithItsTableAndBits) {
    // Called after SetUp's resets, as its registration requires.
    HINSTANCE module = PictureModule();
    std::vector<BYTE> stored = StoredPictureBytes();
    std::vector<BYTE> pixels = StoredPicturePixels();
    ASSERT_EQ(pixels.size(), 168000u);
    DibPtr picture(LoadDibResource(MAKEINTRESOURCEA(kSplashPictureId), module));
    ASSERT_TRUE(picture);

    EXPECT_EQ(picture->biWidth, 480);
    EXPECT_EQ(picture->biHeight, 350);
    EXPECT_EQ(picture->biCompression, static_cast<DWORD>(BI_RGB));
    // The loader fills in the sizes left 0: 480 * 350 = 168000 bytes, since 480-byte rows need no
    // padding, and the full 256 entries of an 8-bit table.
    EXPECT_EQ(picture->biSizeImage, 168000u);
    EXPECT_EQ(picture->biClrUsed, 256u);
    const BYTE* start = reinterpret_cast<const BYTE*>(picture.get());
    // Bits follow the 40-byte header and 256 four-byte entries: 40 + 1024 = 1064.
    EXPECT_EQ(DibBits(picture.get()) - start, 1064);
    // Table and bits are the resource's own.
    EXPECT_EQ(std::memcmp(start + 40, stored.data() + 40, 1024), 0);
    // The reference pixels are located from the stored header, independently of the loader.
    EXPECT_EQ(std::memcmp(DibBits(picture.get()), pixels.data(), 168000), 0);
    // The resource itself stays as it was.
    std::vector<BYTE> again = StoredPictureBytes();
    EXPECT_EQ(again, stored);
}

TEST_F(Picture, StoredPicturePaletteFollowsTheColourTableInOrder) {
    HINSTANCE module = PictureModule();
    std::vector<BYTE> stored = StoredPictureBytes();
    DibPtr picture(LoadDibResource(MAKEINTRESOURCEA(kSplashPictureId), module));
    ASSERT_TRUE(picture);
    HPALETTE palette = CreateDibPalette(picture.get());
    ASSERT_TRUE(palette);
    std::vector<PALETTEENTRY> entries = Entries(palette, 256);
    ASSERT_EQ(entries.size(), 256u);
    for (int i = 0; i < 256; i++) {
        const BYTE* quad = stored.data() + 40 + 4 * i;   // blue, green, red, reserved
        // PALETTEENTRY orders red, green, blue, so quad[2] goes to peRed and quad[0] to peBlue;
        // flags must stay 0.
        EXPECT_EQ(entries[i].peRed, quad[2]) << i;
        EXPECT_EQ(entries[i].peGreen, quad[1]) << i;
        EXPECT_EQ(entries[i].peBlue, quad[0]) << i;
        EXPECT_EQ(entries[i].peFlags, 0) << i;
    }
    DeleteObject(palette);
}

// ---------------------------------------------------------------- RLE8

TEST_F(Picture, Rle8ExampleExpandsInPlace) {
    std::vector<BYTE> example = Rle8Example();
    // The block holds header, table and the expanded 16 bytes, as the loader makes it.
    size_t size = 40 + 1024 + 16;
    // The coded bytes start where the bits belong, in a block no bigger than the expanded image
    // needs, so expanding over them cannot pass its end unseen.
    std::unique_ptr<BYTE[]> block = ExactBlock(example, size);
    BITMAPINFOHEADER* picture = reinterpret_cast<BITMAPINFOHEADER*>(block.get());
    // Set by hand because the loader, which completes biClrUsed, is not involved here.
    picture->biClrUsed = 256;
    // The coded length is the example's size less header and table: 1078 - 1064 = 14.
    ASSERT_TRUE(DecompressDib(picture, static_cast<DWORD>(example.size() - 1064)));
    EXPECT_EQ(picture->biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(picture->biSizeImage, 16u);
    const BYTE* bits = DibBits(picture);
    EXPECT_EQ(std::vector<BYTE>(bits, bits + 6), (std::vector<BYTE>{7, 7, 7, 7, 7, 7}));
    // Bytes 6, 7, 14 and 15 are row padding and are not checked.
    EXPECT_EQ(std::vector<BYTE>(bits + 8, bits + 14), (std::vector<BYTE>{1, 2, 3, 9, 9, 9}));
}

// One hostile case: coded input for a 6 x 2 picture and the 16 bytes expected after expansion,
// padding included.
struct RleCase {
    const char* what;
    std::vector<BYTE> coded;
    std::vector<BYTE> expected;   // the 16-byte image of a 6 x 2 picture
};

// Coded data that breaks the format's rules in every way it can: the expansion
// stays inside the image and inside the coded data, and keeps what it expanded.
const RleCase kHostileRle[] = {
    {"no end-of-bitmap code", {3, 4}, {4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"nothing at all", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"a lone byte", {9}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"odd byte after a run", {3, 4, 0}, {4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"run longer than the image", {255, 9, 0, 1}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
    {"runs beyond the image", {10, 1, 10, 2, 10, 3, 0, 1},
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}},
    {"absolute run longer than the image",
     {0, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0, 1},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"absolute run cut short by the end", {6, 7, 0, 5, 1, 2}, {7, 7, 7, 7, 7, 7, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"odd absolute run without its pad byte", {0, 3, 1, 2, 3}, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"delta read past with its offsets", {1, 5, 0, 2, 1, 1, 2, 8, 0, 1},
     {5, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"delta without its offsets", {1, 5, 0, 2, 4}, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"end of line mid-row rounds up to 4", {2, 5, 0, 0, 1, 6, 0, 1}, {5, 5, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"end of line at a multiple of 4 stays", {4, 5, 0, 0, 1, 6, 0, 1},
     {5, 5, 5, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"ends of line past the image", {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0},
     {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
    {"data after end-of-bitmap ignored", {1, 5, 0, 1, 3, 6}, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

TEST_F(Picture, HostileRle8StaysInsideImageAndCodedData) {
    const DWORD imageSize = 16;
    for (const RleCase& c : kHostileRle) {
        SCOPED_TRACE(c.what);
        // After the coded data comes a run of 0xEE that would show if it were read.
        std::vector<BYTE> data = c.coded;
        // The block is at least the image's size and 8 bytes past the coded data. Each filler pair
        // 0x10 0xEE is a run of sixteen 0xEE, which would fill the image if any byte past the
        // coded length were read. For {3, 4}: size 16, filler in bytes 2 to 15.
        size_t size = data.size() + 8 > imageSize ? data.size() + 8 : imageSize;
        while (data.size() + 2 <= size) {
            data.push_back(0x10);
            data.push_back(0xEE);
        }
        std::unique_ptr<BYTE[]> block = ExactBlock(data, size);
        // Input and output share the block: the coded data is expanded over itself into the first
        // 16 bytes. Only the coded length is passed, so the filler lies outside it, and every case
        // must still report success.
        ASSERT_TRUE(ExpandRle8(block.get(), static_cast<DWORD>(c.coded.size()), imageSize));
        EXPECT_EQ(std::vector<BYTE>(block.get(), block.get() + imageSize), c.expected);
    }
}

// ---------------------------------------------------------------- palettes

TEST_F(Picture, FourBitPaletteHasItsSixteenEntries) {
    PictureSpec spec;
    spec.bitCount = 4;
    spec.clrUsed = 16;   // as the loader completes it
    spec.tableEntries = 16;
    // Rows of 6 four-bit pixels take 3 bytes, padded to 4, so two rows are 8 bytes.
    spec.bits.assign(8, 0);
    std::vector<BYTE> bytes = MakePicture(spec);
    const BITMAPINFOHEADER* picture = reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
    // 16 entries of 4 bytes put the bits at 40 + 64.
    EXPECT_EQ(DibBits(picture) - bytes.data(), 40 + 64);
    HPALETTE palette = CreateDibPalette(picture);
    ASSERT_TRUE(palette);
    std::vector<PALETTEENTRY> entries = Entries(palette, 16);
    ASSERT_EQ(entries.size(), 16u);
    // MakePicture's entry 5 is blue 5, green 10, red 15.
    EXPECT_EQ(entries[5].peRed, 15);
    EXPECT_EQ(entries[5].peGreen, 10);
    EXPECT_EQ(entries[5].peBlue, 5);
    DeleteObject(palette);
}

TEST_F(Picture, PictureWithoutTableGetsStockPaletteThenBlack) {
    PictureSpec spec;
    spec.bitCount = 24;
    spec.tableEntries = 0;
    // Rows of 6 three-byte pixels are 18 bytes, padded to 20.
    spec.bits.assign(2 * 20, 0);
    std::vector<BYTE> bytes = MakePicture(spec);
    const BITMAPINFOHEADER* picture = reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
    // A 24-bit picture carries no table, so the bits follow the header directly.
    EXPECT_EQ(DibBits(picture) - bytes.data(), 40);

    HPALETTE palette = CreateDibPalette(picture);
    ASSERT_TRUE(palette);
    // Even without a table the palette has 256 entries: the stock palette's entries in order, then
    // black with zero flags for the rest.
    std::vector<PALETTEENTRY> entries = Entries(palette, 256);
    ASSERT_EQ(entries.size(), 256u);
    std::vector<PALETTEENTRY> stock(256);
    UINT stockCount = GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 256, stock.data());
    ASSERT_GT(stockCount, 0u);
    // The stock palette must be shorter than 256 entries for the black tail to be tested at all.
    ASSERT_LT(stockCount, 256u);
    for (UINT i = 0; i < 256; i++) {
        PALETTEENTRY want = i < stockCount ? stock[i] : PALETTEENTRY{0, 0, 0, 0};
        EXPECT_EQ(entries[i].peRed, want.peRed) << i;
        EXPECT_EQ(entries[i].peGreen, want.peGreen) << i;
        EXPECT_EQ(entries[i].peBlue, want.peBlue) << i;
        EXPECT_EQ(entries[i].peFlags, want.peFlags) << i;
    }
    DeleteObject(palette);
}

TEST_F(Picture, NullPictureIsNeitherPaintedNorFreed) {
    EXPECT_EQ(PaintDib(nullptr, nullptr, 0, 0), 0);
    FreeDib(nullptr);
    EXPECT_EQ(CreateDibPalette(nullptr), nullptr);
}

#ifndef _WIN32
// ---------------------------------------------------------------- loading (stand-in resources)

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x400000);

DibPtr LoadMade(const std::vector<BYTE>& bytes) {
    // The table is reset so only this picture is registered, as bitmap 7 under the same module
    // handle that PictureModule returns.
    stub::ResetResources();
    stub::AddResource(RT_BITMAP, MAKEINTRESOURCEA(7), bytes);
    return DibPtr(LoadDibResource(MAKEINTRESOURCEA(7), kModule));
}

TEST_F(Picture, Rle8ExampleLoadsCompletedAndExpanded) {
    DibPtr picture = LoadMade(Rle8Example());
    ASSERT_TRUE(picture);
    // The loaded copy is completed: decoded to BI_RGB, sized to the 16 expanded bytes, and given a
    // 256-entry table.
    EXPECT_EQ(picture->biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(picture->biSizeImage, 16u);
    EXPECT_EQ(picture->biClrUsed, 256u);
    const BYTE* bits = DibBits(picture.get());
    EXPECT_EQ(std::vector<BYTE>(bits, bits + 6), (std::vector<BYTE>{7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(std::vector<BYTE>(bits + 8, bits + 14), (std::vector<BYTE>{1, 2, 3, 9, 9, 9}));
}

TEST_F(Picture, Rle8SizeImageIsTheCodedLengthNotThePicture) {
    // The format's biSizeImage for RLE8 counts coded bytes (here 14, fewer than the
    // image's 16): it bounds the coded data, and the expansion fills the whole image.
    std::vector<BYTE> bytes = Rle8Example();
    BITMAPINFOHEADER h = HeaderOf(bytes);
    // Only 14 coded bytes are declared, so the two bytes appended below lie outside the coded
    // data.
    h.biSizeImage = 14;
    std::memcpy(bytes.data(), &h, sizeof h);
    bytes.push_back(4);     // beyond the coded data: would be a run of 4 x 0xEE
    bytes.push_back(0xEE);
    DibPtr picture = LoadMade(bytes);
    ASSERT_TRUE(picture);
    // After loading, biSizeImage is the expanded 16, not the coded 14.
    EXPECT_EQ(picture->biSizeImage, 16u);
    const BYTE* bits = DibBits(picture.get());
    EXPECT_EQ(std::vector<BYTE>(bits + 8, bits + 14), (std::vector<BYTE>{1, 2, 3, 9, 9, 9}));
}

TEST_F(Picture, Rle8ExpansionBeyondTheResourceIsContained) {
    // A big picture with a few coded bytes and no end code: the copy is made big
    // enough for the expanded bits, and the coded data is read no further than the resource.
    PictureSpec spec;
    spec.width = 300;
    spec.height = 200;
    spec.compression = BI_RLE8;
    // Three runs of 255 threes give 765 bytes that continue across the 300-byte rows, then an end
    // of line, with no end-of-bitmap code after it.
    spec.bits = {255, 3, 255, 3, 255, 3, 0, 0};
    DibPtr picture = LoadMade(MakePicture(spec));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->biSizeImage, 300u * 200u);
    const BYTE* bits = DibBits(picture.get());
    EXPECT_EQ(bits[0], 3);
    // Bytes 0 to 764 hold the runs; the rest of the 60000-byte image stays 0.
    EXPECT_EQ(bits[764], 3);
    EXPECT_EQ(bits[765], 0);
    EXPECT_EQ(bits[300 * 200 - 1], 0);
}

TEST_F(Picture, NoRoomForTheExpansionRefusesThePicture) {
    // The copy takes 40 + 8 + 1600 bytes, the expansion block 2 x 1600: with room
    // for the first only, the picture is refused instead of painted still coded.
    PictureSpec spec;
    spec.width = 400;
    spec.height = 4;
    spec.compression = BI_RLE8;
    spec.clrUsed = 2;
    spec.tableEntries = 2;
    // A run of ten 1s, then end of bitmap.
    spec.bits = {10, 1, 0, 1};
    // A limit of 2000 admits the 1648-byte copy but not the 3200-byte expansion block; 4000 admits
    // both.
    stub::SetAllocLimit(2000);
    DibPtr picture = LoadMade(MakePicture(spec));
    EXPECT_FALSE(picture);
    stub::SetAllocLimit(4000);
    picture = LoadMade(MakePicture(spec));
    EXPECT_TRUE(picture);
}

TEST_F(Picture, LoaderCompletesOnlyWhatIsMissing) {
    struct Case {
        const char* what;
        WORD bitCount;
        DWORD clrUsed, sizeImage;
        int tableEntries;
        DWORD wantClrUsed, wantSizeImage;
        long wantBitsOffset;
    };
    // A 4-bit table gets 16 entries (64 bytes), 24 bits get no table and 1 bit gets two entries.
    // Sizes given are kept as they stand, even the 100 here against 16 bytes of bits.
    const Case cases[] = {
        {"4-bit without table size", 4, 0, 0, 16, 16, 8, 40 + 64},
        {"24-bit has no table", 24, 0, 0, 0, 0, 40, 40},
        {"1-bit", 1, 0, 0, 2, 2, 8, 40 + 8},
        {"8-bit with sizes given", 8, 2, 100, 2, 2, 100, 40 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureSpec spec;
        spec.bitCount = c.bitCount;
        spec.clrUsed = c.clrUsed;
        spec.sizeImage = c.sizeImage;
        spec.tableEntries = c.tableEntries;
        // Each 6-pixel row is rounded up to 32 bits: at 4 bits, (24 + 31) & ~31 = 32 bits, 4
        // bytes, times 2 rows = 8; at 24 bits, 20 bytes a row, 40 in all.
        spec.bits.assign(((6 * c.bitCount + 31) & ~31) / 8 * 2, 0x11);
        DibPtr picture = LoadMade(MakePicture(spec));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->biClrUsed, c.wantClrUsed);
        EXPECT_EQ(picture->biSizeImage, c.wantSizeImage);
        EXPECT_EQ(picture->biCompression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(DibBits(picture.get()) - reinterpret_cast<const BYTE*>(picture.get()), c.wantBitsOffset);
        // The 0x11 fill shows the offset lands on the bits, not on the table.
        EXPECT_EQ(*DibBits(picture.get()), 0x11);
    }
}

TEST_F(Picture, BitfieldsPictureKeepsItsMasks) {
    PictureSpec spec;
    spec.bitCount = 16;
    spec.compression = BI_BITFIELDS;
    spec.tableEntries = 0;
    std::vector<BYTE> masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    spec.bits = masks;
    // Three 4-byte masks, then two rows of 6 sixteen-bit pixels, 12 bytes each.
    spec.bits.resize(12 + 12 * 2, 0x22);
    DibPtr picture = LoadMade(MakePicture(spec));
    ASSERT_TRUE(picture);
    // Still BI_BITFIELDS: a BI_RGB header would have the masks painted as pixels.
    EXPECT_EQ(picture->biCompression, static_cast<DWORD>(BI_BITFIELDS));
    EXPECT_EQ(picture->biClrUsed, 0u);
    // The 12 mask bytes sit between the header and the bits: 40 + 12 = 52.
    EXPECT_EQ(DibBits(picture.get()) - reinterpret_cast<const BYTE*>(picture.get()), 52);
    // PaintDib returns 2 here, the picture's height, as it returns 350 for the stored picture; the
    // bits it passes on start after the masks.
    EXPECT_EQ(PaintDib(picture.get(), stub::PaintDc(), 0, 0), 2);
    EXPECT_EQ(stub::LastStretch().bits, DibBits(picture.get()));
}

TEST_F(Picture, LoaderRefusesWhatItCannotPaintOrWhatDoesNotFit) {
    // A valid 6 x 2 8-bit picture; each case below is a variant of it that the loader must refuse.
    std::vector<BYTE> plain = MakePicture(PictureSpec{6, 2, 8, BI_RGB, 0, 0, 40, 256, std::vector<BYTE>(16, 1)});
    ASSERT_TRUE(LoadMade(plain));   // the base of the cases below

    struct Case {
        const char* what;
        PictureSpec spec;
        size_t cut;   // bytes taken off the end of the resource
    };
    std::vector<BYTE> bits16(16, 1);
    // Fields in order: width, height, bitCount, compression, sizeImage, clrUsed, headerSize,
    // tableEntries, bits. For the header size case, cutting 0x10000 - 40 bytes leaves only 40
    // bytes while biSize claims 65536.
    const Case cases[] = {
        {"bits one byte short", {6, 2, 8, BI_RGB, 0, 0, 40, 256, bits16}, 1},
        {"colour table past the end", {6, 2, 8, BI_RGB, 0, 0, 40, 100, {}}, 0},
        {"RLE8 colour table past the end", {6, 2, 8, BI_RLE8, 0, 0, 40, 100, {}}, 0},
        {"table size past the end", {6, 2, 8, BI_RGB, 0, 0x40000000, 40, 256, bits16}, 0},
        {"core header", {6, 2, 8, BI_RGB, 0, 0, 12, 256, bits16}, 0},
        {"header size past the end", {6, 2, 8, BI_RGB, 0, 0, 0x10000, 0, {}}, 0x10000 - 40},
        {"zero width", {0, 2, 8, BI_RGB, 0, 0, 40, 256, bits16}, 0},
        {"top-down", {6, -2, 8, BI_RGB, 0, 0, 40, 256, bits16}, 0},
        {"seven bits per pixel", {6, 2, 7, BI_RGB, 0, 0, 40, 256, bits16}, 0},
        {"RLE4", {6, 2, 4, BI_RLE4, 0, 0, 40, 16, {3, 0x12, 0, 1}}, 0},
        {"RLE8 of 4 bits", {6, 2, 4, BI_RLE8, 0, 0, 40, 16, {3, 0x12, 0, 1}}, 0},
        {"JPEG", {6, 2, 24, 4, 0, 0, 40, 0, bits16}, 0},
        {"bitfields of 24 bits", {6, 2, 24, BI_BITFIELDS, 0, 0, 40, 0, std::vector<BYTE>(12 + 48)}, 0},
        {"bitfields with a table", {6, 2, 16, BI_BITFIELDS, 0, 2, 40, 2, std::vector<BYTE>(12 + 32)}, 0},
        {"row size overflows", {0x7FFFFFFF, 2, 32, BI_RGB, 0, 0, 40, 0, bits16}, 0},
        {"image size overflows", {0x10000, 0x10000, 8, BI_RLE8, 0, 0, 40, 256, {0, 1}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> bytes = MakePicture(c.spec);
        // The cut comes after the picture is built, so its header still describes the full length.
        bytes.resize(bytes.size() - c.cut);
        EXPECT_FALSE(LoadMade(bytes));
    }
    // Shorter than any header.
    EXPECT_FALSE(LoadMade(std::vector<BYTE>(plain.begin(), plain.begin() + 20)));
}

TEST_F(Picture, MissingOrUnloadableResourceGivesNull) {
    stub::AddResource(RT_BITMAP, MAKEINTRESOURCEA(7), Rle8Example());
    // Neither id 8 nor the name SPLASH was registered; after that, loading a registered id fails
    // because loading is made to fail.
    EXPECT_EQ(LoadDibResource(MAKEINTRESOURCEA(8), kModule), nullptr);
    EXPECT_EQ(LoadDibResource("SPLASH", kModule), nullptr);
    stub::SetLoadResourceFails(true);
    EXPECT_EQ(LoadDibResource(MAKEINTRESOURCEA(7), kModule), nullptr);
}

TEST_F(Picture, ResourceNamesMatchWithoutRegardToCase) {
    // A bitmap under a mixed-case name, and an archive under a mixed-case type of its own.
    stub::AddResource(RT_BITMAP, "Splash", Rle8Example());
    stub::AddResource("OVArc", "BASE", {1, 2, 3});
    DibPtr picture(LoadDibResource("SPLASH", kModule));
    EXPECT_TRUE(picture);
    // Both the name and the type are matched without regard to case.
    HRSRC archive = FindResourceA(kModule, "base", "ovarc");
    ASSERT_TRUE(archive);
    EXPECT_EQ(SizeofResource(kModule, archive), 3u);
    EXPECT_EQ(static_cast<const BYTE*>(LockResource(LoadResource(kModule, archive)))[2], 3);
    // The type still has to match: BASE exists only under the archive's type.
    EXPECT_FALSE(FindResourceA(kModule, "BASE", RT_BITMAP));
    stub::AddResource(RT_BITMAP, MAKEINTRESOURCEA(7), {1});
    // The name "#7" finds the resource registered under the integer id 7.
    EXPECT_TRUE(FindResourceA(kModule, "#7", RT_BITMAP));
}

TEST_F(Picture, PaletteWithoutMemoryIsNull) {
    DibPtr picture = LoadMade(Rle8Example());
    ASSERT_TRUE(picture);
    // With allocations capped at 100 bytes, palette creation fails both for the 256-entry table
    // and after biClrUsed is zeroed, and neither attempt leaves a live palette.
    stub::SetAllocLimit(100);
    EXPECT_EQ(CreateDibPalette(picture.get()), nullptr);
    picture->biClrUsed = 0;
    EXPECT_EQ(CreateDibPalette(picture.get()), nullptr);
    EXPECT_EQ(stub::LivePalettes(), 0);
}

TEST_F(Picture, PaintIsOneUnscaledCallWithTheBitsAndTheHeader) {
    HINSTANCE module = PictureModule();
    DibPtr picture(LoadDibResource(MAKEINTRESOURCEA(kSplashPictureId), module));
    ASSERT_TRUE(picture);
    stub::GuiLog().clear();
    // PaintDib returns 350, the picture's height.
    EXPECT_EQ(PaintDib(picture.get(), stub::PaintDc(), 3, 4), 350);
    ASSERT_EQ(stub::GuiLog().size(), 1u);
    // One StretchDIBits call with the destination at 3, 4 and the source at 0, 0, both 480 x 350,
    // so nothing is scaled.
    EXPECT_EQ(stub::GuiLog()[0], "StretchDIBits|0xdc0100|3|4|480|350|0|0|480|350|0|0xcc0020");
    // The loaded block's own bits at offset 1064 and the block itself as header are passed as they
    // are.
    EXPECT_EQ(stub::LastStretch().bits, reinterpret_cast<const BYTE*>(picture.get()) + 1064);
    EXPECT_EQ(static_cast<const void*>(stub::LastStretch().info), static_cast<const void*>(picture.get()));
}
#endif  // !_WIN32

#ifdef _WIN32
// ---------------------------------------------------------------- real painting

TEST_F(Picture, PaintCoversExactlyThePictureAtItsColours) {
    DibPtr picture(LoadDibResource(MAKEINTRESOURCEA(kSplashPictureId), GetModuleHandleA(nullptr)));
    ASSERT_TRUE(picture);
    // The target is two pixels larger each way, so the one-pixel border around the picture placed
    // at 1, 1 must keep the marker.
    const int W = 482, H = 352;
    BITMAPINFO info;
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = W;
    info.bmiHeader.biHeight = -H;   // top-down: row y at y * stride
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* pixels = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ASSERT_TRUE(target && pixels);
    HGDIOBJ old = SelectObject(dc, target);
    DWORD* p = static_cast<DWORD*>(pixels);
    const DWORD marker = 0x00123456;
    // Every pixel starts as the marker, so any pixel the paint misses or strays onto can be told
    // apart.
    for (int i = 0; i < W * H; i++) p[i] = marker;

    EXPECT_EQ(PaintDib(picture.get(), dc, 1, 1), 350);
    // Flushes GDI's batched drawing so the DIB section's memory holds the result before it is
    // read.
    GdiFlush();

    const BYTE* table = reinterpret_cast<const BYTE*>(picture.get()) + 40;
    const BYTE* bits = DibBits(picture.get());
    int wrong = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            // The 32-bit target keeps blue, green, red in the low three bytes; the top byte is
            // masked off.
            DWORD got = p[y * W + x] & 0xFFFFFF;
            DWORD want = marker;
            if (x >= 1 && x <= 480 && y >= 1 && y <= 350) {
                // Target row 1 is the picture's top row, which the bottom-up source stores last,
                // at (350 - 1) * 480; 480-byte rows need no padding.
                BYTE index = bits[(350 - y) * 480 + (x - 1)];   // bottom-up source
                const BYTE* q = table + 4 * index;
                want = (q[2] << 16) | (q[1] << 8) | q[0];
            }
            // Only the first five wrong pixels are reported, while wrong still counts all of them.
            if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got
                                                          << " instead of " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The bitmap is deselected before it is deleted, since GDI does not delete an object still
    // selected into a DC.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
}
#endif

}  // namespace
