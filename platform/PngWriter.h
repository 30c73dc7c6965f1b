#pragma once
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace quarvel {

class TIdatWriter;

// A PNG file written a row at a time, top to bottom, so a picture never needs
// to be whole in memory: 8-bit channels (1 grey, 2 grey + alpha, 3 RGB,
// 4 RGBA), every row with the Paeth filter. A file that would grow past
// `maxBytes` is refused as soon as it does. Raises EBitmapError.
class TPngWriter {
public:
    TPngWriter(int width, int height, int channels, std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
    ~TPngWriter();
    TPngWriter(const TPngWriter&) = delete;
    TPngWriter& operator=(const TPngWriter&) = delete;

    // The next row: width * channels bytes.
    void AddRow(const unsigned char* pixels);
    // The file, once every row was added.
    std::string Finish();

private:
    void CheckSize() const;

    int FHeight = 0;
    int FRows = 0;
    std::size_t FStride = 0, FChannels = 0, FMaxBytes = 0;
    std::string FOut;
    std::vector<unsigned char> FFiltered;  // the filter type, then the filtered row
    std::vector<unsigned char> FPrevious;  // the row above
    std::unique_ptr<TIdatWriter> FIdat;
};

}  // namespace quarvel
