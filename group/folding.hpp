// Every script keyed by its Latin form: the text of a key, decoded and
// transliterated by ICU ("Any-Latin; Latin-ASCII"), so that "José García"
// and "Jose Garcia", "Иванов" and "Ivanov", "张伟" and "Zhang Wei" meet.
//
// Decoding: automatic reads text that is valid UTF-8 as UTF-8 and anything
// else as Windows-1252 (its undefined bytes as U+0081, U+008D, U+008F,
// U+0090 and U+009D); utf-8 turns malformed sequences into U+FFFD; the
// single-byte encodings read every byte as theirs. Text of bytes below 0x80
// is left as it is and never reaches ICU. Words are folded one at a time and
// remembered, so that a list pays ICU about once per distinct word. Throws
// std::bad_alloc when ICU ran out of memory, whose results may then be
// incomplete.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "group/options.hpp"
#include "group/utf8_text.hpp"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Transliterator;
U_NAMESPACE_END

namespace group {

// Lets ICU's allocations be watched, so that a failed one is reported as
// the memory failure it is: ICU itself may just leave text unfolded. To be
// called before anything else uses ICU. `on_refused`, if given, is called
// when ICU is refused memory, before ICU goes on: it may end the process.
void watch_icu_memory(void (*on_refused)() = nullptr);

// Whether words of Latin, Common and Inherited letters alone are folded by
// Latin-ASCII's own rules, read from ICU's data, without ICU's registry of
// transliterators (whose building is most of a short list's run); false
// where ICU's rules are not of the shape expected: such words then take the
// compound like any other.
bool folds_latin_by_its_own_rules();

class Folder {
public:
    explicit Folder(Encoding encoding);
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // The folded text (the text itself when it is ASCII); valid until the
    // next call. Folding stops once `enough` bytes are folded: a key reads
    // no more than its first 1,023.
    static constexpr std::size_t KEY_TEXT_BYTES = 1023;
    std::string_view fold(std::string_view text, std::size_t enough = KEY_TEXT_BYTES);
    // What the memo of folded words holds, by the estimate it is bounded by.
    std::size_t remembered_bytes() const { return memo_bytes_; }
    static constexpr std::size_t MOST_REMEMBERED_BYTES = std::size_t{16} << 20;

    // The text as UTF-8, decoded as it is read for its key (the text itself
    // when it is ASCII, or valid UTF-8 read as such); valid until the next call.
    std::string_view as_utf8(std::string_view text);

private:
    std::string_view decoded(std::string_view text);
    void fold_into(std::string_view word, std::size_t enough);  // appended to folded_
    std::string transliterated(std::string_view word);
    const std::string& folded_word(std::string_view word);

    Encoding encoding_;
    Utf8Decoder decoder_;  // for text that is not read as UTF-8
    std::unordered_map<std::string, std::string> words_;
    std::size_t memo_bytes_ = 0;  // what words_ holds, by the estimate it is bounded by
    std::string unremembered_;    // the folded form of a word too long to remember
    std::string folded_;
};

}  // namespace group
