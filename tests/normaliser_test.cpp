#include "quorbel/normaliser.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/rules_from_text.hpp"

namespace quorbel {
namespace {

class Normaliser : public ::testing::Test {
protected:
    void SetUp() override { words_ = WordTable::allocate(WORD_SLOTS); }
    void TearDown() override { free_rules(rules_); }

    void use_dictionary(const std::string& text) { testing_support::load_rules_from_text(rules_, text); }

    std::string phrase_of(std::string_view line, bool reorder = false) {
        const NormalisedPhrase result = normalise_phrase(line, phrase_, words_, rules_, reorder);
        EXPECT_EQ(phrase_[result.length], '\0');
        last_count_ = result.word_count;
        return std::string(phrase_.data(), result.length);
    }

    RuleSet rules_;
    WordTable words_;
    LineBuffer phrase_{};
    std::size_t last_count_ = 0;
};

struct PhraseCase {
    const char* line;
    bool reorder;
    const char* phrase;
};

TEST_F(Normaliser, SplitsUpperCasesAndJoinsWords) {
    const PhraseCase cases[] = {
        {"", false, ""},
        {"   \t ", false, ""},
        {"1234 5", false, ""},
        {"Smith, John", false, "SMITHJOHN"},
        {"Smith, John", true, "JOHNSMITH"},
        {"John Smith", true, "JOHNSMITH"},
        {"John Smith", false, "JOHNSMITH"},
        {"R2D2", false, "RD"},
        {"O'Brien-Smith", false, "O'BRIEN-SMITH"},
        {"Smith - Jones", false, "SMITH-JONES"},
        {"Smith - Jones", true, "-JONESSMITH"},
        {"caf\xE9 au lait", false, "CAFAULAIT"},
        {"  lead  and trail  ", false, "LEADANDTRAIL"},
        {"before\rafter words", false, "BEFORE"},
        {"before\nafter words", false, "BEFORE"},
        {"b a' a- a", true, "AA'A-B"},
        {"smithson smith", true, "SMITHSMITHSON"},
        {"solo", true, "SOLO"},
        {"x y x", true, "XXY"},
    };
    for (const PhraseCase& c : cases) {
        EXPECT_EQ(phrase_of(c.line, c.reorder), c.phrase) << testing_support::visible(c.line) << " reorder " << c.reorder;
    }
    EXPECT_EQ(phrase_of(std::string_view("ab\0cd ef", 8)), "AB");
}

TEST_F(Normaliser, CountsTheWordsItKeeps) {
    phrase_of("one two, three");
    EXPECT_EQ(last_count_, 3u);
    phrase_of("12 34");
    EXPECT_EQ(last_count_, 0u);
}

TEST_F(Normaliser, KeepsTheFirstHundredWords) {
    std::string line;
    std::string first_hundred;
    for (int i = 0; i < 150; ++i) {
        const std::string word = {static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
        line += word + " ";
        if (i < 100) first_hundred += word;
    }
    for (char& c : first_hundred) c = to_upper(c);
    EXPECT_EQ(phrase_of(line), first_hundred);
    EXPECT_EQ(last_count_, 100u);
}

TEST_F(Normaliser, CutsAWordAt128Characters) {
    for (const std::size_t length : {127, 128, 129, 1'023}) {
        EXPECT_EQ(phrase_of(std::string(length, 'q')), std::string(std::min<std::size_t>(length, 128), 'Q'));
    }
}

TEST_F(Normaliser, CutsThePhraseAt1023Characters) {
    use_dictionary("[sub]\na=" + std::string(40, 'z') + "\n");
    std::string line;
    for (int i = 0; i < 30; ++i) line += "a ";
    EXPECT_EQ(phrase_of(line), std::string(1'023, 'Z'));
}

TEST_F(Normaliser, SubstitutionsChainOverThreePassesOnly) {
    use_dictionary("[sub]\np=q\nq=r\nr=s\ns=t\n");
    EXPECT_EQ(phrase_of("p"), "S");
    EXPECT_EQ(phrase_of("q"), "T");
}

TEST_F(Normaliser, OnlyTheFirstMatchingPairDecides) {
    use_dictionary("[sub]\nbill\nbill=william\nbob=robert\nbob=bobby\n");
    EXPECT_EQ(phrase_of("bill bob"), "BILLROBERT");
}

TEST_F(Normaliser, ASubstitutionCanYieldARemoval) {
    use_dictionary("[sub]\nmister=mr\n[remove]\nmr\n");
    EXPECT_EQ(phrase_of("mister smith"), "SMITH");
}

TEST_F(Normaliser, APrefixCanExposeARemoval) {
    use_dictionary("[prefix]\nab\n[remove]\ncd\n");
    EXPECT_EQ(phrase_of("abcd abce"), "CE");
}

TEST_F(Normaliser, OnlyTheFirstMatchingPrefixAndSuffixAreStripped) {
    use_dictionary("[prefix]\nmac\nma\nm\n[suffix]\nson\non\nn\n");
    EXPECT_EQ(phrase_of("macdonaldson"), "DONALD");
    EXPECT_EQ(phrase_of("madison"), "DI");
    EXPECT_EQ(phrase_of("mmnn"), "MN");
}

TEST_F(Normaliser, APrefixLongerThanTheWordIsSkipped) {
    use_dictionary("[prefix]\nsmithers\nsm\n");
    EXPECT_EQ(phrase_of("smith"), "ITH");
    EXPECT_EQ(phrase_of("smithers"), "");
}

TEST_F(Normaliser, WordsEqualToAWholeEntryAreDropped) {
    use_dictionary("[prefix]\nvan\n[suffix]\njr\n[sub]\nesq=\n[remove]\nthe\n");
    EXPECT_EQ(phrase_of("the van jr esq Dyke"), "DYKE");
    EXPECT_EQ(phrase_of("the van jr esq"), "");
    EXPECT_EQ(last_count_, 0u);
}

TEST_F(Normaliser, SubstitutionTextEntersThePhraseAsItStands) {
    use_dictionary("[sub]\nco=company & co\n");
    EXPECT_EQ(phrase_of("smith co"), "SMITHCOMPANY & CO");
    EXPECT_EQ(phrase_of("smith co", true), "COMPANY & COSMITH");
}

TEST_F(Normaliser, WholeWordSubstitutionMatchesTextFromAnEarlierPass) {
    use_dictionary("[sub]\na=b c\nb c=d\n");
    EXPECT_EQ(phrase_of("a"), "D");
}

TEST_F(Normaliser, EntriesWithBlanksNeverMatchAWordOfTheLine) {
    use_dictionary("[remove]\nmr \n[prefix]\n m\n");
    EXPECT_EQ(phrase_of("mr mr"), "MRMR");
}

TEST(WordRules, EmptyRuleSetLeavesAWordUnchanged) {
    RuleSet rules;
    LineBuffer word{};
    std::memcpy(word.data(), "SMITH", 6);
    EXPECT_EQ(apply_word_rules(rules, word, 5), 5u);
    EXPECT_STREQ(word.data(), "SMITH");
    EXPECT_EQ(apply_whole_word_rules(rules, word, 5), 5u);
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

TEST(TextLength, StopsAtTheFirstCrLfOrNulWhereverItStands) {
    for (std::size_t size = 0; size <= 40; ++size) {
        const std::string plain(size, 'x');
        EXPECT_EQ(text_length(plain), size);
        for (std::size_t at = 0; at < size; ++at) {
            for (const char end : {'\r', '\n', '\0'}) {
                std::string line = plain;
                line[at] = end;
                if (at + 1 < size) line[size - 1] = '\r';  // a later end changes nothing
                EXPECT_EQ(text_length(line), at) << size << " " << at << " " << int{end};
            }
        }
    }
    EXPECT_EQ(text_length("\x8d\x8a\x80\x0e\x0b\x01 ok"), 9u);  // bytes near the ends are no ends
}

}  // namespace
}  // namespace quorbel
