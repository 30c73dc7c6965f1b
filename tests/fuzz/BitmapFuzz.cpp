// The bitmap decoder on any bytes: a picture or the German error; a decoded
// picture encodes as PNG, which an independent reader reads back to the same
// pixels (tried up to a million pixels: larger ones only slow the search down).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/BitmapCodec.h"
#include "tests/attachments/IndependentPngReader.h"
#include "tests/fuzz/FuzzTarget.h"

using namespace quarvel;

QUARVEL_FUZZ_TARGET(Bitmap) {
    try {
        const TBitmap bitmap = DecodeBitmap(std::string_view(reinterpret_cast<const char*>(data), size));
        const std::uint64_t pixels = static_cast<std::uint64_t>(bitmap.Width) * static_cast<std::uint64_t>(bitmap.Height);
        if (pixels > kMaxBitmapPixels) std::abort();
        if (pixels <= 1000000) {
            const TBitmap back = testkit::ReadPngIndependently(EncodePng(bitmap));
            if (back.Width != bitmap.Width || back.Height != bitmap.Height || back.Channels != bitmap.Channels ||
                std::memcmp(back.Pixels.Data(), bitmap.Pixels.Data(), bitmap.Pixels.Size()) != 0)
                std::abort();
        }
    } catch (const EBitmapError&) {
        // Not a picture we read: the attachment's error.
    }
    return 0;
}
