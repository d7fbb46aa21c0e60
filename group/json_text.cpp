#include "json_text.hpp"

#include "platform/byte_scan.hpp"

namespace group {

std::string_view JsonText::as_utf8(std::string_view bytes, const char*& read_as) {
    read_as = nullptr;
    const bool single_byte = encoding_ == Encoding::windows_1252 || encoding_ == Encoding::iso_8859_1;
    if (single_byte ? platform::is_ascii(bytes) : is_valid_utf8(bytes)) return bytes;
    read_as = decoder_.charset();
    return decoder_.decode(bytes);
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
