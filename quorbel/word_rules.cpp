#include "word_rules.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace quorbel {
namespace {

// The first entry in table order that the word begins with (or, for
// endings, ends with): every length an entry has is looked up, the hash of
// each beginning or ending grown one byte at a time.
std::size_t first_matching_affix(const RuleLookup& lookup, const platform::BlockArray<RuleText>& table,
                                 std::string_view word, bool at_front, std::size_t& matched_length) {
    std::size_t best = RuleLookup::NOT_FOUND;
    const auto text_of = [&table](std::size_t i) { return table.items()[i].view(); };
    if (word.empty() || !lookup.has_end_byte(at_front ? word.front() : word.back())) return best;
    // An entry longer than the word is never tried.
    const std::size_t longest = std::min(word.size(), lookup.longest_entry());
    std::uint32_t h = RuleLookup::HASH_START;
    for (std::size_t length = 1; length <= longest; ++length) {
        h = RuleLookup::hash_step(h, at_front ? word[length - 1] : word[word.size() - length]);
        if (!lookup.has_length(length)) continue;
        const std::string_view part = at_front ? word.substr(0, length) : word.substr(word.size() - length);
        const std::size_t found = lookup.find(part, h, text_of);
        if (found < best) {
            best = found;
            matched_length = length;
        }
    }
    return best;
}

// Cuts from the word the first entry of the table that begins it (or, for
// endings, ends it); false when none does.
bool strip_affix(const RuleLookup& lookup, const platform::BlockArray<RuleText>& table, std::span<char> word,
                 std::size_t& length, bool at_front) {
    std::size_t cut = 0;
    if (first_matching_affix(lookup, table, {word.data(), length}, at_front, cut) == RuleLookup::NOT_FOUND) return false;
    if (at_front) std::memmove(word.data(), word.data() + cut, length - cut);
    length -= cut;
    word[length] = '\0';
    return true;
}

// One whole-word pass; `changed` says whether it replaced or dropped the word.
std::size_t whole_word_pass(const RuleSet& rules, std::span<char> word, std::size_t length, bool& changed) {
    changed = false;
    if (length == 0) {
        word[0] = '\0';
        return 0;
    }
    // Both lookups hash the word the same way.
    std::uint32_t h = RuleLookup::hash({word.data(), length});
    if (rules.substitution_count() > 0) {
        const auto from_of = [&rules](std::size_t i) { return rules.substitutions.items()[i].from.view(); };
        const std::size_t found = rules.substitution_lookup.find({word.data(), length}, h, from_of);
        if (found != RuleLookup::NOT_FOUND) {
            const std::string_view to = rules.substitutions.items()[found].to.view();
            std::memcpy(word.data(), to.data(), to.size());
            length = to.size();
            h = RuleLookup::hash(to);
            changed = true;
        }
    }
    if (length > 0 && rules.removal_count() > 0) {
        const auto text_of = [&rules](std::size_t i) { return rules.removals.items()[i].view(); };
        if (rules.removal_lookup.find({word.data(), length}, h, text_of) != RuleLookup::NOT_FOUND) {
            length = 0;
            changed = true;
        }
    }
    word[length] = '\0';
    return length;
}

}  // namespace

std::size_t apply_word_rules(const RuleSet& rules, std::span<char> word, std::size_t length) {
    // A whole-word pass over the very word the previous pass left gives
    // nothing new, so it runs only when something has changed the word since.
    bool stale = false;
    length = whole_word_pass(rules, word, length, stale);
    if (length > 0 && rules.prefix_count() > 0 && strip_affix(rules.prefix_lookup, rules.prefixes, word, length, true)) {
        stale = true;
    }
    if (stale) length = whole_word_pass(rules, word, length, stale);
    if (length > 0 && rules.suffix_count() > 0 && strip_affix(rules.suffix_lookup, rules.suffixes, word, length, false)) {
        stale = true;
    }
    if (stale) length = whole_word_pass(rules, word, length, stale);
    return length;
}

std::size_t RuleMemo::place_of(const Word& word) {
    return static_cast<std::size_t>(word.top_hash() >> (64 - std::countr_zero(SETS)));
}

int RuleMemo::find(const RuleSet& rules, const Word& word, const char*& text) {
    if (rules_ != &rules || version_ != rules.version) {
        sets_.fill(Set{});
        rules_ = &rules;
        version_ = rules.version;
        return -1;
    }
    std::array<Entry, 2>& ways = sets_[place_of(word)].ways;
    if (ways[0].word.bytes != word.bytes) {
        if (ways[1].word.bytes != word.bytes) return -1;
        std::swap(ways[0], ways[1]);
    }
    text = reinterpret_cast<const char*>(ways[0].text.data());
    return ways[0].text[WORD_ROOM];
}

void RuleMemo::remember(const Word& word, std::string_view result, bool unchanged) {
    if (!unchanged && result.size() > WORD_ROOM) return;
    std::array<Entry, 2>& ways = sets_[place_of(word)].ways;
    ways[1] = ways[0];
    Entry& entry = ways[0];
    entry.word = word;
    if (!unchanged) std::memcpy(entry.text.data(), result.data(), result.size());
    entry.text[WORD_ROOM] = unchanged ? UNCHANGED : static_cast<unsigned char>(result.size());
}

int ruled_word(const RuleSet& rules, RuleMemo* memo, std::string_view word, const PackedWord* packed, char* work,
               const char*& text) {
    RuleMemo::Word remembered_as{};
    const bool memorable = memo != nullptr && word.size() <= RuleMemo::WORD_ROOM;
    if (memorable) {
        remembered_as = packed != nullptr ? *packed : PackedWord::of(word);
        if (const int found = memo->find(rules, remembered_as, text); found >= 0) return found;
    }
    std::memcpy(work, word.data(), word.size());
    work[word.size()] = '\0';
    const std::size_t ruled = apply_word_rules(rules, {work, std::max(word.size(), RULE_WIDTH) + 1}, word.size());
    const std::string_view result{work, ruled};
    if (memorable) memo->remember(remembered_as, result, result == word);
    text = work;
    return result == word ? RuleMemo::UNCHANGED : static_cast<int>(ruled);
}

}  // namespace quorbel
