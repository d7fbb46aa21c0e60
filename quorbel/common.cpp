/*
 * Stores dictionary entries cut to a fixed width, and orders such entries without regard to letter
 * case.
 */
#include "common.hpp"

#include <algorithm>
#include <cstring>

namespace quorbel {

void RuleText::assign(std::string_view from) {
    const std::size_t length = std::min(from.size(), RULE_WIDTH);
    std::memcpy(text.data(), from.data(), length);
    // Always in range: an entry of 50 characters is cut to 40, and text[40] is the array's last
    // place.
    text[length] = '\0';
}

int compare_entries(const char* a, const char* b, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        const auto x = static_cast<unsigned char>(to_lower(a[i]));
        const auto y = static_cast<unsigned char>(to_lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace quorbel
