// The sort switch: lines collected with their keys and written in key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/text_stream.hpp"
#include "quorbel/sort_store.hpp"
#include "support/e2e.hpp"
#include "support/test_names.hpp"

namespace {

// The text has no line end, and the comparison with standard error below is exact, so a line end
// added to the notice or a second printing would fail.
const std::string NOTICE = "Maximum Internal Sort Keys 2666 reached...";

class QuorbelSort : public ::testing::TestWithParam<EndToEndCase> {};
TEST_P(QuorbelSort, WritesExactlyTheseBytes) { testing_support::check_case(QUORBEL_BINARY, GetParam()); }

// Sorting is stable: Smyth, smith, SMITH and Smith share the key SM0 and keep their input order. A
// key that is the start of another comes first, as JN before JNSN, and an empty key before both.
// Keys of 21 characters count as their first 20, so the lines ending in xb and xa tie and stay as
// they came, after the line whose key has 19. Naming the spill file as the output file sends the
// lines to standard output.
INSTANTIATE_TEST_SUITE_P(
    Order, QuorbelSort,
    ::testing::Values(
        EndToEndCase{.name = "NoAcceptedLine", .arguments = {"-s", "l.lst"}, .files = {{"l.lst", "\n\n"}}},
        EndToEndCase{.name = "OneLine", .arguments = {"-s", "Smith"}, .out = "Smith\r\n"},
        EndToEndCase{.name = "OneLineDebug", .arguments = {"-sd", "Smith"}, .out = key_line("SM0", "Smith")},
        EndToEndCase{.name = "EqualKeysKeepTheirInputOrder", .arguments = {"-s", "l.lst"},
                     .files = {{"l.lst", "Smyth\nJones\nsmith\nSMITH\nSmith\n"}},
                     .out = "Jones\r\nSmyth\r\nsmith\r\nSMITH\r\nSmith\r\n"},
        EndToEndCase{.name = "EmptyAndPrefixKeysSortFirst", .arguments = {"-sd", "l.lst"},
                     .files = {{"l.lst", "Jonson\nJones\n1234\n"}},
                     .out = key_line("", "1234") + key_line("JN", "Jones") + key_line("JNSN", "Jonson")},
        EndToEndCase{.name = "TwentyOneCharacterKeysSortAndShowAsTwenty", .arguments = {"-sd", "l.lst"},
                     .files = {{"l.lst", "bdbdbdbdbdbdbdbdbdbxb\nbdbdbdbdbdbdbdbdbdbxa\nbdbdbdbdbdbdbdbdbdba\n"}},
                     .out = "BTBTBTBTBTBTBTBTBTB =bdbdbdbdbdbdbdbdbdba\r\n"
                            "BTBTBTBTBTBTBTBTBTBK=bdbdbdbdbdbdbdbdbdbxb\r\n"
                            "BTBTBTBTBTBTBTBTBTBK=bdbdbdbdbdbdbdbdbdbxa\r\n"},
        EndToEndCase{.name = "SortedVerboseKeys", .arguments = {"-svd", "l.lst"},
                     .files = {{"l.lst", "zoe b\nann\nann-marie\n"}},
                     .out = key_line("ANN", "ann") + key_line("ANN-MARIE", "ann-marie") + key_line("ZOEB", "zoe b")},
        EndToEndCase{.name = "SortedReorderedWords", .arguments = {"-svr", "l.lst"},
                     .files = {{"l.lst", "smith zed\njohn smith\n"}}, .out = "john smith\r\nsmith zed\r\n"},
        EndToEndCase{.name = "SortedIntoTheOutputFile", .arguments = {"-s", "l.lst", "out.lst"},
                     .files = {{"l.lst", "Smith\nBrown\n"}}, .files_after = {{"out.lst", "Brown\r\nSmith\r\n"}}},
        EndToEndCase{.name = "TheSpillFileIsNeverTheOutputFile", .arguments = {"-s", "l.lst", "QUORBEL.$$$"},
                     .files = {{"l.lst", "Smith\nBrown\n"}}, .out = "Brown\r\nSmith\r\n"},
        EndToEndCase{.name = "AnExistingSpillFileIsReplacedAndRemoved", .arguments = {"-s", "l.lst"},
                     .files = {{"l.lst", "Smith\nBrown\n"}, {"QUORBEL.$$$", std::string(3000, 'x')}},
                     .out = "Brown\r\nSmith\r\n"}), testing_support::case_name);

TEST(QuorbelSortRun, ConsoleModeSortsAfterTheConsoleTexts) {
    TempDir directory;
    ProgramCall call;
    // A switch and nothing else, so the lines come from the console. They can be written only once
    // input has ended, as the last line may sort first, as Brown does here.
    call.arguments = {"-s"};
    call.input = "Smith\r\nBrown\n";
    const auto run = run_program(QUORBEL_BINARY, call, directory.path());
    EXPECT_EQ(run.out, "Brown\r\nSmith\r\n");
    EXPECT_TRUE(run.err.ends_with("(Enter CTRL-Z to quit):\r\n"));
    // An empty directory shows that the spill file is gone and that nothing else was left behind.
    EXPECT_EQ(directory.names(), std::vector<std::string>{});
}

// Distinct letter-only lines whose verbose keys sort as the lines do.
std::vector<std::string> distinct_words(std::size_t count) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i) {
        // Counts in base 26 with three letters: 0 gives aaa, 27 gives abb and 2,999 gives elj.
        // Words stay distinct and made of letters up to 26 * 26 * 26 = 17,576; a larger count
        // would run past z.
        words.push_back({static_cast<char>('a' + i / 676), static_cast<char>('a' + i / 26 % 26),
                         static_cast<char>('a' + i % 26)});
    }
    // Reversing puts the input in the opposite of key order, so output left unsorted cannot pass.
    // It also makes the lines past the limit the ones that would sort first.
    std::reverse(words.begin(), words.end());
    return words;
}

