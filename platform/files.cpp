#include "files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system_seam.hpp"

namespace platform {
namespace {

FileIdentity identity_from(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true};
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

FileIdentity identity_of(int fd) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) return {};
    return identity_from(status);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int FileHandle::close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

FileHandle open_for_reading(const char* path) {
    FileHandle file{open_retrying(path, O_RDONLY)};
    if (!file) return file;
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0 || S_ISDIR(status.st_mode)) return FileHandle{};
    return file;
}

FileHandle create_for_writing(const char* path, std::span<const FileIdentity> keep_intact) {
    // Opened without truncation first: the file may turn out to be one that
    // must stay intact, and emptying it would lose it.
    FileHandle file{open_retrying(path, O_WRONLY | O_CREAT, 0666)};
    if (!file) return file;
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0) return FileHandle{};
    const FileIdentity identity = identity_from(status);
    for (const FileIdentity& other : keep_intact) {
        if (other.known && other == identity) return FileHandle{};
    }
    if (S_ISREG(status.st_mode) && ::ftruncate(file.fd(), 0) != 0) return FileHandle{};
    return file;
}

bool ScratchFile::create(const char* name) {
    close_and_remove();
    error_ = 0;
    // Another run in the same directory may create the name between our
    // unlink and our open; each try removes what stands there and tries again.
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (::unlink(name) != 0 && errno != ENOENT) return false;
        FileHandle file{open_retrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)};
        if (file) {
            identity_ = identity_of(file.fd());
            file_ = std::move(file);
            name_ = name;
            used_ = 0;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool ScratchFile::flush() {
    if (error_ == 0) error_ = system_write_all(file_.fd(), buffer_.data(), used_);
    used_ = 0;
    return error_ == 0;
}

bool ScratchFile::append(std::span<const char> bytes) {
    while (!bytes.empty() && error_ == 0) {
        if (used_ == buffer_.size()) flush();
        const std::size_t take = std::min(bytes.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, bytes.data(), take);
        used_ += take;
        bytes = bytes.subspan(take);
    }
    return error_ == 0;
}

bool ScratchFile::read_at(std::int64_t offset, std::span<char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = system_pread(file_.fd(), bytes.data() + done, bytes.size() - done,
                                         offset + static_cast<std::int64_t>(done));
        if (got < 0) {
            error_ = errno;
            return false;
        }
        if (got == 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void ScratchFile::close_and_remove() {
    if (!file_) return;
    struct stat status {};
    const bool still_ours = name_ != nullptr && ::lstat(name_, &status) == 0 && identity_from(status) == identity_;
    file_.close();
    // The outcome of the removal does not matter to the run.
    if (still_ours) static_cast<void>(::unlink(name_));
    name_ = nullptr;
    used_ = 0;
}

}  // namespace platform
