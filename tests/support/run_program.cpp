/*
 * Runs a program as a child process and hands back its exit status and the bytes it wrote. The
 * child works in the caller's directory, while its standard streams are files in a second
 * temporary directory, so captured files never mix with those the program makes. Files also spare
 * the parent from reading while the child runs: a long output cannot fill a pipe and block it. The
 * parent reads them back only after the child has ended, and visible and same_output turn the
 * bytes into readable failure messages.
 */
#include "run_program.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp replaces the six X's in this buffer, so the string must be writable, and it holds
    // the real name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorbel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Both calls below report through this error code instead of throwing, because an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    // A test may have taken write permission away from the directory.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const { write_file(path_ / name, bytes); }
std::string TempDir::read(const std::string& name) const { return read_file(path_ / name); }
// symlink_status does not follow links, so a link whose target is missing still counts as being
// there.
bool TempDir::exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}
// The order is whatever the directory iterator gives, which is unspecified; sort before comparing
// with a list.
std::vector<std::string> TempDir::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    return names;
}

// A file that cannot be opened reads as an empty string, the same as an empty file; use exists to
// tell them apart.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ProgramRun run_program(const std::string& binary, const ProgramCall& call, const std::filesystem::path& directory) {
    TempDir capture;
    const auto in_path = capture / "stdin";
    const auto out_path = call.standard_output_path.empty() ? (capture / "stdout").string() : call.standard_output_path;
    const auto err_path = capture / "stderr";
    write_file(in_path, call.input.value_or(""));

    std::vector<std::string> words{binary};
    words.insert(words.end(), call.arguments.begin(), call.arguments.end());
    // These pointers lead into the strings of words, so words must be complete before the first is
    // taken: a later insertion could move the strings. The same holds for environment and envp.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LC_ALL=C"};
    for (const auto& [name, value] : call.environment) environment.push_back(name + "=" + value);
    // Coverage builds write their counts where the test run says.
    if (const char* profile = std::getenv("LLVM_PROFILE_FILE")) environment.push_back(std::string("LLVM_PROFILE_FILE=") + profile);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // All strings and arrays are built before the fork, so the child only makes system calls until
    // it becomes the program. It leaves by _exit on failure, which runs no destructors and so does
    // not delete the parent's temporary directories.
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Comes before the opens, so a relative standard_output_path is taken from the program's
        // directory. A status of 126 means this step failed, 127 that the program could not be
        // started.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        const int in = call.input ? ::open(in_path.c_str(), O_RDONLY) : ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(in);
        ::close(out);
        ::close(err);
        // Only the three standard streams: descriptors the test runner left
        // open would change what a program under a descriptor limit can open.
        for (int fd = 3; fd < 1'024; ++fd) ::close(fd);
        // Closing comes last: a descriptor freed before the opens above would be the lowest free
        // number and be taken by one of them.
        if (call.close_standard_input) ::close(0);
        if (call.close_standard_output) ::close(1);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int raw = 0;
    // A signal to the test runner can interrupt the wait, which is then simply taken up again.
    while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    ProgramRun result;
    // Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL (9) gives 137.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (call.standard_output_path.empty()) result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

::testing::AssertionResult same_output(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // The comparison stops at the shorter length, so it never reads past either end. When one
    // output is a prefix of the other, differs is that shorter length.
    const std::size_t differs = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(std::min(actual.size(), expected.size())),
                      expected.begin())
            .first -
        actual.begin());
    // The search starts before the differing byte, so a line feed that itself differs belongs to
    // the line it ends. For "ab\ncd\n" against "ab\ncx\n", differs is 4, the line feed is found at
    // 2, from is 3 and the line number is 2.
    const std::size_t line_start = actual.rfind('\n', differs == 0 ? std::string::npos : differs - 1);
    const std::size_t from = line_start == std::string::npos || differs == 0 ? 0 : line_start + 1;
    // One offset serves both texts because they are equal up to differs, and from is never beyond
    // it.
    const auto line_at = [from](const std::string& text) {
        if (from >= text.size()) return std::string("(the output ends before it)");
        const std::size_t end = text.find('\n', from);
        return visible(text.substr(from, end == std::string::npos ? std::string::npos : end - from + 1));
    };
    const auto line_number = std::count(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(from), '\n') + 1;
    return ::testing::AssertionFailure() << "the outputs part at line " << line_number << " (byte " << differs
                                         << "; " << actual.size() << " bytes against " << expected.size()
                                         << ")\n  actual:   " << line_at(actual) << "\n  expected: "
                                         << line_at(expected);
}

std::string visible(const std::string& bytes) {
    std::string shown;
    // Unsigned, so that high bytes run from 128 to 255 instead of going negative, which keeps the
    // range test and the two hex digits right.
    for (const unsigned char c : bytes) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            // A real line break follows the visible one, so that a failure message keeps the lines
            // of the output.
            shown += "\\n\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

}  // namespace testing_support
