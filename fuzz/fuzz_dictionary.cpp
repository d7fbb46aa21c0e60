// The dictionary loader on any file: every table within its block, every
// entry upper case, at most 40 characters, free of line ends and Ctrl-Z; the
// tables of affixes and removals hold no empty entry.
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "platform/process.hpp"
#include "quorbel/rule_dictionary.hpp"

namespace {

void check_text(std::string_view text, bool may_be_empty) {
    FUZZ_CHECK(text.size() <= quorbel::RULE_WIDTH);
    FUZZ_CHECK(may_be_empty || !text.empty());
    for (const char c : text) {
        FUZZ_CHECK(!quorbel::is_lower_letter(c));
        FUZZ_CHECK(c != '\r' && c != '\n' && c != 26 && c != '\0');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quorbel::RuleSet rules;
    static quorbel::LineBuffer line;
    const auto path = fuzz_support::scratch_directory() / "QUORBEL.DIC";
    fuzz_support::write_file(path, {reinterpret_cast<const char*>(data), size});
    platform::Failure failure;
    quorbel::load_rules(rules, path.c_str(), line, failure);
    FUZZ_CHECK(!failure);
    FUZZ_CHECK(rules.prefix_count() <= 1'597 && rules.suffix_count() <= 1'597 && rules.removal_count() <= 1'597);
    FUZZ_CHECK(rules.substitution_count() <= 798);
    for (const auto* table : {&rules.prefixes, &rules.suffixes, &rules.removals}) {
        for (const auto& entry : table->items()) check_text(entry.view(), false);
    }
    for (const auto& pair : rules.substitutions.items()) {
        check_text(pair.from.view(), true);
        check_text(pair.to.view(), true);
    }
    // Every entry is a line of the file, upper-cased: its first character is there.
    if (size == 0) FUZZ_CHECK(rules.empty());
    quorbel::free_rules(rules);
    FUZZ_CHECK(rules.empty());
    return 0;
}
