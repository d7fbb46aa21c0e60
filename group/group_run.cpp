#include "group_run.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "group/groups.hpp"
#include "group/json_text.hpp"
#include "group/key_builder.hpp"
#include "group/key_workers.hpp"
#include "group/csv_reader.hpp"
#include "group/decisions.hpp"
#include "group/folding.hpp"
#include "group/group_output.hpp"
#include "group/html_page.hpp"
#include "group/input_files.hpp"
#include "group/line_splitter.hpp"
#include "group/match_rules.hpp"
#include "group/options.hpp"
#include "group/pieces.hpp"
#include "platform/byte_scan.hpp"
#include "platform/process.hpp"
#include "platform/text_stream.hpp"

namespace group {
namespace {

constexpr std::string_view PROGRAM = "quorbel-group";

constexpr std::string_view USAGE =
    "Usage: quorbel-group [OPTION]... [FILE]...\n"
    "Write the groups of lines that sound alike: the lines of the FILEs (or of\n"
    "standard input, also for -) that share quorbel's phonetic key.\n"
    "\n"
    "  -r, --reorder          put the words of each line in alphabetical order first\n"
    "  -v, --phrase-key       key by the normalised phrase (20 characters)\n"
    "  -D, --dictionary=FILE  normalise words with the rules of FILE (default:\n"
    "                           QUORBEL.DIC in the current directory, if any)\n"
    "      --no-dictionary    use no dictionary\n"
    "      --no-fold          key the bytes as quorbel does (ASCII letters only);\n"
    "                           by default the key text is folded to Latin, ASCII\n"
    "      --encoding=ENC     auto (default: UTF-8 if valid, else Windows-1252;\n"
    "                           UTF-16 after a byte-order mark or by its NULs),\n"
    "                           utf-8, windows-1252, iso-8859-1, utf-16\n"
    "  -t, --delimiter=C      fields are separated by C (default: TAB)\n"
    "  -f, --fields=LIST      key these fields only, joined by a blank, in the\n"
    "                           order of LIST (as cut: 2, 2-4, -3, 2-, 1,4)\n"
    "      --rule=TERMS       group the records that match under any rule: a rule\n"
    "                           is FIELD[:METHOD],... (METHOD exact, sound, digits,\n"
    "                           initial); records match when every term has a\n"
    "                           value for both and the values are equal; repeatable\n"
    "      --link             write only groups that hold records of two or more\n"
    "                           of the FILEs, with each record's file\n"
    "  -m, --min-size=N       write only groups of at least N lines (default 2)\n"
    "  -a, --all              write every group, single lines too (-m 1)\n"
    "      --format=FORMAT    tsv (default): GROUP TAB SIZE TAB KEY TAB LINE;\n"
    "                           json: one JSON object a group; csv (default\n"
    "                           with --csv): GROUP,SIZE,KEY,RECORD as read;\n"
    "                           html: a page to review the groups in a browser\n"
    "      --decisions=FILE   the decisions downloaded from the review page\n"
    "                           (group_key,file,line,decision): a record marked\n"
    "                           apart takes no part in the grouping\n"
    "  -k, --keys             no groups: KEY TAB LINE for every line, in order;\n"
    "                           with --format=json, \"KEY\" TAB {\"line\":N,\"text\":...};\n"
    "                           with --csv, KEY,RECORD\n"
    "      --output-encoding=ENC  input (default: tsv and csv as read, UTF-16\n"
    "                           as UTF-8) or utf-8 (decoded as read); json is\n"
    "                           always UTF-8\n"
    "      --first-line=N     number the lines from N (for pieces of an input)\n"
    "      --continued        the input goes on from earlier bytes of its file\n"
    "                           (for pieces of an input): no byte-order mark is\n"
    "                           looked for and it is never taken for UTF-16\n"
    "      --scan-records     with --csv, for a job cut into pieces: where the\n"
    "                           records of a range end, read from a record's\n"
    "                           start and from inside quotes\n"
    "      --find-record-start with --csv and --byte-range, for a job cut into\n"
    "                           pieces: where records surely begin in the range\n"
    "      --scan-cuts=OFFSET,... with --scan-records or --find-record-start,\n"
    "                           and --byte-range: the same for each piece of\n"
    "                           the range cut at these offsets\n"
    "      --key-pieces=N --piece-prefix=PREFIX\n"
    "                         for a job cut into pieces (see quorbel-dask): key\n"
    "                           the lines into N key pieces PREFIX.0, ... by key\n"
    "      --byte-range=START-END\n"
    "                         with --key-pieces, --scan-records or\n"
    "                           --find-record-start: read only the bytes START\n"
    "                           to END of the one FILE\n"
    "      --range-head=FILE  with --byte-range: the bytes of FILE come before them\n"
    "      --group-pieces=RUN the FILEs are key pieces: their groups into RUN\n"
    "      --merge-runs=FIRST,SKIP,COUNT --run-entries=FROM-TO,...\n"
    "                         the FILEs are runs: a slice of their groups merged\n"
    "      --line-bases=FILE  with --merge-runs: the ranges' line numbers made\n"
    "                           numbers in the whole input (see quorbel-dask)\n"
    "      --summary          at the end, the counts of records, groups and\n"
    "                           duplicates on standard error\n"
    "      --csv              read CSV records (RFC 4180; default delimiter ,)\n"
    "                           and key their fields' values; output as CSV\n"
    "      --header           the first line (record) of each file is a header:\n"
    "                           not keyed, the first file's written on top;\n"
    "                           -f may then name columns (-f first,last)\n"
    "      --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "\n"
    "Groups come largest first, equal sizes in order of their first line;\n"
    "members in input order. A line without letters has the empty key and is a\n"
    "group of its own. Lines end in LF or CR LF; every line is written as it was\n"
    "read.\n"
    "\n"
    "Exit status: 0 when the output is complete, 1 for a usage error, 2 when a\n"
    "file cannot be read or written or memory runs out.\n"
    "\n"
    "See quorbel-group(1).\n";

// A CSV record on one output line: a line break inside it (CR LF or LF) is
// written as the two characters \n and a backslash as \\, so that the two
// can be told apart.
template <class Out>
void write_on_one_line(Out& out, std::string_view raw) {
    for (std::size_t at = platform::first_of(raw, '\n', '\\'); at < raw.size(); at = platform::first_of(raw, '\n', '\\')) {
        if (raw[at] == '\\') {
            out.write_unbroken(raw.substr(0, at));
            out.write_unbroken("\\\\");
        } else {
            out.write_unbroken(raw.substr(0, at > 0 && raw[at - 1] == '\r' ? at - 1 : at));
            out.write_unbroken("\\n");
        }
        raw.remove_prefix(at + 1);
    }
    out.write_unbroken(raw);
}

// Text made for the writer later, as the writer would write it (LF line ends).
struct TextSink {
    std::string& text;
    void write_unbroken(std::string_view piece) { text += piece; }
    void put(char c) { text += c; }
    void line_end() { text += '\n'; }
};

// A field of CSV output, quoted as RFC 4180 asks where it must be.
void append_csv_field(std::string& out, std::string_view text) {
    if (platform::first_of(text, ',', '"', '\r', '\n') == text.size()) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The text of a record (and of the header) as tsv and csv write it: as read,
// or with --output-encoding=utf-8 as UTF-8, decoded as it is read for its key.
class RecordText {
public:
    explicit RecordText(const GroupOptions& options) {
        if (options.output_utf8) decoder_.emplace(options.encoding);
    }
    // Valid until the next call.
    std::string_view operator()(std::string_view raw) { return decoder_ ? decoder_->as_utf8(raw) : raw; }

private:
    std::optional<Folder> decoder_;
};

// Every record of every file in turn, as lines or as CSV records; with
// `records_left_unsplit`, CSV records whose bytes stay where they were
// read come with their values unread.
template <class OnRecord>
bool read_records(InputFiles& input, const GroupOptions& options, OnRecord on_record, platform::Failure& failure,
                  bool records_left_unsplit = false) {
    if (options.csv) {
        CsvReader reader(options.delimiter);
        return input.read_all(
            [&](std::string_view bytes) {
                return reader.feed(bytes, on_record, records_left_unsplit && input.lasts(bytes));
            },
            [&] { return reader.finish(on_record); }, failure);
    }
    LineSplitter splitter;
    return input.read_all([&](std::string_view bytes) { return splitter.feed(bytes, on_record); },
                          [&] { return splitter.finish(on_record); }, failure);
}

// What a run reads: its records numbered from 1 (in each file, when files
// are linked), headers kept apart. Records are also counted from 0, headers
// not counted: the place of each in the tables.
class RunInput {
public:
    RunInput(InputFiles& files, KeyBuilder& keys, const GroupOptions& options)
        : files_(files), keys_(keys), options_(options), number_(options.first_line - 1) {}

    // Names the columns of match rules from the header too.
    void resolve_rules_with(RuleMatcher& matcher) { matcher_ = &matcher; }
    // A record's bytes, kept for the run: where they lie in a file read
    // whole they are kept where they are, and copied into `copies` else.
    std::string_view kept(std::string_view raw, TextBlocks& copies) const {
        return files_.lasts(raw) ? raw : copies.keep(raw);
    }

    // Calls on_record(record, number) for every record that is not a header;
    // with `records_left_unsplit` some come with their values unread, as
    // read_records hands them over.
    template <class OnRecord>
    bool read(OnRecord on_record, platform::Failure& failure, bool records_left_unsplit = false) {
        return read_records(
            files_, options_,
            [&](const Record& record) {
                if (record.first_of_file) {
                    if (options_.link) number_ = 0;
                    const std::size_t file = files_.current_index();
                    if (first_numbers_.size() <= file) first_numbers_.resize(file + 1, 1);
                    first_numbers_[file] = number_ + 1;
                    if (files_.current_utf16() != utf16_of(records_)) utf16_from_.push_back({records_, files_.current_utf16()});
                    if (sources_.empty() || sources_.back().second != files_.current_index()) {
                        sources_.push_back({records_, files_.current_index()});
                    }
                }
                ++number_;
                if (options_.header && record.first_of_file) return take_header(record);
                const bool going_on = on_record(record, number_);
                ++records_;
                return going_on;
            },
            failure, records_left_unsplit);
    }
    KeyBuilder& keys() { return keys_; }
    Encoding encoding() const { return options_.encoding; }
    const std::optional<std::string>& header() const { return header_; }
    // The file read now, as given ("-" for standard input), and a line's
    // number within it.
    const std::string& current_file() const {
        static const std::string standard_input = "-";
        return options_.files.empty() ? standard_input : options_.files[files_.current_index()];
    }
    std::uint64_t line_in_file(std::uint64_t number) const {
        return number - first_numbers_[files_.current_index()] + 1;
    }
    // The names of the first header's columns, as read.
    const std::vector<std::string>& columns() const { return columns_; }
    // For each of the `files` given, the number of its first line: a
    // line's number within its file counts from it.
    std::vector<std::uint64_t> first_numbers(std::size_t files) const {
        std::vector<std::uint64_t> firsts(first_numbers_);
        firsts.resize(files, 1);
        return firsts;
    }
    // "utf-16le" or "utf-16be" for a record of a file read as UTF-16; none else.
    const char* utf16_of(std::uint64_t record) const {
        const auto after = std::upper_bound(utf16_from_.begin(), utf16_from_.end(), record,
                                            [](std::uint64_t r, const auto& from) { return r < from.first; });
        return after == utf16_from_.begin() ? nullptr : std::prev(after)->second;
    }
    // The place, in the list of files given, of the file a record comes from.
    std::size_t source_of(std::uint64_t record) const {
        const auto after = std::upper_bound(sources_.begin(), sources_.end(), record,
                                            [](std::uint64_t r, const auto& from) { return r < from.first; });
        return after == sources_.begin() ? 0 : std::prev(after)->second;
    }
    // The usage error of a field list or rule that names a column the
    // header lacks, or of a header unlike the first file's.
    const std::optional<std::string>& unknown_column() const { return unknown_column_; }

private:
    bool take_header(const Record& record) {
        if (header_) return !options_.link || same_header(record);  // only the first file's is written
        header_ = std::string(record.raw);
        const std::span<const std::string_view> fields = keys_.fields_of(record);
        columns_.assign(fields.begin(), fields.end());
        std::optional<KeyBuilder::UnknownColumn> unknown = keys_.use_header(record);
        if (!unknown && matcher_ != nullptr) {
            const std::vector<std::string_view> names(columns_.begin(), columns_.end());
            if (const auto in_rule = matcher_->use_header(names)) {
                unknown = KeyBuilder::UnknownColumn{in_rule->name, columns_, in_rule->named_column};
            }
        }
        if (!unknown) return true;
        std::string message =
            unknown->named_column
                ? "'" + unknown->name + "' is both the name of column " + std::to_string(*unknown->named_column) +
                      " and the number of field " + unknown->name + " in the header of " + files_.current_name() +
                      "; its columns are: "
                : "no column '" + unknown->name + "' in the header of " + files_.current_name() + "; its columns are: ";
        message += listed(unknown->columns);
        // One column that holds a CSV delimiter: most likely a CSV file read as lines.
        if (!options_.csv && unknown->columns.size() == 1 &&
            unknown->columns[0].find_first_of(",;") != std::string::npos) {
            message += " (is this CSV? try --csv)";
        }
        unknown_column_ = std::move(message);
        return false;
    }

    // Linked files are compared column by column: each must have the first's.
    bool same_header(const Record& record) {
        const std::span<const std::string_view> fields = keys_.fields_of(record);
        if (std::equal(fields.begin(), fields.end(), columns_.begin(), columns_.end())) return true;
        unknown_column_ = "the header of " + files_.current_name() + " is not the header of " + files_.name_of(0) +
                          ": linked files must have the same columns in the same order; its columns are: " +
                          listed({fields.begin(), fields.end()});
        return false;
    }

    static std::string listed(const std::vector<std::string>& columns) {
        std::string list;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) list += ", ";
            list += columns[i];
        }
        return list;
    }

