/*
 * Turns the command line into a GroupOptions, or into the text of the first usage error met.
 * parse_options walks the arguments in order, finds each option's row in the OPTIONS table by its
 * short letter or its long name, and calls the row's function, which checks that one value and
 * stores it. Since options may come in any order, what depends on several of them waits for
 * check_together, which runs after the last argument, fills in the defaults that --csv changes and
 * calls check_pieces for the steps of a larger job. The column and field list helpers at the end
 * serve these checks and, given a header, resolve names as well as numbers.
 */
#include "options.hpp"

#include <array>
#include <algorithm>
#include <charconv>

namespace group {
namespace {

enum class Takes { nothing, value };

// One row of the option table. Its function is a plain pointer, so the lambdas in the table can
// capture nothing: everything they learn must go into the GroupOptions they are handed.
struct OptionRule {
    char short_name;  // 0: none
    std::string_view long_name;
    Takes takes;
    // Applies the option; returns the usage error, if any.
    std::optional<std::string> (*apply)(GroupOptions&, std::string_view value);
    // Wins when an abbreviation begins it and others: --r was --reorder
    // before there was --rule, and stays so.
    bool first_among_abbreviations = false;
};

// Accepts decimal digits and nothing else. from_chars takes no blanks or plus sign, and no minus
// for an unsigned type; it reports an error for a number too large, and stops early at other text,
// so "12x" fails because the end was not reached.
std::optional<std::size_t> parse_count(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// FROM-TO, with TO no smaller than FROM.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_span(std::string_view text) {
    // Splits at the first dash, so "10-20-30" leaves "20-30" as the upper end, which parse_count
    // refuses. Without a dash there is no upper end and the span fails. Equal ends pass: "5-5" is
    // a span.
    const std::size_t dash = text.find('-');
    const auto from = parse_count(text.substr(0, dash));
    const auto to = dash == std::string_view::npos ? std::nullopt : parse_count(text.substr(dash + 1));
    if (!from || !to || *to < *from) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{*from, *to};
}

// Calls take(item) for each item of a comma-separated list until it
// returns false: false then, true when every item was taken.
template <class Take>
bool take_items(std::string_view list, Take take) {
    // An empty list still calls take once, with an empty item, and a trailing comma yields a last
    // empty item. The callers' parsers refuse empty text, so "", "1," and "1,,2" all fail there.
    for (std::string_view rest = list;;) {
        const std::size_t comma = rest.find(',');
        if (!take(rest.substr(0, comma))) return false;
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

std::string invalid(std::string_view value, std::string_view option) {
    return "invalid argument '" + std::string(value) + "' for '--" + std::string(option) + "'";
}

// For an option that takes one of a few words.
std::string invalid(std::string_view value, std::string_view option, std::string_view valid) {
    return invalid(value, option) + "; valid arguments are " + std::string(valid);
}

// Searched from top to bottom by find_short and find_long. The array size must equal the number of
// rows: too few rows would leave entries at the end with a null function. A repeated option
// overwrites what it set before, except --rule, which adds to a list.
const std::array<OptionRule, 34> OPTIONS = {{
    {0, "key-pieces", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         const auto count = parse_count(v);
         // Zero is refused because check_pieces reads a key_pieces of 0 as the option not being
         // given.
         if (!count || *count == 0 || *count > MOST_PIECES) return invalid(v, "key-pieces");
         o.pieces.key_pieces = *count;
         return std::nullopt;
     }},
    {0, "piece-prefix", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         // An empty value would look the same as no option at all, since check_pieces tests the
         // string for emptiness. The same holds for --group-pieces, --line-bases and --range-head.
         if (v.empty()) return invalid(v, "piece-prefix");
         o.pieces.prefix = std::string(v);
         return std::nullopt;
     }},
    {0, "group-pieces", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         if (v.empty()) return invalid(v, "group-pieces");
         o.pieces.run = std::string(v);
         return std::nullopt;
     }},
    {0, "merge-runs", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         std::uint64_t numbers[3];
         std::string_view rest = v;
         // Reads three numbers, one a turn. With "4,0,100" the turns store 4, 0 and 100 and leave
         // the rest empty. "4,0" is refused on the second turn, where the commas run out before
         // the last slot; "4,0,100,7" leaves "7" over, which the check after the loop refuses.
         for (std::uint64_t& number : numbers) {
             const std::size_t comma = rest.find(',');
             const auto value = parse_count(rest.substr(0, comma));
             if (!value) return invalid(v, "merge-runs");
             number = *value;
             rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
             if (comma == std::string_view::npos && &number != &numbers[2]) return invalid(v, "merge-runs");
         }
         if (numbers[0] == 0 || !rest.empty()) return invalid(v, "merge-runs");
         // --merge-runs and --run-entries fill different members of the same object and may come
         // in either order. Whichever is first creates it; creating it again would wipe what the
         // other one stored.
         if (!o.pieces.merge) o.pieces.merge.emplace();
         o.pieces.merge->first = numbers[0];
         o.pieces.merge->skip = numbers[1];
         o.pieces.merge->count = numbers[2];
         // The merge object exists after either of the two options, so its presence cannot tell
         // which was given. check_pieces needs this flag and run_entries_given to see that both
         // were.
         o.pieces.merge_given = true;
         return std::nullopt;
     }},
    {0, "run-entries", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         // Collected aside and moved in only when the whole list is valid, so a list that fails
         // halfway leaves the options as they were.
         std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
         const bool taken = take_items(v, [&](std::string_view item) {
             const auto span = parse_span(item);
             if (span) ranges.push_back(*span);
             return span.has_value();
         });
         if (!taken) return invalid(v, "run-entries");
         if (!o.pieces.merge) o.pieces.merge.emplace();
         o.pieces.merge->entries = std::move(ranges);
         o.pieces.run_entries_given = true;
         return std::nullopt;
     }},
    {0, "line-bases", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         if (v.empty()) return invalid(v, "line-bases");
         o.pieces.line_bases = std::string(v);
         return std::nullopt;
     }},
    {0, "byte-range", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         const auto span = parse_span(v);
         if (!span) return invalid(v, "byte-range");
         o.pieces.byte_range = span;
         return std::nullopt;
     }},
    {0, "scan-cuts", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         std::vector<std::uint64_t> cuts;
         const bool taken = take_items(v, [&](std::string_view item) {
             const auto cut = parse_count(item);
             // Cuts must rise strictly: "10,20,20" fails at the third item. check_pieces relies on
             // this order when it compares just the first and last cut with the byte range.
             if (!cut || (!cuts.empty() && *cut <= cuts.back())) return false;
             cuts.push_back(*cut);
             return true;
         });
         if (!taken) return invalid(v, "scan-cuts");
         o.pieces.scan_cuts = std::move(cuts);
         return std::nullopt;
     }},
    {0, "range-head", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         if (v.empty()) return invalid(v, "range-head");
         o.pieces.range_head = std::string(v);
         return std::nullopt;
     }},
    {0, "decisions", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         if (v.empty()) return invalid(v, "decisions");
         o.decisions = std::string(v);
         return std::nullopt;
     }},
    {0, "scan-records", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.pieces.scan_records = true;
         return std::nullopt;
     }},
    {0, "find-record-start", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.pieces.find_record_start = true;
         return std::nullopt;
     }},
    {0, "continued", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.continued = true;
         return std::nullopt;
     }},
    {0, "first-line", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         // Line numbers are written in json, whose readers keep numbers as
         // doubles: beyond 2^52 they could not tell two lines apart.
         constexpr std::uint64_t LARGEST_FIRST_LINE = std::uint64_t{1} << 52;
         const auto first = parse_count(v);
         if (!first || *first == 0 || *first > LARGEST_FIRST_LINE) return invalid(v, "first-line");
         o.first_line = *first;
         return std::nullopt;
     }},
    {0, "no-fold", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.fold = false;
         return std::nullopt;
     }},
    {0, "encoding", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         static constexpr std::pair<std::string_view, Encoding> NAMES[] = {
             {"auto", Encoding::automatic},          {"utf-8", Encoding::utf8},
             {"windows-1252", Encoding::windows_1252}, {"iso-8859-1", Encoding::iso_8859_1},
             {"utf-16", Encoding::utf16}};
         for (const auto& [name, encoding] : NAMES) {
             // The words are compared exactly, so "UTF-8" in capitals is refused. A word added to
             // NAMES must be added to the message below too, as that list is written out by hand.
             if (v == name) {
                 o.encoding = encoding;
                 return std::nullopt;
             }
         }
         return invalid(v, "encoding", "auto, utf-8, windows-1252, iso-8859-1, utf-16");
     }},
    {0, "output-encoding", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         if (v != "input" && v != "utf-8") return invalid(v, "output-encoding", "input, utf-8");
         o.output_utf8 = v == "utf-8";
         return std::nullopt;
     }},
    // --s was --summary before --scan-records came.
    {0, "summary", Takes::nothing,
     [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.summary = true;
         return std::nullopt;
     },
     true},
    // --c was --csv before --continued came.
    {0, "csv", Takes::nothing,
     [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.csv = true;
         return std::nullopt;
     },
     true},
    {0, "header", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.header = true;
         return std::nullopt;
     }},
    {'r', "reorder", Takes::nothing,
     [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.reorder = true;
         return std::nullopt;
     },
     true},
    {0, "rule", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         MatchRule rule;
         // The rule is parsed into a local first, so a malformed one is reported as such even when
         // the limit is already reached, and never enters the list.
         if (auto error = parse_rule(v, rule)) return error;
         // rules_of gives a record's matches as 32 bits, one a rule, so a 33rd rule would have no
         // bit to be recorded in.
         if (o.rules.size() == MOST_RULES) return "at most " + std::to_string(MOST_RULES) + " rules can be given";
         o.rules.push_back(std::move(rule));
         return std::nullopt;
     }},
    {0, "link", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.link = true;
         return std::nullopt;
     }},
    {'v', "phrase-key", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.phrase_key = true;
         return std::nullopt;
     },
     true},
    {'D', "dictionary", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         o.dictionary = std::string(v);
         // --dictionary and --no-dictionary each undo the other, so the last one given wins and
         // the two are never both set.
         o.no_dictionary = false;
         return std::nullopt;
     }},
    {0, "no-dictionary", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.no_dictionary = true;
         o.dictionary.reset();
         return std::nullopt;
     }},
    {'t', "delimiter", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         // The size is counted in bytes. A character that takes several, such as an accented
         // letter in UTF-8, is refused.
         if (v.size() != 1) return "the delimiter must be a single character";
         o.delimiter = v[0];
         // Remembers that the delimiter was chosen, so that check_together does not replace it
         // with a comma when --csv is also present.
         o.delimiter_given = true;
         return std::nullopt;
     }},
    {'f', "fields", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         // Names can only be told once the header is read.
         if (v.empty()) return invalid(v, "fields");
         // Kept as text for now. check_together parses it after all arguments are read, when it is
         // known whether --header allows names in it.
         o.field_list = std::string(v);
         return std::nullopt;
     }},
    {'m', "min-size", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         const auto size = parse_count(v);
         if (!size || *size == 0) return invalid(v, "min-size");
         o.min_size = *size;
         return std::nullopt;
     },
     true},
    {'a', "all", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         // The same member that --min-size sets, so of --all and --min-size the later one decides:
         // "-a -m 3" ends with 3, "-m 3 -a" with 1.
         o.min_size = 1;
         return std::nullopt;
     }},
    {0, "format", Takes::value, [](GroupOptions& o, std::string_view v) -> std::optional<std::string> {
         if (v == "tsv") {
             o.format = Format::tsv;
         } else if (v == "json") {
             o.format = Format::json;
         } else if (v == "csv") {
             o.format = Format::csv;
         } else if (v == "html") {
             o.format = Format::html;
         } else {
             return invalid(v, "format", "tsv, json, csv, html");
         }
         // Lets check_together tell a chosen format from the default: "--csv --format=tsv" stays
         // tsv, whichever of the two comes first.
         o.format_given = true;
         return std::nullopt;
     }},
    {'k', "keys", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.keys_only = true;
         return std::nullopt;
     },
     true},
    {0, "help", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         // Only sets a flag. The rest of the command line is still parsed and checked, so a bad
         // option after --help still makes parse_options return an error.
         o.help = true;
         return std::nullopt;
     }},
    {0, "version", Takes::nothing, [](GroupOptions& o, std::string_view) -> std::optional<std::string> {
         o.version = true;
         return std::nullopt;
     }},
}};

