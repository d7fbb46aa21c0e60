#include "system_seam.hpp"

#include <array>
#include <cerrno>
#include <unistd.h>

namespace platform {
namespace {

struct FaultPlan {
    std::uint64_t calls = 0;
    std::uint64_t fail_at = 0;  // 0: never
    bool persistent = false;
};

std::array<FaultPlan, static_cast<std::size_t>(FaultKind::count_)> plans{};

FaultPlan& plan_for(FaultKind kind) { return plans[static_cast<std::size_t>(kind)]; }

}  // namespace

void arm_fault(FaultKind kind, std::uint64_t nth, bool persistent) {
    FaultPlan& plan = plan_for(kind);
    plan.calls = 0;
    plan.fail_at = nth;
    plan.persistent = persistent;
}

void reset_faults() { plans = {}; }

std::uint64_t calls_made(FaultKind kind) { return plan_for(kind).calls; }

bool next_call_fails(FaultKind kind) {
    FaultPlan& plan = plan_for(kind);
    ++plan.calls;
    if (plan.fail_at == 0) return false;
    return plan.persistent ? plan.calls >= plan.fail_at : plan.calls == plan.fail_at;
}

ssize_t system_read(int fd, void* buffer, std::size_t size) {
    if (next_call_fails(FaultKind::read)) {
        errno = EIO;
        return -1;
    }
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t system_pread(int fd, void* buffer, std::size_t size, std::int64_t offset) {
    if (next_call_fails(FaultKind::read)) {
        errno = EIO;
        return -1;
    }
    ssize_t got;
    do {
        got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t system_write(int fd, const void* buffer, std::size_t size) {
    if (next_call_fails(FaultKind::write)) {
        errno = ENOSPC;
        return -1;
    }
    ssize_t put;
    do {
        put = ::write(fd, buffer, size);
    } while (put < 0 && errno == EINTR);
    return put;
}

int system_write_all(int fd, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = system_write(fd, bytes + done, size - done);
        if (put < 0) return errno;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

}  // namespace platform
