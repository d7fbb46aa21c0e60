#include "short_line.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "platform/word_bits.hpp"
#include "quorbel/word_rules.hpp"

namespace quorbel {
namespace {

using platform::bytes_equal;
using platform::byte_swapped;
using platform::EVERY_BYTE;
using platform::first_bytes;
using platform::funnel_shift;
using platform::HIGH_BITS;
using platform::load_bytes;
using platform::load_word;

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

constexpr std::size_t MOST_WORDS = WORD_LIMIT / 2;  // that a short line can hold

// A line of at most WORD_LIMIT characters with its letters upper-cased in
// place, and which of its bytes are word characters: found eight bytes at a
// time, where a byte loop would carry its state from each byte to the next.
struct ShortLine {
    // packed() reads the piece after the next from a word's start, and a
    // word's unchanged letters are copied 16 bytes at a time from it.
    static constexpr std::size_t PIECES = WORD_LIMIT / 8 + 3;
    // The line in eight-byte pieces, then zeros, so that 16 bytes can be
    // read from any word's start. Read back only in whole pieces, which a
    // load of the same piece takes straight from the store before it.
    std::array<std::uint64_t, PIECES> pieces;
    // Bit i (of the low half, then the high half): byte i is a word character.
    std::uint64_t word_bytes_low;
    std::uint64_t word_bytes_high;
    bool has_marks;  // some word holds a hyphen or an apostrophe

