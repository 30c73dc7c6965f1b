#include "common/HugePageAllocator.h"

#include <sys/mman.h>

namespace quarvel {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

void* AllocateHugePageBlock(std::size_t bytes) {
    void* block = ::operator new(bytes, std::align_val_t{kHugePage});
    // Only advice: where the kernel gives no large pages the block works as any other.
    ::madvise(block, (bytes + kHugePage - 1) / kHugePage * kHugePage, MADV_HUGEPAGE);
    return block;
}

void FreeHugePageBlock(void* block, std::size_t bytes) noexcept {
    ::operator delete(block, bytes, std::align_val_t{kHugePage});
}

}  // namespace quarvel
