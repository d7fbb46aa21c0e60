// quorbel-group's steps for a job cut into pieces: ranges keyed into key
// pieces, each piece's groups formed into a run, slices of the runs merged.
// Whatever the cuts, the slices joined are one run's output, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace {

using testing_support::ProgramCall;
using testing_support::ProgramRun;
using testing_support::run_program;
using testing_support::TempDir;

ProgramRun group_run(const TempDir& directory, std::vector<std::string> arguments, std::optional<std::string> input = {}) {
    ProgramCall call;
    call.arguments = std::move(arguments);
    call.input = std::move(input);
    return run_program(QUORBEL_GROUP_BINARY, call, directory.path());
}

// A list with what a piece must carry unchanged: lines that share keys,
// lines of the empty key, a CR that ends a line's text, NULs, Windows-1252
// bytes (json says so per line), and a last line without a line end.
std::string awkward_list() {
    const std::vector<std::string> names = {"Smith", "Smyth", "Jones", "Johns", "O'Brien", "Mc Donald", "MacDonald",
                                            "12345", "", "Jos\xe9", "Jose", std::string("Sm\0ith", 6), "Smith\r"};
    std::string list;
    for (std::size_t i = 0; i < 3'000; ++i) {
        list += names[i % names.size()];
        if (i % 7 == 0) list += " " + std::to_string(i % 11);
        list += i % 5 == 0 ? "\r\n" : "\n";
    }
    return list + "Smyth at the end";
}

// The input cut after LFs into about `count` ranges, each with the number
// of its first line.
std::vector<std::pair<std::string, std::uint64_t>> ranges_of(const std::string& list, std::size_t count) {
    std::vector<std::pair<std::string, std::uint64_t>> ranges;
    std::uint64_t line = 1;
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = std::min(list.size(), start + list.size() / count + 1);
        if (end < list.size()) end = list.find('\n', end - 1) == std::string::npos ? list.size() : list.find('\n', end - 1) + 1;
        const std::string range = list.substr(start, end - start);
        ranges.emplace_back(range, line);
        line += static_cast<std::uint64_t>(std::count(range.begin(), range.end(), '\n'));
        start = end;
    }
    return ranges;
}

using Sizes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // size, count: largest first

Sizes sizes_of(const std::string& out) {
    Sizes sizes;
    std::istringstream lines(out);
    for (std::uint64_t size, count; lines >> size >> count;) sizes.emplace_back(size, count);
    return sizes;
}

// The arguments that merge groups [from, to) of the runs' order, as a
// client plans them from the counts of sizes alone.
std::vector<std::string> merge_arguments(const std::vector<Sizes>& runs, std::uint64_t from, std::uint64_t to) {
    std::map<std::uint64_t, std::uint64_t, std::greater<>> total;
    for (const Sizes& run : runs) {
        for (const auto& [size, count] : run) total[size] += count;
    }
    std::uint64_t before = 0, first_size = 0, last_size = 0, skip = 0;
    for (const auto& [size, count] : total) {
        if (from >= before && from < before + count) {
            first_size = size;
            skip = from - before;
        }
        if (to - 1 >= before && to - 1 < before + count) last_size = size;
        before += count;
    }
    std::string entries;
    for (const Sizes& run : runs) {
        std::uint64_t low = 0, high = 0;
        for (const auto& [size, count] : run) {
            if (size > first_size) low += count;
            if (size >= last_size) high += count;
        }
        entries += (entries.empty() ? "" : ",") + std::to_string(low) + "-" + std::to_string(high);
    }
    return {"--merge-runs=" + std::to_string(from + 1) + "," + std::to_string(skip) + "," + std::to_string(to - from),
            "--run-entries=" + entries};
}

// How the ranges' lines are numbered while they are keyed: in the whole
// input (each range told its first line's number), or in their range
// alone (range R from R * 2^32 + 1), made whole when the parts are
// written, from the lines each range's keying counted.
enum class Numbering { whole_input, by_range };

