#include "platform/PngWriter.h"

#include <fmt/format.h>

#include "platform/BitmapCodec.h"

#include <climits>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <zlib.h>

namespace quarvel {

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;  // deflate output per IDAT chunk

void AppendU32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void AppendChunk(std::string& out, const char* type, const unsigned char* data, std::size_t size) {
    AppendU32(out, static_cast<std::uint32_t>(size));
    out.append(type, 4);
    if (size > 0) out.append(reinterpret_cast<const char*>(data), size);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32_z(crc, data, size);
    AppendU32(out, static_cast<std::uint32_t>(crc));
}

// The neighbour (left a, above b, above left c) nearest to a + b - c.
inline unsigned char Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

[[noreturn]] void Refuse() { throw EBitmapError("Bild kann nicht als PNG gespeichert werden"); }

}  // namespace

// Compressed rows as IDAT chunks, one chunk whenever the output buffer is full.
class TIdatWriter {
public:
    explicit TIdatWriter(std::string& out) : FOut(out), FBuffer(kChunkBytes) {
        // A fast level: this runs while the window waits, and on a photo the
        // default level takes ten times as long for a tenth less. Level 2 is as
        // fast as level 1 and writes scanned pages a tenth smaller.
        if (deflateInit(&FStream, 2) != Z_OK) Refuse();
    }
    ~TIdatWriter() { deflateEnd(&FStream); }
    TIdatWriter(const TIdatWriter&) = delete;
    TIdatWriter& operator=(const TIdatWriter&) = delete;

    void Write(const unsigned char* data, std::size_t size, bool last) {
        FStream.next_in = const_cast<Bytef*>(data);
        FStream.avail_in = static_cast<uInt>(size);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            FStream.next_out = FBuffer.data() + FFilled;
            FStream.avail_out = static_cast<uInt>(FBuffer.size() - FFilled);
            const int rc = deflate(&FStream, flush);
            if (rc == Z_STREAM_ERROR) Refuse();
            FFilled = FBuffer.size() - FStream.avail_out;
            if (FFilled == FBuffer.size() || (rc == Z_STREAM_END && FFilled > 0)) {
                AppendChunk(FOut, "IDAT", FBuffer.data(), FFilled);
                FFilled = 0;
            }
            if (rc == Z_STREAM_END || (!last && FStream.avail_in == 0 && FStream.avail_out > 0)) return;
        }
    }

private:
    std::string& FOut;
    std::vector<unsigned char> FBuffer;
    std::size_t FFilled = 0;
    z_stream FStream{};
};

TPngWriter::TPngWriter(int width, int height, int channels, std::size_t maxBytes)
    : FHeight(height), FChannels(static_cast<std::size_t>(channels)), FMaxBytes(maxBytes) {
    FStride = static_cast<std::size_t>(width) * FChannels;
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4 || FStride >= UINT_MAX) Refuse();
    static constexpr unsigned char kColourType[5] = {0, 0, 4, 2, 6};  // by channels: grey, grey + alpha, RGB, RGBA
    FOut = "\x89PNG\r\n\x1A\n";
    unsigned char header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
        header[4 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
    }
    header[8] = 8;  // bits per channel
    header[9] = kColourType[channels];
    AppendChunk(FOut, "IHDR", header, sizeof header);
    FFiltered.assign(FStride + 1, 0);
    FFiltered[0] = 4;
    FPrevious.assign(FStride, 0);
    FIdat = std::make_unique<TIdatWriter>(FOut);
}

TPngWriter::~TPngWriter() = default;

void TPngWriter::CheckSize() const {
    if (FOut.size() > FMaxBytes)
        throw EBitmapError(fmt::format("Bild ist zu groß (als PNG mehr als {} MB)", FMaxBytes >> 20));
}

void TPngWriter::AddRow(const unsigned char* cur) {
    if (FRows >= FHeight) Refuse();
    // Every row with the Paeth filter (the row above and the pixel to the left
    // predict each byte): small output for drawings and photos alike, one pass.
    // Without a row above the predictor is the pixel to the left, and at the
    // left edge the pixel above.
    const std::size_t bpp = FChannels;
    unsigned char* filtered = FFiltered.data() + 1;
    if (FRows == 0) {
        for (std::size_t i = 0; i < FStride; ++i)
            filtered[i] = static_cast<unsigned char>(cur[i] - (i >= bpp ? cur[i - bpp] : 0));
    } else {
        const unsigned char* up = FPrevious.data();
        for (std::size_t i = 0; i < bpp; ++i) filtered[i] = static_cast<unsigned char>(cur[i] - up[i]);
        for (std::size_t i = bpp; i < FStride; ++i)
            filtered[i] = static_cast<unsigned char>(cur[i] - Paeth(cur[i - bpp], up[i], up[i - bpp]));
    }
    std::copy(cur, cur + FStride, FPrevious.begin());
    ++FRows;
    FIdat->Write(FFiltered.data(), FFiltered.size(), FRows == FHeight);
    CheckSize();
}

std::string TPngWriter::Finish() {
    if (FRows != FHeight) Refuse();
    FIdat.reset();
    AppendChunk(FOut, "IEND", nullptr, 0);
    CheckSize();
    return std::move(FOut);
}

std::string EncodePng(const TBitmap& bitmap, std::size_t maxBytes) {
    const std::size_t stride = static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Channels);
    if (bitmap.Width <= 0 || bitmap.Height <= 0 || bitmap.Pixels.Size() != stride * static_cast<std::size_t>(bitmap.Height))
        Refuse();
    TPngWriter png(bitmap.Width, bitmap.Height, bitmap.Channels, maxBytes);
    for (int y = 0; y < bitmap.Height; ++y) png.AddRow(bitmap.Pixels.Data() + static_cast<std::size_t>(y) * stride);
    return png.Finish();
}

}  // namespace quarvel
