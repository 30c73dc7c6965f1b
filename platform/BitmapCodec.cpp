#include "platform/BitmapCodec.h"

#include "platform/BmpRleDecoder.h"

#include <climits>
#include <memory>

#include <stb_image.h>
#include <stb_image_write.h>

namespace quarvel {

TBitmap DecodeBitmap(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > INT_MAX) throw EBitmapError("Bild kann nicht gelesen werden");
    // stb_image reads every BMP Windows writes but the run-length encoded ones.
    if (IsRleBitmap(bytes)) return DecodeRleBitmap(bytes);
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels))
        throw EBitmapError(std::string("Bild kann nicht gelesen werden: ") + stbi_failure_reason());
    if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxBitmapPixels)
        throw EBitmapError("Bild ist zu groß (mehr als 100 Millionen Bildpunkte)");
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &w, &h, &channels, 0),
                                                    stbi_image_free);
    if (!pixels) throw EBitmapError(std::string("Bild kann nicht gelesen werden: ") + stbi_failure_reason());
    TBitmap bitmap;
    bitmap.Width = w;
    bitmap.Height = h;
    bitmap.Channels = channels;
    bitmap.Pixels.assign(reinterpret_cast<const char*>(pixels.get()),
                         static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(channels));
    return bitmap;
}

std::string EncodePng(const TBitmap& bitmap) {
    if (bitmap.Width <= 0 || bitmap.Height <= 0 || bitmap.Channels < 1 || bitmap.Channels > 4 ||
        bitmap.Pixels.size() != static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Height) *
                                    static_cast<std::size_t>(bitmap.Channels))
        throw EBitmapError("Bild kann nicht als PNG gespeichert werden");
    std::string out;
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(sink, &out, bitmap.Width, bitmap.Height, bitmap.Channels, bitmap.Pixels.data(),
                                bitmap.Width * bitmap.Channels))
        throw EBitmapError("Bild kann nicht als PNG gespeichert werden");
    return out;
}

}  // namespace quarvel
