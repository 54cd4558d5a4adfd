// ti: the text items of one text while entity rules are matched over it.
//
// The text is cut into words; items are labels laid over runs of words
// (start word .. end word - 1). The first items come from the words (the
// word, its token class, a suffixed case-mapped form); the classifier stage
// and rule actions add longer ones, delete items and block words.
//
// Invariants: a live, not deleted item is in exactly one label list, in the
// list of each boundary from its start to its end inclusive, and has one
// graph arc from the state of its start boundary to that of its end
// boundary. The TI graph has one state per word boundary; arcs of a state
// form a doubly linked list in insertion order.
//
// Labels: the ti's alphabet is a composite (kind 9988323) of the rule
// object's alphabet and a private table for texts the rule alphabet lacks;
// ids below the rule alphabet size are rule labels, and those seen in the
// text are listed once each in order of first occurrence.
//
// One ti lives in the working context and is reused for every text
// (reset_ti). Not thread-safe; one per working context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct alph_o;
struct alph_list;
struct d_string;
struct hash_long;
struct hash_string;
struct sentence;
struct liti;
struct liti_store;
struct tagdoc;
struct token_list;
struct tokenizer_set;
struct liti_options;

// An item record: nine u32 fields.
struct ti_item {
  uint32_t id;
  uint32_t live;
  uint32_t label;
  uint32_t start;  // first word
  uint32_t end;    // one past the last word
  uint32_t sentence;
  uint32_t kind;  // 0 word, 1 concept, 2 fact, 3 argument
  uint32_t rank;
  uint32_t info;  // id of the item's info string, or MV_NONE
};
static_assert(sizeof(ti_item) == 36 && offsetof(ti_item, info) == 32);

inline constexpr uint32_t TI_ALPH_TAG = 9988323;
inline constexpr uint32_t TI_REL_PREDICATE_ARG = 1;
inline constexpr uint32_t TI_ARC_WORDS = 6;

struct ti_graph {
  uint32_t state_count = 0;
  std::vector<uint32_t> mark, arc_count, first_arc, last_arc;  // per state
  uint32_t arc_words = 0;
  // Six words per arc: from, to, previous arc, next arc, item id, label.
  std::vector<uint32_t> arcs;
};

struct ti_relations {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t count = 0;
  std::vector<uint32_t> from, to, type;  // per relation
  std::vector<uint32_t> out_count, in_count;
  std::vector<std::vector<uint32_t>> out, in;  // per item
};

struct ti {
  int32_t owner = 0;
  int32_t refcount = 0;
  std::string text;
  uint32_t word_count = 0;
  std::vector<std::string> word_texts;
  std::vector<uint32_t> word_sentence, word_paragraph, word_start, word_end, word_class, word_label;
  std::vector<uint8_t> blocked;         // word count + 1 entries
  tagdoc* tagged = nullptr;             // made on first use by tag_ti
  sentence* sentence_record = nullptr;  // an empty one of new_sentence_ti; owned
  std::vector<std::string> word_tags;
  alph_o* alphabet = nullptr;  // the composite
  uint32_t rule_alphabet_size = 0;
  uint32_t seen_count = 0;
  std::vector<uint32_t> seen_labels;
  std::vector<uint8_t> seen_flags;  // per rule label
  std::vector<ti_item*> items;      // by id; records reused after a reset
  uint32_t item_count = 0;
  std::vector<uint8_t> deleted;  // per item id
  ti_graph graph;
  ti_relations* relations = nullptr;
  std::vector<std::vector<uint32_t>> label_items;     // per label: live item ids
  std::vector<std::vector<uint32_t>> item_arcs;       // per item: arc indexes
  std::vector<uint32_t> boundary_states;              // per boundary
  std::vector<std::vector<uint32_t>> boundary_items;  // per boundary: covering items
  // Fact values (filled by the fact action).
  hash_long* fact_index = nullptr;
  std::vector<int32_t> fact_values;
  uint32_t fact_values_used = 0;
  std::vector<uint32_t> fact_first, fact_count;
  uint32_t fact_entries = 0;
  hash_string* emitted_keys = nullptr;
  hash_string* info_strings = nullptr;
  std::string scratch;
  // segment_ti: the token list over the main classifier's tokenizer set and
  // the normalized word texts (both made on first use).
  token_list* tokens = nullptr;
  const tokenizer_set* tokens_set = nullptr;  // the set that made tokens
  std::vector<std::string> normalized_texts;
};

