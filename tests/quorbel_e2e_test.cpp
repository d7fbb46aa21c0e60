// quorbel run as a program: input modes, switches, console texts, key lines.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.hpp"
#include "support/test_names.hpp"

namespace {

// The lines end in CRLF, LF and LF, so a run over them also shows that either line end is taken
// off before the text is printed. They hold a plain name, a surname put first with a comma, and a
// lower-case name with an apostrophe and a hyphen.
const std::string NAMES = "John Smith\r\nSmyth, Jon\nmary o'brien-smith\n";
// Words are keyed in the order they stand: John Smith gives JN then SM0, while Smyth, Jon gives
// SM0 then JN, the same pieces from different spellings. List file, console and output file cases
// share this value, so the input modes must agree on it.
const std::string NAMES_KEYED =
    key_line("JNSM0", "John Smith") + key_line("SM0JN", "Smyth, Jon") + key_line("MRYBRNSM0", "mary o'brien-smith");
// 300 characters, laid out as 127 + 127 + 46. Each stretch repeats one letter, so its key (B, C or
// T) tells which piece it is, and a cut one place off would mix letters in the printed text.
const std::string L300 = std::string(127, 'b') + std::string(127, 'c') + std::string(46, 'd');

// The fixture holds no state; a run is described by its EndToEndCase alone, and the four
// instantiations below feed one test body. Designated initializers must follow the struct's member
// order, so a new case lists its fields in the order its neighbours do. GoogleTest also needs case
// names that are unique within an instantiation and free of spaces and punctuation.
class QuorbelRun : public ::testing::TestWithParam<EndToEndCase> {};
TEST_P(QuorbelRun, WritesExactlyTheseBytes) { testing_support::check_case(QUORBEL_BINARY, GetParam()); }

// The first argument after the switches picks the mode. If it names a file, that file is the list,
// the next argument is the output file and a third is ignored; if not, it and the arguments after
// it are phrases, even one that names an existing file. With no such argument the console is read.
// An output path that cannot be created, or that leads back to the list file under the same or
// another spelling, sends the lines to standard output, since emptying it first would destroy the
// input.
INSTANTIATE_TEST_SUITE_P(
    InputModes, QuorbelRun,
    ::testing::Values(
        EndToEndCase{.name = "ListFile", .arguments = {"names.lst"}, .files = {{"names.lst", NAMES}}, .out = NAMES_KEYED},
        EndToEndCase{.name = "ConsoleFromStandardInput", .input = NAMES, .out = NAMES_KEYED, .err = CONSOLE_TEXTS},
        EndToEndCase{.name = "ConsoleWithOnlyASwitch", .arguments = {"/?"}, .input = "Smith\n",
                     .out = "SM0                 =Smith\r\n", .err = CONSOLE_TEXTS},
        EndToEndCase{.name = "ConsoleWithNoLines", .input = "", .err = CONSOLE_TEXTS},
        EndToEndCase{.name = "Phrases", .arguments = {"John Smith", "Jones"},
                     .out = key_line("JNSM0", "John Smith") + key_line("JN", "Jones")},
        EndToEndCase{.name = "VerbosePhrasesInOrder", .arguments = {"-v", "b a", "c"},
                     .out = key_line("BA", "b a") + key_line("C", "c")},
        EndToEndCase{.name = "AFileAfterTheFirstPhraseIsAPhrase", .arguments = {"nofile", "names.lst"},
                     .files = {{"names.lst", NAMES}},
                     .out = key_line("NFL", "nofile") + key_line("NMSLST", "names.lst")},
        EndToEndCase{.name = "ADirectoryIsAPhrase", .arguments = {"."}, .out = key_line("", ".")},
        EndToEndCase{.name = "OutputFileIsCreated", .arguments = {"names.lst", "keys.out", "ignored"},
                     .files = {{"names.lst", NAMES}}, .files_after = {{"keys.out", NAMES_KEYED}}},
        EndToEndCase{.name = "OutputFileIsEmptiedFirst", .arguments = {"names.lst", "keys.out"},
                     .files = {{"names.lst", "Smith\n"}, {"keys.out", std::string(500, 'x')}},
                     .files_after = {{"keys.out", key_line("SM0", "Smith")}}},
        EndToEndCase{.name = "UncreatableOutputFileFallsBackToStandardOutput",
                     .arguments = {"names.lst", "no/such/dir/keys.out"}, .files = {{"names.lst", NAMES}},
                     .out = NAMES_KEYED},
        EndToEndCase{.name = "OutputFileThatIsTheListFileLeavesItIntact", .arguments = {"names.lst", "names.lst"},
                     .files = {{"names.lst", NAMES}}, .out = NAMES_KEYED, .files_after = {{"names.lst", NAMES}}},
        EndToEndCase{.name = "OutputFileThatIsALinkToTheListFile", .arguments = {"names.lst", "./names.lst"},
                     .files = {{"names.lst", NAMES}}, .out = NAMES_KEYED, .files_after = {{"names.lst", NAMES}}}), testing_support::case_name);

// Only the first argument can be a switch argument, and a lone dash or slash uses up that place
// without setting anything. In second place -s is a list file if such a file exists and a phrase
// if not. With r the words of a line are put in order before keying, so "b a" gives AB instead of
// BA; with s and no d the lines come out without their keys.
INSTANTIATE_TEST_SUITE_P(
    Switches, QuorbelRun,
    ::testing::Values(
        EndToEndCase{.name = "LettersInEitherCaseAndAnyOrder", .arguments = {"-RsV", "zed", "b a"},
                     .out = "b a\r\nzed\r\n"},
        EndToEndCase{.name = "SlashWithPunctuation", .arguments = {"/r.s.v", "zed", "b a"}, .out = "b a\r\nzed\r\n"},
        EndToEndCase{.name = "VerboseReorder", .arguments = {"-vr", "b a"}, .out = key_line("AB", "b a")},
        EndToEndCase{.name = "LoneDashIsTheSwitchArgument", .arguments = {"-", "Smith"}, .out = key_line("SM0", "Smith")},
        EndToEndCase{.name = "LoneSlashIsTheSwitchArgument", .arguments = {"/", "Smith"}, .out = key_line("SM0", "Smith")},
        EndToEndCase{.name = "ASwitchInSecondPlaceIsAPhrase", .arguments = {"Smith", "-s"},
                     .out = key_line("SM0", "Smith") + key_line("", "-s")},
        EndToEndCase{.name = "ASwitchInSecondPlaceIsAFile", .arguments = {"-v", "-s"},
                     .files = {{"-s", "Smith\n"}}, .out = key_line("SMITH", "Smith")},
        EndToEndCase{.name = "DebugAloneChangesNothing", .arguments = {"-d", "names.lst"},
                     .files = {{"names.lst", NAMES}}, .out = NAMES_KEYED},
        EndToEndCase{.name = "SlashSwitchBeforeAListFile", .arguments = {"/v", "names.lst"},
                     .files = {{"names.lst", "Smith\n"}}, .out = key_line("SMITH", "Smith")}), testing_support::case_name);

// List files are cut into pieces of at most 127 characters, and a line of exactly 127 leaves no
// empty piece behind. A lone CR ends the text in a list file but stays in it at the console and in
// phrases. Lines that are empty or begin with CR are skipped, while " " and "12" are printed with
// a blank key. Strings holding NUL need an explicit length, as a plain literal would stop at the
// first one: the console input is 12 + 7 = 19 bytes. "\xED" "a" is split because a is a hex digit
// and would join the escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, QuorbelRun,
    ::testing::Values(
        EndToEndCase{.name = "ListFilePiecesOf127", .arguments = {"l.lst"}, .files = {{"l.lst", L300 + "\n"}},
                     .out = key_line("B", L300.substr(0, 127)) + key_line("C", L300.substr(127, 127)) +
                            key_line("T", L300.substr(254))},
        EndToEndCase{.name = "ListFileLineOfExactly127", .arguments = {"l.lst"},
                     .files = {{"l.lst", std::string(127, 'b') + "\nz\n"}},
                     .out = key_line("B", std::string(127, 'b')) + key_line("S", "z")},
        EndToEndCase{.name = "ListFileCutsAtALoneCr", .arguments = {"l.lst"}, .files = {{"l.lst", "Smith\rJones\n"}},
                     .out = key_line("SM0", "Smith")},
        EndToEndCase{.name = "ConsoleKeepsALoneCrInTheLine", .input = "Smith\rJones\n",
                     .out = key_line("SM0", "Smith\rJones"), .err = CONSOLE_TEXTS},
        EndToEndCase{.name = "PhraseKeepsALoneCrInTheLine", .arguments = {"Smith\rJones"},
                     .out = key_line("SM0", "Smith\rJones")},
        EndToEndCase{.name = "ListFileCtrlZEndsTheInput", .arguments = {"l.lst"},
                     .files = {{"l.lst", "Smith\nJo\x1anes\nBrown\n"}},
                     .out = key_line("SM0", "Smith") + key_line("J", "Jo")},
        EndToEndCase{.name = "ConsoleLineBeginningWithCtrlZEndsTheInput", .input = "Smith\n\x1aJones\nBrown\n",
                     .out = key_line("SM0", "Smith"), .err = CONSOLE_TEXTS},
        EndToEndCase{.name = "ConsoleTextBeforeCtrlZIsTheLastLine", .input = "Smith\nJo\x1anes\n",
                     .out = key_line("SM0", "Smith") + key_line("J", "Jo"), .err = CONSOLE_TEXTS},
        EndToEndCase{.name = "PhraseBeginningWithCtrlZEndsTheInput", .arguments = {"Smith", "\x1a", "Jones"},
                     .out = key_line("SM0", "Smith")},
        EndToEndCase{.name = "SkippedLines", .input = "\n\r\n\rSmith\n \n12\n",
                     .out = key_line("", " ") + key_line("", "12"), .err = CONSOLE_TEXTS},
        EndToEndCase{.name = "ListFileSkippedLines", .arguments = {"l.lst"}, .files = {{"l.lst", "\n\r\n\rSmith\n"}}},
        EndToEndCase{.name = "AnEmptyPhraseIsSkipped", .arguments = {"x", "", "Jones"},
                     .out = key_line("", "x") + key_line("JN", "Jones")},
        EndToEndCase{.name = "LastLineWithoutLineEnd", .input = "Smith\nJones", .out = key_line("SM0", "Smith") + key_line("JN", "Jones"),
                     .err = CONSOLE_TEXTS},
        EndToEndCase{.name = "NulEndsTheLinesText", .arguments = {"l.lst"},
                     .files = {{"l.lst", std::string("Smith\0Jones\n\0Brown\nGreen\n", 26)}},
                     .out = key_line("SM0", "Smith") + key_line("KRN", "Green")},
        EndToEndCase{.name = "ConsoleNulEndsTheLinesText", .input = std::string("Smith\0Jones\n\0Brown\n", 19),
                     .out = key_line("SM0", "Smith"), .err = CONSOLE_TEXTS},
        EndToEndCase{.name = "HighBytesPassThrough", .arguments = {"l.lst"}, .files = {{"l.lst", "Jos\xE9 Garc\xED" "a\n"}},
                     .out = key_line("JSKRK", "Jos\xE9 Garc\xED" "a")}), testing_support::case_name);