TEST(QuorbelSortRun, KeepsTheFirst2666LinesAndSaysSoOnce) {
    // One below the limit, exactly at it, one above, and well above.
    for (const std::size_t count : {2'665, 2'666, 2'667, 3'000}) {
        const std::vector<std::string> words = distinct_words(count);
        std::string list;
        for (const auto& word : words) list += word + "\n";
        // The cut is made before the sort, because the first 2,666 lines in input order are kept,
        // not the 2,666 smallest. With 3,000 words the 334 dropped are aaa to amv, the very ones
        // that would have led the output.
        std::vector<std::string> kept(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(count, 2'666)));
        std::sort(kept.begin(), kept.end());
        std::string expected;
        for (const auto& word : kept) expected += word + "\r\n";

        TempDir directory;
        directory.write("l.lst", list);
        ProgramCall call;
        // Verbose keys of these words follow the words' own letters, so std::sort on the text
        // gives the expected order. Shorter keys would make many words tie.
        call.arguments = {"-sv", "l.lst"};
        const auto run = run_program(QUORBEL_BINARY, call, directory.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_output(run.out, expected)) << count << " lines";
        // The notice comes as soon as the limit is reached, so 2,666 lines bring it although none
        // is lost. At 3,000 it must still appear just once.
        EXPECT_EQ(run.err, count >= 2'666 ? NOTICE : "") << count << " lines";
        EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
    }
}

TEST(QuorbelSortRun, ASymbolicLinkInTheSpillFilesPlaceIsRemovedNotFollowed) {
    TempDir directory;
    directory.write("target", "precious\n");
    // Opening the spill file by name and writing would go through this link and overwrite the
    // target, so the link itself has to be replaced.
    std::filesystem::create_symlink("target", directory / "QUORBEL.$$$");
    directory.write("l.lst", "Smith\nBrown\n");
    ProgramCall call;
    call.arguments = {"-s", "l.lst"};
    const auto run = run_program(QUORBEL_BINARY, call, directory.path());
    EXPECT_EQ(run.out, "Brown\r\nSmith\r\n");
    EXPECT_EQ(directory.read("target"), "precious\n");
    EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
}

TEST(QuorbelSortRun, ANameThatCannotBeTakenStillSorts) {
    // A directory standing in the spill file's place cannot be replaced: the
    // run sorts with a scratch file that has no name and leaves it be.
    TempDir directory;
    std::filesystem::create_directory(directory / "QUORBEL.$$$");
    ProgramCall call;
    call.arguments = {"-sd", "Smith", "Brown"};
    const auto run = run_program(QUORBEL_BINARY, call, directory.path());
    // Brown before Smith proves that the run did sort, and did not fall back to input order as it
    // does when no scratch file can be had.
    EXPECT_EQ(run.out, key_line("BRN", "Brown") + key_line("SM0", "Smith"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::filesystem::is_directory(directory / "QUORBEL.$$$"));
    // The blocking directory is the only entry left: the nameless scratch file adds none, during
    // or after cleanup.
    EXPECT_EQ(directory.names().size(), 1u);
}

TEST(QuorbelSortRun, WithoutAWritableDirectoryTheRunGoesOnUnsorted) {
    // /proc cannot be written, even by root.
    ProgramCall call;
    call.arguments = {"-sd", "Smith", "Brown"};
    const auto run = run_program(QUORBEL_BINARY, call, "/proc");
    // Input order with key lines, because d is given. The loss of sorting shows in neither the
    // messages nor the status, so the order is the only sign of it.
    EXPECT_EQ(run.out, key_line("SM0", "Smith") + key_line("BRN", "Brown"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST(QuorbelSortRun, TwoRunsAtOnceInOneDirectoryBothSucceed) {
    TempDir directory;
    // Both lists stay under 2,666 lines, so neither run drops a line or prints the notice.
    std::vector<std::string> first = distinct_words(2'000);
    std::vector<std::string> second(first.begin(), first.begin() + 1'500);
    // The suffix makes the second list's lines four characters long against three, so a record
    // read from the other run's spill file would show up in the output.
    for (auto& word : second) word += "x";
    std::string first_list, second_list;
    for (const auto& w : first) first_list += w + "\n";
    for (const auto& w : second) second_list += w + "\n";
    directory.write("a.lst", first_list);
    directory.write("b.lst", second_list);
    // Takes the words by value, so sorting leaves first and second in their input order for the
    // next round.
    const auto expected = [](std::vector<std::string> words) {
        std::sort(words.begin(), words.end());
        std::string out;
        for (const auto& w : words) out += w + "\r\n";
        return out;
    };
    // Whether the runs overlap at the spill file depends on timing, so they are started together
    // five times.
    for (int round = 0; round < 5; ++round) {
        testing_support::ProgramRun a, b;
        std::thread other([&] {
            ProgramCall call;
            call.arguments = {"-sv", "b.lst"};
            b = run_program(QUORBEL_BINARY, call, directory.path());
        });
        ProgramCall call;
        call.arguments = {"-sv", "a.lst"};
        a = run_program(QUORBEL_BINARY, call, directory.path());
        // The thread writes b, so b may be read only after the join. The check that the spill file
        // is gone also needs both runs to have ended.
        other.join();
        EXPECT_TRUE(same_output(a.out, expected(first))) << "round " << round;
        EXPECT_TRUE(same_output(b.out, expected(second))) << "round " << round;
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(b.status, 0);
        EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
    }
}

// The spill file's records, read while the store still holds it.
TEST(SpillFile, RecordsAreLengthTextAndTerminator) {
    TempDir directory;
    // The store opens its spill file by relative name, so this test's own process has to be in the
    // directory. Being declared after the TempDir, this object is destroyed before it.
    const testing_support::WorkingDirectory inside(directory.path());
    quorbel::RunOptions options;
    options.sort = true;
    quorbel::SortStore store;
    store.open(options, {});
    // The rest of the test needs an open spill file, so it stops here if the sort option did not
    // survive open.
    ASSERT_TRUE(options.sort);
    platform::TextWriter notices(-1, false);
    // A length above 255 needs both length bytes, which shows their order: 300 is 0x012c and is
    // stored low byte first, as 2c 01.
    const std::string long_line(300, 'q');
    store.add("Smith", "SM0", notices);
    store.add("", "", notices);
    store.add(long_line, "K", notices);
    platform::TextWriter discard(-1, false);
    store.write(discard, false);
    // The file has to be read before close, which removes it.
    const std::string spill = directory.read("QUORBEL.$$$");
    // Explicit lengths keep the NUL bytes that a plain literal would lose: 2 + 5 + 1 = 8 for
    // Smith, and 2 + 0 + 1 = 3 for the empty line. The keys SM0 and K appear nowhere, as only the
    // text goes into the file.
    const std::string expected = std::string("\x05\x00Smith\x00", 8) + std::string("\x00\x00\x00", 3) +
                                 std::string("\x2c\x01", 2) + long_line + std::string(1, '\0');
    EXPECT_EQ(visible(spill), visible(expected));
    struct stat status {};
    ASSERT_EQ(::stat("QUORBEL.$$$", &status), 0);
    // The spill file holds the input's text, so only its owner may read or write it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    store.close();
    EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
}

}  // namespace