// A run that makes or takes a piece of a larger job does that alone.
std::optional<std::string> check_pieces(const GroupOptions& options) {
    // The checks come in two parts. Those before the return on zero steps also run for an ordinary
    // run, to catch helper options given without their step; those after it may assume that
    // exactly one step was asked for.
    const PieceOptions& pieces = options.pieces;
    if (pieces.key_pieces != 0 && pieces.prefix.empty()) return std::string("--key-pieces needs --piece-prefix");
    if (pieces.key_pieces == 0 && !pieces.prefix.empty()) return std::string("--piece-prefix needs --key-pieces");
    // Adds up conditions that each count 0 or 1. The merge object also exists when just
    // --run-entries was given, so --group-pieces with --run-entries makes two steps and is refused
    // here.
    const int steps = (pieces.key_pieces != 0) + !pieces.run.empty() + pieces.merge.has_value() + pieces.scan_records +
                      pieces.find_record_start;
    if (steps > 1) {
        return std::string("only one of --scan-records, --find-record-start, --key-pieces, --group-pieces and "
                           "--merge-runs can be given");
    }
    if (pieces.byte_range && pieces.key_pieces == 0 && !pieces.scan_records && !pieces.find_record_start) {
        return std::string("--byte-range needs --key-pieces, --scan-records or --find-record-start");
    }
    if (pieces.find_record_start && !pieces.byte_range) return std::string("--find-record-start needs --byte-range");
    // Offsets told are the file's: no bytes may come before the range's.
    if (pieces.find_record_start && !pieces.range_head.empty()) {
        return std::string("--range-head cannot be used with --find-record-start");
    }
    // The offsets refer to a single file, and "-" is how parse_options records standard input in
    // the file list.
    if (pieces.byte_range && (options.files.size() != 1 || options.files[0] == "-")) {
        return std::string("--byte-range needs one FILE, not standard input");
    }
    if (!pieces.range_head.empty() && !pieces.byte_range) return std::string("--range-head needs --byte-range");
    if (!pieces.scan_cuts.empty()) {
        // This check must stay ahead of the next one, which reads the ends of the byte range and
        // may do so only when there is one.
        if ((!pieces.scan_records && !pieces.find_record_start) || !pieces.byte_range) {
            return std::string("--scan-cuts needs --scan-records or --find-record-start, and --byte-range");
        }
        // Both ends are excluded: for --byte-range=100-200 the cuts may go from 101 to 199. Since
        // the cuts rise strictly, testing the first and the last covers those between.
        if (pieces.scan_cuts.front() <= pieces.byte_range->first || pieces.scan_cuts.back() >= pieces.byte_range->second) {
            return std::string("--scan-cuts must lie inside --byte-range");
        }
    }
    if (steps == 0) return std::nullopt;
    if (options.keys_only) return std::string("--keys cannot be used with pieces");
    if (options.format == Format::html) return std::string("--format=html cannot be used with pieces");
    if (options.decisions) return std::string("--decisions cannot be used with pieces");
    if (!options.rules.empty() || options.link || options.summary) {
        return std::string("--rule, --link and --summary cannot be used with pieces");
    }
    // Key pieces are read as the input they key is; every other step reads
    // this program's own files, or a range that may not begin with a header.
    if (options.header && pieces.key_pieces == 0) {
        return std::string("--header cannot be used with --scan-records, --find-record-start, --group-pieces or --merge-runs");
    }
    if (pieces.scan_records && !options.csv) return std::string("--scan-records needs --csv");
    if (pieces.find_record_start && !options.csv) return std::string("--find-record-start needs --csv");
    // At this point either option may have created the merge object alone, so both flags are
    // tested rather than the object.
    if (pieces.merge && (!pieces.merge_given || !pieces.run_entries_given)) {
        return std::string("--merge-runs and --run-entries go together");
    }
    if (!pieces.line_bases.empty() && !pieces.merge) return std::string("--line-bases needs --merge-runs");
    // The number of ranges must equal the number of files: with two files, "0-10,0-12" passes and
    // "0-10" does not.
    if (pieces.merge && pieces.merge->entries.size() != options.files.size()) {
        return std::string("--run-entries needs a range for every run");
    }
    if (pieces.key_pieces == 0 && options.files.empty()) {
        return std::string(pieces.merge ? "--merge-runs needs the runs as its files"
                                        : "--group-pieces needs the pieces as its files");
    }
    return std::nullopt;
}

