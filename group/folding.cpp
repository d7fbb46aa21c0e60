#include "folding.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/ures.h>
#include <unicode/uniset.h>
#include <unicode/uclean.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "group/utf8_text.hpp"
#include "platform/byte_scan.hpp"
#include "quorbel/common.hpp"

namespace group {
namespace {

// Names repeat, but a list of all-different words must not grow without
// end: the memo is bounded in bytes (a word, its folded form and about what
// a map node costs beside them), and forgets everything when it is full.
// A word longer than a name ever is is folded anew each time.
constexpr std::size_t MEMO_ENTRY_OVERHEAD = 96;
constexpr std::size_t LONGEST_REMEMBERED_WORD = 64;

using platform::is_ascii;  // every line is asked this

const char* converter_name(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf8: return "UTF-8";
        case Encoding::iso_8859_1: return "ISO-8859-1";
        default: return "windows-1252";
    }
}

// Set when one of ICU's allocations failed. ICU does not always say so:
// where it cannot build a transliterator for a script it leaves the text
// unchanged, and the run would end with keys missing and status 0.
std::atomic<bool> icu_out_of_memory{false};

void (*icu_refused)() = nullptr;

void note_icu_refused() {
    icu_out_of_memory = true;
    if (icu_refused != nullptr) icu_refused();
}

void* U_CALLCONV icu_allocate(const void*, std::size_t size) {
    void* memory = std::malloc(size);
    if (memory == nullptr && size != 0) note_icu_refused();
    return memory;
}
void* U_CALLCONV icu_reallocate(const void*, void* memory, std::size_t size) {
    void* moved = std::realloc(memory, size);
    if (moved == nullptr && size != 0) note_icu_refused();
    return moved;
}
void U_CALLCONV icu_release(const void*, void* memory) { std::free(memory); }

// Throws std::bad_alloc once ICU has run out of memory: whatever it gave
// since may be incomplete.
void check_icu_memory() {
    if (icu_out_of_memory) throw std::bad_alloc();
}

// Building "Any-Latin; Latin-ASCII" costs a fraction of a millisecond after
// ICU's first transliterator (about 20 ms: ICU then builds its registry of
// every transliterator), cloning it a few microseconds: every folder of the
// process clones one built once, on the thread that first asks.
const icu::Transliterator* shared_transliterator() {
    static const std::unique_ptr<const icu::Transliterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<const icu::Transliterator> made(
            icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return prototype.get();
}

// A word of Latin, Common and Inherited letters alone, which "Any-Latin"
// leaves as it is, is folded by Latin-ASCII's own rules, read from ICU's
// data: they are four steps behind a filter, NFD, the marks after a Latin
// letter or digit dropped, NFC, then a table of letters. The two
// normalisations are done by ICU's normalisers and the two rule steps are
// built from their rules, which name no other transliterator: so a list of
// Latin names never makes ICU build its registry. Where ICU's rules are not
// of that shape there are no such steps, and every word takes the compound.
struct LatinSteps {
    icu::UnicodeSet letters;
    const icu::Normalizer2* decompose = nullptr;
    const icu::Normalizer2* compose = nullptr;
    std::unique_ptr<const icu::Transliterator> drop_marks;
    std::unique_ptr<const icu::Transliterator> letter_table;
};

std::unique_ptr<const icu::Transliterator> from_rules(const char* id, const icu::UnicodeString& rules) {
    UParseError where;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<const icu::Transliterator> made(
        icu::Transliterator::createFromRules(id, rules, UTRANS_FORWARD, where, status));
    if (U_FAILURE(status)) made.reset();
    return made;
}

std::unique_ptr<LatinSteps> read_latin_steps() {
    UErrorCode status = U_ZERO_ERROR;
    using Bundle = std::unique_ptr<UResourceBundle, decltype(&ures_close)>;
    const Bundle root(ures_openDirect(U_ICUDATA_NAME "-translit", "root", &status), &ures_close);
    const Bundle ids(ures_getByKey(root.get(), "RuleBasedTransliteratorIDs", nullptr, &status), &ures_close);
    const Bundle latin_ascii(ures_getByKey(ids.get(), "Latin-ASCII", nullptr, &status), &ures_close);
    const Bundle file(ures_getByKey(latin_ascii.get(), "file", nullptr, &status), &ures_close);
    std::int32_t length = 0;
    const UChar* text = ures_getStringByKey(file.get(), "resource", &length, &status);
    if (U_FAILURE(status)) return nullptr;
    const icu::UnicodeString rules(text, length);
    const icu::UnicodeString head = u":: [[:Latin:][:Common:][:Inherited:][〇]] ;:: NFD() ;";
    const icu::UnicodeString middle = u":: NFC() ;";
    const std::int32_t at_nfc = rules.indexOf(middle);
    if (!rules.startsWith(head) || at_nfc < 0) return nullptr;
    auto steps = std::make_unique<LatinSteps>();
    // 〇, in the filter, is Han: "Any-Latin" reads it as a Chinese word.
    steps->letters.applyPattern(u"[[:Latin:][:Common:][:Inherited:]]", status);
    steps->decompose = icu::Normalizer2::getNFDInstance(status);
    steps->compose = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return nullptr;
    steps->letters.freeze();
    steps->drop_marks = from_rules("quorbel-latin-marks", rules.tempSubStringBetween(head.length(), at_nfc));
    steps->letter_table = from_rules("quorbel-latin-letters", rules.tempSubString(at_nfc + middle.length()));
    if (!steps->drop_marks || !steps->letter_table) return nullptr;
    return steps;
}

const LatinSteps* latin_steps() {
    static const std::unique_ptr<LatinSteps> steps = read_latin_steps();
    return steps.get();
}

// ICU promises nothing of one transliterator used by two threads at once:
// each thread uses clones of its own.
std::unique_ptr<icu::Transliterator> clone_of(const icu::Transliterator* prototype) {
    static std::mutex cloning;
    const std::lock_guard<std::mutex> one_at_a_time(cloning);
    std::unique_ptr<icu::Transliterator> copy(prototype != nullptr ? prototype->clone() : nullptr);
    if (!copy) throw std::bad_alloc();  // ICU's data is linked in: only memory can fail
    check_icu_memory();
    return copy;
}

// The clones of one thread, made as it first needs each, kept from run to
// run of a process (tests and fuzz targets run many): "Any-Latin" builds
// the transliterator of each script it meets inside its clone, and that is
// most of what a first word of a script costs.
struct ThreadTransliterators {
    std::unique_ptr<icu::Transliterator> any;
    std::unique_ptr<icu::Transliterator> drop_marks;
    std::unique_ptr<icu::Transliterator> letter_table;
};

static_assert(Folder::KEY_TEXT_BYTES == quorbel::LINE_LIMIT, "a key is built from the first 1,023 bytes of its text");
constexpr std::size_t SLICE_CODE_POINTS = 256;

}  // namespace

void watch_icu_memory(void (*on_refused)()) {
    icu_refused = on_refused;
    UErrorCode status = U_ZERO_ERROR;
    // Refused once ICU has allocated (a second run in one process): the
    // functions of the first stay.
    u_setMemoryFunctions(nullptr, icu_allocate, icu_reallocate, icu_release, &status);
}

bool folds_latin_by_its_own_rules() { return latin_steps() != nullptr; }

Folder::Folder(Encoding encoding) : encoding_(encoding), decoder_(converter_name(encoding)) {}

Folder::~Folder() = default;

std::string_view Folder::decoded(std::string_view text) {
    const bool read_as_utf8 = encoding_ == Encoding::automatic || encoding_ == Encoding::utf8 || encoding_ == Encoding::utf16;
    if (read_as_utf8 && is_valid_utf8(text)) return text;
    // A malformed sequence becomes U+FFFD, never an error: the run goes on.
    const std::string_view decoded = decoder_.decode(text);
    check_icu_memory();
    return decoded;
}

std::string Folder::transliterated(std::string_view word) {
    thread_local ThreadTransliterators own;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())));
    const LatinSteps* latin = latin_steps();
    if (latin != nullptr && latin->letters.containsAll(text)) {
        if (!own.drop_marks) own.drop_marks = clone_of(latin->drop_marks.get());
        if (!own.letter_table) own.letter_table = clone_of(latin->letter_table.get());
        UErrorCode status = U_ZERO_ERROR;
        text = latin->decompose->normalize(text, status);
        own.drop_marks->transliterate(text);
        text = latin->compose->normalize(text, status);
        own.letter_table->transliterate(text);
        if (U_FAILURE(status)) throw std::bad_alloc();  // a normaliser fails for want of memory alone
    } else {
        if (!own.any) own.any = clone_of(shared_transliterator());
        own.any->transliterate(text);
    }
    std::string folded;
    text.toUTF8String(folded);
    check_icu_memory();
    return folded;
}