    const char* text() const { return reinterpret_cast<const char*>(pieces.data()); }
    // The 16 bytes from `start`, packed as a word of `length` characters.
    PackedWord packed(std::size_t start, std::size_t length) const {
        const std::size_t piece = start / 8;
        const std::size_t shift = 8 * (start % 8);
        return PackedWord::of_bytes(funnel_shift(pieces[piece], pieces[piece + 1], shift),
                                    funnel_shift(pieces[piece + 1], pieces[piece + 2], shift), length);
    }
};
static_assert((WORD_LIMIT - 1) / 8 + 2 < ShortLine::PIECES, "a word's start, its next two pieces");
static_assert(8 * ShortLine::PIECES >= WORD_LIMIT + 16, "16 bytes readable from any byte of the line");
// The short paths store 16 bytes at a time: at the letters so far (at most
// LINE_LIMIT of them), and at the phrase of a short line (at most WORD_LIMIT).
static_assert(sizeof(KeyLetters::room) >= 1 + LINE_LIMIT + 16, "a 16-byte store past any count of letters");
static_assert(LINE_BUFFER_SIZE >= WORD_LIMIT + 16, "a 16-byte store past a short line's phrase");

// The last `count` (1 to 7) bytes of a line of `size` bytes ending at `end`,
// zero-padded, read without touching a byte outside the line: one load
// where the line has eight bytes.
std::uint64_t last_bytes(const char* end, std::size_t count, std::size_t size) {
    if (size >= 8) return load_word(end - 8) >> (8 * (8 - count));
    return load_bytes(end - count, count);
}

// One piece of the line: its letters upper-cased in `piece`, and a bit for
// each of its bytes that is a word character, the first byte's lowest.
std::uint64_t read_piece(std::uint64_t x, std::uint64_t& piece, std::uint64_t& marks_seen) {
    // A byte below 0x80 is a letter when, with the case bit set, it lies in a-z.
    const std::uint64_t folded = (x | 0x20 * EVERY_BYTE) & ~HIGH_BITS;
    const std::uint64_t letters =
        (folded + (0x80 - 'a') * EVERY_BYTE) & ~(folded + (0x80 - 'z' - 1) * EVERY_BYTE) & ~x & HIGH_BITS;
    const std::uint64_t marks = bytes_equal(x, '-') | bytes_equal(x, '\'');
    marks_seen |= marks;
    piece = x & ~(letters >> 2);  // each letter's case bit cleared
    // Gathers the eight high bits into one byte.
    return (((letters | marks) >> 7) * 0x0102'0408'1020'4080ULL) >> 56;
}

// Always inlined, as screened_word is: each is called once a line or a
// word from a loop, which the compiler then schedules across their calls
// (5 % of a run with a dictionary, measured).
[[gnu::always_inline]] inline void read_short_line(std::string_view line, ShortLine& into) {
    const std::size_t whole = line.size() / 8;
    const std::size_t rest = line.size() % 8;
    // Kept in two integers, not an array: a store of each half and a load
    // of both at once would wait for the stores to reach the cache.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t marks = 0;
    const auto add = [&low, &high](std::size_t piece, std::uint64_t bits) {
        if (piece < 8) {
            low |= bits << (8 * piece);
        } else {
            high |= bits << (8 * (piece - 8));
        }
    };
    for (std::size_t piece = 0; piece < whole; ++piece) {
        add(piece, read_piece(load_word(line.data() + 8 * piece), into.pieces[piece], marks));
    }
    into.pieces[whole] = 0;
    if (rest != 0) {
        add(whole, read_piece(last_bytes(line.data() + line.size(), rest, line.size()), into.pieces[whole], marks));
    }
    into.pieces[whole + 1] = 0;
    into.pieces[whole + 2] = 0;
    into.word_bytes_low = low;
    into.word_bytes_high = high;
    into.has_marks = marks != 0;
}

// Calls on_word(start, length) for each word of the line, in line order.
template <class OnWord>
[[gnu::always_inline]] inline void for_each_word(const ShortLine& line, OnWord on_word) {
    const std::uint64_t low = line.word_bytes_low;
    const std::uint64_t high = line.word_bytes_high;
    std::uint64_t starts_low = low & ~(low << 1);
    std::uint64_t starts_high = high & ~(high << 1 | low >> 63);
    std::uint64_t ends_low = low & ~(low >> 1 | high << 63);  // a word's last byte
    std::uint64_t ends_high = high & ~(high >> 1);
    const auto take_lowest = [](std::uint64_t& low_bits, std::uint64_t& high_bits) {
        std::size_t at;
        if (low_bits != 0) {
            at = static_cast<std::size_t>(std::countr_zero(low_bits));
            low_bits &= low_bits - 1;
        } else {
            at = 64 + static_cast<std::size_t>(std::countr_zero(high_bits));
            high_bits &= high_bits - 1;
        }
        return at;
    };
    while ((starts_low | starts_high) != 0) {
        const std::size_t start = take_lowest(starts_low, starts_high);
        const std::size_t last = take_lowest(ends_low, ends_high);
        on_word(start, last + 1 - start);
    }
}

// ruled_word for the word at `start` of a short line, which the screen
// settles first where it can.
[[gnu::always_inline]] inline int screened_word(const RuleSet& rules, RuleMemo* memo, const ShortLine& line,
                                                std::size_t start, std::size_t length, char* work, const char*& text) {
    const std::string_view word{line.text() + start, length};
    if (length > PackedWord::ROOM) return ruled_word(rules, memo, word, nullptr, work, text);
    const PackedWord packed = line.packed(start, length);
    if (rules.screen.passes(packed)) return RuleMemo::UNCHANGED;
    return ruled_word(rules, memo, word, &packed, work, text);
}

// Appends the letters of `size` bytes at `from`, upper-cased.
void add_letters(KeyLetters& letters, const char* from, std::size_t size) {
    char* const to = letters.letters();
    std::size_t n = letters.count;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = from[i];
        to[n] = to_upper(c);
        n += is_letter(c);
    }
    letters.count = n;
}

// Reordering a line whose words, after the rules, are all short and all
// made of word characters (most lines), on the words packed: each packed
// word, its bytes swapped, is a key that orders as word_before does, since
// hyphen and apostrophe come before every letter in either case and the
// zeros after a shorter word before any byte; and each word goes into the
// phrase as two fixed stores.
class ShortWordOrder {
public:
    // False for any other line.
    bool take(const ShortLine& short_line, const RuleSet& rules, RuleMemo* memo);

    // At most 64 words of at most 15 characters: the phrase never needs its
    // cut, and has room for the 16 bytes written from its last word's start.
    NormalisedPhrase join(std::span<char, LINE_BUFFER_SIZE> phrase) const {
        std::size_t length = 0;
        for (std::size_t i = 0; i < count_; ++i) length += store(keys_[i], phrase.data() + length);
        phrase[length] = '\0';
        return {count_, length};
    }
    // The phrase's letters: where no word holds a hyphen or an apostrophe,
    // its two stores.
    void join_letters(KeyLetters& letters) const {
        if (!has_marks_) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < count_; ++i) n += store(keys_[i], letters.letters() + n);
            letters.count = n;
            return;
        }
        letters.count = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            std::array<char, 16> word;
            const std::size_t size = store(keys_[i], word.data());
            add_letters(letters, word.data(), size);
        }
    }

