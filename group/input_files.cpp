#include "input_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <unicode/ucnv.h>
#include <unistd.h>

#include "platform/large_memory.hpp"
#include "platform/process.hpp"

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

InputFiles::Transcoder::Transcoder(Encoding encoding, bool continued) : encoding_(encoding) {
    if (continued || (encoding_ != Encoding::automatic && encoding_ != Encoding::utf8 && encoding_ != Encoding::utf16)) {
        mode_ = Mode::bytes;
    }
}

InputFiles::Transcoder::~Transcoder() { delete converters_; }

namespace {

constexpr std::string_view UTF8_MARK = "\xef\xbb\xbf";
constexpr std::string_view UTF16LE_MARK = "\xff\xfe";
constexpr std::string_view UTF16BE_MARK = "\xfe\xff";
// How much of a file the automatic reading looks at for UTF-16 without a mark.
constexpr std::size_t SAMPLE_BYTES = 4'096;

enum class Utf16 { no, little_endian, big_endian };

// UTF-16 without a byte-order mark, told by its NULs: text of Latin letters
// has a NUL in the high byte of most units and never one in the low byte,
// where text of 8-bit bytes has few NULs, or NULs anywhere. The sample is
// a file's first 4,096 bytes (or all of a shorter one, of at least 4):
// NUL in at least a quarter of the odd places and in no even one is
// little-endian, and the reverse big-endian.
Utf16 utf16_without_mark(std::string_view sample) {
    if (sample.size() < 4) return Utf16::no;
    std::size_t even = 0;
    std::size_t odd = 0;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        if (sample[i] == '\0') ++((i % 2 == 0) ? even : odd);
    }
    const std::size_t odd_places = sample.size() / 2;
    const std::size_t even_places = (sample.size() + 1) / 2;
    if (even == 0 && odd * 4 >= odd_places) return Utf16::little_endian;
    if (odd == 0 && even * 4 >= even_places) return Utf16::big_endian;
    return Utf16::no;
}

}  // namespace

std::size_t InputFiles::Transcoder::bytes_to_decide() const {
    switch (encoding_) {
        case Encoding::automatic: return SAMPLE_BYTES;
        case Encoding::utf8: return UTF8_MARK.size();
        default: return UTF16LE_MARK.size();
    }
}

// The start of a file (at least bytes_to_decide() of it, or all of a
// shorter one) tells how it is read: its byte-order mark, or in automatic
// reading the NULs of UTF-16 without one.
std::string_view InputFiles::Transcoder::decide(std::string_view bytes) {
    const bool little = bytes.starts_with(UTF16LE_MARK);
    const bool big = bytes.starts_with(UTF16BE_MARK);
    Utf16 utf16 = Utf16::no;
    if (encoding_ == Encoding::utf16) {
        utf16 = big ? Utf16::big_endian : Utf16::little_endian;
    } else if (encoding_ == Encoding::automatic) {
        utf16 = little ? Utf16::little_endian
                : big  ? Utf16::big_endian
                       : utf16_without_mark(bytes.substr(0, SAMPLE_BYTES));
    }
    if (utf16 == Utf16::no) {
        mode_ = Mode::bytes;
        if (bytes.starts_with(UTF8_MARK)) bytes.remove_prefix(UTF8_MARK.size());  // the mark is not text
        return bytes;
    }
    mode_ = Mode::utf16;
    utf16_name_ = utf16 == Utf16::big_endian ? "utf-16be" : "utf-16le";
    converters_ = new Converters;
    UErrorCode status = U_ZERO_ERROR;
    converters_->from = ucnv_open(utf16 == Utf16::big_endian ? "UTF-16BE" : "UTF-16LE", &status);
    converters_->to = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status)) throw std::bad_alloc();  // ICU's data is linked in: only memory can fail
    if (little || big) bytes.remove_prefix(2);     // the mark is not text
    return convert(bytes, false);
}

std::string_view InputFiles::Transcoder::convert(std::string_view bytes, bool flush) {
    Converters& c = *converters_;
    out_.clear();
    // ICU refuses a null source, which an empty view may have: and so at
    // the end of a file it flushed nothing, and lost what it held back.
    static constexpr char NOTHING = '\0';
    const char* source = bytes.empty() ? &NOTHING : bytes.data();
    const char* const source_end = source + bytes.size();
    std::array<char, 16 * 1024> chunk;
    for (;;) {
        char* target = chunk.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(c.to, c.from, &target, chunk.data() + chunk.size(), &source, source_end, c.pivot.data(),
                       &c.pivot_source, &c.pivot_target, c.pivot.data() + c.pivot.size(), !c.started, flush, &status);
        c.started = true;
        out_.append(chunk.data(), static_cast<std::size_t>(target - chunk.data()));
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        // What is left at the end of the file (an odd byte, a lone lead
        // surrogate) is a malformed sequence as in the middle of one: U+FFFD.
        if (status == U_TRUNCATED_CHAR_FOUND) out_ += "\xef\xbf\xbd";
        break;
    }
    return out_;
}