// The expected lines are spelled out here without key_line, so the column layout is checked
// independently of that helper. SMITH gets 15 blanks to reach 20 columns, and a verbose key of 30
// letters stops at T, the twentieth. The other kind of key is not cut: nineteen characters of B
// and T, then K and S for the x, make 21 and push the equals sign one column right.
INSTANTIATE_TEST_SUITE_P(
    Keys, QuorbelRun,
    ::testing::Values(
        EndToEndCase{.name = "ThreeCharacterKeyIsPaddedTo20", .arguments = {"Wright, Bob"},
                     .out = "RTBB                =Wright, Bob\r\n"},
        EndToEndCase{.name = "VerboseKeyOf5", .arguments = {"-v", "smith"}, .out = "SMITH               =smith\r\n"},
        EndToEndCase{.name = "VerboseKeyOf30IsCutTo20", .arguments = {"-v", "abcdefghij klmnopqrst uvwxyzabcd"},
                     .out = "ABCDEFGHIJKLMNOPQRST=abcdefghij klmnopqrst uvwxyzabcd\r\n"},
        EndToEndCase{.name = "TwentyOneCharacterKeyMovesTheEquals", .arguments = {"bdbdbdbdbdbdbdbdbdbxb"},
                     .out = "BTBTBTBTBTBTBTBTBTBKS=bdbdbdbdbdbdbdbdbdbxb\r\n"},
        EndToEndCase{.name = "NoLettersGivesABlankKey", .arguments = {"1234"}, .out = "                    =1234\r\n"}), testing_support::case_name);

}  // namespace
