#include "match_rules.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <random>
#include <system_error>
#include <thread>

#include "group/csv_reader.hpp"
#include "group/folding.hpp"
#include "group/groups.hpp"
#include "group/key_builder.hpp"
#include "group/options.hpp"
#include "platform/byte_scan.hpp"
#include "platform/word_bits.hpp"
#include "platform/process.hpp"

namespace group {
namespace {

constexpr std::array<std::pair<std::string_view, MatchMethod>, 4> METHODS = {{
    {"exact", MatchMethod::exact},
    {"sound", MatchMethod::sound},
    {"digits", MatchMethod::digits},
    {"initial", MatchMethod::initial},
}};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The values of one rule, as one string: each value's length (7 bits a
// byte, high bit for more) before its bytes, so that no two lists of values
// make the same string.
void append_value(std::string& composite, std::string_view value) {
    for (std::size_t length = value.size();; length >>= 7) {
        const auto low = static_cast<unsigned char>(length & 0x7F);
        if (length < 0x80) {
            composite += static_cast<char>(low);
            break;
        }
        composite += static_cast<char>(low | 0x80);
    }
    composite += value;
}

// The values of a composite joined by '|', as a group's key shows them.
void append_shown(std::string& shown, std::string_view composite) {
    bool first = true;
    while (!composite.empty()) {
        std::size_t length = 0;
        unsigned shift = 0;
        std::size_t at = 0;
        for (;; ++at, shift += 7) {
            const auto byte = static_cast<unsigned char>(composite[at]);
            length |= static_cast<std::size_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        if (!first) shown += '|';
        first = false;
        shown += composite.substr(at + 1, length);
        composite.remove_prefix(at + 1 + length);
    }
}

// A field compared one way; several rules may share it, and it is worked
// out once a record.
struct DistinctTerm {
    std::size_t column;
    MatchMethod method;
};

// A rule's 96-bit fingerprint of a record's values: a 64-bit hash (its top
// half and its bottom) and 32 bits of a hash of another kind, keyed afresh
// each run; 12 bytes, as a record holds one a rule. All 0: some term has
// no value.
struct Print {
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    std::uint32_t keyed = 0;
    bool empty() const { return top == 0 && bottom == 0; }
    bool operator==(const Print&) const = default;
    bool operator<(const Print& other) const {
        return top != other.top ? top < other.top : bottom != other.bottom ? bottom < other.bottom : keyed < other.keyed;
    }
};
static_assert(sizeof(Print) == 12);

std::uint64_t keyed_hash(std::string_view bytes, std::uint64_t key) {
    std::uint64_t h = platform::mix(key ^ bytes.size());
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) h = platform::mix(h ^ platform::load_word(bytes.data() + at) ^ key) + key;
    return platform::mix(h ^ platform::load_bytes(bytes.data() + at, bytes.size() - at) ^ (key >> 1));
}

Print print_of(std::string_view composite, std::uint64_t key) {
    const std::uint64_t hash = std::max<std::uint64_t>(std::hash<std::string_view>{}(composite), 1);
    return {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(hash),
            static_cast<std::uint32_t>(keyed_hash(composite, key) >> 32)};
}

// The top half of a record's first hash under one rule, beside the record,
// for sorting: half the bytes to move of the whole print.
struct Sortable {
    std::uint32_t top;
    std::uint32_t record;
};

// Sorted by `top`, records of one top in the order they came, 16 bits a
// pass: a hash is spread evenly, so each pass sends about as many to every
// place. Equal prints end up side by side, among at most a few others of
// the same top.
void sort_by_top(std::vector<Sortable>& prints, std::vector<Sortable>& spare) {
    constexpr unsigned DIGIT_BITS = 16;
    constexpr std::size_t DIGITS = std::size_t{1} << DIGIT_BITS;
    std::vector<std::uint32_t> places(DIGITS);
    spare.resize(prints.size());
    for (unsigned shift = 0; shift < 32; shift += DIGIT_BITS) {
        std::fill(places.begin(), places.end(), 0);
        for (const Sortable& print : prints) ++places[(print.top >> shift) & (DIGITS - 1)];
        std::uint32_t place = 0;
        for (std::uint32_t& count : places) {
            const std::uint32_t here = count;
            count = place;
            place += here;
        }
        for (const Sortable& print : prints) spare[places[(print.top >> shift) & (DIGITS - 1)]++] = print;
        prints.swap(spare);
    }
}

// What one rule's matching finds: runs of records that match, each its
// length and then its records in order.
using Runs = std::vector<std::uint32_t>;

}  // namespace

std::optional<std::string> parse_rule(std::string_view terms, MatchRule& rule) {
    const auto invalid = [&] { return "invalid argument '" + std::string(terms) + "' for '--rule'"; };
    rule.terms.clear();
    for (std::string_view rest = terms;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view term = rest.substr(0, comma);
        const std::size_t colon = term.rfind(':');
        RuleTerm parsed;
        parsed.field = std::string(term.substr(0, colon));
        if (parsed.field.empty()) return invalid();
        if (colon != std::string_view::npos) {
            const std::string_view method = term.substr(colon + 1);
            const auto known = std::find_if(METHODS.begin(), METHODS.end(),
                                            [&](const auto& named) { return named.first == method; });
            if (known == METHODS.end()) {
                return "invalid method '" + std::string(method) + "' in '--rule=" + std::string(terms) +
                       "'; valid methods are exact, sound, digits, initial";
            }
            parsed.method = known->second;
        }
        if (const auto number = field_number(parsed.field)) parsed.column = *number;
        rule.terms.push_back(std::move(parsed));
        if (comma == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(comma + 1);
    }
}

// What one thread works out values in.
struct ValueScratch {
    explicit ValueScratch(char delimiter) : reader(delimiter) {}
    std::unique_ptr<KeyBuilder::Scratch> keys;
    std::vector<std::string> values;  // by distinct term
    std::string composite;
    std::string field_text;
    CsvReader reader;
    std::string line;
    std::vector<std::string_view> fields;
};

struct RuleMatcher::State {
    State(std::vector<MatchRule> given, const KeyBuilder& key_builder, bool is_csv, char field_delimiter)
        : rules(std::move(given)), keys(key_builder), csv(is_csv), delimiter(field_delimiter), own(field_delimiter) {}

    std::vector<MatchRule> rules;
    const KeyBuilder& keys;
    bool csv;
    char delimiter;
    std::uint64_t hash_key = 0;
    std::vector<DistinctTerm> distinct;
    std::vector<std::vector<std::size_t>> terms_of_rule;  // places in `distinct`
    std::vector<std::size_t> every_term;                  // 0, 1, ... one a distinct term
    std::vector<std::uint64_t> matched;                   // records matched under each rule

    // Records in blocks, each worked out by whichever thread is free while
    // the reading goes on: the block's texts until then, its prints after.
    static constexpr std::size_t BLOCK = 4096;
    struct PrintBlock {
        std::vector<std::string_view> texts;
        std::vector<Print> prints;  // rule by rule, BLOCK a rule
        bool sent = false;  // as the reading thread knows it
    };
    std::size_t record_count = 0;
    std::vector<std::unique_ptr<PrintBlock>> blocks;
    ChunkedArray<std::uint32_t> parent;         // towards the group's first record
    ChunkedArray<std::uint32_t> rules_matched;  // a bit a rule
    ValueScratch own;                           // the calling thread's
    std::string key;

    const Print& print(std::size_t record, std::size_t rule) const {
        return blocks[record / BLOCK]->prints[rule * BLOCK + record % BLOCK];
    }

    // The threads that work out blocks beside the reading one.
    std::vector<std::unique_ptr<ValueScratch>> helper_scratches;
    std::vector<std::thread> helpers;
    bool helpers_started = false;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable block_done;
    std::deque<PrintBlock*> to_print;
    std::size_t blocks_out = 0;  // sent and not yet printed
    bool stopping = false;
    std::atomic<bool> out_of_memory{false};

    ~State() { stop_helpers(); }

    void print_block(PrintBlock& block, ValueScratch& t) const {
        block.prints.resize(rules.size() * BLOCK);
        for (std::size_t i = 0; i < block.texts.size(); ++i) {
            values_from_text(block.texts[i], every_term, t);
            for (std::size_t r = 0; r < rules.size(); ++r) {
                block.prints[r * BLOCK + i] = composite_of(r, t) ? print_of(t.composite, hash_key) : Print{};
            }
        }
        std::vector<std::string_view>().swap(block.texts);  // the texts stay in the table; their views are done with
    }

    // Works out a queued block (for a helper, once there is one, or until it
    // is stopped); false when there was none.
    bool print_one_queued(ValueScratch& t, bool helper = false) {
        PrintBlock* block;
        {
            std::unique_lock lock(mutex);
            if (helper) work_ready.wait(lock, [&] { return stopping || !to_print.empty(); });
            if (to_print.empty()) return false;
            block = to_print.front();
            to_print.pop_front();
        }
        try {
            if (!out_of_memory) print_block(*block, t);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
        {
            const std::lock_guard lock(mutex);
            --blocks_out;
        }
        block_done.notify_all();
        return true;
    }

    void start_helpers() {
        helpers_started = true;
        // Each record's values are worked out apart from the others', but
        // beyond a few threads the memory they fill is what they wait for.
        constexpr unsigned MOST_HELPERS = 3;
        const unsigned wanted = std::min(platform::usable_processors() - 1, MOST_HELPERS);
        try {
            for (unsigned i = 0; i < wanted; ++i) {
                auto scratch = std::make_unique<ValueScratch>(delimiter);
                scratch->keys = keys.make_scratch();
                if (!scratch->keys) break;
                helper_scratches.push_back(std::move(scratch));
                helpers.emplace_back([this, &t = *helper_scratches.back()] {
                    while (print_one_queued(t, true)) {
                    }
                });
            }
        } catch (const std::system_error&) {
            // The threads the system would give are enough; with none the reading thread does it all.
        }
    }

    void stop_helpers() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        work_ready.notify_all();
        for (std::thread& helper : helpers) helper.join();
        helpers.clear();
    }

    // A full block, or the last, to be worked out: by a helper, or here
    // when there is none.
    void send(PrintBlock& block) {
        block.sent = true;
        if (!helpers_started && block.texts.size() == BLOCK) start_helpers();
        if (helpers.empty()) {
            print_block(block, own);
            return;
        }
        bool too_many_out;
        {
            const std::lock_guard lock(mutex);
            to_print.push_back(&block);
            ++blocks_out;
            too_many_out = to_print.size() > 2 * helpers.size();
        }
        work_ready.notify_one();
        // The reading thread is faster than a helper: rather than let texts
        // wait in their thousands, it works out a block itself.
        if (too_many_out) print_one_queued(own);
    }

    // Every block worked out, the reading thread helping with what is left.
    void finish_blocks() {
        // The last block, short of full, has not been sent.
        if (!blocks.empty() && !blocks.back()->sent) send(*blocks.back());
        while (print_one_queued(own)) {
        }
        {
            std::unique_lock lock(mutex);
            block_done.wait(lock, [&] { return blocks_out == 0; });
        }
        stop_helpers();
        if (out_of_memory) throw std::bad_alloc();
    }


    void resolve() {
        distinct.clear();
        terms_of_rule.assign(rules.size(), {});
        for (std::size_t r = 0; r < rules.size(); ++r) {
            for (const RuleTerm& term : rules[r].terms) {
                const auto same = [&](const DistinctTerm& d) { return d.column == term.column && d.method == term.method; };
                auto found = std::find_if(distinct.begin(), distinct.end(), same);
                if (found == distinct.end()) {
                    distinct.push_back({term.column, term.method});
                    found = distinct.end() - 1;
                }
                terms_of_rule[r].push_back(static_cast<std::size_t>(found - distinct.begin()));
            }
        }
        every_term.resize(distinct.size());
        std::iota(every_term.begin(), every_term.end(), std::size_t{0});
    }

    std::uint32_t find(std::uint32_t record) {
        while (parent[record] != record) {
            parent[record] = parent[parent[record]];  // halves the path each time
            record = parent[record];
        }
        return record;
    }

    // The group with the later first record joins the other.
    void unite(std::uint32_t a, std::uint32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (a < b) std::swap(a, b);
        parent[a] = b;
    }

    void value_of(const DistinctTerm& term, std::string_view field, ValueScratch& t, std::string& value) const {
        value.clear();
        Folder* const folder = t.keys->folder.get();
        switch (term.method) {
            case MatchMethod::exact: {
                const std::string_view folded = folder ? folder->fold(field, std::numeric_limits<std::size_t>::max()) : field;
                for (const char c : folded) {
                    if (is_blank(c)) {
                        if (!value.empty() && value.back() != ' ') value += ' ';
                    } else {
                        value += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                    }
                }
                if (!value.empty() && value.back() == ' ') value.pop_back();
                break;
            }
            case MatchMethod::sound:
                value.assign(keys.key_of_text(field_key_text(field, t.field_text), *t.keys));
                break;
            case MatchMethod::digits:
                for (const char c : field) {
                    if (c >= '0' && c <= '9') value += c;
                }
                break;
            case MatchMethod::initial: {
                const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
                // An ASCII letter before any other byte is the first letter folded or not.
                const auto ascii = std::find_if(field.begin(), field.end(),
                                                [&](char c) { return letter(c) || static_cast<unsigned char>(c) >= 0x80; });
                if (ascii == field.end()) break;
                const std::string_view rest = field.substr(static_cast<std::size_t>(ascii - field.begin()));
                const std::string_view folded =
                    folder && !letter(rest[0]) ? folder->fold(rest, std::numeric_limits<std::size_t>::max()) : rest;
                const auto first = std::find_if(folded.begin(), folded.end(), letter);
                if (first != folded.end()) value += static_cast<char>(*first >= 'a' ? *first - 'a' + 'A' : *first);
                break;
            }
        }
    }

    // The fields of a record, read from its text as they were read first.
    std::span<const std::string_view> fields_of_text(std::string_view text, ValueScratch& t) const {
        t.fields.clear();
        if (csv) {
            const auto take = [&](const Record& record) {
                t.fields.assign(record.values.begin(), record.values.end());
                return true;
            };
            if (platform::first_of(text, '"', '\r') == text.size()) {
                // With its line end again, a plain record takes the reader's
                // quick way, which copies nothing.
                t.line.assign(text);
                t.line += '\n';
                t.reader.feed(t.line, take);
            } else {
                t.reader.feed(text, take);
            }
            t.reader.finish(take);
        } else {
            for (std::size_t start = 0;;) {
                const std::size_t end = text.find(delimiter, start);
                t.fields.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
                if (end == std::string_view::npos) break;
                start = end + 1;
            }
        }
        return t.fields;
    }

    // The values of a record's distinct terms `which` (places in
    // `distinct`), from its text, into t.values.
    void values_from_text(std::string_view text, std::span<const std::size_t> which, ValueScratch& t) const {
        const std::span<const std::string_view> fields = fields_of_text(text, t);
        t.values.resize(distinct.size());
        for (const std::size_t d : which) {
            const std::size_t column = distinct[d].column;
            value_of(distinct[d], column <= fields.size() ? fields[column - 1] : std::string_view{}, t, t.values[d]);
        }
    }

    // The values of rule r's terms as one string into t.composite; false
    // when a term has none. t.values must hold the terms' values.
    bool composite_of(std::size_t r, ValueScratch& t) const {
        t.composite.clear();
        for (const std::size_t d : terms_of_rule[r]) {
            if (t.values[d].empty()) return false;
            append_value(t.composite, t.values[d]);
        }
        return true;
    }

    void find_runs(std::size_t r, std::vector<Sortable>& sorted, std::vector<Sortable>& spare, Runs& runs) const;

    // Records of one print under rule r match.
    void join(std::size_t r, std::span<const std::uint32_t> same_print) {
        const std::uint32_t bit = std::uint32_t{1} << r;
        for (const std::uint32_t record : same_print) {
            rules_matched[record] |= bit;
            unite(record, same_print[0]);
        }
        matched[r] += same_print.size();
    }
};

RuleMatcher::RuleMatcher(std::vector<MatchRule> rules, const KeyBuilder& keys, bool csv, char delimiter)
    : state_(std::make_unique<State>(std::move(rules), keys, csv, delimiter)) {
    state_->own.keys = keys.make_scratch();
    if (!state_->own.keys) throw std::bad_alloc();
    state_->matched.assign(state_->rules.size(), 0);
    state_->hash_key = std::random_device{}();
    state_->hash_key = state_->hash_key << 32 ^ std::random_device{}();
    state_->resolve();
}

RuleMatcher::~RuleMatcher() = default;

std::optional<RuleMatcher::UnknownColumn> RuleMatcher::use_header(std::span<const std::string_view> columns) {
    for (MatchRule& rule : state_->rules) {
        for (RuleTerm& term : rule.terms) {
            const std::optional<std::size_t> number = field_number(term.field);
            const std::optional<std::size_t> named = column_named(term.field, columns);
            if (number && named && *number != *named) return UnknownColumn{term.field, named};
            if (!named && !number) return UnknownColumn{term.field, std::nullopt};
            term.column = named ? *named : *number;
        }
    }
    state_->resolve();
    return std::nullopt;
}

void RuleMatcher::add(std::string_view text) {
    State& s = *state_;
    if (s.record_count == std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    if (s.record_count % State::BLOCK == 0) {
        s.blocks.push_back(std::make_unique<State::PrintBlock>());
        s.blocks.back()->texts.reserve(State::BLOCK);
    }
    State::PrintBlock& block = *s.blocks.back();
    block.texts.push_back(text);
    ++s.record_count;
    if (block.texts.size() == State::BLOCK) s.send(block);
}

std::size_t RuleMatcher::records() const { return state_->record_count; }

// The runs of records of equal prints under rule r.
void RuleMatcher::State::find_runs(std::size_t r, std::vector<Sortable>& sorted, std::vector<Sortable>& spare,
                                   Runs& runs) const {
    sorted.clear();
    for (std::uint32_t record = 0; record < record_count; ++record) {
        if (const Print& p = print(record, r); !p.empty()) sorted.push_back({p.top, record});
    }
    sort_by_top(sorted, spare);
    std::vector<std::pair<Print, std::uint32_t>> run;
    runs.clear();
    for (std::size_t start = 0; start < sorted.size();) {
        std::size_t end = start + 1;
        while (end < sorted.size() && sorted[end].top == sorted[start].top) ++end;
        if (end - start >= 2) {
            // Whole prints in order within the top, records still in theirs.
            run.clear();
            for (std::size_t i = start; i < end; ++i) run.push_back({print(sorted[i].record, r), sorted[i].record});
            std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t i = 0; i < run.size();) {
                std::size_t j = i + 1;
                while (j < run.size() && run[j].first == run[i].first) ++j;
                if (j - i >= 2) {
                    runs.push_back(static_cast<std::uint32_t>(j - i));
                    for (std::size_t k = i; k < j; ++k) runs.push_back(run[k].second);
                }
                i = j;
            }
        }
        start = end;
    }
}

void RuleMatcher::match() {
    State& s = *state_;
    s.finish_blocks();
    for (std::uint32_t record = 0; record < s.record_count; ++record) {
        s.parent.push_back(record);
        s.rules_matched.push_back(0);
    }
    // Two rules are sorted at once: each sort holds 16 bytes a record.
    struct Sorting {
        std::vector<Sortable> sorted;
        std::vector<Sortable> spare;
        Runs runs;
    };
    std::array<Sorting, 2> sortings;
    for (std::size_t r = 0; r < s.rules.size(); r += sortings.size()) {
        const std::size_t together = std::min(sortings.size(), s.rules.size() - r);
        std::thread beside;
        std::atomic<bool> out_of_memory{false};
        if (together > 1) {
            try {
                beside = std::thread([&] {
                    try {
                        s.find_runs(r + 1, sortings[1].sorted, sortings[1].spare, sortings[1].runs);
                    } catch (const std::bad_alloc&) {
                        out_of_memory = true;
                    }
                });
            } catch (const std::system_error&) {
                // Without a second thread, the second rule is sorted after the first.
            }
        }
        s.find_runs(r, sortings[0].sorted, sortings[0].spare, sortings[0].runs);
        if (beside.joinable()) {
            beside.join();
        } else if (together > 1) {
            s.find_runs(r + 1, sortings[1].sorted, sortings[1].spare, sortings[1].runs);
        }
        if (out_of_memory) throw std::bad_alloc();
        // Groups are what the runs join, whatever the order they are joined in.
        for (std::size_t i = 0; i < together; ++i) {
            const Runs& runs = sortings[i].runs;
            for (std::size_t at = 0; at < runs.size(); at += runs[at] + 1) {
                s.join(r + i, std::span{runs}.subspan(at + 1, runs[at]));
            }
        }
    }
}

std::size_t RuleMatcher::first_of_group(std::size_t record) { return state_->find(static_cast<std::uint32_t>(record)); }

std::uint32_t RuleMatcher::rules_of(std::size_t record) const { return state_->rules_matched[record]; }

bool RuleMatcher::has_key(std::size_t record) const {
    const State& s = *state_;
    for (std::size_t r = 0; r < s.rules.size(); ++r) {
        if (!s.print(record, r).empty()) return true;
    }
    return false;
}

std::string_view RuleMatcher::key_of(std::size_t record, std::string_view text) {
    State& s = *state_;
    s.key.clear();
    for (std::size_t r = 0; r < s.rules.size(); ++r) {
        if (s.print(record, r).empty()) continue;
        s.values_from_text(text, s.terms_of_rule[r], s.own);  // only the terms shown
        s.composite_of(r, s.own);
        append_shown(s.key, s.own.composite);
        break;
    }
    return s.key;
}

std::uint64_t RuleMatcher::matched_under(std::size_t rule) const { return state_->matched[rule]; }

void append_rule_numbers(std::string& out, std::uint32_t rules, char separator) {
    for (bool first = true; rules != 0; rules &= rules - 1, first = false) {
        if (!first) out += separator;
        char digits[4];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, std::countr_zero(rules) + 1).ptr);
    }
}

}  // namespace group