std::string_view InputFiles::Transcoder::take(std::string_view bytes) {
    switch (mode_) {
        case Mode::bytes: return bytes;
        case Mode::utf16: return convert(bytes, false);
        case Mode::undecided: break;
    }
    if (head_.empty() && bytes.size() >= bytes_to_decide()) return decide(bytes);
    head_.append(bytes);
    if (head_.size() < bytes_to_decide()) return {};
    return decide_head();
}

std::string_view InputFiles::Transcoder::decide_head() {
    const std::string head = std::move(head_);
    head_.clear();
    const std::string_view taken = decide(head);
    if (mode_ == Mode::bytes) {
        out_ = taken;  // out_ outlives this call; head does not
        return out_;
    }
    return taken;
}

std::string_view InputFiles::Transcoder::finish() {
    // A file shorter than what decides is decided by all of it.
    if (mode_ == Mode::undecided) {
        const std::string_view rest = decide_head();
        if (mode_ == Mode::bytes) return rest;
        out_held_ = rest;  // what the converter gave so far, before what it still holds
        std::string_view flushed = convert({}, true);
        out_held_ += flushed;
        return out_held_;
    }
    if (mode_ == Mode::utf16) return convert({}, true);
    return {};
}

namespace {

// Reading a file that standard output is writing would read back its own
// output without end.
bool refuse_own_output(int fd, const std::string& name, platform::Failure& failure) {
    if (!platform::reads_own_output(fd, STDOUT_FILENO)) return false;
    failure.note_reason(name, "input file is output file");
    return true;
}

}  // namespace

bool InputFiles::open(const std::vector<std::string>& names, platform::Failure& failure) {
    if (names.empty()) {
        sources_.push_back({"standard input", {}});
        return !refuse_own_output(STDIN_FILENO, sources_.back().name, failure);
    }
    // Every file is opened and closed once first, so that nothing is
    // written when one cannot be read; then each is opened in its turn, so
    // that any number of files needs one descriptor.
    for (const std::string& name : names) {
        if (name == "-") {
            sources_.push_back({"standard input", {}, true});
            if (refuse_own_output(STDIN_FILENO, sources_.back().name, failure)) return false;
            continue;
        }
        platform::OpenResult opened = platform::open_for_reading(name.c_str());
        if (!opened.file) {
            failure.note(nullptr, opened.failed() ? opened.error : opened.reason, name);
            return false;
        }
        if (refuse_own_output(opened.file.fd(), name, failure)) return false;
        sources_.push_back({name, {}, false});
    }
    return true;
}

void InputFiles::Release::operator()(char* memory) const noexcept { platform::release_large(memory); }

namespace {

// Where the regular file open on fd stands and what lies beyond, when that
// can be read whole: none for anything else, an empty rest or one too large.
std::optional<platform::FileRest> rest_to_read_whole(int fd) {
    const std::optional<platform::FileRest> place = platform::regular_file_place(fd);
    if (!place || place->rest == 0 || place->rest > std::numeric_limits<std::size_t>::max() / 2) return std::nullopt;
    return place;
}

}  // namespace

const char* InputFiles::map_whole(int fd, std::size_t& size) {
    const std::optional<platform::FileRest> place = rest_to_read_whole(fd);
    if (!place) return nullptr;
    platform::GuardedMapping mapping;
    if (!mapping.map(fd, place->position, static_cast<std::size_t>(place->rest))) return nullptr;
    // What a file that grew meanwhile holds beyond is read in blocks after it.
    if (!platform::move_to(fd, place->position + place->rest)) return nullptr;
    size = static_cast<std::size_t>(place->rest);
    const char* bytes = mapping.bytes().data();
    whole_files_.push_back({nullptr, bytes, size, std::move(mapping), current_});
    return bytes;
}

std::string_view InputFiles::mapped_piece(std::string_view whole, std::size_t from) {
    const std::string_view rest = whole.substr(from);
    if (rest.size() <= WholeFileReading::PIECE) return rest;
    std::size_t end = rest.substr(0, WholeFileReading::PIECE).rfind('\n');
    if (end == std::string_view::npos) end = rest.find('\n', WholeFileReading::PIECE);
    return end == std::string_view::npos ? rest : rest.substr(0, end + 1);
}

bool InputFiles::unchanged(platform::Failure& failure) const {
    for (const WholeFile& file : whole_files_) {
        if (file.mapping.cut_short()) {
            failure.note_reason(sources_[file.source].name, FILE_CHANGED);
            return false;
        }
    }
    return true;
}

