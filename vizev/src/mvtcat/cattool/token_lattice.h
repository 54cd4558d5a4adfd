// Pattern spans over token lattices: a text is tokenized into a sentence,
// turned into a lattice whose paths spell its words, their dictionary
// analyses or their tags, ordered by word position, given feature arcs,
// and matched with a pattern network over the lattice's band-0 alphabet;
// the matches come back as byte spans (first byte of the first token, one
// past the last byte of the last token).
//
// Levels: for each lattice state the largest number of word-boundary arcs
// on a path from state 0 to it; the level of a state that starts a word is
// the index of that word's token. A match whose end has a level not above
// its start's covers no token and is dropped.
//
// Feature labels (band 0, looked up, never added): "#w" any word, "#cap" a
// word whose case class is upper case or first-upper, "#alpha" a word made
// only of ASCII letters and the characters "/" to "9".
//
// Thread-safety: lattices, work contexts and cache tables belong to one
// caller; the pattern network's alphabet receives the texts of the words
// (feature step, token lattice), so one network serves one thread at a
// time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct AT_L44;
struct FSOBJECT;
struct alph_o;
struct d_int;
struct int_stack;
struct object_table;
struct rtn;
struct sentence;
struct tokenizer_o;
struct wdic;
struct wtagger;
struct wtagger_context;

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

// Span finders: the number of matches n, with 2n byte offsets in spans.
// The token lattice: one arc per token text (the tokenizer's tokens).
uint32_t find_token_pattern_spans(d_int* spans, const char* text, FSOBJECT* network,
                                  tokenizer_o* tokenizer, wtagger_context* work);
// The dictionary lattice (the dictionary's tokenizer and word analyses).
uint32_t find_lexicon_pattern_spans(d_int* spans, const char* text, FSOBJECT* network,
                                    wdic* dictionary, wtagger_context* work);
// The same with a work context of its own.
uint32_t find_lexicon_pattern_spans_once(d_int* spans, const char* text, FSOBJECT* network,
                                         wdic* dictionary);
// The tagged lattice: the dictionary lattice tagged by the tagger.
uint32_t find_pattern_spans(d_int* spans, const char* text, FSOBJECT* network, wtagger* tagger,
                            wtagger_context* work);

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

// Phrase finders: the spans as above, and for each span its phrase
// (NUL-ended, in span order) in phrases: the phrase of the sub-lattice's
// parse by the phrase grammar, or the span's own text when the grammar
// finds no parse.
uint32_t find_lexicon_pattern_phrases(d_int* spans, std::string* phrases, const char* text,
                                      FSOBJECT* network, rtn* grammar, wdic* dictionary,
                                      wtagger_context* work);
uint32_t find_pattern_phrases(d_int* spans, std::string* phrases, const char* text,
                              FSOBJECT* network, rtn* grammar, wtagger* tagger,
                              wtagger_context* work);

// File drivers: every line of the file at path (line ends cut) through one
// finder with one work context; each line is printed to out with its
// matches marked (the phrase finders: one line per match with its phrase).
// Return the total number of matches; 0 when the file cannot be read.
uint32_t print_token_pattern_spans_file(FILE* out, const char* path, FSOBJECT* network,
                                        tokenizer_o* tokenizer);
uint32_t print_lexicon_pattern_spans_file(FILE* out, const char* path, FSOBJECT* network,
                                          wdic* dictionary);
uint32_t print_pattern_spans_file(FILE* out, const char* path, FSOBJECT* network, wtagger* tagger);
uint32_t print_lexicon_pattern_phrases_file(FILE* out, const char* path, FSOBJECT* network,
                                            rtn* grammar, wdic* dictionary);
uint32_t print_pattern_phrases_file(FILE* out, const char* path, FSOBJECT* network, rtn* grammar,
                                    wtagger* tagger);
