// What a run puts right when a signal ends it.
//
// A signal whose default action ends a process quietly (HUP, INT, QUIT,
// TERM, USR1, USR2, ALRM, VTALRM, PROF, XCPU, POLL, PWR and the real-time
// signals) first removes the run's spill file, if its name still names the
// run's own file, and puts the terminal's settings back; then the default
// action is restored and the signal raised again, so that the caller sees
// the run ended by that signal. A signal that was ignored when the run
// started stays ignored, and one that already has a handler (when the run
// is called inside another program) keeps it. The fault signals (SEGV, BUS, FPE, ILL, ABRT, TRAP,
// SYS) are left alone.
//
// Everything the handler reads is set before it can run and is plain data;
// it calls only async-signal-safe functions (lstat, unlink, tcsetattr,
// signal, raise).
#pragma once

#include <csignal>
#include <termios.h>

#include "platform/files.hpp"

namespace platform {

// Installs the handler for the run's lifetime and puts the previous actions
// back when it goes.
class SignalGuard {
public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
};

// While one stands, the signals a SignalGuard handles wait: a file can be
// made or removed and the handler told of it as one step.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// The spill file to remove on a signal (null: none). `name` must outlive it.
void remove_on_signal(const char* name, const FileIdentity& identity);
// The terminal settings to put back on a signal (fd -1: none).
void restore_on_signal(int fd, const termios& settings);

}  // namespace platform
