// The input of quorbel-group: its files in turn ("-" or none: standard
// input), every one opened and closed before anything is read, then each
// opened in its turn and read. No input may be the regular file
// that standard output writes into, with data still to read.
//
// A file in UTF-16 (when the encoding is automatic, one that begins with a
// byte-order mark, or whose first 4,096 bytes have the NULs of UTF-16
// without one; every file, when it is utf-16, little-endian without a mark)
// is handed on as UTF-8, without its mark; an unpaired surrogate becomes
// U+FFFD. Every other file is handed on as its bytes, without a leading
// UTF-8 byte-order mark when the encoding is automatic or utf-8.
#pragma once

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "group/options.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text_stream.hpp"

namespace group {

// Why a file's bytes read no longer are the bytes it had.
inline constexpr const char* FILE_CHANGED = "file changed while it was read";

class InputFiles {
public:
    // Named regular files are read whole when `keeping_lines` (their lines
    // then stay where they were read); otherwise every file is read in
    // blocks, into memory used again and again.
    // A `continued` input goes on from bytes of its file read elsewhere:
    // its start is no file's start, so no byte-order mark is looked for or
    // dropped there, and automatic reading never takes it for UTF-16.
    InputFiles(Encoding encoding, bool keeping_lines, bool continued = false)
        : encoding_(encoding), read_whole_files_(keeping_lines), continued_(continued) {}

    // False, with the first file that cannot be read noted, when one fails.
    bool open(const std::vector<std::string>& names, platform::Failure& failure);
    // Reads of the one file only its bytes [start, end), after `head` (a
    // piece of a larger input, given its header): one file and not standard
    // input, set before read_all(). A file that ends before `end` has
    // changed since the range was planned, and is a failure.
    void read_only(std::uint64_t start, std::uint64_t end, std::string head) {
        range_ = ByteRange{start, end};
        range_head_ = std::move(head);
    }

    // For each file in turn: on_bytes(block) for every block of its bytes
    // (false from it stops everything), then on_end(). False, with the
    // failure noted, when a read fails; what came before it counts.
    template <class OnBytes, class OnEnd>
    bool read_all(OnBytes on_bytes, OnEnd on_end, platform::Failure& failure);
    // The name of the file being read ("standard input" for it).
    const std::string& current_name() const { return sources_[current_].name; }
    // The place in the list of names given of the file being read.
    std::size_t current_index() const { return current_; }
    // The name of a file, as messages give it.
    const std::string& name_of(std::size_t index) const { return sources_[index].name; }
    // "utf-16le" or "utf-16be" while a file read as UTF-16 is read; none else.
    const char* current_utf16() const { return reading_ != nullptr ? reading_->utf16_name() : nullptr; }
    // Whether bytes handed on lie in memory that lasts as long as this
    // object: a named regular file is read whole, once, into memory of its
    // own, and its bytes are handed on from there unless they are converted.
    bool lasts(std::string_view bytes) const {
        if (whole_files_.empty()) return false;
        const WholeFile& last = whole_files_.back();
        return bytes.data() >= last.start && bytes.data() + bytes.size() <= last.start + last.size;
    }
    // Once all is read and written: false, with the failure noted, when a
    // file mapped was cut short meanwhile (its lost bytes were read as zeros).
    bool unchanged(platform::Failure& failure) const;

private:
    struct ByteRange {
        std::uint64_t start;
        std::uint64_t end;
    };
    struct Source {
        std::string name;
        platform::FileHandle file;  // open while it is read
        bool standard_input = true;
    };
    // Opens the file read now; false, with the failure noted, when it cannot be.
    bool open_current(platform::Failure& failure);
    // A regular file read whole, into memory of its own, by threads of its
    // own a piece at a time, while the bytes read so far are handed on in
    // order. Fresh memory is slow to come from some systems at its first
    // touch, and several threads touching it at once get it several times
    // faster: piece i is read by reader i % readers, each in order. Where
    // a thread cannot be had, its pieces are read before anything is
    // handed on.
    class WholeFileReading {
    public:
        // Starts reading the file's `size` bytes from its position
        // `position` into `memory`; the file's position is then past them.
        WholeFileReading(int fd, std::uint64_t position, char* memory, std::size_t size);
        // The bytes read after the first `from`, up to the last LF among
        // them (all of them once the reading has ended), as soon as there
        // are PIECE of them or the reading has ended; empty at the end.
        std::string_view next(std::size_t from);
        // Once next() is empty: the bytes read, and the error that ended
        // the reading before the size (0 for none, and at the end of a
        // file that shrank meanwhile).
        std::size_t read() const { return ended_at_; }
        int error() const { return error_; }

