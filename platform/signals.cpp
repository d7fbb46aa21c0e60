/*
 * A SignalGuard gives each quietly ending signal that still has its default action one common
 * handler, and notes the old actions in a table that its destructor unwinds. The handler gets
 * nothing but the signal number, so the spill file and the terminal reach it through variables of
 * this file, each group under its own armed flag. The table and both groups belong to the whole
 * process: a new guard starts the table afresh, so two guards must not overlap.
 */
#include "signals.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int FIXED_QUIET_ENDINGS[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR};
// SIGRTMIN and SIGRTMAX are known only at run time, so the table allows a fixed number for them:
// 12 + 64 = 76 entries.
constexpr std::size_t MOST_SIGNALS = std::size(FIXED_QUIET_ENDINGS) + 64;

struct Previous {
    int signal_number = 0;
    struct sigaction action {};
};
std::array<Previous, MOST_SIGNALS> previous_actions;
std::size_t installed = 0;

volatile std::sig_atomic_t spill_armed = 0;
const char* spill_name = nullptr;
FileIdentity spill_identity;

volatile std::sig_atomic_t terminal_armed = 0;
int terminal_fd = -1;
termios terminal_settings{};

void put_right() {
    if (spill_armed != 0) {
        struct stat status {};
        // lstat, not stat: a symbolic link now at that name has an inode of its own, fails the
        // comparison and is left alone.
        if (::lstat(spill_name, &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == spill_identity.device &&
            static_cast<std::uint64_t>(status.st_ino) == spill_identity.inode) {
            ::unlink(spill_name);
        }
    }
    if (terminal_armed != 0) ::tcsetattr(terminal_fd, TCSANOW, &terminal_settings);
}

// Puts things right, then lets the signal end the program as it would have.
void end_by_signal(int signal_number) {
    put_right();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);  // delivered as soon as this handler returns
}

// The guard and quiet_endings() both walk this list, so a signal that gets the handler is also one
// that SignalsHeld blocks.
template <class Each>
void for_each_quiet_ending(Each each) {
    for (const int signal_number : FIXED_QUIET_ENDINGS) each(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) each(signal_number);
}

sigset_t quiet_endings() {
    sigset_t set;
    sigemptyset(&set);
    for_each_quiet_ending([&set](int signal_number) { sigaddset(&set, signal_number); });
    return set;
}

}  // namespace

SignalGuard::SignalGuard() {
    installed = 0;
    for_each_quiet_ending([](int signal_number) {
        struct sigaction before {};
        // Ignored by the caller: it stays so. Handled by someone else in this
        // process (a fuzzer, a test harness): theirs.
        if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler != SIG_DFL ||
            (before.sa_flags & SA_SIGINFO) != 0)
            return;
        // Tested before installing: an action without an entry here could not be put back.
        if (installed == previous_actions.size()) return;
        struct sigaction action {};
        action.sa_handler = end_by_signal;
        action.sa_mask = quiet_endings();  // every handled signal waits while one is being handled
        if (::sigaction(signal_number, &action, nullptr) == 0) previous_actions[installed++] = {signal_number, before};
    });
}

SignalGuard::~SignalGuard() {
    while (installed > 0) {
        const Previous& previous = previous_actions[--installed];
        ::sigaction(previous.signal_number, &previous.action, nullptr);
    }
}

SignalsHeld::SignalsHeld() {
    const sigset_t held = quiet_endings();
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

// The whole earlier mask comes back, so the end of an inner hold leaves the signals blocked for an
// outer one.
SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void remove_on_signal(const char* name, const FileIdentity& identity) {
    // The flag is down while name and identity change, so that the handler does not pair a new
    // name with an old identity.
    spill_armed = 0;
    spill_name = name;
    spill_identity = identity;
    if (name != nullptr) spill_armed = 1;
}

void restore_on_signal(int fd, const termios& settings) {
    terminal_armed = 0;
    terminal_fd = fd;
    terminal_settings = settings;
    if (fd >= 0) terminal_armed = 1;
}

}  // namespace platform
