#include "group_run.hpp"

#include <charconv>
#include <new>
#include <string>
#include <unistd.h>

#include "group/groups.hpp"
#include "group/json_text.hpp"
#include "group/key_builder.hpp"
#include "group/line_input.hpp"
#include "group/options.hpp"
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
    "  -t, --delimiter=C      fields are separated by C (default: TAB)\n"
    "  -f, --fields=LIST      key these fields only, joined by a blank, in the\n"
    "                           order of LIST (as cut: 2, 2-4, -3, 2-, 1,4)\n"
    "  -m, --min-size=N       write only groups of at least N lines (default 2)\n"
    "  -a, --all              write every group, single lines too (-m 1)\n"
    "      --format=FORMAT    tsv (default): GROUP TAB SIZE TAB KEY TAB LINE;\n"
    "                           json: one JSON object a group\n"
    "  -k, --keys             no groups: KEY TAB LINE for every line, in order\n"
    "      --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "\n"
    "Groups come largest first, equal sizes in order of their first line;\n"
    "members in input order. A line without letters has the empty key and joins\n"
    "no group. Lines end in LF or CR LF; every line is written as it was read.\n"
    "\n"
    "Exit status: 0 when the output is complete, 1 for a usage error, 2 when a\n"
    "file cannot be read or written or memory runs out.\n"
    "\n"
    "See quorbel-group(1).\n";

void write_number(platform::TextWriter& out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.write_unbroken({digits, static_cast<std::size_t>(end - digits)});
}

// KEY TAB LINE for every line, as it comes.
bool write_keys(LineInput& input, KeyBuilder& keys, platform::TextWriter& out, platform::Failure& failure) {
    return input.read_all(
        [&](std::string_view line) {
            out.write_unbroken(keys.key_of(line));
            out.put('\t');
            out.write_unbroken(line);
            out.line_end();
            return !out.failed();
        },
        failure);
}

void write_tsv_group(platform::TextWriter& out, const GroupTable::Group& group) {
    for (std::size_t i = 0; i < group.size(); ++i) {
        write_number(out, group.number);
        out.put('\t');
        write_number(out, group.size());
        out.put('\t');
        out.write_unbroken(group.key);
        out.put('\t');
        out.write_unbroken(group.member(i).text);
        out.line_end();
    }
}

void write_json_group(platform::TextWriter& out, const GroupTable::Group& group, JsonText& json, std::string& object) {
    object.assign("{\"group\":");
    object += std::to_string(group.number);
    object += ",\"size\":";
    object += std::to_string(group.size());
    object += ",\"key\":";
    json.append(object, group.key);
    object += ",\"members\":[";
    for (std::size_t i = 0; i < group.size(); ++i) {
        const GroupTable::Member member = group.member(i);
        object += i == 0 ? "{\"line\":" : ",{\"line\":";
        object += std::to_string(member.line_number);
        object += ",\"text\":";
        json.append(object, member.text);
        object += '}';
    }
    object += "]}";
    out.write_unbroken(object);  // no LF inside: every one is escaped
    out.line_end();
}

bool write_groups(LineInput& input, KeyBuilder& keys, const GroupOptions& options, platform::TextWriter& out,
                  platform::Failure& failure) {
    GroupTable table;
    std::uint64_t line_number = 0;
    const bool read = input.read_all(
        [&](std::string_view line) {
            table.add(keys.key_of(line), line, ++line_number);
            return true;
        },
        failure);
    if (!read) return false;
    JsonText json;
    std::string object;
    table.for_each_group(options.min_size, [&](const GroupTable::Group& group) {
        if (options.format == Format::json) {
            write_json_group(out, group, json, object);
        } else {
            write_tsv_group(out, group);
        }
        return !out.failed();
    });
    return true;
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
    GroupOptions options;
    if (const auto error = parse_options(argc, argv, options)) return usage_error(errors, *error);
    if (options.help || options.version) {
        out.write(options.help ? USAGE : std::string_view{"quorbel-group " QUORBEL_VERSION "\n"});
    } else {
        platform::Failure failure;
        LineInput input;
        KeyBuilder keys(options);
        if (input.open(options.files, failure) && keys.load(failure)) {
            if (options.keys_only) {
                write_keys(input, keys, out, failure);
            } else {
                write_groups(input, keys, options, out, failure);
            }
        }
        out.flush();
        if (out.failed() && !out.reader_gone()) failure.note("writing", out.error(), "standard output");
        if (failure) {
            platform::report_failure(errors, PROGRAM, failure);
            return platform::EXIT_REPORTED_FAILURE;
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
