#include "match_rules.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <new>

#include "group/groups.hpp"
#include "group/key_builder.hpp"
#include "group/options.hpp"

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

// The values seen under one rule, each with the first record that had it.
class ValueTable {
public:
    struct Entry {
        std::string_view values;
        std::uint32_t first_record;
    };
    // The entry of these values: the one there, or a new one for `record`.
    std::uint32_t find_or_add(std::string_view values, std::uint32_t record, bool& added) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::uint64_t hash = std::hash<std::string_view>{}(values);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.entry == 0) {
                entries_.push_back({texts_.keep(values), record});
                slot = {tag, static_cast<std::uint32_t>(entries_.size())};
                added = true;
                return slot.entry - 1;
            }
            if (slot.tag == tag && entries_[slot.entry - 1].values == values) {
                added = false;
                return slot.entry - 1;
            }
        }
    }
    const Entry& entry(std::uint32_t id) const { return entries_[id]; }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t entry = 0;  // the entry's id + 1; 0: empty
    };
    void grow() {
        slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t id = 0; id < entries_.size(); ++id) {
            const std::uint64_t hash = std::hash<std::string_view>{}(entries_[id].values);
            std::size_t at = hash & mask;
            while (slots_[at].entry != 0) at = (at + 1) & mask;
            slots_[at] = {static_cast<std::uint32_t>(hash >> 32), id + 1};
        }
    }

    LargeVector<Slot> slots_;  // a power of two, at most half full
    ChunkedArray<Entry> entries_;
    TextStore texts_;
};

// A field compared one way; several rules may share it, and it is worked
// out once a record.
struct DistinctTerm {
    std::size_t column;
    MatchMethod method;
};

constexpr std::uint8_t NO_RULE = 0xFF;

// What a group's key is made from: the values its first record has under
// the first rule whose terms all have a value for it.
struct Shown {
    std::uint32_t entry = 0;
    std::uint8_t rule = NO_RULE;
};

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

struct RuleMatcher::State {
    State(std::vector<MatchRule> given, const KeyBuilder& key_builder) : rules(std::move(given)), keys(key_builder) {}

    std::vector<MatchRule> rules;
    const KeyBuilder& keys;
    std::unique_ptr<KeyBuilder::Scratch> scratch;
    std::vector<DistinctTerm> distinct;
    std::vector<std::vector<std::size_t>> terms_of_rule;  // places in `distinct`
    std::vector<ValueTable> tables;                       // one a rule
    std::vector<std::uint64_t> matched;                   // records matched under each rule

    ChunkedArray<std::uint32_t> parent;        // towards the group's first record
    ChunkedArray<std::uint32_t> rules_matched;  // a bit a rule
    ChunkedArray<Shown> shown;

    // Scratch for one record.
    std::vector<std::string> values;  // by distinct term
    std::string composite;
    std::string field_text;
    std::string key;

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
        values.assign(distinct.size(), {});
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

    void value_of(const DistinctTerm& term, std::string_view field, std::string& value) {
        value.clear();
        switch (term.method) {
            case MatchMethod::exact: {
                const std::string_view folded =
                    scratch->folder ? scratch->folder->fold(field, std::numeric_limits<std::size_t>::max()) : field;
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
                value.assign(keys.key_of_text(field_key_text(field, field_text), *scratch));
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
                    scratch->folder && !letter(rest[0]) ? scratch->folder->fold(rest, std::numeric_limits<std::size_t>::max())
                                                        : rest;
                const auto first = std::find_if(folded.begin(), folded.end(), letter);
                if (first != folded.end()) value += static_cast<char>(*first >= 'a' ? *first - 'a' + 'A' : *first);
                break;
            }
        }
    }
};

RuleMatcher::RuleMatcher(std::vector<MatchRule> rules, const KeyBuilder& keys)
    : state_(std::make_unique<State>(std::move(rules), keys)) {
    state_->scratch = keys.make_scratch();
    if (!state_->scratch) throw std::bad_alloc();
    state_->tables.resize(state_->rules.size());
    state_->matched.assign(state_->rules.size(), 0);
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

void RuleMatcher::add(std::span<const std::string_view> fields) {
    State& s = *state_;
    if (s.parent.size() == std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    const auto record = static_cast<std::uint32_t>(s.parent.size());
    s.parent.push_back(record);
    s.rules_matched.push_back(0);
    for (std::size_t d = 0; d < s.distinct.size(); ++d) {
        const std::size_t column = s.distinct[d].column;
        s.value_of(s.distinct[d], column <= fields.size() ? fields[column - 1] : std::string_view{}, s.values[d]);
    }
    Shown shown;
    for (std::size_t r = 0; r < s.rules.size(); ++r) {
        s.composite.clear();
        bool complete = true;
        for (const std::size_t d : s.terms_of_rule[r]) {
            if (s.values[d].empty()) {
                complete = false;
                break;
            }
            append_value(s.composite, s.values[d]);
        }
        if (!complete) continue;
        bool added = false;
        const std::uint32_t entry = s.tables[r].find_or_add(s.composite, record, added);
        if (shown.rule == NO_RULE) shown = {entry, static_cast<std::uint8_t>(r)};
        if (added) continue;
        const std::uint32_t first = s.tables[r].entry(entry).first_record;
        const std::uint32_t bit = std::uint32_t{1} << r;
        // The first record with these values counts once, when a second comes.
        if ((s.rules_matched[first] & bit) == 0) {
            s.rules_matched[first] |= bit;
            ++s.matched[r];
        }
        s.rules_matched[record] |= bit;
        ++s.matched[r];
        s.unite(record, first);
    }
    s.shown.push_back(shown);
}

std::size_t RuleMatcher::records() const { return state_->parent.size(); }

std::size_t RuleMatcher::first_of_group(std::size_t record) { return state_->find(static_cast<std::uint32_t>(record)); }

std::uint32_t RuleMatcher::rules_of(std::size_t record) const { return state_->rules_matched[record]; }

std::string_view RuleMatcher::key_of(std::size_t record) {
    State& s = *state_;
    s.key.clear();
    const Shown shown = s.shown[record];
    if (shown.rule != NO_RULE) append_shown(s.key, s.tables[shown.rule].entry(shown.entry).values);
    return s.key;
}

std::uint64_t RuleMatcher::matched_under(std::size_t rule) const { return state_->matched[rule]; }

}  // namespace group
