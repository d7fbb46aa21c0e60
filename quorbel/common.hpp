// Records and helpers that the parts of quorbel share: the limits of a
// line, a key and a rule, the dictionary in memory, the word table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/heap_block.hpp"
#include "quorbel/letters.hpp"
#include "quorbel/rule_lookup.hpp"

namespace quorbel {

inline constexpr std::size_t KEY_WIDTH = 20;
inline constexpr std::size_t RULE_WIDTH = 40;
inline constexpr std::size_t LINE_LIMIT = 1'023;                 // characters of a line
inline constexpr std::size_t LINE_BUFFER_SIZE = LINE_LIMIT + 1;  // and its terminator
inline constexpr std::size_t KEY_BUFFER_SIZE = KEY_WIDTH + 2;    // 21 characters and a terminator
inline constexpr std::size_t WORD_LIMIT = 128;
inline constexpr std::size_t WORD_SLOTS = 100;

using LineBuffer = std::array<char, LINE_BUFFER_SIZE>;
using KeyBuffer = std::array<char, KEY_BUFFER_SIZE>;

struct RunOptions {
    bool reorder = false;  // R
    bool sort = false;     // S
    bool verbose = false;  // V
    bool debug = false;    // D
};

// A dictionary entry: up to RULE_WIDTH characters and a terminator.
struct RuleText {
    std::array<char, RULE_WIDTH + 1> text{};
    std::string_view view() const { return {text.data(), std::char_traits<char>::length(text.data())}; }
    void assign(std::string_view from);  // cut to RULE_WIDTH
};
static_assert(sizeof(RuleText) == 41);

struct SubstitutionPair {
    RuleText from;
    RuleText to;
};
static_assert(sizeof(SubstitutionPair) == 82);

// The dictionary in memory: four tables in file order, each one heap block,
// and a lookup per table that the loader builds beside it.
struct RuleSet {
    platform::BlockArray<RuleText> prefixes;
    platform::BlockArray<RuleText> suffixes;
    platform::BlockArray<RuleText> removals;
    platform::BlockArray<SubstitutionPair> substitutions;
    RuleLookup prefix_lookup;
    RuleLookup suffix_lookup;
    RuleLookup removal_lookup;
    RuleLookup substitution_lookup;
    RuleScreen screen;  // over all four tables
    // Changes whenever the rules are freed, loaded or indexed, so that what was
    // remembered of older rules is never taken for theirs.
    std::uint64_t version = 0;

    std::size_t prefix_count() const { return prefixes.size(); }
    std::size_t suffix_count() const { return suffixes.size(); }
    std::size_t removal_count() const { return removals.size(); }
    std::size_t substitution_count() const { return substitutions.size(); }
    bool empty() const {
        return prefix_count() + suffix_count() + removal_count() + substitution_count() == 0;
    }
};

// A word of up to WORD_LIMIT characters and its terminator.
struct WordSlot {
    std::array<char, WORD_LIMIT + 1> text{};
};
static_assert(sizeof(WordSlot) == 129);
using WordTable = platform::BlockArray<WordSlot>;
inline constexpr std::size_t WORD_TABLE_BYTES = WORD_SLOTS * sizeof(WordSlot);  // 12,900

// A phrase's letters alone, upper-cased, in the room the key builder works
// in (a blank before them, three after): for a caller that has them at
// hand, so that the key builder need not pick them out of the phrase.
struct KeyLetters {
    static constexpr std::size_t SPARE = 16;  // so that letters can be stored 16 at a time
    std::array<char, 1 + LINE_LIMIT + 3 + SPARE> room;
    std::size_t count = 0;
    char* letters() { return room.data() + 1; }
};

// Compares two fixed-width entries over exactly `width` bytes, not stopping at
// a terminator; A-Z count as a-z, bytes compare unsigned. -1, 0 or +1.
int compare_entries(const char* a, const char* b, std::size_t width);

}  // namespace quorbel
