#include "csv_reader.hpp"

#include <algorithm>

#include "platform/byte_scan.hpp"

namespace group {

std::size_t CsvReader::plain_run(std::string_view bytes) const {
    if (state_ == State::quoted) return std::min(bytes.find('"'), bytes.size());
    if (state_ != State::unquoted) return 0;  // a field's first byte, or the byte after a quote, decides
    // Outside quotes a run of data ends at the delimiter, an LF or a CR.
    return platform::first_of(bytes, delimiter_, '\n', '\r');
}

std::size_t CsvReader::simple_line(std::string_view bytes) {
    if (started_ || pending_cr_ || !simple_lines_) return 0;
    views_.clear();
    const auto take_field = [&](std::size_t start, std::size_t end) {
        views_.add(bytes.substr(start, end - start), bytes.substr(start, end - start));
    };
    std::size_t field_start = 0;
    for (std::size_t i = 0;;) {
        if (i == field_start && i < bytes.size() && bytes[i] == '"') {
            // Quoted: its value ends at the next quote, which must close the field.
            const std::size_t close = bytes.find('"', i + 1);
            if (close == std::string_view::npos || close + 1 >= bytes.size()) return 0;
            const std::string_view value = bytes.substr(i + 1, close - i - 1);
            if (platform::first_of(value, '\r', '\n') != value.size()) return 0;
            const std::size_t after = close + 1;
            const char follows = bytes[after];
            if (follows != delimiter_ && follows != '\n' && follows != '\r') return 0;  // "" or text after the quote
            views_.add(bytes.substr(field_start, after - field_start), value);
            if (follows == delimiter_) {
                field_start = i = after + 1;
                continue;
            }
            if (follows == '\n') return after + 1;
            return after + 1 < bytes.size() && bytes[after + 1] == '\n' ? after + 2 : 0;
        }
        i += platform::first_of(bytes.substr(i), delimiter_, '"', '\r', '\n');
        if (i == bytes.size()) return 0;  // the line goes on in the next block
        switch (line_class_[static_cast<unsigned char>(bytes[i])]) {
            case ByteClass::data:  // not one first_of stops at
                ++i;
                break;
            case ByteClass::delimiter:
                take_field(field_start, i);
                field_start = ++i;
                break;
            case ByteClass::not_simple:
                // A CR just before the LF ends the record with it; one elsewhere is data.
                if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                    take_field(field_start, i);
                    return i + 2;
                }
                return 0;
            case ByteClass::line_end:
                take_field(field_start, i);
                return i + 1;
        }
    }
}

std::size_t CsvReader::unsplit_record(std::string_view bytes) const {
    if (started_ || pending_cr_ || first_ || !simple_lines_) return 0;
    // Only quotes and line ends matter here: the fields are split later.
    for (std::size_t i = 0;;) {
        i += platform::first_of(bytes.substr(i), '"', '\n');
        if (i == bytes.size()) return 0;
        if (bytes[i] == '\n') return i + 1;
        // A quote opens a quoted field only at a field's start (a delimiter
        // passed here is outside quotes); elsewhere it is data.
        if (i > 0 && bytes[i - 1] != delimiter_) {
            ++i;
            continue;
        }
        // Quoted: to the quote that is not doubled; what follows it is as unquoted.
        for (++i;; i += 2) {
            i = bytes.find('"', i);
            if (i == std::string_view::npos || i + 1 >= bytes.size()) return 0;  // decided past these bytes
            if (bytes[i + 1] != '"') break;
        }
        ++i;
    }
}

void CsvReader::end_field() {
    raw_ends_.push_back(raw_.size());
    value_ends_.push_back(values_.size());
}

// A byte of an unquoted field's value.
void CsvReader::take_data(char c) {
    started_ = true;
    state_ = State::unquoted;
    raw_ += c;
    values_ += c;
}

