#include "normaliser.hpp"

#include <algorithm>
#include <cstring>

#include "quorbel/short_line.hpp"

// The routes from a line to its phrase or key text, each with the guard
// that sends a line along it. Every route gives what the plain way gives
// (the normaliser's tests and fuzz target hold each to it); each of the
// others is kept while a benchmark shows it paying.
//
//   route                  taken for                                  where
//   the line itself        the key text, without rules or reordering, line_key (key_needs_no_phrase)
//                          of a short line (at most WORD_LIMIT)
//   joined in place        the phrase, without rules or reordering,   join_words_unchanged
//                          of a short line
//   packed order           the phrase of a short line reordered,      short_line: ShortWordOrder
//                          whose words after the rules are all of at
//                          most 15 word characters
//   packed letters         the key text of such a line                short_line: join_letters
//   letters in line order  the key text of a short line in line       short_line: key_text_in_line_order
//                          order, unless the rules make it longer
//                          than LINE_LIMIT
//   short line             the phrase of every other short line       short_line: normalise_read_line
//   the plain way          everything else                            normalise_through_word_table
namespace quorbel {
namespace {

// For each byte: its upper-case form if it is a word character (a letter, a
// hyphen or an apostrophe), and WORD_BREAK for every other byte, which
// separates words.
constexpr char WORD_BREAK = 1;
constexpr std::array<char, 256> make_word_bytes() {
    std::array<char, 256> bytes{};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        bytes[c] = is_letter(byte) || byte == '-' || byte == '\'' ? to_upper(byte) : WORD_BREAK;
    }
    return bytes;
}
constexpr std::array<char, 256> WORD_BYTES = make_word_bytes();

// The words of a line: on_word_byte(c) for each word character, upper-cased,
// and on_word_end() after the last character of each word.
template <class OnWordByte, class OnWordEnd>
void split_words(std::string_view line, OnWordByte on_word_byte, OnWordEnd on_word_end) {
    bool in_word = false;
    for (const char byte : line) {
        const char c = WORD_BYTES[static_cast<unsigned char>(byte)];
        if (c != WORD_BREAK) {
            on_word_byte(c);
            in_word = true;
        } else if (in_word) {
            on_word_end();
            in_word = false;
        }
    }
    if (in_word) on_word_end();
}

// Without rules and without reordering, a short line's phrase is its words
// as they stand, joined in line order: built in place. No limit of the word
// table can bind: no word is longer than 128, there are fewer than 100
// words and the phrase is no longer than the line.
// REQUIRES: line.size() <= WORD_LIMIT.
NormalisedPhrase join_words_unchanged(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase) {
    std::size_t length = 0;
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t read = 0; read < line.size(); ++read) {
        const char c = WORD_BYTES[static_cast<unsigned char>(line[read])];
        const bool is_word = c != WORD_BREAK;
        phrase[length] = c;
        length += is_word;
        words += is_word && !in_word;
        in_word = is_word;
    }
    phrase[length] = '\0';
    return {words, length};
}

}  // namespace

NormalisedPhrase normalise_phrase(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                  WordTable& words, const RuleSet& rules, bool reorder, RuleMemo* memo) {
    if (line.size() <= WORD_LIMIT) {
        if (rules.empty() && !reorder) return join_words_unchanged(line, phrase);
        return normalise_short_line(line, phrase, rules, reorder, memo);
    }
    return normalise_through_word_table(line, phrase, words, rules, reorder);
}

std::string_view key_text_of_phrase(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase, WordTable& words,
                                    const RuleSet& rules, bool reorder, RuleMemo* memo, KeyLetters& letters) {
    if (line.size() <= WORD_LIMIT) {
        if (const auto letters_alone = key_letters_of_short_line(line, rules, reorder, memo, letters)) return *letters_alone;
    }
    const NormalisedPhrase normalised = normalise_through_word_table(line, phrase, words, rules, reorder);
    return {phrase.data(), normalised.length};
}

NormalisedPhrase normalise_through_word_table(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                              WordTable& words, const RuleSet& rules, bool reorder) {
    const std::span<WordSlot> slots = words.items();
    std::array<std::uint8_t, WORD_SLOTS> word_lengths;
    std::size_t stored = 0;
    std::size_t word_length = 0;
    const bool no_rules = rules.empty();  // every word survives as it is

    const auto finish_word = [&] {
        if (stored < slots.size()) {
            const std::size_t length = no_rules ? word_length : apply_word_rules(rules, phrase, word_length);
            if (length > 0) {
                const std::size_t kept = std::min(length, WORD_LIMIT);
                std::memcpy(slots[stored].text.data(), phrase.data(), kept);
                slots[stored].text[kept] = '\0';
                word_lengths[stored++] = static_cast<std::uint8_t>(kept);
            }
        }
        word_length = 0;
    };

    split_words(
        line, [&](char c) {
            if (word_length < LINE_LIMIT) phrase[word_length++] = c;
        },
        finish_word);

    // The slots are ordered through an index, which moves the same words
    // into the same places as sorting the slots themselves would.
    std::array<std::uint8_t, WORD_SLOTS> order;
    for (std::size_t i = 0; i < stored; ++i) order[i] = static_cast<std::uint8_t>(i);
    if (reorder && stored > 1) {
        std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(stored),
                  [&slots](std::uint8_t a, std::uint8_t b) {
                      return compare_entries(slots[a].text.data(), slots[b].text.data(), sizeof(WordSlot)) < 0;
                  });
    }

    std::size_t length = 0;
    for (std::size_t i = 0; i < stored && length < LINE_LIMIT; ++i) {
        const std::size_t size = std::min<std::size_t>(word_lengths[order[i]], LINE_LIMIT - length);
        std::memcpy(phrase.data() + length, slots[order[i]].text.data(), size);
        length += size;
    }
    phrase[length] = '\0';
    return {stored, length};
}


}  // namespace quorbel
