#include "quorbel/normaliser.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quorbel/line_key.hpp"
#include "quorbel/metaphone.hpp"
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
        {"b a' a- a", true, "AA'A-B"},
        {"smithson smith", true, "SMITHSMITHSON"},
        {"solo", true, "SOLO"},
        {"x y x", true, "XXY"},
    };
    for (const PhraseCase& c : cases) {
        EXPECT_EQ(phrase_of(c.line, c.reorder), c.phrase) << testing_support::visible(c.line) << " reorder " << c.reorder;
    }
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

struct RuleCase {
    const char* name;
    std::string dictionary;
    const char* line;
    bool reorder;
    const char* phrase;
};

// The rule chains, each through a real dictionary file.
TEST_F(Normaliser, AppliesTheDictionaryRulesInTheirOrder) {
    const RuleCase cases[] = {
        {"substitutions chain over three passes", "[sub]\np=q\nq=r\nr=s\ns=t\n", "p", false, "S"},
        {"the fourth link is not reached", "[sub]\np=q\nq=r\nr=s\ns=t\n", "q", false, "T"},
        {"only the first matching pair decides", "[sub]\nbill\nbill=william\nbob=robert\nbob=bobby\n", "bill bob",
         false, "BILLROBERT"},
        {"a substitution can yield a removal", "[sub]\nmister=mr\n[remove]\nmr\n", "mister smith", false, "SMITH"},
        {"a prefix can expose a removal", "[prefix]\nab\n[remove]\ncd\n", "abcd abce", false, "CE"},
        {"the first matching prefix and suffix", "[prefix]\nmac\nma\nm\n[suffix]\nson\non\nn\n", "macdonaldson",
         false, "DONALD"},
        {"a later prefix when the first does not fit", "[prefix]\nmac\nma\nm\n[suffix]\nson\non\nn\n", "madison",
         false, "DI"},
        {"one prefix and one suffix only", "[prefix]\nmac\nma\nm\n[suffix]\nson\non\nn\n", "mmnn", false, "MN"},
        {"a prefix longer than the word is skipped", "[prefix]\nsmithers\nsm\n", "smith", false, "ITH"},
        {"a prefix equal to the word drops it", "[prefix]\nsmithers\nsm\n", "smithers", false, ""},
        {"words equal to whole entries are dropped", "[prefix]\nvan\n[suffix]\njr\n[sub]\nesq=\n[remove]\nthe\n",
         "the van jr esq Dyke", false, "DYKE"},
        {"every word dropped", "[prefix]\nvan\n[suffix]\njr\n[sub]\nesq=\n[remove]\nthe\n", "the van jr esq", false,
         ""},
        {"substitution text enters the phrase", "[sub]\nco=company & co\n", "smith co", false, "SMITHCOMPANY & CO"},
        {"substitution text is ordered as it stands", "[sub]\nco=company & co\n", "smith co", true,
         "COMPANY & COSMITH"},
        {"a later pass matches text an earlier one brought", "[sub]\na=b c\nb c=d\n", "a", false, "D"},
        {"entries with blanks never match a word", "[remove]\nmr \n[prefix]\n m\n", "mr mr", false, "MRMR"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        use_dictionary(c.dictionary);
        EXPECT_EQ(phrase_of(c.line, c.reorder), c.phrase);
    }
    use_dictionary("[prefix]\nvan\n[remove]\nthe\n");
    phrase_of("the van");
    EXPECT_EQ(last_count_, 0u);
}

// The memo tells apart words that differ in any one byte, at every length
// it remembers and one past it, and forgets what older rules gave.
TEST_F(Normaliser, TheMemoGivesWhatTheRulesGive) {
    const std::string letters = "ABCDEFGHIJKLMNOP";
    std::string dictionary = "[sub]\n";
    for (std::size_t length = 1; length <= letters.size(); ++length) dictionary += letters.substr(0, length) + "=Z\n";
    use_dictionary(dictionary);
    RuleMemo memo;
    const auto remembered = [&](std::string_view line) {
        const NormalisedPhrase result = normalise_phrase(line, phrase_, words_, rules_, false, &memo);
        return std::string(phrase_.data(), result.length);
    };
    for (std::size_t length = 1; length <= letters.size(); ++length) {
        const std::string word = letters.substr(0, length);
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = word;
            other[at] = 'Q';
            // The entry first, then the other word where it stood, and again.
            EXPECT_EQ(remembered(word + " " + other), "Z" + other) << other;
            EXPECT_EQ(remembered(other + " " + word), other + "Z") << other;
        }
    }
    use_dictionary("[remove]\nABC\n");
    EXPECT_EQ(remembered("abc a"), "A");
    use_dictionary("[sub]\nABC=Y\n");
    EXPECT_EQ(remembered("abc a"), "YA");
}

