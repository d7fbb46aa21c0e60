/*
 * Wraps the file system calls so that each is counted against the fault plan of its kind before it
 * is made, and fails with a chosen errno when the plan says so. An open that may change something,
 * a unique create and an unlink first pass hold_to_confinement, which aborts the process if the
 * path lies outside. Plans and confinement are shared by the whole process and only the call
 * counters are atomic, so both must be set up before other threads make calls.
 */
#include "system_seam.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

// Calls are counted from whichever thread makes them (a file is read by
// several at once); a fault is armed before the calls it counts.
struct FaultPlan {
    std::atomic<std::uint64_t> calls{0};
    std::uint64_t fail_at = 0;  // 0: never
    bool persistent = false;
};

// count_ stands last in FaultKind, so its value is the number of kinds. The two tables below are
// indexed by kind and must keep its order; an entry left out at the end would still compile, as an
// empty name or errno 0.
constexpr std::size_t KIND_COUNT = static_cast<std::size_t>(FaultKind::count_);
constexpr std::array<std::string_view, KIND_COUNT> KIND_NAMES = {
    "allocation", "open", "read", "write", "close", "stat", "seek", "unlink", "truncate"};
// The 0 belongs to allocation, which asks next_call_fails directly and sets no errno here.
constexpr std::array<int, KIND_COUNT> INJECTED_ERRORS = {0, EMFILE, EIO, ENOSPC, EIO, EIO, EIO, EPERM, EIO};

std::array<FaultPlan, KIND_COUNT> plans;

FaultPlan& plan_for(FaultKind kind) { return plans[static_cast<std::size_t>(kind)]; }

// True (with errno set) when this call of `kind` is one a test made fail.
bool injected(FaultKind kind) {
    if (!next_call_fails(kind)) return false;
    errno = INJECTED_ERRORS[static_cast<std::size_t>(kind)];
    return true;
}

std::string confinement;  // empty: changes may go anywhere
int confinement_report = 2;

// Where `path` lies once every link on the way is followed: the path itself
// when it exists (a link to elsewhere must count as elsewhere), else its
// directory with the last name added.
std::string resolved(const char* path) {
    std::array<char, PATH_MAX> buffer{};
    if (::realpath(path, buffer.data()) != nullptr) return buffer.data();
    const char* slash = std::strrchr(path, '/');
    // "out/new" gives "out", "new" gives "." and "/new" gives "/".
    const std::string directory = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
    if (::realpath(directory.c_str(), buffer.data()) == nullptr) return {};  // then the call fails anyway
    return std::string(buffer.data()) + "/" + (slash == nullptr ? path : slash + 1);
}

void hold_to_confinement(const char* path) {
    if (confinement.empty() || std::strcmp(path, "/dev/null") == 0) return;
    const std::string where = resolved(path);
    // The slash test keeps out neighbours that share the prefix: under "/tmp/a", "/tmp/a/x" passes
    // but "/tmp/ab" does not, its next character being "b". The index is in range, since a path
    // that starts with the directory and differs from it is longer.
    if (where.empty() || where == confinement ||
        (where.starts_with(confinement) && where[confinement.size()] == '/')) {
        return;
    }
    const std::string message = "change outside " + confinement + ": " + path + " (" + where + ")\n";
    // The plain call, not system_write: an armed write fault must not swallow this message.
    const ssize_t reported = ::write(confinement_report, message.data(), message.size());
    static_cast<void>(reported);  // stopping is what matters
    std::abort();
}

