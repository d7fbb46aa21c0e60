/*
 * Turns lines and groups into the bytes of key pieces and runs, and reads them back with lengths
 * checked against the bytes left. The caller of write_piece_line passes the number of the line
 * before, while PieceLines keeps that number itself. RunWriter takes its groups through add and
 * then finish, which writes the index add gathered. Reading goes the other way: RunFile::open
 * checks the end of the file, entries gives where groups lie, bytes hands out a record and
 * RunGroup decodes it. The take_ helpers shorten the view they are given only on success, so
 * readers chain them and stop at the first that fails.
 */
#include "pieces.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/word_bits.hpp"

namespace group {
namespace {

constexpr std::size_t NUMBER_BYTES = 8;

void append_number(std::string& out, std::uint64_t value) {
    char bytes[NUMBER_BYTES];
    std::memcpy(bytes, &value, NUMBER_BYTES);  // little-endian: word_bits asserts it
    out.append(bytes, NUMBER_BYTES);
}

// Takes a number off the front of `rest`; none when too few bytes are left.
std::optional<std::uint64_t> take_number(std::string_view& rest) {
    if (rest.size() < NUMBER_BYTES) return std::nullopt;
    std::uint64_t value;
    std::memcpy(&value, rest.data(), NUMBER_BYTES);
    rest.remove_prefix(NUMBER_BYTES);
    return value;
}

// Counts and the steps between line numbers are mostly small: written in
// 7 bits a byte, low first, the high bit set on every byte but the last.
constexpr std::size_t MOST_VARINT_BYTES = 10;
char* put_varint(char* out, std::uint64_t value) {
    // 300 goes out as 0xAC 0x02: its low 7 bits (0x2C) with the high bit set, then 300 >> 7 = 2.
    // `out` needs room for up to MOST_VARINT_BYTES.
    while (value >= 0x80) {
        *out++ = static_cast<char>(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    *out++ = static_cast<char>(static_cast<unsigned char>(value));
    return out;
}

void append_varint(std::string& out, std::uint64_t value) {
    char bytes[MOST_VARINT_BYTES];
    out.append(bytes, static_cast<std::size_t>(put_varint(bytes, value) - bytes));
}

// None when the bytes end first, or hold more than 64 bits.
std::optional<std::uint64_t> take_varint(std::string_view& rest) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < rest.size() && i < MOST_VARINT_BYTES; ++i) {
        const auto byte = static_cast<unsigned char>(rest[i]);
        // Nine bytes carry 63 bits, so the tenth may add only one: 0 or 1. This also refuses a
        // tenth byte with its high bit set, so the shift never goes past 63.
        if (i == MOST_VARINT_BYTES - 1 && byte > 1) return std::nullopt;  // past 64 bits
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            rest.remove_prefix(i + 1);
            return value;
        }
    }
    return std::nullopt;
}

// A key's length and bytes off the front of `rest`.
std::optional<KeyPrint> take_key(std::string_view& rest) {
    if (rest.empty()) return std::nullopt;
    const auto length = static_cast<unsigned char>(rest[0]);
    // The length is checked before the key is built, so a damaged byte cannot ask for more than a
    // KeyPrint holds or than `rest` has.
    if (length > KeyPrint::MOST_BYTES || rest.size() < 1u + length) return std::nullopt;
    KeyPrint key(rest.substr(1, length));
    rest.remove_prefix(1u + length);
    return key;
}

// The length must fit one byte, and take_key refuses one above KeyPrint::MOST_BYTES.
void append_key(std::string& out, std::string_view key) {
    out += static_cast<char>(static_cast<unsigned char>(key.size()));
    out += key;
}

std::optional<std::string_view> take_text(std::string_view& rest, std::uint64_t length) {
    // Compared in 64 bits before the casts below, so a huge length is refused rather than cut down
    // to a small one.
    if (rest.size() < length) return std::nullopt;
    const std::string_view text = rest.substr(0, static_cast<std::size_t>(length));
    rest.remove_prefix(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

std::size_t piece_of(const KeyPrint& key, std::uint64_t line_number, std::size_t pieces) {
    if (key.empty()) return static_cast<std::size_t>(line_number % pieces);
    // The hash's top bits: its low ones place the key in a table's slots.
    return static_cast<std::size_t>((key.hash() >> 32) % pieces);
}

namespace {

// The line at `out`, which has room for it: the bytes written.
std::size_t put_piece_line(char* out, const KeyPrint& key, std::uint64_t line_number, std::uint64_t previous,
                           std::string_view text) {
    // A number lower than the one before still comes back right: 7 after 10 is stored as 2^64 - 3,
    // and adding that to 10 wraps round to 7.
    char* at = put_varint(out, line_number - previous);  // modulo 2^64, as it is read back
    at = put_varint(at, text.size());
    const std::string_view key_bytes = key.view();
    *at++ = static_cast<char>(static_cast<unsigned char>(key_bytes.size()));
    std::memcpy(at, key_bytes.data(), key_bytes.size());
    at += key_bytes.size();
    // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return static_cast<std::size_t>(at - out) + text.size();
}

}  // namespace

void write_piece_line(platform::TextWriter& out, const KeyPrint& key, std::uint64_t line_number, std::uint64_t previous,
                      std::string_view text, std::string& scratch) {
    // An upper bound: two counts at their longest, the key's length byte, the longest key and the
    // text. Only the bytes really used are committed or written.
    const std::size_t room = 2 * MOST_VARINT_BYTES + 1 + KeyPrint::MOST_BYTES + text.size();
    // Straight into the writer's buffer, but for a line longer than it.
    if (char* const at = out.reserve(room)) {
        out.commit(put_piece_line(at, key, line_number, previous, text));
        return;
    }
    scratch.resize(room);
    out.write_verbatim({scratch.data(), put_piece_line(scratch.data(), key, line_number, previous, text)});
}

std::optional<PieceLine> PieceLines::next() {
    if (rest_.empty() || broken_) return std::nullopt;
    // Decoded on a copy, so `rest_` and `previous_` move on only once the whole line has been
    // read.
    std::string_view rest = rest_;
    const auto step = take_varint(rest);
    const auto length = step ? take_varint(rest) : std::nullopt;
    auto key = length ? take_key(rest) : std::nullopt;
    const auto text = key ? take_text(rest, *length) : std::nullopt;
    if (!text) {
        // Stays set, so later calls give none too; a caller that gets none must ask broken() to
        // tell damage from the end.
        broken_ = true;
        return std::nullopt;
    }
    rest_ = rest;
    previous_ += *step;
    return PieceLine{*key, previous_, *text};
}

bool WholeFile::read(const std::string& name, platform::Failure& failure) {
    platform::OpenResult opened = platform::open_regular_for_reading(name.c_str());
    if (!opened.file) {
        failure.note(nullptr, opened.failed() ? opened.error : opened.reason, name);
        return false;
    }
    if (const int error = mapped_.map(opened.file.fd()); error != 0) {
        failure.note("reading", error, name);
        return false;
    }
    return true;
}

void RunWriter::add(const GroupTable::Group& group) {
    const std::uint64_t offset = written_;
    record_.clear();
    append_number(record_, group.size());
    append_key(record_, group.key);
    std::uint64_t first_line = 0;
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const GroupTable::Member member = group.member(i);
        if (i == 0) first_line = member.line_number;
        // `previous` starts at 0 in each group, so a record can be decoded without the groups
        // before it: members 5, 9 and 12 are stored as 5, 4 and 3. The first member's counts share
        // `record_` with the group's size and key and go out in the same write.
        append_varint(record_, member.line_number - previous);  // modulo 2^64, as it is read back
        append_varint(record_, member.text.size());
        previous = member.line_number;
        out_.write_verbatim(record_);
        out_.write_verbatim(member.text);
        written_ += record_.size() + member.text.size();
        record_.clear();
    }
    index_.push_back({group.size(), first_line, offset, written_ - offset});
    // Only neighbours of equal size are counted together, which relies on groups being added in
    // order of size: sizes 3, 3, 2 give (3, 2) and (2, 1).
    if (sizes_.empty() || sizes_.back().first != group.size()) sizes_.emplace_back(group.size(), 0);
    ++sizes_.back().second;
}

void RunWriter::finish() {
    // add has counted only the groups' bytes, so this is where they end and the index begins.
    const std::uint64_t index_at = written_;
    std::string bytes;
    for (const RunEntry& entry : index_) {
        bytes.clear();
        append_number(bytes, entry.size);
        append_number(bytes, entry.first_line);
        append_number(bytes, entry.offset);
        append_number(bytes, entry.bytes);
        out_.write_verbatim(bytes);
    }
    bytes.clear();
    append_number(bytes, index_at);
    append_number(bytes, index_.size());
    bytes += RUN_MARK;
    out_.write_verbatim(bytes);
}

bool RunFile::fail(platform::Failure& failure) {
    failure.note_reason(*name_, NOT_A_RUN);
    return false;
}

bool RunFile::open(const std::string& name, platform::Failure& failure) {
    name_ = &name;
    if (!file_.read(name, failure)) return false;
    const std::string_view run = file_.bytes();
    constexpr std::size_t END_BYTES = 2 * NUMBER_BYTES + RUN_MARK.size();
    // Both numbers below are taken without a check, which this makes sound.
    if (run.size() < END_BYTES) return fail(failure);
    std::string_view rest = run.substr(run.size() - END_BYTES);
    index_at_ = *take_number(rest);
    groups_ = *take_number(rest);
    constexpr std::uint64_t ENTRY_BYTES = 4 * NUMBER_BYTES;
    // The order matters: the start of the index is checked before it is subtracted, and the group
    // count is bounded by division so that the product after it cannot overflow. The parts must
    // then fill the file exactly: 100 bytes of groups, 2 entries of 32 and an end of 24 make 188.
    if (rest != RUN_MARK || index_at_ > run.size() || groups_ > (run.size() - index_at_) / ENTRY_BYTES ||
        index_at_ + groups_ * ENTRY_BYTES + END_BYTES != run.size()) {
        return fail(failure);
    }
    return true;
}

bool RunFile::entries(std::uint64_t first, std::uint64_t count, std::vector<RunEntry>& out,
                      platform::Failure& failure) {
    constexpr std::size_t ENTRY_BYTES = 4 * NUMBER_BYTES;
    // Subtracting avoids the overflow that first + count could have. open must have succeeded: its
    // checks are what keep the entries inside the file.
    if (first > groups_ || count > groups_ - first) return fail(failure);
    std::string_view rest = file_.bytes().substr(static_cast<std::size_t>(index_at_ + first * ENTRY_BYTES),
                                                   static_cast<std::size_t>(count * ENTRY_BYTES));
    for (std::uint64_t i = 0; i < count; ++i) {
        RunEntry entry{};
        entry.size = *take_number(rest);
        entry.first_line = *take_number(rest);
        entry.offset = *take_number(rest);
        entry.bytes = *take_number(rest);
        // A group must lie wholly before the index. On failure, the entries already appended stay
        // in `out`.
        if (entry.offset > index_at_ || entry.bytes > index_at_ - entry.offset) return fail(failure);
        out.push_back(entry);
    }
    return true;
}

std::optional<std::string_view> RunFile::bytes(std::uint64_t offset, std::uint64_t count, platform::Failure& failure) {
    // An empty range right at the index is allowed and gives an empty view, not none.
    if (offset > index_at_ || count > index_at_ - offset) {
        fail(failure);
        return std::nullopt;
    }
    return file_.bytes().substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

bool LineBases::read(const std::string& name, platform::Failure& failure) {
    WholeFile file;
    if (!file.read(name, failure)) return false;
    bases_.clear();
    std::string_view rest = file.bytes();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;  // the last line has its LF too
        const std::string_view line = rest.substr(0, end);
        std::uint64_t base = 0;
        const auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), base);
        // The number must fill its line, so "12x", a CR before the LF, an empty line and a number
        // past 64 bits are all refused. Leaving the loop here keeps `rest` non-empty, which is how
        // the failure is told below.
        if (error != std::errc{} || stop != line.data() + line.size() || base == 0) break;
        bases_.push_back(base);
        rest.remove_prefix(end + 1);
    }
    // An empty file passes with no bases, and line_number then finds none for any line.
    if (rest.empty()) return true;
    failure.note_reason(name, NOT_LINE_BASES);
    return false;
}

std::optional<RunGroup> RunGroup::of(std::string_view bytes) {
    RunGroup group;
    const auto size = take_number(bytes);
    auto key = size ? take_key(bytes) : std::nullopt;
    // A group of size 0 is refused, as it could have no members.
    if (!key || *size == 0) return std::nullopt;
    group.size_ = *size;
    group.key_ = *key;
    group.rest_ = bytes;
    return group;
}

// The end is where the bytes run out; `size_` is not consulted. The bytes given to `of` must
// therefore stop at the group's end, as a RunEntry's offset and bytes mark it, or the next group's
// size and key would be read as a member. None alone does not tell the end from damage, but
// counting members against size() does.
std::optional<std::pair<std::uint64_t, std::string_view>> RunGroup::next_member() {
    std::string_view rest = rest_;
    const auto step = take_varint(rest);
    const auto length = step ? take_varint(rest) : std::nullopt;
    const auto text = length ? take_text(rest, *length) : std::nullopt;
    if (!text) return std::nullopt;
    rest_ = rest;
    previous_ += *step;
    return std::pair{previous_, *text};
}

}  // namespace group
