// Parts of quorbel-group whose shortcuts must give what the plain way gives:
// keys built by worker threads, and CSV records read on their fast path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <unicode/translit.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include "group/csv_reader.hpp"
#include "group/folding.hpp"
#include "group/key_builder.hpp"
#include "group/group_output.hpp"
#include "group/groups.hpp"
#include "group/key_workers.hpp"
#include "platform/large_memory.hpp"
#include "support/gcc_warnings.hpp"

namespace {

using Keyed = std::tuple<std::string, std::string, std::uint64_t>;  // key, line, number

// Lines enough for several batches and a part of one, some of them not ASCII
// so that every worker folds with ICU.
std::vector<std::string> mixed_lines() {
    const std::vector<std::string> names = {"Smith John", "Smyth Jon", "José García", "Иванов Пётр", "Ελένη",
                                            "O'Brien-Smith", "", "12345", "Mc Donald", "MacDonald Anne"};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 21'000; ++i) lines.push_back(names[i % names.size()] + " " + std::to_string(i % 97));
    return lines;
}

// With copied lines, each line and text is given from one buffer that is
// overwritten after every add, as a reader's block is.
std::vector<Keyed> keyed_by_workers(group::KeyBuilder& keys, unsigned workers, const std::vector<std::string>& lines,
                                    const std::vector<std::string>& texts,
                                    group::KeyWorkers::Lines kept = group::KeyWorkers::Lines::kept_by_caller) {
    std::vector<Keyed> keyed;
    const auto take = [&](const group::KeyPrint& key, std::string_view line, std::uint64_t number) {
        keyed.emplace_back(std::string(key.view()), std::string(line), number);
    };
    group::KeyWorkers pool(keys, keys.callers_scratch(), workers, kept);
    std::string block;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (kept == group::KeyWorkers::Lines::copied) {
            block = lines[i] + (texts.empty() ? std::string{} : texts[i]);
            const std::string_view line = std::string_view(block).substr(0, lines[i].size());
            pool.add(texts.empty() ? line : std::string_view(block).substr(lines[i].size()), line, i + 1, take);
            block.assign(block.size(), '#');
        } else {
            const std::string_view text = texts.empty() ? std::string_view{lines[i]} : std::string_view{texts[i]};
            pool.add(text, lines[i], i + 1, take);
        }
    }
    pool.finish(take);
    return keyed;
}

TEST(KeyWorkers, GiveEveryKeyOneThreadGivesInTheOrderGiven) {
    group::GroupOptions options;
    options.dictionary = std::string(SOURCE_DIR) + "/examples/QUORBEL.DIC";
    for (const bool reorder : {false, true}) {
        options.reorder = reorder;
        group::KeyBuilder keys(options);
        platform::Failure failure;
        ASSERT_TRUE(keys.load(failure));
        const std::vector<std::string> lines = mixed_lines();
        // The key text is the line itself, or (as for chosen fields) a text of its own.
        std::vector<std::string> texts;
        for (const std::string& line : lines) texts.push_back("Mr " + line);
        for (const bool own_texts : {false, true}) {
            const std::vector<std::string>& key_texts = own_texts ? texts : lines;
            std::vector<Keyed> expected;
            auto scratch = keys.make_scratch();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                expected.emplace_back(std::string(keys.key_of_text(key_texts[i], *scratch)), lines[i], i + 1);
            }
            for (const unsigned workers : {0u, 1u, 3u}) {
                SCOPED_TRACE("reorder " + std::to_string(reorder) + ", own texts " + std::to_string(own_texts) +
                             ", workers " + std::to_string(workers));
                for (const auto kept : {group::KeyWorkers::Lines::kept_by_caller, group::KeyWorkers::Lines::copied}) {
                    const std::vector<Keyed> keyed =
                        keyed_by_workers(keys, workers, lines, own_texts ? texts : std::vector<std::string>{}, kept);
                    ASSERT_EQ(keyed.size(), expected.size());
                    for (std::size_t i = 0; i < keyed.size(); ++i) ASSERT_EQ(keyed[i], expected[i]) << "line " << i + 1;
                }
                // Handed back to a receiver, on a thread of its own.
                {
                    std::vector<Keyed> received;
                    group::KeyWorkers pool(keys, keys.callers_scratch(), workers,
                                           [&](const group::KeyPrint& key, std::string_view line, std::uint64_t number) {
                                               received.emplace_back(std::string(key.view()), std::string(line), number);
                                           });
                    for (std::size_t i = 0; i < lines.size(); ++i) pool.add(key_texts[i], lines[i], i + 1);
                    pool.finish();
                    ASSERT_EQ(received, expected);
                }
                // Fewer lines than a batch: keyed without a worker ever started.
                const std::vector<std::string> few(lines.begin(), lines.begin() + 100);
                const std::vector<std::string> few_texts(texts.begin(), texts.begin() + 100);
                const std::vector<Keyed> few_keyed = keyed_by_workers(keys, workers, few, own_texts ? few_texts : std::vector<std::string>{});
                ASSERT_EQ(few_keyed, std::vector<Keyed>(expected.begin(), expected.begin() + 100));
            }
        }
    }
}

