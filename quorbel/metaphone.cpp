#include "metaphone.hpp"

#include <array>
#include <cstring>

#include "common.hpp"

namespace quorbel {
namespace {

constexpr std::size_t WORKING_LIMIT = 1'023;

constexpr std::string_view VOWELS = "AEIOU";
constexpr std::string_view FRONT_VOWELS = "EIY";
constexpr std::string_view H_SILENCERS = "CSPTG";
constexpr std::string_view DOUBLE_EXEMPT = ".";
constexpr std::string_view PAIR_FIRST = "AGKPW";
constexpr std::string_view PAIR_SECOND = "ENNNR";

// The letter sets as one table of flags per byte, so that a test is one load.
enum LetterFlag : std::uint8_t { VOWEL = 1, FRONT_VOWEL = 2, H_SILENCER = 4, EXEMPT = 8 };

constexpr std::array<std::uint8_t, 256> make_flags() {
    std::array<std::uint8_t, 256> flags{};
    const auto mark = [&flags](std::string_view set, std::uint8_t flag) {
        for (const char c : set) flags[static_cast<unsigned char>(c)] |= flag;
    };
    mark(VOWELS, VOWEL);
    mark(FRONT_VOWELS, FRONT_VOWEL);
    mark(H_SILENCERS, H_SILENCER);
    mark(DOUBLE_EXEMPT, EXEMPT);
    return flags;
}
constexpr std::array<std::uint8_t, 256> FLAGS = make_flags();

// A neighbour outside the word reads as a blank, which is in no set.
constexpr bool has(char c, LetterFlag flag) { return (FLAGS[static_cast<unsigned char>(c)] & flag) != 0; }
constexpr bool is_vowel(char c) { return has(c, VOWEL); }
constexpr bool is_front_vowel(char c) { return has(c, FRONT_VOWEL); }

// Each letter upper-cased; 0 for every other byte.
constexpr std::array<char, 256> make_letters() {
    std::array<char, 256> letters{};
    for (int c = 0; c < 256; ++c) letters[c] = is_letter(static_cast<char>(c)) ? to_upper(static_cast<char>(c)) : 0;
    return letters;
}
constexpr std::array<char, 256> LETTERS = make_letters();

// For each first letter of an initial pair, the letter that must follow it.
constexpr std::array<char, 256> make_pair_partners() {
    std::array<char, 256> partners{};
    for (std::size_t i = 0; i < PAIR_FIRST.size(); ++i) partners[static_cast<unsigned char>(PAIR_FIRST[i])] = PAIR_SECOND[i];
    return partners;
}
constexpr std::array<char, 256> PAIR_PARTNER = make_pair_partners();

// Each letter's usual code, and the neighbours that can change it: a letter
// whose next and previous letters are not among them takes its usual code
// without going through its rules. Neighbours are counted as letter - 'A',
// the blank around the word as 26. Vowels after the first position give
// nothing, and F, J, L, M, N, R, V, Q, Z and X never depend on a neighbour.
struct LetterRule {
    std::array<char, 2> code{};
    std::uint8_t length = 0;
    std::uint32_t next_matters = 0;
    std::uint32_t previous_matters = 0;
};

constexpr std::uint32_t letters_mask(std::string_view letters) {
    std::uint32_t mask = 0;
    for (const char c : letters) mask |= std::uint32_t{1} << (c == ' ' ? 26 : c - 'A');
    return mask;
}
constexpr std::uint32_t EVERY_NEIGHBOUR = (std::uint32_t{1} << 27) - 1;

constexpr std::array<LetterRule, 256> make_letter_rules() {
    std::array<LetterRule, 256> rules{};
    const auto set = [&rules](char letter, std::array<char, 2> code, std::uint8_t length, std::string_view next,
                              std::string_view previous) {
        rules[static_cast<unsigned char>(letter)] = {code, length, letters_mask(next), letters_mask(previous)};
    };
    for (const char c : std::string_view{"FJLMNR"}) set(c, {c, 0}, 1, "", "");
    for (const char c : VOWELS) set(c, {0, 0}, 0, "", "");
    set('V', {'F', 0}, 1, "", "");
    set('Q', {'K', 0}, 1, "", "");
    set('Z', {'S', 0}, 1, "", "");
    set('X', {'K', 'S'}, 2, "", "");
    set('B', {'B', 0}, 1, "", "M");
    set('C', {'K', 0}, 1, "EIYH", "SC");
    set('D', {'T', 0}, 1, "G", "");
    set('G', {'K', 0}, 1, "HNEIY", "DG");
    set('K', {'K', 0}, 1, "", "C");
    set('P', {'P', 0}, 1, "H", "");
    set('S', {'S', 0}, 1, "HI", "");
    set('T', {'T', 0}, 1, "HIC", "");
    for (const char c : std::string_view{"HWY"}) rules[static_cast<unsigned char>(c)].next_matters = EVERY_NEIGHBOUR;
    return rules;
}
constexpr std::array<LetterRule, 256> LETTER_RULES = make_letter_rules();

// A neighbour's place in the masks above: the letter's, or 26 for the blank.
constexpr std::array<std::uint8_t, 256> make_neighbour_bits() {
    std::array<std::uint8_t, 256> bits{};
    for (int c = 0; c < 256; ++c) bits[c] = c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A') : 26;
    return bits;
}
constexpr std::array<std::uint8_t, 256> NEIGHBOUR_BIT = make_neighbour_bits();

bool g_is_silent(std::size_t p, std::size_t last, char previous, char next, char second,
                 char third) {
    if (p + 2 <= last && next == 'H' && !is_vowel(second)) return true;
    if (p + 3 == last && next == 'N' && second == 'E' && third == 'D') return true;
    if (p + 1 == last && next == 'N') return true;
    return previous == 'D' && is_front_vowel(next);
}

}  // namespace

std::size_t metaphone_key(std::string_view phrase, std::span<char> key, std::uint16_t max_len) {
    // The working word stands between blanks, so that a neighbour outside
    // it reads as a blank without a test of its position.
    constexpr std::size_t BEFORE = 1;
    constexpr std::size_t AFTER = 3;
    std::array<char, BEFORE + WORKING_LIMIT + AFTER> working;
    char* w = working.data() + BEFORE;
    std::size_t n = 0;
    if (phrase.size() <= WORKING_LIMIT) {
        for (const char c : phrase) {
            const char letter = LETTERS[static_cast<unsigned char>(c)];
            w[n] = letter;
            n += letter != 0;
        }
    } else {
        for (const char c : phrase) {
            if (n == WORKING_LIMIT) break;
            if (is_letter(c)) w[n++] = to_upper(c);
        }
    }
    std::size_t length = 0;
    if (n == 0) {
        key[0] = '\0';
        return 0;
    }

    // Initial pair: AE, GN, KN, PN, WR lose their first letter.
    if (n >= 2 && w[1] == PAIR_PARTNER[static_cast<unsigned char>(w[0])]) {
        ++w;
        --n;
    }
    if (w[0] == 'X') w[0] = 'S';
    if (n >= 2 && w[0] == 'W' && w[1] == 'H') {
        std::memmove(w + 1, w + 2, n - 2);
        --n;
    }
    if (w[n - 1] == 'S') --n;
    w[-1] = w[n] = w[n + 1] = w[n + 2] = ' ';

    const std::size_t last = n - 1;
    char* const out = key.data();
    std::size_t p = 0;
    if (n > 0 && max_len > 0 && is_vowel(w[0])) {
        out[length++] = w[0];  // a vowel is coded only as the first letter
        p = 1;
    }
    for (; p < n && length < max_len; ++p) {
        const char letter = w[p];
        const char next = w[p + 1];
        if (next == letter && !has(letter, EXEMPT)) continue;  // of a run of equal letters only the last counts
        const char previous = (w - 1)[p];  // w[-1] is the blank before the word
        const LetterRule& rule = LETTER_RULES[static_cast<unsigned char>(letter)];
        const std::uint32_t matters = rule.next_matters >> NEIGHBOUR_BIT[static_cast<unsigned char>(next)] |
                                      rule.previous_matters >> NEIGHBOUR_BIT[static_cast<unsigned char>(previous)];
        if ((matters & 1U) == 0) {
            // Room for two: length < max_len and the key holds max_len + 2.
            out[length] = rule.code[0];
            out[length + 1] = rule.code[1];
            length += rule.length;
            continue;
        }
        const char second = w[p + 2];
        const char third = w[p + 3];
        char code = 0;
        switch (letter) {
            case 'B':
                if (!(p == last && previous == 'M')) code = 'B';
                break;
            case 'C':
                if (p >= 2 && previous == 'S' && is_front_vowel(next)) break;
                if (p >= 1 && next == 'I' && second == 'A') {
                    code = 'X';
                } else if (is_front_vowel(next)) {
                    code = 'S';
                } else if (p >= 2 && previous == 'S' && next == 'H') {
                    code = 'K';
                } else if (next == 'H' && p == 0 && !is_vowel(second)) {
                    code = 'K';
                } else if (next == 'H') {
                    code = 'X';
                } else if (previous == 'C') {
                    code = 'C';
                } else {
                    code = 'K';
                }
                break;
            case 'D':
                code = next == 'G' && is_front_vowel(second) ? 'J' : 'T';
                break;
            case 'G':
                if (g_is_silent(p, last, previous, next, second, third)) break;
                code = is_front_vowel(next) && previous != 'G' ? 'J' : 'K';
                break;
            case 'H':
                if (has(previous, H_SILENCER)) break;
                if (is_vowel(previous) && !is_vowel(next)) break;
                code = 'H';
                break;
            case 'K':
                if (previous != 'C') code = 'K';
                break;
            case 'P':
                code = next == 'H' ? 'F' : 'P';
                break;
            case 'S':
                if (p >= 2 && next == 'I' && (second == 'O' || second == 'A')) {
                    code = 'X';
                } else {
                    code = next == 'H' ? 'X' : 'S';
                }
                break;
            case 'T':
                if (p >= 2 && next == 'I' && (second == 'O' || second == 'A')) {
                    code = 'X';
                } else if (next == 'H' && p >= 1) {
                    code = '0';
                } else if (next == 'H') {
                    code = is_vowel(second) ? '0' : 'T';
                } else if (!(p + 3 <= last && next == 'C' && second == 'H')) {
                    code = 'T';
                }
                break;
            case 'W':
            case 'Y':
                if (is_vowel(next)) code = letter;
                break;
            default:
                break;
        }
        if (code != 0) out[length++] = code;
    }
    out[length] = '\0';
    return length;
}

}  // namespace quorbel