TEST(GroupPieces, SlicesOfMergedRunsJoinedAreOneRun) {
    TempDir directory;
    const std::string list = awkward_list();
    directory.write("list", list);
    for (const auto& [numbering, options] :
         std::vector<std::pair<Numbering, std::vector<std::string>>>{{Numbering::whole_input, {}},
                                                                     {Numbering::whole_input, {"--format=json"}},
                                                                     {Numbering::whole_input, {"-a"}},
                                                                     {Numbering::whole_input, {"-a", "--format=json", "-r"}},
                                                                     {Numbering::whole_input, {"-m", "3", "-v"}},
                                                                     {Numbering::by_range, {"--format=json"}},
                                                                     {Numbering::by_range, {"-a", "-m", "3"}}}) {
        std::string shown = numbering == Numbering::by_range ? "by range: " : "";
        for (const std::string& option : options) shown += option + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> whole_arguments = options;
        whole_arguments.insert(whole_arguments.end(), {"--no-dictionary", "list"});
        const ProgramRun whole = group_run(directory, whole_arguments);
        ASSERT_EQ(whole.status, 0) << whole.err;

        constexpr std::size_t PIECES = 3;
        const auto ranges = ranges_of(list, 4);
        std::vector<std::vector<std::string>> pieces(PIECES);
        std::string line_bases;
        std::uint64_t next_line = 1;
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            const std::uint64_t first_line =
                numbering == Numbering::by_range ? ((r + 1) << 32) + 1 : ranges[r].second;
            std::vector<std::string> arguments = options;
            arguments.insert(arguments.end(), {"--no-dictionary", "--key-pieces=" + std::to_string(PIECES),
                                               "--piece-prefix=k" + std::to_string(r),
                                               "--first-line=" + std::to_string(first_line)});
            if (r > 0) arguments.push_back("--continued");
            const ProgramRun keyed = group_run(directory, arguments, ranges[r].first);
            ASSERT_EQ(keyed.status, 0) << keyed.err;
            std::istringstream written(keyed.out);
            std::uint64_t lines = 0;
            ASSERT_TRUE(written >> lines);
            // The last line has no LF, and is keyed all the same.
            const auto line_ends = static_cast<std::uint64_t>(std::count(ranges[r].first.begin(), ranges[r].first.end(), '\n'));
            EXPECT_EQ(lines, line_ends + (ranges[r].first.back() != '\n'));
            line_bases += std::to_string(next_line) + "\n";
            next_line += lines;
            for (std::size_t piece; written >> piece;) pieces.at(piece).push_back("k" + std::to_string(r) + "." + std::to_string(piece));
        }
        directory.write("line-bases", line_bases);
        std::vector<Sizes> sizes;
        std::vector<std::string> runs;
        std::uint64_t groups = 0;
        for (std::size_t p = 0; p < PIECES; ++p) {
            ASSERT_FALSE(pieces[p].empty());
            std::vector<std::string> arguments = options;
            arguments.push_back("--group-pieces=run" + std::to_string(p));
            arguments.insert(arguments.end(), pieces[p].begin(), pieces[p].end());
            const ProgramRun grouped = group_run(directory, arguments);
            ASSERT_EQ(grouped.status, 0) << grouped.err;
            sizes.push_back(sizes_of(grouped.out));
            runs.push_back("run" + std::to_string(p));
            for (const auto& [size, count] : sizes.back()) groups += count;
        }
        // Cuts at the start, inside sizes, at single groups, at the end.
        for (const std::vector<std::uint64_t>& cuts : {std::vector<std::uint64_t>{0, groups},
                                                       {0, 1, 2, groups / 3, groups / 3 + 1, groups - 1, groups}}) {
            std::string joined;
            for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
                std::vector<std::string> arguments = options;
                const std::vector<std::string> merge = merge_arguments(sizes, cuts[c], cuts[c + 1]);
                arguments.insert(arguments.end(), merge.begin(), merge.end());
                if (numbering == Numbering::by_range) arguments.push_back("--line-bases=line-bases");
                arguments.insert(arguments.end(), runs.begin(), runs.end());
                const ProgramRun merged = group_run(directory, arguments);
                ASSERT_EQ(merged.status, 0) << merged.err;
                joined += merged.out;
            }
            EXPECT_EQ(joined, whole.out) << cuts.size() << " cuts";
        }
    }
}

