#include "normaliser.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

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

// Without rules and without reordering, the phrase is the words of the line
// as they stand, joined in line order: built in place, with the same limits
// as the word table gives.
NormalisedPhrase join_words_unchanged(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase) {
    if (line.size() <= WORD_LIMIT) {
        // No limit can bind: no word is longer than 128, there are fewer
        // than 100 words and the phrase is no longer than the line.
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
    std::size_t words = 0;
    std::size_t length = 0;       // of the phrase so far
    std::size_t word_length = 0;  // of the word being read
    split_words(
        line,
        [&](char c) {
            if (word_length < WORD_LIMIT && length + word_length < LINE_LIMIT) phrase[length + word_length] = c;
            ++word_length;
        },
        [&] {
            if (words < WORD_SLOTS) {
                length = std::min(length + std::min(word_length, WORD_LIMIT), LINE_LIMIT);
                ++words;
            }
            word_length = 0;
        });
    phrase[length] = '\0';
    return {words, length};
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
    if (length > 0 && rules.prefix_count() > 0) {
        std::size_t cut = 0;
        if (first_matching_affix(rules.prefix_lookup, rules.prefixes, {word.data(), length}, true, cut) !=
            RuleLookup::NOT_FOUND) {
            std::memmove(word.data(), word.data() + cut, length - cut);
            length -= cut;
            word[length] = '\0';
            stale = true;
        }
    }
    if (stale) length = whole_word_pass(rules, word, length, stale);
    if (length > 0 && rules.suffix_count() > 0) {
        std::size_t cut = 0;
        if (first_matching_affix(rules.suffix_lookup, rules.suffixes, {word.data(), length}, false, cut) !=
            RuleLookup::NOT_FOUND) {
            length -= cut;
            word[length] = '\0';
            stale = true;
        }
    }
    if (stale) length = whole_word_pass(rules, word, length, stale);
    return length;
}

RuleMemo::Word RuleMemo::word_of(std::string_view word) {
    static_assert(std::endian::native == std::endian::little, "the word's first byte is the low byte");
    const std::size_t n = word.size();
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, word.data(), sizeof low);
    std::memcpy(&high, word.data() + sizeof low, sizeof high);
    const auto first_bytes = [](std::size_t count) { return count == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * count); };
    if (n < 8) {
        low &= first_bytes(n);
        high = 0;
    } else {
        high &= first_bytes(n - 8);
    }
    return {{low, high | static_cast<std::uint64_t>(n) << 56}};
}

std::size_t RuleMemo::place_of(const Word& word) {
    const std::uint64_t h = word.bytes[0] * 0x9E37'79B9'7F4A'7C15ULL ^ word.bytes[1] * 0xC2B2'AE3D'27D4'EB4FULL;
    return static_cast<std::size_t>((h ^ h >> 29) >> (64 - std::countr_zero(SETS)));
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
    text = ways[0].text.data();
    return ways[0].length;
}

void RuleMemo::remember(const Word& word, std::string_view result, bool unchanged) {
    if (!unchanged && result.size() > WORD_ROOM) return;
    std::array<Entry, 2>& ways = sets_[place_of(word)].ways;
    ways[1] = ways[0];
    Entry& entry = ways[0];
    entry.word = word;
    if (!unchanged) std::memcpy(entry.text.data(), result.data(), result.size());
    entry.length = unchanged ? UNCHANGED : static_cast<std::uint8_t>(result.size());
}

