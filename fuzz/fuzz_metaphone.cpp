// The key builder on any phrase, both ways in (the phrase, and its letters
// in the builder's own room), against the plain key: the same key, of at
// most max_len + 1 characters, written within max_len + 2 bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "quorbel/common.hpp"
#include "quorbel/metaphone.hpp"
#include "support/reference_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint16_t max_len = data[0] % 40;
    // Longer than a line too: only the first 1,023 letters may count.
    const std::string_view phrase(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<char> key(max_len + 2u);  // exactly the room the builder may use
    const std::size_t length = quorbel::metaphone_key(phrase, key, max_len);
    FUZZ_CHECK(length <= max_len + 1u);
    FUZZ_CHECK(key[length] == '\0');
    const std::string expected = testing_support::reference_key(phrase, max_len);
    FUZZ_CHECK(std::string_view(key.data(), length) == expected);

    // The same letters handed over in place, the room around them as the
    // input left it.
    static quorbel::KeyLetters letters;
    std::size_t count = 0;
    for (const char c : phrase) {
        if (count == quorbel::LINE_LIMIT) break;
        if (quorbel::is_letter(c)) letters.letters()[count++] = quorbel::to_upper(c);
    }
    letters.count = count;
    std::vector<char> letters_key(max_len + 2u);
    const std::size_t letters_length = quorbel::metaphone_key(letters, letters_key, max_len);
    FUZZ_CHECK(std::string_view(letters_key.data(), letters_length) == expected);
    return 0;
}
