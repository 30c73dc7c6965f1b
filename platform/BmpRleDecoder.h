#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/BitmapCodec.h"
#include "platform/BmpHeader.h"

namespace quarvel {

// The rows of a BMP whose pixels are run-length encoded (BI_RLE8 or BI_RLE4, as
// Windows writes 256- and 16-colour pictures), one at a time: RGB, or RGBA
// when the runs leave pixels undrawn (those stay transparent, as browsers show
// them). Runs past a row's end are clipped. The runs only ever move right and
// on to later rows, so a first look along them, which draws nothing, finds
// where each row's runs begin and whether every pixel is drawn; a row then
// costs its own runs, and a picture never needs more memory than a row.
class TBmpRleRows {
public:
    // The header was read by the caller, and its pixel count checked against
    // kMaxBitmapPixels. A header that claims more pixels than the data could
    // draw is refused. Raises EBitmapError.
    TBmpRleRows(std::string_view bytes, const TBmpHeader& header);

    int Width() const { return static_cast<int>(FWidth); }
    int Height() const { return static_cast<int>(FHeight); }
    int Channels() const { return FChannels; }
    // Row `row` counted from the top: Width() * Channels() bytes at `out`.
    void ReadRow(int row, unsigned char* out);

private:
    static constexpr std::size_t kNoRuns = static_cast<std::size_t>(-1);
    // Where the runs of a row begin: their first byte and the column they start in.
    struct TRowStart {
        std::size_t At = kNoRuns;
        std::int64_t X = 0;
    };
    // Follows the runs from `at`, column x, on row y: calls draw(x, index) for
    // each pixel inside the picture; stops at the end of the data or the
    // bitmap, or when the runs leave row y once `oneRow` is set; without it,
    // notes where each row's runs begin.
    template <class TDraw>
    void Follow(std::size_t at, std::int64_t x, std::int64_t y, bool oneRow, TDraw&& draw);

    std::string_view FData;     // the runs
    std::string_view FPalette;  // BGR and a spare byte per colour
    bool FFour = false;         // BI_RLE4
    bool FTopDown = false;
    std::int64_t FWidth = 0, FHeight = 0;
    int FChannels = 3;
    std::vector<TRowStart> FStarts;  // by row in the order the runs draw them
    std::vector<unsigned char> FIndices, FDrawn;  // one row while it is read
};

// The whole picture at once (what the tests and the fuzz target compare).
TBitmap DecodeRleBitmap(std::string_view bytes, const TBmpHeader& header);

}  // namespace quarvel