// What the receiver throws comes out on the caller's thread; a caller that
// leaves early waits for no line it did not hand back.
TEST(KeyWorkers, ReceiverFailureComesOutOfAddOrFinish) {
    group::GroupOptions options;
    options.no_dictionary = true;
    group::KeyBuilder keys(options);
    platform::Failure failure;
    ASSERT_TRUE(keys.load(failure));
    const std::vector<std::string> lines = mixed_lines();
    for (const unsigned workers : {0u, 1u, 3u}) {
        for (const std::size_t failing_at : {std::size_t{5}, std::size_t{9'000}, lines.size()}) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", failing at line " + std::to_string(failing_at));
            std::size_t received = 0;
            const auto run = [&] {
                group::KeyWorkers pool(keys, keys.callers_scratch(), workers,
                                       [&](const group::KeyPrint&, std::string_view, std::uint64_t number) {
                                           if (number == failing_at) throw std::bad_alloc();
                                           ++received;
                                       });
                for (std::size_t i = 0; i < lines.size(); ++i) pool.add(lines[i], lines[i], i + 1);
                pool.finish();
            };
            EXPECT_THROW(run(), std::bad_alloc);
            EXPECT_EQ(received, failing_at - 1);  // none after the failure
        }
        // Left by an exception of the caller's own, with batches out: the
        // pool goes without waiting for ever, and (as the sanitizers see)
        // without a worker writing into a batch that is gone.
        EXPECT_THROW(
            {
                group::KeyWorkers pool(keys, keys.callers_scratch(), workers,
                                       [](const group::KeyPrint&, std::string_view, std::uint64_t) {});
                for (std::size_t i = 0; i < lines.size(); ++i) pool.add(lines[i], lines[i], i + 1);
                throw std::runtime_error("left early");
            },
            std::runtime_error);
    }
}

struct CsvRecord {
    std::string raw;
    std::vector<std::string> values;
    std::vector<std::string> raw_fields;
    std::string line_end;
    bool first;
    bool operator==(const CsvRecord&) const = default;
};

std::vector<CsvRecord> records_of(std::string_view input, std::size_t piece, char delimiter = ',') {
    group::CsvReader reader(delimiter);
    std::vector<CsvRecord> records;
    const auto take = [&](const group::Record& record) {
        records.push_back({std::string(record.raw), {record.values.begin(), record.values.end()},
                           {record.raw_fields.begin(), record.raw_fields.end()}, std::string(record.line_end),
                           record.first_of_file});
        return true;
    };
    for (std::size_t at = 0; at < input.size(); at += piece) reader.feed(input.substr(at, piece), take);
    reader.finish(take);
    return records;
}

TEST(CsvReader, RecordsAreTheSameWhereverTheBlocksEnd) {
    // Plain lines and simply quoted ones (the fast path) among lines that
    // need the state machine: doubled quotes, a quoted line break or CR, text
    // after a closing quote, a lone CR, CR LF, an empty line, a long field.
    const std::string long_field(300, 'x');
    const std::string input = "id,name,city\r\n1,Smith John,Leeds\n2,\"Smyth, Jon\",York\n3,a\rb,c\n\n4,\"two\nlines\",x\r\n"
                              "5,\"say \"\"hi\"\"\",y\n6," + long_field + ",z\n7,,\n\"q\",\"\",\"end\"\r\n"
                              "\"a\"b,c\n\"c\rr\",d\n8,last";
    const std::vector<CsvRecord> expected = {
        {"id,name,city", {"id", "name", "city"}, {"id", "name", "city"}, "\r\n", true},
        {"1,Smith John,Leeds", {"1", "Smith John", "Leeds"}, {"1", "Smith John", "Leeds"}, "\n", false},
        {"2,\"Smyth, Jon\",York", {"2", "Smyth, Jon", "York"}, {"2", "\"Smyth, Jon\"", "York"}, "\n", false},
        {"3,a\rb,c", {"3", "a\rb", "c"}, {"3", "a\rb", "c"}, "\n", false},
        {"", {""}, {""}, "\n", false},
        {"4,\"two\nlines\",x", {"4", "two\nlines", "x"}, {"4", "\"two\nlines\"", "x"}, "\r\n", false},
        {"5,\"say \"\"hi\"\"\",y", {"5", "say \"hi\"", "y"}, {"5", "\"say \"\"hi\"\"\"", "y"}, "\n", false},
        {"6," + long_field + ",z", {"6", long_field, "z"}, {"6", long_field, "z"}, "\n", false},
        {"7,,", {"7", "", ""}, {"7", "", ""}, "\n", false},
        {"\"q\",\"\",\"end\"", {"q", "", "end"}, {"\"q\"", "\"\"", "\"end\""}, "\r\n", false},
        {"\"a\"b,c", {"ab", "c"}, {"\"a\"b", "c"}, "\n", false},  // text after a closing quote stays
        {"\"c\rr\",d", {"c\rr", "d"}, {"\"c\rr\"", "d"}, "\n", false},
        {"8,last", {"8", "last"}, {"8", "last"}, "", false},
    };
    for (std::size_t piece = 1; piece <= input.size(); ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        ASSERT_EQ(records_of(input, piece), expected);
    }
}

TEST(CsvReader, ADelimiterThatEndsLinesOrQuotesTakesTheLongWay) {
    // With LF as the delimiter no record ends at a line end; with a quote as
    // the delimiter the quote separates fields. The fast path must not decide otherwise.
    EXPECT_EQ(records_of("a\nb\nc", 4096, '\n'),
              (std::vector<CsvRecord>{{"a\nb\nc", {"a", "b", "c"}, {"a", "b", "c"}, "", true}}));
    const std::vector<CsvRecord> quoted = records_of("a\"b\nc\n", 4096, '"');
    ASSERT_EQ(quoted.size(), 2u);
    EXPECT_EQ(quoted[0].raw, "a\"b");
    EXPECT_EQ(quoted[0].values, (std::vector<std::string>{"a", "b"}));
}

// Quoted line breaks (LF and CR LF) and doubled quotes, a quote inside an
// unquoted field (data), text after a closing quote, empty lines, a field
// that spans several lines, a last record without a line end.
const std::string AWKWARD_CSV = "id,name,note\r\n1,Smith,\"two\nlines\"\n2,\"Smyth, Jon\",5'10\"\n3,x,\"a\r\nb\"\r\n\n"
                                "4,\"say \"\"hi\"\"\nthere\"\n5,\"q\"after,\"\n\n\n\"\n6,5'10\",7\"\n7,end,\"open";

// A CSV text read whole a line at a time: the offsets just past each
// record's line end, and whether a record is open after each LF.
struct WholeReading {
    std::vector<std::size_t> ends;
    std::map<std::size_t, bool> open_after;
};

WholeReading read_whole(const std::string& text) {
    WholeReading whole;
    group::CsvReader reader(',');
    std::size_t records = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t line = std::min(text.find('\n', at), text.size() - 1) + 1 - at;
        reader.feed(std::string_view(text).substr(at, line), [&](const group::Record&) { return ++records, true; });
        at += line;
        while (whole.ends.size() < records) whole.ends.push_back(at);
        if (text[at - 1] == '\n') whole.open_after[at] = reader.record_open();
    }
    return whole;
}

// Where a range cut after any LF of a CSV text truly begins, its scan from
// that state finds the record ends a reading of the whole text finds after
// the cut, whatever blocks it is fed in; and the two scans fed as one
// (RangeScans) tell what each tells alone.
TEST(RecordScan, FromItsTrueStateARangeFindsTheRecordEndsOfTheWholeText) {
    const std::string& text = AWKWARD_CSV;
    const auto [ends, open_after] = read_whole(text);
    ASSERT_EQ(ends.size(), 8u);  // the open quote at the end runs to the end: no line end closes it
    std::size_t inside_quotes = 0;
    for (const auto& [cut, open] : open_after) {
        inside_quotes += open;
        const std::string_view range = std::string_view(text).substr(cut);
        const auto after = std::upper_bound(ends.begin(), ends.end(), cut);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + ", pieces of " + std::to_string(piece));
            group::RecordScan scan(',', open);
            // Both readings as one: each as it reads alone, also once they meet.
            group::RangeScans both(',');
            group::RecordScan other(',', !open);
            for (std::size_t at = 0; at < range.size(); at += piece) {
                scan.feed(range.substr(at, piece));
                both.feed(range.substr(at, piece));
                other.feed(range.substr(at, piece));
            }
            EXPECT_EQ(scan.records_ended(), static_cast<std::uint64_t>(ends.end() - after));
            EXPECT_EQ(scan.first_end(), after == ends.end() ? 0 : *after - cut);
            EXPECT_TRUE(scan.record_open());  // the last record has no line end
            for (const auto& [alone, inside_quotes] : {std::pair{&scan, open}, std::pair{&other, !open}}) {
                const group::RangeScans::Scanned scanned = both.from(inside_quotes);
                EXPECT_EQ(scanned.records_ended, alone->records_ended()) << inside_quotes;
                EXPECT_EQ(scanned.first_end, alone->first_end()) << inside_quotes;
                EXPECT_EQ(scanned.record_open, alone->record_open()) << inside_quotes;
            }
        }
    }
    EXPECT_EQ(inside_quotes, 6u);  // cuts inside quoted fields are most of the point
}

