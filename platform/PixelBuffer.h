#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace quarvel {

// The bytes of a decoded picture, kept where the decoder allocated them: a
// picture of hundreds of megabytes is never copied on its way to the encoder.
class TPixelBuffer {
public:
    using TRelease = void (*)(void*);

    TPixelBuffer() = default;
    // `size` bytes of zero.
    explicit TPixelBuffer(std::size_t size) : FData(static_cast<unsigned char*>(std::calloc(size, 1)), std::free), FSize(size) {
        if (!FData && size > 0) throw std::bad_alloc();
    }
    // Takes over `size` bytes that `release` frees.
    TPixelBuffer(unsigned char* data, std::size_t size, TRelease release) : FData(data, release), FSize(size) {}

    unsigned char* Data() { return FData.get(); }
    const unsigned char* Data() const { return FData.get(); }
    std::size_t Size() const { return FSize; }
    unsigned char& operator[](std::size_t i) { return FData.get()[i]; }
    unsigned char operator[](std::size_t i) const { return FData.get()[i]; }

private:
    std::unique_ptr<unsigned char, TRelease> FData{nullptr, std::free};
    std::size_t FSize = 0;
};

}  // namespace quarvel
