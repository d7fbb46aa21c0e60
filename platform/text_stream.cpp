/*
 * Reads and writes text through one buffer in each direction. The reader's methods take bytes
 * between begin_ and end_ and call refill when the two meet; unless the convention is
 * LineEnds::lf, refill also turns CR LF into LF and ends the text at CTRL_Z. The writer gathers
 * bytes up to used_, gives each LF the line end of its convention, and passes the buffer on in
 * flush. An error sticks until the next attach: the reader then stands at its end, and the writer
 * drops what it is given.
 */
#include "text_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "system_seam.hpp"

namespace platform {
namespace {

// Drops each CR that stands directly before an LF in the `length` bytes at
// `data`, moving the runs between CRs down over the gaps; returns the new
// length. A lone CR stays.
std::size_t drop_cr_before_lf(char* data, std::size_t length) {
    char* const stop = data + length;
    const auto next_cr = [stop](char* from) {
        return from < stop ? static_cast<char*>(std::memchr(from, '\r', static_cast<std::size_t>(stop - from))) : nullptr;
    };
    // Until the first CR is dropped, nothing moves. Take the 8 bytes a CR LF b CR c CR LF: the run
    // LF b moves from 2 to 1, CR c from 4 to 3 and the last LF from 7 to 5, which leaves 6 bytes,
    // a LF b CR c LF.
    char* out = nullptr;  // where the kept bytes go, once one CR has been dropped
    for (char* cr = next_cr(data); cr != nullptr;) {
        char* const following = next_cr(cr + 1);
        char* const run_end = following != nullptr ? following : stop;
        const bool dropped = cr + 1 < stop && cr[1] == '\n';
        if (dropped && out == nullptr) out = cr;
        if (out != nullptr) {
            char* const run_start = dropped ? cr + 1 : cr;
            // Source and target may overlap, the gap often being a single byte, so memcpy would
            // not do.
            std::memmove(out, run_start, static_cast<std::size_t>(run_end - run_start));
            out += run_end - run_start;
        }
        cr = following;
    }
    return out != nullptr ? static_cast<std::size_t>(out - data) : length;
}

}  // namespace

void TextReader::attach(int fd, LineEnds convention) {
    fd_ = fd;
    convention_ = convention;
    begin_ = end_ = 0;
    held_cr_ = false;
    // Without a descriptor the reader starts at its end, and refill never reaches system_read.
    at_end_ = fd < 0;
    mid_line_ = false;
    free_of_nul_and_cr_ = false;
    error_ = 0;
}

// A pipe or a terminal cannot seek: the result is false and the buffered bytes stay. On success
// attach also clears the end, so a text that stopped at CTRL_Z can be read again.
bool TextReader::rewind() {
    if (fd_ < 0 || system_lseek(fd_, 0, SEEK_SET) != 0) return false;
    attach(fd_, convention_);
    return true;
}

// Discards the buffer, so it may be called only once everything in it is taken. True means at
// least one byte is there. It loops because a read can leave nothing to give: a single CR is held
// back, and only the next read settles it.
bool TextReader::refill() {
    begin_ = end_ = 0;
    free_of_nul_and_cr_ = false;
    while (!at_end_) {
        // The read may wait for a person, who must first see what was written so far, such as a
        // prompt.
        if (flush_before_wait_ != nullptr) flush_before_wait_->flush();
        std::size_t length = 0;
        // The CR kept from the last read goes in front of the new bytes, so a pair split between
        // two reads is still seen: "abc" CR, then LF "def", gives "abc" and then LF "def".
        if (held_cr_) {
            buffer_[0] = '\r';
            length = 1;
            held_cr_ = false;
        }
        const ssize_t got = system_read(fd_, buffer_.data() + length, buffer_.size() - length);
        if (got < 0) {
            error_ = errno;
            at_end_ = true;
            return false;
        }
        // Under this convention CR and CTRL_Z are ordinary bytes. No CR is ever held back either,
        // so length is 0 here and the bytes start at the front of the buffer.
        if (convention_ == LineEnds::lf) {
            at_end_ = got == 0;
            end_ = static_cast<std::size_t>(got);
            note_nul_and_cr();
            return got > 0;
        }
        if (got == 0) {
            at_end_ = true;  // a CR held back at the very end is a lone CR
        } else {
            length += static_cast<std::size_t>(got);
            // The cut comes before the CRs are dropped: a CR that stood before CTRL_Z becomes the
            // last byte and is kept as a lone one.
            if (const void* z = std::memchr(buffer_.data(), CTRL_Z, length)) {
                length = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.data());
                at_end_ = true;
            }
        }
        length = drop_cr_before_lf(buffer_.data(), length);
        char* const data = buffer_.data();
        // Whether this CR belongs to a line end depends on a byte not read yet.
        if (!at_end_ && length > 0 && data[length - 1] == '\r') {
            held_cr_ = true;
            --length;
        }
        if (length > 0) {
            end_ = length;
            note_nul_and_cr();
            return true;
        }
    }
    return false;
}

