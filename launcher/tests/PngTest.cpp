// The PNG reader: each transformation on a small file with the pixels worked
// out by hand, and damaged files (truncated, bad signature, bad check sums,
// absurd sizes) that must give no image and no crash.

#include <gtest/gtest.h>

#include <random>

#include "../../platform/tests/TestFolder.h"
#include "PngFiles.h"
#include "launcher/dw_gdi_renderer.h"
#include "launcher/dw_load_png.h"
#include "platform/Files.h"

namespace {

// Channels stand in the byte order of the surface's memory, blue first. They are ints so that a
// failed comparison prints numbers rather than characters, and so that expected values can be
// written as plain arithmetic.
struct Pixel {
    int b, g, r, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
    return os << "(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}

// Copies the pixels out row by row from the top, 4 bytes each. The flush must come before the data
// is read, and rows are found by the stride, because cairo may pad a row beyond width * 4.
std::vector<Pixel> PixelsOf(cairo_surface_t* s)
{
    std::vector<Pixel> out;
    cairo_surface_flush(s);
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(s); ++x) {
            const unsigned char* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
            out.push_back({p[0], p[1], p[2], p[3]});
        }
    return out;
}

// libpng's composition of a sample on a background, rounded.
int Composed(int fg, int alpha, int bg) { return (fg * alpha + bg * (255 - alpha) + 127) / 255; }

// Each case is written by WritePng, read back and compared with pixels worked out by hand. For
// colour with alpha, 100 at alpha 128 gives 100 * 128 / 256 = 50, and even an opaque 255 becomes
// 255 * 255 / 256 = 254. In the 2-bit case the samples 2 and 1 are multiplied by 85, giving 170
// and 85. With 5 significant bits 0xF8, 0x80 and 0x08 move down by 3 to 31, 16 and 1.
TEST(PngReader, TransformsEveryKindOfImageIntoPremultipliedBgra)
{
    // Trailing picture values are positional: palette, palette alpha, transparent grey,
    // significant bits, background grey. So {}, {}, -1, 0, 200 sets only the background, where
    // grey 100 at alpha 128 gives (12800 + 25400 + 127) / 255 = 150.
    struct Case {
        const char* what;
        PngPicture picture;
        std::vector<Pixel> want;
    } cases[] = {
        {"colour", {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {10, 20, 30, 200, 100, 0}},
            {{30, 20, 10, 255}, {0, 100, 200, 255}}},
        {"colour with alpha: colours times alpha / 256",
            {2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {100, 50, 0, 128, 255, 255, 255, 255}},
            {{0, 25, 50, 128}, {254, 254, 254, 255}}},
        {"16-bit samples are cut to their high byte",
            {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0xAB, 0xCD, 0x12, 0x34, 0xFF, 0x01}}, {{0xFF, 0x12, 0xAB, 255}}},
        {"1-bit grey", {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {0b10100000}},
            {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"2-bit grey is spread to 8 bits", {2, 1, PNG_COLOR_TYPE_GRAY, 2, false, {0b10010000}},
            {{170, 170, 170, 255}, {85, 85, 85, 255}}},
        {"16-bit grey", {1, 1, PNG_COLOR_TYPE_GRAY, 16, false, {0x12, 0x34}}, {{0x12, 0x12, 0x12, 255}}},
        {"grey with a transparent value: composed on black without a background",
            {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {50, 100}, {}, {}, 50},
            {{0, 0, 0, 255}, {100, 100, 100, 255}}},
        {"grey with alpha on the file's background",
            {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {100, 128, 30, 0}, {}, {}, -1, 0, 200},
            {{Composed(100, 128, 200), Composed(100, 128, 200), Composed(100, 128, 200), 255}, {200, 200, 200, 255}}},
        {"grey with alpha on black", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {100, 128}},
            {{Composed(100, 128, 0), Composed(100, 128, 0), Composed(100, 128, 0), 255}}},
        {"palette", {3, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {0x01, 0x20}, {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}}},
            {{0, 0, 255, 255}, {0, 255, 0, 255}, {3, 2, 1, 255}}},
        {"palette with transparency: alpha, premultiplied",
            {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1, 2}, {{255, 0, 0}, {0, 255, 0}, {200, 100, 50}}, {0, 255, 128}},
            {{0, 0, 0, 0}, {0, 254, 0, 255}, {25, 50, 100, 128}}},
        {"significant bits: samples shifted down to them",
            {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {0xF8, 0x80, 0x08}, {}, {}, -1, 5}, {{1, 16, 31, 255}}},
    };
    for (const Case& c : cases) {
        dw_surface image;
        // An exception is caught here so that the failure names the case.
        ASSERT_NO_THROW(image = dw_load_png(WritePng(c.picture))) << c.what;
        ASSERT_TRUE(image) << c.what;
        // The sides are checked apart from the pixels, since a flat list of pixels is the same for
        // 2 by 1 as for 1 by 2.
        EXPECT_EQ(cairo_image_surface_get_width(image.get()), c.picture.width) << c.what;
        EXPECT_EQ(cairo_image_surface_get_height(image.get()), c.picture.height) << c.what;
        EXPECT_EQ(PixelsOf(image.get()), c.want) << c.what;
    }
}

