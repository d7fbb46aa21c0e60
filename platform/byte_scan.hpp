// Finding the first of a few byte values eight bytes at a time: each word
// of eight bytes is tested for all of them at once, so that the plain bytes
// between two that matter cost an eighth of a test each. And whether a text
// is ASCII, the same way.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "platform/word_bits.hpp"

namespace platform {

// The position of the first byte of `text` that is one of `values`;
// text.size() when there is none.
template <class... Chars>
std::size_t first_of(std::string_view text, Chars... values) {
    const auto found_in = [&](std::size_t at) {
        const std::uint64_t word = load_word(text.data() + at);
        return (bytes_equal(word, static_cast<unsigned char>(values)) | ...);
    };
    if (text.size() < 8) {
        std::size_t at = 0;
        while (at < text.size() && !((text[at] == values) || ...)) ++at;
        return at;
    }
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        if (const std::uint64_t found = found_in(at); found != 0)
            return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
    if (at == text.size()) return at;
    // The last eight bytes, some of them seen already: those have no match,
    // and none below them either, so their bits are clear.
    const std::size_t last = text.size() - 8;
    const std::uint64_t found = found_in(last);
    return found != 0 ? last + static_cast<std::size_t>(std::countr_zero(found)) / 8 : text.size();
}

// Whether every byte of the text is below 0x80: eight bytes at a time,
// any high bit says no.
inline bool is_ascii(std::string_view text) {
    std::uint64_t high = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) high |= load_word(text.data() + at);
    high |= load_bytes(text.data() + at, text.size() - at);
    return (high & HIGH_BITS) == 0;
}

}  // namespace platform
