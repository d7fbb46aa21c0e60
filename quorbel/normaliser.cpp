#include "normaliser.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorbel {
namespace {

constexpr bool is_word_character(char c) { return is_letter(c) || c == '-' || c == '\''; }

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
    const std::span<WordSlot> slots = words.items();
    std::size_t stored = 0;
    std::size_t word_length = 0;

    const auto finish_word = [&] {
        if (stored < slots.size()) {
            const std::size_t length = apply_word_rules(rules, phrase, word_length);
            if (length > 0) {
                WordSlot& slot = slots[stored++];
                const std::size_t kept = std::min(length, WORD_LIMIT);
                std::memcpy(slot.text.data(), phrase.data(), kept);
                // Zeroes behind the word keep the slot order independent of
                // whatever an earlier line left there.
                std::memset(slot.text.data() + kept, 0, slot.text.size() - kept);
            }
        }
        word_length = 0;
    };

    for (const char raw : line) {
        if (raw == '\0' || raw == '\r' || raw == '\n') break;
        const char c = to_upper(raw);
        if (is_word_character(c)) {
            if (word_length < LINE_LIMIT) phrase[word_length++] = c;
        } else if (word_length > 0) {
            finish_word();
        }
    }
    if (word_length > 0) finish_word();

    if (reorder && stored > 1) {
        std::sort(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(stored),
                  [](const WordSlot& a, const WordSlot& b) {
                      return compare_entries(a.text.data(), b.text.data(), sizeof(WordSlot)) < 0;
                  });
    }

    std::size_t length = 0;
    for (std::size_t i = 0; i < stored && length < LINE_LIMIT; ++i) {
        const char* text = slots[i].text.data();
        const std::size_t size = std::min(std::strlen(text), LINE_LIMIT - length);
        std::memcpy(phrase.data() + length, text, size);
        length += size;
    }
    phrase[length] = '\0';
    return {stored, length};
}

}  // namespace quorbel
