#include "platform/BitmapCodec.h"

#include "platform/BmpHeader.h"
#include "platform/BmpRleDecoder.h"
#include "platform/PngWriter.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <stb_image.h>

namespace quarvel {

namespace {

// The header of a BMP file this program reads, checked before anything is
// allocated for its pixels.
TBmpHeader CheckedHeader(std::string_view bytes) {
    // Only BMP: the other formats a picture may have are sent as they are, and
    // a decoder that took them would turn a small compressed file into
    // hundreds of megabytes of pixels.
    TBmpHeader header;
    if (bytes.size() > INT_MAX || !header.Read(bytes)) throw EBitmapError("Bild kann nicht gelesen werden: keine BMP-Datei");
    if (header.PixelCount() == 0) throw EBitmapError("Bild kann nicht gelesen werden: ungültige Größe");
    if (header.PixelCount() > kMaxBitmapPixels) throw EBitmapError("Bild ist zu groß (mehr als 100 Millionen Bildpunkte)");
    return header;
}

// The decoder's own reasons are English; what the user reads is German.
std::string StbFailure() {
    const std::string_view reason = stbi_failure_reason() ? stbi_failure_reason() : "";
    if (reason == "outofmem") return "Bild kann nicht gelesen werden: nicht genug Arbeitsspeicher";
    return "Bild kann nicht gelesen werden: beschädigte oder nicht unterstützte BMP-Datei";
}

TBitmap DecodeStoredRows(std::string_view bytes, const TBmpHeader& header) {
    if (!header.HasStoredRows()) throw EBitmapError("Bild kann nicht gelesen werden: unbekannte Kompression des BMP");
    // The decoder reads missing rows as black, at the cost of the size the
    // header claims: a file of a few bytes would cost hundreds of megabytes.
    if (header.PixelOffset > bytes.size() || header.StoredRowBytes() > bytes.size() - header.PixelOffset)
        throw EBitmapError(kBmpDataTooShort);

    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels, 0);
    if (!pixels) throw EBitmapError(StbFailure());
    TBitmap bitmap;
    bitmap.Width = w;
    bitmap.Height = h;
    bitmap.Channels = channels;
    bitmap.Pixels = TPixelBuffer(
        pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(channels),
        stbi_image_free);
    return bitmap;
}

}  // namespace

TBitmap DecodeBitmap(std::string_view bytes) {
    const TBmpHeader header = CheckedHeader(bytes);
    if (header.IsRunLengthEncoded()) return DecodeRleBitmap(bytes, header);
    return DecodeStoredRows(bytes, header);
}

std::string BmpToPng(std::string_view bytes, const TBitmapLimits& limits) {
    const TBmpHeader header = CheckedHeader(bytes);
    if (header.Width > limits.MaxSide || std::llabs(header.Height) > limits.MaxSide)
        throw EBitmapError(fmt::format("Bild ist zu groß (breiter oder höher als {} Bildpunkte)", limits.MaxSide));
    if (!header.IsRunLengthEncoded()) return EncodePng(DecodeStoredRows(bytes, header), limits.MaxPngBytes);
    TBmpRleRows rows(bytes, header);
    TPngWriter png(rows.Width(), rows.Height(), rows.Channels(), limits.MaxPngBytes);
    std::vector<unsigned char> row(static_cast<std::size_t>(rows.Width()) * static_cast<std::size_t>(rows.Channels()));
    for (int y = 0; y < rows.Height(); ++y) {
        rows.ReadRow(y, row.data());
        png.AddRow(row.data());
    }
    return png.Finish();
}

}  // namespace quarvel
