// What the quorbel-group fuzz targets share: a whole run in process, its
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

// What quorbel-group writes with these arguments (the program name first;
// files named relative to the scratch directory); the run must end with
// status 0 and every line it writes with LF.
inline std::vector<std::string_view> lines_of_group_run(std::vector<std::string> arguments, std::string& out) {
    const auto directory = scratch_directory();
    std::optional<std::vector<char*>> argv = confined_argv(arguments);
    FUZZ_CHECK(argv.has_value());  // the targets name only files of their own
    int status = 0;
    {
        const Redirect redirected(1, directory / "out", O_WRONLY | O_CREAT | O_TRUNC);
        const InScratchDirectory there;
        status = group::run_quorbel_group(static_cast<int>(arguments.size()), argv->data());
    }
    FUZZ_CHECK(status == 0);
    out = read_file(directory / "out");
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        FUZZ_CHECK(end != std::string::npos);
        lines.push_back(std::string_view{out}.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline bool is_key(std::string_view key) {
    return key.size() <= 21 && key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0") == std::string_view::npos;
}

// A --keys run: the number of lines it wrote, each KEY TAB ..., the key of
// key characters only.
inline std::size_t key_lines_of_group_run(std::vector<std::string> arguments) {
    std::string out;
    const std::vector<std::string_view> lines = lines_of_group_run(std::move(arguments), out);
    for (const std::string_view line : lines) FUZZ_CHECK(is_key(line.substr(0, line.find('\t'))));
    return lines.size();
}

// A run that writes groups as tsv: the number of member lines, each GROUP
// TAB SIZE TAB KEY TAB ..., the key of key characters only.
inline std::size_t member_lines_of_group_run(std::vector<std::string> arguments) {
    std::string out;
    const std::vector<std::string_view> lines = lines_of_group_run(std::move(arguments), out);
    for (std::string_view line : lines) {
        for (int column = 0; column < 2; ++column) {
            const std::size_t tab = line.find('\t');
            FUZZ_CHECK(tab != std::string_view::npos && tab > 0);
            FUZZ_CHECK(line.substr(0, tab).find_first_not_of("0123456789") == std::string_view::npos);
            line.remove_prefix(tab + 1);
        }
        const std::size_t tab = line.find('\t');
        FUZZ_CHECK(tab != std::string_view::npos && is_key(line.substr(0, tab)));
    }
    return lines.size();
}

}  // namespace fuzz_support