    InputFiles& files_;
    KeyBuilder& keys_;
    const GroupOptions& options_;
    RuleMatcher* matcher_ = nullptr;
    std::uint64_t number_;
    std::uint64_t records_ = 0;
    std::optional<std::string> header_;
    std::vector<std::string> columns_;  // the first header's
    std::optional<std::string> unknown_column_;
    std::vector<std::pair<std::uint64_t, const char*>> utf16_from_;    // from which record on, if any
    std::vector<std::pair<std::uint64_t, std::size_t>> sources_;        // from which record on
    std::vector<std::uint64_t> first_numbers_;                          // a file's first line's number
};

// A json member's encoding, after its text: how the line was read when
// that was not as UTF-8.
void append_encoding(std::string& object, const char* read_as) {
    if (read_as == nullptr) return;
    object += ",\"encoding\":\"";
    object += read_as;
    object += '"';
}

// What --summary tells of a run.
struct RunCounts {
    std::uint64_t records = 0;
    std::uint64_t empty_keys = 0;
    std::optional<GroupTable::Totals> groups;  // none with --keys
    std::vector<std::uint64_t> matched_under_rule;  // with --rule: records matched under each
};

// KEY TAB RECORD for every record, as it comes; in json, the key as a JSON
// string and the record as a group's member: "KEY" TAB {"line":N,"text":"..."};
// in csv, KEY,RECORD under the header key,HEADER.

bool write_keys(RunInput& input, Format format, bool records_span_lines, RecordText& text_of,
                platform::TextWriter& out, RunCounts& counts, platform::Failure& failure) {
    JsonText json(input.encoding());
    std::string member;
    // The header comes before the first record, once it has been read.
    bool header_written = format != Format::csv;
    const auto write_header = [&] {
        if (!header_written && input.header()) {
            out.write_unbroken("key,");
            out.write_unbroken(text_of(*input.header()));
            out.line_end();
        }
        header_written = true;
    };
    // Keyed by the workers, written as the keys come back, in input order.
    KeyWorkers workers(input.keys(), input.keys().callers_scratch(), KeyWorkers::useful_workers(),
                       KeyWorkers::Lines::copied);
    const auto write_keyed = [&](const KeyPrint& print, std::string_view raw, std::uint64_t number) {
        write_header();
        const std::string_view key = print.view();
        const std::uint64_t index = counts.records;
        ++counts.records;
        if (key.empty()) ++counts.empty_keys;
        if (format == Format::csv) {
            member.clear();
            append_csv_field(member, key);
            member += ',';
            out.write_unbroken(member);
            out.write_unbroken(text_of(raw));  // the record exactly as read
        } else if (format == Format::json) {
            member.clear();
            json.append(member, key);
            member += "\t{\"line\":";
            member += std::to_string(number);
            member += ",\"text\":";
            const char* read_as = json.append(member, raw);
            const char* utf16 = input.utf16_of(index);
            append_encoding(member, utf16 != nullptr ? utf16 : read_as);
            member += '}';
            out.write_unbroken(member);
        } else {
            out.write_unbroken(key);
            out.put('\t');
            if (records_span_lines) {
                write_on_one_line(out, text_of(raw));
            } else {
                out.write_unbroken(text_of(raw));  // a line holds no line break
            }
        }
        out.line_end();
    };
    const bool read = input.read(
        [&](const Record& record, std::uint64_t number) {
            workers.add(input.keys().key_text(record), record.raw, number, write_keyed);
            return !out.failed();
        },
        failure);
    workers.finish(write_keyed);
    if (read && !input.unknown_column()) write_header();
    return read;
}

// What a member line or object says beside the record: the rules that
// joined it, and with linked files the file it comes from.
struct MemberNotes {
    RuleMatcher* rules = nullptr;                  // with --rule
    const std::vector<std::string>* files = nullptr;  // with --link: the names as given
    const RunInput* input = nullptr;
};

// A group's key: under rules, its first member's values, from its text.
template <class Group>
std::string_view key_of(const Group& group, const MemberNotes& notes) {
    if (notes.rules == nullptr) return group.key;
    const GroupTable::Member first = group.member(0);
    return notes.rules->key_of(first.record, first.text);
}

// Text on one tsv line: TAB, LF and backslash written \t, \n and \\.
void append_tsv_text(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
}

void write_header(platform::TextWriter& out, Format format, std::string_view header, const MemberNotes& notes) {
    if (format == Format::json) return;
    if (format == Format::csv) {
        out.write_unbroken("group,group_size,group_key,");
        if (notes.rules != nullptr) out.write_unbroken("matched_by,");
        if (notes.files != nullptr) out.write_unbroken("file,");
        out.write_unbroken(header);
    } else {
        out.write_unbroken("group\tsize\tkey\t");
        if (notes.files != nullptr) out.write_unbroken("file\t");
        write_on_one_line(out, header);
    }
    out.line_end();
}

// `prefix` and `line` are scratch for what every member line of the group
// begins with.
template <class Out, class Group>
void write_member_lines(Out& out, const Group& group, Format format,
                        bool records_span_lines, RecordText& text_of, const MemberNotes& notes, std::string& prefix,
                        std::string& line) {
    const char separator = format == Format::csv ? ',' : '\t';
    prefix.clear();
    char digits[24];
    prefix.append(digits, std::to_chars(digits, digits + sizeof digits, group.number).ptr);
    prefix += separator;
    prefix.append(digits, std::to_chars(digits, digits + sizeof digits, group.size()).ptr);
    prefix += separator;
    const std::string_view key = key_of(group, notes);
    if (format == Format::csv) {
        append_csv_field(prefix, key);
    } else if (notes.rules != nullptr) {
        append_tsv_text(prefix, key);  // values of exact terms may hold a backslash
    } else {
        prefix += key;
    }
    prefix += separator;
    const bool noted = notes.rules != nullptr || notes.files != nullptr;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const GroupTable::Member member = group.member(i);
        if (noted) {
            line.assign(prefix);
            if (notes.rules != nullptr && format == Format::csv) {
                append_rule_numbers(line, notes.rules->rules_of(member.record), ';');
                line += ',';
            }
            if (notes.files != nullptr) {
                const std::string& file = (*notes.files)[notes.input->source_of(member.record)];
                if (format == Format::csv) {
                    append_csv_field(line, file);
                } else {
                    append_tsv_text(line, file);
                }
                line += separator;
            }
            out.write_unbroken(line);
        } else {
            out.write_unbroken(prefix);
        }
        const std::string_view text = text_of(member.text);
        if (format == Format::csv) {
            out.write_unbroken(text);  // the record exactly as read
        } else if (records_span_lines) {
            write_on_one_line(out, text);
        } else {
            out.write_unbroken(text);  // a line holds no line break
        }
        out.line_end();
    }
}