// From any cut after an LF, a search finds a record start of the whole
// text's own reading, without the bytes before the cut, wherever the cut
// truly stood and whatever blocks the bytes come in; it finds none only
// where no reading can tell, here past the last record's start, whose
// quote runs to the end.
TEST(RecordStartSearch, FindsWhereTheWholeTextsRecordsBeginFromTheBytesAfterACut) {
    const std::string& text = AWKWARD_CSV;
    const auto [ends, open_after] = read_whole(text);
    for (const auto& [cut, open] : open_after) {
        const std::string_view range = std::string_view(text).substr(cut);
        std::optional<std::uint64_t> found_in_bytes;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + (open ? " (inside quotes)" : "") + ", pieces of " +
                         std::to_string(piece));
            group::RecordStartSearch search(',');
            for (std::size_t at = 0; at < range.size() && !search.feed(range.substr(at, piece)); at += piece) {
            }
            if (piece == 1) found_in_bytes = search.found();
            EXPECT_EQ(search.found(), found_in_bytes);
        }
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ASSERT_EQ(found_in_bytes.has_value(), cut < ends.back()) << "found " << found_in_bytes.value_or(0);
        if (found_in_bytes) {
            EXPECT_TRUE(std::binary_search(ends.begin(), ends.end(), cut + *found_in_bytes));
        }
    }
}

}  // namespace

