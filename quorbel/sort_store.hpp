// The internal sort: keys in memory, line texts in a spill file.
//
// Up to SORT_LIMIT lines are kept. Their keys stand in the SortIndex, one heap
// block of 24-byte SortEntry records; their texts go to the spill file
// QUORBEL.$$$ in the current directory (or, where that name cannot be taken,
// a file of the run's own that has no name), back to back from offset 0, each as a
// SpillRecord:
//
//   offset 0   2 bytes   L, the text's length, little-endian
//   offset 2   L bytes   the text, no line end, no NUL among them
//   offset 2+L 1 byte    0
//
// At the end of input the entries are sorted by their 20-character keys
// (case-free, padding included; equal keys keep their input order) and the
// lines are read back and written in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "quorbel/common.hpp"

namespace platform {
class TextWriter;
}

namespace quorbel {

inline constexpr std::size_t SORT_LIMIT = 2'666;
inline constexpr const char* SPILL_NAME = "QUORBEL.$$$";

struct SortEntry {
    std::array<char, KEY_WIDTH> key_text;
    std::int32_t record_offset;
};
static_assert(sizeof(SortEntry) == 24);
static_assert(SORT_LIMIT * sizeof(SortEntry) == 63'984);

class SortStore {
public:
    // With options.sort set, takes the SortIndex and creates the spill file;
    // when either cannot be had, clears options.sort and the run goes on
    // unsorted. A spill file that fails to be made for a passing reason is
    // noted in failure(). The list file, should it stand under the spill
    // file's name, is left intact.
    void open(RunOptions& options, const platform::FileIdentity& list_file);
    // Stores one accepted line and its key, or drops it once the store is full.
    void add(std::string_view line, std::string_view key, platform::TextWriter& notices);
    // Writes the stored lines in key order: bare, or as key lines with debug.
    void write(platform::TextWriter& out, bool debug);
    // Closes and removes the spill file and releases the SortIndex.
    void close();

    bool is_open() const { return spill_.is_open(); }
    platform::FileIdentity spill_identity() const { return spill_.identity(); }
    std::size_t entry_count() const { return entry_count_; }
    // The first spill write or read-back that failed, if any.
    const platform::Failure& failure() const { return failure_; }

private:
    platform::BlockArray<SortEntry> index_;
    platform::ScratchFile spill_;
    std::size_t entry_count_ = 0;
    std::uint32_t next_offset_ = 0;
    bool broken_ = false;
    std::array<char, 2 + LINE_LIMIT + 1> record_;  // one spill record read back; left unfilled
    platform::Failure failure_;
};

}  // namespace quorbel
