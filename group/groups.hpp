// Lines gathered by key, and the groups in the order they are written:
// largest first, equal sizes by the position of their first member; members
// in input order; groups numbered 1, 2, ... in that order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/large_memory.hpp"

namespace group {

// A key as the group table looks it up: zero-padded to whole words, with its
// length in the last byte (read, not measured, wherever a group's key is
// written) and its hash. Made by whichever thread builds the key, so that
// the thread that fills the table only looks it up.
class KeyPrint {
public:
    // A key is at most 21 characters: the Metaphone key, or 20 of the phrase.
    static constexpr std::size_t ROOM = 24;
    static constexpr std::size_t MOST_BYTES = ROOM - 1;
    using Words = std::array<std::uint64_t, ROOM / 8>;

    KeyPrint() = default;
    explicit KeyPrint(std::string_view key);
    // Of a key already padded, as a group holds it.
    static std::uint64_t hash_of(const Words& words);

    const Words& words() const { return words_; }
    std::uint64_t hash() const { return hash_; }
    bool empty() const { return words_[0] == 0; }
    std::string_view view() const { return view_of(words_.data()); }
    // The key of ROOM padded bytes.
    static std::string_view view_of(const void* padded);

private:
    Words words_{};
    std::uint64_t hash_ = 0;
};

// The memory of the table's large arrays, in large pages where it can be.
template <class T>
using LargeVector = std::vector<T, platform::LargePageAllocator<T>>;
struct LargeRelease {
    void operator()(void* memory) const noexcept { platform::release_large(memory); }
};
template <class T>
using LargeArray = std::unique_ptr<T[], LargeRelease>;
template <class T>
LargeArray<T> make_large_array(std::size_t count) {
    return LargeArray<T>(platform::LargePageAllocator<T>().allocate(count));
}

// Chunks of fresh memory made ready before they are needed: while the
// table fills one chunk, a thread for each of the next few touches its
// pages, so that their first touch is paid off the filling thread and
// several at a time. Fresh memory can be slow to come at its first touch
// (on a virtual machine whose host hands its pages out lazily, a 2 MiB page
// took up to 19 ms) and comes faster to several threads than to one.
// Where no thread can be had, a chunk comes untouched.
class ChunksAhead {
public:
    explicit ChunksAhead(std::size_t chunk_bytes) : chunk_bytes_(chunk_bytes) {}
    ChunksAhead(const ChunksAhead&) = delete;
    ChunksAhead& operator=(const ChunksAhead&) = delete;
    ~ChunksAhead();

    // A chunk of chunk_bytes for release_large to free, or null when the
    // memory cannot be had. The chunks ahead grow with those taken, to
    // MOST_AHEAD, so that a short table touches little it never uses.
    void* take() noexcept;

private:
    static constexpr std::size_t MOST_AHEAD = 2;
    struct Coming {
        void* chunk;
        std::thread toucher;
    };
    std::size_t chunk_bytes_;
    std::size_t taken_ = 0;
    std::deque<Coming> coming_;  // in the order they are taken
};

// Elements in chunks of CHUNK that never move: growing touches only new
// memory and copies nothing, where a vector would copy and touch twice what
// it holds. Only the first chunk grows as a vector does, from FIRST
// elements, so that a short list touches little memory (a full chunk may be
// a 2 MiB page, cleared whole at its first touch).
// Made with Chunks::made_ahead, every chunk but the first is made ready
// ahead of its use (ChunksAhead).
template <class T, std::size_t CHUNK = std::size_t{1} << 16, std::size_t FIRST = std::size_t{1} << 8>
class ChunkedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(FIRST <= CHUNK);

public:
    enum class Chunks { made_when_needed, made_ahead };
    explicit ChunkedArray(Chunks chunks = Chunks::made_when_needed)
        : ahead_(chunks == Chunks::made_ahead ? std::make_unique<ChunksAhead>(CHUNK * sizeof(T)) : nullptr) {}

