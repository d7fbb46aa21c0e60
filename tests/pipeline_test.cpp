// quorbel beyond one process: pieces of a list keyed by GNU parallel give the
// bytes of one run, and a standard sort of key lines gives what the sort
// switch gives, and goes on working past its 2,666-line limit. The recipes
// of the README and the examples of the manual pages run as they stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/run_program.hpp"
#include "support/test_names.hpp"

namespace {

ProgramRun shell(const TempDir& directory, const std::string& script) {
    ProgramCall call;
    call.arguments = {"-c", "set -eo pipefail; " + script};
    // Where Python modules are looked for, as for the tests themselves: so
    // that a module hidden from the tests is hidden from quorbel-dask too.
    if (const char* modules = std::getenv("PYTHONPATH")) call.environment["PYTHONPATH"] = modules;
    return run_program("/bin/bash", call, directory.path());
}

// The example list, many times over, each copy a little different.
std::string big_list(std::size_t copies) {
    const std::string names = testing_support::read_file(std::string(SOURCE_DIR) + "/examples/names.lst");
    std::string list;
    for (std::size_t copy = 0; copy < copies; ++copy) {
        std::size_t start = 0;
        while (start < names.size()) {
            const std::size_t end = names.find('\n', start);
            list += names.substr(start, end - start);
            if (copy % 3 == 1) list.insert(list.size() - (list.back() == '\r'), " " + std::to_string(copy));
            list += '\n';
            start = end + 1;
        }
    }
    return list;
}

const std::string QUORBEL = std::string("'") + QUORBEL_BINARY + "'";
const std::string SORT_KEY_LINES = "LC_ALL=C sort -s -t= -k1.1,1.20";

TEST(Pipelines, ParallelPiecesGiveTheBytesOfOneRun) {
    if (::access("/usr/bin/parallel", X_OK) != 0) GTEST_SKIP() << "GNU parallel is not installed";
    TempDir directory;
    directory.write("QUORBEL.DIC", testing_support::read_file(std::string(SOURCE_DIR) + "/examples/QUORBEL.DIC"));
    directory.write("big.lst", big_list(200));  // 60,000 lines
    const ProgramRun one = shell(directory, QUORBEL + " big.lst > one.out");
    ASSERT_EQ(one.status, 0) << one.err;
    const ProgramRun pieces = shell(directory, "parallel --will-cite --pipe --keep-order --block 100k " + QUORBEL +
                                                   " < big.lst > pieces.out 2> /dev/null");
    ASSERT_EQ(pieces.status, 0) << pieces.err;
    const std::string expected = directory.read("one.out");
    EXPECT_GT(expected.size(), 1'000'000u);
    EXPECT_TRUE(same_output(directory.read("pieces.out"), expected));
}

TEST(Pipelines, SortingKeyLinesGivesTheSortSwitchsOutputAndGoesOnPastItsLimit) {
    TempDir directory;
    directory.write("QUORBEL.DIC", testing_support::read_file(std::string(SOURCE_DIR) + "/examples/QUORBEL.DIC"));
    directory.write("l.lst", big_list(8));  // 2,400 lines, under the limit
    for (const std::string switches : {"", "r"}) {
        const ProgramRun sorted = shell(directory, QUORBEL + " -s" + switches + " l.lst > switch.out");
        ASSERT_EQ(sorted.status, 0);
        const ProgramRun piped = shell(directory, QUORBEL + (switches.empty() ? "" : " -" + switches) + " l.lst | " +
                                                      SORT_KEY_LINES + " | cut -d= -f2- > pipe.out");
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(same_output(directory.read("pipe.out"), directory.read("switch.out"))) << "switches -s" << switches;
    }
    // Past the 2,666 lines the switch keeps, the pipeline still gives every line.
    directory.write("big.lst", big_list(40));  // 12,000 lines
    const ProgramRun piped = shell(directory, QUORBEL + " big.lst | " + SORT_KEY_LINES + " | cut -d= -f2- > pipe.out");
    ASSERT_EQ(piped.status, 0) << piped.err;
    const auto lines_of = [&](const char* name) {
        const std::string text = directory.read(name);
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(lines_of("pipe.out"), lines_of("big.lst"));
    EXPECT_EQ(lines_of("big.lst"), 12'000);
}

// A pipeline recipe of the README: a line of a "```sh recipe" block, and the
// single run its comment says it gives the same bytes as, if any.
struct Recipe {
    std::string command;
    std::string same_as;
};

std::vector<Recipe> readme_recipes() {
    const std::string readme = testing_support::read_file(std::string(SOURCE_DIR) + "/README.md");
    std::vector<Recipe> recipes;
    bool in_block = false;
    for (std::size_t start = 0; start < readme.size();) {
        std::size_t end = readme.find('\n', start);
        if (end == std::string::npos) end = readme.size();
        const std::string line = readme.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("```")) {
            in_block = line == "```sh recipe";
            continue;
        }
        if (!in_block || line.empty()) continue;
        Recipe recipe{line, ""};
        if (const std::size_t comment = line.rfind("  # "); comment != std::string::npos) {
            recipe.command = line.substr(0, comment);
            const std::string note = line.substr(comment + 4);
            if (note.starts_with("same bytes as: ")) recipe.same_as = note.substr(15);
        }
        recipes.push_back(recipe);
    }
    return recipes;
}

// Run as a user's shell would, with the programs on PATH and a UTF-8 locale,
// so that a recipe without LC_ALL=C where it needs one shows.
ProgramRun as_user(const TempDir& directory, const std::string& command) {
    const std::string bin = std::filesystem::path(QUORBEL_BINARY).parent_path().string();
    const std::string cluster = std::string(SOURCE_DIR) + "/cluster";
    return shell(directory, "export PATH='" + bin + "':'" + cluster + "':$PATH HOME=\"$PWD\" LANG=C.UTF-8; unset LC_ALL; " +
                                command);
}

// A folder holding the example files, as the recipes and examples expect.
void write_examples(TempDir& directory) {
    for (const char* name : {"names.lst", "new.lst", "customers.csv", "signups.csv", "international.lst", "QUORBEL.DIC"})
        directory.write(name, testing_support::read_file(std::string(SOURCE_DIR) + "/examples/" + name));
}

TEST(Pipelines, EveryReadmeRecipeRunsAndGivesWhatItSays) {
    const std::vector<Recipe> recipes = readme_recipes();
    ASSERT_GE(recipes.size(), 8u);
    TempDir directory;
    write_examples(directory);
    for (const Recipe& recipe : recipes) {
        SCOPED_TRACE(recipe.command);
        if (recipe.command.starts_with("parallel ") && ::access("/usr/bin/parallel", X_OK) != 0) continue;
        const ProgramRun run = as_user(directory, recipe.command);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.out.empty());
        if (recipe.same_as.empty()) continue;
        const ProgramRun single = as_user(directory, recipe.same_as);
        ASSERT_EQ(single.status, 0);
        EXPECT_TRUE(same_output(run.out, single.out)) << "differs from " << recipe.same_as;
    }
}

// The examples of a manual page that its source marks to be run: each ".EX"
// block after a line '.\" recipe', as a shell reads it once the roff escapes
// are undone.
std::vector<std::string> manual_examples(const std::string& page) {
    const std::string source = testing_support::read_file(std::string(SOURCE_DIR) + "/man/" + page + ".1");
    const auto unescaped = [](std::string line) {
        static const std::pair<std::string_view, std::string_view> ESCAPES[] = {
            {"\\-", "-"}, {"\\e", "\\"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""},
            {"\\fI", ""}, {"\\fB", ""}, {"\\fP", ""}, {"\\fR", ""}};
        for (const auto& [escape, text] : ESCAPES) {
            for (std::size_t at = line.find(escape); at != std::string::npos; at = line.find(escape, at + text.size())) {
                line.replace(at, escape.size(), text);
            }
        }
        return line;
    };
    std::vector<std::string> examples;
    enum { outside, marked, inside } state = outside;
    for (std::size_t start = 0; start < source.size();) {
        std::size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        const std::string line = source.substr(start, end - start);
        start = end + 1;
        if (line == ".\\\" recipe") {
            state = marked;
        } else if (line == ".EX" && state == marked) {
            state = inside;
            examples.emplace_back();
        } else if (line == ".EE") {
            state = outside;
        } else if (state == inside) {
            examples.back() += unescaped(line) + "\n";
        }
    }
    return examples;
}

class ManualExamples : public testing::TestWithParam<const char*> {};

TEST_P(ManualExamples, EveryMarkedExampleRunsAsItStands) {
    const std::vector<std::string> examples = manual_examples(GetParam());
    ASSERT_FALSE(examples.empty()) << "no example is marked to be run";
    std::vector<std::string> not_run;
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        if (example.find("parallel ") != std::string::npos && ::access("/usr/bin/parallel", X_OK) != 0) {
            not_run.push_back("GNU parallel is not installed");
            continue;
        }
        if (example.find("quorbel-dask ") != std::string::npos &&
            shell(TempDir(), "/usr/bin/python3 -c 'import distributed'").status != 0) {
            not_run.push_back("Dask (python3-distributed) is not installed for /usr/bin/python3");
            continue;
        }
        TempDir directory;
        write_examples(directory);
        const ProgramRun run = as_user(directory, example);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.out.empty() && !directory.exists("keys.lst")) << "the example shows nothing";
    }
    if (!not_run.empty()) GTEST_SKIP() << not_run.size() << " of " << examples.size() << " examples not run: " << not_run[0];
}

INSTANTIATE_TEST_SUITE_P(EveryPage, ManualExamples, testing::Values("quorbel", "coltrim", "quorbel-group", "quorbel-dask"),
                         [](const testing::TestParamInfo<const char*>& page) {
                             std::string name = page.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
