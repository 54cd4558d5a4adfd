// mcatrules: the compiled category rule set.
//
// The record is declared here once, member for member, so that the term
// matching builds (which append to its action-set arrays and fill its field
// matchers) and the rule-set core share one layout. Its reader, writer,
// constructor and release belong to the rule-set core.
//
// Sentinels: 100000000 means none, 100000001 ends a list.
//
// Thread-safety: a built or read rule set is only read.
#pragma once

#include <cstdint>

struct d_int;
struct d_strings;
struct hash_string;
struct static_d_strings;
struct mcat_matcher;
struct mcat_concept_matcher;
struct tokenizer;
struct hash_long;
struct wcat;

inline constexpr uint32_t MCATRULES_TYPE = 987283743;
inline constexpr uint32_t MCAT_NONE = 100000000;
inline constexpr uint32_t MCAT_END_OF_LIST = 100000001;

// The field table of a rule set: declared fields take slots in order of
// declaration; the names of the default-field group share one slot, which
// declared fields added after the group skip. The field named "vmac" is the
// macro field.
struct mcat_field_table {
  int32_t refcount;
  int32_t owner;
  uint32_t declared_count;
  uint32_t* name_offsets;  // per slot, offset of the name in `names`
  uint32_t names_size;
  char* names;              // declared names, each ended by a NUL
  hash_string* name_index;  // name to slot
  uint32_t* field_skip;     // per slot; 1 skips term matching in the field
  uint32_t has_field_modes;
  d_int* field_modes;    // per slot, handed to the field's term matcher
  uint32_t macro_field;  // slot of "vmac"; MCAT_NONE when none
  uint32_t group_count;  // names in the default-field group; 0 = none
  uint32_t group_slot;   // the slot those names share
  d_strings* group_names;
  uint32_t list_count;
  static_d_strings* name_list;
  uint32_t context_option;
};

struct mcatrules {
  int32_t refcount;
  int32_t owner;
  mcat_field_table* fields;
  uint32_t* field_present_set;  // per field slot; MCAT_NONE = none
  uint32_t* field_absent_set;   // per field slot; MCAT_NONE = none
  uint32_t action_set_count;
  uint32_t* action_set_start;  // start of each action set in action_members
  uint32_t action_member_count;
  uint32_t* action_members;  // term numbers, each set ended by MCAT_END_OF_LIST
  uint32_t term_count;
  uint32_t* term_active;
  uint32_t* term_rule;
  uint32_t* term_ordinal;  // or null
  uint32_t* term_silent;   // or null
  uint32_t rule_count;
  uint32_t* rule_node_start;
  uint32_t node_word_count;
  uint32_t* node_words;
  uint32_t* rule_node_count;
  uint8_t* rule_positional;
  uint8_t* rule_or_only;
  uint32_t weight_count;
  float* weight_value;
  uint32_t* weight_type;
  uint32_t* rule_weight_start;
  uint32_t level_count;
  uint32_t* rule_level;
  uint32_t* rule_macro_set;
  uint32_t* rule_macro_start;
  uint32_t macro_word_count;
  uint32_t* macro_words;
  uint32_t* term_number;
  uint8_t* term_listed;
  uint8_t* term_has_label;
  uint32_t* term_label_offset;
  uint32_t label_size;
  char* label_bytes;
  uint32_t* rule_number_value;
  mcat_matcher** field_matchers;  // one per field slot, or null
  // The global concept matcher (or null): a match gives a global action set
  // g; the action set of field slot s is concept_offsets[concept_ids[g] + s]
  // (MCAT_NONE when the concept has no term in that field).
  mcat_concept_matcher* concept_matcher;
  uint32_t concept_offset_count;
  uint32_t* concept_offsets;
  uint32_t concept_id_count;
  uint32_t* concept_ids;
  hash_long* unique_terms;
  uint32_t unique_term_count;
  uint32_t uses_sentences;
  // Walked with token streams: each token of the sentence tokenizer is one
  // sentence; the paragraph tokenizer's pattern matches separate paragraphs,
  // so each of its tokens is one paragraph.
  tokenizer* sentence_tokenizer;
  uint32_t uses_paragraphs;
  tokenizer* paragraph_tokenizer;
  float score_threshold;
  uint32_t has_wcat;
  struct wcat* wcat;  // the weighted categorizer, or null
  uint32_t default_scoring_mode;
};
