// quorbel-group as a program: options, both formats, fields, statuses, and
// groups that are exactly quorbel's keys gathered.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/test_names.hpp"
#include "support/gcc_warnings.hpp"

namespace {

// The fixture is empty because a row carries all that a run needs. Several suites below feed this
// one class, and googletest joins the suite prefix, the class and the row's name into the test
// name, so a prefix must differ from the others here and a row's name must be unique within its
// suite.
class GroupRun : public ::testing::TestWithParam<EndToEndCase> {};
// The one test body for all the rows: the table row goes to check_case with the program's path, so
// a new case needs a new row and no new code.
TEST_P(GroupRun, WritesExactlyTheseBytes) { testing_support::check_case(QUORBEL_GROUP_BINARY, GetParam()); }

const std::string NAMES = "Smith\nJones\nSmyth\r\nBrown\nJohns\nsmith\n1234\n";

// A TSV line is group number, size, key and text. Groups come largest first, and equal sizes by
// their first line: b, a, c, a, b gives B before A, then K. Without -a or -m a group needs two
// lines, and lines with an empty key are not put together. Designated initialisers must keep the
// order of the struct's fields. Texts holding NULs are built with an explicit length, because a
// literal alone would end at its first NUL; the count must change with the bytes.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupRun,
    ::testing::Values(
        EndToEndCase{.name = "TsvFromStandardInput", .input = NAMES,
                     .out = "1\t3\tSM0\tSmith\n1\t3\tSM0\tSmyth\n1\t3\tSM0\tsmith\n"
                            "2\t2\tJN\tJones\n2\t2\tJN\tJohns\n"},
        EndToEndCase{.name = "AllGroupsWithSingleLinesEachEmptyKeyAlone", .arguments = {"-a", "-"}, .input = NAMES,
                     .out = "1\t3\tSM0\tSmith\n1\t3\tSM0\tSmyth\n1\t3\tSM0\tsmith\n"
                            "2\t2\tJN\tJones\n2\t2\tJN\tJohns\n3\t1\tBRN\tBrown\n4\t1\t\t1234\n"},
        EndToEndCase{.name = "EmptyLinesAreGroupsOfTheirOwn", .arguments = {"-m", "1"}, .input = "Smith\n\nSmyth\n\n",
                     .out = "1\t2\tSM0\tSmith\n1\t2\tSM0\tSmyth\n2\t1\t\t\n3\t1\t\t\n"},
        EndToEndCase{.name = "MinimumSize", .arguments = {"--min-size=3"}, .input = NAMES,
                     .out = "1\t3\tSM0\tSmith\n1\t3\tSM0\tSmyth\n1\t3\tSM0\tsmith\n"},
        EndToEndCase{.name = "EqualSizesByFirstPosition", .arguments = {"-m", "1"}, .input = "b\na\nc\na\nb\n",
                     .out = "1\t2\tB\tb\n1\t2\tB\tb\n2\t2\tA\ta\n2\t2\tA\ta\n3\t1\tK\tc\n"},
        EndToEndCase{.name = "SeveralFilesAreOneList", .arguments = {"a.lst", "-", "b.lst"},
                     .input = "Jones\nSmithe\n", .files = {{"a.lst", "Smith\n"}, {"b.lst", "Smyth"}},
                     .out = "1\t3\tSM0\tSmith\n1\t3\tSM0\tSmithe\n1\t3\tSM0\tSmyth\n"},
        EndToEndCase{.name = "KeysForEveryLineInOrder", .arguments = {"-k"}, .input = "Smith\r\n1234\nJones",
                     .out = "SM0\tSmith\n\t1234\nJN\tJones\n"},
        // (NULs in odd places only, or in even places only, would make it UTF-16.)
        EndToEndCase{.name = "EveryByteWrittenAsRead", .arguments = {"-k"},
                     .input = std::string("a\rb\0\x1a\xe9\0z\n", 9), .out = std::string("A\ta\rb\0\x1a\xe9\0z\n", 11)},
        EndToEndCase{.name = "ReorderAndPhraseKeyCombined", .arguments = {"-rvk"}, .input = "Smith, John\nJohn Smith\n",
                     .out = "JOHNSMITH\tSmith, John\nJOHNSMITH\tJohn Smith\n"},
        EndToEndCase{.name = "PhraseKeyIsCutTo20AndNotPadded", .arguments = {"--phrase-key", "-k"},
                     .input = "abcdefghij klmnopqrst uvw\nab\n", .out = "ABCDEFGHIJKLMNOPQRST\tabcdefghij klmnopqrst uvw\nAB\tab\n"},
        EndToEndCase{.name = "OnlyTheFirst1023BytesCount", .arguments = {"-k"},
                     .input = std::string(1'023, 'b') + "x\n", .out = "B\t" + std::string(1'023, 'b') + "x\n"},
        EndToEndCase{.name = "FieldsInTheOrderGiven", .arguments = {"-t,", "-f", "3,2", "-k"},
                     .input = "1,John,Smith\n2,Jon\n", .out = "SM0JN\t1,John,Smith\nJN\t2,Jon\n"},
        EndToEndCase{.name = "ALoneCrEndsTheKeyTextOfTheLine", .arguments = {"-k"}, .input = "Smith\rJones\n",
                     .out = "SM0\tSmith\rJones\n"},
        EndToEndCase{.name = "ALoneCrEndsTheKeyTextOfItsField", .arguments = {"-k", "-f", "1"}, .input = "Smith\rJones\n",
                     .out = "SM0\tSmith\rJones\n"},
        EndToEndCase{.name = "ALoneCrEndsOnlyItsOwnField", .arguments = {"-k", "-t,", "-f", "2,1"}, .input = "Smith\rX,Jones\n",
                     .out = "JNSM0\tSmith\rX,Jones\n"},
        EndToEndCase{.name = "AFinalCrWithoutLfIsKept", .arguments = {"-a", "-k"}, .input = "Smith\nSmith\r",
                     .out = "SM0\tSmith\nSM0\tSmith\r\n"},
        EndToEndCase{.name = "FieldRanges", .arguments = {"--fields=2-", "-k"}, .input = "x\tJohn\tSmith\n",
                     .out = "JNSM0\tx\tJohn\tSmith\n"},
        EndToEndCase{.name = "TheDictionaryInTheCurrentDirectory", .arguments = {"-k"},
                     .input = "Bill\n", .files = {{"QUORBEL.DIC", "[sub]\nbill=william\n"}}, .out = "WLM\tBill\n"},
        EndToEndCase{.name = "NoDictionary", .arguments = {"--no-dictionary", "-k"},
                     .input = "Bill\n", .files = {{"QUORBEL.DIC", "[sub]\nbill=william\n"}}, .out = "BL\tBill\n"},
        EndToEndCase{.name = "ANamedDictionary", .arguments = {"-k", "-D", "rules.dic"},
                     .input = "Mr Smith\n", .files = {{"rules.dic", "[remove]\nmr\n"}}, .out = "SM0\tMr Smith\n"},
        EndToEndCase{.name = "DashDashEndsTheOptions", .arguments = {"-k", "--", "-r"}, .files = {{"-r", "Smith\n"}},
                     .out = "SM0\tSmith\n"},
        EndToEndCase{.name = "KeysAsJsonMembersNumberedFromTheFirstLineGiven",
                     .arguments = {"-k", "--format=json", "--first-line=41"}, .input = "Smith\n\"Q\"\n1\n",
                     .out = "\"SM0\"\t{\"line\":41,\"text\":\"Smith\"}\n\"K\"\t{\"line\":42,\"text\":\"\\\"Q\\\"\"}\n"
                            "\"\"\t{\"line\":43,\"text\":\"1\"}\n"},
        EndToEndCase{.name = "FirstLineNumbersJsonGroups", .arguments = {"--format=json", "--first-line=7"},
                     .input = "Smith\nSmyth\n",
                     .out = "{\"group\":1,\"size\":2,\"key\":\"SM0\",\"members\":[{\"line\":7,\"text\":\"Smith\"},"
                            "{\"line\":8,\"text\":\"Smyth\"}]}\n"},
        EndToEndCase{.name = "OptionsAfterFiles", .arguments = {"l.lst", "-k"}, .files = {{"l.lst", "Smith\n"}},
                     .out = "SM0\tSmith\n"}),
    testing_support::case_name);

// Rules that quietly do nothing in quorbel, as its keys show, are told of.
// Words of letters alone, the i-th of them: QB, QC, ... QZ, QBB, ...
std::string word_number(std::size_t i) {
    // The leading Q stays in front of the digits added below, so 0 gives plain Q.
    std::string word = "Q";
    // Writes i in base 25 with the lowest digit first, using B to Z as digits and leaving out A.
    // So 1 gives QC, 24 gives QZ and 25 gives QBC. Different numbers give different words, which
    // removals needs so that its entries are all distinct; 1597 gives QXOD and 1598 gives QYOD.
    for (; i > 0; i /= 25) word += static_cast<char>('B' + i % 25);
    return word;
}
std::string removals(std::size_t count) {
    std::string dictionary = "[remove]\n";
    // Counts from 1 because word_number(0) is the bare Q. The bound is inclusive, so count is
    // exactly the number of entries.
    for (std::size_t i = 1; i <= count; ++i) dictionary += word_number(i) + "\n";
    return dictionary;
}

