// Turns a line into the normalised phrase its key is built from.
//
// The text is the line's key text, which ends before the line's first NUL, CR
// or LF (the line source cuts it there). Words are runs of letters, hyphens
// and apostrophes; every other byte (blank, digit, punctuation, bytes
// 0x80-0xFF) separates them. Each word is upper-cased and passed through the
// dictionary's rules; a word the rules empty is dropped. The surviving words
// (the first 100, each cut to 128 characters) are joined without separators,
// in line order or, when reordering, in ascending order, and the phrase is
// cut at 1,023 characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "quorbel/common.hpp"
#include "quorbel/word_rules.hpp"

namespace quorbel {

struct NormalisedPhrase {
    std::size_t word_count = 0;
    std::size_t length = 0;  // of the terminated phrase in the phrase buffer
};

// Whether a line's key can be built from the line itself. Without rules or
// reordering, a line of at most WORD_LIMIT characters, where no limit of the
// word table can bind, has a phrase that holds the line's letters in order,
// and besides them only hyphens and apostrophes, which the key builder
// passes over as it passes over every byte that is not a letter.
inline bool key_needs_no_phrase(std::size_t line_length, const RuleSet& rules, bool reorder) {
    return line_length <= WORD_LIMIT && rules.empty() && !reorder;
}

// REQUIRES: words holds WORD_SLOTS slots. The phrase buffer also serves as
// scratch for the current word, so it must not overlap the line.
// A memo, when given, serves only `rules`; the phrase is the same without one.
NormalisedPhrase normalise_phrase(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                  WordTable& words, const RuleSet& rules, bool reorder, RuleMemo* memo = nullptr);

// The plain way, which every shortcut of normalise_phrase must agree with:
// each word through the rules into the word table, the table ordered when
// reordering, then joined. normalise_phrase takes it for long lines.
NormalisedPhrase normalise_through_word_table(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                              WordTable& words, const RuleSet& rules, bool reorder);

// The text a line's key is built from, for a line whose key needs its
// phrase (see key_needs_no_phrase): for a line of at most WORD_LIMIT
// characters, most often the phrase's letters alone, upper-cased, in
// `letters` (the text is then at letters.letters()); else the phrase, built
// in `phrase`. The Metaphone key of the text is always the key of
// normalise_phrase's phrase, and of letters alone also what the key
// builder makes of `letters` in place.
std::string_view key_text_of_phrase(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase, WordTable& words,
                                    const RuleSet& rules, bool reorder, RuleMemo* memo, KeyLetters& letters);

}  // namespace quorbel