namespace {

TEST(GroupTable, LargestFirstEqualSizesByFirstLineAroundTheCountedSizes) {
    // Sizes below, at and above the bound under which groups are counted out
    // by size, each twice, the second of each pair appearing later.
    const std::vector<std::size_t> sizes = {2, 300, 255, 256, 1, 257, 2, 300, 255, 256, 257, 1};
    group::TextBlocks copies;
    group::GroupTable table;
    std::vector<std::string> keys;
    for (std::size_t g = 0; g < sizes.size(); ++g) keys.push_back("K" + std::string(g + 1, 'A'));
    std::uint64_t line = 0;
    // Members interleaved, so that first appearance follows the list above.
    for (std::size_t round = 0; round < 300; ++round) {
        for (std::size_t g = 0; g < sizes.size(); ++g) {
            GCC_RESTRICT_FALSE_POSITIVE_BEGIN
            if (round < sizes[g]) table.add(keys[g], copies.keep("m" + std::to_string(g)), ++line);
            GCC_RESTRICT_FALSE_POSITIVE_END
        }
    }
    std::vector<std::pair<std::size_t, std::string>> seen;
    table.for_each_group(1, [&](const group::GroupTable::Group& group) {
        seen.emplace_back(group.size(), std::string(group.key));
        for (std::size_t i = 1; i < group.size(); ++i) EXPECT_LT(group.member(i - 1).line_number, group.member(i).line_number);
        return true;
    });
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {300, keys[1]}, {300, keys[7]}, {257, keys[5]}, {257, keys[10]}, {256, keys[3]}, {256, keys[9]},
        {255, keys[2]}, {255, keys[8]}, {2, keys[0]},   {2, keys[6]},    {1, keys[4]},   {1, keys[11]}};
    EXPECT_EQ(seen, expected);
}

