// Decoding and folding: random bytes in any encoding, keyed by a whole
// quorbel-group --keys run. It ends with status 0, writes one line for each
// input line (each line's text decoded, folded and keyed, never dropped),
// and every key holds key characters only.
#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fuzz_support.hpp"
#include "group/group_run.hpp"

namespace {

class Redirect {
public:
    Redirect(int fd, const std::filesystem::path& path, int flags) : fd_(fd), saved_(::dup(fd)) {
        const int file = ::open(path.c_str(), flags, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    ~Redirect() {
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

private:
    int fd_;
    int saved_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const ENCODINGS[] = {"--encoding=auto", "--encoding=utf-8", "--encoding=windows-1252",
                                            "--encoding=iso-8859-1", "--encoding=utf-16"};
    const std::size_t choice = data[0] % 5;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto directory = fuzz_support::scratch_directory();
    fuzz_support::write_file(directory / "in.txt", input);

    std::string program = "quorbel-group", keys = "-k", no_dictionary = "--no-dictionary";
    std::string encoding = ENCODINGS[choice];
    std::string in_name = (directory / "in.txt").string();
    char* argv[] = {program.data(), keys.data(), no_dictionary.data(), encoding.data(), in_name.data(), nullptr};
    int status = 0;
    {
        const Redirect out(1, directory / "out", O_WRONLY | O_CREAT | O_TRUNC);
        status = group::run_quorbel_group(5, argv);
    }
    FUZZ_CHECK(status == 0);
    const std::string out = fuzz_support::read_file(directory / "out");
    std::size_t lines = 0;
    for (std::size_t start = 0; start < out.size(); ++lines) {
        const std::size_t end = out.find('\n', start);
        FUZZ_CHECK(end != std::string::npos);
        const std::string_view line = std::string_view{out}.substr(start, end - start);
        const std::string_view key = line.substr(0, line.find('\t'));
        FUZZ_CHECK(key.size() <= 21 && key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0") == std::string_view::npos);
        start = end + 1;
    }
    const bool utf16 = choice == 4 || input.starts_with("\xff\xfe") || input.starts_with("\xfe\xff");
    if (!utf16) {
        std::size_t expected = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
        if (!input.empty() && input.back() != '\n') ++expected;
        FUZZ_CHECK(lines == expected);
    }
    return 0;
}
