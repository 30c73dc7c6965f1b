#include "platform/BmpRleDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quarvel {

namespace {

constexpr std::uint32_t kRle8 = 1;
constexpr std::size_t kFileHeaderBytes = 14;
// The most pixels the runs may have to cover per byte of data (twice what a
// run can draw), and what a picture may have whatever its data.
constexpr std::uint64_t kMaxPixelsPerDataByte = 256;
constexpr std::uint64_t kAlwaysDrawable = 65536;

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

TBitmap DecodeRleBitmap(std::string_view bytes, const TBmpHeader& h) {
    if (h.InfoBytes < 40 || (h.Compression == kRle8 ? h.BitsPerPixel != 8 : h.BitsPerPixel != 4))
        throw EBitmapError("Bild kann nicht gelesen werden: kein gültiges lauflängenkodiertes BMP");
    const std::int64_t width = h.Width;
    const std::int64_t height = std::abs(h.Height);
    if (h.PixelOffset > bytes.size()) throw EBitmapError("Bild kann nicht gelesen werden: Bilddaten fehlen");
    // A run draws at most 255 pixels with two bytes, and what Windows writes
    // draws every pixel; a header that claims far more than its runs could
    // draw would cost memory and time out of all proportion to the file.
    const std::uint64_t dataBytes = bytes.size() - h.PixelOffset;
    if (h.PixelCount() > kMaxPixelsPerDataByte * dataBytes + kAlwaysDrawable) throw EBitmapError(kBmpDataTooShort);
    const std::size_t maxColours = std::size_t{1} << h.BitsPerPixel;
    const std::size_t colours = h.ColoursUsed == 0 || h.ColoursUsed > maxColours ? maxColours : h.ColoursUsed;
    const std::size_t tableAt = kFileHeaderBytes + h.InfoBytes;
    const std::size_t tableEnd = std::min<std::size_t>({tableAt + 4 * colours, h.PixelOffset, bytes.size()});
    const std::string palette(bytes.substr(tableAt, tableEnd > tableAt ? tableEnd - tableAt : 0));

    const auto pixels = static_cast<std::size_t>(width * height);
    TCanvas canvas{width, height, h.Height < 0, std::string(pixels, '\0'), std::vector<bool>(pixels, false)};
    DecodeRuns(bytes.substr(h.PixelOffset), h.Compression != kRle8, canvas);

    // RGB when every pixel was drawn, else RGBA with the undrawn ones transparent.
    TBitmap bitmap;
    bitmap.Width = static_cast<int>(width);
    bitmap.Height = static_cast<int>(height);
    bitmap.Channels = canvas.DrawnCount == pixels ? 3 : 4;
    bitmap.Pixels = TPixelBuffer(pixels * static_cast<std::size_t>(bitmap.Channels));
    unsigned char* out = bitmap.Pixels.Data();
    for (std::size_t p = 0; p < pixels; ++p, out += bitmap.Channels) {
        const unsigned index = static_cast<unsigned char>(canvas.Indices[p]);
        if (4 * std::size_t{index} + 3 <= palette.size()) {  // beyond the colour table: black
            const auto* entry = reinterpret_cast<const unsigned char*>(palette.data()) + 4 * index;
            out[0] = entry[2];
            out[1] = entry[1];
            out[2] = entry[0];
        }
        if (bitmap.Channels == 4) out[3] = canvas.Drawn[p] ? 0xFF : 0;
    }
    return bitmap;
}

}  // namespace quarvel
