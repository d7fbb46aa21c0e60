/*
 * Drains a LineSource opened in each of its three ways, on a list file, on the console and on
 * phrases, and compares what it gives with the lines expected. For the first two, the fixture
 * writes the input to a file and attaches its one reader to it; the source then works through the
 * fixture's buffer, and all_lines copies the lines out until the source ends. One test works out
 * the expected pieces in code, from the same bytes read plainly, while the end of the reader's
 * block is swept across the lines. The last calls the search for a line's end directly.
 */
#include "quorbel/line_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "quorbel/line_key.hpp"
#include "support/run_program.hpp"
#include "support/test_names.hpp"

namespace quorbel {
namespace {

// The defaulted comparison takes in all four fields, so a wrong flag or key text fails a test even
// where the text is right.
struct Seen {
    std::string text;
    std::string key_text;
    bool first_piece;
    LineFeeds line_feeds;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> all_lines(LineSource& source) {
    std::vector<Seen> seen;
    SourceLine line;
    // The same SourceLine is filled again on each round, so its texts are copied into strings
    // before the next call.
    while (source.next(line)) {
        seen.push_back({std::string(line.text), std::string(line.key_text), line.first_piece, line.line_feeds});
    }
    return seen;
}

class LineSources : public ::testing::Test {
protected:
    // Writes over the one file and attaches the one reader anew. A reference from an earlier call
    // is to the same reader and now reads the new bytes, so finish with the old input first.
    platform::TextReader& reader_over(const std::string& bytes) {
        directory_.write("in", bytes);
        file_ = platform::open_for_reading((directory_ / "in").c_str()).file;
        reader_.attach(file_.fd());
        return reader_;
    }

