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
    std::map<std::string, std::string> environment{};  // added to the program's clean environment
    const char* binary = nullptr;                      // another program than the suite's (a faulty build)
    bool close_standard_input = false;
    bool close_standard_output = false;
    std::string standard_output_path{};     // standard output goes there (e.g. /dev/full), not to a pipe
    std::vector<std::string> files_gone{};  // files that must not be there afterwards
    // A limit on descriptors or memory, which a sanitizer's runtime takes
    // its own share of: the case is skipped under one.
    bool needs_unsanitized_runtime = false;
};

// What quorbel writes to standard error before it reads the console.
inline const std::string CONSOLE_TEXTS =
    "Quorbel Version 1.2 - Metaphone filter with similarity sort\r\n"
    "\tMetaphone algorithm: devised by its original creator.\r\n"
    "\tConversion of the algorithm into a program: by its first implementers.\r\n"
    "\tFilter hosting the Metaphone algorithm: by the Quorbel authors.\r\n"
    "\tSimilarity sort key creation algorithm: by the Quorbel authors.\r\n"
    "Purpose:  Metaphone Filter with Similarity Sort.\r\n"
    "\tInput from stdin, stream, file, or command line.\r\n"
    "\tOutput to stdout, stream, file.\r\n"
    "Usage(s): quorbel\r\n"
    "\tquorbel [infile.lst]\r\n"
    "\tquorbel [infile.lst] [outfile.lst]\r\n"
    "\tquorbel [phrase1] [phrase2] [phrase3] ...\r\n"
    "\tquorbel < [infile.lst]\r\n"
    "\ttype [infile.lst] | quorbel > [outfile.lst]\r\n"
    "Switches: quorbel -rsvd [infile.lst] ...\r\n"
    "\tr - reverse equivalent comparison rather than natural.\r\n"
    "\ts - sort internally and trim key from output.\r\n"
    "\tv - verbose sort key rather than Metaphone key.\r\n"
    "\td - debug output (use internal sort but don't strip keys).\r\n"
    "Enter string(s) to be converted (Enter CTRL-Z to quit):\r\n";

// Names each parameterised case after its row.
inline std::string case_name(const ::testing::TestParamInfo<EndToEndCase>& info) { return info.param.name; }

inline std::ostream& operator<<(std::ostream& out, const EndToEndCase& c) { return out << c.name; }

inline void check_case(const std::string& binary, const EndToEndCase& c) {
    if (c.needs_unsanitized_runtime && UNDER_A_SANITIZER) GTEST_SKIP() << "a sanitizer's runtime needs descriptors and memory of its own";
    TempDir directory;
    for (const auto& [name, bytes] : c.files) directory.write(name, bytes);
    ProgramCall call;
    call.arguments = c.arguments;
    call.input = c.input;
    call.environment = c.environment;
    call.close_standard_input = c.close_standard_input;
    call.close_standard_output = c.close_standard_output;
    call.standard_output_path = c.standard_output_path;
    const ProgramRun run = run_program(c.binary != nullptr ? c.binary : binary, call, directory.path());
    EXPECT_EQ(visible(run.out), visible(c.out)) << "standard output";
    EXPECT_EQ(visible(run.err), visible(c.err)) << "standard error";
    EXPECT_EQ(run.status, c.status);
    for (const auto& [name, bytes] : c.files_after) {
        EXPECT_EQ(visible(directory.read(name)), visible(bytes)) << name;
    }
    for (const std::string& name : c.files_gone) EXPECT_FALSE(directory.exists(name)) << name << " is left";
}

// The key padded to 20 columns, "=", the line, CR LF.
inline std::string key_line(const std::string& key, const std::string& line) {
    std::string padded = key;
    if (padded.size() < 20) padded.resize(20, ' ');
    return padded + "=" + line + "\r\n";
}

}  // namespace testing_support
