// The key of a line, as quorbel builds it from the same text.
//
// The key text is the whole line (for a CSV record, all its values) or,
// with fields, the chosen fields joined by one blank in the order asked for.
// Its first 1,023 bytes, up to a NUL, CR or LF (as quorbel's key text ends),
// are normalised with the dictionary's rules (and reordered with -r), then
// reduced to the Metaphone key (at most 21 characters) or, with -v, to the
// phrase's first 20 characters. Unlike quorbel's key column, the key has no
// padding. A line without letters has the empty key.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "group/csv_reader.hpp"
#include "group/folding.hpp"
#include "group/options.hpp"
#include "group/records.hpp"
#include "platform/process.hpp"
#include "quorbel/common.hpp"
#include "quorbel/line_key.hpp"

namespace group {

// A field's value as the text it is keyed by: up to a lone CR (as quorbel's
// key text ends), a line break inside a quoted value made a blank. Valid
// until `scratch` changes.
std::string_view field_key_text(std::string_view value, std::string& scratch);

class KeyBuilder {
public:
    explicit KeyBuilder(const GroupOptions& options);
    KeyBuilder(const KeyBuilder&) = delete;
    KeyBuilder& operator=(const KeyBuilder&) = delete;
    ~KeyBuilder();

    // Reads the dictionary the options name (or QUORBEL.DIC in the current
    // directory, when it is a regular file); false, with the failure noted,
    // when a named one cannot be read or memory runs out.
    bool load(platform::Failure& failure);
    // The dictionary read, as found or given; none without one.
    const std::optional<std::string>& dictionary_read() const { return dictionary_read_; }
    // What in the dictionary read quietly does nothing, a line each.
    const std::vector<std::string>& dictionary_warnings() const { return dictionary_warnings_; }

    // Reads the column names of a field list from the header; when one is
    // no column's name, that name and the header's columns.
    struct UnknownColumn {
        std::string name;
        std::vector<std::string> columns;
        // When the name is a number too: the column it names, not that field.
        std::optional<std::size_t> named_column;
    };
    std::optional<UnknownColumn> use_header(const Record& header);

    // The buffers one thread builds keys in. Each thread has its own, so
    // that several can key at once with the same rules.
    struct Scratch {
        quorbel::KeyScratch keys;
        std::unique_ptr<Folder> folder;  // none with --no-fold
        std::unique_ptr<CsvReader> csv;  // with --csv: for records handed over with their values unread
        std::string joined_fields;
    };
    // Null when memory runs out.
    std::unique_ptr<Scratch> make_scratch() const;

    // The text a record is keyed by: the line, or its chosen fields joined
    // by one blank; valid until the next call.
    std::string_view key_text(const Record& record);
    // The key of such a text; valid until `scratch` builds the next. Many
    // threads may call it at once, each with its own scratch.
    std::string_view key_of_text(std::string_view text, Scratch& scratch) const;
    // The key of a CSV record handed over with its values unread, from its
    // bytes, its line end included; valid until `scratch` builds the next.
    // Many threads may call it at once, each with its own scratch.
    std::string_view key_of_unsplit_record(std::string_view bytes, Scratch& scratch) const;
    // The key of a record; valid until the next call.
    std::string_view key_of(const Record& record) { return key_of_text(key_text(record), *scratch_); }
    // Whether key texts are folded (not with --no-fold).
    bool folds() const { return fold_; }
    // The fields of a record: a CSV record's values, a line's parts between
    // delimiters. Valid until the next call.
    std::span<const std::string_view> fields_of(const Record& record);
    // The buffers of the calling thread, which key_of uses: for keying on
    // that thread by other means, between calls of key_of. Valid once
    // loaded.
    Scratch& callers_scratch() { return *scratch_; }

private:
    void fold_dictionary();
    // The key text of a record of these fields, joined in `joined` when it must be.
    std::string_view key_text_of_fields(std::span<const std::string_view> fields, std::string& joined) const;

    std::unique_ptr<quorbel::RuleSet> rules_;
    std::unique_ptr<Scratch> scratch_;  // the calling thread's
    bool fold_;
    Encoding encoding_;
    bool reorder_;
    bool phrase_key_;
    char delimiter_;
    std::vector<FieldRange> fields_;
    std::string field_list_;  // as given, to be read against the header
    bool csv_;
    std::optional<std::string> dictionary_;
    bool no_dictionary_;
    std::vector<std::string> dictionary_warnings_;
    std::optional<std::string> dictionary_read_;
    std::string joined_fields_;      // scratch for the chosen fields
    std::vector<std::string_view> split_;  // scratch: the line's fields
};

}  // namespace group