// Each row pairs the warning on standard error with a key that shows the rule had no effect: Bill
// stays BL where a working rule would give WLM. A warning does not stop the run, so the keys are
// still written. [Remove] is accepted whatever its case, since Mr vanishes from the key. In the
// row about the limit, word 1597 is the last entry kept and is removed from the text, while word
// 1598 is past the limit and survives as the key.
INSTANTIATE_TEST_SUITE_P(
    DictionaryWarnings, GroupRun,
    ::testing::Values(
        EndToEndCase{.name = "AByteOrderMark", .arguments = {"-k"}, .input = "Bill\n",
                     .files = {{"QUORBEL.DIC", "\xef\xbb\xbf[sub]\nBILL=WILLIAM\n"}}, .out = "BL\tBill\n",
                     .err = "quorbel-group: QUORBEL.DIC:1: the file begins with a byte-order mark, which is read as text: "
                            "the first line names no section\n"},
        EndToEndCase{.name = "BlanksAroundTheEqualsSign", .arguments = {"-k"}, .input = "Bill\n",
                     .files = {{"QUORBEL.DIC", "[sub]\nBILL = WILLIAM\nBOB=ROBERT \n"}}, .out = "BL\tBill\n",
                     .err = "quorbel-group: QUORBEL.DIC:2: blanks around '=' are part of the entry: 'BILL = WILLIAM'\n"
                            "quorbel-group: QUORBEL.DIC:3: blanks at the ends of an entry are part of it: 'BOB=ROBERT '\n"},
        EndToEndCase{.name = "AMisspeltSectionAndEntriesBeforeAny", .arguments = {"-k", "-D", "rules.dic"}, .input = "Mr Bill\n",
                     .files = {{"rules.dic", "MR\n# a comment\n[subs]\nBILL=WILLIAM\n[Remove]\nMR\n"}}, .out = "BL\tMr Bill\n",
                     .err = "quorbel-group: rules.dic:1: entries before any section are ignored: 'MR'\n"
                            "quorbel-group: rules.dic:3: unknown section '[subs]': the entries under it are ignored\n"},
        EndToEndCase{.name = "EntriesPastATablesLimit", .arguments = {"-k", "-v"},
                     .input = word_number(1'598) + " " + word_number(1'597) + "\n",
                     .files = {{"QUORBEL.DIC", removals(1'598)}},
                     .out = word_number(1'598) + "\t" + word_number(1'598) + " " + word_number(1'597) + "\n",
                     .err = "quorbel-group: QUORBEL.DIC:1599: the [remove] section keeps its first 1597 entries: "
                            "this one and the rest are ignored\n"},
        EndToEndCase{.name = "AGoodDictionarySaysNothing", .arguments = {"-k"}, .input = "Bill\n",
                     .files = {{"QUORBEL.DIC", "# names\n[sub]\nBILL=WILLIAM\r\n"}}, .out = "WLM\tBill\n"}),
    testing_support::case_name);

// The "encoding" member appears on a line that was not read as UTF-8; in the iso-8859-1 row plain
// Smith goes without it. Lines are numbered through all the files, so the first line of u.lst is
// 3. A forced encoding changes the key too: the two bytes of a UTF-8 é read as Windows-1252 become
// two characters, and JS turns into JSK. Slash and byte 0x7F are written unescaped; that byte
// needs an ordinary literal, as a raw one cannot spell it by escape.
INSTANTIATE_TEST_SUITE_P(
    Json, GroupRun,
    ::testing::Values(
        EndToEndCase{.name = "OneObjectAGroup", .arguments = {"--format=json"}, .input = NAMES,
                     .out = R"({"group":1,"size":3,"key":"SM0","members":[{"line":1,"text":"Smith"},)"
                            R"({"line":3,"text":"Smyth"},{"line":6,"text":"smith"}]})" "\n"
                            R"({"group":2,"size":2,"key":"JN","members":[{"line":2,"text":"Jones"},)"
                            R"({"line":5,"text":"Johns"}]})" "\n"},
        // Latin-1 é, the undefined 0x81 and the euro sign of Windows-1252; UTF-8 kept as it is.
        EndToEndCase{.name = "EightBitLinesAsUtf8", .arguments = {"--format", "json", "-a"},
                     .input = "Jos\xe9\n\x81\x80 Z\nJos\xc3\xa9\n",
                     .out = "{\"group\":1,\"size\":2,\"key\":\"JS\",\"members\":[{\"line\":1,\"text\":\"Jos\xc3\xa9\","
                            "\"encoding\":\"windows-1252\"},{\"line\":3,\"text\":\"Jos\xc3\xa9\"}]}\n"
                            "{\"group\":2,\"size\":1,\"key\":\"S\",\"members\":[{\"line\":2,\"text\":\"\xc2\x81\xe2\x82\xac Z\","
                            "\"encoding\":\"windows-1252\"}]}\n"},
        EndToEndCase{.name = "MembersSayWhichWereNotReadAsUtf8", .arguments = {"-k", "--format=json", "a.lst", "u.lst"},
                     .files = {{"a.lst", "Jos\xc3\xa9\nJos\xe9\n"}, {"u.lst", std::string("\xfe\xff\0S\0m\0\n", 8)}},
                     .out = "\"JS\"\t{\"line\":1,\"text\":\"Jos\xc3\xa9\"}\n"
                            "\"JS\"\t{\"line\":2,\"text\":\"Jos\xc3\xa9\",\"encoding\":\"windows-1252\"}\n"
                            "\"SM\"\t{\"line\":3,\"text\":\"Sm\",\"encoding\":\"utf-16be\"}\n"},
        EndToEndCase{.name = "TextInTheEncodingGiven", .arguments = {"-k", "--format=json", "--encoding=iso-8859-1"},
                     .input = "Jos\xe9\n\x80\nSmith\n",
                     .out = "\"JS\"\t{\"line\":1,\"text\":\"Jos\xc3\xa9\",\"encoding\":\"iso-8859-1\"}\n"
                            "\"\"\t{\"line\":2,\"text\":\"\xc2\x80\",\"encoding\":\"iso-8859-1\"}\n"
                            "\"SM0\"\t{\"line\":3,\"text\":\"Smith\"}\n"},
        EndToEndCase{.name = "Windows1252ReadingOfUtf8Bytes", .arguments = {"-k", "--format=json", "--encoding=windows-1252"},
                     .input = "Jos\xc3\xa9\n",
                     .out = "\"JSK\"\t{\"line\":1,\"text\":\"Jos\xc3\x83\xc2\xa9\",\"encoding\":\"windows-1252\"}\n"},
        EndToEndCase{.name = "OnlyQuotesBackslashesAndControlsEscaped", .arguments = {"--format=json", "-a"},
                     .input = "a\"b\\c\td\x1f/\x7f\n",
                     .out = R"({"group":1,"size":1,"key":"ABKT","members":[{"line":1,"text":"a\"b\\c\u0009d\u001f/)"
                            "\x7f\"}]}\n"}),
    testing_support::case_name);

// Status 2 is for input, output or dictionary files that fail, and status 1 is for a wrong command
// line, whose message ends with the hint about --help. In the first row a.lst alone would make a
// group, yet nothing is expected on standard output, since a later file cannot be read.
// 4503599627370497 is 2 to the power 52, plus 1. A quote is refused as delimiter with --csv but
// works for plain lines. The last row spells out the version, so raising the version means
// changing it here.
INSTANTIATE_TEST_SUITE_P(
    Statuses, GroupRun,
    ::testing::Values(
        EndToEndCase{.name = "AnUnreadableFileMeansNoOutputAtAll", .arguments = {"a.lst", "missing.lst"},
                     .files = {{"a.lst", "Smith\nSmyth\n"}},
                     .err = "quorbel-group: missing.lst: No such file or directory\n", .status = 2},
        EndToEndCase{.name = "ADirectory", .arguments = {"."}, .err = "quorbel-group: .: Is a directory\n", .status = 2},
        EndToEndCase{.name = "AMissingNamedDictionary", .arguments = {"-D", "none.dic"}, .input = "Smith\n",
                     .err = "quorbel-group: none.dic: No such file or directory\n", .status = 2},
        EndToEndCase{.name = "UnknownOption", .arguments = {"--colour"}, .input = "Smith\n",
                     .err = "quorbel-group: unrecognized option '--colour'\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "AFirstLinePastWhatJsonNumbersHold", .arguments = {"--format=json", "--first-line=4503599627370497"},
                     .err = "quorbel-group: invalid argument '4503599627370497' for '--first-line'\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "ALineEndAsTheDelimiter", .arguments = {"-t", "\n"},
                     .err = "quorbel-group: the delimiter cannot be a line end\nTry 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "ACarriageReturnAsTheCsvDelimiter", .arguments = {"--csv", "-t", "\r"},
                     .err = "quorbel-group: the delimiter cannot be a line end\nTry 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "AQuoteAsTheCsvDelimiter", .arguments = {"--csv", "-t", "\""},
                     .err = "quorbel-group: the delimiter cannot be a quote with --csv\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "AQuoteDelimitsLines", .arguments = {"-t", "\"", "-f", "2", "-k"}, .input = "1\"Smith\n",
                     .out = "SM0\t1\"Smith\n"},
        EndToEndCase{.name = "BadEncoding", .arguments = {"--encoding=latin1"},
                     .err = "quorbel-group: invalid argument 'latin1' for '--encoding'; "
                            "valid arguments are auto, utf-8, windows-1252, iso-8859-1, utf-16\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "UnknownShortOption", .arguments = {"-rx"},
                     .err = "quorbel-group: invalid option -- 'x'\nTry 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "MissingValue", .arguments = {"-f"},
                     .err = "quorbel-group: option requires an argument -- 'f'\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "BadFieldList", .arguments = {"-f", "0"},
                     .err = "quorbel-group: invalid argument '0' for '--fields'\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "BadFormat", .arguments = {"--format=jsonl"},
                     .err = "quorbel-group: invalid argument 'jsonl' for '--format'; valid arguments are tsv, json, csv, html\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "Version", .arguments = {"--version"}, .out = "quorbel-group 1.2.0\n"}),
    testing_support::case_name);

// Two ways for writing to fail: a full device must give status 2 and a message, while a reader
// that closes the pipe early must give status 0 and no message.
TEST(GroupFailures, AFullDiskIsReportedAndAGoneReaderIsNot) {
    TempDir directory;
    ProgramCall full;
    full.input = "Smith\nSmyth\n";
    // On Linux every write to /dev/full fails with "No space left on device", so the test needs no
    // disk that is really full. The two lines share a key, which makes sure there is a group to
    // write.
    full.standard_output_path = "/dev/full";
    const ProgramRun run = run_program(QUORBEL_GROUP_BINARY, full, directory.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorbel-group: writing standard output: No space left on device\n");
    std::string list;
    // With -k each line becomes "SM0", a tab, "Smith" and a line end, 10 bytes, so the output is
    // 2,000,000 bytes. That is far more than a pipe holds by default, so the program is still
    // writing when head has taken its 4 bytes and gone.
    for (int i = 0; i < 200'000; ++i) list += "Smith\n";
    directory.write("l.lst", list);
    ProgramCall piped;
    // Without pipefail, $? would be the status of head and would hide that of quorbel-group. The
    // option is also the reason for calling bash, as a plain /bin/sh may lack it. The single
    // quotes keep a path with blanks in one piece.
    piped.arguments = {"-c", std::string("set -o pipefail; '") + QUORBEL_GROUP_BINARY +
                                 "' -k l.lst | head -c 4; echo \" $?\""};
    const ProgramRun quiet = run_program("/bin/bash", piped, directory.path());
    // The first four bytes are SM0 and a tab, from head; the blank and the 0 come from echo. A
    // program killed by the broken pipe would show 141 in place of the 0.
    EXPECT_EQ(quiet.out, "SM0\t 0\n");
    EXPECT_EQ(quiet.err, "");
}

// Runs of quorbel-group from bash, which sets up what a table row cannot:
// standard output appending to an input, a limit on open files.
struct ShellCase {
    // Used as the googletest name of the case, so it may hold only letters, digits and
    // underscores. The rows fill this struct by position, so the order of the fields matters.
    const char* name;
    // Run by bash in a new directory that holds f.lst with two lines and an empty e.lst. A command
    // that cares about the program's status has to print it, because the test does not look at the
    // status of bash.
    std::string command;  // $G is quorbel-group
    std::string out;      // what the command's standard output shows
    // Compared whole with standard error, so an empty string means that nothing may be written
    // there.
    std::string err;
    // File name to exact bytes after the run. A file that is not listed is not checked, and an
    // empty map checks none.
    std::map<std::string, std::string> files_after;
};

// Separate from GroupRun because its rows are shell commands and are also checked by what they
// leave in the directory.
class GroupInShell : public ::testing::TestWithParam<ShellCase> {};

// Every case gets its own directory, so output appended to f.lst in one case cannot reach the
// next.
TEST_P(GroupInShell, WritesExactlyThis) {
    const ShellCase& c = GetParam();
    TempDir directory;
    directory.write("f.lst", "Smith\nSmyth\n");
    directory.write("e.lst", "");
    ProgramCall call;
    call.arguments = {"-c", c.command};
    // Passing the path as a variable lets the commands write "$G" in double quotes, with no need
    // to paste the path into the shell text and quote it there.
    call.environment = {{"G", QUORBEL_GROUP_BINARY}};
    const ProgramRun run = run_program("/bin/bash", call, directory.path());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // The name is added to the failure message, since the bytes alone would not tell which file
    // differs.
    for (const auto& [name, bytes] : c.files_after) EXPECT_EQ(directory.read(name), bytes) << name;
}

// With >> the shell opens f.lst for appending and leaves its content, so a program that read on
// while writing would meet its own output. The unchanged bytes in the last column show that
// nothing was added before the refusal. In the last row the pattern f* matches f1 to f100 and
// f.lst, 101 files against a limit of 32 descriptors. Smith0, Smith1 and Smith2 share the key of
// Smith, so the single group has 100 + 2 = 102 lines.
INSTANTIATE_TEST_SUITE_P(
    Inputs, GroupInShell,
    ::testing::Values(
        ShellCase{"AFileAppendedToByItsOwnOutput", "\"$G\" -k f.lst >> f.lst; echo $?", "2\n",
                  "quorbel-group: f.lst: input file is output file\n", {{"f.lst", "Smith\nSmyth\n"}}},
        ShellCase{"StandardInputAppendedToByItsOwnOutput", "\"$G\" -k < f.lst >> f.lst; echo $?", "2\n",
                  "quorbel-group: standard input: input file is output file\n", {{"f.lst", "Smith\nSmyth\n"}}},
        ShellCase{"GroupsOfAFileAppendedToByTheirOwnOutput", "\"$G\" e.lst f.lst >> f.lst; echo $?", "2\n",
                  "quorbel-group: f.lst: input file is output file\n", {{"f.lst", "Smith\nSmyth\n"}}},
        ShellCase{"AnEmptyInputIsNotRefused", "\"$G\" -k e.lst >> e.lst; echo $?", "0\n", "", {{"e.lst", ""}}},
        ShellCase{"MoreFilesThanDescriptors",
                  "for i in $(seq 100); do echo Smith$((i % 3)) > f$i; done; ulimit -n 32; \"$G\" f* | wc -l", "102\n", "", {}}),
    [](const ::testing::TestParamInfo<ShellCase>& info) { return std::string(info.param.name); });

// The example list many times over, each copy a little different.
std::string big_list(std::size_t copies) {
    // The list is read from the source tree, so the tests built on big_list depend on
    // examples/names.lst. Line counts given elsewhere follow from its 300 lines: 3 copies make 900
    // lines.
    const std::string names = testing_support::read_file(std::string(SOURCE_DIR) + "/examples/names.lst");
    std::string list;
    for (std::size_t copy = 0; copy < copies; ++copy) {
        for (std::size_t start = 0; start < names.size();) {
            // Relies on a line end after the last name too, because the next line is taken to
            // start at end + 1.
            std::size_t end = names.find('\n', start);
            std::string line = names.substr(start, end - start);
            start = end + 1;
            // Every third copy, starting with copy 1, gets a blank and a digit after each name:
            // copy 1 adds " 1", copy 4 adds " 4" and copy 7 adds " 0". The text goes in before a
            // final CR, so "Smyth" CR becomes "Smyth 1" CR and the line still ends in CR LF.
            if (copy % 3 == 1) line.insert(line.size() - (line.ends_with('\r') ? 1 : 0), " " + std::to_string(copy % 7));
            list += line + '\n';
        }
    }
    return list;
}

using KeyedLines = std::map<std::string, std::vector<std::string>>;

// Key lines of quorbel, gathered by key: the key is what stands before "="
// without its padding.
// One line a member, KEY TAB LINE, keys in order and members in input order.
std::string as_text(const KeyedLines& keyed) {
    // The map sorts by key, so the order in which either program wrote its keys is lost and the
    // two results can be compared as plain text. Within a key the order of the lines still counts,
    // so swapped members show up as a difference.
    std::string text;
    for (const auto& [key, lines] : keyed) {
        for (const std::string& line : lines) text += key + "\t" + line + "\n";
    }
    return text;
}

KeyedLines gathered_from_quorbel(const std::string& out) {
    KeyedLines keyed;
    for (std::size_t start = 0; start < out.size();) {
        // Lines from quorbel end in CR LF. Searching for the pair, and stepping over both bytes,
        // keeps a lone CR inside a line as part of its text.
        const std::size_t end = out.find("\r\n", start);
        const std::string line = out.substr(start, end - start);
        start = end + 2;
        // The first equals sign ends the key; later ones belong to the text and stay in it.
        const std::size_t equals = line.find('=');
        std::string key = line.substr(0, equals);
        // Cuts the blanks that pad the key: in "JN" with two blanks the last other character is at
        // 1, so the key is erased from 2 on. When the key is all blanks, find_last_not_of gives
        // npos, adding 1 wraps to 0, and the whole key is erased.
        key.erase(key.find_last_not_of(' ') + 1);
        // A line without a key is dropped here, while gathered_from_groups files it under the
        // empty key. The two results therefore agree only for a list in which every line has a
        // key.
        if (!key.empty()) keyed[key].push_back(line.substr(equals + 1));
    }
    return keyed;
}

// The counterpart for TSV groups. It drops the group number and the size and keeps key and text,
// so it can be compared with what gathered_from_quorbel returns. A heading line would be taken for
// a member, so a caller has to cut it off first.
KeyedLines gathered_from_groups(const std::string& out) {
    KeyedLines keyed;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        // Skips two tabs. In "1", "3", "SM0", "Smith" joined by tabs, the tabs are at 1, 3 and 7,
        // so key_at is 4.
        const std::size_t key_at = line.find('\t', line.find('\t') + 1) + 1;
        // For the same line text_at is 8. Later tabs are not looked for, so a text with tabs in it
        // stays whole.
        const std::size_t text_at = line.find('\t', key_at) + 1;
        // The key's length is text_at - 1 - key_at, here 8 - 1 - 4 = 3, which gives SM0. For an
        // empty key the length is 0 and the line goes under the empty string.
        keyed[line.substr(key_at, text_at - 1 - key_at)].push_back(line.substr(text_at));
    }
    return keyed;
}

// Without folding, the keys are exactly quorbel's, bytes 128-255 and all.
TEST(GroupsAreQuorbelsKeys, GatheredForEveryLineOfAList) {
    TempDir directory;
    // Both programs run in this directory, and it is named QUORBEL.DIC so that they find it there
    // without an option. The keys compared then include the effect of the dictionary.
    directory.write("QUORBEL.DIC", testing_support::read_file(std::string(SOURCE_DIR) + "/examples/QUORBEL.DIC"));
    GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    directory.write("l.lst", big_list(30));  // 9,000 lines, none longer than 127 characters
    GCC_RESTRICT_FALSE_POSITIVE_END
    for (const std::string switches : {"", "r", "v"}) {
        SCOPED_TRACE("switches " + switches);
        ProgramCall keyed;
        // Goes through a shell because quorbel gets the list on standard input by redirection.
        // With no switches nothing is added, not even a lone dash, which would be an argument of
        // its own.
        keyed.arguments = {"-c", std::string("'") + QUORBEL_BINARY + "' " + (switches.empty() ? "" : "-" + switches) +
                                     " < l.lst 2>/dev/null"};
        const ProgramRun quorbel = run_program("/bin/sh", keyed, directory.path());
        ProgramCall grouped;
        // -a is needed because quorbel's output has keys that occur once, and groups of one line
        // are otherwise left out. --no-fold keeps the text as bytes, as quorbel sees it.
        grouped.arguments = {"-a", "--no-fold", "l.lst"};
        if (!switches.empty()) grouped.arguments.push_back("-" + switches);
        const ProgramRun groups = run_program(QUORBEL_GROUP_BINARY, grouped, directory.path());
        // Stops here on a failure, because the comparison below would then report nothing but
        // missing lines.
        ASSERT_EQ(groups.status, 0) << groups.err;
        const KeyedLines expected = gathered_from_quorbel(quorbel.out);
        // Guards the comparison: if quorbel wrote nothing, for instance because it could not
        // start, two empty results might pass as equal. Its messages go to /dev/null, so this
        // check is what shows the trouble.
        EXPECT_GT(expected.size(), 100u);
        EXPECT_TRUE(same_output(as_text(gathered_from_groups(groups.out)), as_text(expected)));
    }
}

// A named regular file is read whole and its lines kept where they lie;
// standard input comes in blocks and is copied. Both give the same bytes:
// lines across every block edge, CR LF, a last line without LF, a UTF-8
// mark, UTF-16, CSV records with quoted line breaks, two files in turn.
// A file is read whole a piece of 2 MiB at a time, handed on at its last
// line end: files of several pieces, with a line longer than a piece, a
// quoted field open across a piece's end, and UTF-16 (whose LF is a byte
// of a pair). The values of CSV records are split by the key workers when
// the file is read whole: plain records and quoted ones, line breaks and
// doubled quotes in quotes, text after a closing quote, CR LF, a lone CR,
// empty lines and fields, a quote inside an unquoted field, short records,
// the first record of a file, a quote left open to the end.
TEST(WholeFiles, GiveWhatTheSameBytesThroughAPipeGive) {
    TempDir directory;
    GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    const std::string list = big_list(400);  // 120,000 lines, 2.6 MB: many blocks
    GCC_RESTRICT_FALSE_POSITIVE_END
    std::string csv = "id,name\n";
    // Each record spans two lines: record 0 is 0, a comma, then "Smith", a line break and "Jon 0"
    // in quotes, then CR LF. A reader that cut at every LF would split it.
    for (int i = 0; i < 5'000; ++i) csv += std::to_string(i) + ",\"Smith\nJon " + std::to_string(i % 13) + "\"\r\n";
    std::string utf16 = "\xff\xfe";
    // Each character is followed by a zero byte, which is UTF-16 with the low byte first, to match
    // the mark FF FE. The braces matter: they build a string of two characters, whereas
    // parentheses would mean c as a count of NULs.
    for (const char c : std::string("Smith\nSmyth\nJones\n")) utf16 += std::string{c, '\0'};
    std::string long_csv = "id,name\n";
    for (int i = 0; i < 60'000; ++i) long_csv += std::to_string(i) + ",\"Smith,\nJon " + std::to_string(i % 13) + "\"\n";
    std::string big_utf16 = "\xff\xfe";
    // Two bytes for each byte of the list, so the file is twice as large as the list, about 5.2
    // MB, and takes several pieces of 2 MiB.
    for (const char c : list) big_utf16 += std::string{c, '\0'};
    // 5,242,880 bytes without a line end, which is two and a half pieces, so at least one whole
    // piece has no line end to be cut at.
    const std::string long_line(5 << 20, 'x');
    std::string mixed_csv;
    for (int i = 0; i < 40'000; ++i) {
        // The order of the records matters: the first one becomes the header in the case that asks
        // for the column John.
        static constexpr std::array<const char*, 15> records = {
            "Smith,John,x\n", "Smyth,Jon\r\n", "\n", "Jo\rnes,Ann,y\n", "\"Smith, J\",Bob,z\n",
            "Smith\"s,Al,w\n", ",,\n", "Brown\n", "Braun,,Leeds,\"LS1\"\r\n", "\"Smith\nJon\",x\n",
            "\"Sm\"\"ith\",\"Jo\"\"n\"\n", "\"Smith\"son,Ann\"s,z\n", "a,\"Smith\r\n,\",w\r\n", "a,\"b,\"Brown\"\n",
            "\"Smith\"\",\nJon\",x\n"};
        // Puts a digit field in front, so the records above begin at field 2, which is the one
        // most cases select. The digit repeats after 7 records and the record after 15, so a pair
        // returns after 105. The first record reads 0,Smith,John,x, and with --header that makes
        // John the name of column 3.
        mixed_csv += std::to_string(i % 7) + "," + records[i % records.size()];
    }
    // Each case is the bytes of the input and the options for both runs. Two cases append a record
    // to mixed_csv: one without a final line end, and one with a quote still open at the end of
    // the input.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {list + "Smith without an end", {}},
        {list + list + "Smith " + long_line + "\n" + list, {"--format=json"}},
        {list + long_line, {}},
        {long_csv, {"--csv", "--header", "-f", "name"}},
        {mixed_csv, {"--csv", "-f", "2"}},
        {mixed_csv, {"--csv", "-a"}},
        {mixed_csv, {"--csv", "-f", "2-3,1", "--format=json"}},
        {mixed_csv, {"--csv", "--header", "-f", "John", "--format=tsv"}},
        {mixed_csv + "9,Smith", {"--csv", "-f", "3,2", "-r"}},
        {mixed_csv + "9,\"Smith\nJones", {"--csv", "-f", "2", "--format=csv"}},
        {big_utf16, {"-a"}},
        {"\xef\xbb\xbfSmith\r\nSmyth\r\n" + list, {"-k"}},
        {utf16, {}},
        {csv, {"--csv", "--header", "-f", "name"}},
        {list, {"--format=json"}},
    };
    for (const auto& [bytes, options] : cases) {
        // The same name is written anew for each case, so the program's arguments differ by
        // nothing but the options.
        directory.write("in.lst", bytes);
        ProgramCall from_file;
        from_file.arguments = options;
        from_file.arguments.push_back("in.lst");
        ProgramCall from_pipe;
        from_pipe.arguments = options;
        from_pipe.input = bytes;
        const ProgramRun file_run = run_program(QUORBEL_GROUP_BINARY, from_file, directory.path());
        const ProgramRun pipe_run = run_program(QUORBEL_GROUP_BINARY, from_pipe, directory.path());
        ASSERT_EQ(file_run.status, 0) << file_run.err;
        // The number of options is a small hint to which case failed; the outputs are too large to
        // print whole.
        EXPECT_TRUE(same_output(file_run.out, pipe_run.out)) << options.size();
        // Two runs that both wrote nothing would compare equal, so the output must also have some
        // size.
        EXPECT_GT(file_run.out.size(), 20u);
    }
    // Two files in turn, the first read whole, the second too.
    directory.write("a.lst", list);
    // Ends without a line end, and list ends with one, so the two files in turn hold the same
    // lines as the joined text sent through the pipe below.
    directory.write("b.lst", "Smith\nSmyth");
    ProgramCall two;
    two.arguments = {"a.lst", "b.lst"};
    ProgramCall joined;
    joined.input = list + "Smith\nSmyth";
    EXPECT_TRUE(same_output(run_program(QUORBEL_GROUP_BINARY, two, directory.path()).out,
                            run_program(QUORBEL_GROUP_BINARY, joined, directory.path()).out));
    // A UTF-16 file between two others, against the same files through pipes.
    directory.write("u.lst", utf16);
    ProgramCall three_files;
    // The UTF-16 file stands in the middle, so reading has to change encoding at one file's start
    // and change back at the next.
    three_files.arguments = {"a.lst", "u.lst", "b.lst"};
    ProgramCall three_pipes;
    // Process substitution gives each file as a pipe with a name of its own, which is why bash is
    // used. One joined pipe would not do here: the byte-order mark of u.lst would then lie in the
    // middle of the input.
    three_pipes.arguments = {"-c", "exec \"$G\" <(cat a.lst) <(cat u.lst) <(cat b.lst)"};
    three_pipes.environment = {{"G", QUORBEL_GROUP_BINARY}};
    const ProgramRun from_files = run_program(QUORBEL_GROUP_BINARY, three_files, directory.path());
    ASSERT_EQ(from_files.status, 0) << from_files.err;
    EXPECT_TRUE(same_output(from_files.out, run_program("/bin/bash", three_pipes, directory.path()).out));
}

// A file read whole is mapped, so its lines are the page cache's: one cut
// short by another program while the run still reads them gives zeros
// where its bytes were, never a fault, and the run ends with the input
// named and status 2. The groups are written only once all is read: the
// output's first line shows the reading is done, and the file is emptied
// before the rest (far more than any buffer holds) is taken.
TEST(WholeFiles, OneCutShortWhileItIsReadIsReported) {
    // The zeros are mapped while other threads read on: by design.
    if (testing_support::UNDER_THREAD_SANITIZER) GTEST_SKIP() << "ThreadSanitizer takes the mapping of zeros for a racing write";
    TempDir directory;
    GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    directory.write("in.lst", big_list(2'000));  // 600,000 lines, 13 MB
    GCC_RESTRICT_FALSE_POSITIVE_END
    ProgramCall call;
    // The status goes to standard error because standard output is the pipe. On the right side,
    // read takes the first line, the null command with > empties in.lst, and only then does cat
    // take the rest. Bash reads a pipe byte by byte here, so read leaves everything after the
    // first line for cat. That first line is not copied to out.
    call.arguments = {"-c", "{ \"$G\" -a in.lst; echo \"status $?\" >&2; } | { IFS= read -r first; : > in.lst; cat; } > out"};
    call.environment = {{"G", QUORBEL_GROUP_BINARY}};
    const ProgramRun run = run_program("/bin/bash", call, directory.path());
    // The whole of standard error is compared, so a crash message from the shell or a second
    // report would fail the test as well.
    EXPECT_EQ(run.err, "quorbel-group: in.lst: file changed while it was read\nstatus 2\n");
    // More than 1 MiB came after the file was emptied, well over what a pipe holds by default. So
    // the program really went on writing lines after the cut and did not just stop.
    EXPECT_GT(directory.read("out").size(), std::size_t{1} << 20);
}

TEST(GroupsAsJson, EveryLineParsesAndCarriesValidUtf8) {
    // A machine without this Python skips the test; the parser is needed for the check but not for
    // the program.
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to parse the JSON";
    TempDir directory;
    GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    directory.write("l.lst", big_list(3) + "Zo\x81\x8d\x8f\x90\x9d \xc0\xff\xc3\nZed\x01\"\\\n");
    GCC_RESTRICT_FALSE_POSITIVE_END
    ProgramCall call;
    // The Python text stands in single quotes for the shell, so it uses double quotes throughout.
    // decode raises an error on bytes that are not UTF-8, and json.loads on a line that is not
    // JSON. The members are gathered by line number, so a number used twice would make the count
    // come out too small.
    call.arguments = {"-c", std::string("'") + QUORBEL_GROUP_BINARY +
                                "' -a --format=json l.lst | /usr/bin/python3 -c 'import json, sys\n"
                                "lines = sys.stdin.buffer.read().decode(\"utf-8\").split(\"\\n\")\n"
                                "assert lines.pop() == \"\"\n"
                                "members = {m[\"line\"]: m[\"text\"] for l in lines for m in json.loads(l)[\"members\"]}\n"
                                "print(len(members), ascii(members[901]), ascii(members[902]))'"};
    const ProgramRun run = run_program("/bin/sh", call, directory.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, R"(902 'Zo\x81\x8d\x8f\x90\x9d \xc0\xff\xc3' 'Zed\x01"\\')" "\n");
}

// Covers the ways a record can be awkward: a delimiter in quotes, doubled quotes, a line break in
// quotes, both kinds of line end, and a last record one field short. In the expected output each
// record ends in LF, whatever ended it before, while the CR LF inside the quotes stays in CSV and
// becomes a backslash and n in TSV.
const std::string CUSTOMERS = "first,last,city\r\n"
                              "John,Smith,\"Leeds, UK\"\r\n"
                              "Jon,Smyth,\"York \"\"North\"\"\"\r\n"
                              "\"Ann\r\nMarie\",Jones,x\n"
                              "Anne Marie,Jones\n";

// With --csv the output is CSV unless --format says otherwise, and new columns go in front of the
// record as it was read. Keys of the chosen fields are joined in the order of -f: John, Smith
// gives JNSM0. Under --header a name is matched exactly, or without regard to case when one column
// alone fits. A number is a position, but it is refused when it is also the name of a different
// column: 2 in the header first,last,2 could mean field 2 or column 3.
INSTANTIATE_TEST_SUITE_P(
    Csv, GroupRun,
    ::testing::Values(
        EndToEndCase{.name = "RecordsAsReadUnderTheHeader", .arguments = {"--csv", "--header", "-f", "first,last"},
                     .input = CUSTOMERS,
                     .out = "group,group_size,group_key,first,last,city\n"
                            "1,2,JNSM0,John,Smith,\"Leeds, UK\"\n"
                            "1,2,JNSM0,Jon,Smyth,\"York \"\"North\"\"\"\n"
                            "2,2,ANMRJN,\"Ann\r\nMarie\",Jones,x\n"
                            "2,2,ANMRJN,Anne Marie,Jones\n"},
        EndToEndCase{.name = "TsvWritesALineBreakInARecordAsBackslashN",
                     .arguments = {"--csv", "--header", "-f", "first,last", "--format=tsv"}, .input = CUSTOMERS,
                     .out = "group\tsize\tkey\tfirst,last,city\n"
                            "1\t2\tJNSM0\tJohn,Smith,\"Leeds, UK\"\n"
                            "1\t2\tJNSM0\tJon,Smyth,\"York \"\"North\"\"\"\n"
                            "2\t2\tANMRJN\t\"Ann\\nMarie\",Jones,x\n"
                            "2\t2\tANMRJN\tAnne Marie,Jones\n"},
        EndToEndCase{.name = "EveryRecordOnceWithEmptyKeysEachAlone",
                     .arguments = {"--no-dictionary", "-a", "--csv", "--header", "-f", "first,last"},
                     .input = "id,first,last\n1,John,Smith\n2,,\n3,123,456\n",
                     .out = "group,group_size,group_key,id,first,last\n1,1,JNSM0,1,John,Smith\n2,1,,2,,\n3,1,,3,123,456\n"},
        EndToEndCase{.name = "QuotedDelimitersAndDoubledQuotesAreValues", .arguments = {"--csv", "-f", "2", "-k"},
                     .input = "1,\"Smith, John\"\n2,\"O\"\"Brien\"\n", .out = "SM0JN,1,\"Smith, John\"\nOBRN,2,\"O\"\"Brien\"\n"},
        EndToEndCase{.name = "FieldsByNumberAndAMissingOneIsEmpty", .arguments = {"--csv", "-f", "3,1", "-k"},
                     .input = "John,x,Smith\nJon\n", .out = "SM0JN,John,x,Smith\nJN,Jon\n"},
        EndToEndCase{.name = "AnUnclosedQuoteRunsToTheEndAsOneRecord", .arguments = {"--csv", "-k"},
                     .input = "a,\"b\nc\nd", .out = "ABKT,a,\"b\nc\nd\n"},
        EndToEndCase{.name = "KeysAsTsvWriteLineBreaksAndBackslashesEscaped", .arguments = {"--csv", "-k", "--format=tsv"},
                     .input = "a\\n,\"b\r\nc\"\n", .out = "ANBK\ta\\\\n,\"b\\nc\"\n"},
        EndToEndCase{.name = "KeysAsCsvUnderTheHeader", .arguments = {"--csv", "--header", "-k"},
                     .input = "name,city\n\"Smith, J\",York\n", .out = "key,name,city\nSM0JYRK,\"Smith, J\",York\n"},
        EndToEndCase{.name = "ALoneCrEndsTheKeyTextOfACsvValue", .arguments = {"--csv", "-k", "-f", "1,2"},
                     .input = "\"Smith\rX\",Jones\r\nJon,\"Ann\r\nMarie\"\nSmith\r",
                     .out = "SM0JN,\"Smith\rX\",Jones\nJNNMR,Jon,\"Ann\r\nMarie\"\nSM0,Smith\r\n"},
        EndToEndCase{.name = "KeysAsCsvWhenTheFormatSaysSo", .arguments = {"--format=csv", "--csv", "-k"},
                     .input = "Smith,1\n", .out = "SM0,Smith,1\n"},
        EndToEndCase{.name = "KeysOfCsvAsJsonStayAsTheyWere", .arguments = {"--csv", "-k", "--format=json"},
                     .input = "Smith,1\n", .out = "\"SM0\"\t{\"line\":1,\"text\":\"Smith,1\"}\n"},
        EndToEndCase{.name = "KeysAsCsvOfAHeaderAlone", .arguments = {"--csv", "--header", "-k"},
                     .input = "name,city\n", .out = "key,name,city\n"},
        EndToEndCase{.name = "AKeyThatNeedsQuotesInCsv", .arguments = {"--csv", "-k", "-v", "-D", "q.dic"},
                     .input = "x\n", .files = {{"q.dic", "[sub]\nX=A,\"B\n"}}, .out = "\"A,\"\"B\",x\n"},
        EndToEndCase{.name = "EveryFilesHeaderIsSkippedTheFirstWritten", .arguments = {"--csv", "--header", "a.csv", "b.csv"},
                     .files = {{"a.csv", "name\nSmith\n"}, {"b.csv", "who\nSmyth\n"}},
                     .out = "group,group_size,group_key,name\n1,2,SM0,Smith\n1,2,SM0,Smyth\n"},
        EndToEndCase{.name = "AHeaderOfPlainLines", .arguments = {"--header", "-t", ";", "-f", "last"},
                     .input = "first;last\nJohn;Smith\nJon;Smyth\n",
                     .out = "group\tsize\tkey\tfirst;last\n1\t2\tSM0\tJohn;Smith\n1\t2\tSM0\tJon;Smyth\n"},
        EndToEndCase{.name = "JsonTextIsTheRecordAsRead", .arguments = {"--csv", "--format=json", "-a"},
                     .input = "\"Smith\r\nJ\",1\n",
                     .out = "{\"group\":1,\"size\":1,\"key\":\"SM0J\",\"members\":[{\"line\":1,"
                            "\"text\":\"\\\"Smith\\u000d\\u000aJ\\\",1\"}]}\n"},
        EndToEndCase{.name = "AHeaderNamingAMissingColumn", .arguments = {"--csv", "--header", "-f", "first,surname"},
                     .input = CUSTOMERS,
                     .err = "quorbel-group: no column 'surname' in the header of standard input; "
                            "its columns are: first, last, city\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "AMisspeltColumnOfANamedFile", .arguments = {"--csv", "--header", "-f", "frist,last", "c.csv"},
                     .files = {{"c.csv", "id,first,last,email,city\n1,John,Smith,j@x.org,Leeds\n"}},
                     .err = "quorbel-group: no column 'frist' in the header of c.csv; "
                            "its columns are: id, first, last, email, city\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "ANumberThatNamesAnotherColumn", .arguments = {"--csv", "--header", "-f", "first,2", "-k", "b.csv"},
                     .files = {{"b.csv", "first,last,2\nJohn,Smith,Jones\n"}},
                     .err = "quorbel-group: '2' is both the name of column 3 and the number of field 2 in the header of b.csv; "
                            "its columns are: first, last, 2\nTry 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "ANumberThatNamesAnotherColumnAmongNumbers", .arguments = {"--csv", "--header", "-f", "2,1", "-k"},
                     .input = "first,last,2\nJohn,Smith,Jones\n",
                     .err = "quorbel-group: '2' is both the name of column 3 and the number of field 2 in the header of standard "
                            "input; its columns are: first, last, 2\nTry 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "ANumberThatNamesItsOwnColumn", .arguments = {"--csv", "--header", "-f", "3", "-k"},
                     .input = "first,last,3\nJohn,Smith,Jones\n", .out = "key,first,last,3\nJN,John,Smith,Jones\n"},
        EndToEndCase{.name = "NumbersThatNameNoColumnArePositions", .arguments = {"--csv", "--header", "-f", "2,1", "-k"},
                     .input = "a,b\nJohn,Smith\n", .out = "key,a,b\nSM0JN,John,Smith\n"},
        EndToEndCase{.name = "ColumnNamesMatchWhatEverTheirCaseWhenOnlyOneCan",
                     .arguments = {"--csv", "--header", "-f", "FIRST,Last", "-k"}, .input = "First,last\nJohn,Smith\n",
                     .out = "key,First,last\nJNSM0,John,Smith\n"},
        EndToEndCase{.name = "ANameThatMatchesTwoColumnsButForCaseMatchesNone",
                     .arguments = {"--csv", "--header", "-f", "first", "-k"}, .input = "FIRST,First\nJohn,Smith\n",
                     .err = "quorbel-group: no column 'first' in the header of standard input; its columns are: FIRST, First\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "AHeaderOfOneColumnHoldingCommasAsksForCsv", .arguments = {"--header", "-f", "first"},
                     .input = "id,first,last\n1,John,Smith\n",
                     .err = "quorbel-group: no column 'first' in the header of standard input; "
                            "its columns are: id,first,last (is this CSV? try --csv)\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "ColumnNamesNeedAHeader", .arguments = {"--csv", "-f", "first"}, .input = CUSTOMERS,
                     .err = "quorbel-group: invalid argument 'first' for '--fields'\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "CsvFormatNeedsCsvInput", .arguments = {"--format=csv"}, .input = CUSTOMERS,
                     .err = "quorbel-group: --format=csv needs --csv\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1}),
    testing_support::case_name);

// Checks the example files themselves, so an edit to examples/customers.csv or
// examples/QUORBEL.DIC can make this fail.
TEST(GroupsOfCsv, TheExampleCustomersJoinNicknamesAndSoundAlikes) {
    TempDir directory;
    for (const char* name : {"customers.csv", "QUORBEL.DIC"})
        directory.write(name, testing_support::read_file(std::string(SOURCE_DIR) + "/examples/" + name));
    ProgramCall call;
    // TSV is asked for because gathered_from_groups splits at tabs and takes one line for each
    // member; TSV also writes a line break within a record as an escape.
    call.arguments = {"--csv", "--header", "-f", "first,last", "--format=tsv", "customers.csv"};
    const ProgramRun run = run_program(QUORBEL_GROUP_BINARY, call, directory.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The output begins with the heading line that --header brings, so everything up to the first
    // LF is cut off.
    const KeyedLines groups = gathered_from_groups(run.out.substr(run.out.find('\n') + 1));
    // Finds the key of the group that holds a given customer. The commas around the two names pin
    // them to whole fields, so Smith does not match Smithe; the names must therefore have a column
    // before and after them.
    const auto group_of = [&](const std::string& first, const std::string& last) {
        for (const auto& [key, members] : groups) {
            for (const std::string& member : members) {
                if (member.find("," + first + "," + last + ",") != std::string::npos) return key;
            }
        }
        // Written as a std::string because both returns of the lambda must have the same type for
        // its result to be deduced.
        return std::string("none");
    };
    EXPECT_EQ(group_of("Bill", "Smith"), group_of("William", "Smith"));
    EXPECT_EQ(group_of("William", "Smyth"), group_of("William", "Smith"));
    // Without this check the two comparisons above would pass when none of these customers was
    // found, as "none" equals "none".
    EXPECT_NE(group_of("William", "Smith"), "none");
    // Shows that the equalities do not come from all records having fallen into one group.
    EXPECT_NE(group_of("William", "Smith"), group_of("Robert", "Jones"));
}

// The key quorbel-group gives each line of `input` with these options.
std::vector<std::string> keys_of(const std::string& input, std::vector<std::string> options = {},
                                 std::map<std::string, std::string> files = {}) {
    // A new directory for each call, so a dictionary given in files affects that call alone.
    TempDir directory;
    for (const auto& [name, bytes] : files) directory.write(name, bytes);
    directory.write("in.txt", input);
    ProgramCall call;
    call.arguments = std::move(options);
    // Added after the caller's options. The result is read as TSV below, so options that choose
    // another format do not fit this helper.
    call.arguments.insert(call.arguments.end(), {"-k", "in.txt"});
    const ProgramRun run = run_program(QUORBEL_GROUP_BINARY, call, directory.path());
    // An EXPECT and not an ASSERT, because googletest's ASSERT macros return without a value and
    // this function has to return one.
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> keys;
    for (std::size_t start = 0; start < run.out.size();) {
        const std::size_t end = run.out.find('\n', start);
        // The key runs up to the first tab of the line. A line with an empty key gives an empty
        // string, so the result keeps one entry for each line and its indexes match those of the
        // input.
        keys.push_back(run.out.substr(start, run.out.find('\t', start) - start));
        start = end + 1;
    }
    return keys;
}

// Pairs of one name, as written in its script and in Latin letters.
const std::vector<std::pair<std::string, std::string>> SAME_NAMES = {
    {"José García", "Jose Garcia"}, {"François Dubois", "Francois Dubois"}, {"Łukasz Nowak", "Lukasz Nowak"},
    {"Øster", "Oster"},             {"Müller", "Muller"},                   {"Straße", "Strasse"},
    {"Nguyễn Văn An", "Nguyen Van An"}, {"Иванов", "Ivanov"},              {"Ελένη", "Eleni"},
    {"张伟", "Zhang Wei"},
};

TEST(Folding, EveryScriptIsKeyedByItsLatinForm) {
    for (const auto& [native, latin] : SAME_NAMES) {
        SCOPED_TRACE(native);
        const std::vector<std::string> keys = keys_of(native + "\n" + latin + "\n");
        // Must stop the test on failure, since the next lines read keys[0] and keys[1].
        ASSERT_EQ(keys.size(), 2u);
        // Text that cannot be turned into Latin letters has an empty key, and two empty keys would
        // pass the comparison below.
        EXPECT_FALSE(keys[0].empty());
        EXPECT_EQ(keys[0], keys[1]);
    }
}

TEST(Folding, Windows1252AndUtf16GiveTheKeysOfTheirUtf8Forms) {
    std::string utf8;
    for (const auto& [native, latin] : SAME_NAMES) utf8 += native + "\n";
    const std::vector<std::string> expected = keys_of(utf8);
    // The literals are split after \xed and \xdf because a hex escape takes in every hex digit
    // that follows, and the a and e there are such digits. The five names are those of SAME_NAMES
    // at 0, 1, 3, 4 and 5; Łukasz is left out because Windows-1252 has no Ł.
    const std::string cp1252 = "Jos\xe9 Garc\xed" "a\nFran\xe7ois Dubois\n\xd8ster\nM\xfcller\nStra\xdf" "e\n";
    const std::vector<std::string> from_1252 = keys_of(cp1252);
    EXPECT_EQ(from_1252, (std::vector<std::string>{expected[0], expected[1], expected[3], expected[4], expected[5]}));
    // UTF-16 both ways round, with a byte-order mark, and without one when asked for.
    std::string little = "\xff\xfe", big = "\xfe\xff", bare, bare_big;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte of a UTF-8 sequence tells its length: below 0x80 is one byte, below 0xE0
        // two, below 0xF0 three, and otherwise four. The loop relies on the names above being well
        // formed.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the value bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
        // and 0x07 for four. For é, bytes C3 A9, this leaves 3; the next step shifts it by 6 and
        // adds 0x29, which gives 0xE9.
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        ASSERT_LT(c, 0x10000u);  // the names above need no surrogates
        // Low byte first, so é becomes E9 00; the big-endian strings get 00 E9. The strings
        // without a mark hold the same pairs.
        little += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        big += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
        bare += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        bare_big += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    }
    EXPECT_EQ(keys_of(little), expected);
    EXPECT_EQ(keys_of(big), expected);
    EXPECT_EQ(keys_of(bare, {"--encoding=utf-16"}), expected);
    // Without a mark, told by the NULs of its Latin letters.
    EXPECT_EQ(keys_of(bare), expected);
    // The byte order has to be found as well: Latin letters have their zero byte first here and
    // second in the other form.
    EXPECT_EQ(keys_of(bare_big), expected);
}

// UTF-16 input is written as UTF-8 without its mark, and a lone surrogate or odd last byte becomes
// EF BF BD. Other input is written back byte for byte unless --output-encoding=utf-8 is given. A
// UTF-8 mark is dropped at the start of a file, but the one before Bob on a second line is kept.
// Strings with NULs carry their length, which must follow any change of the bytes. Some literals
// are split so that a letter after a hex escape is not read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Folding, GroupRun,
    ::testing::Values(
        EndToEndCase{.name = "Utf16IsWrittenAsUtf8WithoutItsMark", .arguments = {"-k"},
                     .input = std::string("\xff\xfeJ\x00o\x00s\x00\xe9\x00\n\x00", 12),
                     .out = "JS\tJos\xc3\xa9\n"},
        EndToEndCase{.name = "Utf16WithoutAMarkIsToldByItsNuls", .arguments = {"-a"},
                     .input = std::string("S\0m\0i\0t\0h\0\n\0S\0m\0y\0t\0h\0\n\0J\0o\0n\0e\0s\0\n\0", 36),
                     .out = "1\t2\tSM0\tSmith\n1\t2\tSM0\tSmyth\n2\t1\tJN\tJones\n"},
        EndToEndCase{.name = "BigEndianUtf16WithoutAMark", .arguments = {"-k"},
                     .input = std::string("\0B\0o\0b\0\n", 8), .out = "BB\tBob\n"},
        EndToEndCase{.name = "TooFewNulsForUtf16", .arguments = {"-k"},
                     .input = std::string("Smith Jones\0x\n", 14), .out = std::string("SM0JN\tSmith Jones\0x\n", 20)},
        EndToEndCase{.name = "AUtf8MarkIsDroppedAtTheStartOfEachFile", .arguments = {"-k", "a.lst", "b.lst"},
                     .files = {{"a.lst", "\xef\xbb\xbf" "Smith\n"}, {"b.lst", "\xef\xbb\xbf" "Jones\n\xef\xbb\xbf" "Bob\n"}},
                     .out = "SM0\tSmith\nJN\tJones\nBB\t\xef\xbb\xbf" "Bob\n"},
        // A piece that goes on from earlier bytes of its file begins nowhere
        // near a byte-order mark: FF FE there is "ÿþ" of Windows-1252, EF BB
        // BF three letters, and NULs are bytes.
        EndToEndCase{.name = "AContinuedPieceTakesNoMarkForOne", .arguments = {"-k", "--continued", "-a"},
                     .input = "\xff\xfeSmyth\n\xef\xbb\xbfJones\n", .out = "0SM0\t\xff\xfeSmyth\nJN\t\xef\xbb\xbfJones\n"},
        EndToEndCase{.name = "AContinuedPieceIsNeverTakenForUtf16", .arguments = {"-k", "--continued"},
                     .input = std::string("S\0m\0\n\0", 6), .out = std::string("\tS\0m\0\n\t\0\n", 9)},
        EndToEndCase{.name = "AContinuedPieceOfUtf16", .arguments = {"--continued", "--encoding=utf-16"},
                     .err = "quorbel-group: --continued cannot be used with --encoding=utf-16\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "AUtf8MarkIsDroppedInUtf8Mode", .arguments = {"-k", "--encoding=utf-8"},
                     .input = "\xef\xbb\xbfSmith\n", .out = "SM0\tSmith\n"},
        EndToEndCase{.name = "AUtf8MarkIsTextInWindows1252Mode", .arguments = {"-k", "--encoding=windows-1252"},
                     .input = "\xef\xbb\xbfSmith\n", .out = "ISM0\t\xef\xbb\xbfSmith\n"},
        EndToEndCase{.name = "ASpreadsheetsCsvUtf8Export", .arguments = {"--csv", "--header", "-f", "first,last"},
                     .input = "\xef\xbb\xbfid,first,last\n1,John,Smith\n2,Jon,Smyth\n",
                     .out = "group,group_size,group_key,id,first,last\n1,2,JNSM0,1,John,Smith\n1,2,JNSM0,2,Jon,Smyth\n"},
        EndToEndCase{.name = "ALatin1CsvIsWrittenAsRead", .arguments = {"--csv", "--header", "-f", "name"},
                     .input = "name\nJos\xe9\nJose\n", .out = "group,group_size,group_key,name\n1,2,JS,Jos\xe9\n1,2,JS,Jose\n"},
        EndToEndCase{.name = "ALatin1CsvWrittenAsUtf8", .arguments = {"--csv", "--header", "-f", "1", "--output-encoding=utf-8"},
                     .input = "n\xe4me\nJos\xe9\nJose\n",
                     .out = "group,group_size,group_key,n\xc3\xa4me\n1,2,JS,Jos\xc3\xa9\n1,2,JS,Jose\n"},
        EndToEndCase{.name = "TsvKeysWrittenAsUtf8InTheEncodingGiven",
                     .arguments = {"-k", "--encoding=iso-8859-1", "--output-encoding=utf-8"},
                     .input = "Jos\xe9\n\x80\n", .out = "JS\tJos\xc3\xa9\n\t\xc2\x80\n"},
        EndToEndCase{.name = "Utf8InputStaysAsItIsInUtf8Output", .arguments = {"-k", "--output-encoding=utf-8"},
                     .input = "Jos\xc3\xa9\n", .out = "JS\tJos\xc3\xa9\n"},
        EndToEndCase{.name = "AnUnknownOutputEncoding", .arguments = {"--output-encoding=latin1"},
                     .err = "quorbel-group: invalid argument 'latin1' for '--output-encoding'; valid arguments are input, utf-8\n"
                            "Try 'quorbel-group --help' for more information.\n",
                     .status = 1},
        EndToEndCase{.name = "AnUnpairedSurrogateAtTheEndOfAUtf16File", .arguments = {"-a", "-k"},
                     .input = std::string("\xff\xfeS\0m\0i\0t\0h\0\n\0J\0o\0n\0" "e\0s\0\0\xd8", 26),
                     .out = "SM0\tSmith\nJN\tJones\xef\xbf\xbd\n"},
        EndToEndCase{.name = "AnOddByteAtTheEndOfAUtf16File", .arguments = {"-k"},
                     .input = std::string("\xff\xfeS\x00m\x00\n\x00J\x00o\x00x", 13), .out = "SM\tSm\nJ\tJo\xef\xbf\xbd\n"},
        EndToEndCase{.name = "ALastLineOfOneLoneSurrogate", .arguments = {"-a"},
                     .input = std::string("\xff\xfeS\x00\n\x00\x00\xd8", 8), .out = "1\t1\t\tS\n2\t1\t\t\xef\xbf\xbd\n"},
        EndToEndCase{.name = "AnUnpairedSurrogateBecomesAReplacementCharacter", .arguments = {"-k"},
                     .input = std::string("\xff\xfe" "A\x00\x00\xd8" "B\x00", 8), .out = "AB\tA\xef\xbf\xbd" "B\n"},
        EndToEndCase{.name = "NoFoldKeysTheBytesAsQuorbelDoes", .arguments = {"--no-fold", "-k"},
                     .input = "José García\nИванов\n", .out = "JSKRK\tJosé García\n\tИванов\n"},
        EndToEndCase{.name = "UnromanisableTextNeverMeetsOtherTextThroughAnEmptyKey", .arguments = {"-a"},
                     .input = "\xe2\x98\x83\xe2\x98\x83\n\xe2\x98\x85\n" "Bob \xe2\x98\x83\nBob\n",
                     .out = "1\t2\tBB\tBob \xe2\x98\x83\n1\t2\tBB\tBob\n"
                            "2\t1\t\t\xe2\x98\x83\xe2\x98\x83\n3\t1\t\t\xe2\x98\x85\n"},
        EndToEndCase{.name = "DictionaryEntriesAreFoldedToo", .arguments = {"-k"}, .input = "José\nJoseph\n",
                     .files = {{"QUORBEL.DIC", "[sub]\nJOS\xc3\x89=JOSEPH\n"}}, .out = "JSF\tJosé\nJSF\tJoseph\n"},
        EndToEndCase{.name = "Utf8ModeReadsMalformedBytesAsReplacements", .arguments = {"--encoding=utf-8", "-k"},
                     .input = "Jos\xe9\n", .out = "J\tJos\xe9\n"},
        EndToEndCase{.name = "Windows1252Mode", .arguments = {"--encoding=windows-1252", "-k"},
                     .input = "\x8a" "erban\nJos\xc3\xa9\n", .out = "SRBN\t\x8a" "erban\nJSK\tJos\xc3\xa9\n"},
        EndToEndCase{.name = "Iso88591Mode", .arguments = {"--encoding=iso-8859-1", "-k"},
                     .input = "\x8a" "erban\n", .out = "ERBN\t\x8a" "erban\n"}),
    testing_support::case_name);

TEST(Folding, InvalidUtf8OfEveryKindIsWrittenBackByteForByte) {
    // Each line begins differently, so a failure tells the kind by its words. The last one holds
    // FF FE, which is no byte-order mark there because it does not stand at the start of the
    // input.
    const std::string lines[] = {"Truncated Jos\xc3", "Overlong \xc0\xaf Smith", "Surrogate \xed\xa0\x80 Smith",
                                 "Too big \xf4\x90\x80\x80 Smith", "Lone continuation \x80 Smith", "Smith \xff\xfe"};
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    // TSV and CSV are the formats that write the text as bytes; JSON has to be valid UTF-8 and so
    // could not give these lines back.
    for (const char* format : {"--format=tsv", "--format=csv"}) {
        SCOPED_TRACE(format);
        TempDir directory;
        directory.write("in.txt", input);
        ProgramCall call;
        call.arguments = {"-a", format, "in.txt"};
        // --format=csv is refused without --csv. The lines hold no delimiter and no quote, so each
        // is a record of one field with the same bytes.
        if (std::string(format) == "--format=csv") call.arguments.push_back("--csv");
        const ProgramRun run = run_program(QUORBEL_GROUP_BINARY, call, directory.path());
        ASSERT_EQ(run.status, 0) << run.err;
        // Looks for the line as a part of the output, since number, size and key stand in front of
        // it. The added line end makes sure that nothing was put after the text.
        for (const std::string& line : lines) EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line;
    }
}

}  // namespace

namespace {

// --summary: every line of the block but "seconds", whose value varies, is
// compared; that one must be a number of seconds with two decimals.
struct SummaryCase {
    // Becomes the test's name, so it may hold only letters, digits and underscores. The rows fill
    // the struct by position.
    const char* name;
    // Without --summary, which the test adds itself so that it can run the same command with and
    // without it.
    std::vector<std::string> arguments;
    std::string input;
    std::map<std::string, std::string> files;
    std::string block;  // without its "seconds" line
};

// googletest uses this to print a parameter; without it the struct would be shown as raw bytes. It
// has to be in the same namespace as SummaryCase to be found.
inline std::ostream& operator<<(std::ostream& out, const SummaryCase& c) { return out << c.name; }

class Summary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, CountsWhatTheRunRead) {
    const SummaryCase& c = GetParam();
    TempDir directory;
    for (const auto& [name, bytes] : c.files) directory.write(name, bytes);
    ProgramCall call;
    call.arguments = c.arguments;
    // Added last, so that pop_back below takes off exactly this option for the second run.
    call.arguments.push_back("--summary");
    call.input = c.input;
    const ProgramRun run = run_program(QUORBEL_GROUP_BINARY, call, directory.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The last match is taken, because the line with the seconds ends the block. Everything before
    // it is compared exactly, so any warning on standard error would fail the case too.
    const std::size_t seconds = run.err.rfind("seconds: ");
    ASSERT_NE(seconds, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(0, seconds), c.block);
    // 9 is the length of "seconds: ".
    const std::string value = run.err.substr(seconds + 9);
    // The shortest value, such as 0.00 with its line end, has 5 characters. The point is fourth
    // from the end: two decimals and the line end follow it. The size is tested first, so the
    // index cannot wrap below zero.
    EXPECT_TRUE(value.size() >= 5 && value.back() == '\n' && value[value.size() - 4] == '.' &&
                value.find_first_not_of("0123456789.\n") == std::string::npos)
        << value;
    // The groups themselves are what the run writes without --summary.
    call.arguments.pop_back();
    EXPECT_EQ(run_program(QUORBEL_GROUP_BINARY, call, directory.path()).out, run.out);
}

// In NAMES the groups have 3 and 2 lines, so 5 records are grouped, and keeping one of each group
// leaves 5 - 2 = 3 removable. Groups of one line are not counted even with -a, and then the
// largest group is 0 with no key. With -k no groups are made and their lines are missing from the
// block. Between equal sizes the one written first is named: JN, since Jones comes before Smith.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Summary,
    ::testing::Values(
        SummaryCase{"GroupsDuplicatesAndTheLargestGroup", {}, NAMES, {},
                    "records: 7\nempty keys: 1\ngroups: 2\ngrouped records: 5\nremovable duplicates: 3\n"
                    "largest group: 3 SM0\ndictionary: none\n"},
        SummaryCase{"NoGroupOfTwo", {"-a"}, "Smith\nJones\n\n", {},
                    "records: 3\nempty keys: 1\ngroups: 0\ngrouped records: 0\nremovable duplicates: 0\n"
                    "largest group: 0\ndictionary: none\n"},
        SummaryCase{"EqualSizesTheFirstInOutputOrder", {}, "Jones\nSmith\nSmyth\nJohns\n", {},
                    "records: 4\nempty keys: 0\ngroups: 2\ngrouped records: 4\nremovable duplicates: 2\n"
                    "largest group: 2 JN\ndictionary: none\n"},
        SummaryCase{"KeysOnly", {"-k"}, NAMES, {}, "records: 7\nempty keys: 1\ndictionary: none\n"},
        SummaryCase{"TheDictionaryFound", {"-k"}, "Bill\n", {{"QUORBEL.DIC", "[sub]\nBILL=WILLIAM\n"}},
                    "records: 1\nempty keys: 0\ndictionary: QUORBEL.DIC\n"},
        SummaryCase{"TheDictionaryGiven", {"-k", "-D", "rules.dic"}, "Bill\n", {{"rules.dic", "[remove]\nMR\n"}},
                    "records: 1\nempty keys: 0\ndictionary: rules.dic\n"},
        SummaryCase{"HeadersAreNotRecords", {"--csv", "--header", "-f", "last"}, "first,last\nJohn,Smith\nJon,Smyth\n", {},
                    "records: 2\nempty keys: 0\ngroups: 1\ngrouped records: 2\nremovable duplicates: 1\n"
                    "largest group: 2 SM0\ndictionary: none\n"}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Every address-space limit from the lowest at which quorbel-group gets to
// run to the one at which it completes: the run is complete, or it says in
// one line that memory ran out (status 2); never status 0 with a part of
// the groups. Lines in two scripts, enough for the key workers, so that
// ICU builds its transliterators under the limit too.
TEST(AddressSpaceLimit, TheGroupsCompleteOrMemoryRanOut) {
    if (testing_support::UNDER_A_SANITIZER) GTEST_SKIP() << "a sanitizer's runtime reserves memory of its own";
    TempDir directory;
    std::string list;
    // Both forms have the same key, so the 6,000 lines meet in one group.
    for (int i = 0; i < 3'000; ++i) list += "\xe5\xbc\xa0\xe4\xbc\x9f\nZhang Wei\n";  // 张伟
    directory.write("han.lst", list);
    // ulimit -v sets the address space in KiB for the shell and what it runs. With exec the
    // program takes the shell's place, so the status and messages come from it directly.
    const auto run_limited = [&](long kibibytes) {
        ProgramCall call;
        call.arguments = {"-c", "ulimit -v " + std::to_string(kibibytes) + " && exec \"$G\" han.lst"};
        call.environment = {{"G", QUORBEL_GROUP_BINARY}};
        return run_program("/bin/sh", call, directory.path());
    };
    // 4,194,304 KiB is 4 GiB, ample for this list. This run is the standard that the limited runs
    // are compared with.
    const ProgramRun complete = run_limited(1L << 22);
    ASSERT_EQ(complete.status, 0) << complete.err;
    // Checks the standard itself: if it lacked lines, a limited run that lacked the same ones
    // would pass as complete.
    ASSERT_EQ(std::count(complete.out.begin(), complete.out.end(), '\n'), 6'000);
    bool started = false;
    int ran_out = 0;
    // Starts at 16 MiB and rises by 256 KiB; there is no bound in the loop's head because it ends
    // at the first complete run.
    for (long limit = 16 * 1024;; limit += 256) {
        // Ends the search at 2 GiB, so that a program that fails at every limit cannot keep the
        // test running for ever.
        ASSERT_LT(limit, 1L << 21) << "never completes";
        const ProgramRun run = run_limited(limit);
        if (run.status == 0) {
            // A status of 0 must mean all the groups. When the output differs the failure is
            // recorded and the search goes on, as a higher limit may still complete.
            EXPECT_EQ(run.out, complete.out) << "status 0 with a part of the groups at " << limit << " KiB";
            if (run.out == complete.out) break;
            continue;
        }
        // Below what the program needs to start (the loader, its stack) it may fail any way.
        if (!started && run.status != 2) continue;
        // Set at the first status 2. From then on every limit must give either the complete output
        // or status 2, so a crash at a higher limit is a failure and is no longer skipped as a
        // failed start.
        started = true;
        EXPECT_EQ(run.status, 2) << limit << " KiB: " << run.err;
        // Memory running out must leave standard output empty, so that a caller does not take some
        // of the groups for all of them.
        EXPECT_EQ(run.out, "") << limit;
        // The ending together with a count of one LF means that the message is the only line on
        // standard error. Its beginning is left open.
        EXPECT_TRUE(run.err.ends_with(": Cannot allocate memory\n") && std::count(run.err.begin(), run.err.end(), '\n') == 1)
            << limit << " KiB: " << run.err;
        ++ran_out;
    }
    // Without this the test would pass when the program went straight from failing to start to
    // completing, with the handling of exhausted memory not tried at all.
    EXPECT_GT(ran_out, 0) << "no limit made memory run out";
}

}  // namespace
