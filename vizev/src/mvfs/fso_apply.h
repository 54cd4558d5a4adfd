// Applying a transducer to one input through the finite-state object slots.
//
// A transducer is an object of two or more bands: the input band is matched
// against the input and the labels of the output band are collected. The
// kind of output follows the tag of the output band's alphabet:
//   - CHAR (72923): each output label is one byte of the output text;
//   - INT (77927): output labels are added; the text is the sum ("%d");
//   - any other alphabet: each label's text (string_of_id) is appended.
// Deterministic walks take the first matching transition at each step;
// the bounded multi-path walk follows up to n paths with input-epsilon moves.
// Numbering transducers (band 0 characters, band 1 integers) map a word to
// its rank (get_sum_outputs_fso) and back (nb_to_dstring_fso).
//
// Every function works on any kind filling spaceDim, stateType, getAlph,
// props, getTransX, sizeTransX, freeTransX, firstTransX, nextTransX,
// firstTransLetX, nextTransLetX, labelX and arrStateX.
//
// Thread safety: no shared state; each call uses its own transition buffers
// (apply_paths_work belongs to one caller at a time).
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_int;
struct d_string;

// Walks the bytes of text (NUL-terminated) on in_band from state 0 and
// writes the output into out (scratch receives label texts of non-CHAR,
// non-INT outputs; it may be null, a temporary is then used). Returns the
// type of the state reached, or 100000000 when a byte has no transition or
// the state reached is not final; out then holds what was written before
// the failure (nothing for INT outputs). Epsilon output labels are written
// like any other label.
uint32_t apply_trans_to_string_fso(d_string* out, const char* text, FSOBJECT* fso, uint32_t in_band,
                                   uint32_t out_band, d_string* scratch);

// Sums the output-band labels along text's path. With a CHAR input band
// every byte is a symbol; otherwise text is a list of tokens separated by
// `separator`, each looked up in the input band's alphabet. Returns 1 and
// stores the sum in element 0 of `sum` when the whole input is accepted,
// else 0 (nothing stored). buf is a transition buffer of fso (getTransX);
// scratch may be null.
int sum_outputs_fso(d_int* sum, FSOBJECT* fso, uint32_t in_band, uint32_t out_band,
                    const char* text, char separator, void* buf, d_string* scratch);
// The sum, or 100000000 when not accepted.
uint32_t get_sum_outputs_fso(const char* text, char separator, FSOBJECT* fso, uint32_t in_band,
                             uint32_t out_band);

// Writes the word of rank `number` of a numbering transducer into out and
// returns its text, or null when the walk ends in a non-final state, needs
// a transition a state lacks, or runs longer than the state count (a
// cyclic transducer). A character band whose alphabet is not CHAR raises
// code 0 "TODO\n" and returns out's text unchanged.
char* nb_to_dstring_fso(d_string* out, uint32_t number, FSOBJECT* fso, uint32_t number_band,
                        uint32_t char_band);

// Work record of the bounded multi-path walk.
struct apply_paths_work {
  uint32_t n;            // paths it serves
  d_int* states;         // current state per path
  uint8_t* alive;        // 0 dropped, 1 running, 2 accepted in the final closure
  uint8_t* done;         // 1 when the path read the current byte
  d_int** outputs;       // output labels per path (grow as needed)
  d_int* lengths;        // output length per path
  d_string* label_text;  // one label's text
};
// Null when memory ran out. Release with free_apply_paths_work.
apply_paths_work* new_apply_paths_work(uint32_t n);
void free_apply_paths_work(apply_paths_work* w);

// Follows at most n paths over the bytes of text (input-epsilon moves
// included, their output labels too) and writes the outputs of the paths
// that end in a final state: for a CHAR output band each path's bytes
// followed by `separator`; otherwise each label's text followed by
// `separator`; the last separator is dropped. Input bytes equal to the
// input epsilon are skipped. A path with no move for a byte is dropped.
// Returns the number of paths written. REQUIRES: w made for at least n.
uint32_t apply_trans_n_paths_fso(d_string* out, FSOBJECT* fso, uint32_t in_band, uint32_t out_band,
                                 const char* text, char separator, uint32_t n, apply_paths_work* w);

// Walks a list of input symbols (ended by 100000001) on in_band from state 0
// and appends the outputs to out (from index 0), then 100000001. The input
// band's default symbol d (its `defaults` entry) labels default transitions:
// a state without a transition for the symbol takes its first d-transition,
// and the symbol is kept for the next d of the outputs. Each output label is
// expanded: for a token-sequence output alphabet (alp4) into its integer
// list (nothing for a label the alphabet has no list for), otherwise into
// the label itself; an integer equal to d becomes the oldest kept symbol.
// Stops at the first symbol with neither an explicit nor a default
// transition, keeping the outputs so far. Returns the type of the state
// reached, or 100000000 when it is not final.
struct int_fifo;
uint32_t apply_trans_to_int_list_fso(d_int* out, const uint32_t* input, FSOBJECT* fso,
                                     uint32_t in_band, uint32_t out_band);
// The same with the caller's work objects: a FIFO for the symbols that
// default transitions consumed (cleared first), a transition buffer of fso
// and a d_int for one label's expansion.
uint32_t apply_trans_int_list_buff_fso(d_int* out, const uint32_t* input, FSOBJECT* fso,
                                       uint32_t in_band, uint32_t out_band, int_fifo* fifo,
                                       void* buf, d_int* expansion);
