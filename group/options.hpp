// quorbel-group's command line, read the GNU way: short options that can be
// combined (-rv) and take their value joined or as the next argument (-m3,
// -m 3), long options that take it after "=" or as the next argument and may
// be shortened while they stay unambiguous (--min=3), options and files in
// any order, "--" ending the options and "-" naming standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "group/match_rules.hpp"

namespace group {

// Fields from `first` to `last`, counted from 1, both included.
struct FieldRange {
    static constexpr std::size_t OPEN = std::numeric_limits<std::size_t>::max();
    std::size_t first = 1;
    std::size_t last = OPEN;
};

enum class Format { tsv, json, csv, html };

// How the bytes of the input are read as text.
enum class Encoding { automatic, utf8, windows_1252, iso_8859_1, utf16 };

// A run that does one step of a job cut into pieces (as a cluster runs it):
// tells where the CSV records of a range end, keys lines into pieces by
// key, forms the groups of pieces into a run in output order, or writes a
// slice of the groups of many runs merged.
inline constexpr std::size_t MOST_PIECES = 4096;
// The slice: from each run its index entries [from, to), which hold whole
// sizes of groups; merged in output order, the first `skip` groups are
// left out, the next `count` written, the first numbered `first`.
struct MergeSlice {
    std::uint64_t first = 1;
    std::uint64_t skip = 0;
    std::uint64_t count = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;  // a range a run, in the runs' order
};
struct PieceOptions {
    std::size_t key_pieces = 0;    // --key-pieces=N: 0 for none
    std::string prefix;            // --piece-prefix: pieces PREFIX.0, PREFIX.1, ...
    std::string run;               // --group-pieces=RUN
    std::optional<MergeSlice> merge;  // --merge-runs=FIRST,SKIP,COUNT and --run-entries=FROM-TO,...
    bool merge_given = false;
    bool run_entries_given = false;
    bool scan_records = false;     // --scan-records: where the CSV records of a range end
    bool find_record_start = false;  // --find-record-start: where records surely begin after a cut
    std::string line_bases;        // --line-bases=FILE: with --merge-runs, ranges' numbers made whole
    std::optional<std::pair<std::uint64_t, std::uint64_t>> byte_range;  // --byte-range=START-END of the one FILE
    std::string range_head;        // --range-head=FILE: its bytes read before the range
    std::vector<std::uint64_t> scan_cuts;  // --scan-cuts=OFFSET,...: rising, inside the byte range
    bool any() const { return key_pieces != 0 || !run.empty() || merge.has_value() || scan_records || find_record_start; }
};

struct GroupOptions {
    bool reorder = false;
    bool phrase_key = false;
    std::optional<std::string> dictionary;  // -D FILE
    bool no_dictionary = false;
    bool csv = false;
    bool header = false;
    char delimiter = '\t';           // ',' with csv, unless given
    bool delimiter_given = false;
    std::string field_list;          // as given; may name columns of the header
    std::vector<FieldRange> fields;  // empty: every field, or the whole line
    std::vector<MatchRule> rules;    // --rule: groups are records joined by them, not keys
    bool link = false;               // only groups that hold records of two or more files
    bool format_given = false;
    std::size_t min_size = 2;
    Format format = Format::tsv;
    bool keys_only = false;
    bool fold = true;  // key every script by its Latin, ASCII form
    std::uint64_t first_line = 1;  // the number of the first line (a piece of a larger input)
    bool continued = false;        // the input goes on from bytes of its file read elsewhere
    Encoding encoding = Encoding::automatic;
    bool output_utf8 = false;  // tsv and csv text as UTF-8, not as read
    bool summary = false;      // a block of counts on standard error at the end
    PieceOptions pieces;
    std::optional<std::string> decisions;  // --decisions=FILE: records marked apart on the review page
    std::vector<std::string> arguments;  // as given, for the review page to show
    bool help = false;
    bool version = false;
    std::vector<std::string> files;  // none: standard input
};

// A field list as cut takes it: "2", "2-4", "-3", "2-", "1,4"; in order, as
// given. With `header`, an item may also be a column's name, its position
// in the header: the column of exactly that name, else the only one whose
// name differs from it in the case of A-Z alone; a number that is no
// column's name is a position. An unknown name makes the list invalid.
std::optional<std::vector<FieldRange>> parse_field_list(std::string_view text,
                                                        std::span<const std::string_view> header = {});

// The 1-based position of the column `name` names: the one of that exact
// name, else the only one whose name is the same but for the case of A-Z.
std::optional<std::size_t> column_named(std::string_view name, std::span<const std::string_view> header);
// The field a number names (1, 2, ...); none for anything else.
std::optional<std::size_t> field_number(std::string_view text);

// Fills `options`; on a usage error returns the one-line message.
std::optional<std::string> parse_options(int argc, char** argv, GroupOptions& options);

}  // namespace group
