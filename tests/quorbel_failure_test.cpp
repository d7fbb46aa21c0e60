// quorbel when things go wrong: failed reads and writes, a full disk, closed
// streams, no memory, lines longer than the buffers.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.hpp"

namespace {

using testing_support::key_line;
using testing_support::ProgramCall;
using testing_support::ProgramRun;
using testing_support::run_program;
using testing_support::TempDir;

ProgramRun run_in(const TempDir& directory, ProgramCall call, const char* binary = QUORBEL_BINARY) {
    return run_program(binary, call, directory.path());
}

TEST(QuorbelFailures, AFullDiskIsReportedWithStatus2) {
    TempDir directory;
    directory.write("l.lst", "Smith\n");
    ProgramCall call;
    call.arguments = {"l.lst"};
    call.standard_output_path = "/dev/full";
    const ProgramRun run = run_in(directory, call);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorbel: writing standard output: No space left on device\r\n");
}

TEST(QuorbelFailures, AFullDiskUnderTheOutputFileIsReported) {
    TempDir directory;
    directory.write("l.lst", "Smith\n");
    ProgramCall call;
    call.arguments = {"-s", "l.lst", "/dev/full"};
    const ProgramRun run = run_in(directory, call);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quorbel: writing /dev/full: No space left on device\r\n");
    EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
}

TEST(QuorbelFailures, AClosedStandardOutputIsReported) {
    TempDir directory;
    ProgramCall call;
    call.arguments = {"-s", "Smith"};
    call.close_standard_output = true;
    const ProgramRun run = run_in(directory, call);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorbel: writing standard output: Bad file descriptor\r\n");
    EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
}

TEST(QuorbelFailures, AClosedStandardInputIsReported) {
    TempDir directory;
    ProgramCall call;
    call.close_standard_input = true;
    const ProgramRun run = run_in(directory, call);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.ends_with("quorbel: reading standard input: Bad file descriptor\r\n")) << run.err;
}

TEST(QuorbelFailures, AFailedReadKeepsTheLinesBeforeIt) {
    TempDir directory;
    ProgramCall call;
    call.input = "Smith\nJones\n";
    call.environment = {{"QUORBEL_FAULTS", "read:2"}};
    // The console's first read gets both lines; the second read fails.
    const ProgramRun run = run_in(directory, call, QUORBEL_FAULTY_BINARY);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, key_line("SM0", "Smith") + key_line("JN", "Jones"));
    EXPECT_TRUE(run.err.ends_with("quorbel: reading standard input: Input/output error\r\n")) << run.err;
}

TEST(QuorbelFailures, AFailedReadOfTheListFileIsReported) {
    TempDir directory;
    directory.write("l.lst", "Smith\n");
    ProgramCall call;
    call.arguments = {"l.lst"};
    call.environment = {{"QUORBEL_FAULTS", "read:1"}};
    const ProgramRun run = run_in(directory, call, QUORBEL_FAULTY_BINARY);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quorbel: reading l.lst: Input/output error\r\n");
}

TEST(QuorbelFailures, NoWordTableMeansMemoryAllocationErrorAndStatus1) {
    TempDir directory;
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"-s", "Smith"}}) {
        ProgramCall call;
        call.arguments = arguments;
        call.input = "Smith\n";
        call.environment = {{"QUORBEL_FAULTS", "allocation:1"}};
        const ProgramRun run = run_in(directory, call, QUORBEL_FAULTY_BINARY);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Memory Allocation Error!");
        EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
    }
}

TEST(QuorbelFailures, NoSortIndexMeansUnsortedKeyLines) {
    TempDir directory;
    ProgramCall call;
    call.arguments = {"-sd", "Smith", "Brown"};
    call.environment = {{"QUORBEL_FAULTS", "allocation:2"}};
    const ProgramRun run = run_in(directory, call, QUORBEL_FAULTY_BINARY);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, key_line("SM0", "Smith") + key_line("BRN", "Brown"));
    EXPECT_EQ(run.err, "");
}

TEST(QuorbelFailures, AFailedSpillWriteIsReported) {
    TempDir directory;
    ProgramCall call;
    call.arguments = {"-s", "Smith", "Brown"};
    call.environment = {{"QUORBEL_FAULTS", "write:1"}};
    const ProgramRun run = run_in(directory, call, QUORBEL_FAULTY_BINARY);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorbel: writing QUORBEL.$$$: No space left on device\r\n");
    EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
}

TEST(QuorbelFailures, AFailedSpillReadIsReportedAndTheOtherLinesWritten) {
    TempDir directory;
    ProgramCall call;
    call.arguments = {"-s", "Smith", "Brown"};
    call.environment = {{"QUORBEL_FAULTS", "read:1"}};  // phrase mode reads nothing but the spill file
    const ProgramRun run = run_in(directory, call, QUORBEL_FAULTY_BINARY);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "Smith\r\n");
    EXPECT_EQ(run.err, "quorbel: reading QUORBEL.$$$: Input/output error\r\n");
}

TEST(QuorbelFailures, AReaderThatGoesAwayIsAQuietEnd) {
    TempDir directory;
    std::string list;
    for (int i = 0; i < 200'000; ++i) list += "Smith\n";
    directory.write("l.lst", list);
    const std::string command = std::string("'") + QUORBEL_BINARY + "' l.lst | head -c 30";
    ProgramCall call;
    call.arguments = {"-c", "set -o pipefail; " + command + "; echo \" status $?\""};
    const ProgramRun run = run_program("/bin/bash", call, directory.path());
    EXPECT_EQ(run.out, "SM0                 =Smith\r\nSM status 0\n");
    EXPECT_EQ(run.err, "");
}

TEST(QuorbelLimits, LongConsoleLinesAndPhrasesArriveIn1023CharacterPieces) {
    TempDir directory;
    const std::string line = std::string(1'023, 'b') + std::string(477, 'c');
    const std::string expected = key_line("B", line.substr(0, 1'023)) + key_line("C", line.substr(1'023));
    ProgramCall console;
    console.input = line + "\n" + std::string(1'023, 'f') + "\nz\n";
    const ProgramRun from_console = run_in(directory, console);
    EXPECT_EQ(from_console.out, expected + key_line("F", std::string(1'023, 'f')) + key_line("S", "z"));
    ProgramCall phrase;
    phrase.arguments = {line};
    EXPECT_EQ(run_in(directory, phrase).out, expected);
}

TEST(QuorbelPaths, AnAbsoluteListFileIsNotASwitch) {
    TempDir directory;
    directory.write("l.lst", "Smith\n");
    ProgramCall call;
    call.arguments = {(directory / "l.lst").string(), "out.lst"};
    const ProgramRun run = run_in(directory, call);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(directory.read("out.lst"), key_line("SM0", "Smith"));
    ProgramCall sorted;
    sorted.arguments = {"/s", "Smith", "Brown"};
    EXPECT_EQ(run_in(directory, sorted).out, "Brown\r\nSmith\r\n");
}

}  // namespace
