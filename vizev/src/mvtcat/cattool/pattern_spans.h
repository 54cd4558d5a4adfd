// Pattern spans over token lattices: a text is tokenized into a sentence,
// turned into a lattice whose paths spell its words, their dictionary
// analyses or their tags, ordered by word position and given feature arcs
// (the token lattice's levels, mvtcat/cpset/token_lattice.h), and matched
// with a pattern network over the lattice's band-0 alphabet; the matches
// come back as byte spans (first byte of the first token, one past the last
// byte of the last token). A match whose end has a level not above its
// start's covers no token and is dropped.
//
// Thread-safety: lattices, work contexts and cache tables belong to one
// caller; the pattern network's alphabet receives the texts of the words
// (feature step, token lattice), so one network serves one thread at a
// time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct FSOBJECT;
struct d_int;
struct rtn;
struct tokenizer_o;
struct wdic;
struct wtagger;
struct wtagger_context;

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
