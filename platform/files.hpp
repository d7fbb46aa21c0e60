// Opening, creating and removing files, and the binary scratch file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(int fd);

// An owned file descriptor, closed when it goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle() { close(); }

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Returns the close error (0 when none); closing nothing is no error.
    int close();

private:
    int fd_ = -1;
};

// A file that exists, may be read, and is not a directory.
FileHandle open_for_reading(const char* path);

// Created, or emptied when it exists; never one of `keep_intact`, which stay
// untouched (the handle is then empty).
FileHandle create_for_writing(const char* path, std::span<const FileIdentity> keep_intact);

// A private binary scratch file: created afresh under `name` (whatever stood
// there before, a file or a symbolic link, is removed, never written through),
// readable and writable by its owner only. Appends are buffered.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() { close_and_remove(); }

    bool create(const char* name);
    bool is_open() const { return static_cast<bool>(file_); }
    FileIdentity identity() const { return identity_; }

    // False once any write has failed; error() says why.
    bool append(std::span<const char> bytes);
    bool flush();
    // Reads exactly bytes.size() bytes at offset; false on a short read.
    bool read_at(std::int64_t offset, std::span<char> bytes);
    int error() const { return error_; }

    // Removes the name only while it still names this run's own file.
    void close_and_remove();

private:
    FileHandle file_;
    FileIdentity identity_;
    const char* name_ = nullptr;
    std::size_t used_ = 0;
    int error_ = 0;
    std::array<char, 16 * 1024> buffer_;  // left unfilled: only what is written is read
};

}  // namespace platform
