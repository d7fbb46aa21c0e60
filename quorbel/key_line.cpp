#include "key_line.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/text_stream.hpp"

namespace quorbel {

namespace {

// Copies up to 32 bytes with two fixed-width copies that overlap in the
// middle, reading and writing only the bytes given: keys and most names are
// that short, and a call to memcpy costs more than the copy.
void copy_short(char* to, std::string_view from) {
    const std::size_t n = from.size();
    const char* const source = from.data();
    const auto two = [&](auto width) {
        constexpr std::size_t W = decltype(width)::value;
        char head[W];
        char tail[W];
        std::memcpy(head, source, W);
        std::memcpy(tail, source + n - W, W);
        std::memcpy(to, head, W);
        std::memcpy(to + n - W, tail, W);
    };
    if (n >= 16) {
        if (n > 32) {
            std::memcpy(to, source, n);
        } else {
            two(std::integral_constant<std::size_t, 16>{});
        }
    } else if (n >= 8) {
        two(std::integral_constant<std::size_t, 8>{});
    } else if (n >= 4) {
        two(std::integral_constant<std::size_t, 4>{});
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = source[i];
    }
}

}  // namespace

bool build_key_line_in_place(platform::TextWriter& out, std::string_view key, std::string_view line) {
    const std::size_t key_columns = std::max(key.size(), KEY_WIDTH);
    const std::size_t size = key_columns + 1 + line.size() + 2;
    // The key's columns are first filled with blanks in one fixed-width
    // store, which needs a little more room than a short line takes.
    constexpr std::string_view BLANKS = "                        ";
    static_assert(BLANKS.size() >= KEY_WIDTH);
    char* at = out.reserve(std::max(size, BLANKS.size()));
    if (at == nullptr) return false;
    std::memcpy(at, BLANKS.data(), BLANKS.size());
    copy_short(at, key);
    at[key_columns] = '=';
    copy_short(at + key_columns + 1, line);
    at[size - 2] = '\r';
    at[size - 1] = '\n';
    out.commit(size);
    return true;
}

void write_key_line_in_parts(platform::TextWriter& out, std::string_view key, std::string_view line) {
    out.write_unbroken(key);  // keys are codes and blanks only
    if (key.size() < KEY_WIDTH) out.pad(KEY_WIDTH - key.size(), ' ');
    out.put('=');
    out.write(line);
    out.line_end();
}

void write_key_line(platform::TextWriter& out, std::string_view key, std::string_view line, LineFeeds line_feeds) {
    // Built in place when the line holds no LF of its own.
    const bool lf_free = line_feeds == LineFeeds::absent || std::memchr(line.data(), '\n', line.size()) == nullptr;
    if (lf_free && build_key_line_in_place(out, key, line)) return;
    write_key_line_in_parts(out, key, line);
}

}  // namespace quorbel
