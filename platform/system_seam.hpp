// The one seam between the programs and the operating system.
//
// Every system call the platform layer makes on files (open, create, stat,
// seek, truncate, close, unlink, read, pread, write) and every heap block of
// both programs passes through here, so a test can make the Nth call of a
// kind fail (once, or from then on) and see what the program does about it.
// The shipped programs never arm a fault: only test code and the test-only
// program builds call arm_fault().
//
// An interrupted call (EINTR) is simply made again, except close: on Linux
// the descriptor is gone once close has been called, whatever it returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// The errno an injected fault gives: allocation none (a null block), open
// EMFILE, read EIO, write ENOSPC, close EIO, stat EIO, seek EIO, unlink
// EPERM, truncate EIO.
enum class FaultKind { allocation, open, read, write, close, stat, seek, unlink, truncate, count_ };

// The kind's name as the test builds spell it ("open"); empty past the last.
std::string_view fault_kind_name(FaultKind kind);

// Makes the nth call (counted from 1 since the last reset) of this kind fail.
// With `persistent`, that call and every later one fail. nth 0 disarms.
void arm_fault(FaultKind kind, std::uint64_t nth, bool persistent);
void reset_faults();
std::uint64_t calls_made(FaultKind kind);

// Counts the call and says whether it must fail.
bool next_call_fails(FaultKind kind);

// From this call on, an open that may write or create, a unique create or an
// unlink of a path outside `directory` (an absolute path without links), or
// of a link that leads out of it, stops the process with a message on
// `report_to` (standard error may be a file of the run then): a fuzz target that runs whole programs on names it spells
// is held to its scratch directory by the very calls that would escape it.
// /dev/null stays open to writes. An empty directory lifts the confinement.
void confine_changes_to(std::string_view directory, int report_to = 2);

// open(2) with O_CLOEXEC added.
int system_open(const char* path, int flags, mode_t mode = 0);
// mkstemp(3): a new file of a random name made from `name_template` (ending
// in XXXXXX, replaced in place), created exclusively, owner-only, close-on-exec.
int system_create_unique(char* name_template);
int system_close(int fd);
int system_stat(const char* path, struct stat& status);
int system_lstat(const char* path, struct stat& status);
int system_fstat(int fd, struct stat& status);
off_t system_lseek(int fd, off_t offset, int whence);
int system_ftruncate(int fd, off_t length);
int system_unlink(const char* path);
ssize_t system_read(int fd, void* buffer, std::size_t size);
ssize_t system_write(int fd, const void* buffer, std::size_t size);
ssize_t system_pread(int fd, void* buffer, std::size_t size, std::int64_t offset);
// Writes all of it, however many calls that takes; 0, or the errno of the failure.
int system_write_all(int fd, const char* bytes, std::size_t size);

}  // namespace platform