    void push_back(const T& value) {
        if (size_ == capacity_) grow();
        chunks_[size_ / CHUNK][size_ % CHUNK] = value;
        ++size_;
    }
    T& operator[](std::size_t i) { return chunks_[i / CHUNK][i % CHUNK]; }
    const T& operator[](std::size_t i) const { return chunks_[i / CHUNK][i % CHUNK]; }
    std::size_t size() const { return size_; }
    // The chunks made ahead and not taken go; more come as they are needed.
    void stop_making_ahead() { ahead_.reset(); }

private:
    void grow() {
        if (chunks_.size() == 1 && capacity_ < CHUNK) {
            const std::size_t larger = std::min(2 * capacity_, CHUNK);
            LargeArray<T> moved = make_large_array<T>(larger);
            std::memcpy(moved.get(), chunks_[0].get(), size_ * sizeof(T));
            chunks_[0] = std::move(moved);
            capacity_ = larger;
            return;
        }
        const std::size_t size = chunks_.empty() ? FIRST : CHUNK;
        if (size == CHUNK && ahead_) {
            chunks_.reserve(chunks_.size() + 1);  // so that the chunk taken is never lost
            T* const chunk = static_cast<T*>(ahead_->take());
            if (chunk == nullptr) throw std::bad_alloc();
            chunks_.emplace_back(chunk);
        } else {
            chunks_.push_back(make_large_array<T>(size));
        }
        capacity_ += size;
    }

    std::unique_ptr<ChunksAhead> ahead_;
    std::vector<LargeArray<T>> chunks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Copies of lines that last as long as the blocks, for lines read from a
// pipe, which the reading reuses. Apart from the group table, so that one
// thread can keep lines while another puts earlier ones in their groups.
class TextBlocks {
public:
    std::string_view keep(std::string_view line);

private:
    // Blocks that never move once written.
    std::vector<LargeArray<char>> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;
};

class GroupTable {
public:
    // Records are numbered in 32 bits, as groups are: a table holds fewer
    // than MOST_RECORDS, and adding one more throws std::bad_alloc, which
    // the run reports as the memory it would take.
    using RecordIndex = std::uint32_t;
    static constexpr std::size_t MOST_RECORDS = std::numeric_limits<RecordIndex>::max();

    // Who touches the table's fresh memory first. Threads of their own help
    // a run that has processors to spare: they clear the slots in parts and
    // the next chunks of groups ahead. A task that is one of many filling
    // every processor (a step of a cluster's job) gains nothing from them,
    // and loses the chunks cleared ahead and never used: it touches its
    // memory itself, as it comes to it.
    enum class FreshMemory { helped, own };
    explicit GroupTable(FreshMemory fresh = FreshMemory::helped)
        : helped_(fresh == FreshMemory::helped),
          groups_(helped_ ? ChunkedArray<GroupInfo>::Chunks::made_ahead : ChunkedArray<GroupInfo>::Chunks::made_when_needed) {}

    // Puts the line under its key; a line with the empty key is a group of
    // one, which no other line joins. The text must outlive the table (a
    // file read whole, or TextBlocks). `line_number` counts from 1.
    void add(const KeyPrint& key, std::string_view kept_text, std::uint64_t line_number);
    void add(std::string_view key, std::string_view kept_text, std::uint64_t line_number) {
        add(KeyPrint(key), kept_text, line_number);
    }

    // The other way to group: records kept first, each under no key, then
    // joined once all are read. A table is filled one way or the other.
    void add_ungrouped(std::string_view kept_text, std::uint64_t line_number);
    // Puts every record (numbered from 0 in the order added) in the group
    // of its group's first record, first_of_group(record), a record no
    // later than itself. Such groups have the empty key: their keys are
    // the caller's to tell.
    template <class FirstOfGroup>
    void join(FirstOfGroup first_of_group);
    // The text of a record, as kept.
    std::string_view text_of_record(std::size_t record) const;

    // Leaves out the groups whose records all come from one source, as
    // source_of(record) tells. After the last add.
    template <class SourceOf>
    void keep_groups_spanning_sources(SourceOf source_of);

    struct Member {
        std::string_view text;
        std::uint64_t line_number;
        std::size_t record;  // numbered from 0 in the order added
    };
    class Group {
    public:
        std::uint64_t number;  // 1, 2, ... in output order
        std::string_view key;
        std::size_t size() const { return members_.size(); }
        // The texts lie all over memory: each call starts fetching the ones
        // a few members on, so that writing does not wait for every one.
        Member member(std::size_t i) const {
            const RecordIndex* const end = table_->members_.data() + table_->members_.size();
            if (const RecordIndex* ahead = &members_[i] + 2 * PREFETCH_DISTANCE; ahead < end) {
                __builtin_prefetch(&table_->text_offsets_[*ahead]);
                __builtin_prefetch(&table_->text_lengths_[*ahead]);
                if (table_->numbered_each_) __builtin_prefetch(&table_->each_number_[*ahead]);
            }
            if (const RecordIndex* ahead = &members_[i] + PREFETCH_DISTANCE; ahead < end) {
                // Its last byte too: most records of a CSV file span two cache lines.
                const std::string_view text = table_->text_of_record(*ahead);
                __builtin_prefetch(text.data());
                if (!text.empty()) __builtin_prefetch(&text.back());
            }
            return {table_->text_of_record(members_[i]), table_->line_number_of(members_[i]), members_[i]};
        }