// Keys enough for the slots to double from their first size past the
// point where they fill to three quarters, looked up again after the
// last doubling (in the other order, so that every slot moved at least
// once is looked up): each key finds its group, and no group is made twice.
TEST(GroupTable, EveryKeyFindsItsGroupAfterTheSlotsDouble) {
    constexpr std::size_t KEYS = 1'700'000;
    const auto key_of = [](std::size_t n) {
        std::string key = "K";
        for (; n > 0; n /= 26) key += static_cast<char>('A' + n % 26);
        return key;
    };
    group::GroupTable table;
    for (std::size_t n = 0; n < KEYS; ++n) table.add(key_of(n), "first", n + 1);
    for (std::size_t n = KEYS; n-- > 0;) table.add(key_of(n), "second", 2 * KEYS - n);
    std::size_t groups = 0;
    std::size_t wrong = 0;
    table.for_each_group(1, [&](const group::GroupTable::Group& group) {
        ++groups;
        const std::size_t n = group.member(0).line_number - 1;
        if (group.size() != 2 || group.key != key_of(n) || group.member(1).line_number != 2 * KEYS - n) ++wrong;
        return true;
    });
    EXPECT_EQ(groups, KEYS);
    EXPECT_EQ(wrong, 0U);
}

// Numbers as linked files and skipped headers give them: restarting, leaping
// ahead, standing still; and as a piece of a larger job gives them, every
// so many lines (after runs of consecutive ones), so that the table keeps a
// number a record from some point on. Each member comes back with its own.
TEST(GroupTable, GivesEveryRecordTheLineNumberItWasAddedWith) {
    std::vector<std::uint64_t> sparse;
    for (std::uint64_t n = 1; n <= 200; ++n) sparse.push_back(n);
    for (std::uint64_t n = 1'000; sparse.size() < 5'000; n += 1 + n % 16) sparse.push_back(n);
    for (const std::vector<std::uint64_t>& numbers : {std::vector<std::uint64_t>{3, 4, 5, 1, 2, 9, 10, 1, 1, 2, 40}, sparse}) {
        const auto check = [&](group::GroupTable& table) {
            std::vector<std::uint64_t> seen(numbers.size());
            table.for_each_group(1, [&](const group::GroupTable::Group& group) {
                for (std::size_t i = 0; i < group.size(); ++i) seen[group.member(i).record] = group.member(i).line_number;
                return true;
            });
            EXPECT_EQ(seen, numbers);
        };
        group::GroupTable keyed;
        for (std::size_t i = 0; i < numbers.size(); ++i) keyed.add(i % 3 == 0 ? "A" : "B", "x", numbers[i]);
        check(keyed);
        group::GroupTable joined;
        for (const std::uint64_t number : numbers) joined.add_ungrouped("x", number);
        joined.join([](std::size_t record) { return record / 2 * 2; });
        check(joined);
    }
}

