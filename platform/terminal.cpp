#include "terminal.hpp"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// Set before the handlers are installed and read by them: plain data only.
int terminal_fd = -1;
struct termios original_settings;
constexpr int RESTORING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_settings() {
    if (terminal_fd >= 0) ::tcsetattr(terminal_fd, TCSANOW, &original_settings);
}

// Puts the terminal back, then lets the signal end the program as it would have.
void restore_and_die(int signal_number) {
    restore_settings();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

ConsoleTerminal::ConsoleTerminal(int fd) {
    if (::isatty(fd) != 1 || ::tcgetattr(fd, &original_settings) != 0) return;
    struct termios settings = original_settings;
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z arrives as a byte, not as a stop
    terminal_fd = fd;
    for (const int signal_number : RESTORING_SIGNALS) {
        struct sigaction action {};
        action.sa_handler = restore_and_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) terminal_fd = -1;
}

ConsoleTerminal::~ConsoleTerminal() {
    restore_settings();
    terminal_fd = -1;
}

}  // namespace platform
