// The Metaphone key of a normalised phrase.
//
// The phrase is taken as one word of its letters alone (words joined without
// separators, so neighbours are looked at across the places where words met).
// The key is a string of the codes A-Z and 0 (the digit, for TH). Its main pass
// stops once the key holds max_len characters; only the two-letter code "KS"
// can carry it one past, so a key has at most max_len + 1 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorbel {

// REQUIRES: key.size() >= max_len + 2 (the key and its terminator).
// Only the first 1,023 letters of the phrase count. Returns the key length.
std::size_t metaphone_key(std::string_view phrase, std::span<char> key, std::uint16_t max_len);

}  // namespace quorbel