// A range read from its file (--byte-range, after the bytes of
// --range-head) is keyed and scanned as the same bytes given on standard
// input are: the same pieces, byte for byte, and the same counts.
TEST(GroupPieces, ARangeReadFromItsFileIsReadAsItsBytesOnStandardInput) {
    TempDir directory;
    const std::string list = awkward_list();
    directory.write("list", list);
    const std::string csv = "id,name\n1,Smith\n2,\"Smyth,\nJ\"\n3,Jones\n4,5'10\"\n5,\"Johns\"\n";
    directory.write("csv", csv);
    directory.write("header", "id,name\n");
    const std::size_t cut = list.find('\n', list.size() / 2) + 1;
    const struct {
        std::string file;
        std::size_t start, end;
        std::string head;
        std::vector<std::string> options;
    } cases[] = {
        {"list", 0, cut, "", {}},
        {"list", cut, list.size(), "", {"--continued", "-r"}},
        {"list", 0, list.size(), "", {}},
        {"list", cut, cut, "", {"--continued"}},  // no bytes at all
        {"csv", csv.find("2,"), csv.size(), "header", {"--csv", "--header", "-f", "name", "--continued"}},
        {"csv", csv.find("Smyth"), csv.find("3,"), "", {"--csv", "--continued"}},  // inside quotes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.start) + "-" + std::to_string(c.end));
        const std::string bytes = (c.file == "list" ? list : csv).substr(c.start, c.end - c.start);
        const std::string head = c.head.empty() ? "" : directory.read(c.head);
        const std::string range = "--byte-range=" + std::to_string(c.start) + "-" + std::to_string(c.end);
        std::vector<std::string> from_file = c.options, from_input = c.options;
        from_file.insert(from_file.end(), {"--no-dictionary", "--key-pieces=3", "--piece-prefix=f", range});
        from_input.insert(from_input.end(), {"--no-dictionary", "--key-pieces=3", "--piece-prefix=i"});
        if (!c.head.empty()) from_file.push_back("--range-head=" + c.head);
        from_file.push_back(c.file);
        from_input.push_back("-");
        const ProgramRun read = group_run(directory, from_file);
        const ProgramRun given = group_run(directory, from_input, head + bytes);
        ASSERT_EQ(read.status, 0) << read.err;
        ASSERT_EQ(given.status, 0) << given.err;
        EXPECT_EQ(read.out, given.out);
        for (int piece = 0; piece < 3; ++piece) {
            const std::string name = "." + std::to_string(piece);
            ASSERT_EQ(directory.exists("f" + name), directory.exists("i" + name));
            if (directory.exists("f" + name)) {
                EXPECT_EQ(directory.read("f" + name), directory.read("i" + name));
            }
        }
        if (c.file != "csv") continue;
        const ProgramRun scanned = group_run(directory, {"--csv", "--scan-records", range, c.file});
        const ProgramRun scanned_input = group_run(directory, {"--csv", "--scan-records", "-"}, bytes);
        ASSERT_EQ(scanned.status, 0) << scanned.err;
        EXPECT_EQ(scanned.out, scanned_input.out);
    }
}

