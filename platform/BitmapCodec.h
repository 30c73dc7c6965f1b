#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Exception.h"

namespace quarvel {

class EBitmapError : public EQuarvel {
public:
    using EQuarvel::EQuarvel;
    const char* ClassName() const noexcept override { return "EBitmapError"; }
};

// A decoded picture: 8-bit channels (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA),
// rows top to bottom.
struct TBitmap {
    int Width = 0;
    int Height = 0;
    int Channels = 0;
    std::string Pixels;
};

// A header may claim any size, so the pixel count is checked before anything is
// allocated for it.
constexpr std::uint64_t kMaxBitmapPixels = 100'000'000;

// Decodes a BMP, PNG, JPEG or GIF file's bytes; raises EBitmapError.
TBitmap DecodeBitmap(std::string_view bytes);
// PNG file bytes of the picture, lossless, in its own pixel format.
std::string EncodePng(const TBitmap& bitmap);

}  // namespace quarvel