// More words than the memo has entries, substituted and not, met again in
// other orders: every eviction and every move between a set's two ways
// still gives what the rules give.
TEST_F(Normaliser, TheMemoStaysRightWhenItOverflows) {
    std::vector<std::string> words;
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b)
            for (const char* end : {"", "X", "YZ", "QUORB", "ELLINGTONS"}) words.push_back(std::string{a, b} + end);
    std::string dictionary = "[sub]\n";
    for (std::size_t i = 0; i < words.size() && i < 3 * 700; i += 3) dictionary += words[i] + "=S" + words[i] + "\n";
    use_dictionary(dictionary);
    RuleMemo memo;
    for (const std::size_t step : {1, 7, 11, 1}) {
        for (std::size_t i = 0; i + 2 * step < words.size(); ++i) {
            const std::string line = words[i] + " " + words[i + step] + " " + words[i + 2 * step];
            const NormalisedPhrase result = normalise_phrase(line, phrase_, words_, rules_, false, &memo);
            ASSERT_EQ(std::string(phrase_.data(), result.length), phrase_of(line)) << line << " step " << step;
        }
    }
}

// The screen may pass a word only where the rules leave it as it is: every
// short word over the entries' letters, and each entry with a letter
// before or after it, against the rules themselves.
TEST_F(Normaliser, TheScreenPassesNoWordTheRulesChange) {
    use_dictionary(
        "[prefix]\nq\nmc\no'\nfitz\nabcdefghijklmno\n[suffix]\nz\n's\nski\nson\n[remove]\ndr\nb-a\n"
        "abcdefghijklmno\nabcdefghijklmnop\n[sub]\nbill=william\nk=\n");
    std::vector<std::string> words;
    const std::string alphabet = "ABCDFIKLMOQRSZ'-";
    for (const char a : alphabet) {
        words.push_back({a});
        for (const char b : alphabet) {
            words.push_back({a, b});
            for (const char c : alphabet) words.push_back({a, b, c});
        }
    }
    for (const std::string entry : {"Q", "MC", "O'", "FITZ", "ABCDEFGHIJKLMNO", "Z", "'S", "SKI", "SON", "DR", "B-A",
                                    "ABCDEFGHIJKL", "BILL", "K"}) {
        for (const std::string& around : {std::string{}, std::string{"A"}, std::string{"XY"}}) {
            for (const std::string& word : {entry + around, around + entry, around + entry + around}) {
                if (!word.empty() && word.size() <= PackedWord::ROOM) words.push_back(word);
            }
        }
    }
    std::size_t passed = 0;
    std::size_t unchanged = 0;
    for (const std::string& word : words) {
        std::array<char, 64> buffer{};
        std::memcpy(buffer.data(), word.data(), word.size());
        const bool passes = rules_.screen.passes(PackedWord::of({buffer.data(), word.size()}));
        const bool changes = apply_word_rules(rules_, buffer, word.size()) != word.size() ||
                             std::string_view(buffer.data(), word.size()) != word;
        if (passes) {
            EXPECT_FALSE(changes) << word;
        }
        passed += passes;
        unchanged += !changes;
    }
    // A screen that passed nothing would never be wrong, and never help.
    EXPECT_GT(passed, unchanged / 2);
}

