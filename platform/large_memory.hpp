// Memory for large arrays that are filled once and kept to the end of a run,
// such as the tables of quorbel-group. A request of at least LARGE_PAGE bytes
// is taken in whole large pages where the system offers them, so that filling
// it costs one page fault per 2 MiB rather than one per 4 KiB; on a list of a
// million lines those faults were a seventh of the reading thread's time.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

inline constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;
inline constexpr std::size_t CACHE_LINE = 64;

// Null when the memory cannot be had; aligned to CACHE_LINE at least.
// release_large takes what either gives.
void* allocate_large(std::size_t bytes) noexcept;
void release_large(void* memory) noexcept;

// For standard containers: std::vector<T, LargePageAllocator<T>>.
// Memory is aligned to at least a cache line.
template <class T>
struct LargePageAllocator {
    static_assert(alignof(T) <= CACHE_LINE);
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* memory = allocate_large(count * sizeof(T));
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) noexcept { release_large(memory); }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept { return true; }
};

}  // namespace platform
