// The normaliser with a dictionary and a line from the fuzzer: the phrase fits
// its buffer, holds only word characters and substitution text, and at most
// 100 words; reordering gives a phrase of the same length. Its fast paths are
// held to the plain rules: every phrase is the one the word table gives;
// every word's rules, found through the lookups, give what a scan of the
// tables in file order gives; and the phrase built without rules is the one
// the general path builds with a rule that never matches, and its key is
// the key of the line itself wherever the key builder takes that shortcut.
// The memo of word results gives the same phrases, even across dictionaries.
// The key text of every line holds the letters of its phrase, and the screen
// of the rules passes no word that a rule changes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "platform/process.hpp"
#include "quorbel/line_key.hpp"
#include "quorbel/metaphone.hpp"
#include "quorbel/normaliser.hpp"
#include "quorbel/rule_dictionary.hpp"

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (quorbel::to_upper(a[i]) != quorbel::to_upper(b[i])) return false;
    }
    return true;
}

// One substitution, then one removal, each the first match in file order.
std::string whole_word_scan(const quorbel::RuleSet& rules, std::string word) {
    if (!word.empty()) {
        for (const auto& pair : rules.substitutions.items()) {
            if (same_ignoring_case(word, pair.from.view())) {
                word = pair.to.view();
                break;
            }
        }
    }
    if (!word.empty()) {
        for (const auto& removal : rules.removals.items()) {
            if (same_ignoring_case(word, removal.view())) return {};
        }
    }
    return word;
}

std::string letters_of(std::string_view text) {
    std::string letters;
    for (const char c : text) {
        if (quorbel::is_letter(c)) letters += quorbel::to_upper(c);
    }
    return letters;
}

