// Analysis patterns: the symbols concept-rule grammars use to name word
// analyses (a word, a canonical form and tags), their normalization and
// their scanner.
//
// A symbol is a word (a text without "<"), or "<" parts ">", each part
// optional and in this order: a word followed by ";", a canonical form,
// tags each introduced by ":" — `<w;c:t1:t2>`, `<c:t>`, `<c>`, `<w;:t>`,
// `<:t1:t2>`, `<;c:t>`, `<>`. A part runs to the next ";", ":" or ">" (a tag
// to the next ":" or ">"); "::" gives an empty tag; a symbol that ends
// before its ">" keeps what was read.
//
// Compilation turns every symbol of a grammar network's flat automaton into
// an automaton over a model automaton of analyses, whose paths hold the
// placeholder labels "WORD" and "CAN" where an analysis has its word and
// canonical form, and compiles the result into one deterministic minimal
// automaton with "?" as the default label.
//
// Thread-safety: the functions keep no state; they change the automata and
// networks they are given (and add labels to their alphabets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FSOBJECT;
struct d_int;
struct pair_lset;
struct rtn;
using fso_trans_buf = void;

// What the expansion lends the callbacks that build symbol automata: the
// model automaton of analyses and the work storage of build_symbol_fso.
// One context serves one thread at a time.
struct pattern_context {
  int32_t refcount;
  int32_t owner;
  FSOBJECT* model;         // counted when its owner is 0
  uint32_t model_counted;  // 1 when the context took a count of the model
  pair_lset* pairs;        // numbers the filter's states
  d_int* marks;            // the pruning's state marks
  d_int* labels;           // a transition's labels
  fso_trans_buf* walker;   // a transition buffer of the model
};

// A context over the model (count 0, owner 0), which takes a count of the
// model when the model's owner is 0: releasing the context then releases
// the model, so a caller that keeps a model of count 0 raises its count
// first. Null when memory ran out. REQUIRES: model not null.
pattern_context* new_pattern_context(FSOBJECT* model);
// Count first: below 2 frees the walker and the work storage, releases the
// model when the context took a count of it and frees the record;
// otherwise, when the owner matches, decrements. Null allowed.
void free_pattern_context(pattern_context* c, int32_t owner);

// The normal form of a grammar label: a label beginning with ":" becomes
// "<" label ">"; a label containing "," and not beginning with it becomes
// "<" (text before the first ",") ";:" (the rest) ">" (so "w,t" becomes
// "<w;:t>"); any other label is copied.
void normalize_pattern_label(std::string* out, const char* label);

// Parts returned by next_symbol_part, and its states.
enum symbol_part : int { SYMBOL_END = 0, SYMBOL_WORD = 1, SYMBOL_CAN = 2, SYMBOL_TAG = 3 };
enum symbol_state : int {
  SYMBOL_START = 0,       // before the symbol
  SYMBOL_DONE = 1,        // after its end
  SYMBOL_AFTER_WORD = 2,  // after a word
  SYMBOL_AFTER_PART = 3,  // after a canonical form or a tag
};
// Scans the next part of the symbol at text: returns its kind (SYMBOL_END
// when nothing more) with its text in out, moves *state on and stores in
// *consumed the bytes of text used (the caller continues at text +
// *consumed with the new state).
int next_symbol_part(std::string* out, const char* text, int* state, size_t* consumed);

// Replaces every band-0 label of the automaton whose normal form differs by
// the id of the normal form (found or added in the band-0 alphabet). Labels
// are compared by their text in that alphabet; nothing happens without one.
void normalize_labels_fso(FSOBJECT* fso);

// normalize_labels_fso on the network's flat automaton, moving the
// network's per-label tables (terminal flags, both bracket tables) along:
// each new label id receives the entries of the old one. The tables then
// have as many entries as the largest label in use plus one, never fewer
// than before (new entries: terminal, no bracket), and the network's label
// count becomes that number. Returns 1, or 0 when memory ran out (the
// network unchanged).
int normalize_labels_rtn(rtn* network);

// The automaton of one symbol, into out (cleared; out and model share their
// band-0 alphabet, to which missing labels are added; both have one band):
// - a word "#" followed by a lower-case letter (second byte at least "a",
//   third at most "z"): the arcs symbol, "?";
// - a word beginning with "_": the arcs symbol, "?", "_s";
// - another word: the arcs "#w", symbol;
// - "<...>": the paths of the model carrying, in order, "WORD" for a word
//   part, "CAN" for a canonical form and each tag's own label
//   (filter_sequence_fso), pruned; then with a word and a canonical form
//   "WORD" becomes the word and "CAN" the form; otherwise "?" is declared
//   band 0's default symbol (band 0 the default band) and stands for the
//   missing one ("WORD" or "CAN", or both).
// Final states have type 5 (a filtered path keeps the model's type).
// pairs, marks and labels are work storage; walker is a transition buffer
// of the model (null: one is made for the call). Returns 1, or 0 when
// memory ran out.
int build_symbol_fso(FSOBJECT* out, const char* symbol, FSOBJECT* model, pair_lset* pairs,
                     d_int* marks, d_int* labels, fso_trans_buf* walker);

// A new automaton like fso (new_fso_like) where every band-0 label that is
// a symbol is replaced by its automaton over the model
// (rtn_one_level_fso_buff); labels beginning with "!", "$", "*", "{" or "_",
// and "NROOT", are kept; the arc of a symbol that no path of the model
// carries is left out. The model is first put onto fso's band-0 alphabet.
// When the result is sequential on band 0 it is marked deterministic and
// band 0 subsequential; when fso is acyclic so is the result. Caller owns
// the result (free_fso); null when memory ran out.
FSOBJECT* expand_patterns_fso(FSOBJECT* fso, FSOBJECT* model);

// Compiles the network's flat automaton: expanded over the model, pruned,
// band 0 declared the default band with "?" as its default symbol,
// determinized (a state type from the first final member), minimized and
// trimmed; arcs that lead where their state's "?" arc leads are then
// dropped and the automaton minimized and trimmed again until none is left,
// so that no two states read every label alike. The result becomes the
// network's automaton (set_fso_rtn).
// Returns 1, or 0 when a step failed (the network unchanged).
int compile_patterns_rtn(rtn* network, FSOBJECT* model);

// 1 when the text begins with "<" and has a ">" after it, else 0.
int is_pattern_symbol(const char* text);
// The space-separated words of the text, each an arc of a linear automaton
// over the model's band-0 alphabet (its last state final), expanded
// (expand_patterns_fso). Caller owns the result; null when memory ran out.
FSOBJECT* words_pattern_fso(const char* words, FSOBJECT* model);
// The regular expression compiled (regex_to_fsobject, an automaton over
// bytes), each byte label taken as the one-letter word it spells in the
// model's band-0 alphabet, then expanded (expand_patterns_fso). Caller owns
// the result; null when the expression does not compile or memory ran out.
FSOBJECT* regex_pattern_fso(const char* expression, FSOBJECT* model);
// The automaton of one symbol over the model (build_symbol_fso) in a new
// automaton (band alphabets shared with the model's); band 0 is recorded as
// subsequential when the automaton is sequential on it, and the automaton
// as acyclic when it is, as it is whenever the model is acyclic. Caller
// owns the result; null when memory ran out.
FSOBJECT* symbol_pattern_fso(const char* symbol, FSOBJECT* model);
