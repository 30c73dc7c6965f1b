#pragma once
#include "common/OutputFile.h"
#include "documents/ChunkedText.h"

namespace quarvel {

// Text written to a TOutputFile in pieces.
class TTextOutput : public TChunkedText {
public:
    explicit TTextOutput(TOutputFile& file)
        : TChunkedText([&file](std::string_view bytes) { file.Write(bytes); }) {}
};

}  // namespace quarvel
