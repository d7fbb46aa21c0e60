/*
 * Loads rule dictionaries from text held in memory and compares the four tables of the resulting
 * RuleSet with expected entries. A parameterised table of small inputs covers the format, and
 * separate tests cover long lines, full tables, reloading, a missing file and injected faults. The
 * helpers texts_of and pairs_of turn tables into plain vectors, so one comparison checks content,
 * order and count together. Armed faults live outside the RuleSet, so the tests that arm one reset
 * it right after the load.
 */
#include "quorbel/rule_dictionary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/system_seam.hpp"
#include "support/gcc_warnings.hpp"
#include "support/rules_from_text.hpp"

namespace quorbel {
namespace {

using testing_support::load_rules_from_text;
using testing_support::pairs_of;
using testing_support::texts_of;
using Texts = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// One input text and the tables it must produce. The text is a std::string so that it can hold NUL
// bytes; expected entries are written as stored, upper-cased and cut to 40 characters.
struct DictionaryCase {
    const char* name;
    std::string text;
    Texts prefixes;
    Texts suffixes;
    Pairs substitutions;
    Texts removals;
};

// GoogleTest prints a parameter through this operator when a case fails, which gives the name in
// place of a dump of the object's bytes.
std::ostream& operator<<(std::ostream& out, const DictionaryCase& c) { return out << c.name; }

// Input of 50 letters and the 40 upper-case letters that must remain of it.
const std::string A50(50, 'a');
const std::string A40(40, 'A');

// Expected tables stand in the order prefixes, suffixes, substitutions, removals, whatever the
// order of sections in the text. An unknown header still closes the open section: with "[remove] "
// and its trailing blank, "mrs" lands nowhere, and only the next exact "[remove]" lets "DR" in.
std::vector<DictionaryCase> dictionary_cases() {
    // The NUL case passes its length because a plain literal would stop at the first NUL: 9 bytes
    // of header, 5 of "mr\0s\n" and 3 of "\0x\n" make 17. Where sides are cut on their own, the
    // "=" stands behind 50 letters, so cutting the whole line to 40 first would lose it.
    return {
        {"EmptyFile", "", {}, {}, {}, {}},
        {"CommentsAndHeadersOnly", "# nothing\n[prefix]\n[suffix]\n# more\n[sub]\n[remove]\n", {}, {}, {}, {}},
        {"LinesBeforeTheFirstHeaderAreIgnored", "mr\n=x\n[remove]\nmrs\n", {}, {}, {}, {"MRS"}},
        {"HeadersAreCaseFree", "[PREFIX]\nmc\n[Suffix]\nson\n[SUB]\nbill=william\n[ReMoVe]\nthe\n",
         {"MC"}, {"SON"}, {{"BILL", "WILLIAM"}}, {"THE"}},
        {"AHeaderWithATrailingBlankEndsTheSection", "[remove]\nmr\n[remove] \nmrs\n[remove]\ndr\n", {}, {}, {}, {"MR", "DR"}},
        {"APluralHeaderEndsTheSection", "[prefix]\nmc\n[prefixes]\nmac\n", {"MC"}, {}, {}, {}},
        {"AnyBracketLineEndsTheSection", "[remove]\nmr\n[mr]\nmrs\n", {}, {}, {}, {"MR"}},
        {"ABracketLineInsideSubIsAHeader", "[sub]\n[bill]=william\nbob=robert\n", {}, {}, {}, {}},
        {"SubSplitsAtTheFirstEquals", "[sub]\na=b=c\n", {}, {}, {{"A", "B=C"}}, {}},
        {"SubWithoutEqualsMapsAWordToItself", "[sub]\nbill\nbill=william\n", {}, {}, {{"BILL", "BILL"}, {"BILL", "WILLIAM"}}, {}},
        {"SubWithTrailingEqualsHasAnEmptyTo", "[sub]\njr=\n", {}, {}, {{"JR", ""}}, {}},
        {"SubWithLeadingEqualsHasAnEmptyFrom", "[sub]\n=x\n", {}, {}, {{"", "X"}}, {}},
        {"EntriesAreUpperCasedAsciiOnlyAndKeepTheirBlanks", "[remove]\n mr \nd\xE9j\xE0\n", {}, {}, {}, {" MR ", "D\xE9J\xE0"}},
        {"EntriesAreCutToFortyCharacters", "[prefix]\n" + A50 + "\n", {A40}, {}, {}, {}},
        {"SubSidesAreCutOnTheirOwn", "[sub]\n" + A50 + "=b\nx=" + A50 + "\n", {}, {}, {{A40, "B"}, {"X", A40}}, {}},
        {"AHashAfterTheFirstColumnIsText", "[remove]\na#b\n", {}, {}, {}, {"A#B"}},
        {"ARepeatedHeaderAppendsInFileOrder", "[remove]\na\n[prefix]\np\n[remove]\nb\n", {"P"}, {}, {}, {"A", "B"}},
        {"CrLfLineEnds", "[remove]\r\nmr\r\nmrs\r\n", {}, {}, {}, {"MR", "MRS"}},
        {"ALoneCrEndsTheEntry", "[remove]\nmr\rs\n", {}, {}, {}, {"MR"}},
        {"CtrlZEndsTheFile", "[remove]\nmr\nmrs\x1a\ndr\n", {}, {}, {}, {"MR", "MRS"}},
        {"ANulEndsTheLine", std::string("[remove]\nmr\0s\n\0x\n", 17), {}, {}, {}, {"MR"}},
        {"EmptyLinesAreSkipped", "[remove]\n\n\r\nmr\n", {}, {}, {}, {"MR"}},
    };
}

class DictionaryLoading : public ::testing::TestWithParam<DictionaryCase> {};

// All four tables are compared in each case, so an entry that lands in the wrong section fails
// twice: missing in one table, surplus in another.
TEST_P(DictionaryLoading, FillsTheTables) {
    const DictionaryCase& c = GetParam();
    RuleSet rules;
    EXPECT_FALSE(load_rules_from_text(rules, c.text));
    EXPECT_EQ(texts_of(rules.prefixes), c.prefixes);
    EXPECT_EQ(texts_of(rules.suffixes), c.suffixes);
    EXPECT_EQ(pairs_of(rules.substitutions), c.substitutions);
    EXPECT_EQ(texts_of(rules.removals), c.removals);
    free_rules(rules);
}

// The case name becomes part of the test name, so it must be unique here and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Format, DictionaryLoading, ::testing::ValuesIn(dictionary_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DictionaryPieces, LongLinesArriveAsPiecesOf127Characters) {
    const std::string first(127, 'b');
    // One set serves all four loads below, which works because each load replaces what the last
    // one left.
    RuleSet rules;
    // 127 characters: one entry, and the LF behind it an empty piece.
    load_rules_from_text(rules, "[remove]\n" + first + "\nz\n");
    EXPECT_EQ(texts_of(rules.removals), (Texts{std::string(40, 'B'), "Z"}));
    // 200 characters: two entries, 127 and 73 characters, each cut to 40.
    load_rules_from_text(rules, "[remove]\n" + first + std::string(73, 'c') + "\n");
    EXPECT_EQ(texts_of(rules.removals), (Texts{std::string(40, 'B'), std::string(40, 'C')}));
    // A continuation piece that begins with "#" is a comment, with "[" a header.
    load_rules_from_text(rules, "[remove]\n" + first + "#comment\nz\n");
    // "Z" is still a removal: a comment piece does not close the section.
    EXPECT_EQ(texts_of(rules.removals), (Texts{std::string(40, 'B'), "Z"}));
    load_rules_from_text(rules, "[remove]\n" + first + "[prefix]\nz\n");
    EXPECT_EQ(texts_of(rules.removals), (Texts{std::string(40, 'B')}));
    EXPECT_EQ(texts_of(rules.prefixes), (Texts{"Z"}));
    free_rules(rules);
}

// Offers more entries than fit and checks that the surplus at the end is dropped, not the start.
// Of 1,600 removals R0 to R1596 stay; of 800 substitutions S0 to S797 stay.
TEST(DictionaryLimits, TablesKeepTheirFirstEntriesUpToOneBlock) {
    std::string text = "[remove]\n";
    GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    for (int i = 0; i < 1'600; ++i) text += "r" + std::to_string(i) + "\n";
    GCC_RESTRICT_FALSE_POSITIVE_END
    text += "[sub]\n";
    GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    for (int i = 0; i < 800; ++i) text += "s" + std::to_string(i) + "=t\n";
    GCC_RESTRICT_FALSE_POSITIVE_END
    for (const std::size_t more : {0, 1}) {
        // The first round offers exactly 1,597 prefixes and the second 1,598, with the same result
        // expected. They come last in the text, so they also show that two overfull tables do not
        // stop the load.
        std::string prefixes = "[prefix]\n";
        GCC_RESTRICT_FALSE_POSITIVE_BEGIN
        for (std::size_t i = 0; i < 1'597 + more; ++i) prefixes += "p" + std::to_string(i) + "\n";
        GCC_RESTRICT_FALSE_POSITIVE_END
        RuleSet rules;
        load_rules_from_text(rules, text + prefixes);
        EXPECT_EQ(rules.prefix_count(), 1'597u);
        EXPECT_EQ(rules.prefixes.items().back().view(), "P1596");
        EXPECT_EQ(rules.removal_count(), 1'597u);
        EXPECT_EQ(rules.removals.items().front().view(), "R0");
        EXPECT_EQ(rules.removals.items().back().view(), "R1596");
        EXPECT_EQ(rules.substitution_count(), 798u);
        EXPECT_EQ(rules.substitutions.items().back().from.view(), "S797");
        free_rules(rules);
    }
}

TEST(DictionaryLifecycle, ASecondLoadReplacesTheFirstAndFreeEmpties) {
    RuleSet rules;
    load_rules_from_text(rules, "[remove]\na\nb\n");
    load_rules_from_text(rules, "[prefix]\nc\n");
    // The second text has no [remove] section, so this table is empty only if a load clears the
    // tables it does not fill.
    EXPECT_EQ(texts_of(rules.removals), Texts{});
    EXPECT_EQ(texts_of(rules.prefixes), Texts{"C"});
    free_rules(rules);
    EXPECT_TRUE(rules.empty());
    // Freeing a set that is already free must change nothing.
    free_rules(rules);
    EXPECT_TRUE(rules.empty());
}

TEST(DictionaryLifecycle, AMissingFileLeavesTheSetEmpty) {
    RuleSet rules;
    LineBuffer line{};
    platform::Failure failure;
    // Filled first, so that the empty set below shows the failed open cleared it. A missing
    // dictionary counts as no rules, not as a failure.
    load_rules_from_text(rules, "[remove]\na\n");
    load_rules(rules, "/nonexistent/QUORBEL.DIC", line, failure);
    EXPECT_TRUE(rules.empty());
    EXPECT_FALSE(failure);
}

TEST(DictionaryFaults, ATableWithoutABlockStaysEmptyAndTheOthersLoad) {
    const std::string text = "[prefix]\np\n[suffix]\ns\n[sub]\na=b\n[remove]\nr\n";
    // Blocks are requested in the order substitutions, removals, prefixes, suffixes.
    const std::vector<std::size_t> expected_sizes[] = {{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}};
    for (std::uint64_t failing = 1; failing <= 4; ++failing) {
        RuleSet rules;
        // With false only the allocation of that number fails; with true, as further down, the
        // later ones fail too.
        platform::arm_fault(platform::FaultKind::allocation, failing, false);
        load_rules_from_text(rules, text);
        platform::reset_faults();
        // Listed in request order, so the zero moves with the failing number: for 2 the sizes are
        // {1, 0, 1, 1}.
        const std::vector<std::size_t> sizes = {rules.substitution_count(), rules.removal_count(),
                                                rules.prefix_count(), rules.suffix_count()};
        EXPECT_EQ(sizes, expected_sizes[failing - 1]) << "failing allocation " << failing;
        free_rules(rules);
    }
    RuleSet rules;
    platform::arm_fault(platform::FaultKind::allocation, 1, true);
    load_rules_from_text(rules, text);
    platform::reset_faults();
    EXPECT_TRUE(rules.empty());
}

TEST(DictionaryFaults, AFailedReadIsReported) {
    RuleSet rules;
    platform::arm_fault(platform::FaultKind::read, 1, false);
    const platform::Failure failure = load_rules_from_text(rules, "[remove]\na\n");
    platform::reset_faults();
    // An assertion that stops the test, since the error number means something only when there is
    // a failure.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.error, EIO);
    free_rules(rules);
}

TEST(DictionaryHelpers, UpcaseCopyAndCutLineEnd) {
    char text[] = "ab\xE9z-1";
    // Source and target are the same array, so the copy must work in place. A limit of 0 means the
    // whole string, while 2 below changes just the first two letters.
    upcase_copy(text, text, 0);
    EXPECT_STREQ(text, "AB\xE9Z-1");
    char partial[] = "abcd";
    upcase_copy(partial, partial, 2);
    EXPECT_STREQ(partial, "ABcd");
    // The last literal is split because a hex escape takes all hex digits that follow, and "c" and
    // "d" are such digits.
    for (const char* line : {"ab\rcd", "ab\ncd", "ab\x1a" "cd"}) {
        std::string copy = line;
        cut_line_end(copy.data());
        // Compared through c_str(), which stops at the NUL written by the cut; the std::string
        // itself still has its old size of 5.
        EXPECT_STREQ(copy.c_str(), "ab");
    }
    char plain[] = "abcd";
    cut_line_end(plain);
    EXPECT_STREQ(plain, "abcd");
}

}  // namespace
}  // namespace quorbel
