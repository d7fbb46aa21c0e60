/*
 * Checks the text layer against real files, pipes and devices: CR LF becomes LF on the way in, and
 * LF becomes CR LF on the way out. Reading tests put raw bytes in a scratch file, attach one
 * shared reader to it and drain it as blocks, lines or pieces, comparing the result with literals
 * or with a simple cut of the decoded text. Writing tests run a callback on a writer and compare
 * the bytes that reach the file. The last tests cover failing descriptors and count the
 * truncations made when a file is created for writing.
 */
#include "platform/text_stream.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/files.hpp"
#include "platform/system_seam.hpp"
#include "support/run_program.hpp"
#include "support/test_names.hpp"

namespace platform {
namespace {

class TextStreams : public ::testing::Test {
protected:
    // A reader over a file holding exactly these bytes.
    TextReader& reader_over(const std::string& bytes) {
        // Every call reuses the same file name, handle and reader, so the returned reference
        // serves one input at a time. Helpers copy their results into strings before another call
        // attaches the reader to new bytes.
        directory_.write("in", bytes);
        file_ = open_for_reading((directory_ / "in").c_str()).file;
        reader_.attach(file_.fd());
        return reader_;
    }

    std::string decoded(const std::string& bytes) {
        TextReader& reader = reader_over(bytes);
        std::string all;
        // An empty block means the end of the input. Each block is consumed whole, after its bytes
        // have been copied.
        for (std::string_view block = reader.available(); !block.empty(); block = reader.available()) {
            all += block;
            reader.consume(block.size());
        }
        return all;
    }

    std::vector<std::string> lines(const std::string& bytes, std::size_t limit) {
        TextReader& reader = reader_over(bytes);
        std::vector<std::string> lines;
        std::vector<char> buffer(limit);
        std::size_t length = 0;
        while (reader.read_line(buffer, length)) lines.emplace_back(buffer.data(), length);
        return lines;
    }

    // The decoded text cut by hand: pieces of up to `limit` bytes, each ending after an LF.
    std::vector<std::string> plain_pieces(const std::string& bytes, std::size_t limit) {
        // Built on available() and consume() alone, so the expected pieces do not depend on
        // next_piece(), which they are there to check.
        const std::string text = decoded(bytes);
        std::vector<std::string> pieces;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t lf = text.find('\n', start);
            // The nearest of three ends wins: the limit, just past the next LF, or the end of the
            // text. "abcdef\n" with limit 3 gives "abc", "def" and "\n". The limit must be above
            // zero, or start would never advance.
            const std::size_t end = std::min({start + limit, lf == std::string::npos ? text.size() : lf + 1, text.size()});
            pieces.push_back(text.substr(start, end - start));
            start = end;
        }
        return pieces;
    }

    std::vector<std::string> pieces(const std::string& bytes, std::size_t limit) {
        TextReader& reader = reader_over(bytes);
        std::vector<std::string> pieces;
        std::vector<char> room(limit);
        // A piece may be a view into room, which the next call reuses, so each one is copied
        // before the loop goes on.
        for (std::string_view piece = reader.next_piece(room); !piece.empty(); piece = reader.next_piece(room))
            pieces.emplace_back(piece);
        return pieces;
    }

    std::string written(const std::function<void(TextWriter&)>& write) {
        {
            // The inner scope closes the file before it is read back, and the writer, declared
            // later, is destroyed before the handle whose descriptor it uses.
            FileHandle file = create_for_writing((directory_ / "out").c_str(), {}).file;
            TextWriter writer(file.fd(), false);
            write(writer);
            writer.flush();
        }
        return directory_.read("out");
    }

