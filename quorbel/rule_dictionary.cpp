#include "rule_dictionary.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include "platform/files.hpp"
#include "platform/text_stream.hpp"

namespace quorbel {
namespace {

constexpr std::array<std::string_view, 4> SECTION_HEADERS = {"[prefix]", "[suffix]", "[sub]", "[remove]"};
constexpr std::size_t TEXT_TABLE_LIMIT = platform::MAX_BLOCK_SIZE / sizeof(RuleText);          // 1,597
constexpr std::size_t PAIR_TABLE_LIMIT = platform::MAX_BLOCK_SIZE / sizeof(SubstitutionPair);  // 798
static_assert(TEXT_TABLE_LIMIT == 1'597 && PAIR_TABLE_LIMIT == 798);
static_assert(TEXT_TABLE_LIMIT < RuleLookup::SLOTS / 2);

using SectionCounts = std::array<std::size_t, 4>;

bool same_ignoring_case(std::string_view a, std::string_view b) { return RuleLookup::same_text(a, b); }

RuleSection section_of_header(std::string_view piece) {
    for (std::size_t i = 0; i < SECTION_HEADERS.size(); ++i) {
        if (same_ignoring_case(piece, SECTION_HEADERS[i])) return static_cast<RuleSection>(i);
    }
    return SECTION_NONE;
}

std::size_t section_limit(RuleSection section) {
    return section == SECTION_SUB ? PAIR_TABLE_LIMIT : TEXT_TABLE_LIMIT;
}

platform::BlockArray<RuleText>* text_table(RuleSet& rules, RuleSection section) {
    switch (section) {
        case SECTION_PREFIX: return &rules.prefixes;
        case SECTION_SUFFIX: return &rules.suffixes;
        case SECTION_REMOVE: return &rules.removals;
        default: return nullptr;
    }
}

void store_entry(RuleSet& rules, RuleSection section, std::size_t index, char* piece) {
    upcase_copy(piece, piece, 0);
    if (section == SECTION_SUB) {
        if (index >= rules.substitutions.size()) return;
        SubstitutionPair& pair = rules.substitutions.items()[index];
        const std::string_view text{piece};
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            pair.from.assign(text);
            pair.to.assign(text);
        } else {
            pair.from.assign(text.substr(0, equals));
            pair.to.assign(text.substr(equals + 1));
        }
        return;
    }
    platform::BlockArray<RuleText>* table = text_table(rules, section);
    if (table != nullptr && index < table->size()) table->items()[index].assign(piece);
}

// One pass over the file from its start. Pass 0 counts each section's entries
// into `counts`; pass 1 stores them into the tables. Returns the entries seen.
SectionCounts scan_rules(platform::TextReader& file, int pass, RuleSet& rules,
                         std::span<char, LINE_BUFFER_SIZE> line) {
    SectionCounts running{};
    RuleSection section = SECTION_NONE;
    for (;;) {
        const std::size_t got = file.read_piece(line.first(DICTIONARY_PIECE));
        if (got == 0) break;
        line[got] = '\0';
        char* piece = line.data();
        if (piece[0] == '#') continue;
        cut_line_end(piece);
        if (piece[0] == '\0') continue;
        if (piece[0] == '[') {
            section = section_of_header(piece);
            continue;
        }
        if (section == SECTION_NONE) continue;
        const auto index = static_cast<std::size_t>(section);
        if (pass == 1) store_entry(rules, section, running[index], piece);
        ++running[index];
    }
    return running;
}

std::size_t capped(std::size_t count, RuleSection section) { return std::min(count, section_limit(section)); }

}  // namespace

void index_rules(RuleSet& rules) {
    const auto texts_of = [](const platform::BlockArray<RuleText>& table) {
        return [&table](std::size_t i) { return table.items()[i].view(); };
    };
    rules.prefix_lookup.build(rules.prefixes.size(), texts_of(rules.prefixes));
    rules.suffix_lookup.build(rules.suffixes.size(), texts_of(rules.suffixes), true);
    rules.removal_lookup.build(rules.removals.size(), texts_of(rules.removals));
    rules.substitution_lookup.build(rules.substitutions.size(),
                                    [&rules](std::size_t i) { return rules.substitutions.items()[i].from.view(); });
}

namespace {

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
    rules.substitutions.release();
    rules.removals.release();
    rules.prefixes.release();
    rules.suffixes.release();
    rules.prefix_lookup.clear();
    rules.suffix_lookup.clear();
    rules.removal_lookup.clear();
    rules.substitution_lookup.clear();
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

    const SectionCounts counts = scan_rules(dictionary_reader, 0, rules, line);
    if (dictionary_reader.failed()) failure.note("reading", dictionary_reader.error(), path);
    // A table whose block cannot be had stays empty; the others still load.
    rules.substitutions = platform::BlockArray<SubstitutionPair>::allocate(capped(counts[SECTION_SUB], SECTION_SUB));
    rules.removals = platform::BlockArray<RuleText>::allocate(capped(counts[SECTION_REMOVE], SECTION_REMOVE));
    rules.prefixes = platform::BlockArray<RuleText>::allocate(capped(counts[SECTION_PREFIX], SECTION_PREFIX));
    rules.suffixes = platform::BlockArray<RuleText>::allocate(capped(counts[SECTION_SUFFIX], SECTION_SUFFIX));
    if (rules.empty()) return true;

    if (!dictionary_reader.rewind()) {
        free_rules(rules);
        return true;
    }
    const SectionCounts filled = scan_rules(dictionary_reader, 1, rules, line);
    if (dictionary_reader.failed()) failure.note("reading", dictionary_reader.error(), path);
    // The file may have changed between the passes: keep only filled entries.
    rules.substitutions.shrink_to(filled[SECTION_SUB]);
    rules.removals.shrink_to(filled[SECTION_REMOVE]);
    rules.prefixes.shrink_to(filled[SECTION_PREFIX]);
    rules.suffixes.shrink_to(filled[SECTION_SUFFIX]);
    index_rules(rules);
    return true;
}

}  // namespace quorbel
