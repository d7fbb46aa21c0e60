// Text streams with DOS semantics over binary file descriptors.
//
// Reading: a CR directly before an LF is dropped, a lone CR stays in the data,
// and a Ctrl-Z byte (26) ends the data; the bytes before it still count.
// Writing: every LF goes out as CR LF.
//
// Streams attached with LineEnds::lf have none of that: every byte is data
// and a line end is LF, for the programs that follow today's conventions.
//
// Data moves to and from the system in whole blocks. A reader can be told to
// flush a writer before it waits for more input, so that a person typing at a
// terminal sees each answer before typing the next line.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

inline constexpr char CTRL_Z = 26;
inline constexpr std::size_t STREAM_BLOCK_SIZE = 64 * 1024;

enum class LineEnds { dos, lf };

class TextWriter;

class TextReader {
public:
    TextReader() = default;
    explicit TextReader(int fd, LineEnds convention = LineEnds::dos) { attach(fd, convention); }
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Starts reading fd from its current position; the reader does not own fd.
    void attach(int fd, LineEnds convention = LineEnds::dos);
    // Seeks fd back to its start and forgets what was buffered.
    bool rewind();
    void flush_before_waiting(TextWriter* writer) { flush_before_wait_ = writer; }

    // The next piece: up to room.size() characters, stopping after an LF
    // (which is kept); seen in place where it lies whole in the buffer, else
    // copied into `room`. Empty at the end of the data, or when a read failed.
    std::string_view next_piece(std::span<char> room);

    // One line without its LF into out; a line longer than out.size() is
    // handed over in pieces of out.size() characters. False at the end of
    // the data; a line cut short by a failed read is dropped.
    bool read_line(std::span<char> out, std::size_t& length);
    // Whether the last read_line handed over a piece that its line goes on after.
    bool mid_line() const { return mid_line_; }

    // The decoded bytes now buffered, after waiting for more when none are;
    // empty at the end of the data. consume() takes them.
    std::string_view available();
    // The decoded bytes buffered now, without waiting for more: maybe none.
    std::string_view buffered() const { return {buffer_.data() + begin_, end_ - begin_}; }
    // Whether the buffered bytes hold neither a NUL nor a CR: most blocks of
    // a list, in which then only an LF can end a line.
    bool buffered_free_of_nul_and_cr() const { return free_of_nul_and_cr_; }
    void consume(std::size_t count) { begin_ += count; }

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

private:
    bool refill();
    void note_nul_and_cr();
    std::size_t read_piece(std::span<char> out);  // next_piece, always copied

    int fd_ = -1;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool held_cr_ = false;  // a CR at the end of a block, its successor not yet seen
    bool at_end_ = false;
    bool mid_line_ = false;
    bool free_of_nul_and_cr_ = false;
    LineEnds convention_ = LineEnds::dos;
    int error_ = 0;
    TextWriter* flush_before_wait_ = nullptr;
    std::array<char, STREAM_BLOCK_SIZE> buffer_;  // left unfilled: only what is written is read
};

class TextWriter {
public:
    TextWriter() = default;
    TextWriter(int fd, bool flush_each_line, LineEnds convention = LineEnds::dos) {
        attach(fd, flush_each_line, convention);
    }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    ~TextWriter() { flush(); }

    void attach(int fd, bool flush_each_line, LineEnds convention = LineEnds::dos);
    void write(std::string_view text);  // LF becomes the line end
    // REQUIRES: text holds no LF.
    void write_unbroken(std::string_view text);
    // The bytes as they stand, LFs too: for text already made with this
    // writer's line ends (a writer of the lf convention's, made elsewhere).
    void write_verbatim(std::string_view text);
    void put(char c);
    // Room for `count` bytes in the buffer, flushing first when needed: the
    // caller fills them and then calls commit(count). Null when the writer
    // has failed or `count` is more than a buffer.
    char* reserve(std::size_t count) {
        // Inline for the writer's most frequent case: room in the buffer now.
        if (count <= buffer_.size() - used_ && error_ == 0 && fd_ >= 0) return buffer_.data() + used_;
        return reserve_after_flush(count);
    }
    void commit(std::size_t count) {
        used_ += count;
        if (flush_each_line_) flush();
    }
    void pad(std::size_t count, char c);
    void line_end();                    // CR LF, or LF
    bool flush();
    void detach();

    bool attached() const { return fd_ >= 0; }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    // The reading end of a pipe went away: not a failure, just the end.
    bool reader_gone() const;

private:
    void make_room(std::size_t count);
    char* reserve_after_flush(std::size_t count);

    int fd_ = -1;
    bool flush_each_line_ = false;
    LineEnds convention_ = LineEnds::dos;
    std::size_t used_ = 0;
    int error_ = 0;
    std::array<char, STREAM_BLOCK_SIZE> buffer_;  // left unfilled: only what is written is read
};

}  // namespace platform
