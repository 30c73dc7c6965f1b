#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace quarvel {

// Collects text and hands it to a sink in pieces of about 64 KiB, so writers
// append small strings cheaply while nothing grows with the size of the output.
class TChunkedText {
public:
    using TSink = std::function<void(std::string_view)>;
    explicit TChunkedText(TSink sink) : FSink(std::move(sink)) { FBuffer.reserve(kChunk + 4096); }
    TChunkedText(const TChunkedText&) = delete;
    TChunkedText& operator=(const TChunkedText&) = delete;

    // The buffer to append to; call Spill() now and then.
    std::string& Buffer() { return FBuffer; }
    void Spill() {
        if (FBuffer.size() >= kChunk) Flush();
    }
    TChunkedText& operator<<(std::string_view text) {
        FBuffer.append(text);
        Spill();
        return *this;
    }
    void Flush() {
        FSink(FBuffer);
        FBuffer.clear();
    }

    static constexpr std::size_t kChunk = 64 * 1024;

private:
    TSink FSink;
    std::string FBuffer;
};

}  // namespace quarvel
