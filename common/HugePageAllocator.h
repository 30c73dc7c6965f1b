#pragma once
#include <cstddef>
#include <new>

namespace quarvel {

// Large blocks on 2 MiB pages where the kernel grants them: filling a fresh
// block of some hundred MiB (the members and index of an object of millions
// of members) otherwise costs one page fault per 4 KiB, more time than the
// filling itself. Small blocks come from operator new as usual.
void* AllocateHugePageBlock(std::size_t bytes);
void FreeHugePageBlock(void* block, std::size_t bytes) noexcept;
inline constexpr std::size_t kHugePageBlockFrom = std::size_t{4} << 20;

template <class T>
class THugePageAllocator {
    static constexpr bool kPlainNew = alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;

public:
    using value_type = T;

    THugePageAllocator() noexcept = default;
    template <class U>
    THugePageAllocator(const THugePageAllocator<U>&) noexcept {}
    // Built from any other allocator (nlohmann hands over std::allocator):
    // this one holds no state.
    template <class Other>
    explicit THugePageAllocator(const Other&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kHugePageBlockFrom) return static_cast<T*>(AllocateHugePageBlock(bytes));
        if constexpr (kPlainNew) return static_cast<T*>(::operator new(bytes));
        else return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kHugePageBlockFrom) FreeHugePageBlock(p, bytes);
        else if constexpr (kPlainNew) ::operator delete(p, bytes);
        else ::operator delete(p, bytes, std::align_val_t{alignof(T)});
    }

    template <class U>
    friend bool operator==(const THugePageAllocator&, const THugePageAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace quarvel
