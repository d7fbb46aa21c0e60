#include "support/reference_key.hpp"

#include "quorbel/common.hpp"
#include "quorbel/letters.hpp"
#include "quorbel/metaphone.hpp"

namespace testing_support {

std::string reference_key(std::string_view phrase, std::size_t max_len) {
    using namespace quorbel;
    std::string word;
    for (const char c : phrase) {
        if (word.size() == LINE_LIMIT) break;  // only the first 1,023 letters count
        if (is_letter(c)) word += to_upper(c);
    }

    // The initial steps.
    for (const std::string_view pair : {"AE", "GN", "KN", "PN", "WR"}) {
        if (word.size() >= 2 && word.compare(0, 2, pair) == 0) {
            word.erase(0, 1);
            break;
        }
    }
    if (!word.empty() && word[0] == 'X') word[0] = 'S';
    if (word.size() >= 2 && word[0] == 'W' && word[1] == 'H') word.erase(1, 1);
    if (!word.empty() && word.back() == 'S') word.pop_back();

    // A neighbour outside the word is a blank.
    const auto at = [&word](std::size_t i) { return i < word.size() ? word[i] : ' '; };
    const auto is_vowel = [](char c) { return std::string_view("AEIOU").find(c) != std::string_view::npos; };
    std::string key;
    std::size_t p = 0;
    if (!word.empty() && max_len > 0 && is_vowel(word[0])) {
        key += word[0];  // a vowel is coded only as the first letter
        p = 1;
    }
    for (; p < word.size() && key.size() < max_len; ++p) {
        if (at(p + 1) == word[p]) continue;  // of a run of one letter, only the last is coded
        const LetterContext context{p == 0 ? ' ' : word[p - 1], at(p + 1), at(p + 2), at(p + 3), p, word.size() - 1};
        const LetterCode code = code_of(word[p], context);
        key.append(code.chars.data(), code.length);
    }
    return key;
}

}  // namespace testing_support
