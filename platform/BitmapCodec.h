#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Exception.h"
#include "platform/PixelBuffer.h"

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
    TPixelBuffer Pixels;
};

// A header may claim any size, so the pixel count is checked before anything is
// allocated for it.
constexpr std::uint64_t kMaxBitmapPixels = 100'000'000;

// Decodes a Windows BMP file's bytes (stored rows of 1 to 32 bits, bit fields,
// runs of 4 or 8 bits); raises EBitmapError for anything else, and for a
// header that claims more pixels than the file holds.
TBitmap DecodeBitmap(std::string_view bytes);
// PNG file bytes of the picture, lossless, in its own pixel format.
std::string EncodePng(const TBitmap& bitmap);

}  // namespace quarvel
