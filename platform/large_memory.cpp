#include "large_memory.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace platform {

void* allocate_large(std::size_t bytes) noexcept {
    if (bytes < LARGE_PAGE) {
        // Aligned to a cache line, as a large page is: an element that fits
        // one never spans two.
        const std::size_t rounded = (bytes + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
        return std::aligned_alloc(CACHE_LINE, rounded == 0 ? CACHE_LINE : rounded);
    }
    // Whole, aligned large pages: the system can back only those with one.
    const std::size_t rounded = (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
    if (rounded < bytes) return nullptr;
    void* memory = std::aligned_alloc(LARGE_PAGE, rounded);
    // Only a hint: where the system refuses, the memory is the same, in small pages.
    if (memory != nullptr) ::madvise(memory, rounded, MADV_HUGEPAGE);
    return memory;
}

void release_large(void* memory) noexcept { std::free(memory); }

}  // namespace platform
