// Generic edits of finite-state objects written against the FSOBJECT slots:
// copying one object into another, relabelling and deleting transitions,
// adding label paths, structural tests (determinism, tree shape, path
// counts), and conversions to an AT_L13 and to a packed dictionary
// completion object. Each works for any kind that fills the slots it uses; the edits
// need an editable kind (addState, addTrans, chgLabelX, deleteTransX ...).
//
// Thread safety: the objects changed belong to the caller; nothing here
// keeps state between calls.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct AT_L13;
struct alph_o;
struct d_int;
struct d_strings;

// ---- copies ----

// Makes dst a copy of src: each band alphabet of dst that differs from src's
// is replaced through setAlph, dst is cleared, src's reset slot is called
// when present, every state of src is added in order with its type and
// transitions (labels and arrival state), and the properties are copied.
// REQUIRES: dst has at least as many bands as src and is editable.
void copy_into_fso(FSOBJECT* dst, FSOBJECT* src);

// The same copy through the older walking slots (firstTrans and nextTrans
// with their once-per-process deprecation warnings, label per band,
// arrState): dst is cleared, its band alphabets are set from src where they
// differ, and every state of src is added with its type and transitions.
// src's reset slot is not called and the properties are not copied. A kind
// that refuses the older interface (its firstTrans answers 100000000 after
// its own warning or error) or lacks those slots gives no transitions.
// REQUIRES: dst has at least as many bands as src and is editable.
void copy_into_fso_legacy(FSOBJECT* dst, FSOBJECT* src);

// Copies src into dst through the extended slots (dst cleared, its band
// alphabets set from src where they differ, every state, type and
// transition; properties not copied), looking the text of each
// transition's band-0 label (band 0's alphabet) up among the first `count`
// strings of words (held in a hash_string for the call). Every transition
// is copied whatever the lookup finds. Returns the number of transitions
// whose band-0 text is among the words (0 when src's band 0 has no
// alphabet), or 0 when memory ran out (dst then as far as copied).
// REQUIRES: dst has at least as many bands as src and is editable.
uint32_t copy_fso_with_words(FSOBJECT* dst, FSOBJECT* src, const d_strings* words, uint32_t count);

// dst's epsilon symbol of dst_band becomes src's of src_band (properties).
void copy_epsilon_fso(FSOBJECT* dst, uint32_t dst_band, FSOBJECT* src, uint32_t src_band);
// The band's epsilon symbol from the properties (MV_NONE when none, or when
// the band is beyond the properties record).
uint32_t epsilon_of_band_fso(FSOBJECT* fso, uint32_t band);

// ---- labels ----

// Every transition whose label on band equals old_label gets new_label there
// (chgLabelX).
void replace_label_fso(FSOBJECT* fso, uint32_t old_label, uint32_t new_label, uint32_t band);
// Deletes every transition of state whose label on band equals label
// (deleteFirstTransX while the first matches, then deleteTransX with the
// previous transition for each later match).
void delete_label_trans_fso(FSOBJECT* fso, uint32_t state, uint32_t label, uint32_t band);

// ---- paths ----

// Follows labels (a sequence of label vectors of spaceDim words each, ended
// by a vector whose band-0 word is FSO_END) from state as far as existing
// transitions match on every band, adds states and transitions for the
// rest, and gives the last state the type. An empty object gets its state 0
// first when state is 0. The object's tree property becomes 1. Returns the
// last state, or FSO_NONE (nothing changed) when state does not exist.
uint32_t add_path_fso(FSOBJECT* fso, uint32_t state, const uint32_t* labels, uint32_t type);
// The same with the caller's transition buffer (from getTransX) and a scratch
// array of spaceDim words.
uint32_t add_path_with_buffer_fso(FSOBJECT* fso, uint32_t state, const uint32_t* labels,
                                  uint32_t type, void* buffer, uint32_t* scratch);

// ---- reversal ----

