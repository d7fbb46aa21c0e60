#include "platform/word_bits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_scan.hpp"

namespace platform {
namespace {

std::uint64_t word_of(const std::array<unsigned char, 8>& bytes) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
    return word;
}

TEST(WordBits, BytesEqualMarksExactlyTheEqualBytes) {
    // Every byte value beside every other, in every place: a wrong carry
    // from a byte into its neighbour shows as a mark too many or too few.
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            for (std::size_t place = 0; place < 8; ++place) {
                std::array<unsigned char, 8> bytes;
                bytes.fill(static_cast<unsigned char>(a));
                bytes[place] = static_cast<unsigned char>(b);
                const std::uint64_t word = word_of(bytes);
                for (const unsigned value : {a, b}) {
                    std::uint64_t expected = 0;
                    for (std::size_t i = 0; i < 8; ++i) {
                        if (bytes[i] == value) expected |= std::uint64_t{0x80} << (8 * i);
                    }
                    ASSERT_EQ(bytes_equal(word, static_cast<unsigned char>(value)), expected)
                        << a << " " << b << " at " << place << " for " << value;
                }
            }
        }
    }
}

TEST(WordBits, FirstBytesCoversEveryCount) {
    for (std::size_t count = 0; count <= 8; ++count) {
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(first_bytes(count) >> (8 * i) & 0xFF, i < count ? 0xFFU : 0U) << count << " " << i;
        }
    }
}

TEST(WordBits, FunnelShiftTakesTheSixtyFourBitsFromEveryShift) {
    const std::uint64_t low = 0x0123'4567'89AB'CDEFULL;
    const std::uint64_t high = 0xFEDC'BA98'7654'3210ULL;
    const auto bit_of_pair = [&](std::size_t bit) { return bit < 64 ? (low >> bit & 1) : (high >> (bit - 64) & 1); };
    for (std::size_t shift = 0; shift < 64; ++shift) {
        std::uint64_t expected = 0;
        for (std::size_t bit = 0; bit < 64; ++bit) expected |= bit_of_pair(bit + shift) << bit;
        EXPECT_EQ(funnel_shift(low, high, shift), expected) << shift;
    }
}

TEST(WordBits, ByteSwappedReversesTheBytes) {
    EXPECT_EQ(byte_swapped(0x0102'0304'0506'0708ULL), 0x0807'0605'0403'0201ULL);
    EXPECT_EQ(byte_swapped(0xFF00'0000'0000'0080ULL), 0x8000'0000'0000'00FFULL);
    for (std::uint64_t x : {0ULL, ~0ULL, 0x0123'4567'89AB'CDEFULL}) EXPECT_EQ(byte_swapped(byte_swapped(x)), x);
}

TEST(WordBits, LoadBytesReadsEveryCountZeroPadded) {
    // Each count from a block of exactly that size, so that the sanitizer
    // sees any read past it.
    const std::array<char, 8> bytes = {'\xF1', '\xE1', '\xD1', '\xC1', '\xB1', '\xA1', '\x91', '\x81'};
    EXPECT_EQ(load_bytes(nullptr, 0), 0u);
    for (std::size_t count = 1; count <= 8; ++count) {
        const std::vector<char> block(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
        std::uint64_t expected = 0;
        for (std::size_t i = 0; i < count; ++i) expected |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
        EXPECT_EQ(load_bytes(block.data(), count), expected) << count;
    }
    const std::string eight = "ABCDEFGH";
    EXPECT_EQ(load_word(eight.data()), word_of({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
}

TEST(WordBits, MixSpreadsEveryInputBitOverTheResult) {
    // Each input bit, flipped in many inputs, must change every result bit
    // sometimes and about half of them on average.
    const std::array<std::uint64_t, 6> inputs = {0, 1, 0x8000'0000'0000'0000ULL, 0x4A4F'4E45'5300'0000ULL, ~0ULL,
                                                 0x0123'4567'89AB'CDEFULL};
    for (std::size_t bit = 0; bit < 64; ++bit) {
        std::uint64_t ever_changed = 0;
        int changed_bits = 0;
        for (const std::uint64_t x : inputs) {
            const std::uint64_t changed = mix(x) ^ mix(x ^ (std::uint64_t{1} << bit));
            changed_bits += std::popcount(changed);
            ever_changed |= changed;
        }
        EXPECT_GT(std::popcount(ever_changed), 56) << bit;
        EXPECT_NEAR(changed_bits / static_cast<double>(inputs.size()), 32.0, 8.0) << bit;
    }
    std::set<std::uint64_t> results;
    for (std::uint64_t x = 0; x < 4'096; ++x) results.insert(mix(x) >> 40);
    EXPECT_GT(results.size(), 3'500u);  // the top bits alone tell small inputs apart
}

TEST(WordBits, MixForTopBitsLetsEveryBitOfBothWordsReachTheTop) {
    // A table of 2^12 places takes the top 12 bits: every input bit must
    // move them in some input, and small inputs must spread over them.
    const std::array<std::uint64_t, 4> inputs = {0, 0x4A4F'4E45'5300'0000ULL, ~0ULL, 0x0123'4567'89AB'CDEFULL};
    for (std::size_t bit = 0; bit < 64; ++bit) {
        const std::uint64_t flip = std::uint64_t{1} << bit;
        bool first_moves = false;
        bool second_moves = false;
        for (const std::uint64_t x : inputs) {
            first_moves |= (mix_for_top_bits(x, 7) ^ mix_for_top_bits(x ^ flip, 7)) >> 52 != 0;
            second_moves |= (mix_for_top_bits(7, x) ^ mix_for_top_bits(7, x ^ flip)) >> 52 != 0;
        }
        EXPECT_TRUE(first_moves) << bit;
        EXPECT_TRUE(second_moves) << bit;
    }
    std::set<std::uint64_t> places;
    for (std::uint64_t x = 0; x < 4'096; ++x) places.insert(mix_for_top_bits(x, x >> 6) >> 52);
    EXPECT_GT(places.size(), 2'400u);  // of 4,096: about 2,590 for a random spread
}

TEST(ByteScan, FindsTheFirstByteAPlainLoopFinds) {
    // Every length to a few words, the bytes sought at every place, with
    // near misses (a byte one off, and one with the high bit set) around them.
    const auto plain_first = [](std::string_view text) {
        std::size_t at = 0;
        while (at < text.size() && text[at] != '\0' && text[at] != '\r' && text[at] != '\n') ++at;
        return at;
    };
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size; ++i) text[i] = "\x0c\x0e\x8d\x8a\x01\x0b x"[i % 8];
        EXPECT_EQ(first_of(text, '\0', '\r', '\n'), plain_first(text)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            for (const char sought : {'\0', '\r', '\n'}) {
                std::string with = text;
                with[at] = sought;
                if (at + 2 < size) with[at + 2] = '\n';  // a later one changes nothing
                ASSERT_EQ(first_of(with, '\0', '\r', '\n'), plain_first(with)) << size << " " << at;
            }
        }
    }
}

TEST(ByteScan, IsAsciiSeesAHighByteAnywhere) {
    for (std::size_t size = 0; size <= 24; ++size) {
        std::string text(size, '\x7f');
        EXPECT_TRUE(is_ascii(text)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string with = text;
            with[at] = '\x80';
            EXPECT_FALSE(is_ascii(with)) << size << " " << at;
        }
    }
}

}  // namespace
}  // namespace platform
