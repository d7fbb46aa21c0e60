// What the quorbel-group fuzz targets share: a --keys run in process, its
// output checked line by line.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "group/group_run.hpp"

namespace fuzz_support {

// Runs quorbel-group with these arguments (the program name first; files
// named relative to the scratch directory) and returns the number of lines
// it wrote; each must be KEY TAB ..., the key of key characters only, and
// the run must end with status 0.
inline std::size_t key_lines_of_group_run(std::vector<std::string> arguments) {
    const auto directory = scratch_directory();
    std::optional<std::vector<char*>> argv = confined_argv(arguments);
    FUZZ_CHECK(argv.has_value());  // the targets name only files of their own
    int status = 0;
    {
        const Redirect out(1, directory / "out", O_WRONLY | O_CREAT | O_TRUNC);
        status = group::run_quorbel_group(static_cast<int>(arguments.size()), argv->data());
    }
    FUZZ_CHECK(status == 0);
    const std::string out = read_file(directory / "out");
    std::size_t lines = 0;
    for (std::size_t start = 0; start < out.size(); ++lines) {
        const std::size_t end = out.find('\n', start);
        FUZZ_CHECK(end != std::string::npos);
        const std::string_view line = std::string_view{out}.substr(start, end - start);
        const std::string_view key = line.substr(0, line.find('\t'));
        FUZZ_CHECK(key.size() <= 21 && key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0") == std::string_view::npos);
        start = end + 1;
    }
    return lines;
}

}  // namespace fuzz_support