bool CsvReader::step(char c) {
    started_ = true;
    switch (state_) {
        case State::quoted:
            raw_ += c;
            if (c == '"') {
                state_ = State::quote_in_quoted;
            } else {
                values_ += c;
            }
            return false;
        case State::quote_in_quoted:
            if (c == '"') {  // a doubled quote: one quote in the value
                raw_ += c;
                values_ += c;
                state_ = State::quoted;
                return false;
            }
            break;  // the field's quotes are closed: what follows is as unquoted
        case State::field_start:
            if (c == '"') {
                raw_ += c;
                state_ = State::quoted;
                return false;
            }
            break;
        case State::unquoted:
            break;
    }
    if (c == delimiter_) {
        end_field();
        raw_ += c;
        state_ = State::field_start;
        return false;
    }
    if (c == '\n') return true;
    if (c == '\r') {
        pending_cr_ = true;
        return false;
    }
    take_data(c);
    return false;
}

void CsvReader::start_inside_quotes() {
    state_ = State::quoted;
    started_ = true;
    first_ = false;
}

RecordScan::RecordScan(char delimiter, bool inside_quotes) : reader_(delimiter) {
    if (inside_quotes) reader_.start_inside_quotes();
}

void RecordScan::feed(std::string_view bytes) {
    const auto count = [this](const Record&) {
        ++ended_;
        return true;
    };
    // A record ends only at an LF: until the first has, the bytes go in a
    // line at a time, so that the one whose LF ended it is known.
    while (first_end_ == 0 && !bytes.empty()) {
        const std::size_t line = std::min(bytes.find('\n'), bytes.size() - 1) + 1;
        reader_.feed(bytes.substr(0, line), count);
        fed_ += line;
        bytes.remove_prefix(line);
        if (ended_ > 0) first_end_ = fed_;
    }
    // Only where records end counts: those that end within the bytes are
    // found by their quotes and line ends alone, their values never split.
    reader_.feed(bytes, count, true);
}

void RangeScans::feed(std::string_view bytes) {
    if (!met_) {
        // They can meet only at a line end: the lines whole go to both.
        const std::size_t last_lf = bytes.rfind('\n');
        const std::string_view lines = bytes.substr(0, last_lf == std::string_view::npos ? 0 : last_lf + 1);
        for (RecordScan& scan : scans_) scan.feed(lines);
        bytes.remove_prefix(lines.size());
        met_ = std::ranges::all_of(scans_, [](const RecordScan& scan) { return !scan.record_open() && scan.records_ended() > 0; });
        if (!met_) {
            for (RecordScan& scan : scans_) scan.feed(bytes);
            return;
        }
        ended_when_met_ = {scans_[0].records_ended(), scans_[1].records_ended()};
    }
    scans_[0].feed(bytes);
}

RecordStartSearch::RecordStartSearch(char delimiter) : readings_{CsvReader(delimiter), CsvReader(delimiter)} {
    readings_[1].start_inside_quotes();
}

bool RecordStartSearch::feed(std::string_view bytes) {
    const auto no_values = [](const Record&) { return true; };
    // Both must stand at a record's start after the same LF, the first such:
    // the lines go in one at a time, however the bytes come.
    while (!found_ && !bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::string_view line = bytes.substr(0, lf == std::string_view::npos ? bytes.size() : lf + 1);
        for (CsvReader& reading : readings_) reading.feed(line, no_values, true);
        fed_ += line.size();
        bytes.remove_prefix(line.size());
        if (lf != std::string_view::npos &&
            std::ranges::none_of(readings_, [](const CsvReader& reading) { return reading.record_open(); })) {
            found_ = fed_;
        }
    }
    return found_.has_value();
}

RangeScans::Scanned RangeScans::from(bool inside_quotes) const {
    const RecordScan& own = scans_[inside_quotes ? 1 : 0];
    if (!met_ || !inside_quotes) return {own.records_ended(), own.first_end(), own.record_open()};
    const RecordScan& reading = scans_[0];
    return {ended_when_met_[1] + (reading.records_ended() - ended_when_met_[0]), own.first_end(), reading.record_open()};
}

}  // namespace group
