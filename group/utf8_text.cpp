/*
 * Checks bytes for well-formed UTF-8, and decodes other text with ICU in two steps, to UTF-16 and
 * then to UTF-8. The converter and both buffers are kept between calls, so one decoder must not
 * serve two threads at once.
 */
#include "utf8_text.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace group {

bool is_valid_utf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(data, at, length, c);
        // U8_NEXT moves `at` past each sequence and makes `c` negative for a malformed or
        // truncated one; empty input passes.
        if (c < 0) return false;
    }
    return true;
}

Utf8Decoder::~Utf8Decoder() {
    if (converter_ != nullptr) ucnv_close(converter_);
}

std::string_view Utf8Decoder::decode(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    if (converter_ == nullptr) {
        converter_ = ucnv_open(charset_, &status);
        if (U_FAILURE(status)) throw std::bad_alloc();
    }
    // At most one UTF-16 unit a byte, and at most three UTF-8 bytes a unit.
    utf16_.resize(bytes.size() + 1);
    status = U_ZERO_ERROR;
    const std::int32_t units = ucnv_toUChars(converter_, utf16_.data(), static_cast<std::int32_t>(utf16_.size()),
                                             bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
    // One unit, U+20AC, gets 4 bytes: three for its UTF-8 and one for the terminator.
    utf8_.resize(static_cast<std::size_t>(units) * 3 + 1);
    std::int32_t written = 0;
    status = U_ZERO_ERROR;
    // An unpaired surrogate becomes U+FFFD instead of failing the whole conversion.
    u_strToUTF8WithSub(utf8_.data(), static_cast<std::int32_t>(utf8_.size()), &written, utf16_.data(), units, 0xFFFD,
                       nullptr, &status);
    utf8_.resize(static_cast<std::size_t>(std::max(written, 0)));
    return utf8_;
}

}  // namespace group
