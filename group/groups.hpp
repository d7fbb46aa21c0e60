// Lines gathered by key, and the groups in the order they are written:
// largest first, equal sizes by the position of their first member; members
// in input order; groups numbered 1, 2, ... in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <array>
#include <vector>

namespace group {

class GroupTable {
public:
    // Keeps a copy of the line under its key; a line with the empty key
    // joins no group and is not kept. `line_number` counts from 1. Lines are
    // gathered into groups only once all have come, so that the lookups of
    // many lines can wait for memory at once.
    void add(std::string_view key, std::string_view line, std::uint64_t line_number);

    struct Member {
        std::string_view text;
        std::uint64_t line_number;
    };
    class Group {
    public:
        std::size_t number;  // 1, 2, ... in output order
        std::string_view key;
        std::size_t size() const { return members_.size(); }
        // The texts lie all over memory: each call starts fetching one a few
        // members on, so that writing does not wait for every one in turn.
        const Member& member(std::size_t i) const {
            const Member* ahead = &members_[i] + PREFETCH_DISTANCE;
            if (ahead < table_->members_.data() + table_->members_.size()) __builtin_prefetch(ahead->text.data());
            return members_[i];
        }

    private:
        friend class GroupTable;
        Group(std::size_t n, std::string_view k, const GroupTable* table, std::span<const Member> members)
            : number(n), key(k), table_(table), members_(members) {}
        const GroupTable* table_;
        std::span<const Member> members_;
    };

    // Calls on_group(group) for every group of at least min_size members,
    // in output order, until it returns false.
    template <class OnGroup>
    void for_each_group(std::size_t min_size, OnGroup on_group);

private:
    struct Kept {
        const char* text;
        std::size_t length;
        std::uint64_t line_number;
        std::uint32_t group;
    };
    // A key is at most 21 characters: the Metaphone key, or 20 of the phrase.
    static constexpr std::size_t KEY_ROOM = 24;
    using PaddedKey = std::array<std::uint64_t, KEY_ROOM / 8>;  // zero after the key
    struct GroupInfo {
        PaddedKey key;
        std::size_t key_length;
        std::size_t size;
        std::string_view key_view() const { return {reinterpret_cast<const char*>(key.data()), key_length}; }
    };
    // Open addressing over the groups, small enough to stay in the cache: a
    // slot holds the top of the key's hash, and the key itself is compared
    // in the group, which a lookup touches anyway to count the line.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t group = 0;  // the group's id + 1; 0: empty
    };
    std::uint32_t group_of(const PaddedKey& key, std::uint64_t hash);
    void gather();
    void grow_slots();
    std::string_view store(std::string_view line);
    void order(std::size_t min_size);

    static constexpr std::ptrdiff_t PREFETCH_DISTANCE = 8;

    std::vector<Slot> slots_;        // a power of two, at most half full
    std::vector<GroupInfo> groups_;  // by id: ids are given in order of first appearance
    std::vector<Kept> kept_;
    std::vector<PaddedKey> keys_;  // of each kept line, until they are gathered
    // Line texts, in blocks that never move once written.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;

    std::vector<std::uint32_t> ordered_;  // group ids in output order
    std::vector<Member> members_;         // kept lines, grouped, in output order
    std::vector<std::size_t> starts_;     // where each ordered group begins in members_
};

template <class OnGroup>
void GroupTable::for_each_group(std::size_t min_size, OnGroup on_group) {
    order(min_size);
    for (std::size_t i = 0; i < ordered_.size(); ++i) {
        const GroupInfo& info = groups_[ordered_[i]];
        const Group group{i + 1, info.key_view(), this, std::span{members_}.subspan(starts_[i], info.size)};
        if (!on_group(group)) return;
    }
}

}  // namespace group
