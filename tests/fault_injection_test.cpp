// Every heap block, read and write made to fail in turn, once and from then
// on, until a run gets through; and the heap used the same whatever the input.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "support/test_names.hpp"

namespace {

// One entry for each kind of rule, and the list below has a word for each: Mr is removed, Bill
// substituted, McDonald loses its prefix and Jones's its suffix. Losing any one table can
// therefore show in the output.
const std::string DICTIONARY = "[sub]\nbill=william\n[remove]\nmr\n[prefix]\nmc\n[suffix]\n's\n";
const std::string LIST = "Mr Bill McDonald\nJones's\nSmith\nBrown\n";

std::map<std::string, long long> counts_of(const std::string& text) {
    // The text is a row of names and numbers, and reading stops at the first pair that does not
    // parse. A name that never came is absent from the map: at() throws for it, while [] gives 0.
    std::map<std::string, long long> counts;
    std::istringstream in(text);
    std::string name;
    long long value = 0;
    while (in >> name >> value) counts[name] = value;
    return counts;
}

struct FaultyRun {
    ProgramRun run;
    std::map<std::string, long long> counts;
};

FaultyRun run_faulty(const char* binary, const TempDir& directory, std::vector<std::string> arguments,
                     const std::string& faults, std::optional<std::string> input = std::nullopt) {
    ProgramCall call;
    call.arguments = std::move(arguments);
    call.input = std::move(input);
    // A plan is written kind:N and makes the Nth call of that kind fail; a plus sign after the
    // number makes the later ones fail too. The counts go to a file in the test's own directory,
    // so a test that lists the directory has to reckon with it.
    call.environment = {{"QUORBEL_FAULTS", faults}, {"QUORBEL_FAULT_COUNTS", (directory / "counts").string()}};
    FaultyRun result{run_program(binary, call, directory.path()), {}};
    // Can be read only now, as it is the finished run that leaves the counts.
    result.counts = counts_of(directory.read("counts"));
    return result;
}

ProgramRun run_plain(const TempDir& directory, std::vector<std::string> arguments) {
    ProgramCall call;
    call.arguments = std::move(arguments);
    return run_program(QUORBEL_BINARY, call, directory.path());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each line keeps its CR LF, so a last line that was cut short differs from the whole one.
    // "a\r\nb" gives "a\r\n" and "b", and an empty text gives no lines.
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    return lines;
}

// Nothing invented and nothing corrupted: every line written is a whole line
// of the complete run's output.
void expect_lines_from(const std::string& partial, const std::string& complete, const std::string& context) {
    const std::vector<std::string> whole = lines_of(complete);
    // Neither the order nor the number of the lines is compared, and an empty partial output
    // passes. Tests that need the whole output compare it themselves.
    for (const std::string& line : lines_of(partial)) {
        EXPECT_NE(std::find(whole.begin(), whole.end(), line), whole.end())
            << context << ": a line no complete run writes: " << testing_support::visible(line);
    }
}

TEST(HeapUse, TheNumberOfAllocationsDoesNotDependOnTheInput) {
    TempDir directory;
    directory.write("QUORBEL.DIC", DICTIONARY);
    std::map<std::string, long long> quorbel_counts[2];
    std::map<std::string, long long> coltrim_counts[2];
    // Ten lines against a hundred thousand: a block taken for each line or piece, or a table that
    // grows, would make the two counts differ.
    const std::size_t sizes[2] = {10, 100'000};
    for (int i = 0; i < 2; ++i) {
        std::string list;
        for (std::size_t line = 0; line < sizes[i]; ++line) {
            list += line % 7 == 0 ? std::string(900 + line % 200, 'q') + " Bill\n" : "Mr John McSmith's\n";
        }
        directory.write("l.lst", list);
        quorbel_counts[i] = run_faulty(QUORBEL_FAULTY_BINARY, directory, {"-sd", "l.lst"}, "").counts;
        directory.write("l.lst", list);
        // Kept in the same map under a name of its own, so that it does not overwrite the heap
        // count of the sorting run.
        quorbel_counts[i]["console heap"] = run_faulty(QUORBEL_FAULTY_BINARY, directory, {"-r"}, "", list).counts["heap"];
        coltrim_counts[i] = run_faulty(COLTRIM_FAULTY_BINARY, directory, {"l.lst", "21"}, "").counts;
    }
    // A negative count is the sign that the heap could not be counted.
    if (quorbel_counts[0]["heap"] < 0) GTEST_SKIP() << "the heap cannot be counted under a sanitizer";
    // Four dictionary tables, the word table and the sort index.
    EXPECT_EQ(quorbel_counts[0]["heap"], 6);
    EXPECT_EQ(quorbel_counts[1]["heap"], 6);
    // As many as the heap blocks counted above, so none is taken out of reach of the allocation
    // plans.
    EXPECT_EQ(quorbel_counts[0]["allocation"], 6);
    EXPECT_EQ(quorbel_counts[0]["console heap"], quorbel_counts[1]["console heap"]);
    // One fewer than the sorting run, which also needs its index.
    EXPECT_EQ(quorbel_counts[1]["console heap"], 5);
    EXPECT_EQ(coltrim_counts[0]["heap"], 0);
    EXPECT_EQ(coltrim_counts[1]["heap"], 0);
}

TEST(InjectedFaults, EveryHeapBlockInTurn) {
    TempDir directory;
    directory.write("l.lst", LIST);
    // What a run gives when one table is missing: the same dictionary without it.
    const std::string sections[] = {"[sub]\nbill=william\n", "[remove]\nmr\n", "[prefix]\nmc\n", "[suffix]\n's\n"};
    std::vector<std::string> without_table;
    // Fills the expected outputs in the order in which the program asks for its tables, so that
    // without_table[nth - 1] belongs to the failure of block nth. Changing the order of the
    // sections means changing both.
    for (int missing = 0; missing < 4; ++missing) {
        std::string dictionary;
        for (int i = 0; i < 4; ++i) {
            if (i != missing) dictionary += sections[i];
        }
        directory.write("QUORBEL.DIC", dictionary);
        without_table.push_back(run_plain(directory, {"-sd", "l.lst"}).out);
    }
    // The loop left a dictionary without its last section; the complete one must be back before
    // the runs below.
    directory.write("QUORBEL.DIC", DICTIONARY);
    const std::string complete = run_plain(directory, {"-sd", "l.lst"}).out;
    const std::string unsorted = run_plain(directory, {"l.lst"}).out;
    // If sorting and the dictionary changed nothing, the comparison for the sixth block could not
    // tell a fallback from a complete run.
    ASSERT_NE(complete, unsorted);

    // Blocks are asked for in this order: substitutions, removals, prefixes,
    // suffixes, the word table, the sort index.
    for (std::uint64_t nth = 1; nth <= 7; ++nth) {
        for (const bool from_then_on : {false, true}) {
            const std::string plan = "allocation:" + std::to_string(nth) + (from_then_on ? "+" : "");
            const ProgramRun run = run_faulty(QUORBEL_FAULTY_BINARY, directory, {"-sd", "l.lst"}, plan).run;
            SCOPED_TRACE(plan);
            // A single failure among the four tables costs that table alone, but the run cannot do
            // without the word table, block 5. A plan with a plus sign that starts at 1 to 4
            // reaches block 5 as well: allocation:2 gives the output without removals, while
            // allocation:2+ ends with status 1.
            if (nth <= 5 && (nth == 5 || from_then_on)) {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, "Memory Allocation Error!");
                EXPECT_EQ(run.out, "");
            } else if (nth <= 4) {
                EXPECT_EQ(run.status, 0);
                EXPECT_EQ(run.out, without_table[nth - 1]);
            } else if (nth == 6) {
                EXPECT_EQ(run.status, 0);
                // Without the sort index the run still succeeds, silently, with the same output as
                // a run given no switches.
                EXPECT_EQ(run.out, unsorted);
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_EQ(run.status, 0);
                EXPECT_EQ(run.out, complete);
            }
            EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
        }
    }
}

// Makes read or write number 1, 2, ... fail until a run makes fewer calls
// than that; each run either succeeds whole or reports one failure.
void fail_each_call(const char* kind, const char* binary, const std::vector<std::string>& arguments,
                    const std::optional<std::string>& input, const std::string& console_texts_prefix) {
    TempDir directory;
    directory.write("QUORBEL.DIC", DICTIONARY);
    directory.write("l.lst", LIST);
    // The name out.lst among the arguments decides where the output is looked for, so a caller
    // that wants a file checked must use exactly this name.
    const bool to_file = std::find(arguments.begin(), arguments.end(), "out.lst") != arguments.end();
    const auto output_of = [&](const FaultyRun& run) { return to_file ? directory.read("out.lst") : run.run.out; };
    const FaultyRun clean = run_faulty(binary, directory, arguments, "", input);
    const std::string complete = output_of(clean);
    // A failed ASSERT leaves this function but not the test that called it, which goes on to its
    // next call.
    ASSERT_EQ(clean.run.status, 0);
    ASSERT_FALSE(complete.empty());
    const long long calls = clean.counts.at(kind);
    ASSERT_GT(calls, 0);
    // Goes one past the last call of the clean run. That plan finds nothing to fail, which proves
    // that the numbers before it covered all the calls.
    for (long long nth = 1; nth <= calls + 1; ++nth) {
        for (const bool from_then_on : {false, true}) {
            const std::string plan = std::string(kind) + ":" + std::to_string(nth) + (from_then_on ? "+" : "");
            SCOPED_TRACE(plan);
            directory.write("l.lst", LIST);
            const FaultyRun faulty = run_faulty(binary, directory, arguments, plan, input);
            const ProgramRun& run = faulty.run;
            const std::string out = output_of(faulty);
            EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
            // Without its dictionary a run keys differently, and says so.
            if (run.err.find("QUORBEL.DIC") == std::string::npos) expect_lines_from(out, complete, plan);
            // No fault struck, so the run must be as good as the clean one.
            if (nth > calls) {
                EXPECT_EQ(run.status, 0);
                EXPECT_EQ(out, complete);
                continue;
            }
            std::string err = run.err;
            // Console texts on standard error come before the report and are cut off by the length
            // they have in the clean run. The minimum keeps substr from throwing when a failure
            // left fewer characters than that. Coltrim's callers pass a prefix that its reports do
            // not begin with, so nothing is cut there.
            if (err.starts_with(console_texts_prefix)) err = err.substr(std::min(err.size(), clean.run.err.size()));
            if (run.status == 0) {
                // Only a write to standard error can fail without a report.
                EXPECT_EQ(std::string(kind), "write");
                // A lost message must not cost any of the output.
                EXPECT_EQ(out, complete);
                continue;
            }
            EXPECT_EQ(run.status, 2);
            // The report is a write too: with every write failing, it cannot appear.
            if (std::string(kind) == "write" && from_then_on) continue;
            const std::vector<std::string> reported = lines_of(err);
            // One fault gives one report, even when the plan makes later calls fail too.
            ASSERT_EQ(reported.size(), 1u) << testing_support::visible(run.err);
            EXPECT_TRUE(reported[0].find(std::string(kind) == "read" ? ": reading " : ": writing ") != std::string::npos)
                << reported[0];
            EXPECT_TRUE(reported[0].ends_with(std::string(kind) == "read" ? ": Input/output error\r\n"
                                                                         : ": No space left on device\r\n"))
                << reported[0];
        }
    }
}

TEST(InjectedFaults, EveryReadInTurnOfASortingListFileRun) {
    // The output file is named, so out.lst is compared and not standard output.
    fail_each_call("read", QUORBEL_FAULTY_BINARY, {"-sd", "l.lst", "out.lst"}, std::nullopt, "Quorbel");
}

TEST(InjectedFaults, EveryWriteInTurnOfASortingRun) {
    // Here the output goes to standard output, so its writes are among those made to fail.
    fail_each_call("write", QUORBEL_FAULTY_BINARY, {"-s", "l.lst"}, std::nullopt, "Quorbel");
}

TEST(InjectedFaults, EveryReadAndWriteInTurnOfAConsoleRun) {
    fail_each_call("read", QUORBEL_FAULTY_BINARY, {"-r"}, LIST, "Quorbel");
    fail_each_call("write", QUORBEL_FAULTY_BINARY, {"-r"}, LIST, "Quorbel");
}

TEST(InjectedFaults, EveryReadAndWriteInTurnOfColtrim) {
    // The reads are those of a list file, while the writes below use standard input, since 3 is
    // then the only argument.
    fail_each_call("read", COLTRIM_FAULTY_BINARY, {"l.lst", "3"}, std::nullopt, "\x01");
    fail_each_call("write", COLTRIM_FAULTY_BINARY, {"3"}, LIST, "\x01");
}

TEST(InjectedFaults, EveryOpenInTurnStopsTheRunBeforeItReadsAnything) {
    TempDir directory;
    directory.write("QUORBEL.DIC", DICTIONARY);
    directory.write("l.lst", LIST);
    const std::vector<std::string> arguments = {"-sd", "l.lst", "out.lst"};
    // The reports below are indexed by the number of the open. One open more or fewer would pair
    // them wrongly, so the test stops here if the count has changed.
    ASSERT_EQ(run_faulty(QUORBEL_FAULTY_BINARY, directory, arguments, "").counts["open"], 4);
    // Opened in this order: the dictionary, the list file, the spill file, the output file.
    const std::string reports[] = {
        "quorbel: opening QUORBEL.DIC: Too many open files\r\n",
        "quorbel: opening l.lst: Too many open files\r\n",
        "quorbel: creating QUORBEL.$$$: Too many open files\r\n",
        "quorbel: creating out.lst: Too many open files\r\n",
    };
    for (int nth = 1; nth <= 4; ++nth) {
        for (const bool from_then_on : {false, true}) {
            const std::string plan = "open:" + std::to_string(nth) + (from_then_on ? "+" : "");
            SCOPED_TRACE(plan);
            // The run that counted the opens has already made this file. It must be gone first, or
            // the check below would find the old one.
            std::filesystem::remove(directory / "out.lst");
            const ProgramRun run = run_faulty(QUORBEL_FAULTY_BINARY, directory, arguments, plan).run;
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            // The plans with and without a plus sign expect the same report, because the first
            // failure ends the run before another open is tried.
            EXPECT_EQ(run.err, reports[nth - 1]);
            EXPECT_FALSE(directory.exists("out.lst"));
            EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
        }
    }
    // The console's runs open only the dictionary and the spill file.
    const ProgramRun console = run_faulty(QUORBEL_FAULTY_BINARY, directory, {"-s"}, "open:2", LIST).run;
    EXPECT_EQ(console.status, 2);
    EXPECT_EQ(console.err, reports[2]);
    const ProgramRun trimming = run_faulty(COLTRIM_FAULTY_BINARY, directory, {"l.lst", "3"}, "open:1").run;
    EXPECT_EQ(trimming.status, 2);
    EXPECT_EQ(trimming.out, "");
    EXPECT_EQ(trimming.err, "coltrim: opening l.lst: Too many open files\r\n");
}

TEST(InjectedFaults, EveryCloseInTurnOnlyTheOutputFilesIsAFailure) {
    TempDir directory;
    directory.write("QUORBEL.DIC", DICTIONARY);
    directory.write("l.lst", LIST);
    const std::vector<std::string> arguments = {"-sd", "l.lst", "out.lst"};
    const FaultyRun clean = run_faulty(QUORBEL_FAULTY_BINARY, directory, arguments, "");
    const std::string complete = directory.read("out.lst");
    ASSERT_FALSE(complete.empty());
    const long long closes = clean.counts.at("close");
    // At least the four files that such a run opens.
    ASSERT_GE(closes, 4);
    int reported = 0;
    for (long long nth = 1; nth <= closes; ++nth) {
        for (const bool from_then_on : {false, true}) {
            const std::string plan = "close:" + std::to_string(nth) + (from_then_on ? "+" : "");
            SCOPED_TRACE(plan);
            const ProgramRun run = run_faulty(QUORBEL_FAULTY_BINARY, directory, arguments, plan).run;
            // Must hold even when the close of out.lst itself fails: the bytes are written by
            // then, and the failure shows in the status and the report.
            EXPECT_EQ(directory.read("out.lst"), complete);
            EXPECT_FALSE(directory.exists("QUORBEL.$$$"));
            // A failed close of any other file goes unreported, as it costs none of the output.
            if (run.status == 0) {
                EXPECT_EQ(run.err, "");
                continue;
            }
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "quorbel: writing out.lst: Input/output error\r\n");
            // Plans with a plus sign are left out because they also reach out.lst when they start
            // at an earlier close. If it were the third, close:1+, close:2+ and close:3+ would all
            // report it, but of the single failures only close:3.
            if (!from_then_on) ++reported;
        }
    }
    EXPECT_EQ(reported, 1);
}

TEST(InjectedFaults, ASpillFileNameThatCannotBeTakenGivesAnUnnamedScratchFile) {
    TempDir directory;
    directory.write("QUORBEL.DIC", DICTIONARY);
    directory.write("l.lst", LIST);
    directory.write("QUORBEL.$$$", "not ours\n");
    const std::string complete = run_faulty(QUORBEL_FAULTY_BINARY, directory, {"-sd", "l.lst"}, "").run.out;
    // Put back as it was, since the clean run was free to remove a file of that name.
    directory.write("QUORBEL.$$$", "not ours\n");
    // With each unlink failing, the name stays taken by the file that is there. The run must
    // manage without it: same output, no message, and the other file's text untouched.
    const ProgramRun run = run_faulty(QUORBEL_FAULTY_BINARY, directory, {"-sd", "l.lst"}, "unlink:1+").run;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, complete);
    EXPECT_EQ(directory.read("QUORBEL.$$$"), "not ours\n");
    EXPECT_EQ(directory.names().size(), 4u);  // the dictionary, the list, that file and the counts
}

}  // namespace
