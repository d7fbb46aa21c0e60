// The CSV reader: the input, fed in pieces the fuzzer chooses, comes out as
// records that lose and invent no byte (each record's raw fields joined by
// the delimiter are its raw text; the records with their line ends are the
// input); the same records whether it is fed whole, a byte at a time, or
// with records left unsplit and each split again from its own bytes; a
// range's two record scans fed as one tell what each tells alone; a place
// where records surely begin, found from the bytes after a cut alone, is
// where a record of the whole input begins, however the bytes come; and
// whole quorbel-group --csv runs write one line for every record, its key
// of key characters only: with --keys, and in groups with --all.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "group/csv_reader.hpp"
#include "group_keys.hpp"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    constexpr char DELIMITERS[] = {',', ';', '\t', '|'};
    const char delimiter = DELIMITERS[data[0] % 4];
    const std::size_t piece = 1 + data[1] % 32;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

    group::CsvReader reader(delimiter);
    std::string rebuilt;
    std::size_t records = 0;
    std::vector<std::size_t> record_ends;  // just past each record's line end, in the whole input
    const auto on_record = [&](const group::Record& record) {
        std::string joined;
        for (std::size_t i = 0; i < record.raw_fields.size(); ++i) {
            if (i > 0) joined += delimiter;
            joined += record.raw_fields[i];
        }
        FUZZ_CHECK(joined == record.raw);
        FUZZ_CHECK(record.values.size() == record.raw_fields.size());
        rebuilt += record.raw;
        rebuilt += record.line_end;
        if (!record.line_end.empty()) record_ends.push_back(rebuilt.size());
        ++records;
        return true;
    };
    for (std::size_t at = 0; at < input.size(); at += piece) reader.feed(input.substr(at, piece), on_record);
    reader.finish(on_record);
    FUZZ_CHECK(rebuilt == input);

    // Whole lines in one block take the fast path; fed a byte at a time, no
    // line can: the records must be the same either way. So must they be
    // when records are handed over with their values unread and each is
    // split again from its own bytes, as the key workers split them.
    using Seen = std::vector<std::vector<std::string>>;
    const auto keep = [](Seen& seen, const group::Record& record) {
        std::vector<std::string> parts = {std::string(record.raw), std::string(record.line_end)};
        for (const std::string_view value : record.values) parts.emplace_back(value);
        for (const std::string_view raw : record.raw_fields) parts.emplace_back(raw);
        seen.push_back(std::move(parts));
        return true;
    };
    const auto records_of = [&](std::size_t size_of_pieces) {
        group::CsvReader fresh(delimiter);
        Seen seen;
        const auto take = [&](const group::Record& record) { return keep(seen, record); };
        for (std::size_t at = 0; at < input.size(); at += size_of_pieces) fresh.feed(input.substr(at, size_of_pieces), take);
        fresh.finish(take);
        return seen;
    };
    const auto records_split_apart = [&] {
        group::CsvReader fresh(delimiter);
        group::CsvReader splitter(delimiter);
        Seen seen;
        const auto take = [&](const group::Record& record) {
            if (!record.values_unread) return keep(seen, record);
            const std::string_view bytes(record.raw.data(), record.raw.size() + record.line_end.size());
            FUZZ_CHECK(bytes.data() >= input.data() && bytes.data() + bytes.size() <= input.data() + input.size());
            FUZZ_CHECK(bytes.substr(record.raw.size()) == record.line_end);
            std::size_t handed = 0;
            splitter.feed(bytes, [&](const group::Record& split) {
                ++handed;
                return keep(seen, split);
            });
            FUZZ_CHECK(handed == 1);
            return true;
        };
        fresh.feed(input, take, true);
        fresh.finish(take);
        return seen;
    };
    const Seen byte_by_byte = records_of(1);
    FUZZ_CHECK(records_of(input.size() + 1) == byte_by_byte);
    FUZZ_CHECK(records_split_apart() == byte_by_byte);

    // A range's two scans fed as one tell what each tells fed alone, from a
    // record's start and from inside quotes, also after they have met.
    group::RangeScans both(delimiter);
    group::RecordScan from_start(delimiter, false), from_inside(delimiter, true);
    for (std::size_t at = 0; at < input.size(); at += piece) {
        both.feed(input.substr(at, piece));
        from_start.feed(input.substr(at, piece));
        from_inside.feed(input.substr(at, piece));
    }
    for (const auto& [alone, inside_quotes] : {std::pair{&from_start, false}, std::pair{&from_inside, true}}) {
        const group::RangeScans::Scanned scanned = both.from(inside_quotes);
        FUZZ_CHECK(scanned.records_ended == alone->records_ended());
        FUZZ_CHECK(scanned.first_end == alone->first_end());
        FUZZ_CHECK(scanned.record_open == alone->record_open());
    }

    // From the first cuts after an LF (a few: each search may read to the end).
    std::size_t cuts = 0;
    for (std::size_t lf = input.find('\n'); lf != std::string_view::npos && cuts < 8; lf = input.find('\n', lf + 1), ++cuts) {
        const std::string_view after = input.substr(lf + 1);
        group::RecordStartSearch in_pieces(delimiter), whole(delimiter);
        for (std::size_t at = 0; at < after.size() && !in_pieces.feed(after.substr(at, piece)); at += piece) {
        }
        whole.feed(after);
        FUZZ_CHECK(in_pieces.found() == whole.found());
        if (const auto found = whole.found()) {
            FUZZ_CHECK(std::binary_search(record_ends.begin(), record_ends.end(), lf + 1 + *found));
        }
    }

    const auto directory = fuzz_support::scratch_directory();
    fuzz_support::write_file(directory / "in.csv", input);
    // Read as Windows-1252, where every byte stays a byte: no byte-order mark
    // of UTF-8 or UTF-16, and no NULs of UTF-16, changes what is read.
    // One run an input: one in four writes every group (--all), where every
    // record is in a group, empty keys and all, written once (as tsv, on one
    // line). A run that forms groups costs a few times one that only keys.
    const std::string d(1, delimiter);
    const std::size_t lines =
        data[0] / 4 % 4 == 0
            ? fuzz_support::member_lines_of_group_run(
                  {"quorbel-group", "--csv", "-a", "--format=tsv", "--no-dictionary", "--encoding=windows-1252", "-t", d, "in.csv"})
            : fuzz_support::key_lines_of_group_run(
                  {"quorbel-group", "--csv", "-k", "--format=tsv", "--no-dictionary", "--encoding=windows-1252", "-t", d, "in.csv"});
    FUZZ_CHECK(lines == records);
    return 0;
}
