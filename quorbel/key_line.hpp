// Key line: the key, left-justified and padded with blanks to KEY_WIDTH
// columns, "=", the line as read, a line end. A 21-character key (one ending
// in the two-letter code "KS") is written whole, so its "=" stands in column 22.
#pragma once

#include <string_view>

#include "quorbel/common.hpp"

namespace platform {
class TextWriter;
}

namespace quorbel {

// Writes one key line (see the top of this file). A line from the console or
// a list file never holds an LF; a phrase argument may.
enum class LineFeeds { absent, possible };
void write_key_line(platform::TextWriter& out, std::string_view key, std::string_view line,
                    LineFeeds line_feeds = LineFeeds::possible);
// The two ways it takes: the whole line built in the writer's buffer (false
// when there is no room: nothing is written then), or piece by piece through
// the writer, which turns an LF into its line end.
// REQUIRES for the first: the line holds no LF.
bool build_key_line_in_place(platform::TextWriter& out, std::string_view key, std::string_view line);
void write_key_line_in_parts(platform::TextWriter& out, std::string_view key, std::string_view line);

}  // namespace quorbel
