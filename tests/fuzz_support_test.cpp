// The fuzz targets run whole programs on arguments the fuzzer spells; what
// keeps those programs inside the targets' scratch directory is the one
// check of every argument, tested here on the names that once escaped it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"

namespace {

struct Case {
    std::vector<std::string> arguments;  // the program's name first
    std::size_t switch_at;               // 0: no switch argument
    bool runs;
};

TEST(FuzzArguments, OnlyNamesInsideTheScratchDirectoryRun) {
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {{"quorbel", "-r", "in.lst", "out.lst"}, 1, true},
        {{"quorbel", "/rS", "in.lst"}, 1, true},          // the switch argument may begin with '/'
        {{"quorbel", "Smith", "-", "r", "<"}, 0, true},   // relative names land in the scratch directory
        {{"quorbel", "-", "in.lst", "/r"}, 1, false},     // the name that once wrote into /
        {{"quorbel", "/r", "in.lst"}, 0, false},          // a '/' first, but not the target's own switch
        {{"quorbel", "-r", "/etc/passwd"}, 1, false},
        {{"quorbel", "/r/", "in.lst"}, 1, false},         // a switch argument holding a path
        {{"quorbel", "sub/dir"}, 0, false},
        {{"quorbel", "."}, 0, false},
        {{"quorbel", ".."}, 0, false},
        {{"quorbel", "..\0x"s}, 0, false},                // the program sees the name up to its NUL
        {{"quorbel", "x\0/etc"s}, 0, true},               // ... and no further
        {{"quorbel", "..."}, 0, true},
        {{"quorbel-group", "-t", "/", "in.csv"}, 0, false},
    };
    for (Case test : cases) {
        const std::vector<std::string> original = test.arguments;
        const auto argv = fuzz_support::confined_argv(test.arguments, test.switch_at);
        EXPECT_EQ(argv.has_value(), test.runs) << ::testing::PrintToString(original);
        if (!argv) continue;
        ASSERT_EQ(argv->size(), test.arguments.size() + 1);
        EXPECT_EQ(argv->back(), nullptr);
        for (std::size_t i = 0; i < test.arguments.size(); ++i) EXPECT_EQ((*argv)[i], test.arguments[i].data());
    }
}

}  // namespace