const std::string& Folder::folded_word(std::string_view word) {
    if (auto found = words_.find(std::string(word)); found != words_.end()) return found->second;
    std::string folded = transliterated(word);
    if (word.size() > LONGEST_REMEMBERED_WORD) {
        unremembered_ = std::move(folded);
        return unremembered_;
    }
    const std::size_t cost = word.size() + folded.size() + MEMO_ENTRY_OVERHEAD;
    if (memo_bytes_ + cost > MOST_REMEMBERED_BYTES) {
        words_.clear();
        memo_bytes_ = 0;
    }
    memo_bytes_ += cost;
    return words_.emplace(std::string(word), std::move(folded)).first->second;
}

std::string_view Folder::as_utf8(std::string_view text) {
    if (is_ascii(text)) return text;
    return decoded(text);
}

namespace {

// Where a long word's slice of about SLICE_CODE_POINTS ends: after that
// many code points, and then after any combining marks that follow, so that
// a mark is never parted from the letter it belongs to.
std::size_t slice_end(std::string_view word, std::size_t start) {
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(word.data());
    const auto length = static_cast<std::int32_t>(word.size());
    auto at = static_cast<std::int32_t>(start);
    for (std::size_t taken = 0; taken < SLICE_CODE_POINTS && at < length; ++taken) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
    }
    while (at < length) {
        std::int32_t next = at;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        const std::int8_t type = u_charType(c);
        if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK && type != U_COMBINING_SPACING_MARK) break;
        at = next;
    }
    return static_cast<std::size_t>(at);
}

}  // namespace

void Folder::fold_into(std::string_view word, std::size_t enough) {
    if (is_ascii(word)) {
        folded_ += word;
        return;
    }
    // A word of more than a slice is folded slice by slice, and only until
    // the text is as long as it is needed: ICU takes time that grows faster
    // than the word.
    if (std::size_t end = slice_end(word, 0); end < word.size()) {
        for (std::size_t start = 0; start < word.size() && folded_.size() < enough; end = slice_end(word, start)) {
            folded_ += transliterated(word.substr(start, end - start));
            start = end;
        }
        return;
    }
    folded_ += folded_word(word);
}

std::string_view Folder::fold(std::string_view text, std::size_t enough) {
    if (is_ascii(text)) return text;
    const std::string_view readable = decoded(text);
    folded_.clear();
    // Word by word, blanks kept, the ASCII words as they are; only until the
    // text is as long as it is needed.
    for (std::size_t start = 0; start < readable.size() && folded_.size() < enough;) {
        const std::size_t end = start + platform::first_of(readable.substr(start), ' ', '\t');
        fold_into(readable.substr(start, end - start), enough);
        if (end < readable.size()) folded_ += readable[end];
        start = end + 1;
    }
    return folded_;
}

}  // namespace group
