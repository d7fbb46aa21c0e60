// Table-driven end-to-end cases: a program run in a fresh directory, its
// output compared byte for byte, shown with CR and LF visible on a mismatch.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace testing_support {

struct EndToEndCase {
    const char* name = "";
    std::vector<std::string> arguments{};
    std::optional<std::string> input{};          // standard input; none: empty, not a terminal
    std::map<std::string, std::string> files{};  // created in the directory first
    std::string out{};                           // standard output
    std::string err{};                           // standard error
    int status = 0;
    std::map<std::string, std::string> files_after{};  // files that must hold exactly these bytes
};

// Names each parameterised case after its row.
inline std::string case_name(const ::testing::TestParamInfo<EndToEndCase>& info) { return info.param.name; }

inline std::ostream& operator<<(std::ostream& out, const EndToEndCase& c) { return out << c.name; }

inline void check_case(const std::string& binary, const EndToEndCase& c) {
    TempDir directory;
    for (const auto& [name, bytes] : c.files) directory.write(name, bytes);
    ProgramCall call;
    call.arguments = c.arguments;
    call.input = c.input;
    const ProgramRun run = run_program(binary, call, directory.path());
    EXPECT_EQ(visible(run.out), visible(c.out)) << "standard output";
    EXPECT_EQ(visible(run.err), visible(c.err)) << "standard error";
    EXPECT_EQ(run.status, c.status);
    for (const auto& [name, bytes] : c.files_after) {
        EXPECT_EQ(visible(directory.read(name)), visible(bytes)) << name;
    }
}

// The key padded to 20 columns, "=", the line, CR LF.
inline std::string key_line(const std::string& key, const std::string& line) {
    std::string padded = key;
    if (padded.size() < 20) padded.resize(20, ' ');
    return padded + "=" + line + "\r\n";
}

}  // namespace testing_support
