// The decisions a person made on the review page, read back: a CSV file
// group_key,file,line,decision (decision "same" or "apart"; the file as
// given, "-" for standard input; the line counted within its file). A
// record marked apart takes no part in the grouping and stands alone. A
// row must still name a record of its key: where the input has changed
// since the page was made, the decisions no longer say what they said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/process.hpp"

namespace group {

class Decisions {
public:
    // False, with the failure noted, when the file cannot be read or is no decisions file.
    bool load(const std::string& path, platform::Failure& failure);

    struct Row {
        std::string key;
        bool apart = false;
        std::uint64_t row = 0;  // its record's number in the decisions file (the header is 1)
        bool found = false;     // a record of its key stands where it says
    };
    // The row for line `line` of the file named `file`, if any.
    Row* row_at(std::string_view file, std::uint64_t line);
    // Once every record is read: false, with the failure noted (the first
    // row in the file's order), when a row was never found.
    bool all_found(platform::Failure& failure);

private:
    struct Place {
        std::string file;
        std::uint64_t line;
    };
    std::string path_;
    std::unordered_map<std::string, Row> rows_;  // by file, NUL, line
    std::vector<Place> places_;                  // in the file's order
    std::string message_;                        // what a failure says, kept for its report
    std::string lookup_;                         // the key of the place looked up, reused
};

}  // namespace group
