#include <gtest/gtest.h>

#include "BitmapFiles.h"
#include "IndependentPngReader.h"

#include <random>
#include <string>

#include "platform/BitmapCodec.h"

using namespace quarvel;
using testkit::BmpFile;
using testkit::BmpStride;

namespace {

std::string DecodeError(const std::string& bytes) {
    try {
        DecodeBitmap(bytes);
    } catch (const EBitmapError& e) {
        return e.what();
    }
    return {};
}

const char* const kDataTooShort = "Bild kann nicht gelesen werden: die Bilddaten reichen nicht für die angegebene Größe";

}  // namespace

TEST(BitmapCodec, PngKeepsEveryPixelInEveryChannelCount) {
    std::mt19937 random(7);
    struct Case { int w, h; };
    // One pixel, odd widths, and a noisy picture larger than one IDAT chunk.
    const Case sizes[] = {{1, 1}, {3, 2}, {257, 5}, {600, 400}};
    for (int channels = 1; channels <= 4; ++channels)
        for (const Case& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << ", " << channels << " channels");
            TBitmap picture;
            picture.Width = size.w;
            picture.Height = size.h;
            picture.Channels = channels;
            picture.Pixels = TPixelBuffer(static_cast<std::size_t>(size.w) * size.h * channels);
            for (std::size_t i = 0; i < picture.Pixels.Size(); ++i)
                picture.Pixels[i] = static_cast<unsigned char>(size.w > 300 ? random() : i * 37 % 251);
            const TBitmap back = testkit::ReadPngIndependently(EncodePng(picture));
            ASSERT_EQ(back.Width, size.w);
            ASSERT_EQ(back.Height, size.h);
            ASSERT_EQ(back.Channels, channels);
            ASSERT_EQ(back.Pixels.Size(), picture.Pixels.Size());
            for (std::size_t i = 0; i < picture.Pixels.Size(); ++i)
                ASSERT_EQ(back.Pixels[i], picture.Pixels[i]) << "byte " << i;
        }
}

// Other picture formats are sent as they are; decoding them here would turn a
// small compressed file into hundreds of megabytes of pixels.
TEST(BitmapCodec, DecodesOnlyBmp) {
    TBitmap black;
    black.Width = black.Height = 64;
    black.Channels = 3;
    black.Pixels = TPixelBuffer(64 * 64 * 3);
    const std::string inputs[] = {EncodePng(black), "\xFF\xD8\xFF\xE0 jpeg", "GIF89a\x40\0\x40\0", "BM", ""};
    for (const std::string& bytes : inputs)
        EXPECT_EQ(DecodeError(bytes), "Bild kann nicht gelesen werden: keine BMP-Datei") << bytes.substr(0, 4);
}

// A header that claims rows its file does not hold is refused before decoding:
// the decoder would read them as black at the cost of the claimed size.
TEST(BitmapCodec, RowsTheHeaderClaimsMustBeInTheFile) {
    // Two rows of two pixels, each row padded to eight bytes.
    const std::string rows24 = std::string(6, '\x10') + std::string(2, '\0') + std::string(6, '\x30') + std::string(2, '\0');
    struct Case { const char* what; std::string bmp; bool decodes; };
    const Case cases[] = {
        {"3000 x 3000 at 24 bits, no pixels", BmpFile(3000, 3000, 24, 0, {}, {}), false},
        {"64 x 64 at 1 bit, a row short", BmpFile(64, 64, 1, 0, std::string(6, '\xFF'), std::string(BmpStride(64, 1) * 63, '\xAA')), false},
        {"2 x 2 at 24 bits, complete", BmpFile(2, 2, 24, 0, {}, rows24), true},
        {"2 x 2 at 24 bits, the last row without padding", BmpFile(2, 2, 24, 0, {}, rows24.substr(0, 14)), true},
        {"2 x 2 at 24 bits, a byte of the last row missing", BmpFile(2, 2, 24, 0, {}, rows24.substr(0, 13)), false},
        {"2 x 2 top-down at 24 bits", BmpFile(2, -2, 24, 0, {}, rows24), true},
        {"3 x 3 at 8 bits", BmpFile(3, 3, 8, 0, std::string(3, '\x80'), std::string("\0\0\0\0\0\0\0\0\0\0\0", 11)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.decodes) {
            EXPECT_EQ(DecodeError(c.bmp), "");
        } else {
            EXPECT_EQ(DecodeError(c.bmp), kDataTooShort);
        }
    }
}

TEST(BitmapCodec, ReadsTheOs2Header) {
    // 12-byte information header: 16-bit sides, a colour table of RGB triples.
    std::string bmp = "BM";
    auto u16 = [&](std::uint16_t v) { bmp.push_back(char(v & 0xFF)); bmp.push_back(char(v >> 8)); };
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bmp.push_back(char((v >> (8 * i)) & 0xFF)); };
    u32(26 + 8); u32(0); u32(26);
    u32(12); u16(2); u16(1); u16(1); u16(24);
    bmp += std::string("\x01\x02\x03\x04\x05\x06\0\0", 8);  // one row: two BGR pixels, padding
    const TBitmap picture = DecodeBitmap(bmp);
    ASSERT_EQ(picture.Width, 2);
    ASSERT_EQ(picture.Height, 1);
    ASSERT_EQ(picture.Channels, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture.Pixels.Data()), 6), "\x03\x02\x01\x06\x05\x04");
}

// A picture whose PNG passes the limit is refused as soon as it does; at the
// limit it is the PNG of the whole picture. 8-bit runs of colour noise here.
TEST(BitmapCodec, APngPastTheLimitIsRefused) {
    std::mt19937 random(5);
    std::string table;
    for (int i = 0; i < 256 * 3; ++i) table += static_cast<char>(random());
    std::string runs;
    for (int y = 0; y < 1000; ++y) {
        for (int piece = 0; piece < 10; ++piece) {  // 10 x 150 indices as they are
            runs += std::string("\0\x96", 2);
            for (int k = 0; k < 150; ++k) runs += static_cast<char>(random());
        }
        runs += std::string("\0\0", 2);
    }
    // 1.5 million random indices: no PNG of them is below 1.5 MB.
    const std::string bmp = testkit::MakeRleBmp(1500, 1000, 8, table, runs + std::string("\0\1", 2));
    const std::string png = EncodePng(DecodeBitmap(bmp));
    ASSERT_GT(png.size(), 1u << 20);
    EXPECT_EQ(BmpToPng(bmp, {8000, png.size()}), png);
    try {
        BmpToPng(bmp, {8000, 1u << 20});
        ADD_FAILURE() << "not refused";
    } catch (const EBitmapError& e) {
        EXPECT_STREQ(e.what(), "Bild ist zu groß (als PNG mehr als 1 MB)");
    }
}