template <class Out, class Group>
void write_json_group(Out& out, const Group& group, JsonText& json, const MemberNotes& notes,
                      std::string& object) {
    object.assign("{\"group\":");
    object += std::to_string(group.number);
    object += ",\"size\":";
    object += std::to_string(group.size());
    object += ",\"key\":";
    json.append(object, key_of(group, notes));
    object += ",\"members\":[";
    for (std::size_t i = 0; i < group.size(); ++i) {
        const GroupTable::Member member = group.member(i);
        object += i == 0 ? "{" : ",{";
        if (notes.files != nullptr) {
            object += "\"file\":";
            json.append(object, (*notes.files)[notes.input->source_of(member.record)]);
            object += ',';
        }
        object += "\"line\":";
        object += std::to_string(member.line_number);
        object += ",\"text\":";
        const char* read_as = json.append(object, member.text);
        const char* utf16 = notes.input != nullptr ? notes.input->utf16_of(member.record) : nullptr;
        append_encoding(object, utf16 != nullptr ? utf16 : read_as);
        if (notes.rules != nullptr) {
            object += ",\"rules\":[";
            append_rule_numbers(object, notes.rules->rules_of(member.record), ',');
            object += ']';
        }
        object += '}';
    }
    object += "]}";
    out.write_unbroken(object);  // no LF inside: every one is escaped
    out.line_end();
}

