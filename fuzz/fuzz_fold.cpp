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


namespace {

// Whether automatic reading takes the file for UTF-16: a byte-order mark, or
// in its first 4,096 bytes (a file of at least 4) NUL in a quarter or more
// of the places of one parity and in none of the other.
enum class Utf16 { no, little_endian, big_endian };

Utf16 read_as_utf16(std::string_view input) {
    if (input.starts_with("\xff\xfe")) return Utf16::little_endian;
    if (input.starts_with("\xfe\xff")) return Utf16::big_endian;
    if (input.size() < 4) return Utf16::no;
    const std::string_view sample = input.substr(0, 4'096);
    std::size_t nuls[2] = {};
    for (std::size_t i = 0; i < sample.size(); ++i) nuls[i % 2] += sample[i] == '\0';
    const std::size_t places[2] = {(sample.size() + 1) / 2, sample.size() / 2};
    if (nuls[0] == 0 && nuls[1] * 4 >= places[1]) return Utf16::little_endian;
    if (nuls[1] == 0 && nuls[0] * 4 >= places[0]) return Utf16::big_endian;
    return Utf16::no;
}

// The lines of UTF-16 text: its LF units, and a last line without one; a
// byte left over at the end is a character of its own (U+FFFD).
std::size_t utf16_lines(std::string_view input, Utf16 order) {
    if (input.starts_with("\xff\xfe") || input.starts_with("\xfe\xff")) input.remove_prefix(2);
    std::size_t lines = 0;
    bool open_line = false;
    for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
        const char low = order == Utf16::big_endian ? input[i + 1] : input[i];
        const char high = order == Utf16::big_endian ? input[i] : input[i + 1];
        const bool lf = low == '\n' && high == '\0';
        lines += lf;
        open_line = !lf;
    }
    if (input.size() % 2 != 0) open_line = true;
    return lines + (open_line ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const ENCODINGS[] = {"--encoding=auto", "--encoding=utf-8", "--encoding=windows-1252",
                                            "--encoding=iso-8859-1", "--encoding=utf-16"};
    const std::size_t choice = data[0] % 5;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto directory = fuzz_support::scratch_directory();
    fuzz_support::write_file(directory / "in.txt", input);

    // One run an input: one in eight writes every group (--all), where every
    // line is in a group, empty keys and all, and is written once. A run
    // that forms groups costs a few times one that only keys.
    const bool in_groups = data[0] / 5 % 8 == 0;
    const std::size_t lines =
        in_groups ? fuzz_support::member_lines_of_group_run({"quorbel-group", "-a", "--no-dictionary", ENCODINGS[choice], "in.txt"})
                  : fuzz_support::key_lines_of_group_run({"quorbel-group", "-k", "--no-dictionary", ENCODINGS[choice], "in.txt"});
    Utf16 utf16 = choice == 0 ? read_as_utf16(input) : Utf16::no;
    if (choice == 4) utf16 = input.starts_with("\xfe\xff") ? Utf16::big_endian : Utf16::little_endian;
    if (utf16 != Utf16::no) {
        FUZZ_CHECK(lines == utf16_lines(input, utf16));
    } else {
        // A UTF-8 byte-order mark is not text in automatic and utf-8 reading.
        std::string_view text = input;
        if (choice <= 1 && text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
        std::size_t expected = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        if (!text.empty() && text.back() != '\n') ++expected;
        FUZZ_CHECK(lines == expected);
    }
    return 0;
}
