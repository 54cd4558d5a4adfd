// The token lattice and the grammar levels: an automaton whose states are
// positions between tokens and whose arcs carry, per token, its separator
// "##" and its text, plus one arc per match already found (classifier,
// regular-expression and lower-level grammar matches, labelled with their
// pattern's symbol). The level automata of the pattern data are matched in
// order over it, so the grammars of a level can use the concepts of the
// levels below as words.
//
// Grammar records are the matcher's five-word records (first token, last
// token, pattern, weight 1, string index) appended to an integer array;
// each record's analysis text (a normalizer's output) goes to a string pool
// at the offset stored for its string index.
//
// Thread safety: the pattern data and options are only read; the lattice,
// the sentence and the work context serve one run.
#ifndef MVTCAT_CPSET_TOKEN_LATTICE_H
#define MVTCAT_CPSET_TOKEN_LATTICE_H

#include <cstdint>

struct FSOBJECT;
struct alph_o;
struct d_int;
struct d_string;
struct ling_work_context;
struct mcat_work;
struct sentence;
struct tx_context;
struct tx_data;

// Whether build_token_lattice_tx takes its tokens from the tokenizer set's
// token list (no other tagger, tagging on).
bool lattice_from_token_list_tx(const tx_data* d, const tx_context* ctx);
// Clears the lattice and the list's sentence and fills both from the
// working text, tokenized with the list's tokenizer: per token the arcs
// "##" and its text (labels added to the lattice's band-0 alphabet), the
// state after the last token final (type 5). With a tagger (a weighted
// tagger, or use_tagger and an htagger, an hntagger or a tokenizer set)
// each token's text, tag and lemma are parallel arcs after its "##", so
// that grammar words match any of the three: an htagger or hntagger tags
// with the list's tokenizer as word tokenizer; a weighted tagger tags the
// list tokenizer's tokens as one sentence, its best path giving each token
// its first tag and its lemma (or second tag), and a sentence it finds no
// path for leaves its tokens untagged; a tokenizer set gives the words of
// its token list in the context's encoding, each with its base form as
// lemma and its first value (else its tag) as tag. Offsets are mapped back
// through position_map when it is given. Returns the number of tokens.
uint32_t build_token_lattice_tx(FSOBJECT* lattice, mcat_work* list, const char* working,
                                const tx_data* data, const tx_context* context,
                                ling_work_context* work, const d_int* position_map);
// Per state its token number (the separator arcs on the longest path from
// state 0) into state_token, and the states where each token begins (the
// states a separator arc leaves, then the final states, in topological
// order, ended by 100000000) into token_states. Returns the number of
// token states (without the end mark).
uint32_t compute_state_tokens(d_int* state_token, d_int* token_states, FSOBJECT* lattice,
                              uint32_t separator);
// For each of n matches (first and last token at spans 2i and 2i + 1,
// labels the i-th zero-ended text of labels, separated by ","), one arc
// per label from the state where the first token begins to the state where
// the token after the last begins.
void add_classifier_arcs(FSOBJECT* lattice, uint32_t n, const d_int* spans, const char* labels,
                         const d_int* state_of_token);
// The labels of n semantic-dictionary matches (as add_classifier_arcs
// takes them) as arcs that read like words: from the state after the
// separator of the first token to the state where the token after the last
// begins, so that a grammar word (the lexical syntax's separator and word)
// reads the label over the whole run of tokens.
void add_dictionary_arcs(FSOBJECT* lattice, uint32_t n, const d_int* spans, const char* labels,
                         const d_int* state_of_token, uint32_t separator);
// Matches every level automaton over the lattice; adds an arc labelled with
// the pattern's symbol for each match below the last level; appends a
// record per (match, pattern of its rule value) to matches from record
// *count on, and its analysis text to pool (offsets[string index] its
// start). *count grows by the records appended. Analysis texts: with the
// context's analysis set, a compiled grammar gets the first path of its
// network's parse of the match (argument brackets, lower-level concepts
// with their words, other words; each followed by a blank), a NORMALIZER
// pattern with a normalizer the normalized text of its tokens joined by
// single blanks; other patterns an empty text.
void match_grammar_levels_tx(d_int* matches, uint32_t* count, d_string* pool, d_int* offsets,
                             FSOBJECT* lattice, const sentence* tokens, const d_int* state_token,
                             const tx_data* data, const tx_context* context,
                             ling_work_context* work);

#endif  // MVTCAT_CPSET_TOKEN_LATTICE_H