// The rules of one word as a scan of every table from its first entry.
std::string word_rules_scan(const quorbel::RuleSet& rules, std::string word) {
    word = whole_word_scan(rules, word);
    if (!word.empty()) {
        for (const auto& prefix : rules.prefixes.items()) {
            const std::string_view entry = prefix.view();
            if (entry.size() <= word.size() && word.compare(0, entry.size(), entry) == 0) {
                word.erase(0, entry.size());
                break;
            }
        }
    }
    word = whole_word_scan(rules, word);
    if (!word.empty()) {
        for (const auto& suffix : rules.suffixes.items()) {
            const std::string_view entry = suffix.view();
            if (entry.size() <= word.size() && same_ignoring_case(std::string_view{word}.substr(word.size() - entry.size()), entry)) {
                word.erase(word.size() - entry.size());
                break;
            }
        }
    }
    return whole_word_scan(rules, word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quorbel::RuleSet rules;
    static quorbel::LineBuffer scratch;
    static quorbel::LineBuffer phrase;
    static quorbel::WordTable words = quorbel::WordTable::allocate(quorbel::WORD_SLOTS);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view dictionary = fuzz_support::next_part(bytes);
    const std::string_view line = bytes.substr(0, quorbel::LINE_LIMIT);

    // Most inputs after the first are the one before with a change, often in
    // the line alone: a dictionary the same as the last one's is kept.
    static std::string loaded_dictionary;
    static bool loaded = false;
    if (!loaded || dictionary != loaded_dictionary) {
        const auto path = fuzz_support::scratch_directory() / "QUORBEL.DIC";
        fuzz_support::write_file(path, dictionary);
        platform::Failure failure;
        quorbel::load_rules(rules, path.c_str(), scratch, failure);
        loaded_dictionary.assign(dictionary);
        loaded = true;
    }

    std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-'";
    for (const auto& pair : rules.substitutions.items()) allowed += pair.to.view();

    std::size_t lengths[2] = {};
    for (const bool reorder : {false, true}) {
        const quorbel::NormalisedPhrase result = quorbel::normalise_phrase(line, phrase, words, rules, reorder);
        FUZZ_CHECK(result.length <= quorbel::LINE_LIMIT);
        FUZZ_CHECK(phrase[result.length] == '\0');
        FUZZ_CHECK(result.word_count <= quorbel::WORD_SLOTS);
        FUZZ_CHECK((result.word_count == 0) == (result.length == 0));
        for (std::size_t i = 0; i < result.length; ++i) FUZZ_CHECK(allowed.find(phrase[i]) != std::string::npos);
        lengths[reorder] = result.length;

        // Every shortcut against the word table.
        static quorbel::LineBuffer plain_phrase;
        const quorbel::NormalisedPhrase plain =
            quorbel::normalise_through_word_table(line, plain_phrase, words, rules, reorder);
        FUZZ_CHECK(plain.length == result.length && plain.word_count == result.word_count);
        FUZZ_CHECK(std::string_view(plain_phrase.data(), plain.length) == std::string_view(phrase.data(), result.length));

        // With the memo, which outlives this input's rules: the first pass
        // fills it, the second finds the words there.
        static quorbel::RuleMemo memo;
        for (int pass = 0; pass < 2; ++pass) {
            static quorbel::LineBuffer memo_phrase;
            const quorbel::NormalisedPhrase remembered =
                quorbel::normalise_phrase(line, memo_phrase, words, rules, reorder, &memo);
            FUZZ_CHECK(remembered.length == result.length && remembered.word_count == result.word_count);
            FUZZ_CHECK(std::string_view(memo_phrase.data(), remembered.length) ==
                       std::string_view(phrase.data(), result.length));
        }

        // The key text holds the phrase's letters, so its key is the phrase's.
        const std::string phrase_letters = letters_of({plain_phrase.data(), plain.length});
        std::array<char, quorbel::KEY_BUFFER_SIZE> phrase_key{};
        quorbel::metaphone_key({plain_phrase.data(), plain.length}, phrase_key, quorbel::KEY_WIDTH);
        for (quorbel::RuleMemo* key_memo : {static_cast<quorbel::RuleMemo*>(nullptr), &memo}) {
            static quorbel::LineBuffer key_phrase;
            static quorbel::KeyLetters letters;
            const std::string_view text =
                quorbel::key_needs_no_phrase(line.size(), rules, reorder)
                    ? line
                    : quorbel::key_text_of_phrase(line, key_phrase, words, rules, reorder, key_memo, letters);
            FUZZ_CHECK(letters_of(text) == phrase_letters);
            std::array<char, quorbel::KEY_BUFFER_SIZE> key{};
            quorbel::metaphone_key(text, key, quorbel::KEY_WIDTH);
            FUZZ_CHECK(key == phrase_key);
            if (text.data() == letters.letters()) {
                // Letters alone, which the key builder takes as they stand.
                FUZZ_CHECK(text == phrase_letters);
                std::array<char, quorbel::KEY_BUFFER_SIZE> letters_key{};
                quorbel::metaphone_key(letters, letters_key, quorbel::KEY_WIDTH);
                FUZZ_CHECK(letters_key == phrase_key);
            }
        }
        // And the line's key, as the programs take it.
        static quorbel::KeyScratch keys = [] {
            quorbel::KeyScratch made;
            made.words = quorbel::WordTable::allocate(quorbel::WORD_SLOTS);
            return made;
        }();
        FUZZ_CHECK(quorbel::line_key(line, rules, reorder, false, keys) == std::string_view(phrase_key.data()));
        std::string_view phrase_start(plain_phrase.data(), std::min(plain.length, quorbel::KEY_WIDTH));
        while (!phrase_start.empty() && phrase_start.back() == ' ') phrase_start.remove_suffix(1);
        FUZZ_CHECK(quorbel::line_key(line, rules, reorder, true, keys) == phrase_start);
    }
    if (lengths[0] < quorbel::LINE_LIMIT && lengths[1] < quorbel::LINE_LIMIT) FUZZ_CHECK(lengths[0] == lengths[1]);

    // Every word of the line: the lookups against the scan.
    std::array<char, 256> word{};
    for (std::size_t start = 0; start < line.size();) {
        std::size_t end = start;
        while (end < line.size() && (quorbel::is_letter(line[end]) || line[end] == '-' || line[end] == '\'')) ++end;
        if (end == start) {
            ++start;
            continue;
        }
        std::string upper(line.substr(start, std::min<std::size_t>(end - start, quorbel::WORD_LIMIT)));
        for (char& c : upper) c = quorbel::to_upper(c);
        std::copy(upper.begin(), upper.end(), word.begin());
        word[upper.size()] = '\0';
        const std::size_t length = quorbel::apply_word_rules(rules, word, upper.size());
        const std::string scanned = word_rules_scan(rules, upper);
        FUZZ_CHECK(std::string_view(word.data(), length) == scanned);
        // The screen passes only words the rules leave as they are.
        if (!upper.empty() && upper.size() <= quorbel::PackedWord::ROOM) {
            std::array<char, 16> packed_from{};
            std::copy(upper.begin(), upper.end(), packed_from.begin());
            if (rules.screen.passes(quorbel::PackedWord::of({packed_from.data(), upper.size()}))) {
                FUZZ_CHECK(scanned == upper);
            }
        }
        start = end;
    }

    // No rules: the phrase built in place against the general path, which a
    // rule no word can match (a digit is never part of a word) makes it take.
    static quorbel::RuleSet none;
    static quorbel::RuleSet never_matching = [] {
        quorbel::RuleSet made;
        const auto never = fuzz_support::scratch_directory() / "NEVER.DIC";
        fuzz_support::write_file(never, "[remove]\n0\n");
        platform::Failure ignored;
        quorbel::LineBuffer buffer;
        quorbel::load_rules(made, never.c_str(), buffer, ignored);
        return made;
    }();
    static quorbel::LineBuffer general;
    const quorbel::NormalisedPhrase fast = quorbel::normalise_phrase(line, phrase, words, none, false);
    const quorbel::NormalisedPhrase plain = quorbel::normalise_phrase(line, general, words, never_matching, false);
    FUZZ_CHECK(fast.length == plain.length && fast.word_count == plain.word_count);
    FUZZ_CHECK(std::string_view(phrase.data(), fast.length) == std::string_view(general.data(), plain.length));

    // A key built from the line itself against the key of its phrase.
    if (quorbel::key_needs_no_phrase(line.size(), none, false)) {
        std::array<char, quorbel::KEY_BUFFER_SIZE> from_line{};
        std::array<char, quorbel::KEY_BUFFER_SIZE> from_phrase{};
        const std::size_t length = quorbel::metaphone_key(line, from_line, quorbel::KEY_WIDTH);
        FUZZ_CHECK(length == quorbel::metaphone_key({phrase.data(), fast.length}, from_phrase, quorbel::KEY_WIDTH));
        FUZZ_CHECK(from_line == from_phrase);
    }
    return 0;
}
