// The phrase and the key text of a line of at most WORD_LIMIT characters,
// eight bytes at a time: the fast twin of the normaliser's plain way
// (normalise_through_word_table), which it must always agree with.
//
// In such a line no limit of the word table can bind: it has at most 64
// words, none longer than the line, and its phrase needs no cut unless the
// rules make its words longer. The line is read once into eight-byte
// pieces, its letters upper-cased there and a bit set for each byte that
// belongs to a word; each word's start and end come from those bits. A
// word of at most 15 characters is then one packed pair of integers, which
// the rule screen, the memo and the reordering work on whole.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "quorbel/common.hpp"
#include "quorbel/normaliser.hpp"
#include "quorbel/word_rules.hpp"

namespace quorbel {

// normalise_phrase for a short line. REQUIRES: line.size() <= WORD_LIMIT.
NormalisedPhrase normalise_short_line(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                      const RuleSet& rules, bool reorder, RuleMemo* memo);
// The key text of a short line as its letters alone, in `letters`; none
// where the words cannot be taken so (reordered words not all of at most
// 15 word characters after the rules, or rules that make the text longer
// than LINE_LIMIT). REQUIRES: line.size() <= WORD_LIMIT.
std::optional<std::string_view> key_letters_of_short_line(std::string_view line, const RuleSet& rules, bool reorder,
                                                          RuleMemo* memo, KeyLetters& letters);

}  // namespace quorbel
