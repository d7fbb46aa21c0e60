// quorbel when things go wrong: failed reads and writes, a full disk, closed
// streams, no memory, lines longer than the buffers.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/e2e.hpp"
#include "support/test_names.hpp"

namespace {

// Runs the program with the test's directory as its working directory, so relative list and output
// names land there. The directory is the caller's, who can therefore run twice in it or read the
// files left behind.
ProgramRun run_in(const TempDir& directory, ProgramCall call, const char* binary = QUORBEL_BINARY) {
    return run_program(binary, call, directory.path());
}

// A relative name: a sorting run puts this file in its working directory, and the cases that list
// it under files_gone require that even a failed run takes it away.
const std::string SPILL = "QUORBEL.$$$";
const std::map<std::string, std::string> LIST = {{"l.lst", "Smith\n"}};
// Makes the first read fail. Which file that hits depends on the mode: the list file when there is
// one, but the spill file when phrases are sorted.
const std::map<std::string, std::string> FAULTS_AT_FIRST_READ = {{"QUORBEL_FAULTS", "read:1"}};

class QuorbelFailures : public ::testing::TestWithParam<EndToEndCase> {};
TEST_P(QuorbelFailures, WritesExactlyTheseBytes) { testing_support::check_case(QUORBEL_BINARY, GetParam()); }

// Read and write errors end with status 2 and name the stream or file; a missing word table ends
// with status 1. A missing sort index is no error, and the key lines then come out in input order.
// With standard output closed, the next file opened could be given descriptor 1, so the sorting
// case guards against output landing in the spill file. In the failed spill read, Brown (BRN)
// sorts before Smith (SM0), so the first read is Brown's and only Smith is printed.
INSTANTIATE_TEST_SUITE_P(
    Reported, QuorbelFailures,
    ::testing::Values(
        EndToEndCase{.name = "AFullDiskIsReportedWithStatus2",
                     .arguments = {"l.lst"},
                     .files = LIST,
                     .err = "quorbel: writing standard output: No space left on device\r\n",
                     .status = 2,
                     .standard_output_path = "/dev/full"},
        EndToEndCase{.name = "AFullDiskUnderTheOutputFile",
                     .arguments = {"-s", "l.lst", "/dev/full"},
                     .files = LIST,
                     .err = "quorbel: writing /dev/full: No space left on device\r\n",
                     .status = 2,
                     .files_gone = {SPILL}},
        EndToEndCase{.name = "AClosedStandardOutput",
                     .arguments = {"-s", "Smith"},
                     .err = "quorbel: writing standard output: Bad file descriptor\r\n",
                     .status = 2,
                     .close_standard_output = true,
                     .files_gone = {SPILL}},
        EndToEndCase{.name = "AClosedStandardInput",
                     .err = CONSOLE_TEXTS + "quorbel: reading standard input: Bad file descriptor\r\n",
                     .status = 2,
                     .close_standard_input = true},
        // The console's first read gets both lines; the second read fails.
        EndToEndCase{.name = "AFailedReadKeepsTheLinesBeforeIt",
                     .input = "Smith\nJones\n",
                     .out = key_line("SM0", "Smith") + key_line("JN", "Jones"),
                     .err = CONSOLE_TEXTS + "quorbel: reading standard input: Input/output error\r\n",
                     .status = 2,
                     .environment = {{"QUORBEL_FAULTS", "read:2"}},
                     .binary = QUORBEL_FAULTY_BINARY},
        EndToEndCase{.name = "AFailedReadOfTheListFile",
                     .arguments = {"l.lst"},
                     .files = LIST,
                     .err = "quorbel: reading l.lst: Input/output error\r\n",
                     .status = 2,
                     .environment = FAULTS_AT_FIRST_READ,
                     .binary = QUORBEL_FAULTY_BINARY},
        EndToEndCase{.name = "NoWordTableAtTheConsole",
                     .input = "Smith\n",
                     .err = "Memory Allocation Error!",
                     .status = 1,
                     .environment = {{"QUORBEL_FAULTS", "allocation:1"}},
                     .binary = QUORBEL_FAULTY_BINARY},
        EndToEndCase{.name = "NoWordTableWhenSorting",
                     .arguments = {"-s", "Smith"},
                     .err = "Memory Allocation Error!",
                     .status = 1,
                     .environment = {{"QUORBEL_FAULTS", "allocation:1"}},
                     .binary = QUORBEL_FAULTY_BINARY,
                     .files_gone = {SPILL}},
        EndToEndCase{.name = "NoSortIndexMeansUnsortedKeyLines",
                     .arguments = {"-sd", "Smith", "Brown"},
                     .out = key_line("SM0", "Smith") + key_line("BRN", "Brown"),
                     .environment = {{"QUORBEL_FAULTS", "allocation:2"}},
                     .binary = QUORBEL_FAULTY_BINARY},
        EndToEndCase{.name = "AFailedSpillWrite",
                     .arguments = {"-s", "Smith", "Brown"},
                     .err = "quorbel: writing QUORBEL.$$$: No space left on device\r\n",
                     .status = 2,
                     .environment = {{"QUORBEL_FAULTS", "write:1"}},
                     .binary = QUORBEL_FAULTY_BINARY,
                     .files_gone = {SPILL}},
        // Phrase mode reads nothing but the spill file.
        EndToEndCase{.name = "AFailedSpillReadLosesOnlyThatLine",
                     .arguments = {"-s", "Smith", "Brown"},
                     .out = "Smith\r\n",
                     .err = "quorbel: reading QUORBEL.$$$: Input/output error\r\n",
                     .status = 2,
                     .environment = FAULTS_AT_FIRST_READ,
                     .binary = QUORBEL_FAULTY_BINARY,
                     .files_gone = {SPILL}}),
    testing_support::case_name);

TEST(QuorbelFailures, AReaderThatGoesAwayIsAQuietEnd) {
    TempDir directory;
    std::string list;
    // Each output line is 20 + 1 + 5 + 2 = 28 bytes, about 5.6 MB in all, far more than a pipe
    // holds. The program must therefore still be writing when head leaves.
    for (int i = 0; i < 200'000; ++i) list += "Smith\n";
    directory.write("l.lst", list);
    const std::string command = std::string("'") + QUORBEL_BINARY + "' l.lst | head -c 30";
    ProgramCall call;
    // Without pipefail the status shown would be that of head, the last command of the pipeline.
    // With it, a nonzero status of the program would show instead, such as 141 for a death by
    // SIGPIPE.
    call.arguments = {"-c", "set -o pipefail; " + command + "; echo \" status $?\""};
    const ProgramRun run = run_program("/bin/bash", call, directory.path());
    // head passes 30 bytes: the first line's 28 and the SM of the second, to which echo appends
    // its text.
    EXPECT_EQ(run.out, "SM0                 =Smith\r\nSM status 0\n");
    EXPECT_EQ(run.err, "");
}

TEST(QuorbelLimits, LongConsoleLinesAndPhrasesArriveIn1023CharacterPieces) {
    TempDir directory;
    // 1,023 + 477 = 1,500 characters, with the letter changing exactly where the first piece must
    // end, so the two pieces get the keys B and C.
    const std::string line = std::string(1'023, 'b') + std::string(477, 'c');
    const std::string expected = key_line("B", line.substr(0, 1'023)) + key_line("C", line.substr(1'023));
    ProgramCall console;
    // The second line fills a piece exactly. It must give one key line and no empty piece, and the
    // z after it must still arrive as a line of its own.
    console.input = line + "\n" + std::string(1'023, 'f') + "\nz\n";
    const ProgramRun from_console = run_in(directory, console);
    EXPECT_EQ(from_console.out, expected + key_line("F", std::string(1'023, 'f')) + key_line("S", "z"));
    ProgramCall phrase;
    phrase.arguments = {line};
    // The same 1,500 characters as a phrase must be cut at the same place as at the console.
    EXPECT_EQ(run_in(directory, phrase).out, expected);
}

TEST(QuorbelPaths, AnAbsoluteListFileIsNotASwitch) {
    TempDir directory;
    directory.write("l.lst", "Smith\n");
    ProgramCall call;
    // The path begins with a slash, as a switch may, yet has to be taken as the list file. The
    // argument after it is then the output file, which is why standard output stays empty.
    call.arguments = {(directory / "l.lst").string(), "out.lst"};
    const ProgramRun run = run_in(directory, call);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(directory.read("out.lst"), key_line("SM0", "Smith"));
    ProgramCall sorted;
    // The counterpart: a slash argument made of switch letters still sorts, so the test above
    // cannot be met by ignoring slashes altogether.
    sorted.arguments = {"/s", "Smith", "Brown"};
    EXPECT_EQ(run_in(directory, sorted).out, "Brown\r\nSmith\r\n");
}

}  // namespace
