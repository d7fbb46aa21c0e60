// What a letter is, and its two cases: only the ASCII letters A-Z and a-z
// are letters; bytes 0x80-0xFF never are. Depends on nothing, so that every
// part that folds case (the rule lookups, entry comparison, the key
// builder) says it the same way.
#pragma once

namespace quorbel {

constexpr bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_letter(char c) { return is_lower_letter(c) || is_upper_letter(c); }
constexpr char to_upper(char c) { return is_lower_letter(c) ? static_cast<char>(c - ('a' - 'A')) : c; }
constexpr char to_lower(char c) { return is_upper_letter(c) ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace quorbel
