// Decoding and folding: random bytes in any encoding, keyed by a whole
// quorbel-group run, --keys or --all. It ends with status 0, writes one line
// for each input line (each line's text decoded, folded and keyed, never
// dropped; in groups, each line once), and every key holds key characters
// only.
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

    // One run an input: one in four writes every group (--all), where every
    // line is in a group, empty keys and all, and is written once. A run
    // that forms groups costs a few times one that only keys.
    const bool in_groups = data[0] / 5 % 4 == 0;
    const std::size_t lines =
        in_groups ? fuzz_support::member_lines_of_group_run({"quorbel-group", "-a", "--no-dictionary", ENCODINGS[choice], "in.txt"})
                  : fuzz_support::key_lines_of_group_run({"quorbel-group", "-k", "--no-dictionary", ENCODINGS[choice], "in.txt"});
    const bool utf16 = choice == 4 || input.starts_with("\xff\xfe") || input.starts_with("\xfe\xff");
    if (!utf16) {
        std::size_t expected = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
        if (!input.empty() && input.back() != '\n') ++expected;
        FUZZ_CHECK(lines == expected);
    }
    return 0;
}
