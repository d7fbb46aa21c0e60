#include "common.hpp"

#include <algorithm>
#include <cstring>

#include "platform/text_stream.hpp"

namespace quorbel {

void RuleText::assign(std::string_view from) {
    const std::size_t length = std::min(from.size(), RULE_WIDTH);
    std::memcpy(text.data(), from.data(), length);
    text[length] = '\0';
}

int compare_entries(const char* a, const char* b, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

void write_key_line(platform::TextWriter& out, std::string_view key, std::string_view line) {
    // Keys are codes and blanks only.
    out.write_unbroken(key);
    if (key.size() < KEY_WIDTH) out.pad(KEY_WIDTH - key.size(), ' ');
    out.put('=');
    out.write(line);
    out.line_end();
}

}  // namespace quorbel
