// quorbel's run: start-up, the read-key-write loop, and the end of the run.
//
//   quorbel [-rsvd] [list-file [output-file] | phrase ...]
//
// With no argument besides the switches, lines come from standard input after
// the console texts; when the first argument opens as a file it is the list
// file, read in pieces of 127 characters; otherwise every argument is a line.
//
// Exit status: 0 after a complete run, 1 when the word table cannot be had,
// 2 when a read or write failed (reported with one line on standard error).
#pragma once

namespace quorbel {

int run_quorbel(int argc, char** argv);

}  // namespace quorbel