// A word's beginnings and endings, packed, at every length and offset.
TEST(PackedWords, FirstAndLastCharactersAreTheWordsOfThoseCharacters) {
    const std::string word = "ABCDEFGHIJKLMNO";
    std::array<char, 40> buffer{};
    for (std::size_t length = 1; length <= word.size(); ++length) {
        std::memcpy(buffer.data(), word.data(), length);
        const PackedWord packed = PackedWord::of({buffer.data(), length});
        EXPECT_EQ(packed.size(), length);
        for (std::size_t count = 1; count <= length; ++count) {
            std::array<char, 40> part{};
            std::memcpy(part.data(), word.data(), count);
            EXPECT_EQ(packed.first(count).bytes, PackedWord::of({part.data(), count}).bytes) << length << " " << count;
            std::memcpy(part.data(), word.data() + length - count, count);
            EXPECT_EQ(packed.last(count).bytes, PackedWord::of({part.data(), count}).bytes) << length << " " << count;
            EXPECT_EQ(packed.at(count - 1), word[count - 1]);
        }
    }
}

// Only letters reach the key builder, so that is what a key text must agree on.
std::string letters_of(std::string_view text) {
    std::string letters;
    for (const char c : text) {
        if (is_letter(c)) letters += to_upper(c);
    }
    return letters;
}

class KeyTexts : public Normaliser {
protected:
    // The phrase and the key text, with the memo and without, against the
    // phrase of the plain way.
    void expect_key_text_of_phrase(std::string_view line) {
        for (const bool reorder : {false, true}) {
            LineBuffer plain{};
            const NormalisedPhrase reference = normalise_through_word_table(line, plain, words_, rules_, reorder);
            const std::string_view phrase{plain.data(), reference.length};
            std::array<char, KEY_BUFFER_SIZE> expected{};
            metaphone_key(phrase, expected, KEY_WIDTH);
            for (RuleMemo* memo : {static_cast<RuleMemo*>(nullptr), &memo_}) {
                const NormalisedPhrase normalised = normalise_phrase(line, phrase_, words_, rules_, reorder, memo);
                ASSERT_EQ(std::string_view(phrase_.data(), normalised.length), phrase)
                    << "line \"" << line << "\" reorder " << reorder;
                ASSERT_EQ(normalised.word_count, reference.word_count);
                const std::string_view text = key_needs_no_phrase(line.size(), rules_, reorder)
                                                  ? line
                                                  : key_text_of_phrase(line, phrase_, words_, rules_, reorder, memo, letters_);
                ASSERT_EQ(letters_of(text), letters_of(phrase)) << "line \"" << line << "\" reorder " << reorder;
                std::array<char, KEY_BUFFER_SIZE> key{};
                metaphone_key(text, key, KEY_WIDTH);
                ASSERT_EQ(key, expected) << "line \"" << line << "\" reorder " << reorder;
                if (text.data() == letters_.letters()) {
                    ASSERT_EQ(text, letters_of(phrase)) << "line \"" << line << "\" reorder " << reorder;
                    ASSERT_EQ(text.size(), letters_.count);
                    std::array<char, KEY_BUFFER_SIZE> letters_key{};
                    metaphone_key(letters_, letters_key, KEY_WIDTH);
                    ASSERT_EQ(letters_key, expected) << "line \"" << line << "\" reorder " << reorder;
                }
            }
            // The line's key as the programs take it: the same Metaphone key,
            // and the phrase key, the phrase's first 20 characters less trailing blanks.
            keys_.words = WordTable::allocate(WORD_SLOTS);
            ASSERT_EQ(line_key(line, rules_, reorder, false, keys_), std::string_view(expected.data()));
            std::string_view phrase_key = phrase.substr(0, KEY_WIDTH);
            while (!phrase_key.empty() && phrase_key.back() == ' ') phrase_key.remove_suffix(1);
            ASSERT_EQ(line_key(line, rules_, reorder, true, keys_), phrase_key);
            keys_.words.release();
        }
    }
    RuleMemo memo_;
    KeyLetters letters_;
    KeyScratch keys_;
};