// What only the options together can tell.
std::optional<std::string> check_together(GroupOptions& options) {
    // The first conflict found is the one reported, so the order of these checks decides which
    // message a user sees. The function also changes the options, and must run once every argument
    // has been applied.
    if (options.format == Format::csv && !options.csv) return std::string("--format=csv needs --csv");
    // A line end as the delimiter would split records where lines end; a
    // quote would make records no CSV reader agrees with.
    if (options.delimiter_given && (options.delimiter == '\n' || options.delimiter == '\r')) {
        return std::string("the delimiter cannot be a line end");
    }
    if (options.csv && options.delimiter_given && options.delimiter == '"') {
        return std::string("the delimiter cannot be a quote with --csv");
    }
    if (options.csv) {
        // These defaults can be set only now, because -t and --format may come before or after
        // --csv. "-t ';' --csv" keeps the semicolon, while --csv alone gets a comma and csv
        // output.
        if (!options.delimiter_given) options.delimiter = ',';
        if (!options.format_given) options.format = Format::csv;
    }
    if (!options.rules.empty() && !options.field_list.empty()) return std::string("--rule cannot be used with --fields");
    if (options.keys_only && !options.rules.empty()) return std::string("--keys cannot be used with --rule");
    if (options.keys_only && options.format == Format::html) return std::string("--keys cannot be used with --format=html");
    if (options.keys_only && options.decisions) return std::string("--keys cannot be used with --decisions");
    if (options.keys_only && options.link) return std::string("--keys cannot be used with --link");
    if (options.link && options.files.size() < 2) return std::string("--link needs two or more input files");
    // Lines count from 1 in each file that is linked.
    if (options.link && options.first_line != 1) return std::string("--first-line cannot be used with --link");
    // A piece of UTF-16 may begin inside a character: it is read whole, by one run.
    if (options.continued && options.encoding == Encoding::utf16) {
        return std::string("--continued cannot be used with --encoding=utf-16");
    }
    if (auto error = check_pieces(options)) return error;
    if (!options.header) {
        for (const MatchRule& rule : options.rules) {
            for (const RuleTerm& term : rule.terms) {
                // RuleMatcher needs a number in every term until a header names the columns.
                // Without --header that never happens, so a term such as "city:sound" is stopped
                // here instead.
                if (!field_number(term.field)) {
                    return "no field '" + term.field + "' in '--rule': without --header, fields are numbers";
                }
            }
        }
    }
    if (!options.field_list.empty()) {
        // No header is passed, so just numbers and ranges can succeed: "2,4-6" is stored at once,
        // while "city" fails. With --header that failure is let through and field_list keeps the
        // text.
        auto fields = parse_field_list(options.field_list);
        // Names wait for the header; without one, the list is wrong now.
        if (!fields && !options.header) return invalid(options.field_list, "fields");
        if (fields) options.fields = std::move(*fields);
    }
    return std::nullopt;
}

