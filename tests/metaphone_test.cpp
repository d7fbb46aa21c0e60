/*
 * Checks the phrase keys from three sides. Tables give phrases with their keys written out; words
 * made by counting and at random are compared with a separate reference key, both as phrases and
 * as letters placed in the builder's own room; and the table of fixed letter codes is compared
 * with the full rules in every context. Key buffers are filled with a marker first, so that a
 * missing terminator or a write too far can be seen.
 */
#include "quorbel/metaphone.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <vector>
#include <string>

#include "support/reference_key.hpp"

namespace quorbel {
namespace {

// The marker cannot pass for a terminator, so the check below holds only if metaphone_key wrote
// the NUL itself. A key may run to max_len + 1 characters and its NUL, so the 64 bytes serve a
// max_len of up to 62. The check is an EXPECT because an ASSERT cannot stand in a function that
// returns a value.
std::string key_of(std::string_view phrase, std::uint16_t max_len = 20) {
    std::array<char, 64> key;
    key.fill('#');
    const std::size_t length = metaphone_key(phrase, key, max_len);
    EXPECT_EQ(key[length], '\0');
    return std::string(key.data(), length);
}

struct KeyCase {
    const char* phrase;
    const char* key;
};

class MetaphoneTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MetaphoneTable, GivesTheKey) { EXPECT_EQ(key_of(GetParam().phrase), GetParam().key) << GetParam().phrase; }

// An S that ends the phrase is dropped, as in JONES, but kept inside JONESBROWN. The last two
// cases sit at the limit of 20: after 19 codes the X still starts and its KS makes 21, while after
// 20 it adds nothing.
INSTANTIATE_TEST_SUITE_P(
    LetterRules, MetaphoneTable,
    ::testing::Values(KeyCase{"--''", ""}, KeyCase{"X", ""}, KeyCase{"S", ""}, KeyCase{"WH", ""}, KeyCase{"H", "H"},
                      KeyCase{"AS", "A"}, KeyCase{"JONES", "JN"}, KeyCase{"THOMAS", "0M"}, KeyCase{"KNIGHT", "NT"},
                      KeyCase{"WRIGHT", "RT"}, KeyCase{"WHITE", "WT"}, KeyCase{"XAVIER", "SFR"}, KeyCase{"AEGIS", "EJ"},
                      KeyCase{"GNOME", "NM"}, KeyCase{"PNEUMATIC", "NMTK"}, KeyCase{"AARON", "ARN"},
                      KeyCase{"LLOYD", "LT"}, KeyCase{"BIGGER", "BKR"}, KeyCase{"ACCOUNT", "ACNT"}, KeyCase{"CCA", "C"},
                      KeyCase{"ACCIDENT", "ASTNT"}, KeyCase{"SCIENCE", "SSNS"}, KeyCase{"ASCIENCE", "ASNS"},
                      KeyCase{"SCHOOL", "SXL"}, KeyCase{"ASCHER", "ASKR"}, KeyCase{"CHRIST", "KRST"},
                      KeyCase{"CHURCH", "XRX"}, KeyCase{"CHARACTER", "XRKTR"}, KeyCase{"QUICK", "KK"},
                      KeyCase{"HIGH", "HK"}, KeyCase{"GHOST", "KST"}, KeyCase{"SIGN", "SN"}, KeyCase{"SIGNED", "SNT"},
                      KeyCase{"EDGE", "EJ"}, KeyCase{"DODGY", "TJ"}, KeyCase{"MATCH", "MTX"}, KeyCase{"MATCHES", "MX"},
                      KeyCase{"THROAT", "TRT"}, KeyCase{"HEATH", "H0"}, KeyCase{"NATION", "NXN"}, KeyCase{"ATIO", "AT"},
                      KeyCase{"LAMB", "LM"}, KeyCase{"LAMBERT", "LMBRT"}, KeyCase{"WYATT", "YT"},
                      KeyCase{"YOUNG", "YNK"}, KeyCase{"EXCESS", "EKSSS"}, KeyCase{"O'BRIEN", "OBRN"},
                      KeyCase{"JONESBROWN", "JNSBRN"}, KeyCase{"BROWNJONES", "BRNJN"},
                      KeyCase{"BDBDBDBDBDBDBDBDBDBXB", "BTBTBTBTBTBTBTBTBTBKS"},
                      KeyCase{"BDBDBDBDBDBDBDBDBDBDX", "BTBTBTBTBTBTBTBTBTBT"}));

// The steps before the main pass, and cases each rule row turns on.
INSTANTIATE_TEST_SUITE_P(
    InitialStepsAndEdges, MetaphoneTable,
    ::testing::Values(KeyCase{"A", "A"}, KeyCase{"G", "K"}, KeyCase{"W", ""}, KeyCase{"AE", "E"},
                      KeyCase{"KNOT", "NT"}, KeyCase{"GNAT", "NT"}, KeyCase{"PNA", "N"}, KeyCase{"WRAP", "RP"},
                      KeyCase{"XRAY", "SR"}, KeyCase{"WHY", ""}, KeyCase{"WHAT", "WT"}, KeyCase{"BOSS", "BS"},
                      KeyCase{"SS", "S"}, KeyCase{"EEL", "EL"}, KeyCase{"OOZE", "OS"},
                      KeyCase{"PHONE", "FN"}, KeyCase{"VIVID", "FFT"}, KeyCase{"ZOO", "S"}, KeyCase{"QUEEN", "KN"},
                      KeyCase{"JACK", "JK"}, KeyCase{"SIAN", "SN"}, KeyCase{"ASIA", "AS"}, KeyCase{"PASSION", "PXN"},
                      KeyCase{"MARTIAN", "MRXN"}, KeyCase{"ACIA", "AX"}, KeyCase{"CIA", "S"}, KeyCase{"THE", "0"},
                      KeyCase{"ATHENS", "A0N"}, KeyCase{"SHE", "X"}, KeyCase{"RIGH", "RK"}, KeyCase{"GNED", "NT"},
                      KeyCase{"AGNED", "ANT"}, KeyCase{"BADGE", "BJ"}, KeyCase{"AHA", "AH"}, KeyCase{"AH", "A"},
                      KeyCase{"CHAT", "XT"}, KeyCase{"ACHE", "AX"}, KeyCase{"MB", "M"}, KeyCase{"BMB", "BM"},
                      KeyCase{"SCHWARZ", "SXWRS"}, KeyCase{"TCH", "TX"}, KeyCase{"ATCHB", "AXB"},
                      KeyCase{"GGE", "K"}, KeyCase{"GEM", "JM"}, KeyCase{"YAK", "YK"}, KeyCase{"AY", "A"}));

TEST(Metaphone, CountsOnlyLettersAndUpperCasesThem) {
    EXPECT_EQ(key_of("jo-nes'"), "JN");
    // The digit drops out and leaves THMAS, which is keyed differently from THOMAS with its 0M.
    EXPECT_EQ(key_of("Th0mas 12"), "TM");
    EXPECT_EQ(key_of("\xC9MILE"), "ML");  // 0xC9 is no letter
}

TEST(Metaphone, StopsAtMaxLenAndOnlyKsGoesOnePast) {
    EXPECT_EQ(key_of("JONESBROWN", 0), "");
    EXPECT_EQ(key_of("JONESBROWN", 3), "JNS");
    EXPECT_EQ(key_of("AXE", 1), "A");
    // The X starts with one place left of two and writes both its letters, so the key has three.
    EXPECT_EQ(key_of("AXE", 2), "AKS");
    // The key never passes max_len + 1, whatever the phrase.
    std::string phrase;
    // After the first A each X adds two letters, so the length goes 1, 3, 5 and on: an even limit
    // from 2 up is passed by one, and an odd one is met exactly.
    for (int i = 0; i < 600; ++i) phrase += "AX";
    for (std::uint16_t max_len = 0; max_len < 40; ++max_len) {
        std::array<char, 64> key;
        key.fill('#');
        const std::size_t length = metaphone_key(phrase, key, max_len);
        EXPECT_LE(length, max_len + 1u);
        EXPECT_EQ(key[length], '\0');
        // At most max_len + 1 characters and a NUL fill the places 0 to max_len + 1, so this is
        // the first byte that must still hold the marker.
        EXPECT_EQ(key[max_len + 2], '#') << "wrote past max_len + 2 at " << max_len;
    }
}

TEST(Metaphone, PhraseLongerThanTheWorkingWordIsCutNotOverrun) {
    const std::string phrase(5000, 'B');
    // The run of one letter folds to a single B, so the key is the same wherever the phrase is
    // cut.
    EXPECT_EQ(key_of(phrase), "B");
}

// Both ways into the key builder against the plain key: a phrase, and its
// letters handed over in the builder's own room, whatever the room holds
// around them. Every word of up to four letters, then random words of the
// letters the rules and the initial steps turn on, doubled often.
class AgainstTheReference : public ::testing::Test {
protected:
    // The letters must be capitals A to Z, since the second half copies them into the room as they
    // are. A failed ASSERT leaves only this function, and the calling loop goes on with its next
    // word.
    void expect_reference_key(const std::string& letters, std::uint16_t max_len) {
        const std::string expected = testing_support::reference_key(letters, max_len);
        ASSERT_EQ(key_of(letters, max_len), expected) << letters << " max_len " << max_len;
        // The room keeps what the words before left in it.
        std::copy(letters.begin(), letters.end(), room_.letters());
        room_.count = letters.size();
        std::array<char, 64> key;
        key.fill('#');
        const std::size_t length = metaphone_key(room_, key, max_len);
        ASSERT_EQ(std::string(key.data(), length), expected) << letters << " max_len " << max_len << " in place";
        ASSERT_EQ(key[length], '\0');
    }
    // The room starts full of letters the rules look for, so a read before the first letter or
    // past the last can change a key and show up, where zeros might hide it.
    void SetUp() override {
        const std::string_view noise = "AEGHIKNOPRSTWXCY";
        for (char& c : room_.room) c = noise[generator_() % noise.size()];
    }
    // A fixed seed, and a new fixture for each test, give the same noise and the same words on
    // every run.
    std::mt19937 generator_{1222};
    KeyLetters room_;
};

TEST_F(AgainstTheReference, EveryWordOfUpToFourLetters) {
    std::string word;
    for (std::size_t length = 0; length <= 4; ++length) {
        std::size_t count = 1;
        for (std::size_t i = 0; i < length; ++i) count *= 26;
        word.assign(length, 'A');
        for (std::size_t n = 0; n < count; ++n) {
            // Writes n in base 26 with the lowest digit first: for two letters, 0 is AA, 1 is BA
            // and 27 is BB. Length 0 has one word, the empty one.
            for (std::size_t i = 0, rest = n; i < length; ++i, rest /= 26) word[i] = static_cast<char>('A' + rest % 26);
            expect_reference_key(word, 20);
        }
    }
}

TEST_F(AgainstTheReference, RandomWordsAtEveryKeyLength) {
    // C, G, H, S and T stand here more than once, so the pairs and triples the rules turn on come
    // up often.
    const std::string_view alphabet = "ABCDEGHIKNOPSTWXYZCCGHSTHH";
    for (int i = 0; i < 100'000; ++i) {
        std::string word(generator_() % 24, ' ');
        for (char& c : word) c = alphabet[generator_() % alphabet.size()];
        if (!word.empty() && generator_() % 3 == 0) {
            const std::size_t at = generator_() % word.size();
            word.insert(at, 1, word[at]);  // a doubled letter
        }
        // One word in five gets a limit from 0 to 21, the rest the usual 20.
        expect_reference_key(word, static_cast<std::uint16_t>(i % 5 == 0 ? generator_() % 22 : 20));
    }
    // Words that fill the whole limit: one long run, a run behind an initial WH, and a run of X.
    expect_reference_key(std::string(LINE_LIMIT, 'B'), 20);
    expect_reference_key("WH" + std::string(LINE_LIMIT - 2, 'S'), 20);
    expect_reference_key(std::string(LINE_LIMIT, 'X'), 20);
}

// Every context a letter can stand in within a word (letters A-Z around it,
// blanks only past the word's ends, every position class the rules tell
// apart): wherever the table says the neighbours cannot change a letter's
// code, the rules give that code.
TEST(LetterTable, AgreesWithTheRulesInEveryContext) {
    constexpr char BLANK = ' ';
    std::size_t checked = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        for (int before = 0; before <= 26; ++before) {
            // A blank before the letter means that it is the first of the word, so it goes only
            // with position 0.
            const char previous = before == 26 ? BLANK : static_cast<char>('A' + before);
            // p = 0 has no previous letter; p = 1 and p >= 2 differ in the rules.
            for (const std::size_t p : previous == BLANK ? std::vector<std::size_t>{0} : std::vector<std::size_t>{1, 2}) {
                // 0 to 3 letters after it, or 4 and more (the third next is then a letter too).
                for (std::size_t after = 0; after <= 4; ++after) {
                    // With four letters after it the context shows the same three as with three,
                    // and only the position of the word's last letter differs.
                    const std::size_t shown = std::min<std::size_t>(after, 3);
                    std::array<int, 3> following{};
                    const int combinations = shown == 0 ? 1 : shown == 1 ? 26 : shown == 2 ? 26 * 26 : 26 * 26 * 26;
                    for (int index = 0; index < combinations; ++index) {
                        // Reads index in base 26 as the letters that follow. Places past the end
                        // of the word get -1, which turns into a blank below.
                        for (std::size_t k = 0, rest = static_cast<std::size_t>(index); k < 3; ++k, rest /= 26)
                            following[k] = k < shown ? static_cast<int>(rest % 26) : -1;
                        const auto at = [&](std::size_t k) {
                            return following[k] < 0 ? BLANK : static_cast<char>('A' + following[k]);
                        };
                        const LetterContext context{previous, at(0), at(1), at(2), p, p + after};
                        // The doubled-letter rule and the first-letter vowel come before either path.
                        if (context.next == letter) continue;
                        if (p == 0 && std::string_view("AEIOU").find(letter) != std::string_view::npos) continue;
                        const std::optional<LetterCode> fixed = table_code(letter, previous, context.next);
                        // Where the table gives no code the neighbours decide, and there is
                        // nothing to compare.
                        if (!fixed) continue;
                        ++checked;
                        const LetterCode ruled = code_of(letter, context);
                        if (ruled != *fixed) {
                            ADD_FAILURE() << letter << " after '" << previous << "' before '" << context.next
                                          << context.second << context.third << "' at " << p << " of " << p + after;
                            // Stops at the first difference, as one wrong entry would otherwise be
                            // reported for thousands of contexts.
                            return;
                        }
                    }
                }
            }
        }
    }
    // A table that gave no codes would pass the loops without a single comparison, so a least
    // number is required.
    EXPECT_GT(checked, 1'000'000u);
}

}  // namespace
}  // namespace quorbel
