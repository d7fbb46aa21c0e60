#include "heap_block.hpp"

#include "system_seam.hpp"

namespace platform {

void BlockRelease::operator()(std::byte* block) const noexcept { ::operator delete[](block); }

HeapBlock allocate_block(std::size_t size) {
    if (next_call_fails(FaultKind::allocation)) return HeapBlock{};
    if (size == 0 || size > MAX_BLOCK_SIZE) return HeapBlock{};
    return HeapBlock{static_cast<std::byte*>(::operator new[](size, std::nothrow))};
}

}  // namespace platform
