// Ctrl-Z ends console input on a terminal, as the prompt promises.
//
// A Unix terminal turns Ctrl-Z into a signal that suspends the program. While
// a ConsoleTerminal lives, the terminal on its descriptor instead hands the
// Ctrl-Z byte to the program, so that Ctrl-Z and Enter end the input as on DOS
// (the text stream stops at that byte); Ctrl-D still ends it too. The
// terminal's settings are put back when the object goes, and also when the
// program is ended by Ctrl-C or another quietly terminating signal while a
// SignalGuard stands.
#pragma once

namespace platform {

// Whether fd is a terminal: where output is flushed line by line, for a
// person reading each answer.
bool is_terminal(int fd);

class ConsoleTerminal {
public:
    // Does nothing unless fd is a terminal.
    explicit ConsoleTerminal(int fd);
    ~ConsoleTerminal();
    ConsoleTerminal(const ConsoleTerminal&) = delete;
    ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;
};

}  // namespace platform
