#include "groups.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "platform/word_bits.hpp"

namespace group {
namespace {

// Text blocks start small and double up to their full size, so that a
// short list touches little memory (a large block is in 2 MiB pages, each
// cleared whole at its first touch) and a long one soon gets full blocks.
constexpr std::size_t FIRST_BLOCK_BYTES = 64 * 1024;
constexpr std::size_t BLOCK_BYTES = 16 * 1024 * 1024;
constexpr GroupTable::RecordIndex UNPLACED = std::numeric_limits<GroupTable::RecordIndex>::max();

}  // namespace

KeyPrint::KeyPrint(std::string_view key) {
    const std::size_t length = std::min(key.size(), MOST_BYTES);
    std::memcpy(words_.data(), key.data(), length);
    reinterpret_cast<unsigned char*>(words_.data())[MOST_BYTES] = static_cast<unsigned char>(length);
    hash_ = hash_of(words_);
}

std::uint64_t KeyPrint::hash_of(const Words& words) {
    using platform::mix;
    return mix(mix(mix(words[0]) ^ words[1]) ^ words[2]);
}

std::string_view KeyPrint::view_of(const void* padded) {
    const auto* bytes = static_cast<const char*>(padded);
    return {bytes, static_cast<unsigned char>(bytes[MOST_BYTES])};
}

std::string_view GroupTable::text_of_record(std::size_t record) const {
    // Texts lie in different blocks: the address is the one kept, not a
    // place counted within one block.
    const auto* const text = reinterpret_cast<const char*>(text_bases_.run_of(record).second + text_offsets_[record]);
    if (const std::uint16_t length = text_lengths_[record]; length != LONG_LINE) return {text, length};
    const auto long_one = std::lower_bound(long_lengths_.begin(), long_lengths_.end(), record,
                                           [](const auto& entry, std::size_t r) { return entry.first < r; });
    return {text, long_one->second};
}

namespace {

// Clears memory just allocated, a large block in parts on threads of
// their own when `helped`, for the reason ChunksAhead gives: its first
// touch is the cost.
constexpr std::size_t MOST_PARTS = 4;
void clear_fresh_memory(void* memory, std::size_t bytes, bool helped) {
    constexpr std::size_t SMALLEST_PART = std::size_t{2} << 20;  // a large page
    const std::size_t parts = helped ? std::clamp<std::size_t>(bytes / SMALLEST_PART, 1, MOST_PARTS) : 1;
    auto* const start = static_cast<char*>(memory);
    const auto clear_part = [=](std::size_t part) {
        const std::size_t from = bytes * part / parts;
        std::memset(start + from, 0, bytes * (part + 1) / parts - from);
    };
    std::array<std::thread, MOST_PARTS> helpers;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            helpers[part] = std::thread(clear_part, part);
        } catch (const std::exception&) {  // no thread (std::system_error) or no memory for one
            clear_part(part);
        }
    }
    clear_part(0);
    for (std::thread& helper : helpers) {
        if (helper.joinable()) helper.join();
    }
}

}  // namespace

ChunksAhead::~ChunksAhead() {
    for (Coming& coming : coming_) {
        if (coming.toucher.joinable()) coming.toucher.join();
        platform::release_large(coming.chunk);
    }
}

void* ChunksAhead::take() noexcept {
    void* chunk = nullptr;
    if (coming_.empty()) {
        chunk = platform::allocate_large(chunk_bytes_);
    } else {
        Coming& next = coming_.front();
        if (next.toucher.joinable()) next.toucher.join();
        chunk = next.chunk;
        coming_.pop_front();
    }
    if (chunk == nullptr) return nullptr;
    ++taken_;
    while (coming_.size() < std::min(taken_, MOST_AHEAD)) {
        void* const ahead = platform::allocate_large(chunk_bytes_);
        if (ahead == nullptr) break;  // the memory left goes to the chunks asked for
        try {
            coming_.push_back({ahead, std::thread()});
        } catch (const std::bad_alloc&) {
            platform::release_large(ahead);
            break;
        }
        try {
            coming_.back().toucher = std::thread(clear_fresh_memory, ahead, chunk_bytes_, true);
        } catch (const std::exception&) {  // no thread (std::system_error) or no memory for one
            break;  // it comes untouched
        }
    }
    return chunk;
}

std::string_view TextBlocks::keep(std::string_view line) {
    if (block_size_ - block_used_ < line.size()) {
        block_size_ = std::max(blocks_.empty() ? FIRST_BLOCK_BYTES : std::min(2 * block_size_, BLOCK_BYTES), line.size());
        blocks_.push_back(make_large_array<char>(block_size_));
        block_used_ = 0;
    }
    if (line.empty()) return {};
    char* at = blocks_.back().get() + block_used_;
    std::memcpy(at, line.data(), line.size());
    block_used_ += line.size();
    return {at, line.size()};
}

