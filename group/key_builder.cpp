#include "key_builder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "group/dictionary_warnings.hpp"
#include "platform/files.hpp"
#include "platform/text_stream.hpp"
#include "quorbel/rule_dictionary.hpp"

namespace group {

KeyBuilder::KeyBuilder(const GroupOptions& options)
    : rules_(std::make_unique<quorbel::RuleSet>()),
      fold_(options.fold),
      encoding_(options.encoding),
      reorder_(options.reorder),
      phrase_key_(options.phrase_key),
      delimiter_(options.delimiter),
      fields_(options.fields),
      // With a header, the list is read against it: an item may name a column.
      field_list_(options.fields.empty() || options.header ? options.field_list : std::string{}),
      csv_(options.csv),
      dictionary_(options.dictionary),
      no_dictionary_(options.no_dictionary) {}

KeyBuilder::~KeyBuilder() { quorbel::free_rules(*rules_); }

std::unique_ptr<KeyBuilder::Scratch> KeyBuilder::make_scratch() const {
    auto scratch = std::make_unique<Scratch>();
    scratch->keys.words = quorbel::WordTable::allocate(quorbel::WORD_SLOTS);
    if (!scratch->keys.words) return nullptr;
    if (fold_) scratch->folder = std::make_unique<Folder>(encoding_);
    if (csv_) scratch->csv = std::make_unique<CsvReader>(delimiter_);
    return scratch;
}

bool KeyBuilder::load(platform::Failure& failure) {
    scratch_ = make_scratch();
    if (!scratch_) {
        failure.note("allocating the word table", ENOMEM);
        return false;
    }
    if (no_dictionary_) return true;
    const char* path = dictionary_ ? dictionary_->c_str() : quorbel::DICTIONARY_NAME;
    if (dictionary_) {
        // A dictionary asked for by name must be there to be read.
        const platform::OpenResult opened = platform::open_regular_for_reading(path);
        if (!opened.file) {
            const int reason = opened.failed() ? opened.error : opened.reason;
            if (reason == EINVAL) {
                failure.note_reason(*dictionary_, "not a regular file");
            } else {
                failure.note(nullptr, reason, *dictionary_);
            }
            return false;
        }
    }
    if (!quorbel::load_rules(*rules_, path, scratch_->keys.phrase, failure) || failure) return false;
    // Read again, as text, for what its rules quietly leave undone.
    if (platform::OpenResult again = platform::open_regular_for_reading(path); again.file) {
        dictionary_read_ = path;
        platform::TextReader reader(again.file.fd(), platform::LineEnds::lf);
        std::string text;
        for (std::string_view block = reader.available(); !block.empty(); block = reader.available()) {
            text += block;
            reader.consume(block.size());
        }
        dictionary_warnings_ = group::dictionary_warnings(path, text);
    }
    if (scratch_->folder) fold_dictionary();
    return true;
}

// Entries folded as the lines are, so that JOSÉ=JOSEPH meets "José".
void KeyBuilder::fold_dictionary() {
    std::string upper;
    quorbel::rewrite_entries(*rules_, [&](quorbel::RuleText& entry) {
        upper.assign(scratch_->folder->fold(entry.view()));
        for (char& c : upper) c = quorbel::to_upper(c);
        entry.assign(upper);
    });
}

std::span<const std::string_view> KeyBuilder::fields_of(const Record& record) {
    if (csv_) return record.values;
    split_.clear();
    for (std::size_t start = 0;;) {
        const std::size_t end = record.raw.find(delimiter_, start);
        split_.push_back(record.raw.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return split_;
}

std::optional<KeyBuilder::UnknownColumn> KeyBuilder::use_header(const Record& header) {
    if (field_list_.empty()) return std::nullopt;
    const std::span<const std::string_view> names = fields_of(header);
    // A number that is also the name of another column could be either.
    for (std::size_t start = 0; start <= field_list_.size();) {
        std::size_t end = field_list_.find(',', start);
        if (end == std::string::npos) end = field_list_.size();
        const std::string item = field_list_.substr(start, end - start);
        const std::optional<std::size_t> number = field_number(item);
        const std::optional<std::size_t> column = column_named(item, names);
        if (number && column && *number != *column) return UnknownColumn{item, {names.begin(), names.end()}, column};
        start = end + 1;
    }
    auto fields = parse_field_list(field_list_, names);
    if (!fields) {
        // Say which item is neither a column nor a field number.
        UnknownColumn unknown{field_list_, {names.begin(), names.end()}, std::nullopt};
        for (std::size_t start = 0; start <= field_list_.size();) {
            std::size_t end = field_list_.find(',', start);
            if (end == std::string::npos) end = field_list_.size();
            std::string item = field_list_.substr(start, end - start);
            if (!parse_field_list(item, names)) {
                unknown.name = std::move(item);
                break;
            }
            start = end + 1;
        }
        return unknown;
    }
    fields_ = std::move(*fields);
    field_list_.clear();
    return std::nullopt;
}

namespace {

// A field's key text, as quorbel's normaliser reads a line's: a lone CR
// (one not followed by LF) ends it. A CR LF or LF inside a quoted CSV value
// is a line break, which the join makes a blank.
std::string_view before_lone_cr(std::string_view value) {
    for (std::size_t cr = value.find('\r'); cr != std::string_view::npos; cr = value.find('\r', cr + 1)) {
        if (cr + 1 == value.size() || value[cr + 1] != '\n') return value.substr(0, cr);
    }
    return value;
}

}  // namespace

std::string_view field_key_text(std::string_view value, std::string& scratch) {
    if (value.find('\n') == std::string_view::npos) return before_lone_cr(value);
    scratch.assign(before_lone_cr(value));
    std::replace_if(scratch.begin(), scratch.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return scratch;
}

std::string_view KeyBuilder::key_text(const Record& record) {
    if (fields_.empty() && !csv_) return record.raw;
    return key_text_of_fields(fields_of(record), joined_fields_);
}

std::string_view KeyBuilder::key_text_of_fields(std::span<const std::string_view> fields, std::string& joined) const {
    if (fields_.size() == 1 && fields_[0].first == fields_[0].last) {
        // One field: its value is the text as it stands, unless it holds a line break.
        const std::size_t field = fields_[0].first;
        if (field > fields.size()) return {};
        return field_key_text(fields[field - 1], joined);
    }
    joined.clear();
    bool first = true;
    const auto join = [&](std::string_view field) {
        if (!first) joined += ' ';
        joined += before_lone_cr(field);
        first = false;
    };
    if (fields_.empty()) {
        for (const std::string_view field : fields) join(field);
    } else {
        for (const FieldRange& range : fields_) {
            // A missing field is empty, and blanks never change a key.
            const std::size_t last = std::min(range.last, fields.size());
            for (std::size_t field = range.first; field <= last; ++field) join(fields[field - 1]);
        }
    }
    // A line break inside a quoted value separates words; it does not end the text.
    std::replace_if(joined.begin(), joined.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return joined;
}

std::string_view KeyBuilder::key_of_unsplit_record(std::string_view bytes, Scratch& scratch) const {
    std::string_view key;
    // One record: the one thing handed over, and keyed while its values are valid.
    scratch.csv->feed(bytes, [&](const Record& record) {
        key = key_of_text(key_text_of_fields(record.values, scratch.joined_fields), scratch);
        return true;
    });
    return key;
}

std::string_view KeyBuilder::key_of_text(std::string_view text, Scratch& t) const {
    if (t.folder) text = t.folder->fold(text);
    // Cut as quorbel's line source cuts a line's key text.
    text = quorbel::text_before_line_end(text.substr(0, quorbel::LINE_LIMIT));
    return quorbel::line_key(text, *rules_, reorder_, phrase_key_, t.keys);
}

}  // namespace group
