#include "folding.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "group/json_text.hpp"
#include "platform/byte_scan.hpp"

namespace group {
namespace {

// Names repeat, but a list of all-different words must not grow without end.
constexpr std::size_t MOST_REMEMBERED_WORDS = 1 << 20;

// Every line is asked this: eight bytes at a time, any high bit says no.
bool is_ascii(std::string_view text) {
    std::uint64_t high = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        high |= word;
    }
    for (; at < text.size(); ++at) high |= static_cast<unsigned char>(text[at]);
    return (high & 0x8080'8080'8080'8080ULL) == 0;
}

const char* converter_name(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf8: return "UTF-8";
        case Encoding::iso_8859_1: return "ISO-8859-1";
        default: return "windows-1252";
    }
}

// Building "Any-Latin; Latin-ASCII" costs a fraction of a millisecond after
// ICU's first (milliseconds), cloning it a few microseconds: every folder of
// the process clones one built on first use.
std::unique_ptr<icu::Transliterator> new_transliterator() {
    static const std::unique_ptr<const icu::Transliterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<const icu::Transliterator> made(
            icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    // ICU promises nothing of one transliterator used by two threads at once.
    static std::mutex cloning;
    const std::lock_guard<std::mutex> one_at_a_time(cloning);
    std::unique_ptr<icu::Transliterator> copy(prototype ? prototype->clone() : nullptr);
    if (!copy) throw std::bad_alloc();  // ICU's data is linked in: only memory can fail
    return copy;
}

}  // namespace

Folder::Folder(Encoding encoding) : encoding_(encoding) {}

Folder::~Folder() {
    if (converter_ != nullptr) ucnv_close(converter_);
}

std::string_view Folder::decoded(std::string_view text) {
    const bool read_as_utf8 = encoding_ == Encoding::automatic || encoding_ == Encoding::utf8 || encoding_ == Encoding::utf16;
    if (read_as_utf8 && is_valid_utf8(text)) return text;
    UErrorCode status = U_ZERO_ERROR;
    if (converter_ == nullptr) {
        converter_ = ucnv_open(converter_name(encoding_), &status);
        if (U_FAILURE(status)) throw std::bad_alloc();  // ICU's data is linked in: only memory can fail
    }
    // A malformed sequence becomes U+FFFD, never an error: the run goes on.
    utf16_.resize(text.size() + 1);
    status = U_ZERO_ERROR;
    const std::int32_t units = ucnv_toUChars(converter_, utf16_.data(), static_cast<std::int32_t>(utf16_.size()),
                                             text.data(), static_cast<std::int32_t>(text.size()), &status);
    decoded_.resize(static_cast<std::size_t>(units) * 3 + 1);
    std::int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(decoded_.data(), static_cast<std::int32_t>(decoded_.size()), &written, utf16_.data(), units,
                       0xFFFD, nullptr, &status);
    decoded_.resize(static_cast<std::size_t>(std::max(written, 0)));
    return decoded_;
}

const std::string& Folder::folded_word(std::string_view word) {
    if (auto found = words_.find(std::string(word)); found != words_.end()) return found->second;
    if (!transliterator_) transliterator_ = new_transliterator();
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())));
    transliterator_->transliterate(text);
    std::string folded;
    text.toUTF8String(folded);
    if (words_.size() >= MOST_REMEMBERED_WORDS) words_.clear();
    return words_.emplace(std::string(word), std::move(folded)).first->second;
}

std::string_view Folder::as_utf8(std::string_view text) {
    if (is_ascii(text)) return text;
    return decoded(text);
}

std::string_view Folder::fold(std::string_view text) {
    if (is_ascii(text)) return text;
    const std::string_view readable = decoded(text);
    folded_.clear();
    // Word by word, blanks kept: the ASCII words as they are.
    for (std::size_t start = 0; start < readable.size();) {
        const std::size_t end = start + platform::first_of(readable.substr(start), ' ', '\t');
        const std::string_view word = readable.substr(start, end - start);
        folded_ += is_ascii(word) ? std::string_view{word} : std::string_view{folded_word(word)};
        if (end < readable.size()) folded_ += readable[end];
        start = end + 1;
    }
    return folded_;
}

}  // namespace group
