// CSV records out of blocks of bytes, as RFC 4180 has them: fields separated
// by the delimiter; a field that begins with a double quote is quoted, runs
// to the next quote not doubled, and may hold the delimiter, doubled quotes
// (one quote in its value) and line breaks; records end in CR LF or LF
// outside quotes. Readers in the field are lenient where the RFC says
// nothing: a quote inside an unquoted field, or text after a closing quote,
// is kept as it stands, and a quote left open runs to the end of the input,
// which is then one record.
#pragma once

#include <array>
#include <span>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "group/records.hpp"

namespace group {

class CsvReader {
public:
    explicit CsvReader(char delimiter) : delimiter_(delimiter) {
        line_class_['"'] = line_class_['\r'] = ByteClass::not_simple;
        line_class_['\n'] = ByteClass::line_end;
        // A quote, CR or LF as the delimiter: every record takes the long way.
        simple_lines_ = line_class_[static_cast<unsigned char>(delimiter)] == ByteClass::data;
        line_class_[static_cast<unsigned char>(delimiter)] = ByteClass::delimiter;
    }

    // Calls on_record(record) for every record the bytes complete; false
    // from it stops, and feed returns false. With `records_left_unsplit`,
    // a record that ends within the bytes (but the first of a file: it may
    // be a header) is handed over with its values unread, for bytes that
    // stay where they are while the values are split elsewhere.
    template <class OnRecord>
    bool feed(std::string_view bytes, OnRecord on_record, bool records_left_unsplit = false);
    // The file's last record, if no line end closed it; the next file starts anew.
    template <class OnRecord>
    bool finish(OnRecord on_record);

    // For bytes that begin inside a quoted field (a range of a larger file).
    void start_inside_quotes();
    // A record has begun that the bytes fed have not ended.
    bool record_open() const { return started_ || pending_cr_; }

private:
    enum class State : unsigned char { field_start, unquoted, quoted, quote_in_quoted };

    // One byte outside a pending CR; true when it ended a record.
    bool step(char c);
    void take_data(char c);
    void end_field();
    template <class OnRecord>
    bool hand_over(std::string_view line_end, OnRecord& on_record);
    // A whole record on one line whose fields are plain, or quoted with no
    // quote, CR or LF inside: its fields are its pieces between delimiters
    // (a quoted one's value is what stands between its quotes), with nothing
    // copied. simple_line finds them (in views_) and
    // says the line's length, its LF included, when a record begins at the
    // start of `bytes` and is such a line; else 0.
    std::size_t simple_line(std::string_view bytes);
    // The length of the record at the start of `bytes`, its LF included,
    // when it ends within them; else 0.
    std::size_t unsplit_record(std::string_view bytes) const;
    // The line end of a record's bytes that end in LF: "\r\n" or "\n".
    static std::string_view line_end_of(std::string_view record) {
        return record.size() >= 2 && record[record.size() - 2] == '\r' ? "\r\n" : "\n";
    }
    template <class OnRecord>
    bool hand_over_line(std::string_view line, std::string_view line_end, OnRecord& on_record);

    // The length of the run of bytes from the start of `bytes` that the
    // state in hand takes as plain data, all in one go.
    std::size_t plain_run(std::string_view bytes) const;

    char delimiter_;
    enum class ByteClass : unsigned char { data, delimiter, not_simple, line_end };
    std::array<ByteClass, 256> line_class_{};  // for simple_line
    bool simple_lines_;
    State state_ = State::field_start;
    bool pending_cr_ = false;  // a CR outside quotes whose next byte decides what it is
    bool started_ = false;     // a byte of the current record has come
    bool first_ = true;
    std::string raw_;
    std::string values_;
    std::vector<std::size_t> raw_ends_;
    std::vector<std::size_t> value_ends_;
    // The fields of the record handed over: kept in place, never shrunk,
    // so that a record's fields cost no call that may grow a vector.
    class FieldViews {
    public:
        void clear() { count_ = 0; }
        void add(std::string_view raw, std::string_view value) {
            if (count_ == raw_.size()) {
                raw_.resize(2 * count_ + 8);
                values_.resize(2 * count_ + 8);
            }
            raw_[count_] = raw;
            values_[count_] = value;
            ++count_;
        }
        std::span<const std::string_view> raw() const { return {raw_.data(), count_}; }
        std::span<const std::string_view> values() const { return {values_.data(), count_}; }