char* InputFiles::memory_for_whole(int fd, std::uint64_t& position, std::size_t& size) {
    const std::optional<platform::FileRest> place = rest_to_read_whole(fd);
    if (!place) return nullptr;
    std::unique_ptr<char[], Release> memory(static_cast<char*>(platform::allocate_large(place->rest)));
    if (!memory) return nullptr;
    position = place->position;
    size = static_cast<std::size_t>(place->rest);
    char* const bytes = memory.get();
    whole_files_.push_back({std::move(memory), bytes, size, {}, current_});  // what is read lies within
    return bytes;
}

InputFiles::WholeFileReading::WholeFileReading(int fd, std::uint64_t position, char* memory, std::size_t size)
    : fd_(fd), position_(position), memory_(memory), size_(size) {
    const std::size_t pieces = (size + PIECE - 1) / PIECE;
    readers_ = static_cast<unsigned>(std::min<std::size_t>({platform::usable_processors(), MOST_READERS, pieces}));
    readers_ = std::max(readers_, 1u);
    for (unsigned reader = 0; reader < readers_; ++reader) {
        try {
            reader_[reader].thread = std::jthread([this, reader](std::stop_token stop) { fill(stop, reader); });
        } catch (const std::system_error&) {
            fill({}, reader);  // no thread to be had (under a limit of memory): its pieces here, first
        }
    }
}

void InputFiles::WholeFileReading::fill(std::stop_token stop, unsigned reader) {
    Reader& own = reader_[reader];
    std::uint64_t whole = 0;
    // Pieces past one that came short are not read: the bytes end there.
    for (std::size_t piece = reader; piece * PIECE < size_ && piece < short_piece_.load(std::memory_order_relaxed);
         piece += readers_) {
        if (stop.stop_requested()) break;
        const std::size_t at = piece * PIECE;
        const std::size_t want = std::min(PIECE, size_ - at);
        const platform::ReadResult read = platform::read_at(fd_, {memory_ + at, want}, position_ + at);
        if (read.error != 0 || read.count < want) {
            own.last_count = read.count;
            own.error = read.error;
            std::size_t first_short = short_piece_.load(std::memory_order_relaxed);
            while (piece < first_short && !short_piece_.compare_exchange_weak(first_short, piece, std::memory_order_relaxed)) {
            }
            break;
        }
        own.pieces.store(++whole, std::memory_order_release);
        own.pieces.notify_one();
    }
    own.pieces.store(whole | ENDED, std::memory_order_release);
    own.pieces.notify_one();
}

void InputFiles::WholeFileReading::advance(bool wait) {
    while (!ended_) {
        if (whole_pieces_ * PIECE >= size_) {
            end_at(size_, 0);
            return;
        }
        Reader& reader = reader_[whole_pieces_ % readers_];
        const std::uint64_t seen = reader.pieces.load(std::memory_order_acquire);
        if ((seen & ~ENDED) > whole_pieces_ / readers_) {
            ++whole_pieces_;
            continue;
        }
        // Every piece before the first that came short is read whole, so
        // a reader that ended short of this piece stopped in it.
        if ((seen & ENDED) != 0) {
            end_at(whole_pieces_ * PIECE + reader.last_count, reader.error);
            return;
        }
        if (!wait) return;
        reader.pieces.wait(seen, std::memory_order_acquire);
        wait = false;
    }
}

void InputFiles::WholeFileReading::end_at(std::size_t bytes, int error) {
    ended_ = true;
    ended_at_ = bytes;
    error_ = error;
    // The pieces were read at their places: what the file holds beyond, if
    // it grew meanwhile, is read from the position after them.
    if (!platform::move_to(fd_, position_ + bytes) && error_ == 0) error_ = errno;
}

std::string_view InputFiles::WholeFileReading::next(std::size_t from) {
    // A piece ends at a line end, so that its lines lie in the memory read
    // whole rather than copied by the reader of lines; bytes searched for
    // one once (a long line's) are not searched again.
    std::size_t searched = from;
    for (bool wait = false;; wait = true) {
        advance(wait);
        const std::size_t done = ended_ ? ended_at_ : whole_pieces_ * PIECE;
        if (ended_) return {memory_ + from, done - from};
        if (done - from >= PIECE) {
            const std::size_t last_lf = std::string_view(memory_ + searched, done - searched).rfind('\n');
            if (last_lf != std::string_view::npos) return {memory_ + from, searched + last_lf + 1 - from};
            searched = done;
        }
    }
}

bool InputFiles::open_current(platform::Failure& failure) {
    Source& source = sources_[current_];
    if (source.standard_input) return true;
    platform::OpenResult opened = platform::open_for_reading(source.name.c_str());
    if (!opened.file) {
        failure.note(nullptr, opened.failed() ? opened.error : opened.reason, source.name);
        return false;
    }
    if (refuse_own_output(opened.file.fd(), source.name, failure)) return false;
    source.file = std::move(opened.file);
    return true;
}

}  // namespace group
