#include "heap_block.hpp"

#include <cstdlib>

#include "system_seam.hpp"

namespace platform {

void BlockRelease::operator()(std::byte* block) const noexcept { std::free(block); }

HeapBlock allocate_block(std::size_t size) {
    if (next_call_fails(FaultKind::allocation)) return HeapBlock{};
    if (size == 0 || size > MAX_BLOCK_SIZE) return HeapBlock{};
    // malloc, not a nothrow new: that still builds an exception inside, and
    // with the heap exhausted building it ends the program.
    return HeapBlock{static_cast<std::byte*>(std::malloc(size))};
}

}  // namespace platform
