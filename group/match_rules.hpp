// Match rules: records joined when they agree on several fields, not only
// on the key of one text.
//
//   --rule=first:sound,last:sound,city --rule=email
//
// A rule is a list of terms, a term a field and the way its values are
// compared (exact by default). Two records match under a rule when every
// term has a value for both and the values are equal; the groups are what
// matches under any rule joins, through any number of records. A record's
// values under a rule are held as a 96-bit fingerprint of them, partly
// keyed afresh each run, and the fingerprints of a rule are sorted: records
// of equal fingerprints match. So a run takes time in about proportion to its
// records, holds no value but the records' text, and every join can be
// told: which rules joined each record to another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace group {

class KeyBuilder;

enum class MatchMethod : std::uint8_t {
    exact,    // folded, lower-cased, blanks trimmed and made single
    sound,    // the field's key, as quorbel builds it
    digits,   // the ASCII digits alone, in order
    initial,  // the first letter of the folded text, upper-cased
};

struct RuleTerm {
    std::string field;  // as given: a column name or a field number
    MatchMethod method = MatchMethod::exact;
    std::size_t column = 0;  // 1-based, once known
};

struct MatchRule {
    std::vector<RuleTerm> terms;
};

// A record's matches are kept as one bit a rule.
inline constexpr std::size_t MOST_RULES = 32;

// Reads TERMS ("first:sound,last:sound,city") into `rule`; the usage error
// when it is no list of terms. Field numbers are known at once, names once
// the header is read.
std::optional<std::string> parse_rule(std::string_view terms, MatchRule& rule);

class RuleMatcher {
public:
    // Every term's field must be a number until use_header() has named
    // the columns. Records are read from their text as `csv` and
    // `delimiter` say.
    RuleMatcher(std::vector<MatchRule> rules, const KeyBuilder& keys, bool csv, char delimiter);
    RuleMatcher(const RuleMatcher&) = delete;
    RuleMatcher& operator=(const RuleMatcher&) = delete;
    ~RuleMatcher();

    // Finds the columns the terms name; the first name no column has, or
    // that is also the number of another field, when there is one.
    struct UnknownColumn {
        std::string name;
        std::optional<std::size_t> named_column;  // when it is a number too: the column of that name
    };
    std::optional<UnknownColumn> use_header(std::span<const std::string_view> columns);

    // Takes the next record, numbered from 0 in the order given, by its
    // text as read, which must stay where it is until match(). Its values
    // are worked out from the text (once a field, however many rules use
    // it) by other threads while the reading goes on.
    void add(std::string_view text);
    std::size_t records() const;
    // Once every record is in: matches them.
    void match();

    // After match(): the first record of the record's group, which is the
    // record itself for the first of each group.
    std::size_t first_of_group(std::size_t record);
    // Bit r set: the record matched another under rule r + 1.
    std::uint32_t rules_of(std::size_t record) const;
    // Whether some rule has all its terms' values for the record.
    bool has_key(std::size_t record) const;
    // The record's values, from its text, under the first rule whose terms
    // all have a value for it, joined by '|' ("JN|SM0|boston"); empty when
    // there is none. Valid until the next call.
    std::string_view key_of(std::size_t record, std::string_view text);
    // How many records matched another under rule `rule` (from 0).
    std::uint64_t matched_under(std::size_t rule) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// "1;3": the rules, numbered from 1, whose bits are set in `rules` (as
// rules_of gives them), `separator` between.
void append_rule_numbers(std::string& out, std::uint32_t rules, char separator);

}  // namespace group
