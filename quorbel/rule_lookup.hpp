// Finds the first entry of a rule table, in table order, whose text equals a
// given text (A-Z and a-z equal), without scanning the table.
//
// An open-addressing hash over the entries' texts remembers, for each distinct
// text, the position of its first entry; a later entry with the same text can
// never decide and is left out. So a lookup answers exactly what a scan of the
// table from its first entry would. Built once when the dictionary is loaded,
// in fixed storage.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

}  // namespace quorbel
