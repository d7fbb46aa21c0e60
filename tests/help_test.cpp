// --help and --version: only as the sole argument, spelt exactly; the usage
// or version on standard output, nothing read, status 0. Any other use keeps
// the old meaning of those characters.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.hpp"
#include "support/test_names.hpp"

namespace {

// Runs the two command-line programs and compares what they write, and the status they return,
// with texts held here. The first tests ask for help or version text with a lone argument and
// expect success, then send the help to an output that cannot take it. The two parameterised
// suites then put the same spellings beside other arguments, or alter them, and hand each
// EndToEndCase to check_case() with the program's path. The usage strings are full copies, so a
// changed word or line ending in a program's help must be changed here too.
const std::string QUORBEL_USAGE =
    "Usage: quorbel [SWITCHES] [LIST-FILE [OUTPUT-FILE]]\r\n"
    "  or:  quorbel [SWITCHES] PHRASE...\r\n"
    "Give every line a phonetic key and write KEY=LINE, the key padded to 20\r\n"
    "columns; or, with s, write the lines back in key order, so that names that\r\n"
    "sound alike stand together.\r\n"
    "\r\n"
    "SWITCHES is one first argument that begins with - or /, its letters in\r\n"
    "either case and any order; other characters in it are ignored:\r\n"
    "  r   put the words of each line in alphabetical order before keying\r\n"
    "  s   sort: collect at most 2,666 lines, write them in key order without keys\r\n"
    "  v   key by the normalised phrase (20 characters), not the Metaphone key\r\n"
    "  d   with s, keep the key column in the sorted output\r\n"
    "A switch argument anywhere but first is a file name or a phrase.\r\n"
    "\r\n"
    "With no argument besides SWITCHES, lines come from standard input, after\r\n"
    "a banner, usage and prompt on standard error; at a terminal, Ctrl-Z and\r\n"
    "Enter end the input. When LIST-FILE names an existing file, its lines are\r\n"
    "keyed in pieces of 127 characters, and OUTPUT-FILE, if given, is created\r\n"
    "or emptied and receives them (standard output otherwise). Otherwise every\r\n"
    "argument is one line (a mistyped file name is keyed as a phrase).\r\n"
    "Standard input and phrases are keyed in pieces of 1,023 characters.\r\n"
    "The rules of QUORBEL.DIC in the current directory, if there is one,\r\n"
    "normalise every word first. Output lines end in CR LF.\r\n"
    "\r\n"
    "  --help     display this help and exit\r\n"
    "  --version  output version information and exit\r\n"
    "\r\n"
    "Exit status: 0 when the run is complete; 1 after \"Memory Allocation Error!\";\r\n"
    "2 when a file could not be opened, read or written, or the input is the\r\n"
    "output file (one line on standard error says what and why).\r\n"
    "\r\n"
    "See quorbel(1).\r\n"
    ;

// Adjacent literals join into one string, so each line carries its own CR LF; without it, two
// lines of the expected text would run together.
const std::string COLTRIM_USAGE =
    "Usage: coltrim [FILE] [N]\r\n"
    "  or:  coltrim [N] [FILE]\r\n"
    "Copy FILE, or standard input, to standard output without the first N\r\n"
    "characters (bytes) of every line.\r\n"
    "\r\n"
    "The first argument is tried as a file first: one that names a readable\r\n"
    "file is FILE, even when it is also a number; otherwise it is N, and a\r\n"
    "second argument may name FILE. N is 0 when absent or not a number, and a\r\n"
    "negative N keeps every character. Every CR is dropped, a NUL byte becomes\r\n"
    "a blank, a Ctrl-Z byte ends the input (also Ctrl-Z and Enter at a\r\n"
    "terminal), and every line is written with CR LF. A line longer than 8,192\r\n"
    "bytes is trimmed in pieces of 8,192, each losing its first N.\r\n"
    "\r\n"
    "  --help     display this help and exit\r\n"
    "  --version  output version information and exit\r\n"
    "\r\n"
    "Exit status: 0 when the copy is complete; 2 when a file could not be\r\n"
    "opened, read or written, or the input is the output file (one line on\r\n"
    "standard error says what and why).\r\n"
    "\r\n"
    "See coltrim(1).\r\n"
    ;

// With standard input closed and a dictionary that would change nothing:
// a run that read anything would say so.
ProgramRun answer(const char* binary, const std::string& argument, const TempDir& directory) {
    ProgramCall call;
    call.arguments = {argument};
    // Closed is stricter than empty: an empty input just looks finished, so a stray read would go
    // unnoticed, while a read from a closed descriptor fails.
    call.close_standard_input = true;
    // The directory goes along because, by the usage text, QUORBEL.DIC is looked up in the current
    // directory.
    return run_program(binary, call, directory.path());
}

TEST(HelpAndVersion, AsTheOnlyArgumentAreAnsweredWithoutReadingAnything) {
    const struct {
        const char* binary;
        const char* argument;
        // A reference is enough even for the version strings: the temporary std::string made from
        // each literal in the braces lives as long as the array. That holds for this brace
        // initialisation, not for a constructor that takes the reference.
        const std::string& out;
    } cases[] = {
        {QUORBEL_BINARY, "--help", QUORBEL_USAGE},
        {QUORBEL_BINARY, "--version", "quorbel 1.2.0\r\n"},
        {COLTRIM_BINARY, "--help", COLTRIM_USAGE},
        {COLTRIM_BINARY, "--version", "coltrim 1.2.0\r\n"},
    };
    for (const auto& c : cases) {
        // All cases share the same expectations below, so a failure message needs the program and
        // argument to tell which case it came from.
        SCOPED_TRACE(std::string(c.binary) + " " + c.argument);
        // A new directory for each case keeps a file left by one run out of the count for the
        // next.
        TempDir directory;
        directory.write("QUORBEL.DIC", "[remove]\nsmith\n");
        const ProgramRun run = answer(c.binary, c.argument, directory);
        EXPECT_EQ(visible(run.out), visible(c.out));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        // The one name is the dictionary written above. A second would mean that the run created a
        // file, for instance by taking the argument as an output name.
        EXPECT_EQ(directory.names().size(), 1u);
    }
}

TEST(HelpAndVersion, AFullDiskIsReported) {
    TempDir directory;
    ProgramCall call;
    call.arguments = {"--help"};
    // On Linux this device opens normally and fails each write with ENOSPC, so the error shows up
    // only if the program checks the result of writing or flushing.
    call.standard_output_path = "/dev/full";
    const ProgramRun run = run_program(QUORBEL_BINARY, call, directory.path());
    // Status 2 is the one the usage text gives for a file that could not be written; help that is
    // lost must not end with 0.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorbel: writing standard output: No space left on device\r\n");
}

// The fixture holds no state; it gives the suite its name and passes each case on through
// GetParam().
class QuorbelOldMeaning : public ::testing::TestWithParam<EndToEndCase> {};
TEST_P(QuorbelOldMeaning, WritesExactlyTheseBytes) { testing_support::check_case(QUORBEL_BINARY, GetParam()); }

// Smith stands first on purpose, so that sorting shows. With --help before the list file no letter
// is a switch, and the keyed lines stay in file order, SM0 then BRN. With --version, v, r and s
// count: r changes nothing in one-word lines, v makes the keys the normalised names, and s writes
// Brown before Smith, without keys as d is absent.
const std::string NAMES = "Smith\nBrown\n";

// Not alone, or not spelt exactly: a switch argument (H, E, L, P, I, O, N
// mean nothing; R, S, V do) or a phrase, as before.
INSTANTIATE_TEST_SUITE_P(
    Quorbel, QuorbelOldMeaning,
    ::testing::Values(
        EndToEndCase{.name = "HelpBeforeAListFileIsSwitchesThatDoNothing", .arguments = {"--help", "names.lst"},
                     .files = {{"names.lst", NAMES}}, .out = key_line("SM0", "Smith") + key_line("BRN", "Brown")},
        EndToEndCase{.name = "VersionBeforeAListFileIsRSV", .arguments = {"--version", "names.lst"},
                     .files = {{"names.lst", NAMES}}, .out = "Brown\r\nSmith\r\n"},
        EndToEndCase{.name = "OneDashIsAConsoleRun", .arguments = {"-help"}, .input = "Smith\n",
                     .out = key_line("SM0", "Smith"), .err = testing_support::CONSOLE_TEXTS},
        EndToEndCase{.name = "OtherCaseIsAConsoleRun", .arguments = {"--HELP"}, .input = "",
                     .err = testing_support::CONSOLE_TEXTS},
        EndToEndCase{.name = "AfterASwitchArgumentItIsAPhrase", .arguments = {"-v", "--help"},
                     .out = key_line("--HELP", "--help")}),
    testing_support::case_name);

// In both cases the first argument has already taken the place of N, as 0. So "abc" comes back
// whole, with CR LF for its LF, and the 2 after --version is not used as a count, which would have
// left only "c".
class ColtrimOldMeaning : public ::testing::TestWithParam<EndToEndCase> {};
TEST_P(ColtrimOldMeaning, WritesExactlyTheseBytes) { testing_support::check_case(COLTRIM_BINARY, GetParam()); }

// Not a file and not a number: a count of 0.
INSTANTIATE_TEST_SUITE_P(
    Coltrim, ColtrimOldMeaning,
    ::testing::Values(EndToEndCase{.name = "HelpWithAFileIsACountOfZero", .arguments = {"--help", "in.txt"},
                                   .files = {{"in.txt", "abc\n"}}, .out = "abc\r\n"},
                      EndToEndCase{.name = "VersionBeforeANumberIsACountOfZero", .arguments = {"--version", "2"},
                                   .input = "abc\n", .out = "abc\r\n"}),
    testing_support::case_name);

}  // namespace