// Writes the groups of the table of at least `min_size` members, numbered
// from `first_number`, in output order. Their texts are made on the
// workers, format(groups, text, scratch) each with scratch of its own
// (make_scratch() gives a std::unique_ptr to it); the match rules' keys
// come from one matcher, so with rules the calling thread makes them all.
// on_group(group) sees each group as it is handed out.
template <class MakeScratch, class FormatGroups, class OnGroup>
void write_each_group(GroupTable& table, const MemberNotes& notes, std::size_t min_size, std::uint64_t first_number,
                      MakeScratch make_scratch, FormatGroups format, OnGroup on_group, platform::TextWriter& out) {
    const unsigned workers = notes.rules != nullptr ? 0 : GroupOutput::useful_workers();
    std::vector<decltype(make_scratch())> scratches;
    for (unsigned worker = 0; worker <= workers; ++worker) scratches.push_back(make_scratch());
    GroupOutput output(
        workers,
        [&](std::span<const GroupTable::Group> groups, std::string& text, unsigned worker) {
            format(groups, text, *scratches[worker]);
        },
        [&](std::string_view text) {
            out.write_verbatim(text);  // made with LF line ends, as out writes them
            return !out.failed();
        });
    table.for_each_group(
        min_size,
        [&](const GroupTable::Group& group) {
            on_group(group);
            return output.add(group);
        },
        first_number);
    output.finish();
}

// Writes the groups of the table of at least `min_size` members, numbered
// from `first_number`, under the header (if any) in the format asked for.
void write_table(GroupTable& table, const GroupOptions& options, const MemberNotes& notes,
                 const std::optional<std::string>& header, std::size_t min_size, std::uint64_t first_number,
                 platform::TextWriter& out) {
    {
        RecordText text_of(options);
        if (header) write_header(out, options.format, text_of(*header), notes);
    }
    struct Scratch {
        explicit Scratch(const GroupOptions& options) : text_of(options), json(options.encoding) {}
        RecordText text_of;
        JsonText json;
        std::string object;
        std::string line;
    };
    write_each_group(
        table, notes, min_size, first_number, [&] { return std::make_unique<Scratch>(options); },
        [&](std::span<const GroupTable::Group> groups, std::string& text, Scratch& own) {
            TextSink sink{text};
            for (const GroupTable::Group& group : groups) {
                if (options.format == Format::json) {
                    write_json_group(sink, group, own.json, notes, own.object);
                } else {
                    write_member_lines(sink, group, options.format, options.csv, own.text_of, notes, own.object, own.line);
                }
            }
        },
        [](const GroupTable::Group&) {}, out);
}

