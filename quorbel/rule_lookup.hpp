// Finds the first entry of a rule table, in table order, whose text equals a
// given text (A-Z and a-z equal), without scanning the table.
//
// An open-addressing hash over the entries' texts remembers, for each distinct
// text, the position of its first entry; a later entry with the same text can
// never decide and is left out. So a lookup answers exactly what a scan of the
// table from its first entry would. Built once when the dictionary is loaded,
// in fixed storage.
//
// Beside it, a screen over all the tables that tells, without any lookup,
// that the rules leave a short word as it is: what most words need to know.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/word_bits.hpp"
#include "quorbel/letters.hpp"

namespace quorbel {

class RuleLookup {
public:
    static constexpr std::uint16_t NOT_FOUND = 0xFFFF;
    static constexpr std::size_t SLOTS = 4'096;  // over twice the most entries a table holds

    // FNV-1a over the text's bytes, A-Z and a-z alike. It grows one byte at
    // a time, so the hashes of all beginnings of a word come in one pass.
    static constexpr std::uint32_t HASH_START = 2'166'136'261U;
    static std::uint32_t hash_step(std::uint32_t hash, char c) {
        return (hash ^ static_cast<unsigned char>(to_upper(c))) * 16'777'619U;
    }
    // Forwards, or (for tables of endings) from the last byte backwards, so
    // that the hashes of all endings of a word also come in one pass.
    static std::uint32_t hash(std::string_view text, bool backwards = false);
    static bool same_text(std::string_view a, std::string_view b);

    void clear();

    // text_of(i) gives entry i's text; count must stay below SLOTS / 2.
    template <class TextOf>
    void build(std::size_t count, TextOf text_of, bool backwards = false) {
        clear();
        built_ = count > 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view text = text_of(i);
            if (text.size() < 64) lengths_ |= std::uint64_t{1} << text.size();
            if (!text.empty()) {
                const auto end = static_cast<unsigned char>(to_upper(backwards ? text.back() : text.front()));
                end_bytes_[end / 64] |= std::uint64_t{1} << (end % 64);
            }
            const std::uint32_t h = hash(text, backwards);
            filter_[h >> 6 & (FILTER_WORDS - 1)] |= std::uint64_t{1} << (h & 63);
            for (std::size_t slot = h & (SLOTS - 1);; slot = (slot + 1) & (SLOTS - 1)) {
                Slot& s = slots_[slot];
                if (s.entry == 0) {
                    s = {h, static_cast<std::uint16_t>(i + 1)};
                    break;
                }
                if (s.hash == h && same_text(text_of(s.entry - 1u), text)) break;  // an earlier entry decides
            }
        }
    }

    // `h` is hash(text) in the direction the lookup was built with.
    template <class TextOf>
    std::uint16_t find(std::string_view text, std::uint32_t h, TextOf text_of) const {
        // Most words match no entry: a small bit filter, which stays in the
        // nearest cache, turns most of them away before the table is probed.
        if ((filter_[h >> 6 & (FILTER_WORDS - 1)] >> (h & 63) & 1U) == 0) return NOT_FOUND;
        for (std::size_t slot = h & (SLOTS - 1);; slot = (slot + 1) & (SLOTS - 1)) {
            const Slot& s = slots_[slot];
            if (s.entry == 0) return NOT_FOUND;
            if (s.hash == h && same_text(text_of(s.entry - 1u), text)) return static_cast<std::uint16_t>(s.entry - 1u);
        }
    }

    // Whether some entry begins (for a lookup built backwards: ends) with
    // this byte; a word whose end no entry has needs no probe at all.
    bool has_end_byte(char c) const {
        const auto byte = static_cast<unsigned char>(to_upper(c));
        return (end_bytes_[byte / 64] >> (byte % 64) & 1U) != 0;
    }
    // Whether some entry is exactly `length` characters long.
    bool has_length(std::size_t length) const { return length < 64 && (lengths_ >> length & 1U) != 0; }
    // The length of the longest entry (0 when there is none).
    std::size_t longest_entry() const { return lengths_ == 0 ? 0 : 63 - static_cast<std::size_t>(std::countl_zero(lengths_)); }

private:
    // All zero is empty, so an unused lookup costs no memory until it is built.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint16_t entry = 0;  // the entry's position + 1; 0: empty
    };
    static constexpr std::size_t FILTER_WORDS = 256;  // 16,384 bits
    std::array<std::uint64_t, FILTER_WORDS> filter_{};
    std::array<Slot, SLOTS> slots_{};
    std::array<std::uint64_t, 4> end_bytes_{};  // a bit for each byte an entry begins (or ends) with
    std::uint64_t lengths_ = 0;
    bool built_ = false;
};

// A word of at most 15 characters packed into two integers: its bytes
// zero-padded, its length in the last byte. Two packed words are equal
// exactly when the words are; a word's bytes are never zero.
struct PackedWord {
    static constexpr std::size_t ROOM = 15;
    std::array<std::uint64_t, 2> bytes;

    // From the word's first 16 bytes, as they stand in two integers.
    // REQUIRES: length <= ROOM.
    static PackedWord of_bytes(std::uint64_t low, std::uint64_t high, std::size_t length) {
        if (length < 8) {
            low &= platform::first_bytes(length);
            high = 0;
        } else {
            high &= platform::first_bytes(length - 8);
        }
        return {{low, high | static_cast<std::uint64_t>(length) << 56}};
    }
    // REQUIRES: word.size() <= ROOM, and 16 bytes readable at word.data().
    static PackedWord of(std::string_view word) {
        return of_bytes(platform::load_word(word.data()), platform::load_word(word.data() + 8), word.size());
    }

