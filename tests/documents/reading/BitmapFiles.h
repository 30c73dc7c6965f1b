#pragma once
// BMP files as Windows writes them, made by hand for the tests and the
// attachment benchmark: a file header, a 40-byte information header, the
// colour table and the pixel data as given.
#include <cstdint>
#include <string>

namespace quarvel::testkit {

// `rgbTable` holds RGB triples (written as BGR with a spare byte); `data` is
// the pixel data, stored rows or runs as the compression says (0 none, 1 RLE8,
// 2 RLE4).
inline std::string BmpFile(int w, int h, int bits, std::uint32_t compression, const std::string& rgbTable,
                           const std::string& data) {
    const auto colours = static_cast<std::uint32_t>(rgbTable.size() / 3);
    const std::uint32_t offset = 54 + 4 * colours;
    std::string b;
    b.reserve(offset + data.size());
    auto u16 = [&](std::uint16_t v) { b.push_back(char(v & 0xFF)); b.push_back(char(v >> 8)); };
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF)); };
    b += "BM";
    u32(offset + static_cast<std::uint32_t>(data.size())); u32(0); u32(offset);
    u32(40); u32(static_cast<std::uint32_t>(w)); u32(static_cast<std::uint32_t>(h)); u16(1); u16(static_cast<std::uint16_t>(bits));
    u32(compression); u32(static_cast<std::uint32_t>(data.size())); u32(2835); u32(2835); u32(colours); u32(0);
    for (std::uint32_t i = 0; i < colours; ++i) {
        b += rgbTable[3 * i + 2]; b += rgbTable[3 * i + 1]; b += rgbTable[3 * i]; b += '\0';
    }
    return b + data;
}

// Bytes of one stored row of `w` pixels at `bits` per pixel: padded to 32 bits.
inline std::size_t BmpStride(int w, int bits) { return (static_cast<std::size_t>(w) * bits + 31) / 32 * 4; }

// A 24-bit bottom-up BMP of the given pixels (RGB, rows top to bottom).
inline std::string MakeBmp(int w, int h, const std::string& rgb) {
    std::string data;
    for (int y = h - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < w; ++x) {
            const char* px = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            row += px[2]; row += px[1]; row += px[0];  // BGR
        }
        row.resize(BmpStride(w, 24), '\0');
        data += row;
    }
    return BmpFile(w, h, 24, 0, {}, data);
}

// A run-length encoded BMP (compression 1 with 8 bits, 2 with 4 bits) of the
// given colour table (RGB triples) and encoded pixel data.
inline std::string MakeRleBmp(int w, int h, int bits, const std::string& rgbTable, const std::string& data) {
    return BmpFile(w, h, bits, bits == 8 ? 1 : 2, rgbTable, data);
}

}  // namespace quarvel::testkit
