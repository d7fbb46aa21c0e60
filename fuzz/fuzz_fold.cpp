// Decoding and folding: random bytes in any encoding, keyed by a whole
// quorbel-group --keys run. It ends with status 0, writes one line for each
// input line (each line's text decoded, folded and keyed, never dropped),
// and every key holds key characters only.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "group_keys.hpp"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const ENCODINGS[] = {"--encoding=auto", "--encoding=utf-8", "--encoding=windows-1252",
                                            "--encoding=iso-8859-1", "--encoding=utf-16"};
    const std::size_t choice = data[0] % 5;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto directory = fuzz_support::scratch_directory();
    fuzz_support::write_file(directory / "in.txt", input);

    const std::size_t lines = fuzz_support::key_lines_of_group_run(
        {"quorbel-group", "-k", "--no-dictionary", ENCODINGS[choice], "in.txt"});
    const bool utf16 = choice == 4 || input.starts_with("\xff\xfe") || input.starts_with("\xfe\xff");
    if (!utf16) {
        std::size_t expected = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
        if (!input.empty() && input.back() != '\n') ++expected;
        FUZZ_CHECK(lines == expected);
    }
    return 0;
}
