#include "process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "system_seam.hpp"
#include "text_stream.hpp"

namespace platform {

void prepare_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opened the wrong way round on purpose: reads of a closed standard
        // input and writes to a closed standard output must fail, not succeed.
        const int placeholder = system_open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            ::dup2(placeholder, fd);
            system_close(placeholder);
        }
    }
    // A write past a file-size limit comes back as EFBIG and is reported,
    // like a write to a pipe nobody reads, instead of ending the program
    // mid-write without a word.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

bool answered_help_or_version(int argc, char** argv, std::string_view program, std::string_view usage,
                              int& status) {
    if (argc != 2) return false;
    const std::string_view argument = argv[1];
    if (argument != "--help" && argument != "--version") return false;
    TextWriter out(STDOUT_FILENO, false);
    if (argument == "--help") {
        out.write(usage);
    } else {
        out.write(program);
        out.write(" " QUORBEL_VERSION "\n");
    }
    out.flush();
    status = 0;
    if (out.failed() && !out.reader_gone()) {
        Failure failure;
        failure.note("writing", out.error(), "standard output");
        TextWriter errors(STDERR_FILENO, false);
        report_failure(errors, program, failure);
        status = EXIT_REPORTED_FAILURE;
    }
    return true;
}

void Failure::note(const char* what_failed, int error_number, std::string_view file) {
    if (*this) return;
    what = what_failed;
    error = error_number;
    subject = file;
    noted = true;
}

void Failure::note_reason(std::string_view file, const char* why) {
    if (*this) return;
    subject = file;
    reason = why;
    noted = true;
}

void report_failure(TextWriter& errors, std::string_view program, const Failure& failure) {
    errors.write(program);
    errors.write(": ");
    if (failure.what != nullptr) {
        errors.write(failure.what);
        if (!failure.subject.empty()) errors.write(" ");
    }
    errors.write(failure.subject);
    errors.write(": ");
    errors.write(failure.reason != nullptr ? failure.reason : std::strerror(failure.error));
    errors.line_end();
    errors.flush();
}

unsigned usable_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    const int count = CPU_COUNT(&allowed);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

void end_at_once(std::string_view message, int status) noexcept {
    static_cast<void>(system_write_all(2, message.data(), message.size()));
    ::_exit(status);
}

}  // namespace platform
