// rtn: a context-free grammar held as one finite automaton (a recursive
// transition network), its file, the builders from grammar files, the
// flattening into a finite automaton and the chart parser.
//
// Every network (nonterminal) is reached from state 0 of the grammar
// automaton by a transition labelled with the network's name; the states
// below that transition form the network's body, whose paths spell the
// right-hand sides of its rules, a final state ending one. Symbols without
// such a transition are terminals. rtn_from_fso adds bracket symbols for
// every network ("(" name and name ")" for grammar files) and the root
// network NROOT -> root "$", so every parse reads the old root followed by
// the end symbol "$".
//
// File (doc/formats/rtn.md): 837576, version 2, nb_symbols, root,
// any_symbol, the flag array (length and bytes), the two bracket tables
// (count, close ids, open ids), then the grammar automaton (kind tag and the
// kind's own body).
//
// References: an rtn holds one reference on its automaton. free_rtn follows
// the owner-first rule (ref_release_owned).
//
// Thread safety: an rtn is read-only once built and may be shared by
// parsers on several threads, each with its own rtn_parse_context. The
// builders, set_fso_rtn and rebase_alphabet_rtn change it and must run
// before it is shared. parse_string_rtn and parse_file_rtn add unknown words
// to the network's alphabet, so they must not run concurrently on one rtn.
// The trace switches are process-wide and meant for debugging.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct AT_L44;
struct alph_o;
struct d_int;
struct d_string;
struct pool_set;

inline constexpr uint32_t RTN_FILE_TYPE = 837576;
// v2: current layout (flag array, both bracket tables, grammar automaton).
inline constexpr uint32_t RTN_VERSION = 2;
// Origin mark of an item whose network was entered in the item's own set.
inline constexpr uint32_t RTN_SELF = 10000003;

struct rtn {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_symbols;      // symbol ids the bracket tables were made for
  uint32_t root;            // id of the root network; 10000000 for none
  uint32_t any_symbol;      // id of "?"; 10000000 for none
  uint8_t* terminal_flags;  // 1 terminal, 0 network name, per symbol id
  uint32_t terminal_flags_length;
  uint32_t bracket_count;
  uint32_t* close_bracket;  // per network id: id of name + close char
  uint32_t* open_bracket;   // per network id: id of open char + name
  FSOBJECT* fso;            // the grammar automaton (one reference held)
};

// ---- record ----

// An empty record: no symbols, root and any_symbol 10000000, no arrays, no
// automaton, count and owner 0. Null after the memory handler returned.
// Caller owns it; release with free_rtn.
rtn* new_rtn();
// Only a holder passing the stored owner acts: at a count of 1 or less the
// automaton is released (owner 0) and the arrays and record freed; otherwise
// the count drops by one. Null is accepted.
void free_rtn(rtn* r, int32_t owner);
// 1 when the network symbol id is a terminal (ids beyond the flag array,
// such as bracket symbols, are terminals).
int is_terminal_rtn(const rtn* r, uint32_t id);

// ---- building from a rule automaton ----

// A new rtn over the rule automaton fso (one more reference on it when its
// owner is 0), with root_name as root, "?" as any_symbol, bracket symbols
// open_char + name and name + close_char for every network, and NROOT ->
// root "$" added (add_root_rtn). Symbols are added to fso's band 0 alphabet,
// which must be a string alphabet. Null after raising code 0 ("The grammar
// automaton has no string alphabet") or when memory ran out.
rtn* rtn_from_fso(FSOBJECT* fso, const char* root_name, char open_char, char close_char);
// Adds the network new_root_name -> old root, end_symbol and makes it the
// root. Returns the new root's id, or 10000000 when the automaton cannot
// take states.
uint32_t add_root_rtn(rtn* r, const char* new_root_name, const char* end_symbol);
// Replaces the grammar automaton by fso (released: the old one with owner
// 0; fso gets one more reference when its owner is 0), growing the flag
// array with zeros to cover fso's largest label.
void set_fso_rtn(rtn* r, FSOBJECT* fso);
// Structural checks of the automaton, every transition walked once, and the
// record's own invariants (arrays present for their lengths, root and
// bracket ids inside the alphabet). Returns 1, or 0 after raising code 0.
int assert_rtn(rtn* r);

// ---- file and text ----

// Writes the file form. Returns 1, 0 when a write failed or r has no
// automaton.
int write_rtn(FILE* stream, rtn* r);
// Reads the file form. Null after raising code 0 from "read_rtn":
// "Incorrect file type" or "Unknown version" for the first two words,
// "Incorrect rtn body" for counts or ids that the stream or the tables
// cannot hold; or the automaton reader's message. Caller owns the result.
rtn* read_rtn(FILE* stream);
// "RTN of type rtn\n", "NO ROOT\n" or "Root : %s\n", "THE AUTOMATON:\n" and
// the automaton as display_fso prints it at level 1.
void display_rtn(FILE* stream, rtn* r);
void print_rtn(rtn* r);  // display_rtn on the standard output