// Looks at the buffer from its start to end_, so end_ must be set first; the answer holds until
// the next refill.
void TextReader::note_nul_and_cr() {
    free_of_nul_and_cr_ = std::memchr(buffer_.data(), '\0', end_) == nullptr &&
                          std::memchr(buffer_.data(), '\r', end_) == nullptr;
}

// Takes nothing: begin_ stays, and a second call gives the same bytes. The view lasts until the
// next refill; an empty one means the end or an error.
std::string_view TextReader::available() {
    if (begin_ == end_ && !refill()) return {};
    return {buffer_.data() + begin_, end_ - begin_};
}

std::size_t TextReader::read_piece(std::span<char> out) {
    std::size_t length = 0;
    while (length < out.size()) {
        // At the end of the text the bytes copied so far are a last piece without LF; after an
        // error they are given up.
        if (begin_ == end_ && !refill()) return failed() ? 0 : length;
        const char* from = buffer_.data() + begin_;
        std::size_t take = std::min(end_ - begin_, out.size() - length);
        const void* lf = std::memchr(from, '\n', take);
        if (lf != nullptr) take = static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
        std::memcpy(out.data() + length, from, take);
        length += take;
        begin_ += take;
        if (lf != nullptr) break;
    }
    return length;
}

// Avoids a copy when the buffer already holds the whole piece, and copies into room only when the
// piece may run on into the next refill. The result can thus point into either, and must be used
// before the next read. With room for 80 and 200 bytes buffered, an LF at index 30 gives 31 bytes,
// and no LF among the first 80 gives 80.
std::string_view TextReader::next_piece(std::span<char> room) {
    const std::size_t available = end_ - begin_;
    const char* from = buffer_.data() + begin_;
    if (available >= room.size()) {
        const void* lf = std::memchr(from, '\n', room.size());
        const std::size_t take =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1 : room.size();
        begin_ += take;
        return {from, take};
    }
    if (const void* lf = std::memchr(from, '\n', available)) {
        const std::size_t take = static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
        begin_ += take;
        return {from, take};
    }
    return {room.data(), read_piece(room)};
}

// The LF is taken but not copied, so an empty line is true with length 0, while false means the
// end or an error. A last line without LF still counts as a line.
bool TextReader::read_line(std::span<char> out, std::size_t& length) {
    length = 0;
    mid_line_ = false;
    for (;;) {
        if (begin_ == end_ && !refill()) return length > 0 && !failed();
        const char* from = buffer_.data() + begin_;
        std::size_t take = std::min(end_ - begin_, out.size() - length);
        if (const void* lf = std::memchr(from, '\n', take)) {
            take = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
            std::memcpy(out.data() + length, from, take);
            length += take;
            begin_ += take + 1;
            return true;
        }
        std::memcpy(out.data() + length, from, take);
        length += take;
        begin_ += take;
        if (length == out.size()) {
            // A line exactly as long as the piece keeps its LF with it,
            // rather than giving an empty piece after it.
            if (begin_ == end_) refill();
            // With room for 5, "hello" LF is one whole line, but "hello!" gives "hello" with
            // mid_line_ set, and "!" on the next call. If the refill failed, begin_ and end_ are
            // both 0 and this test reads nothing; the piece is still returned, and error_ keeps
            // the failure.
            if (begin_ < end_ && buffer_[begin_] == '\n') {
                ++begin_;
            } else {
                mid_line_ = true;
            }
            return true;
        }
    }
}