    std::size_t size() const { return static_cast<std::size_t>(bytes[1] >> 56); }
    // A hash whose top bits depend on every byte of the word, and on `salt`.
    std::uint64_t top_hash(std::uint64_t salt = 0) const { return platform::mix_for_top_bits(bytes[0], bytes[1] + salt); }
    char at(std::size_t i) const { return static_cast<char>(bytes[i / 8] >> (8 * (i % 8))); }
    // The word's first or last `count` characters. REQUIRES: count <= size().
    PackedWord first(std::size_t count) const { return of_bytes(bytes[0], bytes[1], count); }
    PackedWord last(std::size_t count) const {
        const std::uint64_t high = bytes[1] & ~(std::uint64_t{0xFF} << 56);
        const std::size_t drop = 8 * (size() - count);
        if (drop >= 64) return of_bytes(high >> (drop - 64), 0, count);
        return of_bytes(platform::funnel_shift(bytes[0], high, drop), high >> drop, count);
    }
};

// Tells of most upper-case words of up to 15 characters that no rule can
// change them: no whole-word entry equals the word, no prefix begins it and
// no suffix ends it. A bit filter over the entries' texts, small enough to
// stay in the nearest cache, asked for the word and for each of its
// beginnings and endings that has the length of some entry. A set bit only
// means "perhaps", which the lookups then settle, so the screen can never
// pass a word that some rule would change.
class RuleScreen {
public:
    enum class Part : std::uint8_t { whole = 1, beginning = 2, ending = 3 };

    // Empties the screen and sizes it for about `entries` texts.
    void clear(std::size_t entries);
    // An entry's text, in any case. A text longer than PackedWord::ROOM
    // cannot be all or part of a word the screen is asked about.
    void add(Part part, std::string_view text);

    // REQUIRES: the word is upper-case, and at least one character long.
    bool passes(const PackedWord& word) const {
        return passes_whole(word) && passes_beginnings(word) && passes_endings(word);
    }

private:
    bool passes_whole(const PackedWord& word) const { return !may_hold(Part::whole, word); }
    bool passes_beginnings(const PackedWord& word) const {
        const std::size_t n = word.size();
        // Most words begin with two bytes that no entry begins with.
        if (!pair_may_fit(beginning_pairs_, word.at(0), n > 1 ? word.at(1) : '\0')) return true;
        for (std::uint32_t lengths = beginning_lengths_ & up_to(n); lengths != 0; lengths &= lengths - 1) {
            if (may_hold(Part::beginning, word.first(static_cast<std::size_t>(std::countr_zero(lengths))))) return false;
        }
        return true;
    }
    bool passes_endings(const PackedWord& word) const {
        const std::size_t n = word.size();
        if (!pair_may_fit(ending_pairs_, word.at(n - 1), n > 1 ? word.at(n - 2) : '\0')) return true;
        for (std::uint32_t lengths = ending_lengths_ & up_to(n); lengths != 0; lengths &= lengths - 1) {
            if (may_hold(Part::ending, word.last(static_cast<std::size_t>(std::countr_zero(lengths))))) return false;
        }
        return true;
    }

    static constexpr std::size_t MOST_BITS_LOG2 = 17;  // 16 KiB, for the largest dictionaries
    static constexpr std::size_t FEWEST_BITS_LOG2 = 12;
    std::size_t bit_of(Part part, const PackedWord& word) const {
        return static_cast<std::size_t>(word.top_hash(static_cast<std::uint64_t>(part)) >> (64 - bits_log2_));
    }
    // For the outer two bytes of the entries of a part (the first two, or
    // the last two): a bit for each pair, each byte taken by its low five
    // bits. An entry of one byte marks every pair its byte begins; bit 0
    // stands for the end of a word of one byte, as no word byte has low
    // bits 0. Bytes that share five bits share a bit, which can only give
    // a "perhaps" too many.
    using PairBits = std::array<std::uint32_t, 32>;
    static std::uint32_t up_to(std::size_t length) { return (2U << length) - 1; }  // lengths 0 to `length`
    static std::size_t low_bits(char c) { return static_cast<unsigned char>(c) & 31U; }
    static void mark_pair(PairBits& pairs, std::string_view outer_first) {
        std::uint32_t& inner = pairs[low_bits(outer_first[0])];
        inner |= outer_first.size() == 1 ? ~0U : 1U << low_bits(outer_first[1]);
    }
    static bool pair_may_fit(const PairBits& pairs, char outer, char inner) {
        return (pairs[low_bits(outer)] >> low_bits(inner) & 1U) != 0;
    }
    bool may_hold(Part part, const PackedWord& word) const {
        const std::size_t bit = bit_of(part, word);
        return (bits_[bit / 64] >> (bit % 64) & 1U) != 0;
    }

    std::array<std::uint64_t, (std::size_t{1} << MOST_BITS_LOG2) / 64> bits_{};
    std::size_t bits_log2_ = FEWEST_BITS_LOG2;
    std::size_t words_used_ = 0;  // of bits_, from the front
    std::uint32_t beginning_lengths_ = 0;  // bit L: some prefix is L characters long
    std::uint32_t ending_lengths_ = 0;
    PairBits beginning_pairs_{};
    PairBits ending_pairs_{};
};

}  // namespace quorbel
