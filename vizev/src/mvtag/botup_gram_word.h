// botup_gram_word: the bottom-up word grammar that finds multi-word units
// in the automaton of a sentence before the word tagger analyses it.
//
// The main automaton is a grammar over word labels whose final states carry
// a rule number. Wherever a rule matches a stretch of the sentence, the
// stretch is kept as a sub-automaton of a bottom-up network (bup_rtn.h) and
// the rule's template, an automaton standing for the unit, is inserted into
// the network's main automaton as an alternative path over the same
// stretch; the template's placeholder label "ID" becomes "ID<n>", naming
// sub-automaton n. A grammar may carry a word dictionary whose analyses
// replace the sentence's words in the network's main automaton.
//
// File format: doc/formats/botup_gram_word.md (type 3930843, version 2).
//   v1: an older layout, no longer read.
//   v2: kind, alphabet, placeholder id, main automaton, two template sets,
//       dictionary, each optional member behind its marker word.
//
// References: new and read grammars have count 0 and owner 0; holders raise
// the count and release with free_botup_gram_word(grammar, owner).
//
// Thread-safety: parsing adds "ID<n>" labels to the grammar's alphabet: a
// grammar parses on one thread at a time, each caller with its own tagger
// context.
#pragma once

#include <cstdint>
#include <cstdio>

struct alph_o;
struct bup_rtn;
struct fso_set;
struct sentence;
struct tokenizer_o;
struct wdic;
struct wtagger_context;
struct FSOBJECT;

inline constexpr uint32_t BOTUP_GRAM_WORD_TYPE = 3930843;
inline constexpr uint32_t BOTUP_GRAM_WORD_VERSION = 2;
inline constexpr uint32_t BOTUP_GRAM_WORD_MIN_VERSION = 2;

enum botup_gram_word_kind : uint32_t {
  BUGW_EMPTY = 0,          // nothing yet
  BUGW_WITH_MAIN_FSO = 1,  // a main automaton
  BUGW_PARTIAL = 2,        // being completed
  BUGW_COMPLETE = 3,       // main automaton, templates and dictionary
};

struct botup_gram_word {
  int32_t refcount;
  int32_t owner;
  uint32_t kind;             // botup_gram_word_kind
  alph_o* alphabet;          // label alphabet of the grammar, or null
  uint32_t id_label;         // id of "ID" in the alphabet
  FSOBJECT* main_fso;        // grammar; a final state's type is its rule number
  fso_set* top_fsos;         // per rule number, the template (label, integer)
  fso_set* top_fsos_labels;  // templates whose band 1 holds labels; not matched
  struct wdic* wdic;         // or null
};

// An empty grammar (kind BUGW_EMPTY). Null when memory ran out.
botup_gram_word* new_botup_gram_word();
// Kind BUGW_WITH_MAIN_FSO over the automaton (count raised when its owner is
// 0), its band-0 alphabet as the grammar's and the id of "ID" (added when
// missing). Null when memory ran out or the automaton has no band-0
// alphabet.
botup_gram_word* new_main_botup_gram_word(FSOBJECT* main);
// Owner first: nothing for another owner; with a count of 2 or more it
// decrements; else releases the alphabet, the main automaton, both template
// sets and the dictionary and frees the record. Null allowed.
void free_botup_gram_word(botup_gram_word* g, int32_t owner);
// "BUGW_EMPTY" 0, "BUGW_WITH_MAIN_FSO" 1, "BUGW_PARTIAL" 2, "BUGW_COMPLETE"
// 3, any other name 0.
void set_kind_botup_gram_word(botup_gram_word* g, const char* name);
// Moves the dictionary's code dictionary onto the alphabet of band 0 of the
// main automaton and keeps the dictionary (counted) in place of the
// previous one. REQUIRES: a main automaton.
void set_wdic_botup_gram_word(botup_gram_word* g, struct wdic* d);
// Puts both template sets and the automaton onto the alphabet (band 0),
// packs the automaton into the direct-table kind (MUL_DIR_4) as the main
// automaton and takes the alphabet (counted). Returns 1, or 0 after the
// packer's or the relabelling's failure (the grammar unchanged).
int set_main_botup_gram_word(botup_gram_word* g, FSOBJECT* fso, alph_o* alphabet);
// For kind BUGW_WITH_MAIN_FSO, the structural check of the main automaton.
// Returns 1.
int assert_botup_gram_word(botup_gram_word* g);