void GroupTable::grow_slots() {
    constexpr unsigned FIRST_SLOTS_LOG2 = 10;
    const std::size_t count = slots_.empty() ? std::size_t{1} << FIRST_SLOTS_LOG2 : 2 * slots_.size();
    LargeArray<Slot> larger = make_large_array<Slot>(count);
    clear_fresh_memory(larger.get(), count * sizeof(Slot), helped_);  // every slot empty
    const std::span<Slot> larger_slots(larger.get(), count);
    const unsigned larger_shift = slots_.empty() ? 32 - FIRST_SLOTS_LOG2 : tag_shift_ - 1;
    const std::size_t mask = count - 1;
    // Slots in order have their places in order, but for a run that wraps
    // round the end: each one is written just after the one before it.
    for (const Slot& slot : slots_) {
        if (slot.group == 0) continue;
        std::size_t at = slot.tag >> larger_shift;
        while (larger_slots[at].group != 0) at = (at + 1) & mask;
        larger_slots[at] = slot;
    }
    slot_memory_ = std::move(larger);
    slots_ = larger_slots;
    tag_shift_ = larger_shift;
}

std::uint32_t GroupTable::group_of(const PaddedKey& key, std::uint64_t hash) {
    // Half full at most while the table is small: a lookup then seldom
    // passes its first slot. A large one fills to three quarters, because
    // while it doubles it stands beside its double, and at millions of
    // groups that is the run's peak of memory.
    constexpr std::size_t LARGE_TABLE = std::size_t{1} << 21;
    const std::size_t most_groups = slots_.size() < LARGE_TABLE ? slots_.size() / 2 : slots_.size() / 4 * 3;
    if (keyed_groups_ + 1 > most_groups && slots_.size() < MOST_SLOTS) grow_slots();
    const std::uint32_t tag = tag_of(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = home_of(tag);; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.group == 0) {
            slot = {tag, static_cast<std::uint32_t>(groups_.size() + 1)};
            groups_.push_back(GroupInfo::of(key));
            ++keyed_groups_;
            return slot.group - 1;
        }
        if (slot.tag != tag) continue;
        const PaddedKey& other = groups_[slot.group - 1].key();
        if (other[0] == key[0] && other[1] == key[1] && other[2] == key[2]) return slot.group - 1;
    }
}

// The group of kept line `line`, whose key waits in the pending ring. A
// line with the empty key is a group of its own.
void GroupTable::place(std::size_t line) {
    const std::size_t at = line % PENDING;
    std::uint32_t id;
    if (pending_keys_[at][0] == 0) {
        id = static_cast<std::uint32_t>(groups_.size());
        groups_.push_back({});
    } else {
        id = group_of(pending_keys_[at], pending_hashes_[at]);
    }
    ++groups_[id].size;
    record_groups_[line] = id;
}

void GroupTable::settle() {
    if (settled_) return;
    settled_ = true;
    const std::size_t count = records();
    for (std::size_t line = count > PENDING ? count - PENDING : 0; line < count; ++line) place(line);
    // No key is looked up again: the slots' memory, and the groups' chunks
    // made ahead, go before the order of the groups takes its own.
    slot_memory_.reset();
    slots_ = {};
    groups_.stop_making_ahead();
}

void GroupTable::add_record(std::string_view text, std::uint64_t line_number) {
    const std::size_t record = records();
    if (record >= MOST_RECORDS) throw std::bad_alloc();
    if (numbered_each_) {
        each_number_.push_back(line_number);
    } else if (number_runs_.empty() || number_runs_.last().second + (record - number_runs_.last().first) != line_number) {
        number_runs_.start(record, line_number);
        if (number_runs_.size() > 64 && number_runs_.size() * MOST_RECORDS_A_RUN > record + 1) number_each_record();
    }
    // An empty text may have no place at all: any offset gives it.
    std::uint32_t offset = 0;
    if (!text.empty()) {
        const auto at = reinterpret_cast<std::uintptr_t>(text.data());
        // A text below the base wraps round to a distance beyond 32 bits.
        if (text_bases_.empty() || at - text_bases_.last().second > std::numeric_limits<std::uint32_t>::max()) {
            text_bases_.start(record, at);
        }
        offset = static_cast<std::uint32_t>(at - text_bases_.last().second);
    } else if (text_bases_.empty()) {
        text_bases_.start(record, 0);
    }
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), LONG_LINE));
    if (length == LONG_LINE) long_lengths_.emplace_back(record, text.size());
    text_offsets_.push_back(offset);
    text_lengths_.push_back(length);
    record_groups_.push_back(0);
}

void GroupTable::number_each_record() {
    // The record just added has started the last run.
    for (std::size_t record = 0; record < records() + 1; ++record) each_number_.push_back(line_number_of(record));
    numbered_each_ = true;
    number_runs_.clear();
}

