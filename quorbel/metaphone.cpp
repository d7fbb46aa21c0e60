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

constexpr bool g_is_silent(const LetterContext& c) {
    if (c.p + 2 <= c.last && c.next == 'H' && !is_vowel(c.second)) return true;
    if (c.p + 3 == c.last && c.next == 'N' && c.second == 'E' && c.third == 'D') return true;
    if (c.p + 1 == c.last && c.next == 'N') return true;
    return c.previous == 'D' && is_front_vowel(c.next);
}

// S and T sound as X before IO or IA, once two letters stand before them.
constexpr bool before_io_or_ia(const LetterContext& c) {
    return c.p >= 2 && c.next == 'I' && (c.second == 'O' || c.second == 'A');
}

constexpr char c_code(const LetterContext& c) {
    if (c.p >= 2 && c.previous == 'S' && is_front_vowel(c.next)) return 0;
    if (c.p >= 1 && c.next == 'I' && c.second == 'A') return 'X';
    if (is_front_vowel(c.next)) return 'S';
    if (c.p >= 2 && c.previous == 'S' && c.next == 'H') return 'K';
    if (c.next == 'H' && c.p == 0 && !is_vowel(c.second)) return 'K';
    if (c.next == 'H') return 'X';
    return c.previous == 'C' ? 'C' : 'K';
}

constexpr char t_code(const LetterContext& c) {
    if (before_io_or_ia(c)) return 'X';
    if (c.next == 'H' && c.p >= 1) return '0';
    if (c.next == 'H') return is_vowel(c.second) ? '0' : 'T';
    if (c.p + 3 <= c.last && c.next == 'C' && c.second == 'H') return 0;
    return 'T';
}

constexpr LetterCode rule_code(char letter, const LetterContext& c) {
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

// Where a letter's code can depend on more than the letters either side of
// it: on the second and third next letters, or on whether two letters stand
// before it. Everywhere else the previous, the letter and the next settle it.
constexpr bool depends_on_more(char letter, char previous, char next) {
    switch (letter) {
        case 'C': return next == 'I' || next == 'H' || (previous == 'S' && is_front_vowel(next));
        case 'D': return next == 'G';
        case 'G': return next == 'H' || next == 'N';
        case 'S': return next == 'I';
        case 'T': return next == 'I' || next == 'C' || (next == 'H' && previous == ' ');
        default: return false;
    }
}

// The code of every letter between every pair of neighbours, so that the key
// builder's loop is one load per letter and not a branch per rule: branches
// on the letters of names mispredict on most letters. Letters and the blank
// are told apart by their low five bits (the blank's are 0). An entry is the
// code's length in its top two bits and its first character's low six bits
// (only "KS" has two characters), or NEEDS_RULES; entries are one byte so
// that the table stays in the first-level cache.
constexpr std::uint8_t NEEDS_RULES = 0xFF;
constexpr std::size_t CODE_TABLE_SIZE = std::size_t{1} << 15;

constexpr std::size_t code_index(char previous, char letter, char next) {
    return static_cast<std::size_t>(previous & 31) << 10 | static_cast<std::size_t>(letter & 31) << 5 |
           static_cast<std::size_t>(next & 31);
}

constexpr std::uint8_t entry_of(const LetterCode& code) {
    return static_cast<std::uint8_t>(code.length << 6 | (code.chars[0] & 63));
}

struct CodeTables {
    std::array<std::uint8_t, CODE_TABLE_SIZE> entries{};
    std::array<std::array<char, 2>, 256> chars{};  // each entry's code
};

constexpr CodeTables make_code_tables() {
    CodeTables tables;
    constexpr std::string_view BLANK_AND_LETTERS = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const char previous : BLANK_AND_LETTERS) {
        for (const char letter : BLANK_AND_LETTERS.substr(1)) {
            for (const char next : BLANK_AND_LETTERS) {
                std::uint8_t entry = 0;  // the doubled-letter rule: only the last of a run is coded
                if (next != letter || has(letter, EXEMPT)) {
                    if (depends_on_more(letter, previous, next)) {
                        entry = NEEDS_RULES;
                    } else {
                        // Any context with these neighbours gives the same code; the
                        // blank before the word is position 0, the blank after it its end.
                        const std::size_t p = previous == ' ' ? 0 : 2;
                        const char beyond = next == ' ' ? ' ' : 'B';
                        const LetterCode code =
                            rule_code(letter, {previous, next, beyond, beyond, p, next == ' ' ? p : p + 4});
                        entry = entry_of(code);
                        tables.chars[entry] = code.chars;
                    }
                }
                tables.entries[code_index(previous, letter, next)] = entry;
            }
        }
    }
    return tables;
}
// Built by the compiler where it can evaluate that much, at start-up otherwise.
const CodeTables CODE_TABLES = make_code_tables();

constexpr std::uint8_t code_length(std::uint8_t entry) { return entry >> 6; }

// The initial steps on the working word of n letters at w, and the blanks
// around it (one before, three after), so that a neighbour outside it reads
// as a blank without a test of its position. Returns its length; `w` points
// at its first letter.
std::size_t take_initial_steps(char*& w, std::size_t n) {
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

// The working word: the phrase's letters, upper-cased, after the initial steps.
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
    return take_initial_steps(w, n);
}

// The key of the working word of n letters at w.
std::size_t key_of_working_word(const char* w, std::size_t n, std::span<char> key, std::uint16_t max_len) {
    char* const out = key.data();
    std::size_t length = 0;
    std::size_t p = 0;
    if (n > 0 && max_len > 0 && is_vowel(w[0])) {
        out[length++] = w[0];  // a vowel is coded only as the first letter
        p = 1;
    }
    // The table index of the letter at p, carried from one letter to the
    // next: each step shifts in the next letter's five bits.
    std::size_t index = code_index((w - 1)[p], w[p], w[p + 1]);
    for (; p < n && length < max_len; ++p) {
        const std::uint8_t entry = CODE_TABLES.entries[index];
        index = (index << 5 | static_cast<std::size_t>(w[p + 2] & 31)) & (CODE_TABLE_SIZE - 1);
        // Room for two: length < max_len and the key holds max_len + 2.
        if (entry != NEEDS_RULES) [[likely]] {
            std::memcpy(out + length, CODE_TABLES.chars[entry].data(), 2);
            length += code_length(entry);
        } else {
            const LetterCode code = rule_code(w[p], {(w - 1)[p], w[p + 1], w[p + 2], w[p + 3], p, n - 1});
            std::memcpy(out + length, code.chars.data(), 2);
            length += code.length;
        }
    }
    out[length] = '\0';
    return length;
}

}  // namespace

std::size_t metaphone_key(std::string_view phrase, std::span<char> key, std::uint16_t max_len) {
    std::array<char, WORKING_ROOM> working;
    char* w = nullptr;
    const std::size_t n = prepare_working_word(phrase, working, w);
    return key_of_working_word(w, n, key, max_len);
}

std::size_t metaphone_key(KeyLetters& letters, std::span<char> key, std::uint16_t max_len) {
    char* w = letters.letters();
    const std::size_t n = take_initial_steps(w, letters.count);
    return key_of_working_word(w, n, key, max_len);
}

LetterCode code_of(char letter, const LetterContext& context) { return rule_code(letter, context); }

std::optional<LetterCode> table_code(char letter, char previous, char next) {
    const std::uint8_t entry = CODE_TABLES.entries[code_index(previous, letter, next)];
    if (entry == NEEDS_RULES) return std::nullopt;
    return LetterCode{CODE_TABLES.chars[entry], code_length(entry)};
}

}  // namespace quorbel
