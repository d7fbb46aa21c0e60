#include "groups.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace group {
namespace {

constexpr std::size_t BLOCK_BYTES = 16 * 1024 * 1024;
constexpr std::size_t UNPLACED = std::numeric_limits<std::size_t>::max();

// Mixes the words of a zero-padded key.
template <class Words>
std::uint64_t hash_of(const Words& words) {
    std::uint64_t h = words[0] * 0x9E3779B97F4A7C15ULL;
    h = (h ^ (h >> 29) ^ words[1]) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 32) ^ words[2]) * 0x94D049BB133111EBULL;
    return h ^ (h >> 31);
}

}  // namespace

std::string_view GroupTable::store(std::string_view line) {
    if (block_size_ - block_used_ < line.size()) {
        block_size_ = std::max(BLOCK_BYTES, line.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
        block_used_ = 0;
    }
    if (line.empty()) return {};
    char* at = blocks_.back().get() + block_used_;
    std::memcpy(at, line.data(), line.size());
    block_used_ += line.size();
    return {at, line.size()};
}

void GroupTable::grow_slots() {
    slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (std::uint32_t id = 0; id < groups_.size(); ++id) {
        const std::uint64_t hash = hash_of(groups_[id].key);
        std::size_t at = hash & mask;
        while (slots_[at].group != 0) at = (at + 1) & mask;
        slots_[at] = {static_cast<std::uint32_t>(hash >> 32), id + 1};
    }
}

std::uint32_t GroupTable::group_of(const PaddedKey& key, std::uint64_t hash) {
    if ((groups_.size() + 1) * 2 > slots_.size()) grow_slots();
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.group == 0) {
            slot = {tag, static_cast<std::uint32_t>(groups_.size() + 1)};
            const auto* bytes = reinterpret_cast<const char*>(key.data());
            groups_.push_back({key, std::char_traits<char>::length(bytes) , 0});
            return slot.group - 1;
        }
        if (slot.tag != tag) continue;
        const PaddedKey& other = groups_[slot.group - 1].key;
        if (other[0] == key[0] && other[1] == key[1] && other[2] == key[2]) return slot.group - 1;
    }
}

void GroupTable::add(std::string_view key, std::string_view line, std::uint64_t line_number) {
    if (key.empty()) return;
    PaddedKey padded{};
    std::memcpy(padded.data(), key.data(), std::min(key.size(), KEY_ROOM - 1));
    keys_.push_back(padded);
    const std::string_view text = store(line);
    kept_.push_back({text.data(), text.size(), line_number, 0});
}

// Each kept line's group, found with the slot and the group of lines a
// little further on already on their way from memory.
void GroupTable::gather() {
    constexpr std::size_t SLOT_AHEAD = 16;
    constexpr std::size_t GROUP_AHEAD = 8;
    const std::size_t count = keys_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + SLOT_AHEAD < count && !slots_.empty())
            __builtin_prefetch(&slots_[hash_of(keys_[i + SLOT_AHEAD]) & (slots_.size() - 1)]);
        if (i + GROUP_AHEAD < count && !slots_.empty()) {
            const Slot& first = slots_[hash_of(keys_[i + GROUP_AHEAD]) & (slots_.size() - 1)];
            if (first.group != 0) __builtin_prefetch(&groups_[first.group - 1]);
        }
        const std::uint32_t id = group_of(keys_[i], hash_of(keys_[i]));
        ++groups_[id].size;
        kept_[i].group = id;
    }
    keys_.clear();
    keys_.shrink_to_fit();
}

void GroupTable::order(std::size_t min_size) {
    gather();
    ordered_.clear();
    for (std::uint32_t id = 0; id < groups_.size(); ++id) {
        if (groups_[id].size >= min_size) ordered_.push_back(id);
    }
    // Ids follow first appearance, so they break ties by first position.
    std::sort(ordered_.begin(), ordered_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return groups_[a].size != groups_[b].size ? groups_[a].size > groups_[b].size : a < b;
    });
    // Each written group's place in members_, then its members in input order.
    std::vector<std::size_t> next_place(groups_.size(), UNPLACED);
    starts_.assign(ordered_.size(), 0);
    std::size_t total = 0;
    for (std::size_t i = 0; i < ordered_.size(); ++i) {
        starts_[i] = next_place[ordered_[i]] = total;
        total += groups_[ordered_[i]].size;
    }
    members_.resize(total);
    for (const Kept& kept : kept_) {
        std::size_t& next = next_place[kept.group];
        if (next != UNPLACED) members_[next++] = {{kept.text, kept.length}, kept.line_number};
    }
    // Everything a group needs is in members_ now.
    kept_.clear();
    kept_.shrink_to_fit();
}

}  // namespace group