// Reads a grammar (the type word is read and not compared); the
// dictionary's code dictionary is put onto the main automaton's band-0
// alphabet, as set_wdic_botup_gram_word does. Null after
// raising code 0: "Cannot load an old version 1 BOTUP_GRAM_WORD -- it is too
// different\n", "Unknown version (%u)\n", "Invalid word grammar.\n" (a kind
// above 3, a marker word that is neither the member's nor 100000000, a main
// automaton without bands, or one whose band 0 cannot be put onto the
// grammar's alphabet), or a member's own error.
botup_gram_word* read_botup_gram_word(FILE* stream);
// Writes version 2. Returns 1, or 0 when a member or a write failed.
int write_botup_gram_word(FILE* stream, const botup_gram_word* g);

// Builds top_fsos from a template text read line by line (empty lines
// skipped): a name, then items "label/value" separated by spaces. The name
// (up to the first space) gives the template number through the name
// transducer (get_sum_outputs_fso: band 0 read, band 1 summed, spaces
// separating words). Item k is the arc k -> k + 1 carrying (label, value),
// the label added to the grammar's alphabet and the value a decimal integer;
// the last state is final (type 5). A later line with the same number
// replaces the earlier one; the set has the largest number plus one slots.
// Raises code 0: "Incorrect syntax:\n----\n  %s\n----\n" (the line) for an
// item without "/" or with anything but a space or the line's end after its
// value, the item then used as far as it was read (value 0 when there was
// none); "No template number for %s\n" for a name the transducer does not
// map, or "Template number %u is too large\n" above 1000000, the line then
// skipped. The stream is closed at the end. Returns 1, or 0 when the grammar
// has no alphabet or the set could not be made (the previous set kept).
int add_top_fsos_bugw(botup_gram_word* g, FSOBJECT* names, FILE* stream);
// The same into top_fsos_labels, a value being a second label (added to the
// alphabet; the empty label when there was none).
int add_top_fsos_labels_bugw(botup_gram_word* g, FSOBJECT* names, FILE* stream);
// The display of top_fsos's combined automaton on the stream.
void display_top_fsos_bugw(FILE* stream, botup_gram_word* g);

// Parses the tokenized sentence into the network: the linear automaton of
// its tokens (two bands: the grammar's alphabet and the network's integer
// band, borrowed from the context and given back) through
// parse_botup_gram_word; the automaton's band-0 default symbol is the
// grammar's, so the grammar's default arcs read words it has no arc for.
// Returns 1, or 0 when memory ran out or the network has no two-band main
// automaton.
int run_botup_gram_word(bup_rtn* network, const sentence* s, botup_gram_word* g,
                        wtagger_context* c);
// The parse over a sentence automaton S (band 0 over the grammar's
// alphabet): the network is emptied; its main automaton becomes S expanded
// by the dictionary's analyses (expand_fso_buff_wdic) when the grammar has
// one, else a copy of S. Then, from start state 0, the matches of the main
// automaton over S beginning at the first state that has any
// (match_from_state_fso) are taken in order: each adds the product of S and
// the grammar with only its own end final as the next sub-automaton n,
// adds "ID<n>" to the grammar's alphabet, and inserts the template of its
// rule between its start and end (placeholder labels replaced by "ID<n>";
// the template's state 0 is the start, its final states the end, its other
// states new states; arcs leaving final states are left out); the next
// search starts after that start state. A rule without a template adds its
// sub-automaton only. Returns the number of matches, or MV_NONE when memory
// ran out.
uint32_t parse_botup_gram_word(bup_rtn* network, FSOBJECT* sentence_fso, botup_gram_word* g,
                               wtagger_context* c);
// The parse of a text: its tokens (tokenizer's first and next token) as a
// one-band linear automaton over the alphabet of band 0 of the main
// automaton, borrowed from the context's lookup context and given back,
// parsed as run_botup_gram_word parses a sentence (the grammar's default
// symbol standing for the words it has no arc for). Returns the number of
// matches; 0 with the network emptied when the grammar has no main
// automaton; MV_NONE when memory ran out.
uint32_t parse_text_botup_gram_word(bup_rtn* network, const char* text, tokenizer_o* tokenizer,
                                    botup_gram_word* g, wtagger_context* c);
// parse_botup_gram_word with a tagger context of its own, freed afterwards.
// Returns its result, or MV_NONE when the context could not be made.
uint32_t parse_alone_botup_gram_word(bup_rtn* network, FSOBJECT* sentence_fso, botup_gram_word* g);

// Prepares an automaton by erasing labels: from state 0, a visited state is
// marked when it has a transition to a final state or a transition labelled
// "##", or a transition labelled "#c" to a marked state (so "#c"
// transitions carry the mark back to their source); every transition of
// the other visited states becomes an epsilon transition and epsilons are
// removed (erase_transitions_fso). Labels are compared by their band-0
// text. Returns 1, or 0 as erase_transitions_fso (no transition changed) or when
// memory ran out.
int prepare_fso_botup_gram_word(FSOBJECT* fso);