void TextWriter::attach(int fd, bool flush_each_line, LineEnds convention) {
    fd_ = fd;
    convention_ = convention;
    flush_each_line_ = flush_each_line;
    // Bytes not yet flushed are dropped here, so a writer in use must be flushed or detached
    // first.
    used_ = 0;
    error_ = 0;
}

void TextWriter::detach() {
    flush();
    // The descriptor is not closed, only forgotten; later writes are dropped. An error from the
    // last flush stays in error_.
    fd_ = -1;
}

bool TextWriter::flush() {
    if (fd_ < 0 || used_ == 0) return !failed();
    // After a first error nothing more goes out, so the output has no gap in its middle. The
    // buffer is emptied all the same, which leaves room for callers that do not look at the
    // result.
    if (error_ == 0) error_ = system_write_all(fd_, buffer_.data(), used_);
    used_ = 0;
    return error_ == 0;
}

// count must not exceed the buffer's size. A flush that fails makes room too, so put and line_end
// can store their bytes without a second look at error_.
void TextWriter::make_room(std::size_t count) {
    if (buffer_.size() - used_ < count) flush();
}

void TextWriter::write(std::string_view text) {
    if (error_ != 0 || fd_ < 0) return;
    while (!text.empty()) {
        const void* lf = std::memchr(text.data(), '\n', text.size());
        const std::size_t run =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        std::size_t copied = 0;
        while (copied < run) {
            // Flushed only when another byte needs the room, so text that just fills the buffer
            // stays in it.
            if (used_ == buffer_.size()) flush();
            if (error_ != 0) return;
            const std::size_t take = std::min(run - copied, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, text.data() + copied, take);
            used_ += take;
            copied += take;
        }
        if (lf == nullptr) return;
        line_end();
        text.remove_prefix(run + 1);
    }
}

// Gives room for count bytes in one stretch, or null after an error, without a descriptor, or when
// count exceeds the whole buffer. used_ does not move here, so the bytes put there do not yet
// count as written.
char* TextWriter::reserve_after_flush(std::size_t count) {
    if (error_ != 0 || fd_ < 0 || count > buffer_.size()) return nullptr;
    make_room(count);
    return error_ == 0 ? buffer_.data() + used_ : nullptr;
}

// For text without LF: one copied by the short way would get neither its CR nor the flush at the
// line's end. Text that does not fit goes through write, which splits it over flushes.
void TextWriter::write_unbroken(std::string_view text) {
    if (error_ != 0 || fd_ < 0) return;
    if (text.size() <= buffer_.size() - used_) {
        if (text.empty()) return;  // an empty view may have no data at all, which memcpy may not be given
        std::memcpy(buffer_.data() + used_, text.data(), text.size());
        used_ += text.size();
        return;
    }
    write(text);
}

// Each byte goes out as it is: an LF gets no CR and causes no flush.
void TextWriter::write_verbatim(std::string_view text) {
    while (!text.empty() && error_ == 0 && fd_ >= 0) {
        if (used_ == buffer_.size()) flush();
        if (error_ != 0) return;
        const std::size_t take = std::min(text.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, text.data(), take);
        used_ += take;
        text.remove_prefix(take);
    }
}

void TextWriter::put(char c) {
    if (c == '\n') {
        line_end();
        return;
    }
    if (error_ != 0 || fd_ < 0) return;
    make_room(1);
    buffer_[used_++] = c;
}

void TextWriter::pad(std::size_t count, char c) {
    if (error_ != 0 || fd_ < 0) return;
    while (count > 0) {
        if (used_ == buffer_.size()) flush();
        if (error_ != 0) return;
        // Filled in stretches, so count may be larger than the buffer. An LF given as c would not
        // be translated.
        const std::size_t take = std::min(count, buffer_.size() - used_);
        std::memset(buffer_.data() + used_, c, take);
        used_ += take;
        count -= take;
    }
}

void TextWriter::line_end() {
    if (error_ != 0 || fd_ < 0) return;
    // Room for both bytes at once, so a flush never falls between CR and LF.
    make_room(2);
    if (convention_ == LineEnds::dos) buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
    if (flush_each_line_) flush();
}

// EPIPE can be seen only while SIGPIPE is ignored, as prepare_standard_streams arranges; otherwise
// the signal would end the program first.
bool TextWriter::reader_gone() const { return error_ == EPIPE; }

}  // namespace platform
