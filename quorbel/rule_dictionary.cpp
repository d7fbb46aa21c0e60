#include "rule_dictionary.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/files.hpp"
#include "platform/text_stream.hpp"

namespace quorbel {
namespace {

// The sections of a dictionary, in the order of their headers.
enum class RuleSection : std::uint8_t { prefix, suffix, substitution, removal };
// Each table is one heap block, taken and given back in this order.
constexpr std::array<RuleSection, 4> BLOCK_ORDER = {RuleSection::substitution, RuleSection::removal,
                                                    RuleSection::prefix, RuleSection::suffix};

static_assert(TEXT_TABLE_LIMIT == 1'597 && PAIR_TABLE_LIMIT == 798);
static_assert(TEXT_TABLE_LIMIT < RuleLookup::SLOTS / 2);

// Entries of each section, by section.
using SectionCounts = std::array<std::size_t, SECTION_HEADERS.size()>;
constexpr std::size_t index_of(RuleSection section) { return static_cast<std::size_t>(section); }

std::optional<RuleSection> section_of_header(std::string_view piece) {
    for (std::size_t i = 0; i < SECTION_HEADERS.size(); ++i) {
        if (RuleLookup::same_text(piece, SECTION_HEADERS[i])) return static_cast<RuleSection>(i);
    }
    return std::nullopt;
}

std::size_t section_limit(RuleSection section) {
    return section == RuleSection::substitution ? PAIR_TABLE_LIMIT : TEXT_TABLE_LIMIT;
}

// Calls use(table) with the section's table, whichever its entry type.
template <class Use>
void with_table(RuleSet& rules, RuleSection section, Use use) {
    switch (section) {
        case RuleSection::prefix: use(rules.prefixes); break;
        case RuleSection::suffix: use(rules.suffixes); break;
        case RuleSection::substitution: use(rules.substitutions); break;
        case RuleSection::removal: use(rules.removals); break;
    }
}

void store_entry(RuleSet& rules, RuleSection section, std::size_t index, char* piece) {
    upcase_copy(piece, piece, 0);
    const std::string_view text{piece};
    if (section == RuleSection::substitution) {
        if (index >= rules.substitutions.size()) return;
        SubstitutionPair& pair = rules.substitutions.items()[index];
        const std::size_t equals = text.find('=');
        pair.from.assign(text.substr(0, equals));
        pair.to.assign(equals == std::string_view::npos ? text : text.substr(equals + 1));
        return;
    }
    with_table(rules, section, [&](auto& table) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(table)>, platform::BlockArray<RuleText>>) {
            if (index < table.size()) table.items()[index].assign(text);
        }
    });
}

// Calls on_entry(section, piece) for every entry of the file, from its start.
template <class OnEntry>
void scan_rules(platform::TextReader& file, std::span<char, LINE_BUFFER_SIZE> line, OnEntry on_entry) {
    std::optional<RuleSection> section;
    for (;;) {
        const std::string_view got = file.next_piece(line.first(DICTIONARY_PIECE));
        if (got.empty()) break;
        // The entry is cut and upper-cased where it stands, so it is taken into the line.
        if (got.data() != line.data()) std::memcpy(line.data(), got.data(), got.size());
        line[got.size()] = '\0';
        char* piece = line.data();
        if (piece[0] == '#') continue;
        cut_line_end(piece);
        if (piece[0] == '\0') continue;
        if (piece[0] == '[') {
            section = section_of_header(piece);
            continue;
        }
        if (section) on_entry(*section, piece);
    }
}

// The first pass: how many entries each section has.
SectionCounts count_entries(platform::TextReader& file, std::span<char, LINE_BUFFER_SIZE> line) {
    SectionCounts counts{};
    scan_rules(file, line, [&](RuleSection section, char*) { ++counts[index_of(section)]; });
    return counts;
}

// The second pass: the entries into the tables, as far as each has room.
// Returns the entries seen, by section.
SectionCounts store_entries(platform::TextReader& file, RuleSet& rules, std::span<char, LINE_BUFFER_SIZE> line) {
    SectionCounts seen{};
    scan_rules(file, line, [&](RuleSection section, char* piece) {
        store_entry(rules, section, seen[index_of(section)]++, piece);
    });
    return seen;
}

// Builds the lookups beside the tables again, after their entries changed.
void index_rules(RuleSet& rules) {
    ++rules.version;  // the entries may have changed since the last index
    const auto texts_of = [](const platform::BlockArray<RuleText>& table) {
        return [&table](std::size_t i) { return table.items()[i].view(); };
    };
    rules.prefix_lookup.build(rules.prefixes.size(), texts_of(rules.prefixes));
    rules.suffix_lookup.build(rules.suffixes.size(), texts_of(rules.suffixes), true);
    rules.removal_lookup.build(rules.removals.size(), texts_of(rules.removals));
    rules.substitution_lookup.build(rules.substitutions.size(),
                                    [&rules](std::size_t i) { return rules.substitutions.items()[i].from.view(); });

    using Part = RuleScreen::Part;
    rules.screen.clear(rules.prefix_count() + rules.suffix_count() + rules.removal_count() + rules.substitution_count());
    for (const RuleText& prefix : rules.prefixes.items()) rules.screen.add(Part::beginning, prefix.view());
    for (const RuleText& suffix : rules.suffixes.items()) rules.screen.add(Part::ending, suffix.view());
    for (const RuleText& removal : rules.removals.items()) rules.screen.add(Part::whole, removal.view());
    for (const SubstitutionPair& pair : rules.substitutions.items()) rules.screen.add(Part::whole, pair.from.view());
}

platform::TextReader dictionary_reader;

}  // namespace