        static constexpr std::size_t PIECE = std::size_t{2} << 20;
        static constexpr unsigned MOST_READERS = 8;

    private:
        static constexpr std::uint64_t ENDED = std::uint64_t{1} << 63;
        struct Reader {
            // Its pieces read whole so far, with ENDED once it reads no
            // more: one word, so that its waiter sees every change.
            std::atomic<std::uint64_t> pieces{0};
            std::size_t last_count = 0;  // of the piece it stopped in, when short; written before ENDED
            int error = 0;               // the same
            std::jthread thread;
        };
        void fill(std::stop_token stop, unsigned reader);
        // Counts the pieces read whole from the start, waiting once for
        // another when `wait` and none has come.
        void advance(bool wait);
        void end_at(std::size_t bytes, int error);

        int fd_;
        std::uint64_t position_;
        char* memory_;
        std::size_t size_;
        unsigned readers_;
        // The first piece that came short, as far as is known: the file ends there.
        std::atomic<std::size_t> short_piece_{std::numeric_limits<std::size_t>::max()};
        // The caller's own: the whole pieces from the start, and where the
        // bytes end once the reading has ended.
        std::size_t whole_pieces_ = 0;
        bool ended_ = false;
        std::size_t ended_at_ = 0;
        int error_ = 0;
        std::array<Reader, MOST_READERS> reader_;  // last: its threads stop and are joined first
    };
    // Memory for the whole of the regular file read now, registered as a
    // file read whole; null when it is no regular file, is empty, or memory
    // for it cannot be had (it is then read in blocks). What a file that
    // grew meanwhile holds beyond is read in blocks after it.
    char* memory_for_whole(int fd, std::uint64_t& position, std::size_t& size);
    // Hands a file's bytes on as they are, or as UTF-8 when it is UTF-16.
    class Transcoder {
    public:
        Transcoder(Encoding encoding, bool continued);
        Transcoder(const Transcoder&) = delete;
        Transcoder& operator=(const Transcoder&) = delete;
        ~Transcoder();
        std::string_view take(std::string_view bytes);  // may hold bytes back for a while
        std::string_view finish();
        const char* utf16_name() const { return utf16_name_; }

    private:
        std::size_t bytes_to_decide() const;
        std::string_view decide(std::string_view bytes);
        std::string_view decide_head();
        std::string_view convert(std::string_view bytes, bool flush);

        Encoding encoding_;
        enum class Mode { undecided, bytes, utf16 } mode_ = Mode::undecided;
        std::string head_;
        struct Converters;
        Converters* converters_ = nullptr;
        std::string out_;
        std::string out_held_;  // a short file's whole text, converted and flushed
        const char* utf16_name_ = nullptr;  // once it is read as UTF-16
    };

    struct Release {
        void operator()(char* memory) const noexcept;
    };
    // A file read whole: into memory of its own, or mapped.
    struct WholeFile {
        std::unique_ptr<char[], Release> bytes;  // none when mapped
        const char* start;                        // of its bytes, in memory of its own or mapped
        std::size_t size;                         // read
        platform::GuardedMapping mapping{};
        std::size_t source = 0;
    };
    // The regular file read now, mapped whole and registered as a file read
    // whole; null when it is no regular file, is empty, or cannot be mapped.
    // The file's position is then past the bytes mapped.
    const char* map_whole(int fd, std::size_t& size);
    // The next piece of a file mapped whole, from `from` on: PIECE bytes or
    // more, up to a line end, or the rest.
    static std::string_view mapped_piece(std::string_view whole, std::size_t from);
    std::vector<WholeFile> whole_files_;

