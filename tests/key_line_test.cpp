// A key line built in the writer's buffer is the key line written piece by
// piece, whatever the key, the line and where the buffer's block ends.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/text_stream.hpp"
#include "quorbel/common.hpp"
#include "quorbel/key_line.hpp"
#include "support/run_program.hpp"
#include "support/test_names.hpp"

namespace quorbel {
namespace {

std::string written(TempDir& directory, const std::function<void(platform::TextWriter&)>& write) {
    {
        platform::FileHandle file = platform::create_for_writing((directory / "out").c_str(), {}).file;
        platform::TextWriter writer(file.fd(), false);
        write(writer);
        writer.flush();
    }
    return directory.read("out");
}

TEST(KeyLines, BuiltInPlaceAreTheLinesWrittenInParts) {
    TempDir directory;
    const std::string codes = "0BFHJKLMNPRSTWXYAEIOU";
    std::string texts;  // lines of every shape, one after another
    for (std::size_t key_length = 0; key_length <= 21; ++key_length) {
        const std::string key = key_length == 21 ? codes.substr(0, 19) + "KS" : codes.substr(0, key_length);
        // Every short length, where the copies are of fixed widths, and some long ones.
        std::vector<std::size_t> lengths(41);
        std::iota(lengths.begin(), lengths.end(), std::size_t{0});
        lengths.insert(lengths.end(), {126, 127, 300, 1'023});
        for (const std::size_t length : lengths) {
            std::string line(length, 'n');
            for (std::size_t i = 0; i < length; ++i) line[i] = static_cast<char>('a' + i % 26);  // a byte out of place shows
            for (std::size_t i = 0; i < length; i += 7) line[i] = "\r\x80\xff =\t"[i % 6];
            // Enough lines that blocks of the buffer end inside many of them.
            const auto in_place = [&](platform::TextWriter& out) {
                for (int i = 0; i < 80; ++i) ASSERT_TRUE(build_key_line_in_place(out, key, line));
            };
            const auto in_parts = [&](platform::TextWriter& out) {
                for (int i = 0; i < 80; ++i) write_key_line_in_parts(out, key, line);
            };
            const std::string expected = written(directory, in_parts);
            ASSERT_EQ(written(directory, in_place), expected) << "key " << key_length << ", line " << length;
            ASSERT_EQ(written(directory, [&](platform::TextWriter& out) {
                          for (int i = 0; i < 80; ++i) write_key_line(out, key, line, LineFeeds::absent);
                      }),
                      expected);
        }
    }
}

TEST(KeyLines, AnLfInAPhraseBecomesALineEnd) {
    TempDir directory;
    EXPECT_EQ(written(directory, [](platform::TextWriter& out) { write_key_line(out, "SM0", "Smith\nJones"); }),
              "SM0                 =Smith\r\nJones\r\n");
}

}  // namespace
}  // namespace quorbel