// ---- grammar files ----

// Reads a grammar file from stream (lines "*Name = sym sym ..." ; other
// lines ignored) and returns the network whose root is root_name. A rule
// line without "=" raises code 0 "Incorrect syntax on line: %s." and adds
// no rule. Null when memory ran out. Caller owns it (free_rtn).
rtn* build_from_gram_file_rtn(FILE* stream, const char* root_name);
// Builds the network of the grammar file at path, flattens it with the end
// marker step and returns the trimmed, minimized automaton (caller owns one
// reference; release with free_fso). Null after raising code 0 "Unable to
// open %s." or when the flattening refused (see flatten_rtn).
FSOBJECT* build_flat_fso_from_gram_file(const char* path, const char* root_name);
// Moves r onto `alphabet` (a string alphabet), interning every symbol name
// the network uses. Returns 1, 0 when r has no automaton or alphabet.
int rebase_alphabet_rtn(rtn* r, alph_o* alphabet);
// A network from an example text: words are terminals of the root "_S";
// "(" followed by letters and digits opens a group (network "_A0", "_A1",
// ... whose open bracket is that token), a word followed by ")" closes the
// innermost group (the word with ")" is its close bracket). Null when memory
// ran out. Caller owns it.
rtn* rtn_from_bracketed_string(const char* text);

// ---- flattening ----

// The finite automaton over the terminals whose states are the distinct
// item sets of the network (see rtn_flatten.cpp), a new automaton of the
// same kind and alphabet as r's (caller owns one reference; free_fso). With
// end_flag non-zero, "$" transitions are removed and the states before a
// final "$" target made final. A network without root transition gives an
// automaton without states. A grammar whose item sets do not stay finite
// (center recursion) is refused: after 100000 states or 50000000 steps of
// the closures, code 0 "The network cannot be flattened: more than %u states
// or %llu steps" and null. `pools` is accepted
// for callers that bundle their work objects; the work storage is the
// call's own.
FSOBJECT* flatten_rtn(rtn* r, int end_flag, pool_set* pools);
void set_trace_flatten_rtn(int flag);

// ---- chart parsing ----

struct rtn_parse_context;

// A context for parses over inputs labelled in `alphabet` (the chart shares
// it). Null when memory ran out. Free with free_rtn_parse_context.
rtn_parse_context* new_rtn_parse_context(alph_o* alphabet);
// Empties the context, keeping its storage.
void reset_rtn_parse_context(rtn_parse_context* c);
void free_rtn_parse_context(rtn_parse_context* c);

// Parses input with r and writes every parse into result (cleared first; it
// gets the input's alphabet): each path is the input's labels with the
// bracket symbols of the networks around the stretch each covers, the root's
// own network excluded. With end_flag the end marker "$" is added to the
// input (which the call changes: one more state, "$" transitions from its
// former final states); without it the input must already end in "$". When
// map is given, entry i receives the input state of result state i. Returns
// 1 when a parse exists; 0 otherwise (result emptied), also after raising
// code 0 "The parse nests more than %u networks" when back-pointer cycles
// would nest networks beyond 100000 levels.
int parse_fso_with_context_rtn(AT_L44* result, AT_L44* input, rtn* r, rtn_parse_context* c,
                               int end_flag, d_int* map);
// The same with a context of its own and the end marker step; returns the
// result (caller owns it; free_at_l44), empty when no parse exists, or null
// when memory ran out.
AT_L44* parse_fso_rtn(AT_L44* input, rtn* r, d_int* map);
// Parses a text of words separated by spaces and writes every parse into
// out: each label's name followed by "/", parses separated by a line feed.
// Returns the number of parses.
uint32_t parse_string_rtn(d_string* out, const char* text, rtn* r);
// For every line of stream (at most 2048 bytes, line end removed) parses
// the words split at separator and prints the parses to out (one per line),
// or "NO PARSE.\n". With flag set, the outermost "{P" ... "P}" brackets
// are shown as "[P" ... "P]". Returns the number of lines parsed.
uint32_t parse_file_rtn(FILE* stream, rtn* r, char separator, int flag, FILE* out);
// The end marker step on an input automaton: a new state n; every final
// state loses its type and gets a transition labelled `label` to n; n gets
// type 5.
void add_end_mark_at_l44(AT_L44* a, uint32_t label);
// Relabels the outermost brackets of P: transitions from state 0 labelled
// open_name become open_mark, transitions labelled close_name that end in a
// final state become close_mark (names looked up, not added).
void mark_outer_brackets(AT_L44* a, const char* open_name, const char* close_name,
                         const char* open_mark, const char* close_mark);
void set_trace_parse_rtn(int flag);
// Sets the traces of the parser and of flatten_rtn together.
void set_trace_rtn(int flag);
