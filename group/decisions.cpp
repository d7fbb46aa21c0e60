/*
 * Reads a CSV of decisions into a map keyed by file and line, then answers lookups against it.
 * load checks the header and each row, and remembers the places in file order beside the map. A
 * caller gets a row through row_at and marks it found there; all_found, run last, reports the
 * first row still unmarked. The methods share one buffer, lookup_, for the key being looked up.
 */
#include "decisions.hpp"

#include <array>
#include <charconv>

#include "group/csv_reader.hpp"
#include "group/pieces.hpp"

namespace group {
namespace {

constexpr std::array<std::string_view, 4> COLUMNS = {"group_key", "file", "line", "decision"};

// A row's place as the rows are looked up by: its file, NUL, its line.
void set_place_key(std::string& key, std::string_view file, std::uint64_t line) {
    key.assign(file);
    key += '\0';
    // 20 digits hold the largest 64-bit number, so to_chars cannot run out of room.
    char digits[20];
    key.append(digits, std::to_chars(digits, digits + sizeof digits, line).ptr);
}

}  // namespace

bool Decisions::load(const std::string& path, platform::Failure& failure) {
    path_ = path;
    WholeFile file;
    if (!file.read(path_, failure)) return false;
    std::string_view bytes = file.bytes();
    if (bytes.starts_with("\xef\xbb\xbf")) bytes.remove_prefix(3);  // as spreadsheets save CSV
    CsvReader reader(',');
    std::uint64_t number = 0;
    const auto take = [&](const Record& record) {
        ++number;
        if (number == 1) {
            if (record.values.size() == COLUMNS.size() && std::equal(COLUMNS.begin(), COLUMNS.end(), record.values.begin())) {
                return true;
            }
            message_ = "line 1: not a decisions file: its header must be group_key,file,line,decision";
            return false;
        }
        if (record.raw.empty()) return true;  // an empty line
        const std::string at = "line " + std::to_string(number) + ": ";
        if (record.values.size() != COLUMNS.size()) {
            message_ = at + "a decision has 4 fields: group_key,file,line,decision";
            return false;
        }
        const std::string_view line_text = record.values[2];
        std::uint64_t line = 0;
        // Text that is empty, signed or too large for 64 bits fails to parse, and "12x" stops
        // before its end; 0 is refused because lines count from 1.
        const auto [end, error] = std::from_chars(line_text.data(), line_text.data() + line_text.size(), line);
        if (error != std::errc{} || end != line_text.data() + line_text.size() || line == 0) {
            message_ = at + "invalid line '" + std::string(line_text) + "'";
            return false;
        }
        const std::string_view decision = record.values[3];
        if (decision != "same" && decision != "apart") {
            message_ = at + "a decision is same or apart, not '" + std::string(decision) + "'";
            return false;
        }
        set_place_key(lookup_, record.values[1], line);
        // A second row for the same place adds nothing to places_ and leaves the first row's key
        // and number standing; only its decision can still count.
        const auto [row, added] = rows_.try_emplace(lookup_);
        if (added) {
            row->second = Row{std::string(record.values[0]), false, number, false};
            places_.push_back({std::string(record.values[1]), line});
        }
        row->second.apart = row->second.apart || decision == "apart";  // apart wins
        return true;
    };
    // A refused row makes feed return false, so finish is not run. An empty file passes both
    // without a record, hence the test of number.
    if (reader.feed(bytes, take) && reader.finish(take) && number > 0) return true;
    if (number == 0) message_ = "line 1: not a decisions file: its header must be group_key,file,line,decision";
    failure.note_reason(path_, message_.c_str());
    return false;
}

// Null when no decision names the place. The pointer leads into rows_, so setting found through it
// is what all_found later sees.
Decisions::Row* Decisions::row_at(std::string_view file, std::uint64_t line) {
    if (rows_.empty()) return nullptr;
    set_place_key(lookup_, file, line);
    const auto found = rows_.find(lookup_);
    return found == rows_.end() ? nullptr : &found->second;
}

bool Decisions::all_found(platform::Failure& failure) {
    for (const Place& place : places_) {
        set_place_key(lookup_, place.file, place.line);
        // Each place was stored together with its row, so at() finds it.
        const Row& row = rows_.at(lookup_);
        if (row.found) continue;
        message_ = "line " + std::to_string(row.row) + ": " + place.file + " has no record of key " + row.key +
                   " at line " + std::to_string(place.line);
        failure.note_reason(path_, message_.c_str());
        return false;
    }
    return true;
}

}  // namespace group