    private:
        std::vector<std::string_view> raw_;
        std::vector<std::string_view> values_;
        std::size_t count_ = 0;
    };
    FieldViews views_;
};

// Where the records of a range of a larger CSV file end, read as the range
// would be from a record's start or from inside a quoted field. A range cut
// just after an LF begins in one of those two (outside quotes an LF ends a
// record), and only the bytes before it can tell which: chained from a
// file's start, the scans of its ranges give each the state it truly begins
// in, and so the offset of its first whole record.
class RecordScan {
public:
    RecordScan(char delimiter, bool inside_quotes);
    void feed(std::string_view bytes);
    // Records ended at a line end in the bytes fed.
    std::uint64_t records_ended() const { return ended_; }
    // The offset just past the first one's line end; 0 while none has ended.
    std::uint64_t first_end() const { return first_end_; }
    // A record goes on past the bytes fed: at a cut after an LF, one
    // inside a quoted field.
    bool record_open() const { return reader_.record_open(); }

private:
    CsvReader reader_;
    std::uint64_t ended_ = 0;
    std::uint64_t fed_ = 0;
    std::uint64_t first_end_ = 0;
};

// A range's two scans, from a record's start and from inside a quoted
// field, fed as one. Once both stand at a record's start after the same LF,
// each with a record ended, every byte after reads alike in both: from there
// one reads for the two. Most ranges' two readings meet within a few lines,
// so a range is read about once, not twice.
class RangeScans {
public:
    explicit RangeScans(char delimiter) : scans_{RecordScan(delimiter, false), RecordScan(delimiter, true)} {}
    void feed(std::string_view bytes);
    struct Scanned {
        std::uint64_t records_ended;
        std::uint64_t first_end;
        bool record_open;
    };
    // As RecordScan tells them, read from inside quotes or from a record's start.
    Scanned from(bool inside_quotes) const;

private:
    std::array<RecordScan, 2> scans_;  // from a record's start, from inside quotes
    bool met_ = false;
    std::array<std::uint64_t, 2> ended_when_met_{};
};

// Where the records of a larger CSV file surely begin after a cut just
// after an LF, found from the bytes after the cut alone: at the first LF
// after which a reading from a record's start and one from inside a quoted
// field both stand at a record's start. The cut stood in one of those two,
// so the file's own reading stands there too, and from there every reading
// reads alike. Most cuts find it within a line or two: a range is keyed from
// its cut's place to the next one's, and needs no scan of those before it.
class RecordStartSearch {
public:
    explicit RecordStartSearch(char delimiter);
    // True once the place is found: the bytes after it are not needed.
    bool feed(std::string_view bytes);
    // Its offset from the cut, once found.
    std::optional<std::uint64_t> found() const { return found_; }

private:
    std::array<CsvReader, 2> readings_;  // from a record's start, from inside quotes
    std::uint64_t fed_ = 0;
    std::optional<std::uint64_t> found_;
};

template <class OnRecord>
bool CsvReader::hand_over(std::string_view line_end, OnRecord& on_record) {
    end_field();
    views_.clear();
    std::size_t raw_start = 0;
    std::size_t value_start = 0;
    for (std::size_t i = 0; i < raw_ends_.size(); ++i) {
        views_.add(std::string_view{raw_}.substr(raw_start, raw_ends_[i] - raw_start),
                   std::string_view{values_}.substr(value_start, value_ends_[i] - value_start));
        raw_start = raw_ends_[i] + 1;  // past the delimiter
        value_start = value_ends_[i];
    }
    const bool first = first_;
    first_ = false;
    const bool go_on = on_record(Record{raw_, views_.values(), views_.raw(), line_end, first});
    raw_.clear();
    values_.clear();
    raw_ends_.clear();
    value_ends_.clear();
    state_ = State::field_start;
    started_ = false;
    return go_on;
}

template <class OnRecord>
bool CsvReader::hand_over_line(std::string_view line, std::string_view line_end, OnRecord& on_record) {
    const bool first = first_;
    first_ = false;
    return on_record(Record{line, views_.values(), views_.raw(), line_end, first});
}

template <class OnRecord>
bool CsvReader::feed(std::string_view bytes, OnRecord on_record, bool records_left_unsplit) {
    while (!bytes.empty()) {
        if (const std::size_t length = records_left_unsplit ? unsplit_record(bytes) : 0; length > 0) {
            const std::string_view line_end = line_end_of(bytes.substr(0, length));
            const Record record{.raw = bytes.substr(0, length - line_end.size()), .line_end = line_end, .values_unread = true};
            if (!on_record(record)) return false;
            bytes.remove_prefix(length);
            continue;
        }
        if (const std::size_t length = simple_line(bytes); length > 0) {
            const std::string_view line_end = line_end_of(bytes.substr(0, length));
            if (!hand_over_line(bytes.substr(0, length - line_end.size()), line_end, on_record)) return false;
            bytes.remove_prefix(length);
            continue;
        }
        if (!pending_cr_) {
            if (const std::size_t run = plain_run(bytes); run > 0) {
                started_ = true;
                raw_.append(bytes.substr(0, run));
                values_.append(bytes.substr(0, run));
                bytes.remove_prefix(run);
                continue;
            }
        }
        const char c = bytes.front();
        bytes.remove_prefix(1);
        if (pending_cr_) {
            pending_cr_ = false;
            if (c == '\n') {
                if (!hand_over("\r\n", on_record)) return false;
                continue;
            }
            take_data('\r');
        }
        if (step(c) && !hand_over("\n", on_record)) return false;
    }
    return true;
}

template <class OnRecord>
bool CsvReader::finish(OnRecord on_record) {
    if (pending_cr_) {
        pending_cr_ = false;
        take_data('\r');  // a lone CR at the very end is data
    }
    bool go_on = true;
    if (started_) go_on = hand_over("", on_record);
    first_ = true;
    return go_on;
}

}  // namespace group
