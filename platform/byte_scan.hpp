// Finding the first of a few byte values eight bytes at a time: each word
// of eight bytes is tested for all of them at once, so that the plain bytes
// between two that matter cost an eighth of a test each. And whether a text
// is ASCII, the same way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

namespace byte_scan_detail {

inline constexpr std::uint64_t EVERY_BYTE = 0x0101'0101'0101'0101ULL;

// The high bit of each byte of `word` that is `value`; above the first such
// byte a bit may be set wrongly, so only the lowest counts.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char value) {
    const std::uint64_t x = word ^ (EVERY_BYTE * value);
    return (x - EVERY_BYTE) & ~x & (EVERY_BYTE << 7);
}

}  // namespace byte_scan_detail

// The position of the first byte of `text` that is one of `values`;
// text.size() when there is none.
template <class... Chars>
std::size_t first_of(std::string_view text, Chars... values) {
    using namespace byte_scan_detail;
    static_assert(std::endian::native == std::endian::little, "the lowest byte of a word comes first");
    const auto found_in = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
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
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        high |= word;
    }
    for (; at < text.size(); ++at) high |= static_cast<unsigned char>(text[at]);
    return (high & (byte_scan_detail::EVERY_BYTE << 7)) == 0;
}

}  // namespace platform
