/*
 * Hands out input piece by piece from a console, a list file or program arguments, whichever the
 * last read_ call chose; next() follows that mode. Each piece carries its text, the part of it
 * that a key is made from, whether it starts a line and whether it may hold an LF. The text lies
 * in the reader's buffer or in the caller's, so it must be used before the following call.
 */
#include "line_source.hpp"

#include <algorithm>
#include <cstring>

#include "platform/byte_scan.hpp"
#include "quorbel/line_key.hpp"

namespace quorbel {

void LineSource::read_console(platform::TextReader& input, std::span<char, LINE_BUFFER_SIZE> buffer) {
    mode_ = InputMode::console;
    input_ = &input;
    buffer_ = buffer;
}

void LineSource::read_list_file(platform::TextReader& input, std::span<char, LINE_BUFFER_SIZE> buffer) {
    mode_ = InputMode::list_file;
    input_ = &input;
    buffer_ = buffer;
}

void LineSource::read_phrases(char** first, char** end, std::span<char, LINE_BUFFER_SIZE> buffer) {
    mode_ = InputMode::phrases;
    phrases_ = first;
    phrases_end_ = end;
    // Otherwise the rest of an earlier long phrase would be handed out first.
    pending_phrase_ = {};
    buffer_ = buffer;
}

bool LineSource::next(SourceLine& line) {
    switch (mode_) {
        case InputMode::list_file: return next_list_piece(line);
        case InputMode::console: return next_console_piece(line);
        case InputMode::phrases: return next_phrase_piece(line);
    }
    return false;
}

// Ends the text at its first NUL. REQUIRES: length below LINE_BUFFER_SIZE, as the terminator may
// go at buffer_[length].
std::string_view LineSource::text_in_buffer(std::size_t length) {
    if (const void* nul = std::memchr(buffer_.data(), '\0', length))
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.data());
    buffer_[length] = '\0';
    return {buffer_.data(), length};
}

bool LineSource::next_list_piece(SourceLine& line) {
    // Most pieces are a whole short line lying in the buffer, with nothing
    // before its LF that ends its text: one scan then finds where both the
    // text and the piece end.
    const std::string_view window = input_->buffered().substr(0, LIST_PIECE);
    std::size_t end = window.size();
    if (input_->buffered_free_of_nul_and_cr()) {
        if (const void* lf = std::memchr(window.data(), '\n', window.size()))
            end = static_cast<std::size_t>(static_cast<const char*>(lf) - window.data());
    } else {
        end = platform::first_of(window, '\0', '\r', '\n');
    }
    // A NUL or CR found first, or no LF in the window, leaves everything unconsumed for
    // next_piece, which can wait for more input. In "AB\rCD\n" the scan stops at 2, next_piece
    // takes all six bytes, and the text is "AB".
    if (end < window.size() && window[end] == '\n') {
        input_->consume(end + 1);
        const std::string_view text = window.substr(0, end);
        line = {text, text, true, LineFeeds::absent};
        return true;
    }
    const std::string_view piece = input_->next_piece(buffer_.first<LIST_PIECE>());
    if (piece.empty()) return false;
    const std::string_view text = text_before_line_end(piece);
    line = {text, text, true, LineFeeds::absent};
    return true;
}

bool LineSource::next_console_piece(SourceLine& line) {
    // Asked before read_line, which sets mid_line() anew for the piece it reads.
    const bool first_piece = !input_->mid_line();
    std::size_t length = 0;
    if (!input_->read_line(buffer_.first<LINE_LIMIT>(), length)) return false;
    const std::string_view text = text_in_buffer(length);
    line = {text, text_before_line_end(text), first_piece, LineFeeds::absent};
    return true;
}

bool LineSource::next_phrase_piece(SourceLine& line) {
    // Nothing pending means that the next argument is due. One of 2,000 characters gives 1,023,
    // then 977, and only the first piece counts as a start.
    const bool first_piece = pending_phrase_.empty();
    if (first_piece) {
        if (phrases_ == phrases_end_) return false;
        pending_phrase_ = *phrases_++;
        if (pending_phrase_.empty()) {
            line = {{}, {}, true, LineFeeds::possible};  // an empty argument: skipped like an empty line
            return true;
        }
    }
    // A phrase longer than a line is taken as several lines.
    const std::size_t length = std::min(pending_phrase_.size(), LINE_LIMIT);
    std::memcpy(buffer_.data(), pending_phrase_.data(), length);
    pending_phrase_.remove_prefix(length);
    const std::string_view text = text_in_buffer(length);
    line = {text, text_before_line_end(text), first_piece, LineFeeds::possible};
    return true;
}

}  // namespace quorbel
