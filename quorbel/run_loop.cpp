#include "run_loop.hpp"

#include <array>
#include <string_view>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"
#include "platform/terminal.hpp"
#include "platform/text_stream.hpp"
#include "quorbel/common.hpp"
#include "quorbel/key_line.hpp"
#include "quorbel/line_key.hpp"
#include "quorbel/line_source.hpp"
#include "quorbel/rule_dictionary.hpp"
#include "quorbel/sort_store.hpp"

namespace quorbel {
namespace {

constexpr std::string_view PROGRAM = "quorbel";

constexpr std::string_view CONSOLE_TEXTS =
    "Quorbel Version 1.2 - Metaphone filter with similarity sort\n"
    "\tMetaphone algorithm: devised by its original creator.\n"
    "\tConversion of the algorithm into a program: by its first implementers.\n"
    "\tFilter hosting the Metaphone algorithm: by the Quorbel authors.\n"
    "\tSimilarity sort key creation algorithm: by the Quorbel authors.\n"
    "Purpose:  Metaphone Filter with Similarity Sort.\n"
    "\tInput from stdin, stream, file, or command line.\n"
    "\tOutput to stdout, stream, file.\n"
    "Usage(s): quorbel\n"
    "\tquorbel [infile.lst]\n"
    "\tquorbel [infile.lst] [outfile.lst]\n"
    "\tquorbel [phrase1] [phrase2] [phrase3] ...\n"
    "\tquorbel < [infile.lst]\n"
    "\ttype [infile.lst] | quorbel > [outfile.lst]\n"
    "Switches: quorbel -rsvd [infile.lst] ...\n"
    "\tr - reverse equivalent comparison rather than natural.\n"
    "\ts - sort internally and trim key from output.\n"
    "\tv - verbose sort key rather than Metaphone key.\n"
    "\td - debug output (use internal sort but don't strip keys).\n"
    "Enter string(s) to be converted (Enter CTRL-Z to quit):\n";

constexpr std::string_view USAGE =
    "Usage: quorbel [SWITCHES] [LIST-FILE [OUTPUT-FILE]]\n"
    "  or:  quorbel [SWITCHES] PHRASE...\n"
    "Give every line a phonetic key and write KEY=LINE, the key padded to 20\n"
    "columns; or, with s, write the lines back in key order, so that names that\n"
    "sound alike stand together.\n"
    "\n"
    "SWITCHES is one first argument that begins with - or /, its letters in\n"
    "either case and any order; other characters in it are ignored:\n"
    "  r   put the words of each line in alphabetical order before keying\n"
    "  s   sort: collect at most 2,666 lines, write them in key order without keys\n"
    "  v   key by the normalised phrase (20 characters), not the Metaphone key\n"
    "  d   with s, keep the key column in the sorted output\n"
    "A switch argument anywhere but first is a file name or a phrase.\n"
    "\n"
    "With no argument besides SWITCHES, lines come from standard input, after\n"
    "a banner, usage and prompt on standard error; at a terminal, Ctrl-Z and\n"
    "Enter end the input. When LIST-FILE names an existing file, its lines are\n"
    "keyed in pieces of 127 characters, and OUTPUT-FILE, if given, is created\n"
    "or emptied and receives them (standard output otherwise). Otherwise every\n"
    "argument is one line (a mistyped file name is keyed as a phrase).\n"
    "Standard input and phrases are keyed in pieces of 1,023 characters.\n"
    "The rules of QUORBEL.DIC in the current directory, if there is one,\n"
    "normalise every word first. Output lines end in CR LF.\n"
    "\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the run is complete; 1 after \"Memory Allocation Error!\";\n"
    "2 when a file could not be opened, read or written, or the input is the\n"
    "output file (one line on standard error says what and why).\n"
    "\n"
    "See quorbel(1).\n";
static_assert(SORT_LIMIT == 2'666, "the usage text gives the sort limit");

// The buffers and tables of a run, in static storage: nothing is allocated
// per line. Each is reset by its own operations (attach, load_rules), so a
// run touches only the pages it uses.
struct Storage {
    LineBuffer line;
    RuleSet rules;
    KeyScratch keys;  // its word table is allocated by the run
    platform::TextReader input;
    platform::TextWriter standard_output;
    platform::TextWriter file_output;
    platform::TextWriter errors;
};

// A run's state: the storage it uses, and the rest, small, made afresh by
// run_quorbel for every run and handed to everything that needs it.
struct Run {
    LineBuffer& line;
    RuleSet& rules;
    KeyScratch& keys;
    platform::TextReader& input;
    platform::TextWriter& standard_output;
    platform::TextWriter& file_output;
    platform::TextWriter& errors;
    RunOptions options{};
    SortStore sort_store{};

    LineSource source{};
    platform::FileHandle list_file{};
    platform::FileHandle output_file{};
    platform::TextWriter* out = nullptr;
    const char* list_name = nullptr;
    const char* output_name = nullptr;
    platform::Failure failure{};
};

Storage storage;

bool is_switch_argument(const char* argument) {
    if (argument[0] == '-') return true;
    // An absolute path is a list file, not a switch argument. It is asked of
    // the name alone: a FIFO opened here would be opened twice.
    return argument[0] == '/' && !platform::names_existing_file(argument);
}

void read_switches(std::string_view argument, RunOptions& options) {
    for (const char c : argument.substr(1)) {
        switch (to_upper(c)) {
            case 'R': options.reorder = true; break;
            case 'S': options.sort = true; break;
            case 'V': options.verbose = true; break;
            case 'D': options.debug = true; break;
            default: break;  // anything else is ignored
        }
    }
}

// Chooses the input mode and opens the list file; false when the list file
// exists but failed to open.
bool choose_input(Run& run, char** arguments, char** end) {
    run.out = &run.standard_output;
    if (arguments == end) {
        run.input.attach(STDIN_FILENO);
        run.source.read_console(run.input, run.line);
        return true;
    }
    platform::OpenResult opened = platform::open_for_reading(arguments[0]);
    if (opened.failed()) {
        run.failure.note("opening", opened.error, arguments[0]);
        return false;
    }
    if (!opened.file) {
        run.source.read_phrases(arguments, end, run.line);
        return true;
    }
    run.list_file = std::move(opened.file);
    run.list_name = arguments[0];
    run.input.attach(run.list_file.fd());
    run.source.read_list_file(run.input, run.line);
    return true;
}

// In list-file mode with a second argument, creates the output file; without
// one, key lines go to standard output. False when it failed to be made.
bool choose_output(Run& run, char** arguments, char** end) {
    if (run.source.mode() != InputMode::list_file || end - arguments < 2) return true;
    const std::array<platform::FileIdentity, 2> keep_intact = {platform::identity_of(run.list_file.fd()),
                                                               run.sort_store.spill_identity()};
    platform::OpenResult created = platform::create_for_writing(arguments[1], keep_intact);
    if (created.failed()) {
        run.failure.note("creating", created.error, arguments[1]);
        return false;
    }
    if (created.file) {
        run.output_file = std::move(created.file);
        run.output_name = arguments[1];
        run.file_output.attach(run.output_file.fd(), false);
        run.out = &run.file_output;
    }
    return true;
}

// Everything a run needs before it reads its first line. False when the run
// must stop here with the failure noted; nothing has been written then.
bool start_run(Run& run, char** arguments, char** end) {
    if (!choose_input(run, arguments, end)) return false;
    // The list file is open before the spill file is made, so that a list
    // file standing under the spill file's name is never taken for it.
    run.sort_store.open(run.options, platform::identity_of(run.list_file.fd()));
    if (run.sort_store.failure()) return false;
    if (!choose_output(run, arguments, end)) return false;
    if (const InputMode mode = run.source.mode(); mode != InputMode::phrases) {
        const int input = mode == InputMode::console ? STDIN_FILENO : run.list_file.fd();
        const int output = run.output_file ? run.output_file.fd() : STDOUT_FILENO;
        if (platform::reads_own_output(input, output)) {
            run.failure.note_reason(mode == InputMode::console ? "standard input" : run.list_name,
                                    "input file is output file");
            return false;
        }
    }
    return true;
}

void process_line(Run& run, const SourceLine& line) {
    // Both the sort store and the key line pad the key to 20 columns.
    const std::string_view key = line_key(line.key_text, run.rules, run.options.reorder, run.options.verbose, run.keys);
    if (run.options.sort) {
        run.sort_store.add(line.text, key, run.errors);
    } else {
        write_key_line(*run.out, key, line.text, line.line_feeds);
    }
}

void read_all_lines(Run& run) {
    SourceLine line;
    while (run.source.next(line)) {
        const std::string_view text = line.text;
        if (line.first_piece) {
            if (!text.empty() && text[0] == platform::CTRL_Z) break;
            if (text.empty() || text[0] == '\r' || text[0] == '\n') continue;
        } else if (text.empty()) {
            continue;  // the rest of a long line, emptied by a NUL: nothing is lost
        }
        process_line(run, line);
        if (run.out->failed()) break;  // nothing more can be written
    }
    if (run.input.failed()) {
        run.failure.note("reading", run.input.error(),
                         run.source.mode() == InputMode::list_file ? std::string_view{run.list_name} : "standard input");
    }
}

void note_output_failure(Run& run, platform::TextWriter& writer, std::string_view name) {
    if (writer.failed() && !writer.reader_gone()) run.failure.note("writing", writer.error(), name);
}

// Closes and releases what the run holds and reports its first failure.
int finish_run(Run& run) {
    run.list_file.close();
    if (run.output_file) {
        run.file_output.flush();
        note_output_failure(run, run.file_output, run.output_name);
        run.file_output.detach();
        if (const int error = run.output_file.close(); error != 0) run.failure.note("writing", error, run.output_name);
    }
    run.sort_store.close();
    if (const platform::Failure& spill = run.sort_store.failure()) run.failure.note(spill.what, spill.error, spill.subject);
    free_rules(run.rules);
    run.keys.words.release();

    run.standard_output.flush();
    note_output_failure(run, run.standard_output, "standard output");
    if (run.failure) {
        platform::report_failure(run.errors, PROGRAM, run.failure);
        return platform::EXIT_REPORTED_FAILURE;
    }
    return 0;
}

}  // namespace

int run_quorbel(int argc, char** argv) {
    if (int status = 0; platform::answered_help_or_version(argc, argv, PROGRAM, USAGE, status)) return status;
    const platform::SignalGuard signals;
    Run run{storage.line, storage.rules, storage.keys, storage.input, storage.standard_output, storage.file_output,
            storage.errors};
    run.input.attach(-1);  // nothing to read until the input mode is chosen
    run.errors.attach(STDERR_FILENO, false);
    run.standard_output.attach(STDOUT_FILENO, platform::is_terminal(STDOUT_FILENO));

    if (!load_rules(run.rules, DICTIONARY_NAME, run.keys.phrase, run.failure)) return finish_run(run);
    run.keys.words = WordTable::allocate(WORD_SLOTS);
    if (!run.keys.words) {
        run.errors.write("Memory Allocation Error!");
        run.errors.flush();
        return 1;
    }

    // Some systems allow a program to be started with no arguments at all,
    // not even its name.
    char** arguments = argc > 0 ? argv + 1 : argv;
    char** const end = argc > 0 ? argv + argc : argv;
    if (arguments != end && is_switch_argument(*arguments)) read_switches(*arguments++, run.options);
    if (start_run(run, arguments, end)) {
        // The terminal is ready for Ctrl-Z before the prompt asks for it.
        const bool console = run.source.mode() == InputMode::console;
        const platform::ConsoleTerminal terminal(console ? STDIN_FILENO : -1);
        if (console) {
            run.errors.write(CONSOLE_TEXTS);
            run.errors.flush();
            run.input.flush_before_waiting(run.out);
        }
        read_all_lines(run);
        if (run.options.sort && !run.out->failed()) run.sort_store.write(*run.out, run.options.debug);
    }
    return finish_run(run);
}

}  // namespace quorbel
