/*
 * Reads the fixed little-endian fields of a BMP's file header and information header out of raw
 * bytes, then answers questions about pixel count, compression and how many bytes stored rows
 * need. Read must succeed before the other methods mean anything, since they derive everything
 * from the fields it sets.
 */
#include "platform/BmpHeader.h"

#include <cstdlib>

namespace quarvel {

namespace {

constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kRgb = 0, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

std::uint32_t U32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

bool KnownInfoSize(std::uint32_t bytes) {
    for (const std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (bytes == known) return true;
    return false;
}

}  // namespace

bool TBmpHeader::Read(std::string_view b) {
    // At least 18 bytes make the information header's size field, at offset 14, readable.
    if (b.size() < kFileHeaderBytes + 4 || !b.starts_with("BM")) return false;
    PixelOffset = U32(b, 10);
    InfoBytes = U32(b, 14);
    // Requiring the whole information header to be present keeps every later field read inside the
    // bytes.
    if (!KnownInfoSize(InfoBytes) || b.size() < kFileHeaderBytes + InfoBytes) return false;
    if (InfoBytes == kCoreHeaderBytes) {  // OS/2: 16-bit sides, no compression
        Width = U16(b, 18);
        Height = U16(b, 20);
        BitsPerPixel = U16(b, 24);
        Compression = kRgb;
        ColoursUsed = 0;
        return true;
    }
    Width = static_cast<std::int32_t>(U32(b, 18));
    Height = static_cast<std::int32_t>(U32(b, 22));
    BitsPerPixel = U16(b, 28);
    Compression = U32(b, 30);
    ColoursUsed = U32(b, 46);
    return true;
}

std::uint64_t TBmpHeader::PixelCount() const {
    if (Width <= 0 || Height == 0) return 0;
    return static_cast<std::uint64_t>(Width) * static_cast<std::uint64_t>(std::llabs(Height));
}

bool TBmpHeader::IsRunLengthEncoded() const { return Compression == kRle8 || Compression == kRle4; }

bool TBmpHeader::HasStoredRows() const {
    return Compression == kRgb || Compression == kBitFields || Compression == kAlphaBitFields;
}

std::uint64_t TBmpHeader::StoredRowBytes() const {
    if (PixelCount() == 0) return 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(Width) * BitsPerPixel;
    const std::uint64_t stride = (bits + 31) / 32 * 4;
    // Rows are padded to whole 32-bit words, the last counted without padding: width 3 at 24 bits
    // is 72 bits, a stride of 12, so two rows need 12 + 9 = 21 bytes.
    return stride * (static_cast<std::uint64_t>(std::llabs(Height)) - 1) + (bits + 7) / 8;
}

}  // namespace quarvel
