// Runs a real program binary in a directory of its own and captures what it
// writes, byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

#if defined(__has_feature)
#define TESTS_HAVE_FEATURE(feature) __has_feature(feature)
#else
#define TESTS_HAVE_FEATURE(feature) 0
#endif
#if defined(__SANITIZE_THREAD__) || TESTS_HAVE_FEATURE(thread_sanitizer)
#define TESTS_UNDER_THREAD_SANITIZER 1
#else
#define TESTS_UNDER_THREAD_SANITIZER 0
#endif
#if defined(__SANITIZE_ADDRESS__) || TESTS_HAVE_FEATURE(address_sanitizer)
#define TESTS_UNDER_ADDRESS_SANITIZER 1
#else
#define TESTS_UNDER_ADDRESS_SANITIZER 0
#endif

// Whether this test binary runs under ThreadSanitizer, which takes the
// pages a fault handler maps in place of others for a write that races
// with the readers.
inline constexpr bool UNDER_THREAD_SANITIZER = TESTS_UNDER_THREAD_SANITIZER != 0;
// Whether it runs under AddressSanitizer or ThreadSanitizer, whose runtimes
// take descriptors and address space of their own, so that limits on
// either measure them rather than the program.
inline constexpr bool UNDER_A_SANITIZER = UNDER_THREAD_SANITIZER || TESTS_UNDER_ADDRESS_SANITIZER != 0;

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct ProgramCall {
    std::vector<std::string> arguments;         // after the program name
    std::optional<std::string> input;           // standard input; none: /dev/null
    std::map<std::string, std::string> environment;  // added to a clean environment
    bool close_standard_output = false;
    bool close_standard_input = false;
    std::string standard_output_path;           // write standard output there instead
};

// A fresh temporary directory, removed with everything in it when it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

// The current directory moved for a scope, and moved back when the scope
// ends however it ends, so that a failed assertion cannot leave later tests
// in a directory that is gone.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& place)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(place);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

ProgramRun run_program(const std::string& binary, const ProgramCall& call, const std::filesystem::path& directory);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Bytes shown so that CR, LF, NUL and high bytes can be told apart.
std::string visible(const std::string& bytes);

// Succeeds when the two outputs are the same bytes; otherwise says where
// they part: the number of the first line that differs and that line of
// each, shown visibly, so that a mismatch in a long output can be read.
::testing::AssertionResult same_output(const std::string& actual, const std::string& expected);

}  // namespace testing_support
