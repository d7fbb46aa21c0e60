/*
 * Keys a line whose words must first be normalised: the resulting phrase is either cut to the
 * key's width or reduced to its Metaphone key. Both keys are views into the caller's scratch.
 */
#include "line_key.hpp"

#include <algorithm>

namespace quorbel {

std::string_view key_through_phrase(std::string_view text, const RuleSet& rules, bool reorder, bool phrase_key,
                                    KeyScratch& scratch) {
    if (phrase_key) {
        const NormalisedPhrase phrase = normalise_phrase(text, scratch.phrase, scratch.words, rules, reorder, &scratch.memo);
        std::string_view key{scratch.phrase.data(), std::min(phrase.length, KEY_WIDTH)};
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        return key;
    }
    constexpr auto most_codes = static_cast<std::uint16_t>(KEY_WIDTH);
    // The address of the returned view tells where the text lies, and so which metaphone_key
    // overload fits: equal content elsewhere would not do.
    const std::string_view key_text =
        key_text_of_phrase(text, scratch.phrase, scratch.words, rules, reorder, &scratch.memo, scratch.letters);
    // Letters alone are keyed where they stand, not picked out again.
    const std::size_t length = key_text.data() == scratch.letters.letters()
                                   ? metaphone_key(scratch.letters, scratch.key, most_codes)
                                   : metaphone_key(key_text, scratch.key, most_codes);
    return {scratch.key.data(), length};
}

}  // namespace quorbel
