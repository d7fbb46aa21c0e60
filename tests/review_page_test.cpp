// The review page of --format=html as bytes: what the page's script reads
// (the facts and one line of JSON a group), and that no text of the input
// stands bare in the page, where it could open or close an element. How
// the page looks and works is tested in a browser (tests/review_page_test.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace {

using testing_support::ProgramCall;
using testing_support::ProgramRun;
using testing_support::run_program;
using testing_support::TempDir;

ProgramRun group_run(const TempDir& directory, std::vector<std::string> arguments) {
    ProgramCall call;
    call.arguments = std::move(arguments);
    return run_program(QUORBEL_GROUP_BINARY, call, directory.path());
}

// What stands between an element's opening tag (and the LF after it) and its end.
std::string element_text(const std::string& page, const std::string& opening) {
    const std::size_t start = page.find(opening);
    if (start == std::string::npos) return "(no " + opening + ")";
    const std::size_t from = start + opening.size();
    return page.substr(from, page.find("</script>", from) - from);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(ReviewPage, TextOfTheInputNeverStandsBareInThePage) {
    TempDir directory;
    // Keyed by the first field alone, all one group: markup, quotes and
    // ampersands, every C0 control but LF, bytes that are not UTF-8.
    std::string controls;
    for (char c = 0; c < 0x20; ++c) {
        if (c != '\n') controls += c;
    }
    const std::string name = "a<b>&\"c'.lst";
    directory.write(name, "Smith|<script>alert(1)</script>\n"
                          "Smith|\"Sons\" & Co </textarea><!--\n"
                          "Smith|" + controls + "\n"
                          "Smith|\xff\xfe caf\xe9\n");
    const ProgramRun run = group_run(directory, {"--format=html", "--no-dictionary", "-t", "|", "-f", "1", name});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& page = run.out;

    const std::string data = element_text(page, "<script type=\"text/plain\" id=\"groups\">\n");
    EXPECT_EQ(data,
              "[\"SM0\","
              "[1,\"Smith|\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\"],"
              "[2,\"Smith|\\\"Sons\\\" \\u0026 Co \\u003c/textarea\\u003e\\u003c!--\"],"
              "[3,\"Smith|\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\u0008\\u0009\\u000b\\u000c\\u000d"
              "\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b"
              "\\u001c\\u001d\\u001e\\u001f\"],"
              "[4,\"Smith|\xc3\xbf\xc3\xbe caf\xc3\xa9\"]]\n");
    EXPECT_EQ(data.find_first_of("<>&"), std::string::npos);
    // The page's own elements alone: four scripts, no textarea, no comment.
    EXPECT_EQ(count_of(page, "<script"), 4u);
    EXPECT_EQ(count_of(page, "</script"), 4u);
    EXPECT_EQ(page.find("<textarea"), std::string::npos);
    EXPECT_EQ(page.find("<!--"), std::string::npos);
    // The file's name in the markup and in the facts, escaped both ways.
    EXPECT_EQ(page.find(name), std::string::npos);
    EXPECT_NE(page.find("<dd>a&lt;b&gt;&amp;&quot;c&#39;.lst</dd>"), std::string::npos);
    EXPECT_EQ(element_text(page, "<script type=\"application/json\" id=\"facts\">"),
              "{\"files\":[\"a\\u003cb\\u003e\\u0026\\\"c'.lst\"],\"first_lines\":[1],\"columns\":[],"
              "\"csv\":false,\"rules\":false}");
    EXPECT_EQ(element_text(page, "<script type=\"application/json\" id=\"sizes\">"), "[[4,1]]");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n"));
    EXPECT_TRUE(page.ends_with("</script>\n</body>\n</html>\n"));
}

TEST(ReviewPage, CsvRecordsAreTheirFieldsAndLinesCountWithinTheirFiles) {
    TempDir directory;
    // Line numbers run over both files (headers counted); the page keeps
    // each file's first, so that a decision can name a line within its file.
    directory.write("a.csv", "id,name\r\n1,Smith\r\n2,\"Smyth\"\r\n");
    directory.write("b.csv", "id,name\n3,\"Smith,\nthe elder\"\n4,Jones\n5,Johns\n");
    const ProgramRun run = group_run(directory, {"--csv", "--header", "-f", "name", "--format=html", "--no-dictionary",
                                                 "a.csv", "b.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(element_text(run.out, "<script type=\"application/json\" id=\"facts\">"),
              "{\"files\":[\"a.csv\",\"b.csv\"],\"first_lines\":[1,4],\"columns\":[\"id\",\"name\"],"
              "\"csv\":true,\"rules\":false}");
    EXPECT_EQ(element_text(run.out, "<script type=\"text/plain\" id=\"groups\">\n"),
              "[\"SM0\",[2,[\"1\",\"Smith\"],0],[3,[\"2\",\"Smyth\"],0]]\n"
              "[\"JN\",[6,[\"4\",\"Jones\"],1],[7,[\"5\",\"Johns\"],1]]\n");
    EXPECT_EQ(element_text(run.out, "<script type=\"application/json\" id=\"sizes\">"), "[[2,2]]");
    EXPECT_NE(run.out.find("<dt>groups</dt><dd>2</dd>"), std::string::npos);
    EXPECT_NE(run.out.find("<dt>removable duplicates</dt><dd>2</dd>"), std::string::npos);
}

TEST(ReviewPage, WhatCannotBeAPageIsAUsageError) {
    TempDir directory;
    directory.write("list", "Smith\nSmyth\n");
    const std::string usage = "\nTry 'quorbel-group --help' for more information.\n";
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"-k", "--format=html", "list"}, "quorbel-group: --keys cannot be used with --format=html" + usage},
        {{"--format=html", "--key-pieces=2", "--piece-prefix=k", "list"},
         "quorbel-group: --format=html cannot be used with pieces" + usage},
    };
    for (const auto& c : cases) {
        const ProgramRun refused = group_run(directory, c.arguments);
        EXPECT_EQ(refused.err, c.err);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
    }
}

}  // namespace