// A new object (new_fso_like with alphabets) accepting the mirror of fso's
// language; fso is unchanged. The result's start is fso's first final state
// without transitions (exchanged with state 0); when every final state has
// transitions, a fresh state one past fso's states takes that place (so
// that no path re-enters the start). The other final states
// are reached from it by epsilon transitions, the bands getting epsilon
// symbols when needed (fso's own, else ones chosen against fso's labels as
// create_epsilon_if_absent_fso chooses). fso's state 0 becomes the result's
// final state, of type 5. With a default band in the properties the result
// gets that default band, symbol and a trash state, and the transitions
// that keep the default symbol's meaning. Null when memory ran out or an
// epsilon symbol could not be chosen (code 0 raised). Caller owns one
// reference; release with free_fso.
FSOBJECT* reverse_fso(FSOBJECT* fso);

// Turns the language L of fso into A*.L.A* in place, A being the bands'
// default symbols: state 0 gets type 5 and a transition to itself labelled
// with the default symbols; every final state i from 1 that has transitions
// gets copies of state 0's transitions, and every transition of i that leads
// to a final state without transitions is redirected to state 0. Returns 1;
// 0 after raising code 0 "The object does not have a default symbol in all
// dimensions\n" (nothing changed). REQUIRES: an editable kind with
// chgArrStateX.
int ext_Astar_L_Astar(FSOBJECT* fso);

// ---- structural tests ----

// 1 when no state has two transitions with equal labels on every band;
// otherwise 0 and the first such state in *state (when state is not null).
// MUL_L4 objects answer with their own test.
int is_deterministic_fso(FSOBJECT* fso, uint32_t* state);
// Walks from state 0 depth first; 0 as soon as a transition leads to state 0
// or to a state already reached, else 1 (an object without states is a tree).
int is_tree_fso(FSOBJECT* fso);
// Sets counts[i], for each state i, to the number of paths from i to a final
// state (its own finality counts as one path). States are computed in passes
// from the highest number down until every state is done. Returns 1; on a
// cyclic object the passes stop when one completes no state, the states on
// or leading to a cycle get -1, and the result is 0. Counts are 32-bit and
// wrap on overflow. Null after the memory handler returned: 0.
int count_paths_fso(d_int* counts, FSOBJECT* fso);

// ---- epsilon symbols ----

// Stores symbol as the band's epsilon in the properties and, unless the band
// alphabet already reports that epsilon, passes it to the alphabet's
// setEpsilon.
void set_epsilon_fso(FSOBJECT* fso, uint32_t band, uint32_t symbol);
// The symbol of text in the band alphabet (found or added), then
// set_epsilon_fso.
void set_epsilon_text_fso(FSOBJECT* fso, uint32_t band, const char* text);
// Gives the band an epsilon symbol when its properties have none; band
// FSO_NONE means all bands: band 0's symbol (its own, or one chosen) goes to
// every band that has none. A STRING-dictionary band (tag 9977) takes the
// first of "E", "<E>", "<?", "<??", ... it does not yet hold (added to it);
// after 100 taken candidates each further one raises the warning (code 1)
// "I can't find a default symbol shorter than 100 -- something is wrong.\n".
// A CHAR band takes byte 0 when no label of any band uses it, else the
// smallest unused byte 1..254, else 255 after the warning (code 1) "I can't
// find any unused symbol to create a default symbol.\n" (labels of 256 and
// more are outside that table and ignored). Another alphabet kind raises
// "Unknown alphabet type.\n" (code 0) and leaves the object unchanged.
// Otherwise the object's has_epsilon property becomes 1.
void create_epsilon_if_absent_fso(FSOBJECT* fso, uint32_t band);
// create_epsilon_if_absent_fso for every band / for each listed band.
void create_epsilon_all_bands_fso(FSOBJECT* fso);
void create_epsilon_bands_fso(FSOBJECT* fso, uint32_t n, const uint32_t* bands);

// ---- case ----

// dst becomes src with every label of every band lower-cased (labels below
// 256 through the C library's tolower; others unchanged): dst is cleared,
// gets src's alphabets, and every state of src with its type. A transition
// whose (state, lowered band-0 label) was already added is merged into that
// one; when the two lead to different states, code 0 "incompatible arrival
// states on transitions on %c and %c\n" (the lowered character and its upper
// case) is raised and the first transition kept. Properties are not copied.
void fso_tolower(FSOBJECT* dst, FSOBJECT* src);

