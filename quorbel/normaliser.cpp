#include "normaliser.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorbel {
namespace {

enum class CharacterClass : std::uint8_t { separator, word, line_end };

constexpr std::array<CharacterClass, 256> make_classes() {
    std::array<CharacterClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (is_letter(static_cast<char>(c)) || c == '-' || c == '\'') classes[c] = CharacterClass::word;
    }
    classes['\0'] = classes['\r'] = classes['\n'] = CharacterClass::line_end;
    return classes;
}
constexpr std::array<CharacterClass, 256> CLASSES = make_classes();

std::size_t first_matching_affix(const RuleLookup& lookup, const platform::BlockArray<RuleText>& table,
                                 std::string_view word, bool at_front, std::size_t& matched_length) {
    std::size_t best = RuleLookup::NOT_FOUND;
    const auto text_of = [&table](std::size_t i) { return table.items()[i].view(); };
    // Only lengths that some entry has can match; an entry longer than the
    // word is never tried.
    std::uint64_t lengths = lookup.lengths();
    if (word.size() < 63) lengths &= (std::uint64_t{2} << word.size()) - 1;
    while (lengths != 0) {
        const auto length = static_cast<std::size_t>(std::countr_zero(lengths));
        lengths &= lengths - 1;
        const std::string_view part = at_front ? word.substr(0, length) : word.substr(word.size() - length);
        const std::size_t found = lookup.find(part, text_of);
        if (found < best) {
            best = found;
            matched_length = length;
        }
    }
    return best;
}

// Without rules and without reordering, the phrase is the words of the line
// as they stand, joined in line order: built in place, with the same limits
// as the word table gives.
NormalisedPhrase join_words_unchanged(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase) {
    std::size_t words = 0;
    std::size_t length = 0;       // of the phrase so far
    std::size_t word_length = 0;  // of the word being read
    for (const char raw : line) {
        const CharacterClass kind = CLASSES[static_cast<unsigned char>(raw)];
        if (kind == CharacterClass::line_end) break;
        if (kind == CharacterClass::word) {
            if (word_length < WORD_LIMIT && length + word_length < LINE_LIMIT) phrase[length + word_length] = to_upper(raw);
            ++word_length;
        } else if (word_length > 0) {
            if (words < WORD_SLOTS) {
                length = std::min(length + std::min(word_length, WORD_LIMIT), LINE_LIMIT);
                ++words;
            }
            word_length = 0;
        }
    }
    if (word_length > 0 && words < WORD_SLOTS) {
        length = std::min(length + std::min(word_length, WORD_LIMIT), LINE_LIMIT);
        ++words;
    }
    phrase[length] = '\0';
    return {words, length};
}

}  // namespace

std::size_t apply_whole_word_rules(const RuleSet& rules, std::span<char> word, std::size_t length) {
    if (length > 0 && rules.substitution_count() > 0) {
        const auto from_of = [&rules](std::size_t i) { return rules.substitutions.items()[i].from.view(); };
        const std::size_t found = rules.substitution_lookup.find({word.data(), length}, from_of);
        if (found != RuleLookup::NOT_FOUND) {
            const std::string_view to = rules.substitutions.items()[found].to.view();
            std::memcpy(word.data(), to.data(), to.size());
            length = to.size();
        }
    }
    if (length > 0 && rules.removal_count() > 0) {
        const auto text_of = [&rules](std::size_t i) { return rules.removals.items()[i].view(); };
        if (rules.removal_lookup.find({word.data(), length}, text_of) != RuleLookup::NOT_FOUND) length = 0;
    }
    word[length] = '\0';
    return length;
}

std::size_t apply_word_rules(const RuleSet& rules, std::span<char> word, std::size_t length) {
    length = apply_whole_word_rules(rules, word, length);
    if (length > 0 && rules.prefix_count() > 0) {
        std::size_t cut = 0;
        if (first_matching_affix(rules.prefix_lookup, rules.prefixes, {word.data(), length}, true, cut) !=
            RuleLookup::NOT_FOUND) {
            std::memmove(word.data(), word.data() + cut, length - cut);
            length -= cut;
            word[length] = '\0';
        }
    }
    length = apply_whole_word_rules(rules, word, length);
    if (length > 0 && rules.suffix_count() > 0) {
        std::size_t cut = 0;
        if (first_matching_affix(rules.suffix_lookup, rules.suffixes, {word.data(), length}, false, cut) !=
            RuleLookup::NOT_FOUND) {
            length -= cut;
            word[length] = '\0';
        }
    }
    return apply_whole_word_rules(rules, word, length);
}

NormalisedPhrase normalise_phrase(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                  WordTable& words, const RuleSet& rules, bool reorder) {
    if (rules.empty() && !reorder) return join_words_unchanged(line, phrase);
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

    for (const char raw : line) {
        const CharacterClass kind = CLASSES[static_cast<unsigned char>(raw)];
        if (kind == CharacterClass::line_end) break;
        if (kind == CharacterClass::word) {
            if (word_length < LINE_LIMIT) phrase[word_length++] = to_upper(raw);
        } else if (word_length > 0) {
            finish_word();
        }
    }
    if (word_length > 0) finish_word();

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
