// What both programs do at start-up and when something has failed.
#pragma once

#include <string_view>

namespace platform {

class TextWriter;

// Makes a closed standard stream fail when used instead of letting a file
// opened later take its number (a closed standard output must not become the
// scratch file). Also lets a write to a pipe whose reader has gone come back
// as an error, so that the program can end quietly and tidily.
void prepare_standard_streams();

// A failure worth a line of its own: the run goes on as far as it can, and the
// first failure is reported at its end.
struct Failure {
    const char* what = nullptr;   // "writing standard output", ...
    std::string_view subject{};   // a file name to append, or empty
    int error = 0;                // errno

    explicit operator bool() const { return what != nullptr; }
    // Keeps only the first failure of a run.
    void note(const char* what_failed, int error_number, std::string_view file = {});
};

// Writes "<program>: <what failed>: <the system's reason>" and a line end.
void report_failure(TextWriter& errors, std::string_view program, const Failure& failure);

inline constexpr int EXIT_REPORTED_FAILURE = 2;

}  // namespace platform
