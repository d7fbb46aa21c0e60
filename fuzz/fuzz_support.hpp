// Shared pieces of the fuzz targets: a private scratch directory, a way to
// stop with a message when a property fails, and standard streams sent to
// files for the length of a run.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fuzz_support {

// Reports a broken property as a crash, which libFuzzer records with its input.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// A directory of this process's own, made once.
inline const std::filesystem::path& scratch_directory() {
    static const std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorbel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return directory;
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
