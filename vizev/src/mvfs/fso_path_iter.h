// fso_path_iter: walks the accepted paths of a small acyclic finite-state
// object one by one, depth first through the transition-buffer slots
// (firstTransX, nextTransX, arrStateX, labelX, stateType; vlabel for the
// label-text functions), stopping at every final state; plus the functions
// that turn the current path into text, the printer of all paths of an
// object, and the wrapper that presents a string record as a STR_FSO object.
// (The buffer slots work on every kind, 64-bit cell addresses included, and
// raise no deprecation warnings.)
//
// Paths come in the order of the transition lists, and a final state's path
// comes before the paths that continue through it. A path has at least one
// transition: a final start state gives no empty path. The object must be
// trimmed (every state reached leads to a final state); a dead end ends the
// enumeration.
//
// Thread safety: one enumerator per walker; the object must not change
// between calls.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mvfs/fsobject.h"

struct d_string;
struct STR_FSO;

struct fso_path_iter {
  uint32_t* states;      // max + 1 entries: states[i + 1] is reached by step i
  uint8_t* transitions;  // max + 1 transition buffers of handle_size bytes:
                         // the transition taken at step i
  uint32_t depth;        // steps of the current path
  uint32_t max;          // the longest path the caller allows for
  uint32_t handle_size;  // bytes per buffer (the walked object's sizeTransX)
};

// A new enumerator for paths of at most `max` steps, depth 0. Null after the
// memory handler returned. Caller owns it; free with free_fso_path_iter.
// The transition buffers are sized for the object at the first walk.
fso_path_iter* new_fso_path_iter(uint32_t max);
// Frees both arrays and the record and sets *iter to null. Null is accepted.
void free_fso_path_iter(fso_path_iter** iter);
// Raises the longest path allowed to at least `max` (never lowers it); the
// current path is lost. Returns 1, or 0 after the memory handler returned
// (the enumerator unchanged).
int reserve_fso_path_iter(fso_path_iter* iter, uint32_t max);
// The transition buffer of step k of the current path (k < depth).
fso_trans_buf* trans_fso_path_iter(const fso_path_iter* iter, uint32_t k);

// The type of the first path's final state from `start`, or FSO_NONE when
// there is none. Raises nothing itself (FSO_NONE also when the buffers cannot
// be had, after the memory handler returned). A path that would need more
// than `max` steps ends the enumeration (FSO_NONE) instead of overrunning.
uint32_t first_fso_path_iter(fso_path_iter* iter, FSOBJECT* fso, uint32_t start);
// The type of the next path's final state, or FSO_NONE when the enumeration
// is over (also before any first path).
uint32_t next_fso_path_iter(fso_path_iter* iter, FSOBJECT* fso);

// Writes the current path into out (emptied first); scratch receives one
// label's text. One CHAR band (or one band without alphabet): the first byte
// of each label's text, epsilon labels skipped. One INT band: the decimal
// sum of the labels. Otherwise each step's band texts, band_separator after
// every band but the last and position_separator after the last band (also
// after the last step). Returns 1, 0 when memory ran out.
int path_to_string_fso(d_string* out, d_string* scratch, fso_path_iter* iter, FSOBJECT* fso,
                       const char* band_separator, const char* position_separator);
// path_to_string_fso, then out and "\n" on file. Returns 1, 0 on failure.
int print_path_fso(FILE* file, d_string* out, d_string* scratch, fso_path_iter* iter, FSOBJECT* fso,
                   const char* band_separator, const char* position_separator);
// Appends to out, for each step and band, the text the vlabel slot writes
// into buffer (the caller sizes it for one label); band_separator between the
// bands of a step, position_separator between steps. Returns the depth.
uint32_t path_to_vlabels_fso(d_string* out, fso_path_iter* iter, FSOBJECT* fso,
                             const char* band_separator, const char* position_separator,
                             char* buffer);
// The same written into buffer, ended by a zero byte (the caller sizes it);
// empty separators add nothing. Returns the depth.
uint32_t path_to_vlabels_buffer_fso(char* buffer, fso_path_iter* iter, FSOBJECT* fso,
                                    const char* band_separator, const char* position_separator);

// Prints every path of fso from state 0, one per line, through a
// tr_lt113_paths enumerator of capacity 1000 (":" between bands, "/" after
// each transition). Returns the number of paths printed, or -1 after the
// memory handler returned.
int64_t print_paths_fso(FILE* file, FSOBJECT* fso);

// A STR_FSO object (kind 99953) over the string record s: nb_states is the
// record's length + 1, nb_transitions its length. The object takes s (its
// destroy slot frees it). Null when memory ran out (s then stays the
// caller's).
FSOBJECT* wrap_string_as_str_fso(STR_FSO* s);
