// mcatobj: the category object (categories with ids, names, one compiled
// rule each, weights, thresholds, queries, thesaurus and metadata texts),
// and the registry of term labels that a category object build may number.
//
// The record is declared here once, member for member; its reader, writer
// and categorizing operations belong to the category-rule core. A new
// object is zero-filled.
//
// Thread-safety: a built or read object is only read.
#pragma once

#include <cstdint>

#include "mvstd/ref_count.h"

struct case_mapping;
struct category_thesaurus;
struct d_float;
struct d_int;
struct d_strings;
struct hash_long;
struct hash_string;
struct mcatrules;
struct static_d_strings;
struct static_hash_string;
struct uni_punc_mapping;

inline constexpr uint32_t MCATOBJ_TYPE = 34389;

struct mcatobj {
  int32_t refcount;
  int32_t owner;
  uint32_t category_count;
  int32_t* category_ids;
  hash_long* reserved;  // left unset by the build and the reader
  uint32_t* name_offsets;
  uint32_t names_size;
  char* names;  // each name NUL-ended
  static_hash_string* name_index;
  int32_t has_rule_texts;
  d_strings* rule_texts;
  d_strings* rule_terms;
  uint8_t* query_set;
  d_strings* query_lists;
  uint32_t rule_category_count;
  uint32_t* category_of_rule;
  mcatrules* rules;
  category_thesaurus* thesaurus;
  case_mapping* case_map;
  int32_t has_weights;
  uint32_t weight_base;  // the weights file's default category bias
  d_float* bias;         // per category
  d_float* factor;       // per category; 1 where the weights file gives none
  int32_t has_thresholds;
  float fallback_threshold;
  d_float* thresholds;  // per category, 0 = none
  uni_punc_mapping* punctuation_map;
  static_d_strings* Description;
  static_hash_string* term_weights;
  static_d_strings* UniqueCategoryID;
  static_d_strings* Comments;
  static_d_strings* RelatedLinks;
  static_d_strings* Author;
  static_d_strings* CreationDate;
  static_d_strings* ModificationDate;
  static_d_strings* RuleStatus;
  uint32_t* placeholder_flags;  // per category: 1 for a threshold category
  int32_t* suppressed;          // per category (the weights file's number column)
  uint32_t encoding;
  int32_t holds_grammars;  // 1: the object holds a use of the shared grammars
};

// A zero-filled object holding a use of the shared grammars (init_mcat) for
// its life: categorizing with it makes engines, which read them. Null when
// memory ran out.
mcatobj* new_mcatobj();
// Owner first, then the count; releases every member at the last release.
void free_mcatobj(mcatobj* object, int32_t owner);
using mcatobj_own = owner_ptr<mcatobj, free_mcatobj>;

// Term labels numbered for a category object build: a label met for the
// first time gets next_id, which then grows.
struct concept_name_registry {
  int32_t refcount;
  int32_t owner;
  uint32_t next_id;
  uint32_t added_count;
  d_int* added_ids;
  d_strings* added_names;
  hash_string* name_ids;  // the caller's; never freed by the registry
};

concept_name_registry* new_concept_name_registry(hash_string* name_ids, uint32_t first_id);
void clear_concept_name_registry(concept_name_registry* registry);
void free_concept_name_registry(concept_name_registry* registry, int32_t owner);
// The number of label, added when new.
uint32_t number_concept_name_registry(concept_name_registry* registry, const char* label);
