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

// The rules' results for the words seen last, so that a word met again
// (names repeat: a list holds a few thousand distinct words) takes one
// comparison in place of every lookup. Two ways a set, the one used last
// first, for words and results of up to WORD_ROOM characters; bound to one
// version of one RuleSet, and emptied when the rules change.
class RuleMemo {
public:
    static constexpr std::size_t WORD_ROOM = PackedWord::ROOM;
    static constexpr std::uint8_t UNCHANGED = 0x80;  // the rules leave the word as it is
    using Word = PackedWord;

    // What the rules give for the word: its length, or UNCHANGED, with the
    // result's text in `text` (16 bytes readable there); -1 when it is not
    // remembered.
    int find(const RuleSet& rules, const Word& word, const char*& text);
    void remember(const Word& word, std::string_view result, bool unchanged);

private:
    struct Entry {
        Word word{};
        // The result, then its length (or UNCHANGED) in the last byte: a
        // result's 16 bytes can be read as one.
        std::array<unsigned char, WORD_ROOM + 1> text{};
    };
    // A set's two entries share a cache line: one trip to memory a lookup.
    struct alignas(64) Set {
        std::array<Entry, 2> ways{};
    };
    static constexpr std::size_t SETS = 2'048;
    static std::size_t place_of(const Word& word);

    std::array<Set, SETS> sets_{};
    const RuleSet* rules_ = nullptr;
    std::uint64_t version_ = 0;
};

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

// All rules on one upper-case word, in place: whole-word rules, one prefix,
// whole-word rules, one suffix, whole-word rules. Returns the new length, 0
// when the word is dropped.
// REQUIRES: word has room for max(length, RULE_WIDTH) characters and a terminator.
std::size_t apply_word_rules(const RuleSet& rules, std::span<char> word, std::size_t length);

}  // namespace quorbel