// Groups formatted by workers come out as one thread writes them, in order;
// a write that fails stops the rest, and memory that runs out on a worker
// is thrown where the batch is written.
TEST(GroupOutput, WritesWhatOneThreadWritesInOrder) {
    group::TextBlocks copies;
    group::GroupTable table;
    for (std::uint64_t line = 1; line <= 60'000; ++line) {
        GCC_RESTRICT_FALSE_POSITIVE_BEGIN
        table.add("K" + std::to_string(line % 7'919 % (1 + line % 13)), copies.keep("t" + std::to_string(line)), line);
        GCC_RESTRICT_FALSE_POSITIVE_END
    }
    const auto format_one = [](const group::GroupTable::Group& group, std::string& text) {
        text += std::to_string(group.number) + " " + std::string(group.key) + ":";
        for (std::size_t i = 0; i < group.size(); ++i) text += " " + std::string(group.member(i).text);
        text += '\n';
    };
    std::string expected;
    table.for_each_group(1, [&](const group::GroupTable::Group& group) {
        format_one(group, expected);
        return true;
    });
    for (const unsigned workers : {0u, 1u, 3u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        std::string written;
        std::atomic<bool> worker_in_range{true};
        group::GroupOutput output(
            workers,
            [&](std::span<const group::GroupTable::Group> groups, std::string& text, unsigned worker) {
                if (worker > workers) worker_in_range = false;
                for (const auto& group : groups) format_one(group, text);
            },
            [&](std::string_view text) {
                written += text;
                return true;
            });
        table.for_each_group(1, [&](const group::GroupTable::Group& group) { return output.add(group); });
        EXPECT_TRUE(output.finish());
        EXPECT_TRUE(worker_in_range);
        EXPECT_EQ(written, expected);
    }
    // The first write fails: nothing more is written, and the adding stops.
    std::size_t writes = 0;
    group::GroupOutput stopped(
        2, [&](std::span<const group::GroupTable::Group> groups, std::string& text, unsigned) {
            for (const auto& group : groups) format_one(group, text);
        },
        [&](std::string_view) { return ++writes > 1; });
    std::size_t added = 0;
    table.for_each_group(1, [&](const group::GroupTable::Group& group) {
        ++added;
        return stopped.add(group);
    });
    EXPECT_FALSE(stopped.finish());
    EXPECT_EQ(writes, 1u);
    const auto all_groups = static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n'));
    EXPECT_LT(added, all_groups / 2);
    // Out of memory on a worker.
    group::GroupOutput starved(
        2, [](std::span<const group::GroupTable::Group>, std::string&, unsigned) { throw std::bad_alloc(); },
        [](std::string_view) { return true; });
    EXPECT_THROW(
        {
            table.for_each_group(1, [&](const group::GroupTable::Group& group) { return starved.add(group); });
            starved.finish();
        },
        std::bad_alloc);
}

// Texts from buffers in turn (one of them lies below the other), empty ones
// with no place, texts the table copies, and texts around the longest whose
// length a record holds itself: each comes back as the same bytes in the
// same place.
TEST(GroupTable, GivesEveryTextBackWhereverItLies) {
    const std::string first(100, 'a');
    const std::string second(100, 'b');
    std::string long_text(300'001, 'L');
    for (std::size_t i = 0; i < long_text.size(); i += 1'000) long_text[i] = static_cast<char>('0' + i / 1'000 % 10);
    group::TextBlocks copies;
    group::GroupTable table;
    std::vector<std::string_view> added;
    for (std::size_t i = 0; i < 40; ++i) {
        const std::string& from = i % 2 == 0 ? first : second;
        switch (i % 5) {
            case 0: added.push_back({}); break;
            case 1: added.push_back(copies.keep(std::string(i, 'c'))); break;
            default: added.push_back(std::string_view(from).substr(i, i % 7)); break;
        }
        table.add_ungrouped(added.back(), i + 1);
    }
    for (const std::size_t length : {65'534u, 65'535u, 65'536u, 65'535u, 300'000u, 1u}) {
        added.push_back(std::string_view(long_text).substr(length % 7, length));
        table.add_ungrouped(added.back(), added.size());
        added.push_back(std::string_view(first).substr(0, 3));
        table.add_ungrouped(added.back(), added.size());
    }
    for (std::size_t record = 0; record < added.size(); ++record) {
        const std::string_view text = table.text_of_record(record);
        EXPECT_EQ(text, added[record]) << record;
        if (!added[record].empty()) {
            EXPECT_EQ(static_cast<const void*>(text.data()), added[record].data()) << record;
        }
    }
}

}  // namespace

namespace {

// Every byte asked for is there, large requests start on a large page, and
// a vector in such memory keeps its elements as it grows past one.
// Words of Latin, Common and Inherited letters are folded without ICU's
// registry, by Latin-ASCII's own steps: they must give what the compound of
// the registry gives, for every such character alone, after a Latin letter
// and a digit, and for Latin letters with the marks they take.
TEST(Folder, FoldsLatinWordsAsTheRegistrysTransliteratorDoes) {
    ASSERT_TRUE(group::folds_latin_by_its_own_rules());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Transliterator> registry(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    ASSERT_TRUE(U_SUCCESS(status));
    icu::UnicodeSet letters(u"[[:Latin:][:Common:][:Inherited:]-[\\u0000-\\u007F]]", status);
    icu::UnicodeSet marks(u"[[:Inherited:]&[:Mn:]]", status);
    ASSERT_TRUE(U_SUCCESS(status));
    const auto utf8 = [](const icu::UnicodeString& text) {
        std::string bytes;
        text.toUTF8String(bytes);
        return bytes;
    };
    std::vector<icu::UnicodeString> words;
    for (icu::UnicodeSetIterator c(letters); c.next();) {
        words.push_back(icu::UnicodeString(c.getCodepoint()));
        words.push_back(icu::UnicodeString(u"e").append(c.getCodepoint()));
        words.push_back(icu::UnicodeString(u"7").append(c.getCodepoint()));
    }
    const icu::UnicodeString some_marks = u"\u0300\u0301\u0302\u0303\u0308\u030A\u030C\u0327\u0328\u0323";
    icu::UnicodeSet latin(u"[:Latin:]", status);
    for (icu::UnicodeSetIterator c(latin); c.next();) {
        for (std::int32_t m = 0; m < some_marks.length(); ++m) {
            words.push_back(icu::UnicodeString(c.getCodepoint()).append(some_marks[m]));
            words.push_back(icu::UnicodeString(c.getCodepoint()).append(some_marks[m]).append(some_marks[(m + 1) % some_marks.length()]));
        }
    }
    for (icu::UnicodeSetIterator m(marks); m.next();) words.push_back(icu::UnicodeString(u"a").append(m.getCodepoint()));
    group::Folder folder(group::Encoding::utf8);
    std::size_t differ = 0;
    for (const icu::UnicodeString& word : words) {
        const std::string text = utf8(word);
        // Blanks part words: a word holds none.
        if (text.find_first_of(" \t\r\n") != std::string::npos) continue;
        icu::UnicodeString expected = word;
        registry->transliterate(expected);
        if (std::string(folder.fold(text)) != utf8(expected) && ++differ <= 10) {
            ADD_FAILURE() << "\"" << text << "\": " << folder.fold(text) << " for " << utf8(expected);
        }
    }
    EXPECT_EQ(differ, 0u) << "of " << words.size();
}

TEST(Folder, RemembersWordsWithinItsBoundAndNoLongOnes) {
    group::Folder folder(group::Encoding::automatic);
    // Distinct words of accented letters, enough to fill the memo twice over.
    std::size_t most = 0;
    for (std::size_t i = 0; i < 300'000; ++i) {
        std::string word = "\xc3\xa9";
        for (std::size_t n = i; n > 0; n /= 26) word += static_cast<char>('a' + n % 26);
        GCC_RESTRICT_FALSE_POSITIVE_BEGIN
        EXPECT_EQ(folder.fold(word), "e" + word.substr(2)) << i;
        GCC_RESTRICT_FALSE_POSITIVE_END
        most = std::max(most, folder.remembered_bytes());
    }
    EXPECT_GT(most, group::Folder::MOST_REMEMBERED_BYTES / 2);
    EXPECT_LE(most, group::Folder::MOST_REMEMBERED_BYTES);
    // A word longer than a name is folded, and not remembered.
    group::Folder fresh(group::Encoding::automatic);
    std::string long_word;
    for (int i = 0; i < 40; ++i) long_word += "\xc3\xa9";
    EXPECT_EQ(fresh.fold(long_word), std::string(40, 'e'));
    EXPECT_EQ(fresh.remembered_bytes(), 0u);
}

TEST(LargeMemory, WholeRequestsAlignedAndKeptThroughGrowth) {
    using platform::LARGE_PAGE;
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, LARGE_PAGE - 1, LARGE_PAGE, 3 * LARGE_PAGE + 5}) {
        auto* memory = static_cast<unsigned char*>(platform::allocate_large(bytes));
        ASSERT_NE(memory, nullptr) << bytes;
        if (bytes >= LARGE_PAGE) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % LARGE_PAGE, 0u) << bytes;
        }
        // The small ones on a cache line: a group of the table never spans two.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % platform::CACHE_LINE, 0u) << bytes;
        std::memset(memory, 0xA5, bytes);  // out of bounds under AddressSanitizer if short
        platform::release_large(memory);
    }
    std::vector<std::uint64_t, platform::LargePageAllocator<std::uint64_t>> values;
    for (std::uint64_t i = 0; i < 1'000'000; ++i) values.push_back(i * 7);
    for (std::uint64_t i = 0; i < values.size(); i += 9'973) ASSERT_EQ(values[i], i * 7);
    EXPECT_THROW(platform::LargePageAllocator<std::uint64_t>().allocate(std::size_t{1} << 62), std::bad_array_new_length);
}

}  // namespace