    TempDir directory_;
    // Owns the descriptor that reader_ reads through, so it has to stay open as long as the reader
    // is in use.
    FileHandle file_;
    TextReader reader_;
};

TEST_F(TextStreams, PiecesSeenInPlaceOrCopiedAreTheTextsPiecesAcrossTheBlockEdge) {
    // Lines about one piece long, ending in LF or CR LF, placed so that the
    // block edge falls everywhere in and around them.
    for (const std::size_t length : {126, 127, 128}) {
        for (const std::string end : {"\n", "\r\n"}) {
            // The long lines start shift bytes before the block edge. Two of them with CR LF ends
            // take 2 * (length + 2) bytes, so the largest shift puts the edge right after the
            // second line end.
            for (std::size_t shift = 0; shift <= 2 * length + 4; ++shift) {
                std::string bytes;
                for (std::size_t rest = STREAM_BLOCK_SIZE - shift; rest > 0;) {
                    const std::size_t filler = std::min<std::size_t>(rest, 50);
                    // The LF counts towards filler, so a last rest of 1 becomes a bare "\n" and
                    // the filler fills exactly STREAM_BLOCK_SIZE - shift bytes.
                    bytes += std::string(filler - 1, 'f') + "\n";
                    rest -= filler;
                }
                std::string long_line(length, 'x');
                long_line[length / 2] = '\r';  // a lone CR stays in the piece
                bytes += long_line + end + std::string(length, 'y') + end + std::string(length, 'z');
                SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(end.size()) +
                             "-byte ends, " + std::to_string(shift) + " bytes before the edge");
                // With limit 127, a line of 126 fits together with its LF, one of 127 leaves the
                // LF as a piece of its own, and one of 128 leaves its last byte and the LF.
                ASSERT_EQ(pieces(bytes, 127), plain_pieces(bytes, 127));
            }
        }
    }
}

TEST_F(TextStreams, ReadingDropsCrBeforeLfKeepsLoneCrAndStopsAtCtrlZ) {
    // Literals are split after \x1a because a following c, d or e would be read as another hex
    // digit. The explicit length 6 keeps the bytes after the embedded NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\n", "a\rb\n"},
        {"a\r\r\nb", "a\r\nb"},
        {"end\r", "end\r"},
        {"\r", "\r"},
        {"ab\x1a" "cd\r\n", "ab"},
        {"ab\r\x1a\n", "ab\r"},
        {"\x1a" "everything", ""},
        {std::string("x\ny\0z\n", 6), std::string("x\ny\0z\n", 6)},
        {"\x80\xff\r\n", "\x80\xff\n"},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(decoded(raw), expected) << testing_support::visible(raw);
}

TEST_F(TextStreams, CrLfSplitAcrossBlocksIsStillOneLineEnd) {
    // In turn, the CR LF ends the first block, straddles the edge, or opens the second block. A CR
    // at the very end of a block can be judged only once the next byte is known.
    for (const std::size_t before : {STREAM_BLOCK_SIZE - 2, STREAM_BLOCK_SIZE - 1, STREAM_BLOCK_SIZE}) {
        const std::string text(before, 'a');
        EXPECT_EQ(decoded(text + "\r\nb"), text + "\nb") << before;
        EXPECT_EQ(decoded(text + "\rb"), text + "\rb") << before;
    }
}

TEST_F(TextStreams, ReadLineHandsLongLinesOverInPieces) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(lines("one\ntwo\r\n\nlast", 8), (Lines{"one", "two", "", "last"}));
    // A line that exactly fills the buffer is not followed by an extra empty one.
    EXPECT_EQ(lines("12345678\nx\n", 8), (Lines{"12345678", "x"}));
    EXPECT_EQ(lines("123456789\n", 8), (Lines{"12345678", "9"}));
    EXPECT_EQ(lines("a\rb\n", 8), (Lines{"a\rb"}));
    // Empty input gives no lines at all, unlike an empty line, which gives "".
    EXPECT_EQ(lines("", 8), Lines{});
    EXPECT_EQ(lines("ab\x1a" "cd\n", 8), Lines{"ab"});
    const std::string long_line(1'023 * 2 + 5, 'k');
    EXPECT_EQ(lines(long_line + "\n", 1'023),
              (Lines{std::string(1'023, 'k'), std::string(1'023, 'k'), std::string(5, 'k')}));
}

TEST_F(TextStreams, ReadPieceStopsAfterTheLineEndOrTheLimit) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(pieces("ab\ncd", 127), (Pieces{"ab\n", "cd"}));
    // The LF counts towards the limit here, so it can come out alone, whereas read_line() leaves
    // it out.
    EXPECT_EQ(pieces("abcdef\n", 3), (Pieces{"abc", "def", "\n"}));
    EXPECT_EQ(pieces("ab\r\n", 127), (Pieces{"ab\n"}));
}