// Rows without a short letter hold 0, which cannot be met here: the letters come from inside an
// argument, and a 0 would have ended it.
const OptionRule* find_short(char name) {
    for (const OptionRule& option : OPTIONS) {
        if (option.short_name == name) return &option;
    }
    return nullptr;
}

// The long option that `name` spells whole, or else the only one it begins.
const OptionRule* find_long(std::string_view name, bool& ambiguous) {
    // Keeps the last row that `name` begins and the last such row flagged to win. "--sum" begins
    // just summary. "--s" begins scan-cuts, scan-records and summary, and the flag picks summary.
    // "--scan" begins two unflagged rows, so the result is null with `ambiguous` set.
    const OptionRule* found = nullptr;
    const OptionRule* first = nullptr;
    ambiguous = false;
    for (const OptionRule& option : OPTIONS) {
        // A name spelled whole wins at once, so `ambiguous` must be cleared even if earlier rows
        // had set it; here it may still be set, but the caller reads it only when the result is
        // null.
        if (option.long_name == name) return &option;
        if (option.long_name.starts_with(name)) {
            ambiguous = found != nullptr;
            found = &option;
            // No two flagged rows begin with the same letter today. If two did, the later row
            // would win their common abbreviations, so check this before flagging another.
            if (option.first_among_abbreviations) first = &option;
        }
    }
    if (ambiguous && first != nullptr) {
        ambiguous = false;
        return first;
    }
    return ambiguous ? nullptr : found;
}