// ---- bands ----

// A new object with bands b1 and b2 exchanged, of the kind new_fso_of_alphabets
// gives for the permuted alphabets (shared); states, types and transitions
// are copied, the properties are not. A band not below spaceDim raises code
// 0 "Argument for first band is %u, but <fso> only has %u bands
// (dimensions)\n" (or "... second band ...") and returns null. Caller owns
// one reference; release with free_fso.
FSOBJECT* swb_fso(FSOBJECT* fso, uint32_t b1, uint32_t b2);
// A new object whose band i is fso's band bands[i] (kind from
// new_fso_of_alphabets, alphabets shared), filled by select_bands_into_fso.
// Null when n is 0, a band is not below spaceDim or memory ran out. Caller
// owns one reference; release with free_fso.
FSOBJECT* select_bands_fso(FSOBJECT* fso, uint32_t n, const uint32_t* bands);
// Clears dst, sets its band i alphabet to src's band bands[i] when it
// differs, copies the whole-automaton properties and band by band the band
// properties, then every state, type and transition with the selected
// labels. Nothing happens when a band is not below src's spaceDim.
// REQUIRES: dst has n bands.
void select_bands_into_fso(FSOBJECT* dst, FSOBJECT* src, uint32_t n, const uint32_t* bands);

// A new object with one more band after fso's: an INT band of additive
// weights (alphabet tag 77927) on which every transition leaving state 0
// carries value and every other transition 0, so that along any accepted
// path the band sums to value. States, types and the other labels are
// copied (alphabets shared). Null when memory ran out. Caller owns one
// reference; release with free_fso.
FSOBJECT* add_int_band_fso(FSOBJECT* fso, int32_t value);

// ---- conversions ----

// A new AT_L13 (room for 100 states at first) from a one-band object whose
// band-0 alphabet gives each label a text: every state with its type, every
// transition labelled with the first byte of its label's text (the label's
// low byte when the band has no alphabet; 0 for an empty text); band 0's
// properties and the whole-automaton properties are copied. Null when
// memory ran out or fso has more states than an AT_L13 holds (code 0 raised
// by the AT_L13). Caller owns it; release with free_at_l13(a, 0).
AT_L13* fso_to_at_l13(FSOBJECT* fso);

// The completion object of a dictionary of lines: each non-empty line is
// components separated by `separator`, followed by the information mark
// `info` and the information. Every component is written on its own line
// into a work file of a unique name in the temporary directory, from which
// an AT_L13 of the components is built (build_at_l13_from_lines with ',',
// n lines per chunk, mode 2), numbered by a TR_L143, and turned into the
// STRING alphabet of the components (string_alph_of_fso). The dictionary is
// read again into an AT_L44 over that alphabet
// (build_at_l44_from_lines_with_alph with n, separator, info and option),
// which is packed with mul_dir_4_row (row band 0) and released. The work
// file is removed before returning, also on failure and when an error
// handler unwinds.
// Returns a new MUL_DIR_4 object; null after raising code 0 "%s: cannot
// open file\n" (the path), "%s: cannot create temp file\n" (the temporary
// directory) or "%s: cannot re-open temp file\n" (the work file), or when a
// builder failed (its own message) or memory ran out. Caller owns one
// reference; release with free_fso. REQUIRES: n > 0.
FSOBJECT* dicnc_complete_via_temp_fso(const char* path, uint32_t n, char separator, char info,
                                      int option);

// ---- alphabet compatibility ----

// 1 when alphabet is the band's alphabet, when either is the linked copy
// (alph_o::source) of the other, or when neither is a STRING alphabet; else 0.
int alphabet_compatible_fso(FSOBJECT* fso, alph_o* alphabet, uint32_t band);
// alphabet_compatible_fso for every band of fso1 against fso2's same band;
// 0 when fso2 has fewer bands.
int alphabets_compatible_fso(FSOBJECT* fso1, FSOBJECT* fso2);
