#include "terminal.hpp"

#include <termios.h>
#include <unistd.h>

#include "signals.hpp"

namespace platform {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }
namespace {

int terminal_fd = -1;
termios original_settings{};

}  // namespace

ConsoleTerminal::ConsoleTerminal(int fd) {
    if (::isatty(fd) != 1 || ::tcgetattr(fd, &original_settings) != 0) return;
    termios settings = original_settings;
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z arrives as a byte, not as a stop
    // Armed first: a signal between the change and the arming would leave it.
    restore_on_signal(fd, original_settings);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        restore_on_signal(-1, original_settings);
        return;
    }
    terminal_fd = fd;
}

ConsoleTerminal::~ConsoleTerminal() {
    if (terminal_fd >= 0) ::tcsetattr(terminal_fd, TCSANOW, &original_settings);
    restore_on_signal(-1, original_settings);
    terminal_fd = -1;
}

}  // namespace platform