// Every byte between two one-letter words, at every offset in the line's
// eight-byte pieces and at every line length up to three pieces: the rules
// change the two words where they stand alone, and drop the three bytes
// where they make one word. So a byte taken for the wrong kind, or a letter
// left in lower case, changes the letters.
TEST_F(KeyTexts, EachByteSeparatesOrJoinsWordsAsTheRulesSee) {
    std::string dictionary = "[sub]\na=www\nb=hhh\n[remove]\na-b\na'b\n";
    for (char c = 'a'; c <= 'z'; ++c) dictionary += std::string{'a', c, 'b', '\n'};
    use_dictionary(dictionary);
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t before = 0; before <= 14; ++before) {
            for (std::size_t after = 0; after <= 9; ++after) {
                std::string line(before, '7');
                line += 'a';
                line += static_cast<char>(byte);
                line += 'b';
                line.append(after, '.');
                expect_key_text_of_phrase(line);
            }
        }
    }
}

// Generated lines up to and past 128 characters, under rules that leave
// most words as they are, change some, drop some, and grow some so far
// that the phrase needs its cut.
TEST_F(KeyTexts, GeneratedLinesUnderEveryKindOfRule) {
    const std::string grown(RULE_WIDTH, 'W');
    // Results with bytes that order differently in upper and lower case
    // ("[" and "_" lie between "Z" and "a"), beside words that start alike.
    const std::string dictionary = "[prefix]\nmac\no'\n[suffix]\n's\nski\n[remove]\nmr\nthe\n[sub]\nbob=robert\nq=" +
                                   grown + "\nlongerthanfifteenchars=short\njo=a[b\nal=a_b\nbo=a-b\nz=abcdefghijklmno\n";
    const char* const pieces[] = {"Bob",   "MacDonald", "o'neil", "the",  "Mr",        "q",  "Kowalski", "Smith's", "-",
                                  "'",     "Anne-Marie", "x",     "\xE9", "2",        ",",  " ",        "  ",      "\t",
                                  "LongerThanFifteenChars", "van", "QQ",  "\x80\xFF", "@[`{", "j",  "jo", "al", "bo",
                                  "A",     "AZ",        "ab",     "a-b"};
    std::mt19937 generator(20261222);
    for (const std::string& rules : {std::string{}, dictionary}) {
        use_dictionary(rules);
        for (int i = 0; i < 3000; ++i) {
            std::string line;
            const std::size_t target = generator() % 140;
            while (line.size() < target) {
                line += pieces[generator() % std::size(pieces)];
                if (generator() % 2 == 0) line += ' ';
            }
            expect_key_text_of_phrase(line);
        }
        // Forty-character results for every word: the phrase is cut at 1,023.
        std::string many_q;
        for (int i = 0; i < 60; ++i) many_q += "q ";
        expect_key_text_of_phrase(many_q);
        // The most words a short line holds, each 15 characters after the rules.
        std::string many_z;
        for (int i = 0; i < 64; ++i) many_z += "z ";
        expect_key_text_of_phrase(many_z);
        expect_key_text_of_phrase(many_z.substr(0, 127));
    }
}

TEST(WordRules, EmptyRuleSetLeavesAWordUnchanged) {
    RuleSet rules;
    LineBuffer word{};
    std::memcpy(word.data(), "SMITH", 6);
    EXPECT_EQ(apply_word_rules(rules, word, 5), 5u);
    EXPECT_STREQ(word.data(), "SMITH");
}

}  // namespace
}  // namespace quorbel

namespace quorbel {
namespace {

TEST_F(Normaliser, LineEndBytesInTheTextOnlySeparateWords) {
    // The line source has cut the key text before them; given anyway, they are blanks.
    for (const bool reorder : {false, true}) {
        EXPECT_EQ(normalise_phrase(std::string_view("ab\rcd\nef\0gh", 11), phrase_, words_, rules_, reorder).word_count, 4u);
        EXPECT_STREQ(phrase_.data(), "ABCDEFGH");
    }
}

}  // namespace
}  // namespace quorbel
