// Grammar patterns of the pattern data build: a grammar file becomes its
// recursive transition network (kept for the relation analysis) and the
// automaton that finds its matches in a token lattice, both over the
// tagger's symbol alphabet; plus the automaton of a number normalizer's
// pattern and the moving of automata onto that alphabet.
//
// The lexical syntax says what one word of a grammar is in the token
// lattice: a one-band automaton over lattice labels whose paths spell the
// arcs of one token, the label "?" standing for the word itself (the usual
// lexical syntax is "##" followed by "?": a token's separator, then its
// text). Applying it replaces every word of a grammar (a terminal that is
// not a concept symbol "!name") by the lexical syntax's paths with "?"
// written as that word; a grammar word "?" stays "?", the lattice
// matcher's any-label symbol. Concept symbols are left as they are, since
// the lattice carries an arc per lower-level match from the state where
// its first token begins to the state after its last token.
//
// Thread safety: the inputs are only read, except the network and the
// alphabet that the calls build into.
#ifndef MVTCAT_CPSET_GRAMMAR_BUILD_H
#define MVTCAT_CPSET_GRAMMAR_BUILD_H

#include <cstdint>

struct FSOBJECT;
struct alph_o;
struct rtn;

// A new one-band automaton over alphabet (shared) with fso's states, state
// types and band-0 transitions, each label found or added by its text.
// Caller owns one reference (free_fso). Null when memory ran out or fso
// has no band-0 alphabet.
FSOBJECT* rebind_fso_tx(FSOBJECT* fso, alph_o* alphabet);

// Every label "!{name}" becomes "!name" (the form grammar files also
// allow for concept names with blanks).
void rewrite_labels_rtn_fso(FSOBJECT* fso);

// A new automaton over lex_syntax's alphabet: fso with each word
// transition replaced by the paths of lex_syntax, "?" on them read as the
// word (see above); labels found or added by text. Caller owns one
// reference. Null when memory ran out or an alphabet is missing.
FSOBJECT* apply_lex_syntax_rtn_fso(FSOBJECT* fso, FSOBJECT* lex_syntax);

// The network's own automaton reads lattice labels: each word transition
// inside a network body is replaced as apply_lex_syntax_rtn_fso does;
// network names and their brackets stay. The network must already be over
// lex_syntax's alphabet (rebase_alphabet_rtn). Returns 1, 0 when memory
// ran out (the network is then unchanged).
int set_lex_syntax_rtn(rtn* network, FSOBJECT* lex_syntax);

// Compiles the grammar file at path with its root: the network, moved onto
// alphabet and given the lexical syntax, into *network, and the trimmed,
// determinized and minimized automaton of its matches over alphabet into
// *automaton (caller owns one reference of each). Both null after raising
// code 0 "Unable to open %s.", "Syntax error in %s." (no path of the
// grammar reads lattice labels) or the network compiler's messages.
void builds_rtn_and_fso(rtn** network, FSOBJECT** automaton, alph_o* alphabet, FSOBJECT* lex_syntax,
                        const char* path, const char* root);

// The argument and symbol tables of a relation grammar from its network
// automaton: *codes (size *code_size, largest id + 1) holds 1 at the ids of
// "(" + name and name + ")" for every network name beginning with "*";
// *ints (length *int_count) holds at 2 l and 2 l + 1, for every label l
// "!name", the ids of "(*name" and "*name)" (added to the alphabet), else
// 0. Arrays are the caller's (mem_free); null with size 0 when empty.
void grammar_tables_tx_data(uint8_t** codes, uint32_t* code_size, uint32_t** ints,
                            uint32_t* int_count, FSOBJECT* network_fso);

// The pattern automaton of a normalizer's matcher (already over the
// tagger's alphabet): each "_YEAR" transition s -> t becomes s "##" a
// "digit" b "year" c "?" t, every other transition s -> t becomes s "#w"
// a (its label) t; determinized. Caller owns one reference. Null when
// memory ran out.
FSOBJECT* normalizer_fso_tx_data(FSOBJECT* matcher);

#endif  // MVTCAT_CPSET_GRAMMAR_BUILD_H
