#include "platform/BitmapCodec.h"

#include "platform/BmpHeader.h"
#include "platform/BmpRleDecoder.h"

#include <climits>
#include <cstdlib>

#include <stb_image.h>

namespace quarvel {

TBitmap DecodeBitmap(std::string_view bytes) {
    // Only BMP: the other formats a picture may have are sent as they are, and
    // a decoder that took them would turn a small compressed file into
    // hundreds of megabytes of pixels.
    TBmpHeader header;
    if (bytes.size() > INT_MAX || !header.Read(bytes)) throw EBitmapError("Bild kann nicht gelesen werden: keine BMP-Datei");
    if (header.PixelCount() == 0) throw EBitmapError("Bild kann nicht gelesen werden: ungültige Größe");
    if (header.PixelCount() > kMaxBitmapPixels) throw EBitmapError("Bild ist zu groß (mehr als 100 Millionen Bildpunkte)");
    if (header.IsRunLengthEncoded()) return DecodeRleBitmap(bytes, header);
    if (!header.HasStoredRows()) throw EBitmapError("Bild kann nicht gelesen werden: unbekannte Kompression des BMP");
    // The decoder reads missing rows as black, at the cost of the size the
    // header claims: a file of a few bytes would cost hundreds of megabytes.
    if (header.PixelOffset > bytes.size() || header.StoredRowBytes() > bytes.size() - header.PixelOffset)
        throw EBitmapError(kBmpDataTooShort);

    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels, 0);
    if (!pixels) throw EBitmapError(std::string("Bild kann nicht gelesen werden: ") + stbi_failure_reason());
    TBitmap bitmap;
    bitmap.Width = w;
    bitmap.Height = h;
    bitmap.Channels = channels;
    bitmap.Pixels = TPixelBuffer(
        pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(channels),
        stbi_image_free);
    return bitmap;
}

}  // namespace quarvel
