#pragma once
#include <string_view>

#include "platform/BitmapCodec.h"
#include "platform/BmpHeader.h"

namespace quarvel {

// Decodes a BMP whose pixels are run-length encoded (BI_RLE8 or BI_RLE4, as
// Windows writes 256- and 16-colour pictures), whose header the caller read
// and whose pixel count it checked against kMaxBitmapPixels: RGB, or RGBA when
// the runs leave pixels undrawn (those stay transparent, as browsers show
// them). Runs past a row's end are clipped. A header that claims more pixels
// than the data could draw is refused before anything is allocated for it.
// Raises EBitmapError.
TBitmap DecodeRleBitmap(std::string_view bytes, const TBmpHeader& header);

}  // namespace quarvel