    private:
        friend class GroupTable;
        Group(std::uint64_t n, std::string_view k, const GroupTable* table, std::span<const RecordIndex> members)
            : number(n), key(k), table_(table), members_(members) {}
        const GroupTable* table_;
        std::span<const RecordIndex> members_;  // records
    };

    // Calls on_group(group) for every group of at least min_size members,
    // in output order, until it returns false; the first one's number is
    // `first_number` (a slice of a larger job's groups begins after 1).
    template <class OnGroup>
    void for_each_group(std::size_t min_size, OnGroup on_group, std::uint64_t first_number = 1);

    // Places the records whose groups are still to be found; no record is
    // added after it. for_each_group settles the table itself.
    void settle();

    // The groups of two or more lines, and the first of the largest of them
    // in output order (size 0 when there is none). Once settled.
    struct Totals {
        std::uint64_t groups = 0;
        std::uint64_t lines = 0;
        std::uint64_t largest_size = 0;
        std::string largest_key;  // a copy: it outlives the table
        std::uint32_t largest_group = 0;
    };
    Totals totals() const;
    // The first record of a group (numbered from 0 in the order added).
    std::size_t first_record_of(std::uint32_t group) const;

private:
    // What a record keeps is 10 bytes, in three arrays: its text's place,
    // its text's length and its group, so that a pass over the groups of
    // all records reads only theirs. The place is an offset from a base,
    // which changes only when a text lies below the base or 4 GiB or more
    // beyond it (a file read whole is one base; lines copied from a pipe,
    // one per block at most). A line longer than a 16-bit length can say
    // has its length kept apart: such lines are few in any list of names
    // or records.
    static constexpr std::uint16_t LONG_LINE = 0xFFFF;
    // Values that hold from a record on, until the next run's first record.
    template <class Value>
    class RecordRuns {
    public:
        bool empty() const { return runs_.empty(); }
        std::size_t size() const { return runs_.size(); }
        void clear() { std::vector<std::pair<std::size_t, Value>>().swap(runs_); }
        void start(std::size_t first_record, Value value) { runs_.push_back({first_record, value}); }
        // The run a record is in: its first record, its value. At least one run.
        const std::pair<std::size_t, Value>& run_of(std::size_t record) const {
            if (runs_.size() == 1) return runs_.front();
            const auto after = std::upper_bound(runs_.begin() + 1, runs_.end(), record,
                                                [](std::size_t r, const auto& run) { return r < run.first; });
            return *std::prev(after);
        }
        const std::pair<std::size_t, Value>& last() const { return runs_.back(); }

    private:
        std::vector<std::pair<std::size_t, Value>> runs_;
    };
    void add_record(std::string_view kept_text, std::uint64_t line_number);
    // Line numbers are not kept a record each: they rise by one from record
    // to record but where a file starts or a header is skipped, so a run of
    // records is told by its first record and that record's number. Records
    // numbered far apart (a piece of a larger job holds every so many lines)
    // would make a run each, found by a search: once runs are more than one
    // in MOST_RECORDS_A_RUN records, every record keeps its number.
    static constexpr std::size_t MOST_RECORDS_A_RUN = 4;
    std::uint64_t line_number_of(std::size_t record) const {
        if (numbered_each_) return each_number_[record];
        const auto& [first, number] = number_runs_.run_of(record);
        return number + (record - first);
    }
    void number_each_record();

    using PaddedKey = KeyPrint::Words;
    // 32 bytes, so that a group never spans two cache lines: looking a key
    // up costs one miss, not two.
    struct alignas(32) GroupInfo {
        PaddedKey key_words;
        RecordIndex size;
        // While the groups are ordered: where its next member goes in
        // members_ (UNPLACED when it is not written). It stands in what
        // would be padding, so that ordering takes no array a group.
        RecordIndex next_member;