// ---- life and filling ----
ti* new_ti();
void set_owner_ti(ti* t, int32_t owner);
void free_ti(ti* t, const liti* rules, int32_t owner);
void reset_ti(ti* t);
void set_text_ti(ti* t, const char* text);
// 1 when the composite was created or already over this rule alphabet, 0
// when it was switched to another one or on error.
int sync_alph_ti(ti* t, alph_o* rule_alphabet);
// Words and word-level items with the rule object's tokenizers; 1.
int tokenize_ti(ti* t, const liti* rules);
// Words, tags and word-level items through the main classifier's tagger
// (the tag item's label is ':' and the tag); 1. Without a tagger, no words.
int tag_ti(ti* t, const liti* rules, liti_store* store);
// Words, tags and word-level items through the main classifier's tokenizer
// set (Chinese, Japanese, Korean, Arabic): with tokenization mode 1 over the
// sentences of the main classifier's sentence tokenizer, otherwise over the
// UTF-16 sentences of the set's segmenter; a word's tag is its tag, or its
// analysis values joined by "_" when it carries them; with the options'
// Arabic flag, one item per analysis the analyzer's dictionary gives for the
// word. Every word is in paragraph 0. 1 (no words without a tokenizer set).
int segment_ti(ti* t, const liti* rules, const liti_options* options, liti_store* store);
// Gives the ti a tagged document for the main classifier's tagger; 1, or 0
// when there is no tagger.
int new_tagdoc_ti(ti* t, const liti* rules);
// When the ti has no tagged document (and no sentence record yet), gives it
// a new empty sentence record. 1.
int new_sentence_ti(ti* t);

// ---- items ----
ti_item* new_item_ti(ti* t);
int add_item_ti(ti* t, ti_item* item);
uint32_t add_unique_item_ti(ti* t, ti_item* item);
int delete_item_ti(ti* t, uint32_t id, liti_store* store);
void block_word_ti(ti* t, uint32_t word);
ti_item* item_ti(const ti* t, uint32_t id);
uint32_t word_label_ti(ti* t, const char* text);
// The label's text (rule alphabet or private table) into out; 1, or 0 for
// an unknown id.
int label_text_ti(d_string* out, const ti* t, uint32_t label);

// ---- text views ----
uint32_t word_start_ti(uint32_t word, const ti* t);
uint32_t word_end_ti(uint32_t word, const ti* t);
int words_text_ti(d_string* out, uint32_t first, uint32_t end, const ti* t);
int span_text_ti(d_string* out, uint32_t start, uint32_t end, const ti* t);
// Words joined by '/' ('/' inside a word written as " s"), the case-mapped
// twin (optional), the char-to-word map of the text and the position maps
// of the joined texts (entry i + 1 for byte i; entry 0 holds 0).
void joined_text_ti(const ti* t, const liti* rules, std::string* joined, std::string* joined_mapped,
                    std::vector<uint32_t>* char_to_word, std::vector<uint32_t>* joined_map,
                    std::vector<uint32_t>* mapped_map);

int assert_ti(const ti* t);
int print_ti(const ti* t);

// ---- graph ----
// Empties the graph: no states, no arc words (the storage is kept for reuse).
void clear_ti_graph(ti_graph* graph);
uint32_t add_state_ti_graph(ti* t);
uint32_t new_boundary_state_ti(ti* t, uint32_t boundary);
int add_arc_ti_graph(ti* t, const ti_item* item);
int remove_arcs_ti_graph(ti* t, const ti_item* item);
int print_ti_graph(const ti* t);

// ---- walks ----
struct ti_position {
  uint32_t item;
  uint32_t state;
};
struct ti_walk {
  uint32_t item;
  uint32_t label;
  uint32_t state;
  uint32_t arc;
  uint32_t target;
  uint32_t after_item;
  uint32_t after_index;
  uint32_t label_index;
  uint32_t word;
  uint32_t boundary_index;
  uint32_t use_boundary;  // anywhere-at-word walks: 1 scans the boundary's list
};

void init_position_ti(ti_position* p);
uint32_t first_item_after_ti(const ti* t, ti_walk* w, const ti_position* p, uint32_t label);
uint32_t next_item_after_ti(const ti* t, ti_walk* w);
uint32_t first_item_at_ti(const ti* t, ti_walk* w, const ti_position* p, uint32_t label,
                          uint32_t word);
uint32_t next_item_at_ti(const ti* t, ti_walk* w);
uint32_t first_arc_ti(const ti* t, ti_walk* w, const ti_position* p);
uint32_t next_arc_ti(const ti* t, ti_walk* w);
uint32_t count_candidates_ti(const ti_position* p, const ti* t);
uint32_t count_arcs_ti(const ti* t, const ti_position* p);
uint32_t count_seen_labels_ti(const ti* t, const ti_position* p);
uint32_t first_seen_label_ti(const ti* t, uint32_t* cursor);
uint32_t next_seen_label_ti(const ti* t, uint32_t* cursor);

// ---- relations ----
ti_relations* new_ti_relations();
void free_ti_relations(ti_relations* r, int32_t owner);
void add_relation_ti(ti* t, uint32_t type, uint32_t from, uint32_t to);
int get_relation_ti(uint32_t* from, uint32_t* to, uint32_t* type, uint32_t relation, const ti* t);
uint32_t out_relations_ti(std::vector<uint32_t>* list, uint32_t item, const ti* t);
uint32_t in_relations_ti(std::vector<uint32_t>* list, uint32_t item, const ti* t);
void clear_ti_relations(ti_relations* r);
void clear_item_relations_ti(ti_relations* r, uint32_t item);
const char* relation_type_name_ti(d_string* out, uint32_t type);
