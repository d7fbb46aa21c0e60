// The key of a line, as quorbel builds it from the same text.
//
// The key text is the whole line (for a CSV record, all its values) or,
// with fields, the chosen fields joined by one blank in the order asked for. Its first 1,023 bytes, up to a NUL,
// are normalised with the dictionary's rules (and reordered with -r), then
// reduced to the Metaphone key (at most 21 characters) or, with -v, to the
// phrase's first 20 characters. Unlike quorbel's key column, the key has no
// padding. A line without letters has the empty key.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "group/folding.hpp"
#include "group/options.hpp"
#include "group/records.hpp"
#include "platform/process.hpp"
#include "quorbel/common.hpp"

namespace group {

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

    // Reads the column names of a field list from the header; the name
    // that is no column's when there is one.
    std::optional<std::string> use_header(const Record& header);

    // The key of a record; valid until the next call.
    std::string_view key_of(const Record& record);

private:
    std::span<const std::string_view> fields_of(const Record& record);
    std::string_view key_text(const Record& record);
    void fold_dictionary();

    struct Tables;
    std::unique_ptr<Tables> tables_;
    bool reorder_;
    bool phrase_key_;
    char delimiter_;
    std::vector<FieldRange> fields_;
    std::string field_list_;  // as given, to be read against the header
    bool csv_;
    std::unique_ptr<Folder> folder_;  // none with --no-fold
    std::optional<std::string> dictionary_;
    bool no_dictionary_;
    std::string joined_fields_;      // scratch for the chosen fields
    std::vector<std::string_view> split_;  // scratch: the line's fields
};

}  // namespace group