    // Declared first and so destroyed last, after the reader and the handle that use a file in it.
    TempDir directory_;
    platform::FileHandle file_;
    platform::TextReader reader_;
    LineBuffer buffer_{};
};

const std::string LONG(200, 'L');
// The explicit length of 20 keeps the bytes after the NUL, which a plain literal would lose. With
// their line ends, the lines take 7, 7, 4 and 2 bytes.
const std::string INPUT = std::string("Smith\r\nJo\0nes\nA\rB\n\r\n", 20) + LONG + "\n";

// The 200 bytes of LONG come as 127 and then 73, and both are marked as first pieces, as if each
// were a line of its own.
TEST_F(LineSources, AListFileGivesPiecesCutAtTheirFirstLineEnd) {
    LineSource source;
    source.read_list_file(reader_over(INPUT), buffer_);
    const std::vector<Seen> expected = {
        {"Smith", "Smith", true, LineFeeds::absent}, {"Jo", "Jo", true, LineFeeds::absent},
        {"A", "A", true, LineFeeds::absent},         {"", "", true, LineFeeds::absent},
        {LONG.substr(0, 127), LONG.substr(0, 127), true, LineFeeds::absent},
        {LONG.substr(127), LONG.substr(127), true, LineFeeds::absent},
    };
    EXPECT_EQ(all_lines(source), expected);
}

// A CR inside a line ends the key but stays in the text, so the third line is shown whole and
// keyed as A, where a list file drops the B.
TEST_F(LineSources, TheConsoleGivesLinesCutAtANulAndKeyedUpToACr) {
    // Longer than one LINE_LIMIT and shorter than two, so that two pieces are due, the second
    // marked as a continuation.
    const std::string very_long(1'100, 'V');
    LineSource source;
    source.read_console(reader_over(INPUT + very_long + "\n"), buffer_);
    const std::vector<Seen> expected = {
        {"Smith", "Smith", true, LineFeeds::absent},
        {"Jo", "Jo", true, LineFeeds::absent},
        {"A\rB", "A", true, LineFeeds::absent},
        {"", "", true, LineFeeds::absent},
        {LONG, LONG, true, LineFeeds::absent},
        {very_long.substr(0, LINE_LIMIT), very_long.substr(0, LINE_LIMIT), true, LineFeeds::absent},
        {very_long.substr(LINE_LIMIT), very_long.substr(LINE_LIMIT), false, LineFeeds::absent},
    };
    EXPECT_EQ(all_lines(source), expected);
}

// The key stops at the line feed while the text runs on past it. Phrases without a line feed are
// marked as possibly holding one too, since the mark goes with the kind of source.
TEST_F(LineSources, PhrasesMayHoldLineFeedsAndComeInPiecesOfALine) {
    std::string with_lf = "Smith\nJones", empty, nul = std::string("Jo\0nes", 6), very_long(1'030, 'V');
    // Pointers into the four strings, in the form of a program's arguments; the strings must stay
    // alive and unchanged until the source is drained.
    char* phrases[] = {with_lf.data(), empty.data(), nul.data(), very_long.data()};
    LineSource source;
    source.read_phrases(std::begin(phrases), std::end(phrases), buffer_);
    const std::vector<Seen> expected = {
        {"Smith\nJones", "Smith", true, LineFeeds::possible},
        {"", "", true, LineFeeds::possible},
        {"Jo", "Jo", true, LineFeeds::possible},  // an argument ends at its NUL anyway
        {very_long.substr(0, LINE_LIMIT), very_long.substr(0, LINE_LIMIT), true, LineFeeds::possible},
        {very_long.substr(LINE_LIMIT), very_long.substr(LINE_LIMIT), false, LineFeeds::possible},
    };
    EXPECT_EQ(all_lines(source), expected);
}

TEST_F(LineSources, AListFileGivesWhatPiecesReadAndCutGiveAcrossTheBlockEdge) {
    // Lines about one piece long, plain or with a lone CR or a NUL inside,
    // ending in LF or CR LF, placed so that the block edge falls everywhere
    // in and around them; the pieces the plain way reads, cut at their
    // first line end, are what the list file must give.
    for (const std::size_t length : {5, 127, 128}) {
        for (const std::string end : {"\n", "\r\n"}) {
            for (const char inside : {'x', '\r', '\0'}) {
                for (std::size_t shift = 0; shift <= length + 4; ++shift) {
                    std::string bytes;
                    // Filler lines of at most 50 bytes bring the odd line to shift bytes before
                    // the edge. The last takes what is left, down to a lone LF when one byte
                    // remains.
                    for (std::size_t rest = platform::STREAM_BLOCK_SIZE - shift; rest > 0;) {
                        const std::size_t filler = std::min<std::size_t>(rest, 50);
                        bytes += std::string(filler - 1, 'f') + "\n";
                        rest -= filler;
                    }
                    std::string odd(length, 'x');
                    odd[length / 2] = inside;
                    bytes += odd + end + std::string(length, 'y') + end + std::string(length, 'z');
                    SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(end.size()) +
                                 "-byte ends, " + std::to_string(int{inside}) + " inside, " +
                                 std::to_string(shift) + " bytes before the edge");
                    // The decoded text cut by hand into pieces, and each piece's text.
                    std::string text;
                    // This is the reader the list file is read through below, so the text is
                    // gathered in full before the reader is attached again.
                    platform::TextReader& plain = reader_over(bytes);
                    for (std::string_view block = plain.available(); !block.empty(); block = plain.available()) {
                        text += block;
                        plain.consume(block.size());
                    }
                    std::vector<std::string> expected;
                    for (std::size_t start = 0; start < text.size();) {
                        const std::size_t lf = text.find('\n', start);
                        // A piece ends after LIST_PIECE bytes, after its LF or with the text,
                        // whichever comes first. With pieces of 127 bytes, a line of 127 gives one
                        // full piece and then its LF alone, whose text is empty. The name hides
                        // the line ending of the outer loop.
                        const std::size_t end = std::min({start + LIST_PIECE, lf == std::string::npos ? text.size() : lf + 1, text.size()});
                        expected.emplace_back(text_before_line_end(std::string_view(text).substr(start, end - start)));
                        start = end;
                    }
                    LineSource source;
                    source.read_list_file(reader_over(bytes), buffer_);
                    std::vector<std::string> texts;
                    SourceLine line;
                    while (source.next(line)) texts.emplace_back(line.text);
                    ASSERT_EQ(texts, expected);
                }
            }
        }
    }
}

TEST(LineText, EndsBeforeTheFirstCrLfOrNul) {
    // The scan itself is the byte scan's (tested there): these are the bytes it is asked for.
    EXPECT_EQ(text_before_line_end("smith"), "smith");
    EXPECT_EQ(text_before_line_end("smith\rjones\n"), "smith");
    EXPECT_EQ(text_before_line_end("smith\njones\r"), "smith");
    EXPECT_EQ(text_before_line_end(std::string_view("ab\0" "cd\r", 6)), "ab");
    // Bytes near the line ends are no line ends.
    EXPECT_EQ(text_before_line_end("\x8d\x8a\x80\x0e\x0b\x01\xff\x8d\x8a ok\r").size(), 12u);
}

}  // namespace
}  // namespace quorbel
