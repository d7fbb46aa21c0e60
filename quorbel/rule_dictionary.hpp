// The rule dictionary QUORBEL.DIC, a text file of four sections:
//
//   # a comment (only in the first column)
//   [prefix]     word beginnings to strip, the first that fits
//   [suffix]     word endings to strip, the first that fits
//   [sub]        FROM=TO whole-word replacements; FROM alone maps to itself,
//                FROM= drops the word
//   [remove]     whole words to drop
//
// Headers compare whole and case-free; any other line beginning with "[" ends
// the section, and lines outside a section are ignored. Entries are upper-cased
// (ASCII only) and cut to 40 characters, blanks kept. The file is read in
// pieces of 127 characters, each piece a line of its own, twice: once to count
// the entries, once to fill tables of exactly that size. A table keeps its
// first 1,597 entries (798 pairs), the most one heap block holds.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "platform/process.hpp"
#include "quorbel/common.hpp"

namespace quorbel {

inline constexpr const char* DICTIONARY_NAME = "QUORBEL.DIC";
inline constexpr std::size_t DICTIONARY_PIECE = 127;
// The headers of the sections, in the order of their tables.
inline constexpr std::array<std::string_view, 4> SECTION_HEADERS = {"[prefix]", "[suffix]", "[sub]", "[remove]"};
// The entries a table keeps: a table of prefixes, suffixes or removals
// (1,597), and the table of substitution pairs (798).
inline constexpr std::size_t TEXT_TABLE_LIMIT = platform::MAX_BLOCK_SIZE / sizeof(RuleText);
inline constexpr std::size_t PAIR_TABLE_LIMIT = platform::MAX_BLOCK_SIZE / sizeof(SubstitutionPair);

// Replaces what `rules` held. A missing, unreadable or empty file, or one
// that is not a regular file, leaves it empty without a word; a file that
// exists but fails to open for a passing reason, or a read that fails
// part-way, is noted in `failure`. False when the file failed to open: the
// run cannot go on as the user meant it. `line` is scratch for the file's pieces.
bool load_rules(RuleSet& rules, const char* path, std::span<char, LINE_BUFFER_SIZE> line,
                platform::Failure& failure);
void free_rules(RuleSet& rules);
// Rewrites every entry of every table (both texts of a substitution) in
// place, then builds the lookups beside the tables again.
void rewrite_entries(RuleSet& rules, const std::function<void(RuleText&)>& rewrite);

// Copies `length` characters (0: the whole of source) upper-cased; no terminator.
void upcase_copy(const char* source, char* destination, std::size_t length);
// Terminates the line at its first CR, LF or Ctrl-Z.
void cut_line_end(char* line);

}  // namespace quorbel
