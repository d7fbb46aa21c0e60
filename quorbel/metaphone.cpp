#include "metaphone.hpp"

#include <array>
#include <cstring>
#include <optional>

#include "common.hpp"

namespace quorbel {
namespace {

// One blank before the working word, three after it.
constexpr std::size_t WORKING_ROOM = 1 + LINE_LIMIT + 3;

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

bool g_is_silent(const LetterContext& c) {
    if (c.p + 2 <= c.last && c.next == 'H' && !is_vowel(c.second)) return true;
    if (c.p + 3 == c.last && c.next == 'N' && c.second == 'E' && c.third == 'D') return true;
    if (c.p + 1 == c.last && c.next == 'N') return true;
    return c.previous == 'D' && is_front_vowel(c.next);
}

// S and T sound as X before IO or IA, once two letters stand before them.
bool before_io_or_ia(const LetterContext& c) {
    return c.p >= 2 && c.next == 'I' && (c.second == 'O' || c.second == 'A');
}

char c_code(const LetterContext& c) {
    if (c.p >= 2 && c.previous == 'S' && is_front_vowel(c.next)) return 0;
    if (c.p >= 1 && c.next == 'I' && c.second == 'A') return 'X';
    if (is_front_vowel(c.next)) return 'S';
    if (c.p >= 2 && c.previous == 'S' && c.next == 'H') return 'K';
    if (c.next == 'H' && c.p == 0 && !is_vowel(c.second)) return 'K';
    if (c.next == 'H') return 'X';
    return c.previous == 'C' ? 'C' : 'K';
}

char t_code(const LetterContext& c) {
    if (before_io_or_ia(c)) return 'X';
    if (c.next == 'H' && c.p >= 1) return '0';
    if (c.next == 'H') return is_vowel(c.second) ? '0' : 'T';
    if (c.p + 3 <= c.last && c.next == 'C' && c.second == 'H') return 0;
    return 'T';
}

// Inlined into the key builder's loop: a call per letter costs a third of a run.
[[gnu::always_inline]] inline LetterCode rule_code(char letter, const LetterContext& c) {
    const auto one = [](char code) { return code == 0 ? LetterCode{} : LetterCode{{code, 0}, 1}; };
    switch (letter) {
        case 'A': case 'E': case 'I': case 'O': case 'U': return {};  // coded only at position 0
        case 'F': case 'J': case 'L': case 'M': case 'N': case 'R': return one(letter);
        case 'V': return one('F');
        case 'Q': return one('K');
        case 'Z': return one('S');
        case 'X': return {{'K', 'S'}, 2};
        case 'B': return one(c.p == c.last && c.previous == 'M' ? 0 : 'B');
        case 'C': return one(c_code(c));
        case 'D': return one(c.next == 'G' && is_front_vowel(c.second) ? 'J' : 'T');
        case 'G':
            if (g_is_silent(c)) return {};
            return one(is_front_vowel(c.next) && c.previous != 'G' ? 'J' : 'K');
        case 'H':
            if (has(c.previous, H_SILENCER) || (is_vowel(c.previous) && !is_vowel(c.next))) return {};
            return one('H');
        case 'K': return one(c.previous == 'C' ? 0 : 'K');
        case 'P': return one(c.next == 'H' ? 'F' : 'P');
        case 'S': return one(before_io_or_ia(c) || c.next == 'H' ? 'X' : 'S');
        case 'T': return one(t_code(c));
        case 'W': case 'Y': return one(is_vowel(c.next) ? letter : 0);
        default: return {};
    }
}

// Whether no neighbour can change the letter's code here; `code` is then the table's.
[[gnu::always_inline]] inline bool fixed_code(char letter, char previous, char next, LetterCode& code) {
    const LetterRule& rule = LETTER_RULES[static_cast<unsigned char>(letter)];
    const std::uint32_t matters = rule.next_matters >> NEIGHBOUR_BIT[static_cast<unsigned char>(next)] |
                                  rule.previous_matters >> NEIGHBOUR_BIT[static_cast<unsigned char>(previous)];
    if ((matters & 1U) != 0) return false;
    code = {rule.code, rule.length};
    return true;
}

// The working word: the phrase's letters, upper-cased, after the initial
// steps, between blanks (one before, three after), so that a neighbour
// outside it reads as a blank without a test of its position. Returns its
// length; `w` points at its first letter.
std::size_t prepare_working_word(std::string_view phrase, std::span<char, WORKING_ROOM> working, char*& w) {
    w = working.data() + 1;
    std::size_t n = 0;
    if (phrase.size() <= LINE_LIMIT) {
        for (const char c : phrase) {
            const char letter = LETTERS[static_cast<unsigned char>(c)];
            w[n] = letter;
            n += letter != 0;
        }
    } else {
        for (const char c : phrase) {
            if (n == LINE_LIMIT) break;
            if (is_letter(c)) w[n++] = to_upper(c);
        }
    }
    if (n == 0) return 0;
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
    return n;
}

}  // namespace

std::size_t metaphone_key(std::string_view phrase, std::span<char> key, std::uint16_t max_len) {
    std::array<char, WORKING_ROOM> working;
    char* w = nullptr;
    const std::size_t n = prepare_working_word(phrase, working, w);
    char* const out = key.data();
    std::size_t length = 0;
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
        // Most letters take a code that no neighbour here can change.
        LetterCode code;
        if (!fixed_code(letter, previous, next, code)) code = rule_code(letter, {previous, next, w[p + 2], w[p + 3], p, n - 1});
        // Room for two: length < max_len and the key holds max_len + 2.
        out[length] = code.chars[0];
        out[length + 1] = code.chars[1];
        length += code.length;
    }
    out[length] = '\0';
    return length;
}

LetterCode code_of(char letter, const LetterContext& context) { return rule_code(letter, context); }

std::optional<LetterCode> table_code(char letter, char previous, char next) {
    LetterCode code;
    if (!fixed_code(letter, previous, next, code)) return std::nullopt;
    return code;
}

}  // namespace quorbel
