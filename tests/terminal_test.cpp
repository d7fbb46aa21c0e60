// Both programs at a real (pseudo-)terminal: Ctrl-Z and Enter end the input
// instead of suspending the program, Ctrl-D ends it too, and the terminal's
// settings come back after the run, also after Ctrl-C and every other signal
// that ends a program quietly; a signal ignored by the caller stays ignored.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>
#include <termios.h>
#include <unistd.h>

#include "support/run_program.hpp"

namespace {

// What a new terminal has for its suspend character, before any program changes it.
cc_t default_suspend_character() {
    // Asks a throwaway terminal, since the one under test may already have been changed by its
    // program. If no terminal can be opened the answer is _POSIX_VDISABLE, the same value as a
    // disabled character, so tests that rely on a real default check for that.
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return _POSIX_VDISABLE;
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::close(master);
    ::close(slave);
    return settings.c_cc[VSUSP];
}

struct Program {
    const char* binary = QUORBEL_BINARY;
    // A null here also ends the argument list of execl, so the program then gets no argument.
    const char* argument = nullptr;  // one, or none
    std::vector<int> ignored{};      // signals ignored when it starts
};

// Holds the master side of a pseudo-terminal whose other side is the program's standard input,
// output and error. Tests assert started first, then alternate type and shows so that each step
// waits for the program, and finish with ending. Settings can still be read after that, because
// the master stays open until the destructor.
class TerminalRun {
public:
    explicit TerminalRun(const Program& program = {}) {
        // forkpty also makes the terminal the child's controlling one, which is what lets a typed
        // Ctrl-C arrive as SIGINT.
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (::chdir(directory_.path().c_str()) != 0) ::_exit(126);
            // Some of the signals sent here, such as SIGQUIT, dump core by default; the limit
            // keeps core files from being written.
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            // Ignored signals stay ignored across exec, so whatever the test runner ignores is
            // reset first. The chosen ones are ignored after that, or this loop would undo them.
            for (int signal_number = 1; signal_number < NSIG; ++signal_number) ::signal(signal_number, SIG_DFL);
            for (const int signal_number : program.ignored) ::signal(signal_number, SIG_IGN);
            ::execl(program.binary, program.binary, program.argument, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Needs a started program: with a pid of -1, kill would address every process the user may
    // signal.
    void send(int signal_number) const { ::kill(pid_, signal_number); }
    ~TerminalRun() {
        // Once reaped, the pid may belong to another process and must not be signalled. A stopped
        // program is not reaped, and SIGKILL ends it too.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    bool started() const { return pid_ > 0; }
    // A failed ASSERT leaves only this function, and the calling test goes on.
    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    // Reads what the terminal shows until `text` appears (or five seconds pass).
    bool shows(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The screen is never cleared, so text that appeared earlier matches at once; wait for
        // something only the new step can produce.
        while (screen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd ready{master_, POLLIN, 0};
            // A quiet tenth of a second or an interrupted poll just leads back to the deadline
            // check.
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            // On Linux, reading the master fails once the program's side is closed. Nothing more
            // can come, so the wait ends early.
            if (got <= 0) return screen_.find(text) != std::string::npos;
            screen_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // The raw wait status once the program has ended, or -1 if it has not
    // ended within five seconds (a stopped program has not ended).
    int ending() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // This text is not expected to appear, so the call returns when the terminal closes or
            // after its own five seconds. The program may become reapable slightly later than its
            // terminal closes, which is why the loop asks again.
            shows("\x01never");  // keep the terminal drained
            int status = 0;
            // WUNTRACED makes a program suspended by Ctrl-Z show up as stopped, where waitpid
            // would otherwise report nothing.
            const pid_t done = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
            if (done == pid_ && WIFSTOPPED(status)) return -1;
            if (done == pid_) {
                reaped_ = true;
                return status;
            }
        }
        return -1;
    }

    // On Linux the master reports the settings of the program's side, so this sees what the
    // program set and what it left behind.
    termios settings() const {
        termios now{};
        ::tcgetattr(master_, &now);
        return now;
    }

    const std::string& screen() const { return screen_; }

private:
    // Members are destroyed after the destructor's body, so the program is dead before its working
    // directory is removed.
    testing_support::TempDir directory_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string screen_;
};

TEST(Terminal, CtrlZThenEnterEndsTheInput) {
    TerminalRun run;
    ASSERT_TRUE(run.started());
    const cc_t suspend = default_suspend_character();
    ASSERT_TRUE(run.shows("(Enter CTRL-Z to quit):"));
    run.type("Smith\n");
    // The terminal echoes the typed name by itself; only the "=" before it proves that the program
    // answered.
    ASSERT_TRUE(run.shows("=Smith")) << run.screen();
    // With the suspend character disabled, Ctrl-Z is an ordinary byte, and the terminal passes it
    // on with the rest of the line at Enter.
    run.type("\x1a\n");
    const int status = run.ending();
    ASSERT_NE(status, -1) << "still running or stopped: " << run.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(run.settings().c_cc[VSUSP], suspend);
    // Without this, the comparison above could also pass with both characters disabled, which
    // would prove nothing.
    EXPECT_NE(suspend, _POSIX_VDISABLE);
}

TEST(Terminal, TextBeforeCtrlZIsTheLastLine) {
    TerminalRun run;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.shows("(Enter CTRL-Z to quit):"));
    // Name, Ctrl-Z and Enter arrive as one line, so the program must convert what precedes the
    // mark before it stops.
    run.type("Jones\x1a\n");
    ASSERT_TRUE(run.shows("=Jones")) << run.screen();
    const int status = run.ending();
    ASSERT_NE(status, -1) << run.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Terminal, CtrlDStillEndsTheInput) {
    TerminalRun run;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.shows("(Enter CTRL-Z to quit):"));
    run.type("Brown\n");
    ASSERT_TRUE(run.shows("=Brown")) << run.screen();
    // No Enter is needed: at the start of a line the terminal turns Ctrl-D into a read of zero
    // bytes. The answer to Brown was awaited first, so the line is empty here.
    run.type("\x04");
    const int status = run.ending();
    ASSERT_NE(status, -1) << run.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Terminal, CtrlCRestoresTheSettings) {
    TerminalRun run;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.shows("(Enter CTRL-Z to quit):"));
    run.type("Green\n");
    ASSERT_TRUE(run.shows("=Green")) << run.screen();
    // Shows that the program did change the setting; otherwise finding the default after Ctrl-C
    // would say nothing about restoring it.
    EXPECT_EQ(run.settings().c_cc[VSUSP], _POSIX_VDISABLE);  // while it reads
    run.type("\x03");
    const int status = run.ending();
    ASSERT_NE(status, -1) << run.screen();
    // The program must die of the signal itself, so that its caller sees an interruption; an
    // ordinary exit with code 130 would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(run.settings().c_cc[VSUSP], default_suspend_character());
    EXPECT_NE(default_suspend_character(), _POSIX_VDISABLE);
}

TEST(Terminal, EveryQuietlyEndingSignalRestoresTheSettings) {
    // The default action of each is to end the process. SIGRTMIN and SIGRTMAX stand for the two
    // ends of the real-time range, and SIGINT has the test above.
    const int signals[] = {SIGHUP,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                           SIGPROF, SIGXCPU,   SIGPOLL, SIGPWR,  SIGRTMIN, SIGRTMAX};
    const cc_t suspend = default_suspend_character();
    ASSERT_NE(suspend, _POSIX_VDISABLE);
    // Each signal ends its program, so each needs a fresh run and terminal. A failed ASSERT ends
    // the whole test, leaving the later signals untried.
    for (const int signal_number : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        TerminalRun run;
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.shows("(Enter CTRL-Z to quit):"));
        EXPECT_EQ(run.settings().c_cc[VSUSP], _POSIX_VDISABLE);
        run.send(signal_number);
        const int status = run.ending();
        ASSERT_NE(status, -1) << run.screen();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(run.settings().c_cc[VSUSP], suspend);
    }
}