// A range scanned with cuts (--scan-cuts) tells for each piece what the
// piece's own scan tells, in turn: cuts after every kind of LF (inside
// quotes, outside, of a record that spans lines, at the last line).
TEST(GroupPieces, ARangeScannedWithCutsTellsEachPieceAsItsOwnScan) {
    TempDir directory;
    const std::string csv = "id,name\n1,Smith\n2,\"Smyth,\nJ\"\n3,Jones\n4,5'10\"\n5,\"Johns\n\n\"\"x\"\"\n\"\n6,end\n7,last";
    directory.write("csv", csv);
    std::vector<std::size_t> line_starts;
    for (std::size_t lf = csv.find('\n'); lf != std::string::npos; lf = csv.find('\n', lf + 1)) line_starts.push_back(lf + 1);
    const struct {
        std::size_t start, end;
        std::vector<std::size_t> cuts;
    } cases[] = {
        {0, csv.size(), line_starts},                                        // after every LF
        {0, csv.size(), {line_starts[2]}},                                   // inside quotes
        {line_starts[1], line_starts.back(), {line_starts[3], line_starts[5]}},
        {line_starts[0], csv.size(), {line_starts.back()}},                  // the last line alone
    };
    for (const auto& c : cases) {
        const std::string range = "--byte-range=" + std::to_string(c.start) + "-" + std::to_string(c.end);
        std::string cuts = "--scan-cuts=", alone;
        std::size_t from = c.start;
        for (const std::size_t cut : c.cuts) {
            if (cut <= c.start || cut >= c.end) continue;
            cuts += (cuts.back() == '=' ? "" : ",") + std::to_string(cut);
            const ProgramRun piece = group_run(directory, {"--csv", "--scan-records",
                                                           "--byte-range=" + std::to_string(from) + "-" + std::to_string(cut), "csv"});
            ASSERT_EQ(piece.status, 0) << piece.err;
            alone += piece.out;
            from = cut;
        }
        const ProgramRun last = group_run(directory, {"--csv", "--scan-records",
                                                      "--byte-range=" + std::to_string(from) + "-" + std::to_string(c.end), "csv"});
        alone += last.out;
        SCOPED_TRACE(range + " " + cuts);
        const ProgramRun together = group_run(directory, {"--csv", "--scan-records", range, cuts, "csv"});
        ASSERT_EQ(together.status, 0) << together.err;
        EXPECT_EQ(together.out, alone);
        EXPECT_EQ(std::count(together.out.begin(), together.out.end(), '\n'), static_cast<std::ptrdiff_t>(2 * (std::count(cuts.begin(), cuts.end(), ',') + 2)));
    }
}

// Where records surely begin after a cut, told as the file's offset: from a
// cut at a record's start or inside quotes alike, and "-" when no LF of the
// range tells.
TEST(GroupPieces, ARecordStartIsFoundAsTheFilesOffsetFromEitherSideOfACut) {
    TempDir directory;
    const std::string csv = "id,name\n1,\"Smyth,\nJ\"\n2,Jones\n3,\"open\n\n4,x";
    directory.write("csv", csv);
    const auto after = [&](std::string_view text) { return std::to_string(csv.find(text) + text.size()); };
    const struct {
        std::string range;
        std::string out;
    } cases[] = {
        {"--byte-range=8-" + std::to_string(csv.size()), after("J\"\n") + "\n"},      // at a record's start
        {"--byte-range=" + after("Smyth,\n") + "-" + std::to_string(csv.size()), after("J\"\n") + "\n"},  // inside quotes
        {"--byte-range=" + after("2,Jones\n") + "-" + std::to_string(csv.size()), "-\n"},  // a quote open to the end
        {"--byte-range=8-" + after("Smyth,\n"), "-\n"},  // the range ends first
    };
    for (const auto& c : cases) {
        const ProgramRun found = group_run(directory, {"--csv", "--find-record-start", c.range, "csv"});
        EXPECT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(found.out, c.out) << c.range;
    }
    // Cut at every LF, each piece tells as its own range does: no piece's
    // search reads on into the next.
    std::vector<std::size_t> bounds = {8};
    for (std::size_t lf = csv.find('\n', 8); lf != std::string::npos; lf = csv.find('\n', lf + 1)) bounds.push_back(lf + 1);
    bounds.push_back(csv.size());
    std::string cuts = "--scan-cuts=", alone;
    for (std::size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
        if (piece > 0) cuts += (piece > 1 ? "," : "") + std::to_string(bounds[piece]);
        alone += group_run(directory, {"--csv", "--find-record-start",
                                       "--byte-range=" + std::to_string(bounds[piece]) + "-" + std::to_string(bounds[piece + 1]), "csv"}).out;
    }
    const ProgramRun together = group_run(directory, {"--csv", "--find-record-start",
                                                      "--byte-range=8-" + std::to_string(csv.size()), cuts, "csv"});
    EXPECT_EQ(together.status, 0) << together.err;
    EXPECT_EQ(together.out, alone);
    EXPECT_NE(alone.find(after("J\"\n")), std::string::npos);  // some pieces find a place
}