void upcase_copy(const char* source, char* destination, std::size_t length) {
    if (length == 0) length = std::strlen(source);
    for (std::size_t i = 0; i < length; ++i) destination[i] = to_upper(source[i]);
}

void cut_line_end(char* line) {
    for (char* c = line; *c != '\0'; ++c) {
        if (*c == '\r' || *c == '\n' || *c == platform::CTRL_Z) {
            *c = '\0';
            return;
        }
    }
}

void free_rules(RuleSet& rules) {
    for (const RuleSection section : BLOCK_ORDER) with_table(rules, section, [](auto& table) { table.release(); });
    rules.prefix_lookup.clear();
    rules.suffix_lookup.clear();
    rules.removal_lookup.clear();
    rules.substitution_lookup.clear();
    rules.screen.clear(0);
    ++rules.version;
}

bool load_rules(RuleSet& rules, const char* path, std::span<char, LINE_BUFFER_SIZE> line,
                platform::Failure& failure) {
    free_rules(rules);
    // Anything but a regular file (a FIFO, a device) would block the run or
    // swallow its input: no dictionary, and words pass unchanged.
    const platform::OpenResult opened = platform::open_regular_for_reading(path);
    if (opened.failed()) {
        failure.note("opening", opened.error, path);
        return false;
    }
    if (!opened.file) return true;
    dictionary_reader.attach(opened.file.fd());

    const SectionCounts counts = count_entries(dictionary_reader, line);
    if (dictionary_reader.failed()) failure.note("reading", dictionary_reader.error(), path);
    // A table whose block cannot be had stays empty; the others still load.
    for (const RuleSection section : BLOCK_ORDER) {
        with_table(rules, section, [&](auto& table) {
            const std::size_t entries = std::min(counts[index_of(section)], section_limit(section));
            table = std::remove_reference_t<decltype(table)>::allocate(entries);
        });
    }
    if (rules.empty()) return true;

    if (!dictionary_reader.rewind()) {
        free_rules(rules);
        return true;
    }
    const SectionCounts filled = store_entries(dictionary_reader, rules, line);
    if (dictionary_reader.failed()) failure.note("reading", dictionary_reader.error(), path);
    // The file may have changed between the passes: keep only filled entries.
    for (const RuleSection section : BLOCK_ORDER) {
        with_table(rules, section, [&](auto& table) { table.shrink_to(filled[index_of(section)]); });
    }
    index_rules(rules);
    return true;
}

void rewrite_entries(RuleSet& rules, const std::function<void(RuleText&)>& rewrite) {
    for (auto* table : {&rules.prefixes, &rules.suffixes, &rules.removals}) {
        for (RuleText& entry : table->items()) rewrite(entry);
    }
    for (SubstitutionPair& pair : rules.substitutions.items()) {
        rewrite(pair.from);
        rewrite(pair.to);
    }
    index_rules(rules);
}

}  // namespace quorbel
