// quorbel-group: groups of lines that sound alike.
//
//   quorbel-group [OPTION]... [FILE]...
//
// Reads the lines of the FILEs in turn (none, or "-": standard input), keys
// each as quorbel keys the same text, and writes the groups of lines that
// share a key:
//
//   tsv   GROUP<TAB>SIZE<TAB>KEY<TAB>LINE<LF>, one line per member
//   json  {"group":1,"size":3,"key":"SM0","members":[{"line":12,"text":"..."}]}
//         one object a group (JSON Lines)
//   -k    KEY<TAB>LINE<LF> for every line in input order, nothing held
//
// Exit status: 0 when the output is complete (also when its reader went
// away), 1 for a usage error, 2 for any failure, reported on standard error.
#pragma once

namespace group {

int run_quorbel_group(int argc, char** argv);

}  // namespace group
