// Shared pieces of the fuzz targets: a private scratch directory that is the
// working directory of the run and the only place the programs under test
// may change, program arguments confined to it, a way to
// stop with a message when a property fails, and standard streams sent to
// files for the length of a run.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "platform/system_seam.hpp"

namespace fuzz_support {

// Reports a broken property as a crash, which libFuzzer records with its input.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// Where scratch directories go: TMPDIR when it is set, else the memory file
// system where there is one (a file there costs no disk write; on ext4, a
// file emptied and written again is flushed to disk at every close), else
// the system's temporary directory.
inline std::filesystem::path scratch_parent() {
    if (const char* set = std::getenv("TMPDIR"); set != nullptr && *set != '\0') return set;
    if (std::filesystem::path memory = "/dev/shm"; ::access(memory.c_str(), W_OK | X_OK) == 0) return memory;
    return std::filesystem::temp_directory_path();
}

// A directory of this process's own, made once and removed at exit; from
// then on, a program under test that opens a file for writing, creates or
// removes one anywhere else stops the target with a message.
inline const std::filesystem::path& scratch_directory() {
    static const std::filesystem::path directory = [] {
        std::string pattern = (scratch_parent() / "quorbel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::filesystem::path made = std::filesystem::canonical(pattern);
        // The standard error of the fuzzer itself: a program's own is a file of the run.
        const int report = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        platform::confine_changes_to(made.native(), report < 0 ? 2 : report);
        return made;
    }();
    static const bool removed_at_exit = [] {
        return std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        }) == 0;
    }();
    (void)removed_at_exit;
    return directory;
}

// The scratch directory as the working directory while a program under test
// runs, so that every relative name it is given lands inside it; the
// fuzzer's own directory again afterwards, where it reads its inputs and
// writes what it finds.
class InScratchDirectory {
public:
    InScratchDirectory() : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (previous_ < 0 || ::chdir(scratch_directory().c_str()) != 0) std::abort();
    }
    ~InScratchDirectory() {
        if (::fchdir(previous_) != 0) std::abort();
        ::close(previous_);
    }
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;

private:
    int previous_;
};

// The argv of a program run from these arguments (the program's name first),
// or nothing when one of them could name a path outside the scratch
// directory: then the target must return without running. Only the switch
// argument the target made itself (at `switch_at`, 0 for none) may begin with
// '/', quorbel's other switch character; no other argument may hold a '/' or
// be "." or "..". The strings must outlive the argv.
inline std::optional<std::vector<char*>> confined_argv(std::vector<std::string>& arguments,
                                                       std::size_t switch_at = 0) {
    std::vector<char*> argv;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i].c_str();  // what the program sees: up to a NUL
        const std::string_view checked = i > 0 && i == switch_at && argument.starts_with('/') ? argument.substr(1) : argument;
        if (i > 0 && (checked.find('/') != std::string_view::npos || checked == "." || checked == "..")) return std::nullopt;
        argv.push_back(arguments[i].data());
    }
    argv.push_back(nullptr);
    return argv;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits fuzzer bytes into parts at a separator that rarely occurs in text.
inline std::string_view next_part(std::string_view& bytes) {
    constexpr std::string_view separator = "\xff\xfe";
    const std::size_t at = bytes.find(separator);
    const std::string_view part = bytes.substr(0, at);
    bytes = at == std::string_view::npos ? std::string_view{} : bytes.substr(at + separator.size());
    return part;
}

// A file that lives in memory only, for code under test that reads or
// writes a descriptor but needs no name: no path to look up per input.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("quorbel-fuzz", 0)) {
        if (fd_ < 0) std::abort();
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return fd_; }
    // Replaces the contents and reads or writes again from the start.
    void reset(std::string_view bytes = {}) {
        if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
            ::lseek(fd_, 0, SEEK_SET) != 0) {
            std::abort();
        }
    }
    std::string contents() const {
        std::string bytes(static_cast<std::size_t>(::lseek(fd_, 0, SEEK_END)), '\0');
        if (::pread(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
        return bytes;
    }

private:
    int fd_;
};

// Redirects a standard stream to a file for the length of one run.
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
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int fd_;
    int saved_;
};

}  // namespace fuzz_support
