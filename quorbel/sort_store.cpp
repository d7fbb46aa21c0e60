#include "sort_store.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/text_stream.hpp"
#include "quorbel/key_line.hpp"

namespace quorbel {

void SortStore::open(RunOptions& options, const platform::FileIdentity& list_file) {
    if (!options.sort) return;
    index_ = platform::BlockArray<SortEntry>::allocate(SORT_LIMIT);
    if (!index_) {
        options.sort = false;  // no room for the keys: key lines as they come
        return;
    }
    if (!spill_.create(SPILL_NAME, list_file)) {
        // An unwritable directory: key lines as they come. Anything else is a failure.
        if (spill_.error() != 0) failure_.note("creating", spill_.error(), SPILL_NAME);
        options.sort = false;
        index_.release();
        return;
    }
    entry_count_ = 0;
    next_offset_ = 0;
}

void SortStore::add(std::string_view line, std::string_view key, platform::TextWriter& notices) {
    if (entry_count_ == SORT_LIMIT || broken_ || !spill_.is_open()) return;
    line = line.substr(0, LINE_LIMIT);
    const auto length = static_cast<std::uint16_t>(line.size());
    const std::array<char, 2> prefix = {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
    const char terminator = '\0';
    if (!spill_.append(prefix) || !spill_.append(line) || !spill_.append({&terminator, 1})) {
        // What cannot be stored cannot be sorted; stop storing and say so at the end.
        broken_ = true;
        failure_.note("writing", spill_.error(), SPILL_NAME);
        return;
    }
    SortEntry& entry = index_.items()[entry_count_];
    entry.key_text.fill(' ');
    std::memcpy(entry.key_text.data(), key.data(), std::min(key.size(), KEY_WIDTH));
    entry.record_offset = static_cast<std::int32_t>(next_offset_);
    next_offset_ += static_cast<std::uint32_t>(line.size()) + 3;
    ++entry_count_;
    if (entry_count_ == SORT_LIMIT) {
        std::array<char, 8> digits{};
        const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), SORT_LIMIT).ptr;
        notices.write("Maximum Internal Sort Keys ");
        notices.write({digits.data(), static_cast<std::size_t>(end - digits.data())});
        notices.write(" reached...");
        notices.flush();
    }
}

void SortStore::write(platform::TextWriter& out, bool debug) {
    if (!spill_.is_open() || entry_count_ == 0) return;
    if (!spill_.flush()) {
        failure_.note("writing", spill_.error(), SPILL_NAME);
        // Records that reached the file are still read back below.
    }
    const std::span<SortEntry> entries = index_.items().first(entry_count_);
    if (entries.size() > 1) {
        // Offsets grow in input order, so they break ties stably without a
        // second buffer.
        std::sort(entries.begin(), entries.end(), [](const SortEntry& a, const SortEntry& b) {
            const int order = compare_entries(a.key_text.data(), b.key_text.data(), KEY_WIDTH);
            return order != 0 ? order < 0 : a.record_offset < b.record_offset;
        });
    }
    for (const SortEntry& entry : entries) {
        // The longest record in one read: its length, text and terminator,
        // and whatever of the next records follows it.
        const std::size_t got = spill_.read_up_to(entry.record_offset, record_);
        const std::size_t length = got < 2 ? 0
                                           : static_cast<unsigned char>(record_[0]) |
                                                 static_cast<std::size_t>(static_cast<unsigned char>(record_[1])) << 8;
        // A stored length can never carry a read past the record buffer.
        if (got < 3 || length > LINE_LIMIT || got < length + 3 || record_[length + 2] != '\0') {
            failure_.note("reading", spill_.error() != 0 ? spill_.error() : EIO, SPILL_NAME);
            continue;
        }
        const std::string_view text{record_.data() + 2, length};
        if (debug) {
            write_key_line(out, {entry.key_text.data(), KEY_WIDTH}, text);
        } else {
            out.write(text);
            out.line_end();
        }
        if (out.failed()) return;
    }
}

void SortStore::close() {
    spill_.close_and_remove();
    index_.release();
}

}  // namespace quorbel
