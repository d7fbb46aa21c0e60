// The CSV reader: the input, fed in pieces the fuzzer chooses, comes out as
// records that lose and invent no byte (each record's raw fields joined by
// the delimiter are its raw text; the records with their line ends are the
// input), and a whole quorbel-group --csv --keys run writes one line for
// every record, its key of key characters only.
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "fuzz_support.hpp"
#include "group/csv_reader.hpp"
#include "group/group_run.hpp"

namespace {

class Redirect {
public:
    Redirect(int fd, const std::filesystem::path& path, int flags) : fd_(fd), saved_(::dup(fd)) {
        const int file = ::open(path.c_str(), flags, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    ~Redirect() {
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

private:
    int fd_;
    int saved_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    constexpr char DELIMITERS[] = {',', ';', '\t', '|'};
    const char delimiter = DELIMITERS[data[0] % 4];
    const std::size_t piece = 1 + data[1] % 32;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

    group::CsvReader reader(delimiter);
    std::string rebuilt;
    std::size_t records = 0;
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
        ++records;
        return true;
    };
    for (std::size_t at = 0; at < input.size(); at += piece) reader.feed(input.substr(at, piece), on_record);
    reader.finish(on_record);
    FUZZ_CHECK(rebuilt == input);

    // Whole lines in one block take the fast path; fed a byte at a time, no
    // line can: the records must be the same either way.
    using Seen = std::vector<std::vector<std::string>>;
    const auto records_of = [&](std::size_t size_of_pieces) {
        group::CsvReader fresh(delimiter);
        Seen seen;
        const auto take = [&](const group::Record& record) {
            std::vector<std::string> parts = {std::string(record.raw), std::string(record.line_end)};
            for (const std::string_view value : record.values) parts.emplace_back(value);
            for (const std::string_view raw : record.raw_fields) parts.emplace_back(raw);
            seen.push_back(std::move(parts));
            return true;
        };
        for (std::size_t at = 0; at < input.size(); at += size_of_pieces) fresh.feed(input.substr(at, size_of_pieces), take);
        fresh.finish(take);
        return seen;
    };
    FUZZ_CHECK(records_of(input.size() + 1) == records_of(1));

    const auto directory = fuzz_support::scratch_directory();
    fuzz_support::write_file(directory / "in.csv", input);
    std::string in_name = (directory / "in.csv").string();
    // In UTF-8, so that bytes that look like a UTF-16 byte-order mark stay bytes.
    std::string csv = "--csv", keys = "-k", no_dictionary = "--no-dictionary", separator = "-t";
    std::string encoding = "--encoding=utf-8";
    std::string delimiter_text(1, delimiter);
    char* argv[] = {csv.data(),       csv.data(),           keys.data(),   no_dictionary.data(), encoding.data(),
                    separator.data(), delimiter_text.data(), in_name.data(), nullptr};
    int status = 0;
    {
        const Redirect out(1, directory / "out", O_WRONLY | O_CREAT | O_TRUNC);
        status = group::run_quorbel_group(8, argv);
    }
    FUZZ_CHECK(status == 0);
    const std::string out = fuzz_support::read_file(directory / "out");
    std::size_t lines = 0;
    for (std::size_t start = 0; start < out.size(); ++lines) {
        const std::size_t end = out.find('\n', start);
        FUZZ_CHECK(end != std::string::npos);
        const std::string_view line = std::string_view{out}.substr(start, end - start);
        const std::string_view key = line.substr(0, line.find('\t'));
        FUZZ_CHECK(key.size() <= 21 && key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0") == std::string_view::npos);
        start = end + 1;
    }
    FUZZ_CHECK(lines == records);
    return 0;
}