        static GroupInfo of(const PaddedKey& key) { return {key, 0, 0}; }
        const PaddedKey& key() const { return key_words; }
        bool empty_key() const { return key_words[0] == 0; }
        std::string_view key_view() const { return KeyPrint::view_of(key_words.data()); }
    };
    static_assert(sizeof(GroupInfo) == 32);
    // Open addressing over the groups: a slot holds the top of the key's
    // hash, and the key itself is compared in the group, which a lookup
    // touches anyway to count the line.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t group = 0;  // the group's id + 1; 0: empty
    };
    static std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    // A key's first slot is the top bits of its hash, those of its tag, so
    // that the slots doubled are placed from their tags alone, in the order
    // they lie: both tables are walked in order, and no group is read.
    std::size_t home_of(std::uint32_t tag) const { return tag >> tag_shift_; }
    // 2^32 slots hold more groups than a table can (MOST_RECORDS), so
    // beyond it they only fill: a tag holds the top bits of every place.
    static constexpr std::size_t MOST_SLOTS = std::size_t{1} << 32;
    std::uint32_t group_of(const PaddedKey& key, std::uint64_t hash);
    void grow_slots();
    void place(std::size_t pending);
    void order(std::size_t min_size);
    bool left_out(std::uint32_t id) const { return !left_out_.empty() && left_out_[id]; }

    static constexpr std::ptrdiff_t PREFETCH_DISTANCE = 8;

    bool helped_;
    LargeArray<Slot> slot_memory_;
    std::span<Slot> slots_;             // a power of two, half or three quarters full at most
    unsigned tag_shift_ = 32;           // 32 - log2(slots)
    std::size_t keyed_groups_ = 0;      // the groups with a slot: not those of empty keys
    // By id: ids are given in order of first appearance. Of all the table's
    // arrays the one whose fresh memory cost most (large pages, touched as
    // the lookups found new keys).
    ChunkedArray<GroupInfo> groups_;
    ChunkedArray<std::uint32_t> text_offsets_;  // by record
    ChunkedArray<std::uint16_t> text_lengths_;  // by record
    ChunkedArray<std::uint32_t> record_groups_;  // by record: its group's id
    std::size_t records() const { return text_offsets_.size(); }
    RecordRuns<std::uint64_t> number_runs_;       // the first record's line number
    bool numbered_each_ = false;
    ChunkedArray<std::uint64_t> each_number_;     // once numbered_each_
    RecordRuns<std::uintptr_t> text_bases_;       // the address offsets count from
    std::vector<std::pair<std::size_t, std::uint64_t>> long_lengths_;  // by record
    // The lookups of the last few lines wait here, their slots and groups on
    // their way from memory, so that many lookups wait for memory at once.
    static constexpr std::size_t PENDING = 16;
    std::array<PaddedKey, PENDING> pending_keys_{};
    std::array<std::uint64_t, PENDING> pending_hashes_{};
    bool settled_ = false;
    std::vector<bool> left_out_;                // by id: the groups not written

    LargeVector<std::uint32_t> ordered_;  // group ids in output order
    LargeVector<RecordIndex> members_;  // records, grouped, in output order
};

template <class OnGroup>
void GroupTable::for_each_group(std::size_t min_size, OnGroup on_group, std::uint64_t first_number) {
    order(min_size);
    // The ordered groups' members stand one group after another.
    std::size_t start = 0;
    for (std::size_t i = 0; i < ordered_.size(); ++i) {
        const std::uint32_t id = ordered_[i];
        const Group group{first_number + i, groups_[id].key_view(), this,
                          std::span{members_}.subspan(start, groups_[id].size)};
        start += groups_[id].size;
        if (!on_group(group)) return;
    }
}

template <class FirstOfGroup>
void GroupTable::join(FirstOfGroup first_of_group) {
    for (std::size_t record = 0; record < records(); ++record) {
        const std::size_t first = first_of_group(record);
        std::uint32_t id;
        if (first == record) {
            id = static_cast<std::uint32_t>(groups_.size());
            groups_.push_back({});
        } else {
            id = record_groups_[first];
        }
        ++groups_[id].size;
        record_groups_[record] = id;
    }
    settled_ = true;
}

template <class SourceOf>
void GroupTable::keep_groups_spanning_sources(SourceOf source_of) {
    settle();
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::vector<std::size_t> first_source(groups_.size(), NONE);
    left_out_.assign(groups_.size(), true);
    for (std::size_t record = 0; record < records(); ++record) {
        const std::uint32_t id = record_groups_[record];
        const std::size_t source = source_of(record);
        if (first_source[id] == NONE) {
            first_source[id] = source;
        } else if (first_source[id] != source) {
            left_out_[id] = false;
        }
    }
}

}  // namespace group