TEST(GroupPieces, FilesOfAnotherKindAndMisusedOptionsAreRefused) {
    TempDir directory;
    directory.write("list", "Smith\nSmyth\n");
    ASSERT_EQ(group_run(directory, {"--no-dictionary", "--key-pieces=2", "--piece-prefix=k", "list"}).status, 0);
    const std::string piece = directory.exists("k.0") ? "k.0" : "k.1";
    ASSERT_EQ(group_run(directory, {"--group-pieces=run", piece}).status, 0);
    const std::string run = directory.read("run");
    directory.write("short-piece", directory.read(piece).substr(0, 20));
    // A count whose bytes all say "more": past 64 bits, no piece's.
    directory.write("endless-count", std::string(11, '\xff') + "Smith");
    directory.write("short-run", run.substr(0, run.size() - 1));
    directory.write("run-cut-inside", run.substr(10));
    // The run's lines were numbered in the whole input (1 and 2), which is
    // no range's numbering: line bases cannot place them.
    directory.write("bases", "1\n");
    const std::vector<std::string> not_bases = {"1\n0\n", "1\n2", "x\n", "1 \n", "18446744073709551616\n"};
    for (std::size_t i = 0; i < not_bases.size(); ++i) directory.write("not-bases-" + std::to_string(i), not_bases[i]);
    const std::string merge = "--merge-runs=1,0,1";
    const std::string usage = "\nTry 'quorbel-group --help' for more information.\n";
    const struct {
        std::vector<std::string> arguments;
        std::string err;
        int status;
    } cases[] = {
        {{"--group-pieces=out", "list"}, "quorbel-group: list: not a key piece of quorbel-group (or cut short)\n", 2},
        {{"--group-pieces=out", "short-piece"}, "quorbel-group: short-piece: not a key piece of quorbel-group (or cut short)\n", 2},
        {{"--group-pieces=out", "endless-count"}, "quorbel-group: endless-count: not a key piece of quorbel-group (or cut short)\n", 2},
        {{merge, "--run-entries=0-1", "short-run"}, "quorbel-group: short-run: not a run of quorbel-group (or cut short)\n", 2},
        {{merge, "--run-entries=0-1", "run-cut-inside"}, "quorbel-group: run-cut-inside: not a run of quorbel-group (or cut short)\n", 2},
        {{merge, "--run-entries=0-2", "run"}, "quorbel-group: run: not a run of quorbel-group (or cut short)\n", 2},
        {{merge, "--run-entries=0-1", "missing"}, "quorbel-group: missing: No such file or directory\n", 2},
        {{"--merge-runs=1,1,1", "--run-entries=0-1", "run"},
         "quorbel-group: --run-entries: the entries given hold fewer groups than the slice\n", 2},
        {{"--no-dictionary", "--key-pieces=1", "--piece-prefix=nowhere/k", "list"},
         "quorbel-group: nowhere/k.0: No such file or directory\n", 2},
        {{"--key-pieces=2", "list"}, "quorbel-group: --key-pieces needs --piece-prefix" + usage, 1},
        {{merge, "run"}, "quorbel-group: --merge-runs and --run-entries go together" + usage, 1},
        {{merge, "--run-entries=0-1,0-1", "run"}, "quorbel-group: --run-entries needs a range for every run" + usage, 1},
        {{"--group-pieces=out", "--summary", piece}, "quorbel-group: --rule, --link and --summary cannot be used with pieces" + usage, 1},
        {{"--group-pieces=out", merge, "--run-entries=0-1", "run"},
         "quorbel-group: only one of --scan-records, --find-record-start, --key-pieces, --group-pieces and --merge-runs can be given" + usage, 1},
        {{"--csv", "--scan-records", "--key-pieces=2", "--piece-prefix=k", "list"},
         "quorbel-group: only one of --scan-records, --find-record-start, --key-pieces, --group-pieces and --merge-runs can be given" + usage, 1},
        {{"--scan-records", "list"}, "quorbel-group: --scan-records needs --csv" + usage, 1},
        {{"--find-record-start", "--byte-range=0-6", "list"}, "quorbel-group: --find-record-start needs --csv" + usage, 1},
        {{"--csv", "--find-record-start", "list"}, "quorbel-group: --find-record-start needs --byte-range" + usage, 1},
        {{"--csv", "--find-record-start", "--scan-records", "--byte-range=0-6", "list"},
         "quorbel-group: only one of --scan-records, --find-record-start, --key-pieces, --group-pieces and --merge-runs can be given" + usage, 1},
        {{"--csv", "--header", "--find-record-start", "--byte-range=0-6", "list"},
         "quorbel-group: --header cannot be used with --scan-records, --find-record-start, --group-pieces or --merge-runs" + usage, 1},
        {{"--csv", "--find-record-start", "--byte-range=6-13", "list"}, "quorbel-group: list: file changed while it was read\n", 2},
        {{"--csv", "--scan-records", "--byte-range=6-13", "list"}, "quorbel-group: list: file changed while it was read\n", 2},
        {{"--csv", "--find-record-start", "--byte-range=0-6", "--range-head=list", "list"},
         "quorbel-group: --range-head cannot be used with --find-record-start" + usage, 1},
        {{"--csv", "--header", "--scan-records", "list"},
         "quorbel-group: --header cannot be used with --scan-records, --find-record-start, --group-pieces or --merge-runs" + usage, 1},
        {{"--header", "--group-pieces=out", piece},
         "quorbel-group: --header cannot be used with --scan-records, --find-record-start, --group-pieces or --merge-runs" + usage, 1},
        {{"--merge-runs=0,0,1", "--run-entries=0-1", "run"}, "quorbel-group: invalid argument '0,0,1' for '--merge-runs'" + usage, 1},
        {{"--key-pieces=0", "--piece-prefix=k"}, "quorbel-group: invalid argument '0' for '--key-pieces'" + usage, 1},
        {{merge, "--run-entries=0-1", "--line-bases=bases", "run"},
         "quorbel-group: bases: does not number the ranges of the runs' lines\n", 2},
        {{merge, "--run-entries=0-1", "--line-bases=not-bases-0", "run"}, "quorbel-group: not-bases-0: not a line number a line\n", 2},
        {{merge, "--run-entries=0-1", "--line-bases=not-bases-1", "run"}, "quorbel-group: not-bases-1: not a line number a line\n", 2},
        {{merge, "--run-entries=0-1", "--line-bases=not-bases-2", "run"}, "quorbel-group: not-bases-2: not a line number a line\n", 2},
        {{merge, "--run-entries=0-1", "--line-bases=not-bases-3", "run"}, "quorbel-group: not-bases-3: not a line number a line\n", 2},
        {{merge, "--run-entries=0-1", "--line-bases=not-bases-4", "run"}, "quorbel-group: not-bases-4: not a line number a line\n", 2},
        {{merge, "--run-entries=0-1", "--line-bases=missing", "run"}, "quorbel-group: missing: No such file or directory\n", 2},
        {{"--group-pieces=out", "--line-bases=bases", piece}, "quorbel-group: --line-bases needs --merge-runs" + usage, 1},
        // The list is 12 bytes long: a range past its end finds it changed.
        {{"--no-dictionary", "--key-pieces=1", "--piece-prefix=r", "--byte-range=6-13", "list"},
         "quorbel-group: list: file changed while it was read\n", 2},
        {{"--no-dictionary", "--key-pieces=1", "--piece-prefix=r", "--byte-range=0-6", "--range-head=missing", "list"},
         "quorbel-group: missing: No such file or directory\n", 2},
        {{"--byte-range=0-6", "list"}, "quorbel-group: --byte-range needs --key-pieces, --scan-records or --find-record-start" + usage, 1},
        {{"--group-pieces=out", "--byte-range=0-6", piece}, "quorbel-group: --byte-range needs --key-pieces, --scan-records or --find-record-start" + usage, 1},
        {{"--key-pieces=1", "--piece-prefix=r", "--byte-range=0-6", "-"},
         "quorbel-group: --byte-range needs one FILE, not standard input" + usage, 1},
        {{"--key-pieces=1", "--piece-prefix=r", "--byte-range=0-6", "list", "list"},
         "quorbel-group: --byte-range needs one FILE, not standard input" + usage, 1},
        {{"--key-pieces=1", "--piece-prefix=r", "--range-head=list", "list"}, "quorbel-group: --range-head needs --byte-range" + usage, 1},
        {{"--key-pieces=1", "--piece-prefix=r", "--byte-range=6-5", "list"},
         "quorbel-group: invalid argument '6-5' for '--byte-range'" + usage, 1},
        {{"--key-pieces=1", "--piece-prefix=r", "--byte-range=6", "list"},
         "quorbel-group: invalid argument '6' for '--byte-range'" + usage, 1},
        {{"--csv", "--scan-records", "--scan-cuts=3", "list"},
         "quorbel-group: --scan-cuts needs --scan-records or --find-record-start, and --byte-range" + usage, 1},
        {{"--key-pieces=1", "--piece-prefix=r", "--byte-range=0-12", "--scan-cuts=3", "list"},
         "quorbel-group: --scan-cuts needs --scan-records or --find-record-start, and --byte-range" + usage, 1},
        {{"--csv", "--scan-records", "--byte-range=2-12", "--scan-cuts=2", "list"},
         "quorbel-group: --scan-cuts must lie inside --byte-range" + usage, 1},
        {{"--csv", "--scan-records", "--byte-range=2-12", "--scan-cuts=6,12", "list"},
         "quorbel-group: --scan-cuts must lie inside --byte-range" + usage, 1},
        {{"--csv", "--scan-records", "--byte-range=0-12", "--scan-cuts=6,6", "list"},
         "quorbel-group: invalid argument '6,6' for '--scan-cuts'" + usage, 1},
        {{"--csv", "--scan-records", "--byte-range=0-12", "--scan-cuts=6,", "list"},
         "quorbel-group: invalid argument '6,' for '--scan-cuts'" + usage, 1},
    };
    for (const auto& c : cases) {
        const ProgramRun refused = group_run(directory, c.arguments);
        EXPECT_EQ(refused.err, c.err) << c.arguments.back();
        EXPECT_EQ(refused.status, c.status) << c.arguments.back();
        EXPECT_EQ(refused.out, "");
    }
}

