/*
 * Walks a dictionary's text line by line, tracking the section in force and how many entries each
 * section has had, and collects a warning wherever a line would be ignored, cut, split or read
 * with stray blanks. Section headers switch the state; other lines are judged as entries of the
 * current section. One line can give several warnings, while those about a table's limit or
 * entries before the first section are given once.
 */
#include "dictionary_warnings.hpp"

#include <array>
#include <cstddef>

#include "quorbel/common.hpp"
#include "quorbel/rule_dictionary.hpp"
#include "quorbel/rule_lookup.hpp"

namespace group {
namespace {

using quorbel::PAIR_TABLE_LIMIT;
using quorbel::TEXT_TABLE_LIMIT;
constexpr const auto& SECTIONS = quorbel::SECTION_HEADERS;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out += text;
    out += '\'';
    return out;
}

}  // namespace

std::vector<std::string> dictionary_warnings(std::string_view name, std::string_view text) {
    std::vector<std::string> warnings;
    std::size_t line_number = 0;
    // Takes line_number by reference, so a warning carries the number of the line being read when
    // it is called.
    const auto warn = [&](const std::string& what) {
        warnings.push_back(std::string(name) + ":" + std::to_string(line_number) + ": " + what);
    };
    // One past the last index stands for no section, so it must be tested before section indexes
    // entries or SECTIONS.
    constexpr std::size_t NO_SECTION = SECTIONS.size();
    std::size_t section = NO_SECTION;
    bool in_no_section_yet = true;
    bool told_of_entries_outside = false;
    std::array<std::size_t, SECTIONS.size()> entries{};
    std::array<bool, SECTIONS.size()> told_of_limit{};
    text = text.substr(0, text.find('\x1a'));  // Ctrl-Z ends a dictionary, as every text file quorbel reads
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (line_number == 1 && line.starts_with("\xef\xbb\xbf")) {
            warn("the file begins with a byte-order mark, which is read as text: the first line names no section");
            told_of_entries_outside = true;  // that says why the entries before a section are ignored
        }
        // A closing CR is allowed for, so a line of exactly the piece length that ends in CR LF
        // gives no warning. The test stands before the comment check, so long comments are told of
        // too.
        if (line.size() > quorbel::DICTIONARY_PIECE + (line.ends_with('\r') ? 1 : 0)) {
            warn("a line longer than " + std::to_string(quorbel::DICTIONARY_PIECE) +
                 " characters is read as several entries");
        }
        // As the dictionary is read: a comment in the first column, and the
        // line up to its first CR.
        if (line.starts_with('#')) continue;
        line = line.substr(0, line.find('\r'));
        if (line.empty()) continue;
        if (line.starts_with('[')) {
            section = NO_SECTION;
            in_no_section_yet = false;
            for (std::size_t i = 0; i < SECTIONS.size(); ++i) {
                if (quorbel::RuleLookup::same_text(line, SECTIONS[i])) section = i;
            }
            if (section == NO_SECTION) warn("unknown section " + quoted(line) + ": the entries under it are ignored");
            continue;
        }
        if (section == NO_SECTION) {
            // Entries under an unknown header are passed over silently, since the header has
            // already had its warning.
            if (in_no_section_yet && !told_of_entries_outside) {
                warn("entries before any section are ignored: " + quoted(line));
                told_of_entries_outside = true;
            }
            continue;
        }
        const bool pairs = SECTIONS[section] == "[sub]";
        // The count belongs to the section, not to its header line: a section opened twice goes on
        // from where it stood. With a limit of N, entry N + 1 gives the warning.
        if (++entries[section] > (pairs ? PAIR_TABLE_LIMIT : TEXT_TABLE_LIMIT) && !told_of_limit[section]) {
            warn("the " + std::string(SECTIONS[section]) + " section keeps its first " +
                 std::to_string(pairs ? PAIR_TABLE_LIMIT : TEXT_TABLE_LIMIT) + " entries: this one and the rest are ignored");
            told_of_limit[section] = true;
        }
        if (is_blank(line.front()) || is_blank(line.back())) {
            warn("blanks at the ends of an entry are part of it: " + quoted(line));
        }
        // Only the pair section splits at "=", and at the first one; elsewhere "=" is ordinary
        // text.
        const std::size_t equals = pairs ? line.find('=') : std::string_view::npos;
        // "a =b" has its "=" at 2 and a blank at 1, so it warns. The bounds tests cover "=b" and
        // "a=", which have nothing on one side.
        if (equals != std::string_view::npos &&
            ((equals > 0 && is_blank(line[equals - 1])) || (equals + 1 < line.size() && is_blank(line[equals + 1])))) {
            warn("blanks around '=' are part of the entry: " + quoted(line));
        }
        // With no "=", substr takes the whole line as from and to stays empty. The width then
        // applies to each side alone, so a pair may be longer than it in all.
        const std::string_view from = line.substr(0, equals);
        const std::string_view to = equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
        if (from.size() > quorbel::RULE_WIDTH || to.size() > quorbel::RULE_WIDTH) {
            warn("an entry is cut at " + std::to_string(quorbel::RULE_WIDTH) + " characters: " + quoted(line));
        }
    }
    return warnings;
}

}  // namespace group
