// Single heap blocks, the programs' only use of the heap.
//
// A block is at most MAX_BLOCK_SIZE bytes, the most one allocation could give
// on the 16-bit machines these programs were designed for; larger requests are
// refused, so the tables keep the sizes their file formats were built around.
// Each table of a run is one block, obtained once and released once.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace platform {

inline constexpr std::size_t MAX_BLOCK_SIZE = 65'512;

struct BlockRelease {
    void operator()(std::byte* block) const noexcept;
};
using HeapBlock = std::unique_ptr<std::byte[], BlockRelease>;

// Null when the size is 0 or above MAX_BLOCK_SIZE, or the heap refuses.
HeapBlock allocate_block(std::size_t size);

// A fixed array of trivially copyable records living in one heap block.
template <class Record>
class BlockArray {
    static_assert(std::is_trivially_copyable_v<Record> && std::is_trivially_destructible_v<Record>);

public:
    BlockArray() = default;

    // Empty (and false) when the block cannot be had.
    static BlockArray allocate(std::size_t count) {
        BlockArray array;
        if (count == 0 || count > MAX_BLOCK_SIZE / sizeof(Record)) return array;
        array.block_ = allocate_block(count * sizeof(Record));
        if (!array.block_) return array;
        auto* records = reinterpret_cast<Record*>(array.block_.get());
        for (std::size_t i = 0; i < count; ++i) ::new (static_cast<void*>(records + i)) Record{};
        array.count_ = count;
        return array;
    }

    explicit operator bool() const { return count_ != 0; }
    std::span<Record> items() { return {data(), count_}; }
    std::span<const Record> items() const { return {data(), count_}; }
    std::size_t size() const { return count_; }
    void release() {
        block_.reset();
        count_ = 0;
    }
    // Keeps the block but uses only its first `count` records.
    void shrink_to(std::size_t count) {
        if (count < count_) count_ = count;
        if (count_ == 0) block_.reset();
    }

private:
    Record* data() const { return std::launder(reinterpret_cast<Record*>(block_.get())); }

    HeapBlock block_;
    std::size_t count_ = 0;
};

}  // namespace platform
