#include "rule_lookup.hpp"

#include "common.hpp"

namespace quorbel {

std::uint32_t RuleLookup::hash(std::string_view text) {
    std::uint32_t h = 2'166'136'261U;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(to_upper(c));
        h *= 16'777'619U;
    }
    return h;
}

bool RuleLookup::same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_upper(a[i]) != to_upper(b[i])) return false;
    }
    return true;
}

void RuleLookup::clear() {
    slots_.fill(Slot{});
    lengths_ = 0;
}

}  // namespace quorbel
