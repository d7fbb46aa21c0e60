/*
 * Hashes and compares rule texts regardless of ASCII case, and resets and fills the screen that is
 * asked before any lookup. RuleScreen::clear must come before the first add, because it fixes the
 * bit count by which add and later queries place a text.
 */
#include "rule_lookup.hpp"

#include <algorithm>

#include "quorbel/letters.hpp"

namespace quorbel {

std::uint32_t RuleLookup::hash(std::string_view text, bool backwards) {
    std::uint32_t h = HASH_START;
    if (backwards) {
        for (auto c = text.rbegin(); c != text.rend(); ++c) h = hash_step(h, *c);
    } else {
        for (const char c : text) h = hash_step(h, c);
    }
    return h;
}

bool RuleLookup::same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_upper(a[i]) != to_upper(b[i])) return false;
    }
    return true;
}

void RuleLookup::clear() {
    // A lookup never built is still all zero, so its large arrays are left untouched.
    if (!built_) return;
    slots_.fill(Slot{});
    filter_.fill(0);
    end_bytes_.fill(0);
    lengths_ = 0;
    built_ = false;
}

void RuleScreen::clear(std::size_t entries) {
    // Uses the old words_used_, so it must run before the new size is set.
    std::fill_n(bits_.begin(), words_used_, 0);
    // About 32 bits an entry keeps "perhaps" for a word no rule fits rare.
    bits_log2_ = FEWEST_BITS_LOG2;
    while (bits_log2_ < MOST_BITS_LOG2 && (std::size_t{1} << bits_log2_) < 32 * entries) ++bits_log2_;
    // For 1,000 entries, 32,000 bits round up to 2^15, giving 512 words.
    words_used_ = (std::size_t{1} << bits_log2_) / 64;
    beginning_lengths_ = 0;
    ending_lengths_ = 0;
    beginning_pairs_.fill(0);
    ending_pairs_.fill(0);
}

void RuleScreen::add(Part part, std::string_view text) {
    if (text.empty() || text.size() > PackedWord::ROOM) return;
    // PackedWord::of reads 16 bytes whatever the length, hence the full-size buffer.
    std::array<char, 16> upper{};
    for (std::size_t i = 0; i < text.size(); ++i) upper[i] = to_upper(text[i]);
    const std::size_t bit = bit_of(part, PackedWord::of({upper.data(), text.size()}));
    bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    if (part == Part::beginning) {
        beginning_lengths_ |= 1U << text.size();
        mark_pair(beginning_pairs_, {upper.data(), text.size()});
    }
    if (part == Part::ending) {
        ending_lengths_ |= 1U << text.size();
        // Outermost byte first, as passes_endings asks: "ING" marks G, then N.
        const std::array<char, 2> last_first{upper[text.size() - 1], text.size() > 1 ? upper[text.size() - 2] : '\0'};
        mark_pair(ending_pairs_, {last_first.data(), text.size() > 1 ? std::size_t{2} : std::size_t{1}});
    }
}

}  // namespace quorbel
