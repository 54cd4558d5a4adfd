// mcat_term_hits: the hits of rule terms in one text, by rule (slot), with
// the zone bounds and token offsets that the rule evaluator reads.
//
// A term hit record is nine 32-bit words: term, first token, last token,
// sentence, paragraph, zone, occurrence value, silence key (the term whose
// silent flag decides whether the hit is silent) and weight number (the
// field weight that multiplies the hit's score; 100000000 = none).
//
// A slot is the position given to a rule when its first hit arrives; a zone
// is one field or field occurrence that the categorizer processes.
//
// Thread safety: one record serves one categorization at a time.
#ifndef MVTCAT_CATRUN_MCAT_TERM_HITS_H
#define MVTCAT_CATRUN_MCAT_TERM_HITS_H

#include <cstdint>

#include "mvstd/ref_count.h"

struct d_int;
struct d_int2;
struct d_string;
struct hash_long;
struct int_lists;
struct mcatrules;

// Words of a term hit record and their positions.
inline constexpr uint32_t HIT_WORDS = 9;
enum term_hit_word : uint32_t {
  HIT_TERM = 0,
  HIT_FIRST_TOKEN = 1,
  HIT_LAST_TOKEN = 2,
  HIT_SENTENCE = 3,
  HIT_PARAGRAPH = 4,
  HIT_ZONE = 5,
  HIT_VALUE = 6,
  HIT_SILENCE_KEY = 7,
  HIT_WEIGHT_NUMBER = 8,
};

struct mcat_term_hits {
  int32_t refcount;
  int32_t owner;
  uint32_t slot_count;
  d_int* slot_rules;         // rule number by slot
  int_lists* slot_hits;      // hit records by slot
  hash_long* slot_index;     // rule number to slot
  d_int* level_slot_counts;  // per rule level
  d_int2* level_slots;       // per rule level: its slots in order of arrival
  d_int* zone_first_tokens;
  d_int* zone_last_tokens;
  d_int* token_offsets;  // per token: first and last character
  uint32_t multiword_count;
  d_string* multiword_texts;  // each ended by a NUL
  int32_t document_is_xml;
  int32_t xml_tree_text;  // token offsets do not refer to the text
};

// Empty collections; null when memory ran out.
mcat_term_hits* new_mcat_term_hits();
// Owner first; drops one count at 2 or more; otherwise frees. Null ignored.
void free_mcat_term_hits(mcat_term_hits* hits, int32_t owner);
using mcat_term_hits_own = owner_ptr<mcat_term_hits, free_mcat_term_hits>;
// Forgets the slots and zeroes the slot counts of the rule set's levels.
void reset_mcat_term_hits(mcat_term_hits* hits, const mcatrules* rules);
// Records the hits of `term` under its rule's slot: one record per hit (the
// term followed by words 2 to 9 of the hit), or one empty record when
// hit_count is 0. Nothing for an inactive term, or for a term whose rule is
// outside a non-empty selection (`selected_index`, may be null). 1, or 0 when
// memory ran out.
int add_term_hits_mcat_term_hits(mcat_term_hits* hits, uint32_t term, uint32_t hit_count,
                                 const int32_t* records, const hash_long* selected_index,
                                 uint32_t selected_count, const mcatrules* rules);

#endif  // MVTCAT_CATRUN_MCAT_TERM_HITS_H
