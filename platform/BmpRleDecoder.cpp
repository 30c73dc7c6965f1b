#include "platform/BmpRleDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quarvel {

namespace {

constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::size_t kFileHeaderBytes = 14;
// The most pixels the runs may have to cover per byte of data (twice what a
// run can draw), and what a picture may have whatever its data.
constexpr std::uint64_t kMaxPixelsPerDataByte = 256;
constexpr std::uint64_t kAlwaysDrawable = 65536;

std::uint32_t U32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

struct THeader {
    std::uint32_t InfoBytes = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;  // negative: rows top to bottom
    std::uint16_t BitsPerPixel = 0;
    std::uint32_t Compression = 0;
    std::uint32_t ColoursUsed = 0;
    std::uint32_t PixelOffset = 0;
};

// The header of a Windows BMP (an information header of 40 bytes or more).
bool ReadHeader(std::string_view b, THeader& h) {
    if (b.size() < kFileHeaderBytes + 40 || !b.starts_with("BM")) return false;
    h.PixelOffset = U32(b, 10);
    h.InfoBytes = U32(b, 14);
    if (h.InfoBytes < 40 || h.InfoBytes > b.size() - kFileHeaderBytes) return false;
    h.Width = static_cast<std::int32_t>(U32(b, 18));
    h.Height = static_cast<std::int32_t>(U32(b, 22));
    h.BitsPerPixel = U16(b, 28);
    h.Compression = U32(b, 30);
    h.ColoursUsed = U32(b, 46);
    return true;
}

// The picture as colour indices while the runs draw it, one byte a pixel (the
// colours come once at the end), and which pixels were drawn at all.
struct TCanvas {
    std::int64_t Width, Height;
    bool TopDown;
    std::string Indices;
    std::vector<bool> Drawn;
    std::uint64_t DrawnCount = 0;

    void Put(std::int64_t x, std::int64_t y, unsigned index) {
        if (x >= Width || y >= Height) return;  // clipped
        const std::int64_t row = TopDown ? y : Height - 1 - y;
        const auto at = static_cast<std::size_t>(row * Width + x);
        Indices[at] = static_cast<char>(index);
        if (!Drawn[at]) {
            Drawn[at] = true;
            ++DrawnCount;
        }
    }
};

void DecodeRuns(std::string_view data, bool four, TCanvas& canvas) {
    std::int64_t x = 0, y = 0;
    std::size_t i = 0;
    auto pixel = [&](unsigned value, std::int64_t k) {
        return four ? (k % 2 == 0 ? value >> 4 : value & 0x0F) : value;
    };
    while (i + 2 <= data.size() && y < canvas.Height) {
        const unsigned count = static_cast<unsigned char>(data[i]);
        const unsigned value = static_cast<unsigned char>(data[i + 1]);
        i += 2;
        if (count > 0) {
            // A run: the same index (RLE8) or two alternating ones (RLE4).
            // What passes the row's end is clipped.
            const std::int64_t end = std::min<std::int64_t>(x + count, canvas.Width);
            for (std::int64_t k = 0; x + k < end; ++k) canvas.Put(x + k, y, pixel(value, k));
            x += count;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // move right and up (further from the first row)
            if (i + 2 > data.size()) return;
            x += static_cast<unsigned char>(data[i]);
            y += static_cast<unsigned char>(data[i + 1]);
            i += 2;
        } else {  // `value` pixels as they are, padded to a 16-bit boundary
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (i + bytes > data.size()) return;
            for (unsigned k = 0; k < value; ++k, ++x) {
                const unsigned byte = static_cast<unsigned char>(data[i + (four ? k / 2 : k)]);
                if (x < canvas.Width) canvas.Put(x, y, pixel(byte, k));
            }
            i += bytes + (bytes % 2);
        }
    }
}

}  // namespace

bool IsRleBitmap(std::string_view bytes) {
    THeader h;
    return ReadHeader(bytes, h) && (h.Compression == kRle8 || h.Compression == kRle4);
}

TBitmap DecodeRleBitmap(std::string_view bytes) {
    THeader h;
    if (!ReadHeader(bytes, h) || (h.Compression == kRle8 && h.BitsPerPixel != 8) ||
        (h.Compression == kRle4 && h.BitsPerPixel != 4) || (h.Compression != kRle8 && h.Compression != kRle4))
        throw EBitmapError("Bild kann nicht gelesen werden: kein gültiges lauflängenkodiertes BMP");
    const std::int64_t width = h.Width;
    const std::int64_t height = std::abs(h.Height);
    if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxBitmapPixels)
        throw EBitmapError(width <= 0 || height <= 0 ? "Bild kann nicht gelesen werden: ungültige Größe"
                                                     : "Bild ist zu groß (mehr als 100 Millionen Bildpunkte)");
    if (h.PixelOffset > bytes.size()) throw EBitmapError("Bild kann nicht gelesen werden: Bilddaten fehlen");
    // A run draws at most 255 pixels with two bytes, and what Windows writes
    // draws every pixel; a header that claims far more than its runs could
    // draw would cost memory and time out of all proportion to the file.
    const std::uint64_t dataBytes = bytes.size() - h.PixelOffset;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixelsPerDataByte * dataBytes + kAlwaysDrawable)
        throw EBitmapError("Bild kann nicht gelesen werden: die Bilddaten reichen nicht für die angegebene Größe");
    const std::size_t maxColours = std::size_t{1} << h.BitsPerPixel;
    const std::size_t colours = h.ColoursUsed == 0 || h.ColoursUsed > maxColours ? maxColours : h.ColoursUsed;
    const std::size_t tableAt = kFileHeaderBytes + h.InfoBytes;
    const std::size_t tableEnd = std::min<std::size_t>({tableAt + 4 * colours, h.PixelOffset, bytes.size()});
    const std::string palette(bytes.substr(tableAt, tableEnd > tableAt ? tableEnd - tableAt : 0));

    const auto pixels = static_cast<std::size_t>(width * height);
    TCanvas canvas{width, height, h.Height < 0, std::string(pixels, '\0'), std::vector<bool>(pixels, false)};
    DecodeRuns(bytes.substr(h.PixelOffset), h.Compression == kRle4, canvas);

    // RGB when every pixel was drawn, else RGBA with the undrawn ones transparent.
    TBitmap bitmap;
    bitmap.Width = static_cast<int>(width);
    bitmap.Height = static_cast<int>(height);
    bitmap.Channels = canvas.DrawnCount == pixels ? 3 : 4;
    bitmap.Pixels.resize(pixels * static_cast<std::size_t>(bitmap.Channels));
    char* out = bitmap.Pixels.data();
    for (std::size_t p = 0; p < pixels; ++p, out += bitmap.Channels) {
        const unsigned index = static_cast<unsigned char>(canvas.Indices[p]);
        if (4 * std::size_t{index} + 3 <= palette.size()) {  // beyond the colour table: black
            const char* entry = palette.data() + 4 * index;
            out[0] = entry[2];
            out[1] = entry[1];
            out[2] = entry[0];
        }
        if (bitmap.Channels == 4) out[3] = canvas.Drawn[p] ? static_cast<char>(0xFF) : '\0';
    }
    return bitmap;
}

}  // namespace quarvel