namespace {

// Orders two words as compare_entries orders their word-table slots: the
// slots' bytes agree up to the shorter word's terminator, where the shorter
// word comes first, and two equal words may stand either way round.
bool word_before(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(to_lower(a[i]));
        const auto y = static_cast<unsigned char>(to_lower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

constexpr std::size_t MOST_WORDS = WORD_LIMIT / 2;
using WordStarts = std::array<std::uint8_t, MOST_WORDS + 2>;

struct SplitLine {
    std::size_t length;  // of the words joined
    std::size_t count;   // of the words
};

// The words of a line of at most WORD_LIMIT characters, upper-cased and
// joined as they stand into `joined`, and where each begins there (then
// their end) in `starts`: found in one branch-free pass.
SplitLine split_short_line(std::string_view line, char* joined, WordStarts& starts) {
    std::size_t length = 0;
    std::size_t count = 0;
    bool in_word = false;
    for (const char byte : line) {
        const char c = WORD_BYTES[static_cast<unsigned char>(byte)];
        const bool is_word = c != WORD_BREAK;
        joined[length] = c;
        starts[count] = static_cast<std::uint8_t>(length);  // kept only where a word begins
        count += is_word && !in_word;
        length += is_word;
        in_word = is_word;
    }
    starts[count] = static_cast<std::uint8_t>(length);
    return {length, count};
}

// The rules' result for one word: RuleMemo::UNCHANGED, or the result's
// length with its text at `text`. The memo answers where it can; otherwise
// the rules work on a copy in `work` (room for the longer of the word and
// RULE_WIDTH, and a terminator), and the memo is told.
// REQUIRES: 16 bytes readable at word.data().
int ruled_word(const RuleSet& rules, RuleMemo* memo, std::string_view word, std::span<char> work, const char*& text) {
    RuleMemo::Word remembered_as{};
    const bool memorable = memo != nullptr && word.size() <= RuleMemo::WORD_ROOM;
    if (memorable) {
        remembered_as = RuleMemo::word_of(word);
        if (const int found = memo->find(rules, remembered_as, text); found >= 0) return found;
    }
    std::memcpy(work.data(), word.data(), word.size());
    work[word.size()] = '\0';
    const std::size_t ruled = apply_word_rules(rules, work, word.size());
    const std::string_view result{work.data(), ruled};
    if (memorable) memo->remember(remembered_as, result, result == word);
    text = work.data();
    return result == word ? RuleMemo::UNCHANGED : static_cast<int>(ruled);
}

// A line of at most WORD_LIMIT characters, where no limit of the word table
// can bind (at most 64 words, none longer than the line): its words split,
// then each through the rules and into the order, as the word table would
// take them.
NormalisedPhrase normalise_short_line(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                      const RuleSet& rules, bool reorder, RuleMemo* memo) {
    // The line's words, joined as they stand, and room for the memo to read
    // 16 bytes from the start of any of them.
    std::array<char, WORD_LIMIT + 1 + 16> letters;
    WordStarts starts;
    const auto [length, count] = split_short_line(line, letters.data(), starts);
    std::memset(letters.data() + length, 0, 16);

    // Each word after its rules: in letters as it stands, or in `changed`,
    // where the rules work on it in place. A rule's text is at most
    // RULE_WIDTH long, so a word never grows past the longer of the two,
    // and each word has that room and a terminator after the ones before.
    struct Kept {  // a string_view would clear the whole array on every line
        const char* text;
        std::size_t size;
        std::string_view view() const { return {text, size}; }
    };
    std::array<Kept, MOST_WORDS + 1> kept;
    std::array<char, MOST_WORDS * RULE_WIDTH + WORD_LIMIT + 1> changed;
    std::size_t changed_used = 0;
    std::size_t stored = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view word{letters.data() + starts[i], static_cast<std::size_t>(starts[i + 1] - starts[i])};
        if (rules.empty()) {
            kept[stored++] = {word.data(), word.size()};
            continue;
        }
        const std::span<char> working{changed.data() + changed_used, std::max(word.size(), RULE_WIDTH) + 1};
        const char* text = nullptr;
        const int found = ruled_word(rules, memo, word, working, text);
        if (found == RuleMemo::UNCHANGED) {
            kept[stored++] = {word.data(), word.size()};
            continue;
        }
        if (found == 0) continue;  // the rules drop it
        // A remembered result is copied: a later word of this line may take its place in the memo.
        const auto size = static_cast<std::size_t>(found);
        if (text != working.data()) std::memcpy(working.data(), text, size);
        kept[stored++] = {working.data(), size};
        changed_used += size;
    }
    if (reorder && stored > 1) {
        std::sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(stored),
                  [](const Kept& a, const Kept& b) { return word_before(a.view(), b.view()); });
    }

    std::size_t joined = 0;
    for (std::size_t i = 0; i < stored && joined < LINE_LIMIT; ++i) {
        const std::size_t size = std::min(kept[i].size, LINE_LIMIT - joined);
        std::memcpy(phrase.data() + joined, kept[i].text, size);
        joined += size;
    }
    phrase[joined] = '\0';
    return {stored, joined};
}

// Without reordering, a short line's words are split straight into the
// phrase, where most of them can stay: the rules leave most words as they
// are. Only from the first word they change on is the phrase rewritten,
// from a copy of the words. Taken only where no limit can bind: no cut of
// the joined phrase, and room for every word to grow to RULE_WIDTH.
NormalisedPhrase normalise_in_line_order(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                         const RuleSet& rules, RuleMemo* memo) {
    WordStarts starts;
    const auto [length, count] = split_short_line(line, phrase.data(), starts);
    if (length + count * RULE_WIDTH >= LINE_LIMIT) return normalise_short_line(line, phrase, rules, false, memo);
    std::memset(phrase.data() + length, 0, 16);  // the memo reads 16 bytes from a word's start

    std::array<char, WORD_LIMIT + 1 + 16> rest;      // the words, once the phrase is rewritten
    std::array<char, RULE_WIDTH + WORD_LIMIT + 1> work;  // where the rules change a word
    const char* words = phrase.data();
    bool rewriting = false;
    std::size_t out = 0;
    std::size_t stored = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view word{words + starts[i], static_cast<std::size_t>(starts[i + 1] - starts[i])};
        const char* text = nullptr;
        const int found = ruled_word(rules, memo, word, work, text);
        if (found == RuleMemo::UNCHANGED) {
            if (rewriting) std::memcpy(phrase.data() + out, word.data(), word.size());
            out += word.size();
            ++stored;
            continue;
        }
        if (!rewriting) {
            // Every word before this one stands where it is; this one and
            // those after it are read from a copy from now on.
            std::memcpy(rest.data(), phrase.data(), length + 16);
            words = rest.data();
            rewriting = true;
        }
        const auto size = static_cast<std::size_t>(found);
        std::memcpy(phrase.data() + out, text, size);
        out += size;
        stored += size > 0;
    }
    phrase[out] = '\0';
    return {stored, out};
}

}  // namespace

NormalisedPhrase normalise_phrase(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                  WordTable& words, const RuleSet& rules, bool reorder, RuleMemo* memo) {
    if (rules.empty() && !reorder) return join_words_unchanged(line, phrase);
    if (line.size() <= WORD_LIMIT) {
        return reorder ? normalise_short_line(line, phrase, rules, true, memo)
                       : normalise_in_line_order(line, phrase, rules, memo);
    }
    return normalise_through_word_table(line, phrase, words, rules, reorder);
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