// The counts --summary tells, but the time, as names and values.
std::vector<std::pair<std::string, std::string>> summary_lines(const RunCounts& counts, const KeyBuilder& keys) {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("records", std::to_string(counts.records));
    lines.emplace_back("empty keys", std::to_string(counts.empty_keys));
    if (counts.groups) {
        const GroupTable::Totals& groups = *counts.groups;
        lines.emplace_back("groups", std::to_string(groups.groups));
        lines.emplace_back("grouped records", std::to_string(groups.lines));
        lines.emplace_back("removable duplicates", std::to_string(groups.lines - groups.groups));
        for (std::size_t rule = 0; rule < counts.matched_under_rule.size(); ++rule) {
            lines.emplace_back("rule " + std::to_string(rule + 1), std::to_string(counts.matched_under_rule[rule]));
        }
        lines.emplace_back("largest group", groups.largest_size == 0 ? std::string("0")
                                                                     : std::to_string(groups.largest_size) + " " +
                                                                           std::string(groups.largest_key));
    }
    lines.emplace_back("dictionary", keys.dictionary_read().value_or("none"));
    return lines;
}

// The review page of the groups of at least --min-size members.
void write_page(GroupTable& table, const GroupOptions& options, const MemberNotes& notes, const RunInput& input,
                const RunCounts& counts, const KeyBuilder& keys, platform::TextWriter& out) {
    PageFacts facts;
    facts.files = options.files.empty() ? std::vector<std::string>{"-"} : options.files;
    facts.first_lines = input.first_numbers(facts.files.size());
    facts.command = "quorbel-group";
    for (const std::string& argument : options.arguments) facts.command += " " + argument;
    facts.summary = summary_lines(counts, keys);
    if (options.csv && input.header()) facts.columns = input.columns();
    facts.csv = options.csv;
    facts.rules = notes.rules != nullptr;
    write_page_head(out, facts);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes;  // size, groups: they come largest first
    write_each_group(
        table, notes, options.min_size, 1,
        [&] { return std::make_unique<PageData>(facts, options.encoding, options.delimiter); },
        [&](std::span<const GroupTable::Group> groups, std::string& text, PageData& data) {
            for (const GroupTable::Group& group : groups) {
                data.begin_group(text, key_of(group, notes));
                for (std::size_t i = 0; i < group.size(); ++i) {
                    const GroupTable::Member member = group.member(i);
                    const std::uint32_t rules = notes.rules != nullptr ? notes.rules->rules_of(member.record) : 0;
                    data.add_member(text, member.line_number, member.text, input.source_of(member.record), rules);
                }
                data.end_group(text);
            }
        },
        [&](const GroupTable::Group& group) {
            if (sizes.empty() || sizes.back().first != group.size()) sizes.emplace_back(group.size(), 0);
            ++sizes.back().second;
        },
        out);
    write_page_tail(out, sizes);
}

// The decision on a record, if there is one: whether it is marked apart.
// A row for its place is found when the record has the row's key (under
// rules, when a record stands there: a member's values are not its group's key).
bool marked_apart(Decisions* decisions, RunInput& input, const Record& record, std::uint64_t number, bool check_key) {
    if (decisions == nullptr) return false;
    Decisions::Row* row = decisions->row_at(input.current_file(), input.line_in_file(number));
    if (row == nullptr || (check_key && input.keys().key_of(record) != row->key)) return false;
    row->found = true;
    return row->apart;
}

bool write_groups(RunInput& input, const GroupOptions& options, Decisions* decisions, platform::TextWriter& out,
                  RunCounts& counts, platform::Failure& failure) {
    TextBlocks copies;  // first: the table refers to them
    GroupTable table;
    std::optional<RuleMatcher> matcher;
    bool read;
    if (options.rules.empty()) {
        // The table is filled on a thread of its own while this one reads:
        // only that thread touches it and the count of empty keys until finish.
        KeyWorkers workers(input.keys(), input.keys().callers_scratch(), KeyWorkers::useful_workers(),
                           [&](const KeyPrint& key, std::string_view line, std::uint64_t number) {
                               if (key.empty()) ++counts.empty_keys;
                               table.add(key, line, number);
                           });
        // The values of most CSV records are split by the key workers:
        // that is most of the reading thread's work on them.
        read = input.read(
            [&](const Record& record, std::uint64_t number) {
                ++counts.records;
                if (record.values_unread) {
                    workers.add_unsplit_record(record.raw, record.line_end.size(), number);
                    return true;
                }
                const std::string_view line = input.kept(record.raw, copies);
                // A record marked apart is keyed by no text: a group of its own.
                const bool apart = marked_apart(decisions, input, record, number, true);
                std::string_view text = apart ? std::string_view{} : input.keys().key_text(record);
                if (text.data() == record.raw.data() && text.size() == record.raw.size()) text = line;
                workers.add(text, line, number);
                return true;
            },
            failure, decisions == nullptr);
        workers.finish();
    } else {
        matcher.emplace(options.rules, input.keys(), options.csv, options.delimiter);
        input.resolve_rules_with(*matcher);
        read = input.read(
            [&](const Record& record, std::uint64_t number) {
                ++counts.records;
                const std::string_view text = input.kept(record.raw, copies);
                table.add_ungrouped(text, number);
                // Marked apart, it is matched as a record of no fields: by no rule.
                matcher->add(marked_apart(decisions, input, record, number, false) ? std::string_view{} : text);
                return true;
            },
            failure);
        if (read && !input.unknown_column()) {
            matcher->match();
            table.join([&](std::size_t record) { return matcher->first_of_group(record); });
            for (std::size_t record = 0; record < matcher->records(); ++record) {
                if (!matcher->has_key(record)) ++counts.empty_keys;
            }
            for (std::size_t rule = 0; rule < options.rules.size(); ++rule) {
                counts.matched_under_rule.push_back(matcher->matched_under(rule));
            }
        }
    }
    if (!read || input.unknown_column()) return false;
    if (decisions != nullptr && !decisions->all_found(failure)) return false;
    if (options.link) table.keep_groups_spanning_sources([&](std::size_t record) { return input.source_of(record); });
    const MemberNotes notes{matcher ? &*matcher : nullptr, options.link ? &options.files : nullptr, &input};
    // The counts first: the review page shows them above the groups.
    table.settle();
    counts.groups = table.totals();
    if (matcher && counts.groups->largest_size > 0) {
        const std::size_t first = table.first_record_of(counts.groups->largest_group);
        counts.groups->largest_key.assign(matcher->key_of(first, table.text_of_record(first)));
    }
    if (options.format == Format::html) {
        write_page(table, options, notes, input, counts, input.keys(), out);
    } else {
        write_table(table, options, notes, input.header(), options.min_size, 1, out);
    }
    return true;
}

