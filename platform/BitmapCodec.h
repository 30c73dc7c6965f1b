#pragma once
#include <cstddef>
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
// PNG file bytes of the picture, lossless, in its own pixel format; a PNG that
// would grow past maxBytes is refused as soon as it does.
std::string EncodePng(const TBitmap& bitmap, std::size_t maxBytes = SIZE_MAX);

// What a picture sent on may be: at most `MaxSide` pixels wide and high, and
// at most `MaxPngBytes` as PNG.
struct TBitmapLimits {
    std::int64_t MaxSide = 0;
    std::size_t MaxPngBytes = 0;
};
// The PNG of a BMP file's picture, as EncodePng(DecodeBitmap(bytes)) gives it.
// A picture with a side past the limit is refused before it is decoded, and
// one whose PNG grows past the limit as soon as it does. Run-length encoded
// pictures are decoded and encoded a row at a time, so they cost the PNG's
// size in memory, not their pixels'. Raises EBitmapError.
std::string BmpToPng(std::string_view bytes, const TBitmapLimits& limits);

}  // namespace quarvel
