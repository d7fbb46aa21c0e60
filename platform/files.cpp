#include "files.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "signals.hpp"
#include "system_seam.hpp"

namespace platform {
namespace {

FileIdentity identity_from(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true};
}

// An empty result: the file cannot be opened, or (error set) failed to open.
OpenResult refused(int error) { return {FileHandle{}, is_passing_failure(error) ? error : 0, error}; }

// Keeps an open file only when it is of a kind the caller can use.
template <class Usable>
OpenResult checked(FileHandle file, Usable usable) {
    struct stat status {};
    if (system_fstat(file.fd(), status) != 0) return refused(errno);
    if (!usable(status)) return {FileHandle{}, 0, S_ISDIR(status.st_mode) ? EISDIR : EINVAL};
    return {std::move(file), 0, 0};
}

}  // namespace

bool is_passing_failure(int error) {
    switch (error) {
        case 0:
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENXIO:
        case ENODEV:
        case EROFS:
        case ETXTBSY:
        case EINVAL:
            return false;
        default:
            return true;  // EMFILE, ENFILE, ENOMEM, EIO, ENOSPC, ...
    }
}

FileIdentity identity_of(int fd) {
    struct stat status {};
    if (fd < 0 || system_fstat(fd, status) != 0) return {};
    return identity_from(status);
}

std::optional<std::uint64_t> regular_file_rest(int fd) {
    const std::optional<FileRest> place = regular_file_place(fd);
    if (!place) return std::nullopt;
    return place->rest;
}

