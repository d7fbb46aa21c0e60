// coltrim run as a program: its arguments and its byte rules.
#include <gtest/gtest.h>

#include <string>

#include "coltrim/coltrim.hpp"
#include "support/e2e.hpp"
#include "support/test_names.hpp"

namespace {

TEST(ColtrimCount, ReadsBlanksSignDigitsAndSaturates) {
    // Blanks and tabs are skipped, but a line feed is not, so "\n5" gives 0. The digits must
    // follow the sign directly ("- 3" gives 0), and reading stops at the first character that is
    // no digit. The bound applies to the value and not to the number of digits, as the row of
    // leading zeros shows.
    const std::pair<const char*, int> cases[] = {
        {"21", 21},      {"  \t21", 21},    {"+3", 3},         {"-5", -5},        {"3abc", 3},
        {"abc", 0},      {"", 0},           {"- 3", 0},        {"32767", 32'767}, {"32768", 32'767},
        {"99999", 32'767}, {"-32768", -32'768}, {"-32769", -32'768}, {"-99999999999", -32'768},
        {"000000000000000000012", 12},      {"\n5", 0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(coltrim::read_count(text), value) << '"' << text << '"';
}

// The file named 21 makes one argument both a valid count and a file that opens, which is what the
// cases about precedence need.
const std::map<std::string, std::string> FILES = {{"f", "abcdef\n"}, {"21", "twenty-one\n"}};
// The digits run up from 0, so the first one left in the output is the count that was applied.
const std::string STDIN = "0123456789\n";

EndToEndCase arguments_case(const char* name, std::vector<std::string> arguments, std::string out) {
    // Each case gets both files and the same standard input, whether it uses them or not. The
    // output then tells which source was read: digits for standard input, letters for a file.
    return {.name = name, .arguments = std::move(arguments), .input = STDIN, .files = FILES, .out = std::move(out)};
}

class ColtrimRun : public ::testing::TestWithParam<EndToEndCase> {};
// One body serves the three lists of cases below; a case may name another binary of its own, as
// the failed read does.
TEST_P(ColtrimRun, WritesExactlyTheseBytes) { testing_support::check_case(COLTRIM_BINARY, GetParam()); }

// The first argument that opens as a file becomes the input, and another one is read as the count.
// With "f" and "21" the file is already found, so 21 is a count that empties the six-character
// line, although a file of that name exists. A name that neither opens nor holds a number counts
// as 0, and so does a directory, which leaves the next argument free to be the file.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ColtrimRun,
    ::testing::Values(arguments_case("NoArguments", {}, "0123456789\r\n"),
                      arguments_case("AFile", {"f"}, "abcdef\r\n"),
                      arguments_case("ACount", {"3"}, "3456789\r\n"),
                      arguments_case("FileThenCount", {"f", "2"}, "cdef\r\n"),
                      arguments_case("CountThenFile", {"2", "f"}, "cdef\r\n"),
                      arguments_case("NeitherOpens", {"4", "nofile"}, "456789\r\n"),
                      arguments_case("NotANumber", {"nofile"}, "0123456789\r\n"),
                      arguments_case("NegativeCount", {"-5"}, "0123456789\r\n"),
                      arguments_case("ANumberThatIsAFileIsTheFile", {"21"}, "twenty-one\r\n"),
                      arguments_case("FileThenANumberThatIsAFile", {"f", "21"}, "\r\n"),
                      arguments_case("CountBeyondTheBound", {"99999"}, "\r\n"),
                      arguments_case("CountBelowTheBound", {"-99999"}, "0123456789\r\n"),
                      arguments_case("ADirectoryIsANumber", {".", "f"}, "abcdef\r\n"),
                      arguments_case("ADirectoryAloneIsCountZero", {"."}, "0123456789\r\n"),
                      arguments_case("FurtherArgumentsAreIgnored", {"f", "2", "junk"}, "cdef\r\n")), testing_support::case_name);

EndToEndCase bytes_case(const char* name, std::string input, std::string skip, std::string out) {
    // The case sets up no files, so its one argument can only be the count and the bytes come from
    // standard input.
    return {.name = name, .arguments = {std::move(skip)}, .input = std::move(input), .out = std::move(out)};
}

const std::string C8192 = std::string(8'192, 'a');

// CRs go before anything is counted, so they use up neither the count nor a piece's 8,192
// characters. A longer line is trimmed piece by piece but written as one line: of 8,192 a's and
// "bcdefgh" with a count of 5, 8,187 a's and "gh" remain. The input with NULs needs its length
// given, or the string would end at the first one. The literals are split after \x1a because the
// letters of "def" would otherwise be read as more hex digits.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ColtrimRun,
    ::testing::Values(
        bytes_case("CrIsDroppedAnywhere", "a\rb\r\n\r\r\nc\r", "0", "ab\r\n\r\nc\r\n"),
        bytes_case("CrDoesNotCountAsACharacter", "\r\r12345\n", "2", "345\r\n"),
        bytes_case("NulBecomesABlank", std::string("a\0b\n\0xy\n", 8), "1", " b\r\nxy\r\n"),
        bytes_case("CtrlZMidLineEndsTheInput", "abc\x1a" "def\nghi\n", "1", "bc\r\n"),
        bytes_case("CtrlZAtLineStartEndsTheInput", "abc\n\x1a" "def\n", "1", "bc\r\n"),
        bytes_case("HighBytesPassThrough", "\x80\xff\xe9t\xe9\n", "1", "\xff\xe9t\xe9\r\n"),
        bytes_case("EmptyInput", "", "0", ""),
        bytes_case("LastLineWithoutLf", "abc\ndef", "1", "bc\r\nef\r\n"),
        bytes_case("LastLfIsTheFinalByte", "abc\n", "1", "bc\r\n"),
        bytes_case("EmptyLinesStay", "\n\nabc\n", "1", "\r\n\r\nbc\r\n"),
        bytes_case("ShortLinesBecomeEmpty", "abcde\nabcdef\nab\n", "5", "\r\n" "f\r\n\r\n"),
        bytes_case("LineOf8192IsTrimmedOnce", C8192 + "\n", "5", std::string(8'187, 'a') + "\r\n"),
        bytes_case("LineOf8193IsTwoPieces", C8192 + "b\n", "5", std::string(8'187, 'a') + "\r\n"),
        bytes_case("EveryPieceIsTrimmed", C8192 + "bcdefgh\n", "5", std::string(8'187, 'a') + "gh\r\n"),
        bytes_case("ThreePiecesWithoutLf", C8192 + C8192 + "xyz", "1",
                   std::string(8'191, 'a') + std::string(8'191, 'a') + "yz\r\n"),
        bytes_case("CrsDoNotFillAPiece", C8192 + "\r\r\n", "5", std::string(8'187, 'a') + "\r\n"),
        bytes_case("FullPieceAtTheEnd", C8192, "0", C8192 + "\r\n")), testing_support::case_name);

// On Linux a write to /dev/full fails for lack of space, which gives the write error without an
// injected fault. In the second case the first read delivers "abc" and the second fails: the line
// already read is still trimmed and written, and the status tells that the input was cut short.
INSTANTIATE_TEST_SUITE_P(
    Failures, ColtrimRun,
    ::testing::Values(EndToEndCase{.name = "AFullDiskIsReportedWithStatus2",
                                   .input = "abc\n",
                                   .err = "coltrim: writing standard output: No space left on device\r\n",
                                   .status = 2,
                                   .standard_output_path = "/dev/full"},
                      EndToEndCase{.name = "AFailedReadKeepsWhatCameBefore",
                                   .arguments = {"f", "1"},
                                   .files = {{"f", "abc\n"}},
                                   .out = "bc\r\n",
                                   .err = "coltrim: reading f: Input/output error\r\n",
                                   .status = 2,
                                   .environment = {{"QUORBEL_FAULTS", "read:2"}},
                                   .binary = COLTRIM_FAULTY_BINARY}),
    testing_support::case_name);

TEST(ColtrimFailures, AReaderThatGoesAwayIsAQuietEnd) {
    TempDir directory;
    // Far more than a pipe holds, so coltrim is still writing when head has taken its three bytes
    // and gone.
    directory.write("big", std::string(4'000'000, 'x') + "\n");
    ProgramCall call;
    // With pipefail, $? is coltrim's status, as head itself succeeds. A coltrim killed by the
    // broken pipe would show as 141 here, and one that reported the failed write as 2.
    call.arguments = {"-c", std::string("set -o pipefail; '") + COLTRIM_BINARY + "' big | head -c 3; echo \" $?\""};
    const ProgramRun run = run_program("/bin/bash", call, directory.path());
    EXPECT_EQ(run.out, "xxx 0\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