TEST_F(TextStreams, AFailedReadEndsTheInputAndDropsThePartLine) {
    TextReader& reader = reader_over("first\nsecond");
    std::array<char, 64> line{};
    std::size_t length = 0;
    arm_fault(FaultKind::read, 1, false);
    EXPECT_FALSE(reader.read_line(line, length));
    reset_faults();
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.error(), EIO);
    // The fault is already cleared, so this false shows that the reader stays ended after a
    // failure.
    EXPECT_FALSE(reader.read_line(line, length));
}

TEST_F(TextStreams, WritingTurnsEveryLfIntoCrLf) {
    EXPECT_EQ(written([](TextWriter& w) { w.write("a\nb\n\nc"); }), "a\r\nb\r\n\r\nc");
    EXPECT_EQ(written([](TextWriter& w) {
                  w.put('x');
                  w.put('\n');
                  w.pad(3, ' ');
                  w.line_end();
              }),
              "x\r\n   \r\n");
    // Long enough to run past two stream blocks before the line end comes.
    const std::string big(STREAM_BLOCK_SIZE * 2 + 7, 'z');
    EXPECT_EQ(written([&](TextWriter& w) { w.write(big + "\n"); }), big + "\r\n");
}

TEST(TextWriterFailures, AFullDiskIsAFailureAndAGoneReaderIsNot) {
    {
        // On Linux, every write to /dev/full fails with ENOSPC.
        FileHandle full{::open("/dev/full", O_WRONLY)};
        ASSERT_TRUE(full);
        TextWriter writer(full.fd(), false);
        writer.write("some text\n");
        EXPECT_FALSE(writer.flush());
        EXPECT_EQ(writer.error(), ENOSPC);
        EXPECT_FALSE(writer.reader_gone());
    }
    // With the read end closed, a write raises SIGPIPE, which would kill the test process by
    // default. Ignored, it leaves the write to fail with EPIPE. flush() returns false here as on
    // the full disk, and reader_gone() tells the two apart.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ::signal(SIGPIPE, SIG_IGN);
    TextWriter writer(ends[1], false);
    writer.write("nobody reads this\n");
    EXPECT_FALSE(writer.flush());
    EXPECT_TRUE(writer.reader_gone());
    ::close(ends[1]);
}

// A file made for writing is emptied only when it holds bytes: ext4 writes
// a file out to its disk at its close once it has been truncated to
// nothing, and the scratch files of a job (made new, soon removed) went to
// the disk so, half a gigabyte for ten million lines.
TEST(CreatingForWriting, OnlyAFileThatHoldsBytesIsTruncated) {
    TempDir directory;
    const std::string path = (directory / "out").string();
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::uint64_t truncations;
    };
    for (const Case& c : {Case{"a new file", std::nullopt, 0}, Case{"an empty file", "", 0}, Case{"a file with bytes", "old text", 1}}) {
        SCOPED_TRACE(c.what);
        // An optional holding "" still counts as set, so the empty file is really created, while
        // nullopt leaves no file there.
        if (c.before) directory.write("out", *c.before);
        // Taken after the setup write, so that only truncations made by create_for_writing() count
        // in the difference.
        const std::uint64_t before = calls_made(FaultKind::truncate);
        OpenResult created = create_for_writing(path.c_str(), {});
        ASSERT_TRUE(created.file);
        EXPECT_EQ(calls_made(FaultKind::truncate) - before, c.truncations);
        EXPECT_EQ(directory.read("out"), "");
        created.file = FileHandle{};
        // Removed so that the next case starts from its own state and not from this file.
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

}  // namespace
}  // namespace platform
