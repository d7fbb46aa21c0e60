// What both programs do at start-up and when something has failed.
#pragma once

#include <string_view>

namespace platform {

class TextWriter;

// Makes a closed standard stream fail when used instead of letting a file
// opened later take its number (a closed standard output must not become the
// scratch file). Also lets a write to a pipe whose reader has gone, or past
// a file-size limit, come back as an error, so that the program can end
// tidily: quietly for the pipe, with a report for the limit.
void prepare_standard_streams();

// A failure worth a line of its own: the run goes on as far as it can, and the
// first failure is reported at its end.
struct Failure {
    const char* what = nullptr;    // "writing", "opening", ...; null for a failure of the file itself
    std::string_view subject{};    // a file name to append, or empty
    int error = 0;                 // errno
    const char* reason = nullptr;  // in place of the system's reason for errno
    bool noted = false;

    explicit operator bool() const { return noted; }
    // Keeps only the first failure of a run.
    void note(const char* what_failed, int error_number, std::string_view file = {});
    void note_reason(std::string_view file, const char* why);
};

// Writes "<program>: <what failed> <file>: <the system's reason>", or
// "<program>: <file>: <reason>", and a line end.
void report_failure(TextWriter& errors, std::string_view program, const Failure& failure);

inline constexpr int EXIT_REPORTED_FAILURE = 2;

// Writes `message` on standard error and ends the process with `status`
// there and then, output not flushed: for a failure inside a library that
// could not be left safely.
[[noreturn]] void end_at_once(std::string_view message, int status) noexcept;

// The processors this process may run on (at least 1): those its affinity
// mask allows, which under taskset or a container's limit are fewer than the
// machine's.
unsigned usable_processors();

// When the only argument is exactly "--help" or "--version", writes `usage`,
// or "<program> <version>", to standard output as all the program's text is
// written (LF as CR LF), and sets `status` (0, or 2 when the write failed,
// which is reported). False, and nothing done, for any other arguments.
bool answered_help_or_version(int argc, char** argv, std::string_view program, std::string_view usage,
                              int& status);

}  // namespace platform