// Just A to Z are lowered; all other bytes must be equal, so accented letters in different case do
// not match. Passing both ends to std::equal makes texts of different length unequal.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

// Gives the 1-based column. An exact match is tried first: with the header "Name,name", "name" is
// column 2, but "NAME" could be either and finds nothing. If the exact name occurs twice, the
// first column is taken. An empty header finds nothing.
std::optional<std::size_t> column_named(std::string_view name, std::span<const std::string_view> header) {
    if (const auto exact = std::find(header.begin(), header.end(), name); exact != header.end()) {
        return static_cast<std::size_t>(exact - header.begin()) + 1;
    }
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (!same_ignoring_ascii_case(header[i], name)) continue;
        if (found) return std::nullopt;  // two columns it could be
        found = i + 1;
    }
    return found;
}

// Fields count from 1, so 0 is no field, just as text that is not a number is none.
std::optional<std::size_t> field_number(std::string_view text) {
    const auto number = parse_count(text);
    if (!number || *number == 0) return std::nullopt;
    return number;
}

// Turns each item into a closed range of 1-based fields, in the order given, without sorting or
// merging. "3" gives 3 to 3, "2-4" gives 2 to 4, "-3" gives 1 to 3 and "5-" gives 5 to OPEN. One
// bad item fails the whole list.
std::optional<std::vector<FieldRange>> parse_field_list(std::string_view text,
                                                        std::span<const std::string_view> header) {
    std::vector<FieldRange> ranges;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        FieldRange range;
        // The whole item is tried as a column name before it is read as a number or split at a
        // dash. A column called "first-name" can therefore be named, and one called "2-4" hides
        // the range of that spelling.
        if (const std::optional<std::size_t> column = column_named(item, header)) {
            range = {*column, *column};
        } else if (dash == std::string_view::npos) {
            const auto field = parse_count(item);
            if (!field || *field == 0) return std::nullopt;
            range = {*field, *field};
        } else {
            const std::string_view from = item.substr(0, dash);
            const std::string_view to = item.substr(dash + 1);
            if (from.empty() && to.empty()) return std::nullopt;
            const auto first = from.empty() ? std::optional<std::size_t>{1} : parse_count(from);
            const auto last = to.empty() ? std::optional<std::size_t>{FieldRange::OPEN} : parse_count(to);
            // "0-3" and "4-2" are refused. As the first field is at least 1, the comparison of the
            // two also rules out a last field of 0.
            if (!first || !last || *first == 0 || *last < *first) return std::nullopt;
            range = {*first, *last};
        }
        ranges.push_back(range);
        if (comma == std::string_view::npos) return ranges;
        text.remove_prefix(comma + 1);
    }
}

