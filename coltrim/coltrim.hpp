// coltrim: copies a file, or standard input, to standard output without the
// first N characters of every line.
//
//   coltrim [file] [N]      (either order; the first argument is always tried
//                            as a file first)
//
// Every CR is dropped, a NUL byte becomes a blank, Ctrl-Z ends the input, and
// every line, the last one too, ends in CR LF. A line longer than CHUNK_LIMIT
// characters is trimmed piece by piece: each 8,192-character piece loses its
// first N characters, and only the line's end writes a line end.
//
// Exit status: 0, or 2 when a read or write failed (one line on standard error).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
class TextReader;
class TextWriter;
}  // namespace platform

namespace coltrim {

inline constexpr std::size_t CHUNK_LIMIT = 8'192;

// Leading blanks and tabs, an optional sign, digits; saturates at the
// signed 16-bit bounds; 0 when there are no digits.
std::int16_t read_count(const char* text);

void trim_stream(platform::TextReader& in, platform::TextWriter& out, std::int16_t skip);

int run_coltrim(int argc, char** argv);

}  // namespace coltrim
