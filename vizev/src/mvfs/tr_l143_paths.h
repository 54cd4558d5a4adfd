// Path listings of TR_L143 transducers with letter outputs (output kind
// 72923), and the application of a transducer to "KEY SEP INFO" lines.
//
// The listings walk paths depth first with an atl13_path_iter (see
// list_path_walk.h): a path ends at a final state or at a state without
// transitions, and its value is the final value of its end state, MV_NONE
// (100000000) when that state is not final or the enumeration is over (the
// record's depth is then 0).
//
// Thread safety: the transducer is only read; each walk uses its own record.
#pragma once

#include <cstdint>
#include <cstdio>

struct TR_L143;
struct atl13_path_iter;
struct d_string;

uint32_t first_path_tr_l143(atl13_path_iter* it, const TR_L143* t, uint32_t start);
uint32_t next_path_tr_l143(atl13_path_iter* it, const TR_L143* t);
// Every path from state 0 that ends in a final state, as a line of its input
// letters, a blank and its output letters (each band's epsilon left out),
// appended to out / written to file. Returns the number of paths, or 0
// after raising code 0 when the outputs are not letters or a write failed.
uint32_t paths_to_buffer_tr_l143(d_string* out, const TR_L143* t);
uint32_t print_paths_tr_l143(FILE* file, const TR_L143* t);
// Copies each line of `in` (at most 10,000 bytes) to `out` as its key (the
// text up to and including the first separator) followed by the sum that
// lookup_tr_l143 gives the rest of the line ("%s%d\n"), or by "OUT" when the
// rest is not accepted. Returns 1; 0 after raising code 0 "The input lines
// should be of shape KEY SEP INFO.\n" for a line without the separator,
// "Input line longer than 10000 bytes\n", or when a write failed (lines
// before the fault are written).
int apply_trans_to_key_lines_tr_l143(FILE* out, FILE* in, const TR_L143* t, char separator);
