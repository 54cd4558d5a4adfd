// Batch drivers that apply a transducer to every line of a text file and
// write one result line per input line to an output file. A line that the
// transducer does not accept gives the word "OUT". Lines are read whole,
// whatever their length, with their trailing CR and LF removed; empty lines
// are skipped.
//
// Thread safety: no shared state; the object is only read.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;

// Deterministic walk of every non-empty line on in_band (CHAR alphabet
// only; with another input alphabet nothing is read or written), output
// band = the other band. With input: "line,output" or "line,OUT"; without:
// "output" or "OUT". The separator is not used.
void apply_trans_det_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band,
                                 char separator, int with_input);

// Every non-empty line is a decimal number converted by nb_to_dstring_fso
// (number_band, char_band). With input: "number,word" or "number,OUT";
// without: "word" or "OUT". `unused` is not read.
void nb_file_to_strings_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t number_band,
                            uint32_t char_band, int unused, int with_input);

// Every non-empty line goes through apply_trans_n_paths_fso (at most
// max_paths paths, outputs separated by ','). With input: "line: outputs"
// or "line: OUT"; without: "outputs" or "OUT". Nothing is written when the
// work record cannot be made (the memory handler was told).
void apply_trans_n_paths_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band,
                                     uint32_t out_band, uint32_t max_paths, int with_input);
