// The Metaphone key of a normalised phrase.
//
// The phrase is taken as one word of its letters alone (words joined without
// separators, so neighbours are looked at across the places where words met).
// The key is a string of the codes A-Z and 0 (the digit, for TH). Its main pass
// stops once the key holds max_len characters; only the two-letter code "KS"
// can carry it one past, so a key has at most max_len + 1 characters.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <cstdint>
#include <span>
#include <string_view>

#include "quorbel/common.hpp"

namespace quorbel {

// REQUIRES: key.size() >= max_len + 2 (the key and its terminator).
// Only the first 1,023 letters of the phrase count. Returns the key length.
std::size_t metaphone_key(std::string_view phrase, std::span<char> key, std::uint16_t max_len);

// The key of the phrase whose letters these are; works on them in place.
// REQUIRES: letters.count <= LINE_LIMIT.
std::size_t metaphone_key(KeyLetters& letters, std::span<char> key, std::uint16_t max_len);

// A letter's place in the working word: its neighbours (a blank outside the
// word), its position p and the word's last position.
struct LetterContext {
    char previous;
    char next;
    char second;
    char third;
    std::size_t p;
    std::size_t last;
};

// What a letter appends: nothing, one code, or "KS".
struct LetterCode {
    std::array<char, 2> chars{};
    std::uint8_t length = 0;
    bool operator==(const LetterCode&) const = default;
};

// The two ways the key builder codes a letter (after the doubled-letter
// rule and the first-letter vowel): by its rules, and, when the previous and
// next letters cannot change it, by a table. The tests hold them equal.
LetterCode code_of(char letter, const LetterContext& context);
std::optional<LetterCode> table_code(char letter, char previous, char next);

}  // namespace quorbel