namespace {

// Decisions read back: a record marked apart stands alone, a group whose
// members are all apart is gone; a row that names no record of its key
// (the input changed since the page was made) is an error that names it.
TEST(ReviewPage, DecisionsReadBackSplitTheMarkedRecordsOut) {
    TempDir directory;
    directory.write("a.lst", "Smith\nSmyth\nSmithe\nJones\n");
    directory.write("b.lst", "Johns\nSmith\n");
    const std::string usage = "\nTry 'quorbel-group --help' for more information.\n";
    const struct {
        std::string name;
        std::string decisions;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"no decision changes nothing", "group_key,file,line,decision\r\nSM0,a.lst,1,same\r\n", {"a.lst", "b.lst"},
         "1\t4\tSM0\tSmith\n1\t4\tSM0\tSmyth\n1\t4\tSM0\tSmithe\n1\t4\tSM0\tSmith\n2\t2\tJN\tJones\n2\t2\tJN\tJohns\n", "", 0},
        // Line 2 of b.lst is line 6 of the input: lines are told within their files.
        {"members apart stand alone", "\xef\xbb\xbfgroup_key,file,line,decision\nSM0,a.lst,2,apart\nSM0,b.lst,2,apart\n",
         {"a.lst", "b.lst"}, "1\t2\tSM0\tSmith\n1\t2\tSM0\tSmithe\n2\t2\tJN\tJones\n2\t2\tJN\tJohns\n", "", 0},
        {"a group none of whose members is the same is gone",
         "group_key,file,line,decision\nJN,a.lst,4,apart\nJN,b.lst,1,apart\n", {"--link", "a.lst", "b.lst"},
         "1\t4\tSM0\ta.lst\tSmith\n1\t4\tSM0\ta.lst\tSmyth\n1\t4\tSM0\ta.lst\tSmithe\n1\t4\tSM0\tb.lst\tSmith\n", "", 0},
        {"apart, under rules too", "group_key,file,line,decision\nSM0,a.lst,3,apart\n",
         {"--rule=1:sound", "--format=json", "a.lst"},
         "{\"group\":1,\"size\":2,\"key\":\"SM0\",\"members\":[{\"line\":1,\"text\":\"Smith\",\"rules\":[1]},"
         "{\"line\":2,\"text\":\"Smyth\",\"rules\":[1]}]}\n", "", 0},
        {"a row of another key", "group_key,file,line,decision\nSM0,a.lst,4,apart\n", {"a.lst", "b.lst"}, "",
         "quorbel-group: decisions.csv: line 2: a.lst has no record of key SM0 at line 4\n", 2},
        {"a row past the end", "group_key,file,line,decision\nSM0,a.lst,1,same\nSM0,b.lst,3,apart\n", {"a.lst", "b.lst"},
         "", "quorbel-group: decisions.csv: line 3: b.lst has no record of key SM0 at line 3\n", 2},
        {"a file not read", "group_key,file,line,decision\nSM0,c.lst,1,apart\n", {"a.lst"}, "",
         "quorbel-group: decisions.csv: line 2: c.lst has no record of key SM0 at line 1\n", 2},
        {"not a decisions file", "key,file,line\n", {"a.lst"}, "",
         "quorbel-group: decisions.csv: line 1: not a decisions file: its header must be group_key,file,line,decision\n", 2},
        {"an empty file", "", {"a.lst"}, "",
         "quorbel-group: decisions.csv: line 1: not a decisions file: its header must be group_key,file,line,decision\n", 2},
        {"a decision of another word", "group_key,file,line,decision\nSM0,a.lst,1,maybe\n", {"a.lst"}, "",
         "quorbel-group: decisions.csv: line 2: a decision is same or apart, not 'maybe'\n", 2},
        {"a line that is no number", "group_key,file,line,decision\nSM0,a.lst,0,apart\n", {"a.lst"}, "",
         "quorbel-group: decisions.csv: line 2: invalid line '0'\n", 2},
        {"a row of three fields", "group_key,file,line,decision\nSM0,a.lst,1\n", {"a.lst"}, "",
         "quorbel-group: decisions.csv: line 2: a decision has 4 fields: group_key,file,line,decision\n", 2},
        {"with --keys", "group_key,file,line,decision\n", {"-k", "a.lst"}, "",
         "quorbel-group: --keys cannot be used with --decisions" + usage, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        directory.write("decisions.csv", c.decisions);
        std::vector<std::string> arguments = {"--no-dictionary", "--decisions=decisions.csv"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = group_run(directory, arguments);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(ReviewPage, DecisionsOnStandardInputNameIt) {
    TempDir directory;
    directory.write("decisions.csv", "group_key,file,line,decision\nSM0,-,2,apart\n");
    ProgramCall call;
    call.arguments = {"--no-dictionary", "--decisions=decisions.csv", "-a"};
    call.input = "Smith\nSmyth\nSmithe\n";
    const ProgramRun run = run_program(QUORBEL_GROUP_BINARY, call, directory.path());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "1\t2\tSM0\tSmith\n1\t2\tSM0\tSmithe\n2\t1\t\tSmyth\n");
}

}  // namespace
