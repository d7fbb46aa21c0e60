#include "json_text.hpp"

#include <array>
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
        if (c < 0) return false;
    }
    return true;
}

JsonText::~JsonText() {
    if (windows_1252_ != nullptr) ucnv_close(windows_1252_);
}

std::string_view JsonText::as_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    UErrorCode status = U_ZERO_ERROR;
    if (windows_1252_ == nullptr) {
        windows_1252_ = ucnv_open("windows-1252", &status);
        if (U_FAILURE(status)) throw std::bad_alloc();  // ICU's data is linked in: only memory can fail
    }
    // One UTF-16 unit a byte, and at most three UTF-8 bytes a unit.
    utf16_.resize(bytes.size());
    status = U_ZERO_ERROR;
    const std::int32_t units = ucnv_toUChars(windows_1252_, utf16_.data(), static_cast<std::int32_t>(utf16_.size()),
                                             bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
    utf8_.resize(static_cast<std::size_t>(units) * 3);
    std::int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8_.data(), static_cast<std::int32_t>(utf8_.size()), &written, utf16_.data(), units, &status);
    utf8_.resize(static_cast<std::size_t>(written));
    return utf8_;
}

void JsonText::append(std::string& out, std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (const char c : as_utf8(bytes)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace group