std::optional<std::string> parse_options(int argc, char** argv, GroupOptions& options) {
    // Keeps the arguments without the program's name. With an argc of 0 the minimum keeps the
    // start from passing the end.
    options.arguments.assign(argv + std::min(argc, 1), argv + argc);
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Files and options may be mixed, and files keep their order. A lone "-" counts as a file,
        // and after "--" so does everything else, even text that begins with a dash.
        if (options_ended || argument == "-" || !argument.starts_with('-')) {
            options.files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            // Splits at the first equals sign only, so the value may contain more of them:
            // "--delimiter==" sets the delimiter to "=".
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            bool ambiguous = false;
            const OptionRule* option = find_long(name, ambiguous);
            if (option == nullptr) {
                return std::string(ambiguous ? "option '" : "unrecognized option '") + std::string(argument) +
                       (ambiguous ? "' is ambiguous" : "'");
            }
            std::string_view value;
            if (option->takes == Takes::nothing) {
                if (equals != std::string_view::npos)
                    return "option '--" + std::string(option->long_name) + "' doesn't allow an argument";
            } else if (equals != std::string_view::npos) {
                value = body.substr(equals + 1);
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like: "--fields --csv" makes
                // "--csv" the field list. Advancing i keeps the loop from reading it again as an
                // option.
                value = argv[++i];
            } else {
                return "option '--" + std::string(option->long_name) + "' requires an argument";
            }
            if (auto error = option->apply(options, value)) return error;
            continue;
        }
        // Several short options may share one dash. In "-akt;" a and k are applied in turn, then t
        // takes a value, so the remaining ";" becomes the delimiter. With nothing left after the
        // letter, the next argument is the value.
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const OptionRule* option = find_short(argument[at]);
            if (option == nullptr) return "invalid option -- '" + std::string(1, argument[at]) + "'";
            std::string_view value;
            if (option->takes == Takes::value) {
                if (at + 1 < argument.size()) {
                    value = argument.substr(at + 1);
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    return "option requires an argument -- '" + std::string(1, argument[at]) + "'";
                }
                // The value used up the rest of the argument, so this ends the inner loop;
                // otherwise its characters would be read as further options.
                at = argument.size();
            }
            if (auto error = option->apply(options, value)) return error;
        }
    }
    return check_together(options);
}

}  // namespace group
