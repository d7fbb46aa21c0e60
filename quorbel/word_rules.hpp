// The dictionary's rules on one word.
//
// A word is upper-case. Its rules run in a fixed order: the whole-word
// rules (a substitution, then a removal), the first prefix in table order
// that begins the word, the whole-word rules again, the first suffix that
// ends it, and the whole-word rules once more. A word the rules empty is
// dropped. The memo spares a word met again all its lookups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "quorbel/common.hpp"

namespace quorbel {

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

// All rules on one upper-case word, in place: whole-word rules, one prefix,
// whole-word rules, one suffix, whole-word rules. Returns the new length, 0
// when the word is dropped.
// REQUIRES: word has room for max(length, RULE_WIDTH) characters and a terminator.
std::size_t apply_word_rules(const RuleSet& rules, std::span<char> word, std::size_t length);

// The rules' result for one word: RuleMemo::UNCHANGED, or the result's
// length with its text at `text`. The memo, when given, answers where it
// can; otherwise the rules work on a copy in `work`, and the memo is told.
// REQUIRES: 16 bytes readable at word.data(); `work` has room for the
// longer of the word and RULE_WIDTH, and a terminator; `packed`, when
// given, is the word's packed form.
int ruled_word(const RuleSet& rules, RuleMemo* memo, std::string_view word, const PackedWord* packed, char* work,
               const char*& text);

}  // namespace quorbel
