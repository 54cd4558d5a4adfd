// Building the items of a sentence: one token item per token, root ("r_"
// prefix) and part-of-speech (":" prefix) items from the morphological
// dictionary, and CONCEPT items from the concept set and light concepts.
//
// A token that receives an analysis also gets the word-part detour: a bare
// arc "#wp" from its start state to a new state E, an arc of the token item
// from E to a new state I, and an arc of each part-of-speech item from I to
// the token's end state, so that a rule can read "#wp", word, tag as one
// unit. Detour states are numbered after the token boundaries.
//
// Thread safety: a state and a context belong to one run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct lei_context;
struct lei_data;
struct lei_options;
struct chmap;
struct tei;
struct tokenizer_o;
struct u_tokenizer_o;

inline constexpr const char* TEI_WORD_PART_LABEL = "#wp";

// Tokenizes the sentence text into the state's tokens and token items
// (label the token text, weight 1). A tokenizer other than the first one
// bound since the reset raises code 0 "Incompatible tokenizer" and is used
// all the same. Returns 1.
int tokenize_tei(tei* state, tokenizer_o* tokenizer);
// Token items from a word segmenter: the sentence text is converted to
// UTF-16 through the character map (encoding 85, UTF-8, gives a byte offset
// per unit), every word the segmenter finds, but a lone ideographic space
// (U+3000, as token lists do), becomes a token (its text
// converted back, its first and last byte recorded in the offset lists,
// which the state then uses for token offsets) and a token item. Returns
// 1.
int segment_tei(tei* state, u_tokenizer_o* segmenter, const chmap* map, int32_t encoding);
// Binds the alphabet, tokenizes with the data's tokenizer and adds the
// root and part-of-speech items of the dictionary's analyses (when the
// data has a dictionary). Returns the number of tokens.
uint32_t build_tei_from_mdic(tei* state, const lei_data* data, lei_context* context);
// Binds the alphabet, tokenizes with the data's tokenizer and tags the
// sentence with the data's tagger: one root item ("r_" and the token's
// lemma up to its first colon) and one part-of-speech item (":" and its
// tag) per token, with the word-part detour. Without a tagger but with
// light-tokenizer settings, the tokens come from their segmenter
// (segment_tei) and the roots (the token's text up to its first colon) and
// tags from a token list of the sentence. With neither, as
// build_tei_from_mdic. For a data set the tagger, settings, tokenizer and
// dictionary are member 0's. Returns the number of tokens.
uint32_t build_tei_from_tagger(tei* state, const lei_data* data, lei_context* context);
// The token, root and part-of-speech items of a sentence for the data: the
// tagger builder when the data finds a tagger, else the dictionary builder.
// Returns the number of tokens.
uint32_t build_tei_items_lei(tei* state, const lei_data* data, lei_context* context);
// CONCEPT items (kind 4, weight 1) of the concepts found in the sentence
// text by the data's concept set.
int add_concept_items_lei(tei* state, const lei_data* data, const lei_options* options,
                          lei_context* context);

struct light_concepts;

// One light-concept match: the concept name, its first and last token (in
// the light concepts' tokenization) and its first and last byte.
struct light_match {
  std::string name;
  uint32_t first_token;
  uint32_t last_token;
  uint32_t first_byte;
  uint32_t last_byte;
};

struct light_matches {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t count = 0;
  std::vector<light_match> list;  // entries from count on are spare
};

light_matches* new_light_matches();
void free_light_matches(light_matches* list);
void clear_light_matches(light_matches* list);
void add_light_match(light_matches* list, const char* name, uint32_t first_token,
                     uint32_t last_token, uint32_t first_byte, uint32_t last_byte);

// Matches the light concepts on text: the dictionary matcher over the
// tokens joined and framed by "/", and the expressions' automaton over the
// raw text, where a match inside a longer match of the same expression is
// dropped. Every concept of a matching entry gives one match. Returns 1.
int match_light_concepts_lei(light_matches* list, const char* text, const light_concepts* set);
// CONCEPT items (kind 4, weight 1) of the light concepts found in the
// sentence text.
int add_light_concept_items_lei(tei* state, const lei_data* data, const lei_options* options,
                                lei_context* context);
