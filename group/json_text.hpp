// A line's text as a JSON string, in the one form another program must be
// able to reproduce byte for byte, with the encoding it was read in:
//
//   - in automatic and utf-8 reading the text is UTF-8 as it stands when it
//     is valid UTF-8; otherwise it is read as Windows-1252, its five
//     undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) as U+0081, U+008D,
//     U+008F, U+0090 and U+009D; in windows-1252 and iso-8859-1 reading a
//     line that is not ASCII is read in that encoding;
//   - it is written raw, between double quotes, with only `"` as \", `\` as
//     \\ and every character below U+0020 as \u00xx (lower-case hex).
#pragma once

#include <string>
#include <string_view>

#include "group/options.hpp"
#include "group/utf8_text.hpp"

namespace group {

class JsonText {
public:
    explicit JsonText(Encoding encoding = Encoding::automatic)
        : encoding_(encoding), decoder_(encoding == Encoding::iso_8859_1 ? "iso-8859-1" : "windows-1252") {}

    // Appends the quoted string for `bytes` to `out`; returns the name of
    // the encoding the bytes were read in when it is not UTF-8 (nor ASCII).
    const char* append(std::string& out, std::string_view bytes);

private:
    std::string_view as_utf8(std::string_view bytes, const char*& read_as);

    Encoding encoding_;
    Utf8Decoder decoder_;  // for a line that is not UTF-8 (nor ASCII)
};

}  // namespace group
