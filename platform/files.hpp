// Opening, creating and removing files, and the binary scratch file.
//
// Opening a file ends in one of three ways: the file is open; it cannot be
// opened (there is no such file, it may not be read or written, it is a
// directory, or it is not the kind of file asked for), which callers answer
// with a quiet fallback; or it exists but cannot be opened for a passing
// reason (too many open files, no memory, an I/O error, a full disk), which
// is a failure to report, never a reason to take another path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
// The directory entry itself: a symbolic link is not followed.
FileIdentity identity_of_name(const char* path);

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

struct OpenResult {
    FileHandle file;  // open, or empty
    int error = 0;    // with an empty file: 0 when it cannot be opened, else the passing failure
    int reason = 0;   // with an empty file: why, as an errno (EISDIR for a directory, EINVAL for
                      // a file of a kind not asked for)
    bool failed() const { return error != 0; }
};

// Whether an open or create that failed with `error` failed for a passing
// reason rather than because the file cannot be had.
bool is_passing_failure(int error);

// Whether path names something that exists and is not a directory. Asked
// without opening it: opening a FIFO only to ask would block, or take data
// meant for the one real open.
bool names_existing_file(const char* path);

// A file that exists, may be read, and is not a directory. A FIFO blocks
// until its writer comes, as with any reader.
OpenResult open_for_reading(const char* path);

// A regular file only. Whatever else stands under the name (a FIFO, a
// device, a link to one) is never opened in a way that blocks, and is closed
// unread: it cannot be opened.
OpenResult open_regular_for_reading(const char* path);

// Created, or emptied when it exists; never one of `keep_intact`, which stay
// untouched (such a file cannot be opened).
OpenResult create_for_writing(const char* path, std::span<const FileIdentity> keep_intact);

// Whether `input`, about to be read, is the same regular file as `output`
// with data still to read there: copying would read back its own output.
bool reads_own_output(int input, int output);

// The size of the regular file open on fd, from its current position to its
// end; none for anything else (a pipe, a terminal, a device).
std::optional<std::uint64_t> regular_file_rest(int fd);
// The same with that position.
struct FileRest {
    std::uint64_t position = 0;
    std::uint64_t rest = 0;
};
std::optional<FileRest> regular_file_place(int fd);
// Sets the position of the file open on fd; false when it cannot be set.
bool move_to(int fd, std::uint64_t position);
// Reads fd until `bytes` is full or the file ends, as many reads as that
// takes. The count read; with error set when a read failed after it.
struct ReadResult {
    std::size_t count = 0;
    int error = 0;
};
ReadResult read_until_full(int fd, std::span<char> bytes);
// The same from `offset` on, leaving the file's position where it was.
ReadResult read_at(int fd, std::span<char> bytes, std::uint64_t offset);

// A regular file's bytes, mapped for reading: they are the page cache's own,
// neither copied nor given fresh memory. For files of the program's own
// making that nothing else changes while they are read (a file cut short
// under a mapping faults where its bytes were).
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept : bytes_(other.bytes_), size_(other.size_) { other.bytes_ = nullptr; }
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { unmap(); }
    // Maps the whole of the regular file open on fd; the errno when it
    // cannot be (0 on success; an empty file maps to no bytes).
    int map(int fd);
    std::string_view bytes() const { return {static_cast<const char*>(bytes_), size_}; }

private:
    void unmap();
    void* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// Bytes of a regular file that others may change, mapped for reading: the
// page cache's own, as with MappedFile, but safe from a file cut short
// while they are read. The pages past the file's new end then read as
// zeros instead of stopping the process (a fault handler maps zeros there),
// and cut_short() says so, so that the run can report that its input
// changed. At most MOST_GUARDED mappings are guarded at once; more are
// refused, as a mapping that cannot be had is.
class GuardedMapping {
public:
    static constexpr std::size_t MOST_GUARDED = 16;
    GuardedMapping() = default;
    GuardedMapping(GuardedMapping&& other) noexcept;
    GuardedMapping& operator=(GuardedMapping&& other) noexcept;
    GuardedMapping(const GuardedMapping&) = delete;
    GuardedMapping& operator=(const GuardedMapping&) = delete;
    ~GuardedMapping() { unmap(); }
    // Maps `size` bytes of the file open on fd from `position` on; false
    // when they cannot be mapped (the file is then to be read otherwise).
    bool map(int fd, std::uint64_t position, std::size_t size);
    std::string_view bytes() const { return {start_, size_}; }
    bool cut_short() const;

private:
    void unmap();
    char* mapped_ = nullptr;  // at a page's start
    std::size_t mapped_size_ = 0;
    const char* start_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;
};

// A private binary scratch file, readable and writable by its owner only.
// It is created afresh under its name (whatever stood there before, a file
// or a symbolic link, is removed, never written through) unless the name
// cannot be taken: another user's file in a shared directory, or the file
// the run must keep intact. It then has no name in the directory at all.
// Appends are buffered.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() { close_and_remove(); }

    // False when no scratch file can be had; error() is then 0 when the
    // directory cannot take one, else the passing failure.
    bool create(const char* name, const FileIdentity& keep_intact);
    bool is_open() const { return static_cast<bool>(file_); }
    FileIdentity identity() const { return identity_; }
    // The name it stands under, or null when it has none.
    const char* name() const { return name_; }

    // False once any write has failed; error() says why.
    bool append(std::span<const char> bytes);
    bool flush();
    // Reads bytes at offset until `bytes` is full or the file ends; the count
    // read, or 0 with error() set when a read failed.
    std::size_t read_up_to(std::int64_t offset, std::span<char> bytes);
    int error() const { return error_; }

    // Removes the name only while it still names this run's own file.
    void close_and_remove();

private:
    bool create_named(const char* name, bool& name_refused);
    bool create_unnamed();
    void adopt(FileHandle file, const char* name);

    static constexpr std::string_view UNIQUE_TEMPLATE = ".scratch-XXXXXX";

    FileHandle file_;
    FileIdentity identity_;
    const char* name_ = nullptr;
    std::array<char, UNIQUE_TEMPLATE.size() + 1> unique_name_{};
    std::size_t used_ = 0;
    int error_ = 0;
    // Appends go to the file 16 KiB at a time, not a call per line.
    static constexpr std::size_t WRITE_BUFFER_SIZE = 16 * 1024;
    std::array<char, WRITE_BUFFER_SIZE> buffer_;  // left unfilled: only what is written is read
};

}  // namespace platform
