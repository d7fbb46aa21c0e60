// A whole quorbel run: switches, input mode, dictionary and input all from the
// fuzzer, in a private directory. The run ends with status 0, leaves no spill
// file behind, and every line it writes is a key line of the right shape.
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "fuzz_support.hpp"
#include "quorbel/run_loop.hpp"

namespace {

void check_key_lines(std::string_view out, bool verbose) {
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find("\r\n", start);
        FUZZ_CHECK(end != std::string_view::npos);  // every line has its line end
        const std::string_view line = out.substr(start, end - start);
        FUZZ_CHECK(line.size() >= 21);
        if (line[20] != '=') {
            FUZZ_CHECK(!verbose && line[21] == '=' && line.substr(19, 2) == "KS");
        }
        start = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& directory = fuzz_support::scratch_directory();
    if (size == 0) return 0;
    const unsigned flags = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view dictionary = fuzz_support::next_part(bytes);
    const std::string_view input = bytes;

    std::vector<std::string> arguments = {"quorbel"};
    std::string switches = (flags & 0x80) != 0 ? "/" : "-";
    if ((flags & 1) != 0) switches += 'r';
    if ((flags & 2) != 0) switches += 'S';
    if ((flags & 4) != 0) switches += 'v';
    if ((flags & 8) != 0) switches += 'd';
    std::size_t switch_at = 0;
    if (switches.size() > 1 || (flags & 0x40) != 0) {
        switch_at = arguments.size();
        arguments.push_back(switches);
    }
    const std::size_t first_name = arguments.size();
    const unsigned mode = flags >> 4 & 3;
    if (mode == 1 || mode == 2) arguments.push_back("in.lst");
    if (mode == 2) arguments.push_back("out.lst");
    if (mode == 3) {
        std::size_t start = 0;
        while (arguments.size() < 12 && start <= input.size()) {
            const std::size_t end = std::min(input.find('\n', start), input.size());
            arguments.emplace_back(input.substr(start, end - start));
            start = end + 1;
        }
    }
    std::optional<std::vector<char*>> argv = fuzz_support::confined_argv(arguments, switch_at);
    if (!argv) return 0;
    // A first phrase that names anything in the scratch directory would be
    // read as a list file: keep to the cases chosen.
    if (mode == 3 && arguments.size() > first_name) {
        const std::string_view name = arguments[first_name].c_str();
        if (!name.empty() && std::filesystem::exists(std::filesystem::symlink_status(directory / name))) return 0;
    }

    std::filesystem::remove(directory / "out.lst");
    // No run writes the dictionary: one the same as the last input's stays.
    static std::string written_dictionary;
    static bool written = false;
    if (!written || dictionary != written_dictionary) {
        fuzz_support::write_file(directory / "QUORBEL.DIC", dictionary);
        written_dictionary.assign(dictionary);
        written = true;
    }
    fuzz_support::write_file(directory / "in.lst", input);

    int status;
    {
        fuzz_support::Redirect in(0, directory / "in.lst", O_RDONLY);
        fuzz_support::Redirect out(1, directory / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
        fuzz_support::Redirect err(2, directory / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
        const fuzz_support::InScratchDirectory there;
        status = quorbel::run_quorbel(static_cast<int>(argv->size() - 1), argv->data());
    }
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(!std::filesystem::exists(std::filesystem::symlink_status(directory / "QUORBEL.$$$")));
    const std::string out = fuzz_support::read_file(mode == 2 ? directory / "out.lst" : directory / "stdout");
    const bool sorted = (flags & 2) != 0;
    const bool debug = (flags & 8) != 0;
    if (mode == 1 || mode == 2) {
        // List-file lines hold no CR or LF, so the output splits cleanly.
        if (!sorted || debug) check_key_lines(out, (flags & 4) != 0 || sorted);
        if (sorted && debug) {
            // Sorted keys are in ascending order, case-free over 20 characters.
            std::string previous;
            for (std::size_t start = 0; start < out.size();) {
                const std::size_t end = out.find("\r\n", start);
                std::string key = out.substr(start, 20);
                for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
                FUZZ_CHECK(previous <= key);
                previous = key;
                start = end + 2;
            }
        }
    }
    if (mode == 0) {
        const std::string err = fuzz_support::read_file(directory / "stderr");
        FUZZ_CHECK(err.starts_with("Quorbel Version 1.2"));
    }
    return 0;
}
