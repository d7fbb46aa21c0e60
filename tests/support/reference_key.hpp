// The Metaphone key the plain way, the twin that the key builder's table
// loop is held to: the phrase's letters, the initial steps, and then
// every position through code_of with its full letter context, the
// doubled-letter rule and the first vowel written out. Slow on purpose:
// nothing is carried from one letter to the next.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

std::string reference_key(std::string_view phrase, std::size_t max_len);

}  // namespace testing_support
