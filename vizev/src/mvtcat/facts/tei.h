// TEI state: one sentence during fact extraction. Everything known about the
// sentence is an item over a span of tokens (tokens, roots, part-of-speech
// tags, concepts, facts and their arguments); items are linked by typed
// relations and every item is an arc of the sentence graph (tei_graph.h)
// from its first token to its end token.
//
// Items and spans live in the state's pool and disappear at reset_tei (the
// sentence text set for the next analysis stays); item
// numbers, relation numbers, states and arcs then start again at 0.
// Removing an item keeps its number and relations; only its arcs leave the
// graph.
//
// Token offsets: a token index counts from the start of the text; the
// offsets come from the offset lists (word-segmenter path) when the offsets
// flag is set, else from the sentence's tokens shifted by the sentence's
// byte offset.
//
// Thread safety: a state belongs to one run context.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct FSOBJECT;
struct alph_o;
struct d_string;
struct plmr;
struct tei_graph;
struct tokenizer_o;

enum tei_item_kind : uint32_t {
  TEI_PLAIN = 0,    // token, root, part of speech
  TEI_FACT = 2,     // a fact of a predicate
  TEI_ARG = 3,      // an argument of a fact
  TEI_CONCEPT = 4,  // a concept found in the sentence
};

enum tei_relation_type : uint32_t {
  TREL_DEP = 1,   // an item a lei rule attached -> the item the rule created
  TREL_ROOT = 2,  // token -> root
  TREL_POS = 3,   // token -> part of speech
  TREL_ROOT_POS = 4,
  TREL_POS_ALT = 5,  // part of speech -> earlier alternative of the same token
  TREL_FACT_DEP = 6,
};

struct tei_span {
  uint32_t first;  // first token, within the sentence
  uint32_t end;    // end token (exclusive)
};

struct tei_item {
  uint32_t number;
  uint32_t active;
  tei_span* span;
  uint32_t kind;  // tei_item_kind
  uint32_t label;
  int32_t weight;
  uint32_t predicate_label;  // FACT
  uint32_t predicate;        // FACT: number in the semantic database
  uint32_t data_index;       // FACT
  uint32_t arg_position;     // ARG
};

// One token of the current sentence: its text and its bytes within the
// sentence text (last inclusive).
struct tei_token {
  std::string text;
  uint32_t first;
  uint32_t last;
};

struct tei_relation {
  uint32_t source;
  uint32_t target;
  uint32_t type;
};

struct tei {
  int32_t refcount = 0;
  int32_t owner = 0;
  std::string text;                   // the whole text of the run
  int sentence_text_from_stream = 0;  // set: the sentence's own text is kept in sentence_text
  std::string sentence_text;
  std::vector<tei_token> sentence;
  int offsets_from_lists = 0;
  std::vector<int32_t> first_offsets;  // word-segmenter path, by token index
  std::vector<int32_t> last_offsets;
  uint32_t sentence_token_offset = 0;
  uint32_t sentence_byte_offset = 0;
  std::vector<uint32_t> token_items;
  int rule_pass = 0;
  std::vector<uint32_t> pos_labels;         // per token, by the lei rule pass
  std::vector<uint32_t> root_labels;        // per token, by the lei rule pass
  alph_o* alphabet = nullptr;               // item labels (one count held)
  const alph_o* alphabet_source = nullptr;  // the data alphabet `alphabet` extends
  uint32_t nb_tokens = 0;
  plmr* pool = nullptr;  // items and spans
  std::vector<tei_item*> items;
  std::vector<std::vector<uint32_t>> item_arcs;
  std::vector<tei_relation> relations;
  std::vector<std::vector<uint32_t>> out_relations;
  std::vector<std::vector<uint32_t>> in_relations;
  tei_graph* graph = nullptr;                    // one count held
  FSOBJECT* view = nullptr;                      // over graph
  const tokenizer_o* bound_tokenizer = nullptr;  // the first tokenizer since the reset
};

// A new state. Null when memory ran out. Release with free_tei(state, 0).
tei* new_tei();
// Nothing when owner differs; a count of 2 or more is decremented; else
// everything is released. Null is allowed.
void free_tei(tei* state, int32_t owner);
void set_owner_tei(tei* state, int32_t owner);
// Binds the label alphabet (count + 1 when its owner is 0), releasing the
// previous one; it is also the graph's band-0 alphabet.
void set_alphabet_tei(tei* state, alph_o* alphabet);

void reset_tei(tei* state);
// Resets, copies the text, clears the sentence-text flag, token offset 0.
void set_text_tei(tei* state, const char* text);
// The current sentence's text.
const char* get_text_tei(const tei* state);
// Byte offsets (inclusive) of a token counted from the start of the text;
// 0 for a token outside the sentence.
uint32_t token_start_tei(uint32_t token, const tei* state);
uint32_t token_end_tei(uint32_t token, const tei* state);
// out = bytes first..last of the text (clamped to the text).
void copy_text_tei(d_string* out, uint32_t first, uint32_t last, const tei* state);
// The sentence token's offsets and text; 0 for a token outside the sentence.
int get_token_tei(uint32_t* first, uint32_t* last, d_string* text, uint32_t token,
                  const tei* state);

tei_item* new_item_tei(tei* state);
void set_span_tei_item(tei_item* item, uint32_t first, uint32_t end);
void init_tei_span(tei_span* span);
void copy_tei_span(tei_span* to, const tei_span* from);
// Numbers the item, stores it and adds its arc (states added as needed).
// Returns 0.
int add_item_tei(tei* state, tei_item* item);
// Clears the active flag and removes the item's arcs.
void remove_item_tei(tei* state, uint32_t item);
// An arc from `from` to `to`: an item's label and number when an item is
// given (its arc list records it), else `label` and 100000000. Returns the
// arc id.
uint32_t add_arc_tei(tei* state, uint32_t from, uint32_t item, uint32_t to, uint32_t label);
// A new graph state numbered at least `at_least` (the states below it are
// made first); returns its number.
uint32_t new_state_tei(tei* state, uint32_t at_least);
// The item of a number, or null.
tei_item* get_item_tei(const tei* state, uint32_t item);

void add_relation_tei(tei* state, uint32_t type, uint32_t source, uint32_t target);
void add_relations_to_item_tei(tei* state, uint32_t type, uint32_t count, const uint32_t* items,
                               uint32_t target);
int get_relation_tei(uint32_t* source, uint32_t* target, uint32_t* type, uint32_t relation,
                     const tei* state);
// The relation numbers followed by 100000001; returns their count.
uint32_t get_out_relations_tei(std::vector<uint32_t>* out, uint32_t item, const tei* state);
uint32_t get_in_relations_tei(std::vector<uint32_t>* out, uint32_t item, const tei* state);
void relation_type_name_tei(d_string* out, uint32_t type);

void fprint_tei(FILE* stream, const tei* state);
void print_tei(const tei* state);
