// Text as UTF-8: whether bytes are valid UTF-8, and bytes of another
// charset (Windows-1252, ISO-8859-1, or UTF-8 with malformed sequences)
// decoded into it by ICU's converter for that charset, a sequence the
// charset does not hold as U+FFFD. Windows-1252's five undefined bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) are read as U+0081, U+008D, U+008F,
// U+0090 and U+009D.
#pragma once

#include <string>
#include <string_view>

struct UConverter;

namespace group {

bool is_valid_utf8(std::string_view bytes);

class Utf8Decoder {
public:
    // `charset` is an ICU converter name, and outlives the decoder.
    explicit Utf8Decoder(const char* charset) : charset_(charset) {}
    Utf8Decoder(const Utf8Decoder&) = delete;
    Utf8Decoder& operator=(const Utf8Decoder&) = delete;
    ~Utf8Decoder();

    // The bytes as UTF-8; valid until the next call. Throws std::bad_alloc
    // when the converter cannot be had: ICU's data is linked in, so only
    // memory can fail.
    std::string_view decode(std::string_view bytes);
    const char* charset() const { return charset_; }

private:
    const char* charset_;
    UConverter* converter_ = nullptr;  // opened when the first text comes
    std::u16string utf16_;
    std::string utf8_;
};

}  // namespace group
