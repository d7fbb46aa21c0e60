// Loads a RuleSet from dictionary text through a real file, as a run does.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "quorbel/common.hpp"
#include "quorbel/rule_dictionary.hpp"
#include "support/run_program.hpp"

namespace testing_support {

// The directory and its file are gone when this returns, so a caller keeps only what load_rules
// put into rules and the failure handed back. Tests of bad dictionaries look at that failure,
// since nothing here asserts on it.
inline platform::Failure load_rules_from_text(quorbel::RuleSet& rules, const std::string& text) {
    TempDir directory;
    directory.write("QUORBEL.DIC", text);
    quorbel::LineBuffer line{};
    platform::Failure failure;
    quorbel::load_rules(rules, (directory / "QUORBEL.DIC").c_str(), line, failure);
    return failure;
}

// Each entry becomes a string of its own, so the result stays valid after the table changes and
// compares directly with a list of literals.
inline std::vector<std::string> texts_of(const platform::BlockArray<quorbel::RuleText>& table) {
    std::vector<std::string> texts;
    for (const auto& entry : table.items()) texts.emplace_back(entry.view());
    return texts;
}

// Keeps the table's order and any duplicates, as a map would not.
inline std::vector<std::pair<std::string, std::string>> pairs_of(
    const platform::BlockArray<quorbel::SubstitutionPair>& table) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& pair : table.items()) pairs.emplace_back(pair.from.view(), pair.to.view());
    return pairs;
}

}  // namespace testing_support