TEST(Terminal, SignalsTheCallerIgnoresStayIgnored) {
    TerminalRun run({.ignored = {SIGHUP, SIGINT}});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.shows("(Enter CTRL-Z to quit):"));
    // Both signals go out before the next line is typed, so the answer to Green shows that the
    // program outlived them. Ctrl-C can also discard input still waiting in the terminal, another
    // reason to type the line after it.
    run.type("\x03");  // Ctrl-C
    run.send(SIGHUP);
    run.type("Green\n");
    ASSERT_TRUE(run.shows("=Green")) << run.screen();
    run.type("\x1a\n");
    const int status = run.ending();
    ASSERT_NE(status, -1) << run.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.settings().c_cc[VSUSP], default_suspend_character());
}

TEST(Terminal, ColtrimEndsAtCtrlZThenEnterAndPutsTheTerminalBack) {
    TerminalRun run({.binary = COLTRIM_BINARY, .argument = "3"});
    // No prompt is awaited here: the terminal holds the line until the program reads it. With the
    // argument 3, "xyzSmith" comes back without its first three characters.
    ASSERT_TRUE(run.started());
    run.type("xyzSmith\n");
    // The terminal's echo, then coltrim's line (its LF made CR LF by the terminal).
    ASSERT_TRUE(run.shows("xyzSmith\r\nSmith\r\r\n")) << run.screen();
    // Checked only after the answer, since before it the program might not have reached the point
    // of changing the settings.
    EXPECT_EQ(run.settings().c_cc[VSUSP], _POSIX_VDISABLE);
    run.type("\x1a\n");
    const int status = run.ending();
    ASSERT_NE(status, -1) << "still running or stopped: " << run.screen();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.settings().c_cc[VSUSP], default_suspend_character());
}

}  // namespace
