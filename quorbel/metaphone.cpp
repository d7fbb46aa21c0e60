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

// A neighbour outside the word reads as a blank, which is in no set.
constexpr bool in_set(std::string_view set, char c) { return c != ' ' && set.find(c) != std::string_view::npos; }
constexpr bool is_vowel(char c) { return in_set(VOWELS, c); }
constexpr bool is_front_vowel(char c) { return in_set(FRONT_VOWELS, c); }

class KeyBuilder {
public:
    KeyBuilder(std::span<char> key) : key_(key) {}
    void append(char code) { key_[length_++] = code; }
    void append(std::string_view codes) {
        for (const char c : codes) append(c);
    }
    std::size_t length() const { return length_; }
    std::size_t finish() {
        key_[length_] = '\0';
        return length_;
    }

private:
    std::span<char> key_;
    std::size_t length_ = 0;
};

bool g_is_silent(std::size_t p, std::size_t last, char previous, char next, char second,
                 char third) {
    if (p + 2 <= last && next == 'H' && !is_vowel(second)) return true;
    if (p + 3 == last && next == 'N' && second == 'E' && third == 'D') return true;
    if (p + 1 == last && next == 'N') return true;
    return previous == 'D' && is_front_vowel(next);
}

}  // namespace

std::size_t metaphone_key(std::string_view phrase, std::span<char> key, std::uint16_t max_len) {
    KeyBuilder out{key};
    std::array<char, WORKING_LIMIT + 1> working;
    std::size_t n = 0;
    for (const char c : phrase) {
        if (n == WORKING_LIMIT) break;
        if (is_letter(c)) working[n++] = to_upper(c);
    }
    if (n == 0) return out.finish();

    char* w = working.data();
    // Initial pair: AE, GN, KN, PN, WR lose their first letter.
    if (n >= 2) {
        const std::size_t pair = PAIR_FIRST.find(w[0]);
        if (pair != std::string_view::npos && w[1] == PAIR_SECOND[pair]) {
            ++w;
            --n;
        }
    }
    if (w[0] == 'X') w[0] = 'S';
    if (n >= 2 && w[0] == 'W' && w[1] == 'H') {
        std::memmove(w + 1, w + 2, n - 2);
        --n;
    }
    if (w[n - 1] == 'S') --n;
    if (n == 0) return out.finish();

    const std::size_t last = n - 1;
    for (std::size_t p = 0; p < n && out.length() < max_len; ++p) {
        const char letter = w[p];
        const char previous = p >= 1 ? w[p - 1] : ' ';
        if (p == 0 && is_vowel(letter)) {
            out.append(letter);
            continue;
        }
        const char next = p < last ? w[p + 1] : ' ';
        if (next == letter && !in_set(DOUBLE_EXEMPT, letter)) continue;
        const char second = p + 2 <= last ? w[p + 2] : ' ';
        const char third = p + 3 <= last ? w[p + 3] : ' ';

        switch (letter) {
            case 'B':
                if (!(p == last && previous == 'M')) out.append('B');
                break;
            case 'C':
                if (p >= 2 && previous == 'S' && is_front_vowel(next)) break;
                if (p >= 1 && next == 'I' && second == 'A') {
                    out.append('X');
                } else if (is_front_vowel(next)) {
                    out.append('S');
                } else if (p >= 2 && previous == 'S' && next == 'H') {
                    out.append('K');
                } else if (next == 'H' && p == 0 && !is_vowel(second)) {
                    out.append('K');
                } else if (next == 'H') {
                    out.append('X');
                } else if (previous == 'C') {
                    out.append('C');
                } else {
                    out.append('K');
                }
                break;
            case 'D':
                out.append(next == 'G' && is_front_vowel(second) ? 'J' : 'T');
                break;
            case 'F':
            case 'J':
            case 'L':
            case 'M':
            case 'N':
            case 'R':
                out.append(letter);
                break;
            case 'G':
                if (g_is_silent(p, last, previous, next, second, third)) break;
                out.append(is_front_vowel(next) && previous != 'G' ? 'J' : 'K');
                break;
            case 'H':
                if (in_set(H_SILENCERS, previous)) break;
                if (is_vowel(previous) && !is_vowel(next)) break;
                out.append('H');
                break;
            case 'K':
                if (previous != 'C') out.append('K');
                break;
            case 'P':
                out.append(next == 'H' ? 'F' : 'P');
                break;
            case 'Q':
                out.append('K');
                break;
            case 'S':
                if (p >= 2 && next == 'I' && (second == 'O' || second == 'A')) {
                    out.append('X');
                } else {
                    out.append(next == 'H' ? 'X' : 'S');
                }
                break;
            case 'T':
                if (p >= 2 && next == 'I' && (second == 'O' || second == 'A')) {
                    out.append('X');
                } else if (next == 'H' && p >= 1) {
                    out.append('0');
                } else if (next == 'H') {
                    out.append(is_vowel(second) ? '0' : 'T');
                } else if (!(p + 3 <= last && next == 'C' && second == 'H')) {
                    out.append('T');
                }
                break;
            case 'V':
                out.append('F');
                break;
            case 'W':
            case 'Y':
                if (is_vowel(next)) out.append(letter);
                break;
            case 'X':
                out.append("KS");
                break;
            case 'Z':
                out.append('S');
                break;
            default:  // vowels after the first position
                break;
        }
    }
    return out.finish();
}

}  // namespace quorbel
