#include "platform/BmpRleDecoder.h"

#include <algorithm>
#include <cstdlib>

namespace quarvel {

namespace {

// The most pixels the runs may have to cover per byte of data (twice what a
// run can draw), and what a picture may have whatever its data.
constexpr std::uint64_t kMaxPixelsPerDataByte = 256;
constexpr std::uint64_t kAlwaysDrawable = 65536;

}  // namespace

TBmpRleRows::TBmpRleRows(std::string_view bytes, const TBmpHeader& h) {
    if (h.InfoBytes < 40 || (h.Compression == TBmpHeader::kRle8 ? h.BitsPerPixel != 8 : h.BitsPerPixel != 4))
        throw EBitmapError("Bild kann nicht gelesen werden: kein gültiges lauflängenkodiertes BMP");
    if (h.PixelOffset > bytes.size()) throw EBitmapError("Bild kann nicht gelesen werden: Bilddaten fehlen");
    // A run draws at most 255 pixels with two bytes, and what Windows writes
    // draws every pixel; a header that claims far more than its runs could
    // draw would cost time out of all proportion to the file.
    const std::uint64_t dataBytes = bytes.size() - h.PixelOffset;
    if (h.PixelCount() > kMaxPixelsPerDataByte * dataBytes + kAlwaysDrawable) throw EBitmapError(kBmpDataTooShort);
    const std::size_t maxColours = std::size_t{1} << h.BitsPerPixel;
    const std::size_t colours = h.ColoursUsed == 0 || h.ColoursUsed > maxColours ? maxColours : h.ColoursUsed;
    const std::size_t tableAt = TBmpHeader::kFileHeaderBytes + h.InfoBytes;
    const std::size_t tableEnd = std::min<std::size_t>({tableAt + 4 * colours, h.PixelOffset, bytes.size()});
    FPalette = bytes.substr(std::min(tableAt, bytes.size()), tableEnd > tableAt ? tableEnd - tableAt : 0);
    FData = bytes.substr(h.PixelOffset);
    FFour = h.Compression != TBmpHeader::kRle8;
    FTopDown = h.Height < 0;
    FWidth = h.Width;
    FHeight = std::abs(h.Height);
    FStarts.resize(static_cast<std::size_t>(FHeight));

    // Each pixel is drawn at most once (the runs never go back), so counting
    // the drawn ones says whether all are.
    std::uint64_t drawn = 0;
    Follow(0, 0, 0, false, [&](std::int64_t, unsigned) { ++drawn; });
    FChannels = drawn == h.PixelCount() ? 3 : 4;
    FIndices.resize(static_cast<std::size_t>(FWidth));
    FDrawn.resize(static_cast<std::size_t>(FWidth));
}

template <class TDraw>
void TBmpRleRows::Follow(std::size_t i, std::int64_t x, std::int64_t y, bool oneRow, TDraw&& draw) {
    const std::string_view data = FData;
    auto pixel = [&](unsigned value, std::int64_t k) {
        return FFour ? (k % 2 == 0 ? value >> 4 : value & 0x0F) : value;
    };
    const std::int64_t row = y;
    std::int64_t noted = -1;
    while (i + 2 <= data.size() && y < FHeight) {
        if (y != row && oneRow) return;
        if (!oneRow && y != noted) {
            FStarts[static_cast<std::size_t>(y)] = {i, x};
            noted = y;
        }
        const unsigned count = static_cast<unsigned char>(data[i]);
        const unsigned value = static_cast<unsigned char>(data[i + 1]);
        i += 2;
        if (count > 0) {
            // A run: the same index (RLE8) or two alternating ones (RLE4).
            // What passes the row's end is clipped.
            const std::int64_t end = std::min<std::int64_t>(x + count, FWidth);
            for (std::int64_t k = 0; x + k < end; ++k) draw(x + k, pixel(value, k));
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
            const std::size_t bytes = FFour ? (value + 1) / 2 : value;
            if (i + bytes > data.size()) return;
            for (unsigned k = 0; k < value; ++k, ++x) {
                const unsigned byte = static_cast<unsigned char>(data[i + (FFour ? k / 2 : k)]);
                if (x < FWidth) draw(x, pixel(byte, k));
            }
            i += bytes + (bytes % 2);
        }
    }
}

void TBmpRleRows::ReadRow(int row, unsigned char* out) {
    const std::int64_t y = FTopDown ? row : FHeight - 1 - row;
    std::fill(FIndices.begin(), FIndices.end(), 0);
    std::fill(FDrawn.begin(), FDrawn.end(), 0);
    const TRowStart& start = FStarts[static_cast<std::size_t>(y)];
    if (start.At != kNoRuns)
        Follow(start.At, start.X, y, true, [&](std::int64_t x, unsigned index) {
            FIndices[static_cast<std::size_t>(x)] = static_cast<unsigned char>(index);
            FDrawn[static_cast<std::size_t>(x)] = 1;
        });
    const auto* palette = reinterpret_cast<const unsigned char*>(FPalette.data());
    for (std::size_t x = 0; x < FIndices.size(); ++x, out += FChannels) {
        const std::size_t index = FIndices[x];
        if (4 * index + 3 <= FPalette.size()) {  // beyond the colour table: black
            out[0] = palette[4 * index + 2];
            out[1] = palette[4 * index + 1];
            out[2] = palette[4 * index];
        } else {
            out[0] = out[1] = out[2] = 0;
        }
        if (FChannels == 4) out[3] = FDrawn[x] ? 0xFF : 0;
    }
}

TBitmap DecodeRleBitmap(std::string_view bytes, const TBmpHeader& header) {
    TBmpRleRows rows(bytes, header);
    TBitmap bitmap;
    bitmap.Width = rows.Width();
    bitmap.Height = rows.Height();
    bitmap.Channels = rows.Channels();
    const std::size_t stride = static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Channels);
    bitmap.Pixels = TPixelBuffer(stride * static_cast<std::size_t>(bitmap.Height));
    for (int r = 0; r < bitmap.Height; ++r) rows.ReadRow(r, bitmap.Pixels.Data() + static_cast<std::size_t>(r) * stride);
    return bitmap;
}

}  // namespace quarvel
