// The normaliser with a dictionary and a line from the fuzzer: the phrase fits
// its buffer, holds only word characters and substitution text, and at most
// 100 words; reordering gives a phrase of the same length.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "platform/process.hpp"
#include "quorbel/normaliser.hpp"
#include "quorbel/rule_dictionary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quorbel::RuleSet rules;
    static quorbel::LineBuffer scratch;
    static quorbel::LineBuffer phrase;
    static quorbel::WordTable words = quorbel::WordTable::allocate(quorbel::WORD_SLOTS);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view dictionary = fuzz_support::next_part(bytes);
    const std::string_view line = bytes.substr(0, quorbel::LINE_LIMIT);

    const auto path = fuzz_support::scratch_directory() / "QUORBEL.DIC";
    fuzz_support::write_file(path, dictionary);
    platform::Failure failure;
    quorbel::load_rules(rules, path.c_str(), scratch, failure);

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
    }
    if (lengths[0] < quorbel::LINE_LIMIT && lengths[1] < quorbel::LINE_LIMIT) FUZZ_CHECK(lengths[0] == lengths[1]);
    return 0;
}
