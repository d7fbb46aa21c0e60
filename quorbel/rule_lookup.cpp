#include "rule_lookup.hpp"

#include "quorbel/letters.hpp"

namespace quorbel {

std::uint32_t RuleLookup::hash(std::string_view text, bool backwards) {
    std::uint32_t h = HASH_START;
    if (backwards) {
        for (auto c = text.rbegin(); c != text.rend(); ++c) h = hash_step(h, *c);
    } else {
        for (const char c : text) h = hash_step(h, c);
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
    if (!built_) return;
    slots_.fill(Slot{});
    filter_.fill(0);
    end_bytes_.fill(0);
    lengths_ = 0;
    built_ = false;
}

}  // namespace quorbel