std::optional<FileRest> regular_file_place(int fd) {
    struct stat status {};
    if (fd < 0 || system_fstat(fd, status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const off_t position = system_lseek(fd, 0, SEEK_CUR);
    if (position < 0 || position > status.st_size) return std::nullopt;
    return FileRest{static_cast<std::uint64_t>(position), static_cast<std::uint64_t>(status.st_size - position)};
}

bool move_to(int fd, std::uint64_t position) {
    return position <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
           system_lseek(fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

namespace {

// Reads until `bytes` is full, the data ends or a read fails:
// read_some(at, count, done) reads the next bytes at `at`.
template <class ReadSome>
ReadResult read_fully(std::span<char> bytes, ReadSome read_some) {
    ReadResult result;
    while (result.count < bytes.size()) {
        const ssize_t got = read_some(bytes.data() + result.count, bytes.size() - result.count, result.count);
        if (got < 0) {
            result.error = errno;
            break;
        }
        if (got == 0) break;
        result.count += static_cast<std::size_t>(got);
    }
    return result;
}

}  // namespace

ReadResult read_until_full(int fd, std::span<char> bytes) {
    return read_fully(bytes, [fd](char* at, std::size_t count, std::size_t) { return system_read(fd, at, count); });
}

ReadResult read_at(int fd, std::span<char> bytes, std::uint64_t offset) {
    return read_fully(bytes, [fd, offset](char* at, std::size_t count, std::size_t done) {
        return system_pread(fd, at, count, static_cast<std::int64_t>(offset + done));
    });
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        unmap();
        bytes_ = other.bytes_;
        size_ = other.size_;
        other.bytes_ = nullptr;
    }
    return *this;
}

int MappedFile::map(int fd) {
    unmap();
    struct stat status {};
    if (system_fstat(fd, status) != 0) return errno;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    if (status.st_size == 0) return 0;
    if (static_cast<std::uint64_t>(status.st_size) > std::numeric_limits<std::size_t>::max() / 2) return EFBIG;
    const auto size = static_cast<std::size_t>(status.st_size);
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) return errno;
    bytes_ = bytes;
    size_ = size;
    return 0;
}

namespace {

// The mappings guarded against a file cut short: read by the fault handler,
// so plain atomics, set before a mapping is used and cleared before it goes.
struct GuardedRange {
    std::atomic<char*> start{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> cut_short{false};
};
std::array<GuardedRange, GuardedMapping::MOST_GUARDED> guarded_ranges;
struct sigaction bus_action_before {};
std::atomic<bool> bus_handler_installed{false};
char slot_taken;

// A read past the end of a file cut short under its mapping: zeros from the
// faulting page to the mapping's end, and the read goes on. Any other fault
// is left to what would have handled it: with that put back, the faulting
// read is made again and faults again.
void on_bus_fault(int signal, siginfo_t* info, void* context) {
    char* const at = static_cast<char*>(info->si_addr);
    for (GuardedRange& range : guarded_ranges) {
        char* const start = range.start.load(std::memory_order_acquire);
        const std::size_t size = range.size.load(std::memory_order_acquire);
        if (start == nullptr || at < start || at >= start + size) continue;
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        char* const from = start + static_cast<std::size_t>(at - start) / page * page;
        if (::mmap(from, static_cast<std::size_t>(start + size - from), PROT_READ,
                   MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
            range.cut_short.store(true, std::memory_order_release);
            return;
        }
    }
    if ((bus_action_before.sa_flags & SA_SIGINFO) != 0 && bus_action_before.sa_sigaction != nullptr) {
        bus_action_before.sa_sigaction(signal, info, context);
        return;
    }
    ::sigaction(SIGBUS, &bus_action_before, nullptr);
}

void install_bus_handler() {
    if (bus_handler_installed.exchange(true)) return;
    struct sigaction action {};
    action.sa_sigaction = on_bus_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &bus_action_before);
}

}  // namespace

GuardedMapping::GuardedMapping(GuardedMapping&& other) noexcept
    : mapped_(other.mapped_), mapped_size_(other.mapped_size_), start_(other.start_), size_(other.size_), slot_(other.slot_) {
    other.mapped_ = nullptr;
    other.slot_ = -1;
}

GuardedMapping& GuardedMapping::operator=(GuardedMapping&& other) noexcept {
    if (this != &other) {
        unmap();
        mapped_ = other.mapped_;
        mapped_size_ = other.mapped_size_;
        start_ = other.start_;
        size_ = other.size_;
        slot_ = other.slot_;
        other.mapped_ = nullptr;
        other.slot_ = -1;
    }
    return *this;
}

bool GuardedMapping::map(int fd, std::uint64_t position, std::size_t size) {
    unmap();
    if (size == 0) return false;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t first_page = position / page * page;
    const std::uint64_t lead = position - first_page;
    if (size > std::numeric_limits<std::size_t>::max() - lead || first_page > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    // A slot taken, held by a start no address lies at while its size is 0.
    std::size_t slot = 0;
    for (char* free = nullptr; slot < guarded_ranges.size(); ++slot, free = nullptr) {
        if (guarded_ranges[slot].start.compare_exchange_strong(free, &slot_taken, std::memory_order_acq_rel)) break;
    }
    if (slot == guarded_ranges.size()) return false;
    install_bus_handler();
    const std::size_t mapped_size = static_cast<std::size_t>(lead) + size;
    void* mapped = ::mmap(nullptr, mapped_size, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(first_page));
    if (mapped == MAP_FAILED) {
        guarded_ranges[slot].start.store(nullptr, std::memory_order_release);
        return false;
    }
    mapped_ = static_cast<char*>(mapped);
    mapped_size_ = mapped_size;
    start_ = mapped_ + lead;
    size_ = size;
    slot_ = static_cast<int>(slot);
    GuardedRange& range = guarded_ranges[slot];
    range.cut_short.store(false, std::memory_order_relaxed);
    range.size.store(mapped_size, std::memory_order_release);
    range.start.store(mapped_, std::memory_order_release);
    return true;
}

bool GuardedMapping::cut_short() const {
    return slot_ >= 0 && guarded_ranges[static_cast<std::size_t>(slot_)].cut_short.load(std::memory_order_acquire);
}

void GuardedMapping::unmap() {
    if (mapped_ == nullptr) return;
    GuardedRange& range = guarded_ranges[static_cast<std::size_t>(slot_)];
    range.start.store(nullptr, std::memory_order_release);
    range.size.store(0, std::memory_order_release);
    ::munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
    slot_ = -1;
}

void MappedFile::unmap() {
    if (bytes_ != nullptr) ::munmap(bytes_, size_);
    bytes_ = nullptr;
    size_ = 0;
}

FileIdentity identity_of_name(const char* path) {
    struct stat status {};
    if (system_lstat(path, status) != 0) return {};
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
    const int result = system_close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
}

bool names_existing_file(const char* path) {
    struct stat status {};
    return system_stat(path, status) == 0 && !S_ISDIR(status.st_mode);
}

OpenResult open_for_reading(const char* path) {
    FileHandle file{system_open(path, O_RDONLY)};
    if (!file) return refused(errno);
    return checked(std::move(file), [](const struct stat& status) { return !S_ISDIR(status.st_mode); });
}

OpenResult open_regular_for_reading(const char* path) {
    struct stat status {};
    if (system_stat(path, status) != 0) return refused(errno);
    if (!S_ISREG(status.st_mode)) return {FileHandle{}, 0, S_ISDIR(status.st_mode) ? EISDIR : EINVAL};
    // The name may have been changed to a FIFO since: O_NONBLOCK keeps the
    // open from waiting for a writer, and the second look closes it unread.
    // Reads of a regular file ignore O_NONBLOCK.
    FileHandle file{system_open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY)};
    if (!file) return refused(errno);
    return checked(std::move(file), [](const struct stat& opened) { return S_ISREG(opened.st_mode); });
}

OpenResult create_for_writing(const char* path, std::span<const FileIdentity> keep_intact) {
    // Opened without truncation first: the file may turn out to be one that
    // must stay intact, and emptying it would lose it.
    FileHandle file{system_open(path, O_WRONLY | O_CREAT, 0666)};
    if (!file) return refused(errno);
    struct stat status {};
    if (system_fstat(file.fd(), status) != 0) return refused(errno);
    const FileIdentity identity = identity_from(status);
    for (const FileIdentity& other : keep_intact) {
        if (other.known && other == identity) return {FileHandle{}, 0, EEXIST};
    }
    // A file already empty is not truncated: on some file systems (ext4)
    // a truncation to nothing marks the file to be written out to its disk
    // when it is closed, as a file rewritten in place should be, and so
    // every new file a job writes and soon removes went to the disk too.
    if (S_ISREG(status.st_mode) && status.st_size > 0 && system_ftruncate(file.fd(), 0) != 0) return refused(errno);
    return {std::move(file), 0, 0};
}

bool reads_own_output(int input, int output) {
    struct stat in {};
    struct stat out {};
    if (system_fstat(input, in) != 0 || system_fstat(output, out) != 0) return false;
    if (!S_ISREG(in.st_mode) || identity_from(in) != identity_from(out)) return false;
    const off_t position = system_lseek(input, 0, SEEK_CUR);
    return position >= 0 && position < in.st_size;
}

void ScratchFile::adopt(FileHandle file, const char* name) {
    identity_ = identity_of(file.fd());
    file_ = std::move(file);
    name_ = name;
    used_ = 0;
    // A run ended by a signal takes its lines with it.
    remove_on_signal(name_, identity_);
}

bool ScratchFile::create(const char* name, const FileIdentity& keep_intact) {
    close_and_remove();
    error_ = 0;
    // A name that is the file to keep (by that name or through a link to it) stays.
    bool name_refused = keep_intact.known && identity_of_name(name) == keep_intact;
    if (!name_refused && create_named(name, name_refused)) return true;
    return name_refused && error_ == 0 && create_unnamed();
}

bool ScratchFile::create_named(const char* name, bool& name_refused) {
    // Another run in the same directory may create the name between our
    // unlink and our open; each try removes what stands there and tries again.
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (system_unlink(name) != 0 && errno != ENOENT) {
            // Not ours to remove (another user's, in a shared directory).
            if (is_passing_failure(errno)) error_ = errno;
            name_refused = true;
            return false;
        }
        // A signal that comes before the handler knows the file would leave it behind.
        const SignalsHeld held;
        FileHandle file{system_open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)};
        if (file) {
            adopt(std::move(file), name);
            return true;
        }
        if (errno != EEXIST) {
            if (is_passing_failure(errno)) error_ = errno;
            return false;
        }
    }
    return false;
}

bool ScratchFile::create_unnamed() {
#ifdef O_TMPFILE
    FileHandle unnamed{system_open(".", O_RDWR | O_TMPFILE, 0600)};
    if (unnamed) {
        adopt(std::move(unnamed), nullptr);
        return true;
    }
    const int error = errno;
    if (error == EACCES || error == EROFS) return false;  // the directory takes no file at all
    if (is_passing_failure(error) && error != EOPNOTSUPP) {
        error_ = error;
        return false;
    }
#endif
    // No unnamed files on this file system: a fresh random name, gone at once.
    unique_name_ = {};
    std::memcpy(unique_name_.data(), UNIQUE_TEMPLATE.data(), UNIQUE_TEMPLATE.size());
    const SignalsHeld held;
    FileHandle file{system_create_unique(unique_name_.data())};
    if (!file) {
        if (is_passing_failure(errno)) error_ = errno;
        return false;
    }
    // Should the name not go, it is removed at the end like any spill file's.
    adopt(std::move(file), system_unlink(unique_name_.data()) == 0 ? nullptr : unique_name_.data());
    return true;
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

std::size_t ScratchFile::read_up_to(std::int64_t offset, std::span<char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = system_pread(file_.fd(), bytes.data() + done, bytes.size() - done,
                                         offset + static_cast<std::int64_t>(done));
        if (got < 0) {
            error_ = errno;
            return 0;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void ScratchFile::close_and_remove() {
    if (!file_) return;
    const SignalsHeld held;  // the handler is told only once the name is gone
    remove_on_signal(nullptr, identity_);
    const bool still_ours = name_ != nullptr && identity_of_name(name_) == identity_;
    file_.close();
    // The outcome of the removal does not matter to the run.
    if (still_ours) static_cast<void>(system_unlink(name_));
    name_ = nullptr;
    used_ = 0;
}

}  // namespace platform
