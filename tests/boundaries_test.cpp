// Every fixed limit of the two programs, at the limit and one past it.
#include <gtest/gtest.h>

#include <string>

#include "quorbel/normaliser.hpp"
#include "support/gcc_warnings.hpp"
#include "support/e2e.hpp"
#include "support/rules_from_text.hpp"
#include "support/test_names.hpp"

namespace {

// A line of `length` b's arrives as pieces of at most `piece` characters.
std::string keyed_in_pieces(std::size_t length, std::size_t piece) {
    // Cuts the line in the same way for the list file, console and phrase tests: full pieces
    // first, then what is left. With length 130 and piece 127 it expects pieces of 127 and 3, and
    // an exact multiple leaves no empty piece at the end. Each piece is keyed as a line of its
    // own, and since it holds nothing but b's its key is B wherever the cut falls.
    std::string out;
    for (std::size_t at = 0; at < length; at += piece) out += key_line("B", std::string(std::min(piece, length - at), 'b'));
    return out;
}

TEST(Limits, ListFileLinesAroundThe127CharacterPiece) {
    TempDir directory;
    for (std::size_t length = 125; length <= 130; ++length) {
        // The first line ends in CR LF and the second ends with the file, so both ways of ending a
        // line meet the limit. At 127 the CR LF straight after a full piece must not produce an
        // empty piece.
        directory.write("l.lst", std::string(length, 'b') + "\r\n" + std::string(length, 'b'));
        ProgramCall call;
        call.arguments = {"l.lst"};
        const auto run = run_program(QUORBEL_BINARY, call, directory.path());
        EXPECT_EQ(run.out, keyed_in_pieces(length, 127) + keyed_in_pieces(length, 127)) << length;
    }
}

TEST(Limits, ConsoleLinesAndPhrasesAroundThe1023CharacterLine) {
    TempDir directory;
    // One below, at and above one full piece, then exactly two pieces (2,046) and two pieces with
    // one character over (2,047).
    for (const std::size_t length : {1'022, 1'023, 1'024, 2'046, 2'047}) {
        ProgramCall console;
        console.input = std::string(length, 'b') + "\r\n";
        EXPECT_EQ(run_program(QUORBEL_BINARY, console, directory.path()).out, keyed_in_pieces(length, 1'023)) << length;
        ProgramCall phrase;
        phrase.arguments = {std::string(length, 'b')};
        EXPECT_EQ(run_program(QUORBEL_BINARY, phrase, directory.path()).out, keyed_in_pieces(length, 1'023)) << length;
    }
}

TEST(Limits, TheLongestLineSurvivesTheSpillFileWhole) {
    TempDir directory;
    // The a's give it a key that sorts before the b line, though it comes second in the input, so
    // the sort has to move it. The z at the end shows whether the 1,023rd character came through.
    const std::string longest = std::string(1'022, 'a') + "z";
    ProgramCall call;
    call.arguments = {"-s"};
    call.input = "b\n" + longest + "\n";
    const auto run = run_program(QUORBEL_BINARY, call, directory.path());
    EXPECT_EQ(run.out, longest + "\r\n" + "b\r\n");
}

class NormaliserLimits : public ::testing::Test {
protected:
    void SetUp() override { words_ = quorbel::WordTable::allocate(quorbel::WORD_SLOTS); }
    // Frees the rules after each test, including a test that loaded none.
    void TearDown() override { quorbel::free_rules(rules_); }
    std::string phrase_of(std::string_view line) {
        const auto result = quorbel::normalise_phrase(line, phrase_, words_, rules_, false);
        // The buffer serves all the calls of one test, so the result's length, not the buffer's
        // contents, says where the phrase ends.
        return std::string(phrase_.data(), result.length);
    }
    quorbel::RuleSet rules_;
    quorbel::WordTable words_;
    quorbel::LineBuffer phrase_{};
};

TEST_F(NormaliserLimits, OneHundredWordsAndNoMore) {
    // The words are joined without blanks, so the number of W's is the number of words taken: 101
    // words still give 100.
    for (const std::size_t count : {99, 100, 101}) {
        std::string line;
        for (std::size_t i = 0; i < count; ++i) line += "w ";
        EXPECT_EQ(phrase_of(line), std::string(std::min<std::size_t>(count, 100), 'W')) << count;
    }
}

TEST_F(NormaliserLimits, TheJoinedPhraseAround1023Characters) {
    // Each "a" becomes 31 characters: 33 words give 1,023, 34 would give 1,054.
    testing_support::load_rules_from_text(rules_, "[sub]\na=" + std::string(31, 'z') + "\nb=z\n");
    std::string line;
    for (int i = 0; i < 33; ++i) line += "a ";
    EXPECT_EQ(phrase_of(line), std::string(1'023, 'Z'));
    // The b becomes a single z, yet 1,023 + 1 is already too long, so the word is left out.
    EXPECT_EQ(phrase_of(line + "b"), std::string(1'023, 'Z'));
    // Without the first "a " there are 32 words, or 992 characters, and the same b now fits as the
    // 993rd. This shows that the call before lost it for want of room and not because its rule
    // failed.
    EXPECT_EQ(phrase_of(line.substr(2) + "b"), std::string(993, 'Z'));
}

// Keys without a dictionary, where a word's 128-character cut or the
// 100-word limit decides whether the last letter counts.
TEST(Limits, KeysOfLinesAroundTheWordLimits) {
    std::string hundred_words;
    for (int i = 0; i < 100; ++i) hundred_words += "a ";
    struct Case {
        std::string line;
        std::string key;
    };
    // The words before the final b hold nothing but a's, so a B in the key can come from that last
    // letter alone. The line is expected back whole in each case, even where the key ignores its
    // end.
    const Case cases[] = {
        {std::string(127, 'a') + "b", "AB"},  // a word of 128: whole
        {std::string(128, 'a') + "b", "A"},   // 129: cut before the b
        {std::string(140, 'a') + "b", "A"},
        {hundred_words.substr(2) + "b", "AB"},  // the hundredth word
        {hundred_words + "b", "A"},             // the hundred and first
    };
    TempDir directory;
    for (const Case& c : cases) {
        ProgramCall call;
        call.input = c.line + "\n";
        EXPECT_EQ(run_program(QUORBEL_BINARY, call, directory.path()).out, key_line(c.key, c.line)) << c.line.size();
    }
}

TEST(DictionaryEntryLimits, FortyCharactersAndNoMore) {
    // An entry of 41 characters is cut to 40, not refused, and the two sides of a pair are cut
    // independently of each other.
    for (const std::size_t length : {39, 40, 41}) {
        quorbel::RuleSet rules;
        testing_support::load_rules_from_text(rules, "[remove]\n" + std::string(length, 'r') + "\n[sub]\n" +
                                                         std::string(length, 'f') + "=" + std::string(length, 't') + "\n");
        EXPECT_EQ(rules.removals.items()[0].view(), std::string(std::min<std::size_t>(length, 40), 'R'));
        EXPECT_EQ(rules.substitutions.items()[0].from.view(), std::string(std::min<std::size_t>(length, 40), 'F'));
        EXPECT_EQ(rules.substitutions.items()[0].to.view(), std::string(std::min<std::size_t>(length, 40), 'T'));
        quorbel::free_rules(rules);
    }
}

TEST(DictionaryEntryLimits, SevenHundredNinetyEightPairsAndNoMore) {
    // The pairs are numbered from f0, so with 798 or 799 of them the last one kept is F797.
    // Checking the last entry as well as the count shows that a pair too many is ignored and does
    // not overwrite its predecessor.
    for (const std::size_t count : {797, 798, 799}) {
        std::string text = "[sub]\n";
        GCC_RESTRICT_FALSE_POSITIVE_BEGIN
        for (std::size_t i = 0; i < count; ++i) text += "f" + std::to_string(i) + "=t\n";
        GCC_RESTRICT_FALSE_POSITIVE_END
        quorbel::RuleSet rules;
        testing_support::load_rules_from_text(rules, text);
        EXPECT_EQ(rules.substitution_count(), std::min<std::size_t>(count, 798));
        GCC_RESTRICT_FALSE_POSITIVE_BEGIN
        EXPECT_EQ(rules.substitutions.items().back().from.view(), "F" + std::to_string(std::min<std::size_t>(count, 798) - 1));
        GCC_RESTRICT_FALSE_POSITIVE_END
        quorbel::free_rules(rules);
    }
}

TEST(DictionaryEntryLimits, TheLastKeptEntryStillDecidesAndTheFirstIgnoredDoesNot) {
    std::string text = "[remove]\n";
    GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    for (int i = 0; i < 1'596; ++i) text += "r" + std::to_string(i) + "\n";
    GCC_RESTRICT_FALSE_POSITIVE_END
    text += "kept\nignored\n";
    quorbel::RuleSet rules;
    testing_support::load_rules_from_text(rules, text);
    quorbel::WordTable words = quorbel::WordTable::allocate(quorbel::WORD_SLOTS);
    quorbel::LineBuffer phrase{};
    // The entries r0 to r1595 fill 1,596 places, "kept" takes the 1,597th and "ignored" would be
    // the 1,598th. The first word is therefore removed from the phrase, while the second stays in
    // it.
    const auto result = quorbel::normalise_phrase("kept ignored", phrase, words, rules, false);
    EXPECT_EQ(std::string(phrase.data(), result.length), "IGNORED");
    quorbel::free_rules(rules);
}

TEST(ColtrimLimits, CountsAtTheSixteenBitBounds) {
    TempDir directory;
    const std::string line(40'000, 'x');
    // A count out of range must stop at the bound and not wrap round. In sixteen bits 32768 would
    // wrap to -32768 and keep the whole line, and -32769 would wrap to 32767 and empty it; the
    // expected lengths are the opposite.
    for (const auto& [count, kept] : std::vector<std::pair<std::string, std::size_t>>{
             {"8191", 1}, {"8192", 0}, {"32767", 0}, {"32768", 0}, {"-32768", 8'192}, {"-32769", 8'192}}) {
        ProgramCall call;
        call.arguments = {count};
        call.input = std::string(8'192, 'x') + "\n";
        EXPECT_EQ(run_program(COLTRIM_BINARY, call, directory.path()).out, std::string(kept, 'x') + "\r\n") << count;
    }
    ProgramCall call;
    call.arguments = {"8191"};
    call.input = line + "\n";  // five pieces: four of 8,192 and one of 7,232
    // Trimming 8,191 characters leaves one x of each full piece and nothing of the last, and the
    // pieces are joined again on one output line.
    EXPECT_EQ(run_program(COLTRIM_BINARY, call, directory.path()).out, "xxxx\r\n");
}

}  // namespace