// Flushes and closes a file written through `writer`; false, with the
// failure noted under `name`, when either fails.
bool close_written(platform::TextWriter& writer, platform::FileHandle& file, const std::string& name,
                   platform::Failure& failure) {
    const bool flushed = writer.flush();
    const int error = writer.error();
    writer.detach();
    const int close_error = file.close();
    if (flushed && error == 0 && close_error == 0) return true;
    failure.note("writing", error != 0 ? error : close_error, name);
    return false;
}

// With --byte-range: only that range of the one file is read, after the
// bytes of --range-head. False, with the failure noted, when the head
// cannot be read.
bool read_only_the_range(InputFiles& files, const GroupOptions& options, platform::Failure& failure) {
    const PieceOptions& pieces = options.pieces;
    if (!pieces.byte_range) return true;
    std::string head;
    if (!pieces.range_head.empty()) {
        WholeFile head_file;
        if (!head_file.read(pieces.range_head, failure)) return false;
        head = head_file.bytes();
    }
    files.read_only(pieces.byte_range->first, pieces.byte_range->second, std::move(head));
    return true;
}

// With --scan-records: where the CSV records of the input (a range of a
// larger file, cut just after an LF) end, read from a record's start and
// from inside a quoted field: a line for each, "ENDED FIRST OPEN" (the
// records ended at a line end, the offset just past the first one's, 0 if
// none ended, and 1 when a record goes on past the end, else 0). With
// --scan-cuts, the range is cut at those offsets of the file too, and each
// piece is told as a range of its own, in turn: one task, and one reading,
// scans the ranges of several.
bool write_record_scan(const GroupOptions& options, InputFiles& files, platform::TextWriter& out,
                       platform::Failure& failure) {
    if (!files.open(options.files, failure) || !read_only_the_range(files, options, failure)) return false;
    const std::uint64_t start = options.pieces.byte_range ? options.pieces.byte_range->first : 0;
    std::optional<RangeScans> scans(std::in_place, options.delimiter);
    const auto tell = [&] {
        for (const bool inside_quotes : {false, true}) {
            const RangeScans::Scanned scanned = scans->from(inside_quotes);
            out.write(std::to_string(scanned.records_ended) + " " + std::to_string(scanned.first_end) + " " +
                      (scanned.record_open ? "1" : "0"));
            out.line_end();
        }
    };
    std::uint64_t read = 0;  // from the range's start
    std::size_t cuts_passed = 0;
    const std::vector<std::uint64_t>& cuts = options.pieces.scan_cuts;
    const bool whole = files.read_all(
        [&](std::string_view bytes) {
            for (; cuts_passed < cuts.size() && cuts[cuts_passed] - start <= read + bytes.size(); ++cuts_passed) {
                const std::size_t before = static_cast<std::size_t>(cuts[cuts_passed] - start - read);
                scans->feed(bytes.substr(0, before));
                bytes.remove_prefix(before);
                read += before;
                tell();
                scans.emplace(options.delimiter);
            }
            scans->feed(bytes);
            read += bytes.size();
            return true;
        },
        [] { return true; }, failure);
    if (!whole) return false;
    tell();
    return true;
}

// With --find-record-start: where the records of a larger CSV file surely
// begin in the input, a range of it that begins just after an LF: the
// file's offset just past the first LF after which a reading from a
// record's start and one from inside a quoted field both stand at a
// record's start; "-" when no LF in the range is such. With --scan-cuts,
// the same for each piece of the range, in turn: each piece is read only
// up to the place found, so one run serves the cuts of many ranges.
bool write_record_starts(const GroupOptions& options, InputFiles& files, platform::TextWriter& out,
                         platform::Failure& failure) {
    if (!files.open(options.files, failure)) return false;
    std::vector<std::uint64_t> bounds = {options.pieces.byte_range->first};
    bounds.insert(bounds.end(), options.pieces.scan_cuts.begin(), options.pieces.scan_cuts.end());
    bounds.push_back(options.pieces.byte_range->second);
    for (std::size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
        // Each piece is read afresh from its start: the file is opened again.
        files.read_only(bounds[piece], bounds[piece + 1], "");
        RecordStartSearch search(options.delimiter);
        if (!files.read_all([&](std::string_view bytes) { return !search.feed(bytes); }, [] { return true; }, failure)) {
            return false;
        }
        out.write(search.found() ? std::to_string(bounds[piece] + *search.found()) : "-");
        out.line_end();
    }
    return true;
}

