// The one seam between the programs and the operating system.
//
// Every read, write and heap block of both programs passes through here, so a
// test can make the Nth call of a kind fail (once, or from then on) and see what
// the program does about it. The shipped programs never arm a fault: only test
// code and the test-only program builds call arm_fault().
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace platform {

enum class FaultKind { allocation, read, write, count_ };

// Makes the nth call (counted from 1 since the last reset) of this kind fail.
// With `persistent`, that call and every later one fail. nth 0 disarms.
void arm_fault(FaultKind kind, std::uint64_t nth, bool persistent);
void reset_faults();
std::uint64_t calls_made(FaultKind kind);

// Counts the call and says whether it must fail.
bool next_call_fails(FaultKind kind);

// read(2) and write(2), retried on EINTR, with injected failures (EIO, ENOSPC).
ssize_t system_read(int fd, void* buffer, std::size_t size);
ssize_t system_write(int fd, const void* buffer, std::size_t size);
ssize_t system_pread(int fd, void* buffer, std::size_t size, std::int64_t offset);
// Writes all of it, however many calls that takes; 0, or the errno of the failure.
int system_write_all(int fd, const char* bytes, std::size_t size);

}  // namespace platform
