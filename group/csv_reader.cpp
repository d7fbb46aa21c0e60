#include "csv_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace group {

std::size_t CsvReader::plain_run(std::string_view bytes) const {
    if (state_ == State::quoted) return std::min(bytes.find('"'), bytes.size());
    if (state_ != State::unquoted) return 0;  // a field's first byte, or the byte after a quote, decides
    std::size_t run = 0;
    while (run < bytes.size() && !ends_run_[static_cast<unsigned char>(bytes[run])]) ++run;
    return run;
}

namespace {

constexpr std::uint64_t EVERY_BYTE = 0x0101'0101'0101'0101ULL;

// The high bit of each byte of `word` that equals the byte of `pattern`
// (any byte taken eight times); above the first such byte, a bit may be set
// wrongly, so only the lowest counts.
std::uint64_t bytes_equal(std::uint64_t word, std::uint64_t pattern) {
    const std::uint64_t x = word ^ pattern;
    return (x - EVERY_BYTE) & ~x & (EVERY_BYTE << 7);
}

}  // namespace

std::size_t CsvReader::simple_line(std::string_view bytes) {
    if (started_ || pending_cr_ || !simple_lines_) return 0;
    raw_views_.clear();
    const std::uint64_t delimiter = EVERY_BYTE * static_cast<unsigned char>(delimiter_);
    std::size_t field_start = 0;
    std::size_t i = 0;
    for (;;) {
        // Eight bytes at a time past the data, to the next byte that matters.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            const std::uint64_t special = bytes_equal(word, delimiter) | bytes_equal(word, EVERY_BYTE * '"') |
                                          bytes_equal(word, EVERY_BYTE * '\r') | bytes_equal(word, EVERY_BYTE * '\n');
            if (special != 0) {
                i += static_cast<std::size_t>(std::countr_zero(special)) / 8;
                break;
            }
            i += 8;
        }
        while (i < bytes.size() && line_class_[static_cast<unsigned char>(bytes[i])] == ByteClass::data) ++i;
        if (i == bytes.size()) return 0;  // the line goes on in the next block
        switch (line_class_[static_cast<unsigned char>(bytes[i])]) {
            case ByteClass::data:
                break;
            case ByteClass::delimiter:
                raw_views_.push_back(bytes.substr(field_start, i - field_start));
                field_start = ++i;
                break;
            case ByteClass::not_simple:
                // A CR just before the LF ends the record with it; one elsewhere is data.
                if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                    raw_views_.push_back(bytes.substr(field_start, i - field_start));
                    return i + 2;
                }
                return 0;
            case ByteClass::line_end:
                raw_views_.push_back(bytes.substr(field_start, i - field_start));
                return i + 1;
        }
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

}  // namespace group
