// Sequentialization of multi-band transducers: the subset construction with
// delayed outputs that makes a transducer deterministic on one chosen band
// (the input band) and emits the other bands' outputs as early as the input
// allows.
//
// Every band but the input band is an output band; output bands are taken
// in ascending band order. Each output band's alphabet supplies the weight
// algebra (alph_o slots getEpsilon, times, plus, divide, weight_alph): for
// INT alphabets addition, minimum and difference; for string dictionaries
// concatenation, longest common prefix and prefix removal.
//
// A state of the result stands for a subset of tuples (source state,
// residual of each output band in output-band order): output read on the
// input side but not yet emitted. Subsets are kept in canonical form (tuples
// ascending, compared word by word as unsigned numbers, duplicates removed,
// closed by 100000001) and numbered in order of first appearance; result
// state i is subset i, subset 0 is {(0, neutral values)}. Subsets are
// expanded in number order; within a subset the tuples are taken in order
// and each one's transitions in the source's order. A result state holding
// a final tuple gets that tuple's state type (the last final tuple in
// subset order decides) and, per output band, the tuple's residual as a
// final output (addRho) when it differs from the band's neutral value or
// the band is an INT band.
//
// The output of the result for an input is, per output band, the product
// of its transition labels times one final output of the state reached.
//
// The construction ends only when the set of distinct subsets is finite,
// which holds for transducers whose delayed outputs stay bounded (every
// acyclic transducer among them); nothing tests that condition before.
//
// Thread safety: none. sequ_fso_buff changes the epsilon setting of the
// source's output alphabets, which other objects may share.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct hash_lset;
struct d_int;
struct plmr;
struct u32_matrix;

// The sequentialization of fso on the input band `band`: a new object made
// by new_fso_of_alphabets over the input band's alphabet and each output
// band's weight_alph (after the output alphabet's setEpsilon received the
// source's epsilon symbol of that band, when the source's properties name
// one), whose output bands' epsilon entries are their alphabets' neutral
// values, filled by sequ_fso_to_buff (which hands the work to
// sequ_fso_default_buff when the source declares a default symbol on its
// default band). The source is otherwise unchanged.
// Returns null when the construction processed no subset (a source without
// states), after raising code 0 for a band not below spaceDim ("Argument
// for band is %u, but <fso> only has %u bands (dimensions)\n") or for an
// output band whose alphabet lacks the weight operations ("Band %u cannot
// be an output band: its alphabet has no weight operations\n"), or when
// memory ran out. Caller owns one reference; release with free_fso.
FSOBJECT* sequ_fso_buff(FSOBJECT* fso, uint32_t band);

// Fills dest (cleared first, then given src's properties with every band_p
// entry 0) with the sequentialization of src on `band`, the neutral values
// and weight operations taken from dest's alphabets. When src's properties
// name a default band with a default symbol, the work goes to
// sequ_fso_default_buff with the same arguments. At the end the input
// band's subsequential entry is 1, deterministic 1 and minimal 0.
// Work objects, each optional (made and freed by the call when null):
// subsets, the subset table (cleared first; keeps the subsets of the run
// afterwards); subset, the buffer of the canonical subset; pool, from which
// five small arrays are taken (reset at the end, never freed); heap, the row
// heap, whose width must be spaceDim (another width raises code 0 "The
// buffer <lh> should be of dimension %u (not %u)\n" with function name
// "sequ_fso_buff", and a heap of the right width of the call's own is used
// instead).
// Returns 1 when at least one subset was processed; 0 for a source without
// states, a band not below spaceDim or an output alphabet without weight
// operations (code 0 raised for the last two), when memory ran out, or when
// a delayed output equals the list end mark 100000001, which the subset
// table cannot hold (code 0 "A delayed output equals the end mark %u\n");
// dest then holds what was built so far.
// REQUIRES: dest has src's number of bands, accepts transitions to states
// not yet added, and fills firstTransLetX, addRho and props.
int sequ_fso_to_buff(FSOBJECT* dest, FSOBJECT* src, uint32_t band, hash_lset* subsets,
                     d_int* subset, plmr* pool, u32_matrix* heap);

// The same construction honouring the default symbol d of the input band
// (src's properties: the input band's defaults entry): a transition labelled
// d on the input band stands for every input label its state has no
// transition of its own for. A tuple without an x transition contributes
// its d transitions to the label x (x not d). The dimension error names the
// function "sequ_fso_default_buff". At the end the input band's
// subsequential entry is 1, deterministic 0 and minimal 0. Same contract
// as sequ_fso_to_buff otherwise (with no default symbol on the input band
// no tuple contributes default transitions).
int sequ_fso_default_buff(FSOBJECT* dest, FSOBJECT* src, uint32_t band, hash_lset* subsets,
                          d_int* subset, plmr* pool, u32_matrix* heap);

// 100000000 when no state of fso has two transitions with the same label on
// `band` (fso is sequential on that band), else 1 at the first such pair.
// With a stream, writes "Transducer is sequential on band %u.\n", or
// "Transducer is NOT sequential on band %u;\n" and "state %u has two
// transitions with \"%s\" as input.\n" (the label's text in the band's
// alphabet, its number when the band has no alphabet). Without a stream
// nothing is written.
uint32_t log_sequential_fso(FILE* log, FSOBJECT* fso, uint32_t band);
