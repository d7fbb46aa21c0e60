// The review page of --format=html: one self-contained HTML5 document (its
// style and script inline, no request to anything outside it) that shows
// the groups as cards a person can search, filter and mark, and download
// the marks from as a decisions file a later run reads back.
//
// The page is written in three pieces: its head (what was run, on what,
// and the counts), the groups as data (one line of JSON a group, read by
// the script only as the cards are drawn), and its tail (the sizes for the
// histogram, and the script). Text from the input reaches the markup only
// through html_text, and the data only as JSON with <, > and & escaped, so
// no text of the input can open or close an element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "group/csv_reader.hpp"
#include "group/json_text.hpp"
#include "group/options.hpp"
#include "platform/text_stream.hpp"

namespace group {

// `text` as it may stand in HTML markup, in an element or an attribute's
// value: &, <, >, " and ' as character references, the rest as it is.
void append_html_text(std::string& out, std::string_view text);

struct PageFacts {
    std::vector<std::string> files;          // as given, "-" for standard input
    std::vector<std::uint64_t> first_lines;  // each file's first line's number: lines within a file come from it
    std::string command;                     // the command line, as given
    std::vector<std::pair<std::string, std::string>> summary;  // the counts, name and value
    std::vector<std::string> columns;        // with --csv: the header's names (none without --header)
    bool csv = false;
    bool rules = false;
};

// The groups as the page's script reads them: a line of JSON each,
// ["KEY",MEMBER,...], a member [LINE,TEXT,FILE,[RULE,...]] with FILE only
// when there are two or more files and the rules only with --rule; with
// --csv TEXT is the array of the record's fields' values.
class PageData {
public:
    PageData(const PageFacts& facts, Encoding encoding, char delimiter);
    void begin_group(std::string& out, std::string_view key);
    // `rules`: the bits of the rules that joined it (RuleMatcher::rules_of).
    void add_member(std::string& out, std::uint64_t line, std::string_view text, std::size_t file, std::uint32_t rules);
    void end_group(std::string& out);

private:
    bool with_files_;
    bool with_rules_;
    bool csv_;
    JsonText json_;
    CsvReader fields_;
    std::size_t group_start_ = 0;
};

void write_page_head(platform::TextWriter& out, const PageFacts& facts);
// `sizes`: the number of groups of each size, for the histogram.
void write_page_tail(platform::TextWriter& out, std::span<const std::pair<std::uint64_t, std::uint64_t>> sizes);

}  // namespace group
