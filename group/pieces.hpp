// The files that carry a job cut into pieces from one step to the next, as
// a cluster runs it: key pieces (every line of a part of the input with its
// number and key, filed by the key's hash) and runs (the groups of the key
// pieces of one hash, in output order). Both are binary, little-endian, for
// this program alone: a line's bytes go through unchanged, whatever they
// hold (a CR at its end, NULs), and nothing is parsed as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "group/groups.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text_stream.hpp"

namespace group {

// Why a file given as a key piece or a run cannot be read as one.
inline constexpr const char* NOT_A_PIECE = "not a key piece of quorbel-group (or cut short)";
inline constexpr const char* NOT_A_RUN = "not a run of quorbel-group (or cut short)";

// The key piece a line goes to: every line of a key to the same one, so
// that one task sees the whole of each group; lines with the empty key
// (each a group of its own) spread by their numbers.
std::size_t piece_of(const KeyPrint& key, std::uint64_t line_number, std::size_t pieces);

// A key piece is its lines one after another, each: how far its number is
// past the line's before (`previous`, 0 for the first), its text's length,
// its key's length (1 byte), the key, the text. The two counts are written
// 7 bits a byte: most take one, where 8 bytes each made the pieces twice
// the size of the lines they carry, and each byte of them is memory the
// page cache must find.
// Written to `out`; `scratch` holds a line too long for its buffer.
void write_piece_line(platform::TextWriter& out, const KeyPrint& key, std::uint64_t line_number, std::uint64_t previous,
                      std::string_view text, std::string& scratch);

struct PieceLine {
    KeyPrint key;
    std::uint64_t line_number;
    std::string_view text;  // in the bytes read
};
// The lines of a key piece's bytes, in turn.
class PieceLines {
public:
    explicit PieceLines(std::string_view bytes) : rest_(bytes) {}
    // None at the end, or where the bytes are no key piece (then broken()).
    std::optional<PieceLine> next();
    bool broken() const { return broken_; }

private:
    std::string_view rest_;
    std::uint64_t previous_ = 0;  // the last line's number
    bool broken_ = false;
};

// A job's ranges are keyed before the lines of the ranges before them are
// counted: range R (counted from 1) is keyed with --first-line=R * 2^32 + 1,
// so that its lines' numbers keep input order, and the parts are written
// with the line bases, the number in the whole input of each range's line 1.
// A range holds fewer than 2^32 lines, and there are fewer than 2^20 ranges.
inline constexpr unsigned RANGE_NUMBER_SHIFT = 32;
class LineBases {
public:
    // False, with the failure noted, when `name` cannot be read or is not
    // a number a line (none 0). `name` must outlive the report of a failure.
    bool read(const std::string& name, platform::Failure& failure);
    // The number in the whole input of the line numbered `keyed` in its
    // range; none when it is of no range given.
    std::optional<std::uint64_t> line_number(std::uint64_t keyed) const {
        const std::uint64_t range = keyed >> RANGE_NUMBER_SHIFT;
        const std::uint64_t within = keyed & ((std::uint64_t{1} << RANGE_NUMBER_SHIFT) - 1);
        if (range == 0 || range > bases_.size() || within == 0) return std::nullopt;
        return bases_[static_cast<std::size_t>(range - 1)] + within - 1;
    }

private:
    std::vector<std::uint64_t> bases_;
};
// Why a file given as --line-bases cannot be used.
inline constexpr const char* NOT_LINE_BASES = "not a line number a line";
inline constexpr const char* NOT_THE_RANGES = "does not number the ranges of the runs' lines";

// A whole file of the job's own (a key piece, a run), mapped while this
// lasts: its bytes are the page cache's, which the step before just wrote.
class WholeFile {
public:
    // False, with the failure noted, when it cannot be read.
    bool read(const std::string& name, platform::Failure& failure);
    std::string_view bytes() const { return mapped_.bytes(); }

private:
    platform::MappedFile mapped_;
};

// A run is its groups in output order, each: its size (8 bytes), its key's
// length (1), the key, then for every member how far its number is past
// the member's before (the first's past 0) and its text's length, both 7
// bits a byte as in key pieces, and its text; then an index, an entry a
// group; then where the index starts, how many groups there are (8 bytes
// each), and RUN_MARK.
struct RunEntry {
    std::uint64_t size;
    std::uint64_t first_line;
    std::uint64_t offset;  // of the group in the run
    std::uint64_t bytes;
};
inline constexpr std::string_view RUN_MARK = "QGRUN002";

// Writes a run, group after group, into `out`.
class RunWriter {
public:
    explicit RunWriter(platform::TextWriter& out) : out_(out) {}
    void add(const GroupTable::Group& group);
    // The index and the end: after the last group.
    void finish();
    // How many groups of each size, largest first. After finish.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& sizes() const { return sizes_; }

private:
    platform::TextWriter& out_;
    std::string record_;
    std::uint64_t written_ = 0;
    std::vector<RunEntry> index_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes_;
};

// A run read from its file, mapped while this lasts: its index as asked
// for, and its groups' bytes, which are the page cache's (the step before
// just wrote them), neither copied nor held twice.
class RunFile {
public:
    // False, with the failure noted, when it cannot be read or is no run.
    // `name` must outlive the report of a failure, which names it.
    bool open(const std::string& name, platform::Failure& failure);
    std::uint64_t groups() const { return groups_; }
    // Index entries [first, first + count).
    bool entries(std::uint64_t first, std::uint64_t count, std::vector<RunEntry>& out, platform::Failure& failure);
    // The bytes [offset, offset + count) of the run's groups; none, with the
    // failure noted, when they lie outside them.
    std::optional<std::string_view> bytes(std::uint64_t offset, std::uint64_t count, platform::Failure& failure);

private:
    // Notes that the file is no run.
    bool fail(platform::Failure& failure);
    const std::string* name_ = nullptr;
    WholeFile file_;
    std::uint64_t groups_ = 0;
    std::uint64_t index_at_ = 0;
};

// A group's record in a run, read member by member.
class RunGroup {
public:
    // None when the bytes are no group's record.
    static std::optional<RunGroup> of(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    const KeyPrint& key() const { return key_; }
    // The next member; none after the last, or where the bytes are broken.
    std::optional<std::pair<std::uint64_t, std::string_view>> next_member();

private:
    std::uint64_t size_ = 0;
    KeyPrint key_;
    std::string_view rest_;
    std::uint64_t previous_ = 0;  // the last member's number
};

}  // namespace group
