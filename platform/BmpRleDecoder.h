#pragma once
#include <string_view>

#include "platform/BitmapCodec.h"

namespace quarvel {

// Whether the bytes are a BMP whose pixels are run-length encoded (BI_RLE8 or
// BI_RLE4, as Windows writes 256- and 16-colour pictures).
bool IsRleBitmap(std::string_view bytes);

// Decodes such a BMP: RGB, or RGBA when the runs leave pixels undrawn (those
// stay transparent, as browsers show them). Runs past a row's end are clipped.
// The pixel count is checked against kMaxBitmapPixels, and against what the
// data could draw, before anything is allocated for it. Raises EBitmapError.
TBitmap DecodeRleBitmap(std::string_view bytes);

}  // namespace quarvel
