// Batch drivers that apply a transducer to every line of a text file (or
// intersect it with every object of a binary file) and write the results to
// an output file. A line that the transducer does not accept gives the word
// "OUT" where the formats below say so. Lines are read whole, whatever their
// length, with their trailing CR and LF removed; empty lines are skipped.
// No driver writes any file but the output stream it is given.
//
// The dispatcher (apply_trans_to_file_fso) picks the cheapest method the
// transducer allows: a deterministic walk for a subsequential input band,
// the number-to-word walk for an INT input band, the TR_L143 and TR_D143
// methods, else complete application by intersection.
//
// Thread safety: the object is only read; the TR_L143 driver uses the
// process-wide TR_L143 application cache (fso_transduce.h) and empties it.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct TR_L143;
struct alph_o;
struct d_int;
struct d_string;
struct fso_path_iter;
struct pair_lset;

// Applies fso to every line of `in` by the method its input band allows
// (see above). with_input repeats each input in front of its results.
// Work objects that cannot be made (memory handler returned) end the run
// with nothing written for the remaining lines.
void apply_trans_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band, char separator,
                             int with_input);

// Complete application of every non-empty line: the line becomes the string
// object str (symbols split at ':' and `separator`, looked up in
// alphabets[0], the input band's alphabet), in_band of fso is intersected
// with its band 0 into result under `map` (pairs reused); a line with an
// unknown symbol or without path prints "line,OUT" with input, nothing
// without. Otherwise, when in_band is not subsequential, the result is
// pruned to its co-accessible part (marks) and each path prints "line:"
// (with input), its text (":" between bands, the separator after each
// position; one CHAR band: its bytes without epsilon; one INT band: the
// sum) and "\n"; an accepting start state gives the empty path first.
// line receives each line (a work string is made when null). After each
// intersection (which clears the result) every result band taken from fso
// gets that band's epsilon symbol back.
// REQUIRES: str is a one-band STR_FSO object; map has spaceDim(result)
// entries.
void apply_trans_paths_to_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t in_band,
                                   char separator, FSOBJECT* str, FSOBJECT* result,
                                   pair_lset* pairs, d_string* line, alph_o** alphabets,
                                   const uint32_t* map, fso_path_iter* paths, d_int* marks,
                                   int with_input);

// TR_L143 lines. With integer outputs and a subsequential band 0, the
// kind's own number drivers run (word to number for in_band 0, number to
// word otherwise). With a subsequential in_band, the deterministic driver
// runs with mode as with-input flag. Otherwise every non-empty line's
// outputs (apply_tr_l143_to_string_with_context for byte outputs, else
// apply_trans_all_outputs_fso with separator '.'), one a line, are written:
// mode 0 as they are, mode 1 as "line:outputs", mode 2 as "line:" then the
// outputs with every "\n" turned into ',' and one "\n"; other modes write
// nothing. The cached TR_L143 context is freed at the end.
void apply_trans_to_file_tr_l143(FILE* out, FILE* in, TR_L143* t, uint32_t in_band, char separator,
                                 int mode);

// Intersects band `band` of fso with band 0 of every object of `in` (header
// pairs: 106, 543 then a finite-state object; 106, 649345 then an AT_L44
// file; any other pair is passed over) and writes each non-empty result to
// out in the same form, so that out holds a sequence of objects. Each
// object's band 0 is first brought onto the alphabet of fso's band. The
// result keeps fso's other bands, then the object's bands from 1 (it is
// made on the first object and again when an object brings another number
// of bands; when no band would be left nothing is written). Objects that
// cannot be read are passed over.
void compose_file_fso(FILE* out, FILE* in, FSOBJECT* fso, uint32_t band);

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
