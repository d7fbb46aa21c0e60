// The key builder on any phrase: a key of at most max_len + 1 characters, all
// of them codes the builder can give, written within max_len + 2 bytes.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "quorbel/metaphone.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint16_t max_len = data[0] % 40;
    // Longer than a line too: only the first 1,023 letters may count.
    const std::string_view phrase(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<char> key(max_len + 2u);  // exactly the room the builder may use
    const std::size_t length = quorbel::metaphone_key(phrase, key, max_len);
    FUZZ_CHECK(length <= max_len + 1u);
    FUZZ_CHECK(key[length] == '\0');
    constexpr std::string_view codes = "AEIOUBCFHJKLMNPRSTWXY0";
    for (std::size_t i = 0; i < length; ++i) FUZZ_CHECK(codes.find(key[i]) != std::string_view::npos);
    if (length == max_len + 1u) FUZZ_CHECK(key[length - 2] == 'K' && key[length - 1] == 'S');
    return 0;
}
