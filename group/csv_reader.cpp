#include "csv_reader.hpp"

#include <algorithm>

namespace group {

std::size_t CsvReader::plain_run(std::string_view bytes) const {
    if (state_ == State::quoted) return std::min(bytes.find('"'), bytes.size());
    if (state_ != State::unquoted) return 0;  // a field's first byte, or the byte after a quote, decides
    std::size_t run = 0;
    while (run < bytes.size() && !ends_run_[static_cast<unsigned char>(bytes[run])]) ++run;
    return run;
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
