/*
 * Gathers the term hits of one text under the rule each term belongs to. A rule takes the next
 * slot number when its first accepted term arrives; a hash leads from rule to slot, and lists
 * indexed by slot or level lead back to the rule, its records and the slots of a level. The
 * containers are kept from text to text, so a reset with the rule set has to come before the next
 * text's hits are added.
 */
#include "mvtcat/catrun/mcat_term_hits.h"

#include <cstring>

#include "mvdt/hash_long.h"
#include "mvdt/int_lists.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtcat/catmatch/mcatrules.h"

namespace {

void release_members(mcat_term_hits* h) {
  free_d_int(h->slot_rules);
  if (h->slot_hits != nullptr) free_int_lists(h->slot_hits);
  if (h->slot_index != nullptr) free_hash_long(h->slot_index);
  free_d_int(h->level_slot_counts);
  if (h->level_slots != nullptr) free_d_int2(h->level_slots);
  free_d_int(h->zone_first_tokens);
  free_d_int(h->zone_last_tokens);
  free_d_int(h->token_offsets);
  free_d_string(h->multiword_texts);
  mem_free(h);
}

}  // namespace

mcat_term_hits* new_mcat_term_hits() {
  // The zero-filled block gives the counts, the owner and both document flags their start value of
  // 0.
  auto* h = static_cast<mcat_term_hits*>(mem_calloc(sizeof(mcat_term_hits)));
  if (h == nullptr) return nullptr;
  h->slot_rules = new_d_int(10000);
  h->slot_hits = new_int_lists(HIT_WORDS * sizeof(int32_t));
  h->slot_index = new_hash_long(1000);
  h->level_slot_counts = new_d_int(1000);
  h->level_slots = new_d_int2(1000);
  h->zone_first_tokens = new_d_int(100);
  h->zone_last_tokens = new_d_int(100);
  h->token_offsets = new_d_int(1000);
  h->multiword_texts = new_d_string(1000);
  if (h->slot_rules == nullptr || h->slot_hits == nullptr || h->slot_index == nullptr ||
      h->level_slot_counts == nullptr || h->level_slots == nullptr ||
      h->zone_first_tokens == nullptr || h->zone_last_tokens == nullptr ||
      h->token_offsets == nullptr || h->multiword_texts == nullptr) {
    release_members(h);
    return nullptr;
  }
  return h;
}

void free_mcat_term_hits(mcat_term_hits* h, int32_t owner) {
  if (h == nullptr || !ref_release_owned(h->refcount, h->owner, owner)) return;
  release_members(h);
}

// Empties by count only: level_slots keeps its old cells, which are overwritten from position 0 as
// the zeroed counts grow again. Zone bounds, token offsets and multiword texts are left as they
// are.
void reset_mcat_term_hits(mcat_term_hits* h, const mcatrules* rules) {
  h->slot_count = 0;
  clear_hash_long(h->slot_index);
  clear_int_lists(h->slot_hits);
  const uint32_t levels = rules != nullptr ? rules->level_count : 0;
  for (uint32_t l = 0; l < levels && l < h->level_slot_counts->capacity; ++l)
    h->level_slot_counts->data[l] = 0;
}

int add_term_hits_mcat_term_hits(mcat_term_hits* h, uint32_t term, uint32_t hit_count,
                                 const int32_t* records, const hash_long* selected_index,
                                 uint32_t selected_count, const mcatrules* rules) {
  if (term >= rules->term_count || rules->term_active[term] != 1) return 1;
  const uint32_t rule = rules->term_rule[term];
  if (selected_count > 0 && selected_index != nullptr &&
      find_hash_long(rule, selected_index) == MV_NONE)
    return 1;
  // Slots follow arrival: hits for rules 7, 3 and 7 use slots 0, 1 and 0.
  uint32_t slot = find_hash_long(rule, h->slot_index);
  if (slot == MV_NONE) {
    slot = h->slot_count;
    if (add_hash_long(h->slot_index, rule, slot) == MV_NONE) return 0;
    if (set_d_int(h->slot_rules, slot, static_cast<int32_t>(rule)) == nullptr) return 0;
    const uint32_t level =
        rules->level_count < 2 || rules->rule_level == nullptr ? 0 : rules->rule_level[rule];
    // n is the number of slots already listed at this level, and so also the position of the new
    // one.
    const auto n = static_cast<uint32_t>(get_d_int(h->level_slot_counts, level));
    if (set_d_int2(h->level_slots, level, n, static_cast<int32_t>(slot)) == nullptr ||
        set_d_int(h->level_slot_counts, level, static_cast<int32_t>(n + 1)) == nullptr)
      return 0;
    ++h->slot_count;
  }
  int32_t record[HIT_WORDS] = {static_cast<int32_t>(term),   0, 0, 0, 0, 0, 0, 0,
                               static_cast<int32_t>(MV_NONE)};
  // A term without hits still gets its rule a slot, with token positions 0 and no field weight.
  if (hit_count == 0) return add_int_lists(h->slot_hits, slot, record);
  for (uint32_t i = 0; i < hit_count; ++i) {
    // Word 0 stays the term passed in, whatever the source record holds there. For i = 2 the copy
    // starts at source word 9 * 2 + 1 = 19 and takes eight words.
    std::memcpy(record + 1, records + HIT_WORDS * i + 1, (HIT_WORDS - 1) * sizeof(int32_t));
    if (add_int_lists(h->slot_hits, slot, record) == 0) return 0;
  }
  return 1;
}
