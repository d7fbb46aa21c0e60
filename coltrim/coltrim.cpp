/*
 * Copies a byte stream while cutting a fixed number of characters from the front of each line.
 * run_coltrim settles the arguments into an input descriptor and a count, refuses an input that is
 * also the output, and hands the attached reader and writer to trim_stream. That loop works on
 * whole blocks and reports nothing itself: read and write errors stay in the reader and writer,
 * and run_coltrim asks for them after the final flush. Failures gather in one Failure object,
 * which decides the exit status.
 */
#include "coltrim.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <unistd.h>

#include "platform/byte_scan.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"
#include "platform/terminal.hpp"
#include "platform/text_stream.hpp"

namespace coltrim {
namespace {

constexpr std::string_view PROGRAM = "coltrim";

constexpr std::string_view USAGE =
    "Usage: coltrim [FILE] [N]\n"
    "  or:  coltrim [N] [FILE]\n"
    "Copy FILE, or standard input, to standard output without the first N\n"
    "characters (bytes) of every line.\n"
    "\n"
    "The first argument is tried as a file first: one that names a readable\n"
    "file is FILE, even when it is also a number; otherwise it is N, and a\n"
    "second argument may name FILE. N is 0 when absent or not a number, and a\n"
    "negative N keeps every character. Every CR is dropped, a NUL byte becomes\n"
    "a blank, a Ctrl-Z byte ends the input (also Ctrl-Z and Enter at a\n"
    "terminal), and every line is written with CR LF. A line longer than 8,192\n"
    "bytes is trimmed in pieces of 8,192, each losing its first N.\n"
    "\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the copy is complete; 2 when a file could not be\n"
    "opened, read or written, or the input is the output file (one line on\n"
    "standard error says what and why).\n"
    "\n"
    "See coltrim(1).\n";

platform::TextReader input;
platform::TextWriter output;
platform::TextWriter errors;

}  // namespace

std::int16_t read_count(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    // Steps past the sign whichever it is; only a minus sets negative.
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    std::int32_t value = 0;
    // One more than the largest positive result, because -32,768 is a valid count. Capping after
    // each digit keeps value at or below 32,768 * 10 + 9, far from overflow. So 40000 gives 32,767
    // and -40000 gives -32,768.
    constexpr std::int32_t bound = 32'768;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > bound) value = bound;  // saturated; further digits change nothing
    }
    if (negative) return static_cast<std::int16_t>(-value);
    return static_cast<std::int16_t>(value > std::numeric_limits<std::int16_t>::max() ? 32'767 : value);
}

void trim_stream(platform::TextReader& in, platform::TextWriter& out, std::int16_t skip) {
    // Position within the current piece of the current line; a line longer
    // than CHUNK_LIMIT starts a new piece at each CHUNK_LIMIT characters.
    std::size_t position = 0;
    // A zero or negative count drops nothing.
    const std::size_t first_kept = skip > 0 ? static_cast<std::size_t>(skip) : 0;
    // Characters of one line, none of them a line end: each piece loses its
    // first characters, and the rest is copied to the writer in one go.
    const auto take_characters = [&](std::string_view run) {
        while (!run.empty()) {
            // The reset waits for the next character. A last line of exactly 8,192 characters
            // without an LF thus leaves position above 0, and the test at the end still writes its
            // line end.
            if (position == CHUNK_LIMIT) position = 0;
            const std::size_t take = std::min(run.size(), CHUNK_LIMIT - position);
            // With a count of 21, position 15 and a run of 10, the first 6 are dropped and 4
            // written. Because position outlives the block, a line cut across two blocks is
            // trimmed as if it were whole.
            const std::size_t dropped = first_kept > position ? std::min(take, first_kept - position) : 0;
            out.write_unbroken(run.substr(dropped, take - dropped));
            position += take;
            run.remove_prefix(take);
        }
    };
    // An empty block is the end of the input. Ctrl-Z has no case in this loop, so the reader has
    // to end the input there.
    for (std::string_view block = in.available(); !block.empty(); block = in.available()) {
        for (std::string_view rest = block; !rest.empty();) {
            const std::size_t special = platform::first_of(rest, '\n', '\r', '\0');
            take_characters(rest.substr(0, special));
            // No special byte is left in this block; the line may go on in the next one.
            if (special == rest.size()) break;
            switch (rest[special]) {
                case '\n':
                    // Written even when every character of the line was dropped, so short and
                    // empty lines keep their place.
                    out.line_end();
                    position = 0;
                    break;
                case '\0':
                    // Going through take_characters makes the blank count towards the first N, so
                    // it can be dropped too.
                    take_characters(" ");  // a NUL is written as a blank
                    break;
                default:
                    // A CR does not move position: with a count of 3, "ab", CR, "cd" leaves "d".
                    break;  // every CR is dropped
            }
            rest.remove_prefix(special + 1);
        }
        // Released only now, since rest and the runs are views into the reader's block.
        in.consume(block.size());
        if (out.failed()) return;
    }
    if (position > 0) out.line_end();
}

namespace {

// Tries an argument as the input file. False when it names a file that
// failed to open for a passing reason, which is noted.
bool try_input(const char* name, platform::FileHandle& file, const char*& file_name, platform::Failure& failure) {
    platform::OpenResult opened = platform::open_for_reading(name);
    if (opened.failed()) {
        failure.note("opening", opened.error, name);
        return false;
    }
    // With neither a file nor a failure the result is still true and file stays empty, which tells
    // the caller to read the argument as a count.
    if (opened.file) {
        file = std::move(opened.file);
        file_name = name;
    }
    return true;
}

}  // namespace

int run_coltrim(int argc, char** argv) {
    if (int status = 0; platform::answered_help_or_version(argc, argv, PROGRAM, USAGE, status)) return status;
    const platform::SignalGuard signals;
    errors.attach(STDERR_FILENO, false);
    output.attach(STDOUT_FILENO, platform::is_terminal(STDOUT_FILENO));

    platform::Failure failure;
    platform::FileHandle file;
    const char* file_name = nullptr;
    std::int16_t skip = 0;
    bool started = true;
    if (argc >= 2) {
        started = try_input(argv[1], file, file_name, failure);
        if (started && file) {
            if (argc >= 3) skip = read_count(argv[2]);
        } else if (started) {
            // For "coltrim 21 list", where no file is called 21, the count comes from the first
            // argument and the second is tried as the file. If that opens nothing either, standard
            // input is read.
            skip = read_count(argv[1]);
            if (argc >= 3) started = try_input(argv[2], file, file_name, failure);
        }
    }
    const int input_fd = file ? file.fd() : STDIN_FILENO;
    // Tested before anything is copied, as the copy would otherwise feed on its own output. After
    // a failed open it is skipped, because input_fd would then be standard input, which was not
    // asked for.
    if (started && platform::reads_own_output(input_fd, STDOUT_FILENO)) {
        failure.note_reason(file_name != nullptr ? file_name : "standard input", "input file is output file");
        started = false;
    }
    if (started) {
        // At a terminal, Ctrl-Z and Enter end the input, as in quorbel.
        const platform::ConsoleTerminal terminal(file ? -1 : STDIN_FILENO);
        input.attach(input_fd);
        input.flush_before_waiting(&output);
        trim_stream(input, output, skip);
        // The flush comes before the error checks because the last buffered bytes can still fail
        // to be written.
        output.flush();
        if (input.failed()) failure.note("reading", input.error(), file_name != nullptr ? file_name : "standard input");
        // A reader that has gone away, such as a pipe closed early, is not reported and leaves the
        // status at 0.
        if (output.failed() && !output.reader_gone()) failure.note("writing", output.error(), "standard output");
    }
    if (failure) {
        platform::report_failure(errors, PROGRAM, failure);
        return platform::EXIT_REPORTED_FAILURE;
    }
    return 0;
}

}  // namespace coltrim
