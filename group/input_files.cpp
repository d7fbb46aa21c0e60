#include "input_files.hpp"

#include <array>
#include <new>
#include <unicode/ucnv.h>

namespace group {

struct InputFiles::Transcoder::Converters {
    UConverter* from = nullptr;
    UConverter* to = nullptr;
    std::array<UChar, 4096> pivot{};
    UChar* pivot_source = pivot.data();
    UChar* pivot_target = pivot.data();
    bool started = false;
    ~Converters() {
        if (from != nullptr) ucnv_close(from);
        if (to != nullptr) ucnv_close(to);
    }
};

InputFiles::Transcoder::Transcoder(Encoding encoding) : encoding_(encoding) {
    if (encoding_ != Encoding::automatic && encoding_ != Encoding::utf16) mode_ = Mode::bytes;
}

InputFiles::Transcoder::~Transcoder() { delete converters_; }

// Two bytes tell whether a file begins with a byte-order mark.
std::string_view InputFiles::Transcoder::decide(std::string_view bytes) {
    const bool little = bytes.starts_with("\xff\xfe");
    const bool big = bytes.starts_with("\xfe\xff");
    if (!little && !big && encoding_ != Encoding::utf16) {
        mode_ = Mode::bytes;
        return bytes;
    }
    mode_ = Mode::utf16;
    converters_ = new Converters;
    UErrorCode status = U_ZERO_ERROR;
    converters_->from = ucnv_open(big ? "UTF-16BE" : "UTF-16LE", &status);
    converters_->to = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status)) throw std::bad_alloc();  // ICU's data is linked in: only memory can fail
    if (little || big) bytes.remove_prefix(2);     // the mark is not text
    return convert(bytes, false);
}

std::string_view InputFiles::Transcoder::convert(std::string_view bytes, bool flush) {
    Converters& c = *converters_;
    out_.clear();
    const char* source = bytes.data();
    const char* const source_end = bytes.data() + bytes.size();
    std::array<char, 16 * 1024> chunk;
    for (;;) {
        char* target = chunk.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(c.to, c.from, &target, chunk.data() + chunk.size(), &source, source_end, c.pivot.data(),
                       &c.pivot_source, &c.pivot_target, c.pivot.data() + c.pivot.size(), !c.started, flush, &status);
        c.started = true;
        out_.append(chunk.data(), static_cast<std::size_t>(target - chunk.data()));
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
    return out_;
}

std::string_view InputFiles::Transcoder::take(std::string_view bytes) {
    switch (mode_) {
        case Mode::bytes: return bytes;
        case Mode::utf16: return convert(bytes, false);
        case Mode::undecided: break;
    }
    if (head_.empty() && bytes.size() >= 2) return decide(bytes);
    head_.append(bytes);
    if (head_.size() < 2) return {};
    const std::string head = std::move(head_);
    head_.clear();
    const std::string_view taken = decide(head);
    if (mode_ == Mode::bytes) {
        out_ = head;  // out_ outlives this call; head does not
        return out_;
    }
    return taken;
}

std::string_view InputFiles::Transcoder::finish() {
    if (mode_ == Mode::undecided) {
        // A file of fewer than two bytes.
        if (encoding_ != Encoding::utf16) return out_ = head_;
        decide(head_);
    }
    if (mode_ == Mode::utf16) return convert({}, true);
    return {};
}

bool InputFiles::open(const std::vector<std::string>& names, platform::Failure& failure) {
    if (names.empty()) {
        sources_.push_back({"standard input", {}});
        return true;
    }
    for (const std::string& name : names) {
        if (name == "-") {
            sources_.push_back({"standard input", {}});
            continue;
        }
        platform::OpenResult opened = platform::open_for_reading(name.c_str());
        if (!opened.file) {
            failure.note(nullptr, opened.failed() ? opened.error : opened.reason, name);
            return false;
        }
        sources_.push_back({name, std::move(opened.file)});
    }
    return true;
}

}  // namespace group
