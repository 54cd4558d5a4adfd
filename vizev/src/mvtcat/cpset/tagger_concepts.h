// Tagger concept matching: a concept set that is only a part-of-speech
// tagger with concept rules is extracted by tagging the text and finding
// the word spans the rules describe. The spans are left in the tagger
// state's span list (one kept per starting word), where the concept results
// read them as "NP" matches.
//
// Positions: position p (0 <= p <= n) is the boundary before word p. Word p
// offers, in this order, its word symbol, its tag symbol, then the symbol
// of each multiword unit starting at p; a word or tag symbol leads to p + 1,
// a unit symbol to the position after the unit's last word.
//
// Thread safety: the tagger and its rules are only read; the state and the
// tagging context belong to one caller.
#ifndef MVTCAT_CPSET_TAGGER_CONCEPTS_H
#define MVTCAT_CPSET_TAGGER_CONCEPTS_H

#include <cstdint>

struct hntagger;
struct tagger_state;
struct tagging_chart;
struct tagging_context;
struct tokenizer;
struct tokenizer_o;

// Tags text (null word tokenizer: the tagger's own) and matches the concept
// rules. 0 (and no span) when tagging finds no word; else the number of
// spans kept.
uint32_t tag_and_match_concepts_htagger(tagger_state* state, const char* text, hntagger* tagger,
                                        tagging_context* context, tokenizer_o* word_tokenizer,
                                        tokenizer* sentence_tokenizer);
// The same for a UTF-8 text (characters above 255 become blanks for the
// tagger; offsets refer to the UTF-8 text). encoding is not used.
uint32_t tag_utf8_and_match_concepts_htagger(tagger_state* state, const char* text,
                                             hntagger* tagger, tagging_context* context,
                                             tokenizer_o* word_tokenizer, uint32_t encoding,
                                             tokenizer* sentence_tokenizer);
// Finds the rule spans over the tagged sentence whose word lattice is
// lattice, keeps one per starting word (the last added among those that
// start there, skipping words up to the largest last word among them) and
// returns how many were kept. A tagger without concept rules gives 0.
uint32_t match_concept_rules_htagger(tagger_state* state, tagging_chart* lattice,
                                     const hntagger* tagger, tagging_context* context);
// Forgets the multiword units of the lattice. Returns 0.
int clear_units_htagger(tagger_state* state, tagging_chart* lattice, const hntagger* tagger,
                        tagging_context* context);

#endif  // MVTCAT_CPSET_TAGGER_CONCEPTS_H
