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
    // Most text is ASCII, valid in every reading: it needs no check, and
    // goes out in runs between the bytes that must be escaped.
    const std::string_view text = platform::is_ascii(bytes) ? bytes : as_utf8(bytes, read_as);
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, run, i - run);
        run = i + 1;
        if (byte < 0x20) {
            out += "\\u00";
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            out += '\\';
            out += c;
        }
    }
    out.append(text, run);
    out += '"';
    return read_as;
}

}  // namespace group
