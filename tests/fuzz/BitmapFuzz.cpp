// The bitmap decoder on any bytes: a picture or the German error, and a
// decoded picture encodes as PNG (tried up to a million pixels: the encoder is
// not what is searched here, and larger ones only slow the search down).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/BitmapCodec.h"
#include "tests/fuzz/FuzzTarget.h"

using namespace quarvel;

QUARVEL_FUZZ_TARGET(Bitmap) {
    try {
        const TBitmap bitmap = DecodeBitmap(std::string_view(reinterpret_cast<const char*>(data), size));
        if (static_cast<std::uint64_t>(bitmap.Width) * static_cast<std::uint64_t>(bitmap.Height) > kMaxBitmapPixels)
            std::abort();
        if (static_cast<std::uint64_t>(bitmap.Width) * static_cast<std::uint64_t>(bitmap.Height) <= 1000000)
            EncodePng(bitmap);
    } catch (const EBitmapError&) {
        // Not a picture we read: the attachment's error.
    }
    return 0;
}