private:
    struct Key {
        std::uint64_t first;  // bytes 0-7, the first the most significant
        std::uint64_t rest;   // bytes 8-14, then the length
        bool operator<(const Key& other) const {
            return first != other.first ? first < other.first : rest < other.rest;
        }
    };
    // Writes the key's 16 bytes, its word and then zeros, at `to`; returns the word's length.
    static std::size_t store(const Key& key, char* to) {
        const std::uint64_t first = byte_swapped(key.first);
        const std::uint64_t rest = byte_swapped(key.rest);
        const std::uint64_t rest_bytes = rest & ~(std::uint64_t{0xFF} << 56);
        std::memcpy(to, &first, sizeof first);
        std::memcpy(to + 8, &rest_bytes, sizeof rest_bytes);
        return static_cast<std::size_t>(rest >> 56);
    }

    std::array<Key, MOST_WORDS + 1> keys_;
    std::size_t count_ = 0;
    bool has_marks_ = false;
};

// Works in locals, stored at the end: the members, written through `this`
// beside the keys, would be read back from memory after each key. The word
// step is always inlined: with take in two places the compiler made it a
// call, which cost more than a short word's work.
[[gnu::always_inline]] inline bool ShortWordOrder::take(const ShortLine& short_line, const RuleSet& rules,
                                                        RuleMemo* memo) {
    std::array<char, RULE_WIDTH + WORD_LIMIT + 1> work;
    std::size_t count = 0;
    bool has_marks = short_line.has_marks;
    bool all_short_and_kept = true;  // so far
    for_each_word(short_line, [&](std::size_t start, std::size_t length) __attribute__((always_inline)) {
        if (!all_short_and_kept) return;
        if (length > PackedWord::ROOM) {
            all_short_and_kept = false;
            return;
        }
        PackedWord packed = short_line.packed(start, length);
        if (!rules.empty() && !rules.screen.passes(packed)) {
            const char* text = nullptr;
            const std::string_view word{short_line.text() + start, length};
            const int found = ruled_word(rules, memo, word, &packed, work.data(), text);
            if (found == 0) return;  // the rules drop it
            if (found != RuleMemo::UNCHANGED) {
                // A result orders by its packed bytes only if, like a word, it
                // holds nothing but upper-case letters, hyphens and apostrophes.
                const std::string_view result{text, static_cast<std::size_t>(found)};
                if (result.size() > PackedWord::ROOM) {
                    all_short_and_kept = false;
                    return;
                }
                for (const char c : result) {
                    const bool mark = c == '-' || c == '\'';
                    if (!is_upper_letter(c) && !mark) {
                        all_short_and_kept = false;
                        return;
                    }
                    has_marks = has_marks || mark;
                }
                packed = PackedWord::of(result);  // from the memo or `work`: 16 bytes readable
            }
        }
        // Inserted in order as it comes: lines hold few words.
        const Key key{byte_swapped(packed.bytes[0]), byte_swapped(packed.bytes[1])};
        std::size_t at = count++;
        for (; at > 0 && key < keys_[at - 1]; --at) keys_[at] = keys_[at - 1];
        keys_[at] = key;
    });
    count_ = count;
    has_marks_ = has_marks;
    return all_short_and_kept;
}