    std::optional<ByteRange> range_;
    std::string range_head_;
    Encoding encoding_;
    bool read_whole_files_;
    bool continued_;
    std::vector<Source> sources_;
    std::size_t current_ = 0;
    const Transcoder* reading_ = nullptr;
    platform::TextReader reader_;
};

template <class OnBytes, class OnEnd>
bool InputFiles::read_all(OnBytes on_bytes, OnEnd on_end, platform::Failure& failure) {
    for (current_ = 0; current_ < sources_.size(); ++current_) {
        Source& source = sources_[current_];
        if (!open_current(failure)) return false;
        reader_.attach(source.file ? source.file.fd() : 0, platform::LineEnds::lf);
        Transcoder transcoder(encoding_, continued_);
        reading_ = &transcoder;
        const struct Forget {
            const Transcoder*& reading;
            ~Forget() { reading = nullptr; }
        } forget{reading_};
        std::size_t size = 0;
        std::uint64_t position = 0;
        const bool read_whole = !source.standard_input && read_whole_files_ && !range_;
        std::uint64_t range_left = std::numeric_limits<std::uint64_t>::max();
        if (range_) {
            errno = 0;  // a start past what an offset holds sets none
            if (!platform::move_to(source.file.fd(), range_->start)) {
                failure.note("reading", errno != 0 ? errno : EINVAL, source.name);
                return false;
            }
            range_left = range_->end - range_->start;
            if (const std::string_view bytes = transcoder.take(range_head_); !bytes.empty() && !on_bytes(bytes)) return true;
        }
        const char* mapped = read_whole ? map_whole(source.file.fd(), size) : nullptr;
        if (mapped != nullptr) {
            const std::string_view whole(mapped, size);
            for (std::string_view piece = mapped_piece(whole, 0); !piece.empty();
                 piece = mapped_piece(whole, static_cast<std::size_t>(piece.data() + piece.size() - mapped))) {
                const std::string_view bytes = transcoder.take(piece);
                if (!bytes.empty() && !on_bytes(bytes)) return true;
            }
            // What was converted was kept as its UTF-8: the mapping is not needed.
            if (transcoder.utf16_name() != nullptr) {
                if (!unchanged(failure)) return false;
                whole_files_.pop_back();
            }
        } else if (char* memory = read_whole ? memory_for_whole(source.file.fd(), position, size) : nullptr) {
            int error = 0;
            {
                WholeFileReading reading(source.file.fd(), position, memory, size);
                for (std::string_view piece = reading.next(0); !piece.empty();
                     piece = reading.next(static_cast<std::size_t>(piece.data() + piece.size() - memory))) {
                    const std::string_view bytes = transcoder.take(piece);
                    if (!bytes.empty() && !on_bytes(bytes)) return true;
                }
                whole_files_.back().size = reading.read();
                error = reading.error();
            }
            // What was converted was kept as its UTF-8: the file's own bytes are not needed.
            if (transcoder.utf16_name() != nullptr) whole_files_.pop_back();
            if (error != 0) {
                failure.note("reading", error, source.name);
                return false;
            }
        }
        for (std::string_view block = reader_.available(); !block.empty() && range_left > 0; block = reader_.available()) {
            if (block.size() > range_left) block = block.substr(0, static_cast<std::size_t>(range_left));
            reader_.consume(block.size());
            if (range_) range_left -= block.size();
            const std::string_view bytes = transcoder.take(block);
            if (!bytes.empty() && !on_bytes(bytes)) return true;
        }
        if (reader_.failed()) {
            failure.note("reading", reader_.error(), source.name);
            return false;
        }
        if (range_ && range_left > 0) {
            failure.note_reason(source.name, FILE_CHANGED);
            return false;
        }
        if (const std::string_view rest = transcoder.finish(); !rest.empty() && !on_bytes(rest)) return true;
        if (!on_end()) return true;
        source.file = {};  // closed: one descriptor for any number of files
    }
    return true;
}

}  // namespace group
