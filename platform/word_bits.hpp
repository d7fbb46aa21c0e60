// Eight bytes at a time: the masks, shifts, short loads and mixing that the
// word-at-a-time scans and the packed words are built from, stated once.
//
// A word holds eight bytes of text, the first byte in the low bits (the
// byte order of every machine this is built for, asserted below). A byte's
// "mark" is its high bit: functions that answer for each byte set the mark
// of the bytes that qualify and leave every other bit clear.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

static_assert(std::endian::native == std::endian::little, "a word's first byte is its low byte");

inline constexpr std::uint64_t EVERY_BYTE = 0x0101'0101'0101'0101ULL;
inline constexpr std::uint64_t HIGH_BITS = 0x80 * EVERY_BYTE;  // every byte's mark

// The mark of each byte of `word` that is `value`, and of no other byte.
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char value) {
    const std::uint64_t zero_where_equal = word ^ (EVERY_BYTE * value);
    // A byte's low seven bits plus 0x7F carry into its mark unless they are
    // all zero, and no sum carries into the next byte.
    return ~(((zero_where_equal & ~HIGH_BITS) + ~HIGH_BITS) | zero_where_equal) & HIGH_BITS;
}

// All bits of the first `count` (0 to 8) bytes.
constexpr std::uint64_t first_bytes(std::size_t count) {
    return count == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * count);
}

// The 64 bits that start `shift` (0 to 63) bits into `low`, continuing into
// `high`: bytes shift / 8 onwards of the sixteen in low, then high.
constexpr std::uint64_t funnel_shift(std::uint64_t low, std::uint64_t high, std::size_t shift) {
    // (high << (63 - shift)) << 1 is high << (64 - shift), and 0 where shift
    // is 0, where one shift by 64 would be undefined.
    return low >> shift | (high << (63 - shift)) << 1;
}

// The bytes of `word` in the other order (one instruction, once compiled).
constexpr std::uint64_t byte_swapped(std::uint64_t word) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped |= (word >> (8 * i) & 0xFF) << (8 * (7 - i));
    return swapped;
}

// The eight bytes at `at`. REQUIRES: eight bytes readable there.
inline std::uint64_t load_word(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The `count` (0 to 8) bytes at `at`, zero-padded, read without touching
// any byte past them.
inline std::uint64_t load_bytes(const char* at, std::size_t count) {
    const auto load = [](const char* from, auto bytes) {
        std::memcpy(&bytes, from, sizeof bytes);
        return static_cast<std::uint64_t>(bytes);
    };
    // Two loads that overlap where count is not their sum: the bytes they
    // share are the same in both.
    if (count >= 8) return load_word(at);
    if (count >= 4) return load(at, std::uint32_t{}) | load(at + count - 4, std::uint32_t{}) << (8 * (count - 4));
    if (count >= 2) return load(at, std::uint16_t{}) | load(at + count - 2, std::uint16_t{}) << (8 * (count - 2));
    return count == 1 ? load(at, std::uint8_t{}) : 0;
}

// Mixes the bits of `x` so that every bit of the result depends on every
// bit of x (SplitMix64's finaliser). A hash of several words mixes each
// into the last result: mix(mix(a) ^ b).
constexpr std::uint64_t mix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D0'49BB'1331'11EBULL;
    return x ^ (x >> 31);
}

// Two words mixed for the top bits of the result alone, the bits a table
// of 2^n places takes its place from: each high bit of a product depends
// on every bit below it in the word. Half the work of mix, its two
// multiplications side by side, for the lookups asked several times a
// word (with mix, a dictionary's phrases took a quarter longer).
constexpr std::uint64_t mix_for_top_bits(std::uint64_t a, std::uint64_t b) {
    return a * 0x9E37'79B9'7F4A'7C15ULL ^ b * 0xC2B2'AE3D'27D4'EB4FULL;
}

}  // namespace platform