// A line of at most WORD_LIMIT characters, where no limit of the word table
// can bind (at most 64 words, none longer than the line): its words split,
// then each through the rules and into the order, as the word table would
// take them.
NormalisedPhrase normalise_read_line(const ShortLine& short_line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                     const RuleSet& rules, bool reorder, RuleMemo* memo) {
    const char* const words = short_line.text();

    // Each word after its rules: in the line as it stands, or in `changed`,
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
    for_each_word(short_line, [&](std::size_t start, std::size_t length) {
        if (rules.empty()) {
            kept[stored++] = {words + start, length};
            return;
        }
        char* const working = changed.data() + changed_used;
        const char* text = nullptr;
        const int found = screened_word(rules, memo, short_line, start, length, working, text);
        if (found == RuleMemo::UNCHANGED) {
            kept[stored++] = {words + start, length};
            return;
        }
        if (found == 0) return;  // the rules drop it
        // A remembered result is copied: a later word of this line may take its place in the memo.
        const auto size = static_cast<std::size_t>(found);
        if (text != working) std::memcpy(working, text, size);
        kept[stored++] = {working, size};
        changed_used += size;
    });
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

// Whether the first `size` (at most 16) of the 16 bytes at `from` are all upper-case letters.
bool all_upper_letters(const char* from, std::size_t size) {
    const auto non_letters = [](std::uint64_t x) {
        const std::uint64_t low7 = x & ~HIGH_BITS;  // so that no sum carries into the next byte
        const std::uint64_t letters =
            (low7 + (0x80 - 'A') * EVERY_BYTE) & ~(low7 + (0x80 - 'Z' - 1) * EVERY_BYTE) & ~x & HIGH_BITS;
        return ~letters & HIGH_BITS;
    };
    return (non_letters(load_word(from)) & first_bytes(std::min<std::size_t>(size, 8))) == 0 &&
           (non_letters(load_word(from + 8)) & first_bytes(size > 8 ? size - 8 : 0)) == 0;
}

// The key text of a short line in line order: its letters; none where a
// word's growth could make the phrase need its cut. A word of a line without
// hyphens or apostrophes is all letters, already upper-cased in the short
// line, and goes in 16 bytes at a time; most results of the rules likewise.
std::optional<std::string_view> key_text_in_line_order(std::string_view line, const RuleSet& rules, RuleMemo* memo,
                                                       KeyLetters& letters) {
    ShortLine short_line;
    read_short_line(line, short_line);
    const char* const text = short_line.text();
    std::array<char, RULE_WIDTH + WORD_LIMIT + 1> work;
    bool too_long = false;
    std::size_t text_size = line.size();  // the line's, with the changed words replaced
    letters.count = 0;
    const bool all_letters = !short_line.has_marks;
    for_each_word(short_line, [&](std::size_t start, std::size_t length) {
        if (too_long) return;
        const char* result = nullptr;
        const int found = screened_word(rules, memo, short_line, start, length, work.data(), result);
        if (found == RuleMemo::UNCHANGED) {
            if (all_letters) {
                // The short line has room for 16 bytes from any word's start, and `letters` past any count.
                char* const to = letters.letters() + letters.count;
                for (std::size_t i = 0; i < length; i += 16) std::memcpy(to + i, text + start + i, 16);
                letters.count += length;
            } else {
                add_letters(letters, text + start, length);
            }
            return;
        }
        // Up to LINE_LIMIT characters the phrase, which holds fewer, needs no cut.
        const auto size = static_cast<std::size_t>(found);
        text_size = text_size - length + size;
        if (text_size > LINE_LIMIT) {
            too_long = true;
            return;
        }
        if (size <= 16 && all_upper_letters(result, size)) {  // 16 bytes readable at a result
            std::memcpy(letters.letters() + letters.count, result, 16);
            letters.count += size;
        } else {
            add_letters(letters, result, size);
        }
    });
    if (too_long) return std::nullopt;
    return std::string_view{letters.letters(), letters.count};
}

// The key text of a short line reordered: its letters, where its words can
// be ordered packed; none otherwise.
std::optional<std::string_view> key_text_reordered(std::string_view line, const RuleSet& rules, RuleMemo* memo,
                                                   KeyLetters& letters) {
    ShortLine short_line;
    read_short_line(line, short_line);
    ShortWordOrder order;
    if (!order.take(short_line, rules, memo)) return std::nullopt;
    order.join_letters(letters);
    return std::string_view{letters.letters(), letters.count};
}

}  // namespace

NormalisedPhrase normalise_short_line(std::string_view line, std::span<char, LINE_BUFFER_SIZE> phrase,
                                      const RuleSet& rules, bool reorder, RuleMemo* memo) {
    ShortLine short_line;
    read_short_line(line, short_line);
    if (ShortWordOrder order; reorder && order.take(short_line, rules, memo)) return order.join(phrase);
    return normalise_read_line(short_line, phrase, rules, reorder, memo);
}

std::optional<std::string_view> key_letters_of_short_line(std::string_view line, const RuleSet& rules, bool reorder,
                                                          RuleMemo* memo, KeyLetters& letters) {
    return reorder ? key_text_reordered(line, rules, memo, letters) : key_text_in_line_order(line, rules, memo, letters);
}

}  // namespace quorbel
