#include "key_builder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.hpp"
#include "quorbel/metaphone.hpp"
#include "quorbel/normaliser.hpp"
#include "quorbel/rule_dictionary.hpp"

namespace group {

struct KeyBuilder::Tables {
    quorbel::RuleSet rules;
    quorbel::WordTable words;
    quorbel::LineBuffer phrase{};
    quorbel::KeyBuffer key{};
};

KeyBuilder::KeyBuilder(const GroupOptions& options)
    : tables_(std::make_unique<Tables>()),
      reorder_(options.reorder),
      phrase_key_(options.phrase_key),
      delimiter_(options.delimiter),
      fields_(options.fields),
      dictionary_(options.dictionary),
      no_dictionary_(options.no_dictionary) {}

KeyBuilder::~KeyBuilder() { quorbel::free_rules(tables_->rules); }

bool KeyBuilder::load(platform::Failure& failure) {
    tables_->words = quorbel::WordTable::allocate(quorbel::WORD_SLOTS);
    if (!tables_->words) {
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
    return quorbel::load_rules(tables_->rules, path, tables_->phrase, failure) && !failure;
}

std::string_view KeyBuilder::key_text(std::string_view line) {
    if (fields_.empty()) return line;
    split_.clear();
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(delimiter_, start);
        split_.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    joined_fields_.clear();
    bool first = true;
    for (const FieldRange& range : fields_) {
        // A missing field is empty, and blanks never change a key.
        const std::size_t last = std::min(range.last, split_.size());
        for (std::size_t field = range.first; field <= last; ++field) {
            if (!first) joined_fields_ += ' ';
            joined_fields_ += split_[field - 1];
            first = false;
        }
    }
    return joined_fields_;
}

std::string_view KeyBuilder::key_of(std::string_view line) {
    std::string_view text = key_text(line).substr(0, quorbel::LINE_LIMIT);
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    Tables& t = *tables_;
    const quorbel::NormalisedPhrase phrase = quorbel::normalise_phrase(text, t.phrase, t.words, t.rules, reorder_);
    if (phrase_key_) {
        std::string_view key{t.phrase.data(), std::min(phrase.length, quorbel::KEY_WIDTH)};
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        return key;
    }
    const std::size_t length =
        quorbel::metaphone_key({t.phrase.data(), phrase.length}, t.key, static_cast<std::uint16_t>(quorbel::KEY_WIDTH));
    return {t.key.data(), length};
}

}  // namespace group
