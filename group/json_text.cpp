#include "json_text.hpp"

#include <algorithm>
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
    if (converter_ != nullptr) ucnv_close(converter_);
}

std::string_view JsonText::as_utf8(std::string_view bytes, const char*& read_as) {
    read_as = nullptr;
    const bool single_byte = encoding_ == Encoding::windows_1252 || encoding_ == Encoding::iso_8859_1;
    if (single_byte ? std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })
                    : is_valid_utf8(bytes)) {
        return bytes;
    }
    read_as = encoding_ == Encoding::iso_8859_1 ? "iso-8859-1" : "windows-1252";
    UErrorCode status = U_ZERO_ERROR;
    if (converter_ == nullptr) {
        converter_ = ucnv_open(read_as, &status);
        if (U_FAILURE(status)) throw std::bad_alloc();  // ICU's data is linked in: only memory can fail
    }
    // One UTF-16 unit a byte, and at most three UTF-8 bytes a unit.
    utf16_.resize(bytes.size());
    status = U_ZERO_ERROR;
    const std::int32_t units = ucnv_toUChars(converter_, utf16_.data(), static_cast<std::int32_t>(utf16_.size()),
                                             bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
    utf8_.resize(static_cast<std::size_t>(units) * 3);
    std::int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8_.data(), static_cast<std::int32_t>(utf8_.size()), &written, utf16_.data(), units, &status);
    utf8_.resize(static_cast<std::size_t>(written));
    return utf8_;
}

const char* JsonText::append(std::string& out, std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    const char* read_as = nullptr;
    for (const char c : as_utf8(bytes, read_as)) {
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
    return read_as;
}

}  // namespace group
