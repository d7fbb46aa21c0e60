// What in a dictionary quietly does nothing, told in words. quorbel reads
// QUORBEL.DIC without a word about what it ignores; quorbel-group reads it
// the same way (its keys stay quorbel's) and then says, a line each, what
// a person most likely did not mean: a leading byte-order mark (the first
// line is then no section header), a "[" line that names no section (the
// entries under it are ignored), entries before any section, blanks at the
// ends of an entry or around "=" (they are part of it), an entry cut at 40
// characters, a line longer than a piece (it is read as several entries),
// and entries past a table's limit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace group {

// The warnings for the dictionary file `text` (its bytes), each
// "NAME:LINE: what", in the order of the lines; `name` as found or given.
std::vector<std::string> dictionary_warnings(std::string_view name, std::string_view text);

}  // namespace group