// With --key-pieces: every line keyed and filed, with its number, into the
// key piece of its key (PREFIX.0, PREFIX.1, ...), made only for the pieces
// that get lines; the number of lines keyed written first, then the
// pieces' numbers, one a line.
// `names` keeps the pieces' names for the report of a failure, which names one.
bool write_key_pieces(RunInput& input, const GroupOptions& options, platform::TextWriter& out,
                      std::vector<std::string>& names, platform::Failure& failure) {
    struct Piece {
        platform::FileHandle file;
        std::unique_ptr<platform::TextWriter> writer;
        std::uint64_t last_number = 0;
    };
    std::vector<Piece> pieces(options.pieces.key_pieces);
    names.assign(pieces.size(), std::string());
    std::string line;
    bool writing = true;
    const auto file_line = [&](const KeyPrint& key, std::string_view raw, std::uint64_t number) {
        if (!writing) return;
        const std::size_t index = piece_of(key, number, pieces.size());
        Piece& piece = pieces[index];
        if (!piece.writer) {
            names[index] = options.pieces.prefix + "." + std::to_string(index);
            platform::OpenResult created = platform::create_for_writing(names[index].c_str(), {});
            if (!created.file) {
                failure.note(nullptr, created.failed() ? created.error : created.reason, names[index]);
                writing = false;
                return;
            }
            piece.file = std::move(created.file);
            piece.writer = std::make_unique<platform::TextWriter>(piece.file.fd(), false, platform::LineEnds::lf);
        }
        write_piece_line(*piece.writer, key, number, piece.last_number, raw, line);
        piece.last_number = number;
    };
    std::uint64_t lines = 0;
    {
        KeyWorkers workers(input.keys(), input.keys().callers_scratch(), KeyWorkers::useful_workers(),
                           KeyWorkers::Lines::copied);
        const bool read = input.read(
            [&](const Record& record, std::uint64_t number) {
                workers.add(input.keys().key_text(record), record.raw, number, file_line);
                ++lines;
                return writing;
            },
            failure);
        workers.finish(file_line);
        if (!read || !writing) return false;
    }
    out.write(std::to_string(lines));
    out.line_end();
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        Piece& piece = pieces[index];
        if (!piece.writer) continue;
        if (!close_written(*piece.writer, piece.file, names[index], failure)) return false;
        out.write(std::to_string(index));
        out.line_end();
    }
    return true;
}

// With --group-pieces=RUN: the groups of the key pieces (given in input
// order) of at least --min-size lines, into RUN in output order; how many
// there are of each size written, SIZE SPACE COUNT a line, largest first.
bool write_run(const GroupOptions& options, platform::TextWriter& out, platform::Failure& failure) {
    std::vector<WholeFile> files(options.files.size());
    GroupTable table(GroupTable::FreshMemory::own);  // one of a job's many tasks
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].read(options.files[i], failure)) return false;
        PieceLines lines(files[i].bytes());
        while (const std::optional<PieceLine> line = lines.next()) table.add(line->key, line->text, line->line_number);
        if (lines.broken()) {
            failure.note_reason(options.files[i], NOT_A_PIECE);
            return false;
        }
    }
    platform::OpenResult created = platform::create_for_writing(options.pieces.run.c_str(), {});
    if (!created.file) {
        failure.note(nullptr, created.failed() ? created.error : created.reason, options.pieces.run);
        return false;
    }
    // A writer's buffer is large: it is kept off the stack, which under a
    // limit of memory may not grow when it must.
    const auto run_writer = std::make_unique<platform::TextWriter>(created.file.fd(), false, platform::LineEnds::lf);
    platform::TextWriter& run_out = *run_writer;
    RunWriter writer(run_out);
    table.for_each_group(options.min_size, [&](const GroupTable::Group& group) {
        writer.add(group);
        return !run_out.failed();
    });
    writer.finish();
    if (!close_written(run_out, created.file, options.pieces.run, failure)) return false;
    for (const auto& [size, count] : writer.sizes()) {
        out.write(std::to_string(size) + " " + std::to_string(count));
        out.line_end();
    }
    return true;
}

// A group of a run as the writers of groups read one: its members are
// those read from the run, with their numbers in the whole input.
struct MergedGroup {
    std::uint64_t number;
    std::string_view key;
    const std::vector<GroupTable::Member>& members;
    std::size_t size() const { return members.size(); }
    GroupTable::Member member(std::size_t i) const { return members[i]; }
};

// With --merge-runs: a slice of the groups of the runs (the files) merged
// in output order (largest first, equal sizes by first line), written as
// one run of quorbel-group writes them, numbered from the slice's first.
bool write_merged(const GroupOptions& options, platform::TextWriter& out, platform::Failure& failure) {
    const MergeSlice& slice = *options.pieces.merge;
    std::vector<RunFile> runs(options.files.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].open(options.files[i], failure)) return false;
    }
    // Each run's entries are read a block at a time, as the merge takes them.
    constexpr std::uint64_t BLOCK_ENTRIES = 4096;
    struct Stream {
        std::uint64_t next;  // in the run's index
        std::uint64_t end;
        std::vector<RunEntry> block;
        std::size_t at = 0;
    };
    std::vector<Stream> streams;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto [from, to] = slice.entries[i];
        streams.push_back({from, to, {}, 0});
    }
    const auto refill = [&](std::size_t i) {
        Stream& stream = streams[i];
        stream.block.clear();
        stream.at = 0;
        const std::uint64_t take = std::min(BLOCK_ENTRIES, stream.end - stream.next);
        if (take == 0) return true;
        if (!runs[i].entries(stream.next, take, stream.block, failure)) return false;
        stream.next += take;
        return true;
    };
    // Output order: larger first, then the earlier first line.
    const auto later = [&](std::size_t a, std::size_t b) {
        const RunEntry& x = streams[a].block[streams[a].at];
        const RunEntry& y = streams[b].block[streams[b].at];
        return x.size != y.size ? x.size < y.size : x.first_line > y.first_line;
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!refill(i)) return false;
        if (!streams[i].block.empty()) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    std::vector<std::pair<std::size_t, RunEntry>> chosen;  // in output order
    for (std::uint64_t taken = 0; taken < slice.skip + slice.count && !heap.empty(); ++taken) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const std::size_t i = heap.back();
        if (taken >= slice.skip) chosen.emplace_back(i, streams[i].block[streams[i].at]);
        if (++streams[i].at == streams[i].block.size()) {
            if (!refill(i)) return false;
            if (streams[i].block.empty()) {
                heap.pop_back();
                continue;
            }
        }
        std::push_heap(heap.begin(), heap.end(), later);
    }
    if (chosen.size() != slice.count) {
        failure.note_reason("--run-entries", "the entries given hold fewer groups than the slice");
        return false;
    }
    std::optional<LineBases> bases;
    if (!options.pieces.line_bases.empty() && !bases.emplace().read(options.pieces.line_bases, failure)) return false;
    // The groups are written straight from the runs' bytes, in the order
    // chosen: they are in output order already, and each is whole.
    RecordText text_of(options);
    JsonText json(options.encoding);
    std::string object;
    std::string line;
    std::vector<GroupTable::Member> members;
    std::uint64_t number = slice.first;
    for (const auto& [i, entry] : chosen) {
        const std::optional<std::string_view> record = runs[i].bytes(entry.offset, entry.bytes, failure);
        if (!record) return false;
        std::optional<RunGroup> group = RunGroup::of(*record);
        members.clear();
        if (group && group->size() == entry.size) {
            while (members.size() < group->size()) {
                const auto member = group->next_member();
                if (!member) break;
                const std::optional<std::uint64_t> line_number = bases ? bases->line_number(member->first) : member->first;
                if (!line_number) {
                    failure.note_reason(options.pieces.line_bases, NOT_THE_RANGES);
                    return false;
                }
                members.push_back({member->second, *line_number, 0});
            }
        }
        if (!group || members.size() != entry.size) {
            failure.note_reason(options.files[i], NOT_A_RUN);
            return false;
        }
        const MergedGroup merged{number++, group->key().view(), members};
        if (options.format == Format::json) {
            write_json_group(out, merged, json, MemberNotes{}, object);
        } else {
            write_member_lines(out, merged, options.format, options.csv, text_of, MemberNotes{}, object, line);
        }
        if (out.failed()) return true;  // the caller reports what writing met
    }
    return true;
}

