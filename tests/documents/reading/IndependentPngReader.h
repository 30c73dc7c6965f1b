#pragma once
// The PNG files we write, read back by a decoder that is not ours (stb_image),
// as the tests check every file we write with an independent reader.
#include <string>

#include <stb_image.h>

#include "platform/BitmapCodec.h"

namespace quarvel::testkit {

// The picture in its stored channels; Width 0 when the bytes are no PNG.
inline TBitmap ReadPngIndependently(const std::string& png) {
    TBitmap bitmap;
    if (!png.starts_with("\x89PNG\r\n\x1A\n")) return bitmap;
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                            &w, &h, &channels, 0);
    if (!pixels) return bitmap;
    bitmap.Width = w;
    bitmap.Height = h;
    bitmap.Channels = channels;
    bitmap.Pixels = TPixelBuffer(pixels, static_cast<std::size_t>(w) * h * channels, stbi_image_free);
    return bitmap;
}

}  // namespace quarvel::testkit