// O_RDONLY is 0 on Linux and has no bit to test. O_CREAT and O_TRUNC count even beside it, since
// they make or empty a file without any write.
bool may_change(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

// Makes the call again for as long as a signal interrupts it.
template <class Call>
auto retrying(Call call) {
    // The result must be signed, or the test below zero would never hold. Callers ask for the
    // fault before coming here, so a call counts once however often it is interrupted.
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace

std::string_view fault_kind_name(FaultKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < KIND_COUNT ? KIND_NAMES[index] : std::string_view{};
}

void arm_fault(FaultKind kind, std::uint64_t nth, bool persistent) {
    FaultPlan& plan = plan_for(kind);
    // Arming restarts the count, so nth is measured from this point.
    plan.calls.store(0, std::memory_order_relaxed);
    plan.fail_at = nth;
    plan.persistent = persistent;
}

void reset_faults() {
    for (FaultPlan& plan : plans) {
        plan.calls.store(0, std::memory_order_relaxed);
        plan.fail_at = 0;
        plan.persistent = false;
    }
}

std::uint64_t calls_made(FaultKind kind) { return plan_for(kind).calls.load(std::memory_order_relaxed); }

void confine_changes_to(std::string_view directory, int report_to) {
    // Compared as text with what realpath gives, so it must have no slash at its end: with
    // "/tmp/a/", the path "/tmp/a/x" would be refused, because the character after the prefix is
    // "x".
    confinement = directory;
    confinement_report = report_to;
}

bool next_call_fails(FaultKind kind) {
    FaultPlan& plan = plan_for(kind);
    // fetch_add returns the old value, hence the 1 that makes the first call number 1. With
    // fail_at 3, calls 1 and 2 pass and 3 fails; 4 passes again unless the plan is persistent.
    // Calls are counted with nothing armed too, so calls_made can give the total of an undisturbed
    // run.
    const std::uint64_t call = plan.calls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (plan.fail_at == 0) return false;
    return plan.persistent ? call >= plan.fail_at : call == plan.fail_at;
}

int system_open(const char* path, int flags, mode_t mode) {
    // Before the fault is asked for, so a path outside is caught even when this call was due to
    // fail.
    if (may_change(flags)) hold_to_confinement(path);
    if (injected(FaultKind::open)) return -1;
    return retrying([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}

int system_create_unique(char* name_template) {
    hold_to_confinement(name_template);
    if (injected(FaultKind::open)) return -1;
    return retrying([&] { return ::mkostemp(name_template, O_CLOEXEC); });
}

int system_close(int fd) {
    // The real close is made even when a fault is due, so a test leaks no descriptor. It may
    // change errno, so the injected value is saved across it.
    const bool fails = injected(FaultKind::close);
    const int saved = errno;
    const int result = ::close(fd);  // the descriptor is released either way
    if (fails) {
        errno = saved;
        return -1;
    }
    return result;
}

int system_stat(const char* path, struct stat& status) {
    if (injected(FaultKind::stat)) return -1;
    return ::stat(path, &status);
}

int system_lstat(const char* path, struct stat& status) {
    if (injected(FaultKind::stat)) return -1;
    return ::lstat(path, &status);
}

int system_fstat(int fd, struct stat& status) {
    if (injected(FaultKind::stat)) return -1;
    return ::fstat(fd, &status);
}

off_t system_lseek(int fd, off_t offset, int whence) {
    if (injected(FaultKind::seek)) return -1;
    return ::lseek(fd, offset, whence);
}

int system_ftruncate(int fd, off_t length) {
    if (injected(FaultKind::truncate)) return -1;
    return retrying([&] { return ::ftruncate(fd, length); });
}

int system_unlink(const char* path) {
    hold_to_confinement(path);
    if (injected(FaultKind::unlink)) return -1;
    return ::unlink(path);
}

ssize_t system_read(int fd, void* buffer, std::size_t size) {
    if (injected(FaultKind::read)) return -1;
    return retrying([&] { return ::read(fd, buffer, size); });
}

ssize_t system_pread(int fd, void* buffer, std::size_t size, std::int64_t offset) {
    if (injected(FaultKind::read)) return -1;
    return retrying([&] { return ::pread(fd, buffer, size, static_cast<off_t>(offset)); });
}

ssize_t system_write(int fd, const void* buffer, std::size_t size) {
    if (injected(FaultKind::write)) return -1;
    return retrying([&] { return ::write(fd, buffer, size); });
}

int system_write_all(int fd, const char* bytes, std::size_t size) {
    // A write may take fewer bytes than offered: of 100, perhaps 60 and then 40. Each round counts
    // as a write of its own, so a fault can strike after part of the bytes has gone out.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = system_write(fd, bytes + done, size - done);
        if (put < 0) return errno;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

}  // namespace platform