// A range of CSV cut after an LF, scanned from a record's start and from
// inside quotes: what each reading finds, as the client chains it.
TEST(GroupPieces, AScanTellsWhereTheRecordsOfARangeEndFromBothStates) {
    TempDir directory;
    const struct {
        std::string range;
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        // At a record's start: three records, the first ends after 8 bytes.
        // Inside quotes, "1,Smith\n2," is in the quoted field, whose quote
        // closes before "two": its LF ends the first record.
        {"1,Smith\n2,\"two\nlines\"\n3,5'10\"\n", {}, "3 8 0\n3 15 0\n"},
        // A quote that opens a field in one reading closes one in the other.
        {"a\r\n\"b\r\nc\",d\r\n", {}, "2 3 0\n2 7 0\n"},
        // All of it inside one quoted field: no record ends there.
        {"more\nof the note\n", {}, "2 5 0\n0 0 1\n"},
        // A record left open at the end (the file's last, without a line end).
        {"a,b\nc,d", {}, "1 4 1\n0 0 1\n"},
        // After the delimiter a quote opens a field: with ";" it is one.
        {"a;\"b\n;c\"\n", {"-t", ";"}, "1 9 0\n2 5 0\n"},
        {"a;\"b\n;c\"\n", {}, "2 5 0\n2 5 0\n"},
        {"", {}, "0 0 0\n0 0 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        std::vector<std::string> arguments = {"--csv", "--scan-records"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back("-");
        const ProgramRun scanned = group_run(directory, arguments, c.range);
        EXPECT_EQ(scanned.status, 0) << scanned.err;
        EXPECT_EQ(scanned.out, c.out);
    }
}

}  // namespace