void GroupTable::add_ungrouped(std::string_view text, std::uint64_t line_number) { add_record(text, line_number); }

void GroupTable::add(const KeyPrint& key, std::string_view text, std::uint64_t line_number) {
    const std::size_t kept = records();
    if (kept >= MOST_RECORDS) throw std::bad_alloc();
    if (kept >= PENDING) place(kept - PENDING);  // its ring place is needed now

    pending_keys_[kept % PENDING] = key.words();
    const std::uint64_t hash = key.hash();
    pending_hashes_[kept % PENDING] = hash;
    if (!slots_.empty()) {
        const std::size_t mask = slots_.size() - 1;
        __builtin_prefetch(&slots_[home_of(tag_of(hash))]);
        // Half-way through the ring the slots are in: start on the group
        // whose tag is the key's. A lookup seldom passes more slots than these.
        constexpr std::size_t GROUP_AHEAD = PENDING / 2;
        constexpr std::size_t SLOTS_AHEAD = 8;
        if (kept >= GROUP_AHEAD) {
            const std::uint64_t ahead = pending_hashes_[(kept - GROUP_AHEAD) % PENDING];
            const std::uint32_t tag = tag_of(ahead);
            for (std::size_t at = home_of(tag), n = 0; n < SLOTS_AHEAD && slots_[at].group != 0; at = (at + 1) & mask, ++n) {
                if (slots_[at].tag != tag) continue;
                __builtin_prefetch(&groups_[slots_[at].group - 1]);
                break;
            }
        }
    }

    add_record(text, line_number);
}

GroupTable::Totals GroupTable::totals() const {
    Totals totals;
    // Ids follow first appearance, so the first of the largest in output
    // order is the largest with the lowest id.
    for (std::uint32_t id = 0; id < groups_.size(); ++id) {
        const GroupInfo& group = groups_[id];
        if (group.size < 2 || left_out(id)) continue;
        ++totals.groups;
        totals.lines += group.size;
        if (group.size > totals.largest_size) {
            totals.largest_size = group.size;
            totals.largest_key.assign(group.key_view());
            totals.largest_group = id;
        }
    }
    return totals;
}

std::size_t GroupTable::first_record_of(std::uint32_t group) const {
    std::size_t record = 0;
    while (record_groups_[record] != group) ++record;
    return record;
}

void GroupTable::order(std::size_t min_size) {
    settle();
    const auto written = [&](std::uint32_t id) { return groups_[id].size >= min_size && !left_out(id); };
    // Largest first; ids follow first appearance, so equal sizes keep their
    // ids' order. Most groups are small: the ids are counted out by size
    // (a stable counting sort) below a bound, and only the few larger ones
    // are sorted by comparison.
    constexpr std::size_t COUNTED_SIZES = 256;
    std::array<std::size_t, COUNTED_SIZES + 1> at_size{};  // how many below the bound, then where each size starts
    std::size_t large = 0;
    for (std::uint32_t id = 0; id < groups_.size(); ++id) {
        if (!written(id)) continue;
        if (groups_[id].size < COUNTED_SIZES) ++at_size[groups_[id].size]; else ++large;
    }
    std::size_t place = large;
    for (std::size_t size = COUNTED_SIZES; size-- > 0;) {
        const std::size_t count = at_size[size];
        at_size[size] = place;
        place += count;
    }
    ordered_.assign(place, 0);
    std::size_t next_large = 0;
    for (std::uint32_t id = 0; id < groups_.size(); ++id) {
        if (!written(id)) continue;
        const std::size_t size = groups_[id].size;
        ordered_[size < COUNTED_SIZES ? at_size[size]++ : next_large++] = id;
    }
    std::stable_sort(ordered_.begin(), ordered_.begin() + static_cast<std::ptrdiff_t>(large),
                     [this](std::uint32_t a, std::uint32_t b) { return groups_[a].size > groups_[b].size; });
    // Each written group's place in members_, then its members in input order.
    for (std::uint32_t id = 0; id < groups_.size(); ++id) groups_[id].next_member = UNPLACED;
    RecordIndex total = 0;
    for (std::size_t i = 0; i < ordered_.size(); ++i) {
        groups_[ordered_[i]].next_member = total;
        total += static_cast<RecordIndex>(groups_[ordered_[i]].size);
    }
    members_.resize(total);
    // The groups lie all over memory: each is fetched a few records ahead.
    constexpr std::size_t GROUP_AHEAD = 16;
    const std::size_t count = records();
    for (std::size_t line = 0; line < count; ++line) {
        if (line + GROUP_AHEAD < count) __builtin_prefetch(&groups_[record_groups_[line + GROUP_AHEAD]]);
        RecordIndex& next = groups_[record_groups_[line]].next_member;
        if (next != UNPLACED) members_[next++] = static_cast<RecordIndex>(line);
    }
}

}  // namespace group
