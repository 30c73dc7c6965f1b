#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarvel {

// A header that claims more pixels than the file's data could hold or draw.
inline constexpr const char* kBmpDataTooShort =
    "Bild kann nicht gelesen werden: die Bilddaten reichen nicht für die angegebene Größe";

// The two headers of a Windows BMP file, as far as decoding needs them.
struct TBmpHeader {
    static constexpr std::size_t kFileHeaderBytes = 14;
    static constexpr std::uint32_t kRle8 = 1;  // the compression of 8-bit runs

    std::uint32_t InfoBytes = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;  // negative: rows top to bottom
    std::uint16_t BitsPerPixel = 0;
    std::uint32_t Compression = 0;
    std::uint32_t ColoursUsed = 0;
    std::uint32_t PixelOffset = 0;

    // Reads "BM", the file header and an information header of a size that
    // Windows or OS/2 write (12, 40, 52, 56, 64, 108 or 124 bytes); false when
    // the bytes are no BMP.
    bool Read(std::string_view bytes);

    // The number of pixels the header claims; 0 when a side is 0 or negative
    // (a negative height only turns the rows).
    std::uint64_t PixelCount() const;
    // The pixels are runs (BI_RLE8, BI_RLE4) rather than stored rows.
    bool IsRunLengthEncoded() const;
    // The pixels are stored row by row (BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS).
    bool HasStoredRows() const;
    // The bytes those rows take after the pixel offset: each row padded to 32
    // bits, the last one without its padding, as some writers leave it off.
    std::uint64_t StoredRowBytes() const;
};

}  // namespace quarvel
