// A record of quorbel-group's input: a line, or with --csv a CSV record
// (which may span lines).
#pragma once

#include <span>
#include <string_view>

namespace group {

struct Record {
    std::string_view raw;                         // as read, without the line end that closes it
    std::span<const std::string_view> values{};   // CSV: the fields' unquoted values; lines: none
    std::span<const std::string_view> raw_fields{};  // CSV: the fields as read, quotes kept
    std::string_view line_end{};                  // CSV: "\r\n", "\n", or "" at the end of the input
    bool first_of_file = false;
    // CSV: a record whose values are not split yet, left to the thread
    // that keys it. Its line end follows `raw` where it lies.
    bool values_unread = false;
};

}  // namespace group