// Every pixel gets its own colour, so a misplaced pixel, a missing pass or a flipped row changes
// the result. At 9 by 7 each of the seven Adam7 passes holds at least one pixel, and the largest
// samples, 160 and 180, still fit in 8 bits.
TEST(PngReader, InterlacedImagesComeWholeAndTopRowFirst)
{
    PngPicture picture{9, 7, PNG_COLOR_TYPE_RGB, 8, true, {}};
    std::vector<Pixel> want;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            picture.samples.insert(picture.samples.end(), {std::uint8_t(x * 20), std::uint8_t(y * 30), std::uint8_t(x + y)});
            want.push_back({x + y, y * 30, x * 20, 255});
        }
    dw_surface image = dw_load_png(WritePng(picture));
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelsOf(image.get()), want);
}

// The file forms: a file read through the platform, the renderer's table.
TEST(PngReader, FilesAndTheRenderer)
{
    TestFolder folder;
    const std::string png = WritePng({2, 2, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    ASSERT_TRUE(WriteFileAtomically(folder.Path() + "skin.PNG", png));
    // The two direct loads show that a missing file gives an empty surface and not an exception,
    // which would end the test.
    EXPECT_TRUE(dw_load_png_file(folder.Path() + "skin.PNG"));
    EXPECT_FALSE(dw_load_png_file(folder.Path() + "missing.png"));
    dw_gdi_renderer renderer;
    const int id = renderer.LoadImageFile(folder.Path() + "skin.PNG", 0);
    ASSERT_NE(id, -1);
    // The second row starts at sample 7, so its second pixel is 10, 11, 12.
    EXPECT_EQ(renderer.PixelAt(id, 1, 1), RGB(10, 11, 12));
    // The closing IEND chunk takes 12 bytes, so cutting 5 removes its check sum and the last
    // letter of its type. The pixel data is still complete, yet the file must be refused.
    ASSERT_TRUE(WriteFileAtomically(folder.Path() + "bad.png", png.substr(0, png.size() - 5)));
    EXPECT_EQ(renderer.LoadImageFile(folder.Path() + "bad.png", 0), -1) << "damage is no image";
}

// The few kinds of damage, each of which must give no image.
enum Damage { kTruncated, kBadSignature, kBadChecksum, kAbsurdSize };

// Returns a damaged copy and leaves good alone. Each kind has to change the file for certain,
// because the caller fails on any result that still loads. The generator is taken by reference so
// that its sequence runs on from round to round.
std::string Damaged(const std::string& good, Damage kind, std::mt19937& random)
{
    std::string bytes = good;
    const std::vector<PngChunk> chunks = PngChunks(good);
    switch (kind) {
    case kTruncated:
        // The new length is 0 to size - 1, so at least one byte is lost and the empty file is
        // possible too.
        return bytes.substr(0, random() % bytes.size());
    case kBadSignature: {
        const std::size_t at = random() % 8;
        // The mask is 1 to 255; a mask of 0 would leave the signature whole.
        bytes[at] = static_cast<char>(bytes[at] ^ (1 + random() % 255));
        return bytes;
    }
    case kBadChecksum: {
        // A critical chunk: its data or its check sum, one bit.
        std::vector<PngChunk> critical;
        // Other chunks such as tRNS or bKGD are left out: by default libpng only warns about a bad
        // check sum there and drops the chunk, so the image would still load.
        for (const PngChunk& c : chunks)
            if (c.type == "IHDR" || c.type == "PLTE" || c.type == "IDAT" || c.type == "IEND")
                critical.push_back(c);
        const PngChunk& c = critical[random() % critical.size()];
        // Offset + 8 skips the length and type fields, and the 4 extra bytes are the check sum.
        // For IEND, whose length is 0, only the check sum can be hit.
        const std::size_t at = c.offset + 8 + random() % (c.length + 4);
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
        return bytes;
    }
    case kAbsurdSize: {
        // Zero sides, sides one past 16384, sides with the top bit set, and pairs whose sides pass
        // alone but whose product is too large: 4097 * 4097 is 16785409, just over 2^24 pixels.
        static const std::uint32_t sides[][2] = {
            {0, 1}, {1, 0}, {16385, 1}, {1, 16385}, {0x7FFFFFFF, 1}, {0x80000000, 1}, {0xFFFFFFFF, 0xFFFFFFFF},
            {16384, 16384}, {16384, 1025}, {4097, 4097}, {100000, 100000},
        };
        const auto& s = sides[random() % std::size(sides)];
        // IHDR is the first chunk and its data begins with width, then height. The check sum is
        // renewed afterwards, so that the sizes are what the reader refuses and not a bad sum.
        WriteBig32(bytes, chunks[0].offset + 8, s[0]);
        WriteBig32(bytes, chunks[0].offset + 12, s[1]);
        FixChunkCrc(bytes, chunks[0]);
        return bytes;
    }
    }
    return bytes;
}

TEST(PngReader, DamagedFilesGiveNoImageAndNoCrash)
{
    std::vector<std::string> goods;
    // The pictures differ in colour type, depth and interlacing so that the files hold different
    // chunks. Sample counts follow from the sizes, for instance 5 * 4 * 4 = 80 and 9 * 9 * 6 =
    // 486; the palette picture gives 3 of its 6 bytes and WritePng fills the rest with zeros.
    for (const PngPicture& picture : {
             PngPicture{5, 4, PNG_COLOR_TYPE_RGBA, 8, false, std::vector<std::uint8_t>(80, 7)},
             PngPicture{9, 9, PNG_COLOR_TYPE_RGB, 16, true, std::vector<std::uint8_t>(486, 99)},
             PngPicture{7, 3, PNG_COLOR_TYPE_PALETTE, 2, false, {0x1B, 0x00, 0xE4}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0}},
                 {10, 20}},
             PngPicture{4, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, std::vector<std::uint8_t>(32, 200), {}, {}, -1, 6, 17},
         })
        goods.push_back(WritePng(picture));
    // Without this check a reader that refused everything would pass the rounds below.
    for (const std::string& good : goods)
        ASSERT_TRUE(dw_load_png(good)) << "the undamaged files load";

    // The fixed seed repeats the same damage on every run, so a round named in a failure can be
    // found again.
    std::mt19937 random(20101109);
    int refusedByLibpng = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string& good = goods[random() % goods.size()];
        const auto kind = static_cast<Damage>(random() % 4);
        const std::string bytes = Damaged(good, kind, random);
        // Declared anew each round: when the reader throws, nothing is assigned and the surface
        // stays empty. Both an empty result and a png_exception therefore count as refusal, while
        // any other exception fails the test.
        dw_surface image;
        try {
            image = dw_load_png(bytes);
        } catch (const png_exception&) {
            ++refusedByLibpng;
        }
        ASSERT_FALSE(image) << "damage " << kind << " in round " << i;
    }
    // Three of the four kinds, about 1500 rounds, nearly always leave the signature whole. The
    // bound of 1000 leaves room for chance and for files cut inside the signature.
    EXPECT_GT(refusedByLibpng, 1000) << "most damage is found by the reader, not by the signature test";
}

TEST(PngReader, AClaimedSizeBeyondTheBoundIsRefusedBeforeThePixelsAreAllocated)
{
    // 16384 by 16384 is 1 GiB of pixels: refused by the 64-bit size check
    // although each side is allowed.
    std::string bytes = WritePng({1, 1, PNG_COLOR_TYPE_RGBA, 8, false, {1, 2, 3, 4}});
    const PngChunk ihdr = PngChunks(bytes)[0];
    WriteBig32(bytes, ihdr.offset + 8, 16384);
    WriteBig32(bytes, ihdr.offset + 12, 16384);
    FixChunkCrc(bytes, ihdr);
    // The message is compared as well, since an exception alone could come from the missing pixel
    // data instead of the size check.
    try {
        dw_load_png(bytes);
        FAIL() << "no error";
    } catch (const png_exception& e) {
        EXPECT_STREQ(e.what(), "image size out of bounds");
    }
    // These stand outside the try block: input without a full 8-byte signature must return null
    // and not throw.
    EXPECT_EQ(dw_load_png("\x89PNG\r\n\x1a"), nullptr) << "shorter than the signature";
    EXPECT_EQ(dw_load_png(""), nullptr);
}

}  // namespace
