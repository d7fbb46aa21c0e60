// The key of a line, in one place for every program that keys lines.
//
// The key text (a line's text up to its first NUL, CR or LF, at most 1,023
// characters; quorbel-group's is its folded text) goes through the three
// stages: its words are upper-cased and normalised with the dictionary's
// rules, put in alphabetical order when reordering, and joined; the joined
// phrase is reduced to its Metaphone key of at most 21 characters or, for
// the phrase key, cut to its first 20 characters. The key has no padding:
// quorbel pads it with blanks to 20 columns where it writes it, and so a
// phrase key's own trailing blanks are dropped here, as padding puts them
// back.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/byte_scan.hpp"
#include "quorbel/common.hpp"
#include "quorbel/metaphone.hpp"
#include "quorbel/normaliser.hpp"

namespace quorbel {

// The bytes of `text` before its first CR, LF or NUL: the text of a
// list-file piece, and the key text of every line.
inline std::string_view text_before_line_end(std::string_view text) {
    return text.substr(0, platform::first_of(text, '\0', '\r', '\n'));
}

// What one thread keys lines in. A thread keys with its own, so that
// several may key at once with the same rules.
struct KeyScratch {
    WordTable words;  // WORD_SLOTS slots, from WordTable::allocate
    LineBuffer phrase{};
    KeyBuffer key{};
    RuleMemo memo;
    KeyLetters letters;
};

// The line's key; valid until `scratch` keys the next line.
// REQUIRES: text is a key text as above; scratch.words is allocated.
std::string_view key_through_phrase(std::string_view text, const RuleSet& rules, bool reorder, bool phrase_key,
                                    KeyScratch& scratch);
// Inline, so that a line that is its own key text pays no call for it.
inline std::string_view line_key(std::string_view text, const RuleSet& rules, bool reorder, bool phrase_key,
                                 KeyScratch& scratch) {
    if (!phrase_key && key_needs_no_phrase(text.size(), rules, reorder)) {
        return {scratch.key.data(), metaphone_key(text, scratch.key, static_cast<std::uint16_t>(KEY_WIDTH))};
    }
    return key_through_phrase(text, rules, reorder, phrase_key, scratch);
}

}  // namespace quorbel
