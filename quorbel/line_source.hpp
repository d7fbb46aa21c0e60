// The lines of a run's input, each finished by the rule of its input mode,
// so that keying and writing them is the same for every mode.
//
// List file: pieces of at most 127 characters, each ending after an LF; a
// piece's text ends at its first CR, LF or NUL, and every piece counts as a
// line of its own. Console (standard input): lines without their LF, in
// pieces of 1,023 characters, their text ending at a NUL. Phrases: each
// argument a line, in pieces of 1,023 characters, its text ending at a NUL;
// a phrase may hold LFs. In every mode a line's key is built from its text
// before the first CR or LF.
#pragma once

#include <span>
#include <string_view>

#include "platform/text_stream.hpp"
#include "quorbel/common.hpp"
#include "quorbel/key_line.hpp"

namespace quorbel {

enum class InputMode { console, list_file, phrases };

inline constexpr std::size_t LIST_PIECE = 127;

struct SourceLine {
    std::string_view text;      // as it is written back
    std::string_view key_text;  // what the key is built from: the text before its first CR or LF
    bool first_piece = true;    // begins a line, so the start-of-line rules apply to it
    LineFeeds line_feeds = LineFeeds::absent;
};

class LineSource {
public:
    // The text is read into `buffer`, or seen in place in the reader's.
    void read_console(platform::TextReader& input, std::span<char, LINE_BUFFER_SIZE> buffer);
    void read_list_file(platform::TextReader& input, std::span<char, LINE_BUFFER_SIZE> buffer);
    void read_phrases(char** first, char** end, std::span<char, LINE_BUFFER_SIZE> buffer);

    InputMode mode() const { return mode_; }
    // The next line or piece of one; false at the end of the input (or when
    // a read failed: the reader says so).
    bool next(SourceLine& line);

private:
    bool next_console_piece(SourceLine& line);
    bool next_list_piece(SourceLine& line);
    bool next_phrase_piece(SourceLine& line);
    // The text of the `length` characters in the buffer: up to a NUL.
    std::string_view text_in_buffer(std::size_t length);

    InputMode mode_ = InputMode::console;
    platform::TextReader* input_ = nullptr;
    std::span<char, LINE_BUFFER_SIZE> buffer_{static_cast<char*>(nullptr), LINE_BUFFER_SIZE};
    char** phrases_ = nullptr;
    char** phrases_end_ = nullptr;
    std::string_view pending_phrase_{};  // the rest of a phrase longer than a line
};

}  // namespace quorbel
