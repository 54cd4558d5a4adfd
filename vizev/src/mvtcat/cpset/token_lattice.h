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
// Levels: for each lattice state the largest number of word-boundary arcs
// on a path from state 0 to it; the level of a state that starts a word is
// the index of that word's token (order_token_states; compute_state_tokens
// counts the same over the states reached from state 0, in the order of the
// finite-state topological sort). The pattern-span finders
// (mvtcat/cattool/pattern_spans.h) order their word lattices this way, add
// feature arcs and cut matched spans out of them.
//
// Feature labels (band 0, looked up, never added): "#w" any word, "#cap" a
// word whose case class is upper case or first-upper, "#alpha" a word made
// only of ASCII letters and the characters "/" to "9".
//
// Thread safety: the pattern data and options are only read; the lattice,
// the sentence and the work context serve one run.
#ifndef MVTCAT_CPSET_TOKEN_LATTICE_H
#define MVTCAT_CPSET_TOKEN_LATTICE_H

#include <cstdint>
#include <string>

struct AT_L44;
struct FSOBJECT;
struct alph_o;
struct d_int;
struct d_string;
struct hntagger;
struct int_stack;
struct object_table;
struct ling_work_context;
struct mcat_work;
struct sentence;
struct tagdoc;
struct tagger_state;
struct tagging_context;
struct tokenizer_o;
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
// Clears the lattice and builds it from the first count tokens of a text's
// tagged document (an htagger's): per token the arc "##", then its text,
// its tag and its lemma (its analysis text up to the first ",") as parallel
// arcs to the state where the next token begins (labels added to the
// lattice's band-0 alphabet, each once), the state after the last token
// final (type 5). build_token_lattice_tx builds its htagger lattice so.
// Returns count, or 100000000 (state 0 final) for a lattice without
// alphabet.
uint32_t lattice_from_tagged_sentence_tx(FSOBJECT* lattice, const tagdoc* doc, uint32_t count);
// Clears the lattice and builds it from the text tagged by an hntagger into
// state (with context, and tokenizer as word tokenizer): per token the arc
// "##", then its word, its tag and its analysis text as parallel arcs to
// the state where the next token begins (labels added to the lattice's
// band-0 alphabet, each once), the state after the last token final (type
// 5). build_token_lattice_tx builds its hntagger lattice so. Returns the
// number of tokens, or 100000000 (state 0 final) for a lattice without
// alphabet.
uint32_t lattice_from_tagger_state_tx(FSOBJECT* lattice, const char* text, const hntagger* tagger,
                                      tagging_context* context, tokenizer_o* tokenizer,
                                      tagger_state* state);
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
// context's analysis set, a compiled grammar gets the first path of the
// relation automaton (build_relation_analysis_tx) of its network's parse of
// the match (argument brackets, lower-level concepts with their words,
// other words; each followed by a blank), a NORMALIZER
// pattern with a normalizer the normalized text of its tokens joined by
// single blanks; other patterns an empty text.
void match_grammar_levels_tx(d_int* matches, uint32_t* count, d_string* pool, d_int* offsets,
                             FSOBJECT* lattice, const sentence* tokens, const d_int* state_token,
                             const tx_data* data, const tx_context* context,
                             ling_work_context* work);
// The analysis of one relation match of pattern p as an automaton: output
// (cleared; band 0 over the lattice's alphabet) is built by a subset
// construction over the parse of the match (parse_map: parse state ->
// sub-lattice state; sub_map: sub-lattice state -> lattice state). An
// output state stands for a set of parse states closed under the plain
// transitions that stay on its token; argument brackets become one arc,
// a lower-level concept symbol its opening label, the texts of the tokens
// it covers and its closing label, and the first plain transition that
// moves on the texts of the tokens it moves over. Its first path spells the
// analysis (relation_analysis_string_tx). Final parse states of two types
// in one set raise code 0 "Inconsisten state type\n".
void build_relation_analysis_tx(FSOBJECT* output, AT_L44* parse, uint32_t p, const d_int* parse_map,
                                const d_int* sub_map, const d_int* state_token,
                                const sentence* tokens, const tx_data* data,
                                ling_work_context* work);
// The same analysis read off the first path of the parse to a final state
// (depth first in transition order), written into out; kept to check the
// construction against.
void first_path_relation_analysis_tx(d_string* out, AT_L44* parse, const d_int* parse_map,
                                     const d_int* sub_map, const d_int* state_token,
                                     const sentence* tokens, const tx_data* data, uint32_t p,
                                     alph_o* alphabet);

// Index of the cached arc cursor in a cache holder's object table.
inline constexpr uint32_t TOKEN_LATTICE_CURSOR_INDEX = 12439;

// Fills levels (one entry per state) and the order list: the states that
// start a word or are final, each after all its predecessors, ended by
// 100000000.
void order_token_states(d_int* levels, d_int* order, FSOBJECT* lattice, uint32_t word_boundary);
// The same with the caller's in-degree array and stack; with a cache table
// the lattice's arc cursor is made once and kept in it under
// TOKEN_LATTICE_CURSOR_INDEX (released by free_cached_arc_cursor when the
// table is freed); a cursor of another lattice kind is not reused.
void order_token_states_cached(d_int* levels, d_int* order, FSOBJECT* lattice,
                               uint32_t word_boundary, d_int* in_degree, int_stack* stack,
                               object_table* cache);
void free_cached_arc_cursor(void* cursor);

// For each entry of the order list followed by another, with t its level
// and t below the sentence's token count: a new state f (level t), arcs to
// it labelled "#w", "#cap", "#alpha" as the token allows (when the label is
// in the alphabet), and from f an arc labelled with the token's text
// (added to the alphabet) to each following entry of level t + 1.
void add_feature_arcs(FSOBJECT* lattice, const d_int* order, d_int* levels, const sentence* s);

// Copies into out the part of the lattice reachable from start (band-0
// labels, states numbered in the order they are reached), the end state
// final (type 5) and its arcs not followed. With a map, entry i receives
// the lattice state of out's state i.
void extract_span_lattice(AT_L44* out, FSOBJECT* lattice, uint32_t start, uint32_t end, d_int* map);
// The phrase of a parse: the labels along the first arc of each state up to
// the first final state; "##" and "#w" mark the closest earlier label that
// is not a bracket label ("(..." or "...)"), the last such label is marked
// too; the marked and bracket labels from the second to the one before the
// last, each followed by a blank.
void format_parse_phrase(std::string* out, AT_L44* parse, alph_o* alphabet);

#endif  // MVTCAT_CPSET_TOKEN_LATTICE_H