// The --summary block: a line each, "name: value", numbers in plain digits.
void write_summary(platform::TextWriter& errors, const RunCounts& counts, const KeyBuilder& keys, double seconds) {
    const auto line = [&](std::string_view name, const std::string& value) {
        errors.write(name);
        errors.write(": ");
        errors.write(value);
        errors.line_end();
    };
    for (const auto& [name, value] : summary_lines(counts, keys)) line(name, value);
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 2);
    line("seconds", std::string(digits, written.ptr));
    errors.flush();
}

int usage_error(platform::TextWriter& errors, const std::string& message) {
    errors.write(PROGRAM);
    errors.write(": ");
    errors.write(message);
    errors.write("\nTry 'quorbel-group --help' for more information.\n");
    errors.flush();
    return 1;
}

int run(int argc, char** argv, platform::TextWriter& out, platform::TextWriter& errors) {
    const auto started = std::chrono::steady_clock::now();
    RunCounts counts;
    GroupOptions options;
    if (const auto error = parse_options(argc, argv, options)) return usage_error(errors, *error);
    if (options.help || options.version) {
        out.write(options.help ? USAGE : std::string_view{"quorbel-group " QUORBEL_VERSION "\n"});
    } else {
        platform::Failure failure;
        std::vector<std::string> piece_names;  // outlive the report of a failure
        Decisions decisions;
        // Scans read ranges without keying them; runs and merges read
        // files of this program's own, not lines.
        if (options.pieces.scan_records || options.pieces.find_record_start || !options.pieces.run.empty() ||
            options.pieces.merge) {
            // The bytes as they stand: offsets are the file's, and what a
            // range begins with is no file's start. The files outlive the
            // report of a failure, which may name one.
            InputFiles range_files(options.encoding, false, true);
            if (options.pieces.scan_records) {
                write_record_scan(options, range_files, out, failure);
            } else if (options.pieces.find_record_start) {
                write_record_starts(options, range_files, out, failure);
            } else if (!options.pieces.run.empty()) {
                write_run(options, out, failure);
            } else {
                write_merged(options, out, failure);
            }
            out.flush();
            if (out.failed() && !out.reader_gone()) failure.note("writing", out.error(), "standard output");
            if (!failure) return 0;
            platform::report_failure(errors, PROGRAM, failure);
            return platform::EXIT_REPORTED_FAILURE;
        }
        // With --keys each line is written as it comes: none is kept.
        InputFiles files(options.encoding, !options.keys_only && options.pieces.key_pieces == 0, options.continued);
        KeyBuilder keys(options);
        if (files.open(options.files, failure) && read_only_the_range(files, options, failure) && keys.load(failure)) {
            for (const std::string& warning : keys.dictionary_warnings()) {
                errors.write(PROGRAM);
                errors.write(": ");
                errors.write(warning);
                errors.line_end();
            }
            errors.flush();
            RunInput input(files, keys, options);
            if (options.pieces.key_pieces != 0) {
                write_key_pieces(input, options, out, piece_names, failure);
            } else if (options.keys_only) {
                RecordText text_of(options);
                write_keys(input, options.format, options.csv, text_of, out, counts, failure);
            } else {
                if (!options.decisions || decisions.load(*options.decisions, failure)) {
                    write_groups(input, options, options.decisions ? &decisions : nullptr, out, counts, failure);
                }
            }
            if (input.unknown_column()) return usage_error(errors, *input.unknown_column());
        }
        out.flush();
        if (!failure) files.unchanged(failure);
        if (out.failed() && !out.reader_gone()) failure.note("writing", out.error(), "standard output");
        if (failure) {
            platform::report_failure(errors, PROGRAM, failure);
            return platform::EXIT_REPORTED_FAILURE;
        }
        if (options.summary) {
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            write_summary(errors, counts, keys, took.count());
        }
        return 0;
    }
    out.flush();
    if (out.failed() && !out.reader_gone()) {
        platform::Failure failure;
        failure.note("writing", out.error(), "standard output");
        platform::report_failure(errors, PROGRAM, failure);
        return platform::EXIT_REPORTED_FAILURE;
    }
    return 0;
}

}  // namespace

int run_quorbel_group(int argc, char** argv) {
    // ICU does not survive every allocation refused (building its registry
    // of transliterators it calls through a table it could not make): the
    // run ends there, as it would end once ICU returned.
    watch_icu_memory(
        [] { platform::end_at_once("quorbel-group: holding the lines: Cannot allocate memory\n", platform::EXIT_REPORTED_FAILURE); });
    platform::TextWriter out(STDOUT_FILENO, false, platform::LineEnds::lf);
    platform::TextWriter errors(STDERR_FILENO, false, platform::LineEnds::lf);
    try {
        return run(argc, argv, out, errors);
    } catch (const std::bad_alloc&) {
        // What the lines need is more than there is: say so, never abort.
        platform::Failure failure;
        failure.note("holding the lines", ENOMEM);
        platform::report_failure(errors, PROGRAM, failure);
        return platform::EXIT_REPORTED_FAILURE;
    }
}

}  // namespace group
