// Both programs where others can write: their own output as input, FIFOs,
// too many open files, shared directories, planted dictionaries, a list file
// under the spill file's name, and long lines whose later pieces begin with
// a byte that would end or skip a first piece.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "coltrim/coltrim.hpp"
#include "quorbel/run_loop.hpp"
#include "support/e2e.hpp"
#include "support/test_names.hpp"

namespace {

// Deliberately not in alphabetical order, so sorted output, Brown before Smith, differs from the
// input.
const std::string LIST = "Smith\nBrown\n";
// Passed as environment variables, so a script can write "$Q" and need not quote the path itself.
const std::map<std::string, std::string> PROGRAMS = {{"Q", QUORBEL_BINARY}, {"C", COLTRIM_BINARY}};

// A case run by the shell, with the programs as $Q and $C.
EndToEndCase shell_case(const char* name, const std::string& script) {
    // Only these fields are set; callers fill in the expected output, error text, status and files
    // on the returned copy.
    return EndToEndCase{.name = name, .arguments = {"-c", script}, .environment = PROGRAMS};
}

// Takes the case by value and returns the changed copy, so calls can be nested around shell_case.
// The first map is laid down before the run, the second is what must be there afterwards.
EndToEndCase with_files(EndToEndCase c, std::map<std::string, std::string> before,
                        std::map<std::string, std::string> after) {
    c.files = std::move(before);
    c.files_after = std::move(after);
    return c;
}

// The same list stands before and after the run, so a single line appended to f.lst before the
// refusal would fail the case.
EndToEndCase own_output(const char* name, const std::string& script, const std::string& err) {
    EndToEndCase c = with_files(shell_case(name, script), {{"f.lst", LIST}}, {{"f.lst", LIST}});
    c.err = err;
    c.status = 2;
    return c;
}

class InShell : public ::testing::TestWithParam<EndToEndCase> {};
// The scripts rely on redirection, links and limits, so the shell is the program started and the
// one under test runs inside it.
TEST_P(InShell, WritesExactlyTheseBytes) { testing_support::check_case("/bin/sh", GetParam()); }

// Nothing read, nothing written, the file as it was.
INSTANTIATE_TEST_SUITE_P(
    OwnOutputAsInput, InShell,
    ::testing::Values(
        own_output("Appended", "\"$Q\" f.lst >> f.lst", "quorbel: f.lst: input file is output file\r\n"),
        own_output("ConsoleAppended", "\"$Q\" < f.lst >> f.lst",
                   "quorbel: standard input: input file is output file\r\n"),
        own_output("ReadWrite", "\"$Q\" f.lst 1<> f.lst", "quorbel: f.lst: input file is output file\r\n"),
        own_output("SortingReadWrite", "\"$Q\" -s f.lst 1<> f.lst", "quorbel: f.lst: input file is output file\r\n"),
        own_output("FallbackToStandardOutput", "\"$Q\" f.lst /dev/stdout >> f.lst",
                   "quorbel: f.lst: input file is output file\r\n"),
        own_output("ColtrimAppended", "\"$C\" f.lst 3 >> f.lst", "coltrim: f.lst: input file is output file\r\n"),
        own_output("ColtrimFromStandardInput", "\"$C\" 3 < f.lst >> f.lst",
                   "coltrim: standard input: input file is output file\r\n"),
        // Nothing left to read: nothing can come back, and the run is an ordinary one.
        [] {
            // Here input and output are also one file, but it is empty. The status is echoed to
            // the shell's own output, outside the redirection, so e.lst must stay empty.
            EndToEndCase c = with_files(shell_case("AtTheEndAlready", "\"$Q\" e.lst >> e.lst; echo $?"),
                                        {{"e.lst", ""}}, {{"e.lst", ""}});
            c.out = "0\n";
            return c;
        }()),
    testing_support::case_name);

INSTANTIATE_TEST_SUITE_P(
    Fifos, InShell,
    ::testing::Values(
        // Opened once, as any reader opens it: every writer's line arrives.
        [] {
            // Opening a FIFO for writing waits for a reader, hence the writer in the background. A
            // program that opened the path once to look and again to read could lose the line to
            // the first opening, and six rounds make such a race likely to show. The timeout turns
            // a hang into a failure.
            EndToEndCase c = shell_case(
                "AbsolutePathToAFifoIsOneListFile",
                "mkfifo p; for i in 1 2 3 4 5 6; do printf 'Smith\\n' > p & timeout 10 \"$Q\" \"$PWD/p\"; wait; done");
            for (int i = 0; i < 6; ++i) c.out += key_line("SM0", "Smith");
            return c;
        }(),
        [] {
            // No one writes to this FIFO, so a plain open for reading would wait forever; timeout
            // would then end the run with a status other than the expected 0.
            EndToEndCase c = shell_case("ADictionaryThatIsAFifoIsNoDictionary",
                                        "mkfifo QUORBEL.DIC; timeout 10 \"$Q\" Smith; echo $?");
            c.out = key_line("SM0", "Smith") + "0\n";
            return c;
        }(),
        [] {
            // /dev/zero never reaches an end of file, so reading it as a dictionary would not
            // finish.
            EndToEndCase c = shell_case("ADictionaryThatIsADeviceIsNoDictionary",
                                        "ln -s /dev/zero QUORBEL.DIC; timeout 10 \"$Q\" Smith; echo $?");
            c.out = key_line("SM0", "Smith") + "0\n";
            return c;
        }(),
        [] {
            // Standard input, a pipe, stays the console's.
            EndToEndCase c = shell_case(
                "ADictionaryLinkedToStandardInputIsNoDictionary",
                "ln -s /dev/stdin QUORBEL.DIC; printf 'Smith\\nJones\\n' | timeout 10 \"$Q\" 2>/dev/null; echo $?");
            // Both names must come out: had the dictionary been read through the link, it would
            // have eaten lines from the pipe. The console texts go to /dev/null, which leaves keys
            // and status to compare.
            c.out = key_line("SM0", "Smith") + key_line("JN", "Jones") + "0\n";
            return c;
        }()),
    testing_support::case_name);

// Descriptors 0-2 and the list file's 3 fill a limit of 4: nothing is
// written, nothing is left.
EndToEndCase too_many_open_files(const char* name, const std::string& arguments, const std::string& err) {
    // A limit of 4 allows descriptors 0 to 3. The exec replaces the shell, so the status checked
    // is the program's own.
    EndToEndCase c = with_files(shell_case(name, "ulimit -n 4; exec \"$Q\" " + arguments), {{"a.lst", LIST}}, {{"a.lst", LIST}});
    c.err = err;
    c.status = 2;
    c.files_gone = {"QUORBEL.$$$", "out.lst"};
    c.needs_unsanitized_runtime = true;
    return c;
}

// In the third case both files would have to be created, and the message names the spill file,
// which shows that it comes first.
INSTANTIATE_TEST_SUITE_P(
    TooManyOpenFiles, InShell,
    ::testing::Values(too_many_open_files("TheSpillFile", "-s a.lst", "quorbel: creating QUORBEL.$$$: Too many open files\r\n"),
                      too_many_open_files("TheOutputFile", "a.lst out.lst", "quorbel: creating out.lst: Too many open files\r\n"),
                      too_many_open_files("TheSpillFileBeforeTheOutputFile", "-s a.lst out.lst",
                                          "quorbel: creating QUORBEL.$$$: Too many open files\r\n")),
    testing_support::case_name);

// Runs the sort as an unprivileged user in a directory where root already owns a file under the
// spill file's name. The run must sort without that name and without touching the file.
TEST(SharedDirectory, AnotherUsersSpillFileIsLeftAndTheRunStillSorts) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root";
    TempDir directory;
    // With the sticky bit everyone may create files here, but a file can be removed or renamed
    // only by its owner, the directory's owner or root. The other user therefore cannot clear the
    // planted file away.
    std::filesystem::permissions(directory.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    directory.write("QUORBEL.$$$", "another user's lines\n");  // owned by root, the other user here
    directory.write("a.lst", LIST);
    // The supplementary groups are dropped as well, or the run would keep root's group rights.
    const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    ProgramCall probe;
    // One probe answers two questions, whether setpriv exists and whether the other user can reach
    // and execute the binary. Either failure skips the test, since it says nothing about sorting.
    probe.arguments = {"-c", as_nobody + "test -x \"$Q\""};
    probe.environment = PROGRAMS;
    if (run_program("/bin/sh", probe, directory.path()).status != 0)
        GTEST_SKIP() << "setpriv is missing, or the program cannot be run by another user from here";
    for (const char* sorting : {"-s", "-sd"}) {
        ProgramCall call;
        call.arguments = {"-c", as_nobody + "\"$Q\" " + sorting + " a.lst"};
        call.environment = PROGRAMS;
        const ProgramRun run = run_program("/bin/sh", call, directory.path());
        // With -s the lines themselves come out, with -sd the key lines, both in sorted order.
        EXPECT_EQ(run.out, std::string(sorting) == "-s" ? "Brown\r\nSmith\r\n"
                                                       : key_line("BRN", "Brown") + key_line("SM0", "Smith"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(directory.read("QUORBEL.$$$"), "another user's lines\n");
        // The planted file and a.lst are the two names; a third would be a scratch file left
        // behind.
        EXPECT_EQ(directory.names().size(), 2u);
    }
}

class QuorbelInPlace : public ::testing::TestWithParam<EndToEndCase> {};
// Starts the program without a shell, so the dollar signs in QUORBEL.$$$ and control bytes in
// arguments arrive unchanged.
TEST_P(QuorbelInPlace, WritesExactlyTheseBytes) { testing_support::check_case(QUORBEL_BINARY, GetParam()); }

// Read whole, sorted with a scratch file of the run's own, left as it was.
INSTANTIATE_TEST_SUITE_P(
    ListFileUnderTheSpillFilesName, QuorbelInPlace,
    ::testing::Values(
        EndToEndCase{.name = "ByThatName", .arguments = {"-s", "QUORBEL.$$$"}, .files = {{"QUORBEL.$$$", LIST}},
                     .out = "Brown\r\nSmith\r\n", .files_after = {{"QUORBEL.$$$", LIST}}},
        EndToEndCase{.name = "ByThatNameWithAnOutputFile", .arguments = {"-sd", "QUORBEL.$$$", "out.lst"},
                     .files = {{"QUORBEL.$$$", LIST}},
                     .files_after = {{"QUORBEL.$$$", LIST},
                                     {"out.lst", key_line("BRN", "Brown") + key_line("SM0", "Smith")}}}),
    testing_support::case_name);

// These cases need the shell because a link must be made before the run. The list's own name gives
// no hint that it is the file under the spill file's name.
INSTANTIATE_TEST_SUITE_P(
    ListFileUnderTheSpillFilesNameByAnother, InShell,
    ::testing::Values(
        [] {
            // The single quotes matter: unquoted, the shell would replace $$ with its process
            // number.
            EndToEndCase c = with_files(shell_case("SymbolicLink", "ln -s 'QUORBEL.$$$' l.lst && \"$Q\" -s l.lst"),
                                        {{"QUORBEL.$$$", LIST}}, {{"QUORBEL.$$$", LIST}});
            c.out = "Brown\r\nSmith\r\n";
            return c;
        }(),
        [] {
            // Both names lead to the same file, so both are checked for the unchanged list.
            EndToEndCase c = with_files(shell_case("HardLink", "ln 'QUORBEL.$$$' l.lst && \"$Q\" -s l.lst"),
                                        {{"QUORBEL.$$$", LIST}}, {{"QUORBEL.$$$", LIST}, {"l.lst", LIST}});
            c.out = "Brown\r\nSmith\r\n";
            return c;
        }()),
    testing_support::case_name);

// Fills a first piece exactly, so the next byte begins the second piece: 1,023 letters and "\rcc"
// give two key lines. In the NUL case the length 10 counts "\0cc\n" as 4 and "Jones\n" as 6. In
// the last case the same bytes begin first pieces: "\rcc" is skipped and Ctrl-Z ends the input, so
// Jones gets no key.
const std::string LONG_B(1'023, 'b');

// Only a line's first piece can be skipped or end the input.
INSTANTIATE_TEST_SUITE_P(
    LaterPiecesOfLongLines, QuorbelInPlace,
    ::testing::Values(
        EndToEndCase{.name = "ConsolePieceBeginningWithCr", .arguments = {"-"}, .input = LONG_B + "\rcc\nJones\n",
                     .out = key_line("B", LONG_B) + key_line("", "\rcc") + key_line("JN", "Jones"),
                     .err = testing_support::CONSOLE_TEXTS},
        EndToEndCase{.name = "PhrasePieceBeginningWithCtrlZ", .arguments = {LONG_B + "\x1a" "cc", "Jones"},
                     .out = key_line("B", LONG_B) + key_line("C", "\x1a" "cc") + key_line("JN", "Jones")},
        EndToEndCase{.name = "PhrasePieceBeginningWithCr", .arguments = {LONG_B + "\rcc", "Jones"},
                     .out = key_line("B", LONG_B) + key_line("", "\rcc") + key_line("JN", "Jones")},
        EndToEndCase{.name = "ConsolePieceEmptiedByANulIsSkipped", .arguments = {"-"},
                     .input = LONG_B + std::string("\0cc\nJones\n", 10),
                     .out = key_line("B", LONG_B) + key_line("JN", "Jones"), .err = testing_support::CONSOLE_TEXTS},
        EndToEndCase{.name = "FirstPiecesStillFollowTheStartOfLineRules", .arguments = {"\rcc", "\x1a", "Jones"}}),
    [](const ::testing::TestParamInfo<EndToEndCase>& info) { return std::string(info.param.name); });

// Standard input, output and error of this process, pointed at files while
// a program's run function is called in process.
class RedirectedStreams {
public:
    // The input is written first because descriptor 0 is opened without O_CREAT. Output and error
    // are truncated, so a second object on the same directory starts with empty files. The
    // directory must outlive this object, which keeps a reference to it.
    RedirectedStreams(const TempDir& directory, const std::string& input) : directory_(directory) {
        directory.write("in", input);
        redirect(0, "in", O_RDONLY);
        redirect(1, "out", O_WRONLY | O_CREAT | O_TRUNC);
        redirect(2, "err", O_WRONLY | O_CREAT | O_TRUNC);
    }
    // dup2 closes the file standing at the descriptor and puts the saved stream back in one step;
    // the duplicate is then no longer needed.
    ~RedirectedStreams() {
        for (int fd = 0; fd < 3; ++fd) {
            ::dup2(saved_[fd], fd);
            ::close(saved_[fd]);
        }
    }

private:
    // Flushing comes first, or text the test has buffered for its real output would later be
    // written to the file. The original is duplicated before it is replaced, since dup2 would
    // otherwise close it for good.
    void redirect(int fd, const char* name, int flags) {
        std::fflush(nullptr);
        saved_[fd] = ::dup(fd);
        const int file = ::open((directory_ / name).c_str(), flags, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    const TempDir& directory_;
    int saved_[3] = {-1, -1, -1};
};

// Calls both run functions with a count of 0, where not even a program name is present. Each must
// behave as if started without arguments and read standard input.
TEST(EmptyArgumentVector, IsARunWithNoArguments) {
    // The vector still ends in a null pointer, as argv[argc] does for a real program.
    char* no_arguments[] = {nullptr};
    TempDir directory;
    // Neither run is expected to return -1, so a status that was never assigned cannot pass for
    // success.
    int quorbel_status = -1;
    int coltrim_status = -1;
    {
        // The inner block ends the redirection before the checks, so GoogleTest's own messages
        // reach the real output and not the file being compared.
        const RedirectedStreams streams(directory, "Smith\n");
        quorbel_status = quorbel::run_quorbel(0, no_arguments);
    }
    EXPECT_EQ(quorbel_status, 0);
    EXPECT_EQ(directory.read("out"), key_line("SM0", "Smith"));
    // Without arguments the names come from the console, so the console texts are expected on
    // standard error.
    EXPECT_EQ(directory.read("err"), testing_support::CONSOLE_TEXTS);
    {
        const RedirectedStreams streams(directory, "Smith\nab\n");
        coltrim_status = coltrim::run_coltrim(0, no_arguments);
    }
    EXPECT_EQ(coltrim_status, 0);
    // Without column arguments the lines come through whole; only the LF ends become CR LF.
    EXPECT_EQ(directory.read("out"), "Smith\r\nab\r\n");
    EXPECT_EQ(directory.read("err"), "");
}

}  // namespace
