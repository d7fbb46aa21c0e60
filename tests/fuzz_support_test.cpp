// The fuzz targets run whole programs on arguments the fuzzer spells; what
// keeps those programs inside the targets' scratch directory is one check of
// every argument, tested here on the names that once escaped it, and behind
// it the file calls that stop the run when a change would land elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "platform/system_seam.hpp"
#include "support/run_program.hpp"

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

// Beyond the arguments, the calls that change files hold every program under
// test to the scratch directory: a name that slipped past the check above
// stops the target instead of writing elsewhere.
TEST(FuzzConfinementDeathTest, ChangesOutsideTheScratchDirectoryStopTheRun) {
    const testing_support::TempDir test_directory;  // holds the scratch directory and a place beside it
    ::setenv("TMPDIR", test_directory.path().c_str(), 1);
    const std::filesystem::path scratch = fuzz_support::scratch_directory();
    ::unsetenv("TMPDIR");
    ASSERT_EQ(scratch.parent_path(), std::filesystem::canonical(test_directory.path()));
    platform::confine_changes_to(scratch.native(), 2);  // where a death test looks for the message
    struct Lifted {
        ~Lifted() { platform::confine_changes_to({}); }  // the other tests of this program write where they like
    } lifted;
    const std::filesystem::path outside = scratch.parent_path() / "outside";
    std::filesystem::create_directory(outside);
    std::filesystem::create_directory_symlink(outside, scratch / "link");
    const fuzz_support::InScratchDirectory there;

    const int inside = platform::system_open("in.lst", O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(inside, 0);
    platform::system_close(inside);
    EXPECT_EQ(platform::system_unlink("in.lst"), 0);
    const int null = platform::system_open("/dev/null", O_WRONLY);
    EXPECT_GE(null, 0);
    platform::system_close(null);
    const int reading = platform::system_open("/etc/hostname", O_RDONLY);  // reading is no change
    if (reading >= 0) platform::system_close(reading);

    const std::string beside = (outside / "out.lst").string();
    EXPECT_DEATH(platform::system_open(beside.c_str(), O_WRONLY | O_CREAT, 0600), "change outside");
    EXPECT_DEATH(platform::system_open("../x.lst", O_RDWR | O_CREAT, 0600), "change outside");
    EXPECT_DEATH(platform::system_open("link/out.lst", O_WRONLY | O_CREAT | O_TRUNC, 0600), "change outside");
    EXPECT_DEATH(platform::system_unlink("/etc/hostname"), "change outside");
    std::string unique = (outside / "spill-XXXXXX").string();
    EXPECT_DEATH(platform::system_create_unique(unique.data()), "change outside");
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

}  // namespace
