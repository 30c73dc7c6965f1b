// The bitmap decoder on any bytes: a picture or the German error; a decoded
// picture encodes as PNG, which an independent reader reads back to the same
// pixels, and the row-by-row conversion writes the same PNG (tried up to a
// million pixels: larger ones only slow the search down).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/BitmapCodec.h"
#include "platform/BmpHeader.h"
#include "tests/documents/reading/IndependentPngReader.h"
#include "tests/fuzz/FuzzTarget.h"

using namespace quarvel;

namespace {
constexpr std::int64_t kNoSideLimit = 1 << 30;
}  // namespace

QUARVEL_FUZZ_TARGET(Bitmap) {
    try {
        const TBitmap bitmap = DecodeBitmap(std::string_view(reinterpret_cast<const char*>(data), size));
        const std::uint64_t pixels = static_cast<std::uint64_t>(bitmap.Width) * static_cast<std::uint64_t>(bitmap.Height);
        if (pixels > kMaxBitmapPixels) std::abort();
        if (pixels <= 1000000) {
            const std::string png = EncodePng(bitmap);
            const TBitmap back = testkit::ReadPngIndependently(png);
            if (back.Width != bitmap.Width || back.Height != bitmap.Height || back.Channels != bitmap.Channels ||
                std::memcmp(back.Pixels.Data(), bitmap.Pixels.Data(), bitmap.Pixels.Size()) != 0)
                std::abort();
            // Runs row by row write the same file; and a limit below its size
            // refuses it. (Stored rows are decoded whole by stb_image, which
            // fills colours its table lacks from memory it never set: two
            // decodes of such a file may differ.)
            const std::string_view bytes(reinterpret_cast<const char*>(data), size);
            TBmpHeader header;
            if (!header.Read(bytes) || !header.IsRunLengthEncoded()) return 0;
            if (BmpToPng(bytes, {kNoSideLimit, png.size()}) != png) std::abort();
            try {
                BmpToPng(bytes, {kNoSideLimit, png.size() - 1});
                std::abort();
            } catch (const EBitmapError&) {
            }
        }
    } catch (const EBitmapError&) {
        // Not a picture we read: the attachment's error.
    }
    return 0;
}
