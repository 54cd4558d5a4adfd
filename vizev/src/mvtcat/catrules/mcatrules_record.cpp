/*
 * Builds and releases two zero-filled, reference-counted records: the compiled rule set and the
 * field table it holds. The table gives each declared field a slot, which indexes its name offset,
 * skip flag and mode; all names of the default-field group share one slot, fixed when the first of
 * them arrives. Later declared fields are numbered past that slot, so the order of the add calls
 * decides the numbering. Releasing a rule set also releases its field table, whose slot count
 * tells how many field matchers to free.
 */
#include "mvtcat/catrules/mcatrules_record.h"

#include <cstring>

#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvltk/sentence_token.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/wcat.h"
#include "mvtkzo/tokenizer_o.h"

mcat_field_table* new_mcat_field_table() {
  auto* t = static_cast<mcat_field_table*>(mem_calloc(sizeof(mcat_field_table)));
  if (t == nullptr) return nullptr;
  // Slot 0 is a valid field, so the zero fill cannot stand for "no macro field".
  t->macro_field = MCAT_NONE;
  t->name_index = new_hash_string(1237, 0);
  t->field_modes = new_d_int(100);
  t->group_names = new_d_strings(100);
  if (t->name_index == nullptr || t->field_modes == nullptr || t->group_names == nullptr) {
    t->refcount = 0;
    // Members not yet allocated are still null from the zero fill, and the release routine skips
    // them.
    free_mcat_field_table(t, 0);
    return nullptr;
  }
  return t;
}

void free_mcat_field_table(mcat_field_table* t, int32_t owner) {
  if (t == nullptr || !ref_release_owned(t->refcount, t->owner, owner)) return;
  mem_free(t->name_offsets);
  mem_free(t->names);
  if (t->name_index != nullptr) release_hash_string(t->name_index, owner);
  mem_free(t->field_skip);
  if (t->field_modes != nullptr) free_d_int(t->field_modes);
  if (t->group_names != nullptr) free_d_strings(t->group_names, owner);
  if (t->name_list != nullptr) release_static_d_strings(t->name_list, owner);
  mem_free(t);
}

uint32_t add_field_mcat_field_table(mcat_field_table* t, const char* name) {
  uint32_t found = find_hash_string(name, t->name_index);
  if (found != MCAT_NONE) return found;
  // Declared fields number from 0 until a group exists, then skip one: with fields 0 and 1
  // declared before the group, the group holds slot 2 and the next field gets 3.
  uint32_t slot = t->group_count > 0 ? t->declared_count + 1 : t->declared_count;
  size_t len = strlen(name) + 1;
  auto* offsets = static_cast<uint32_t*>(
      mem_realloc(t->name_offsets, (uint64_t{slot} + 10) * sizeof(uint32_t)));
  if (offsets == nullptr) return MCAT_NONE;
  // Each grown array is stored back at once, since the old pointer is dead after a successful
  // realloc and a later failure must leave the table releasable.
  t->name_offsets = offsets;
  auto* skip =
      static_cast<uint32_t*>(mem_realloc(t->field_skip, (uint64_t{slot} + 10) * sizeof(uint32_t)));
  if (skip == nullptr) return MCAT_NONE;
  t->field_skip = skip;
  auto* names = static_cast<char*>(mem_realloc(t->names, t->names_size + len));
  if (names == nullptr) return MCAT_NONE;
  t->names = names;
  // The last step that can fail; the counts change only after it, so a failed add leaves
  // declared_count and names_size as they were.
  if (add_hash_string(t->name_index, name, slot) < 0) return MCAT_NONE;
  // A slot skipped for the group keeps offset 0 and no skip flag.
  if (slot > 0 && slot == t->declared_count + 1) {
    t->name_offsets[slot - 1] = 0;
    t->field_skip[slot - 1] = 0;
  }
  t->name_offsets[slot] = t->names_size;
  t->field_skip[slot] = 0;
  memcpy(t->names + t->names_size, name, len);
  t->names_size += static_cast<uint32_t>(len);
  t->declared_count++;
  if (strcmp(name, "vmac") == 0) t->macro_field = slot;
  return slot;
}

uint32_t add_default_field_mcat_field_table(mcat_field_table* t, const char* name,
                                            hash_string* seen) {
  if (find_hash_string(name, seen) != MCAT_NONE) return t->group_slot;
  add_hash_string(seen, name, 1);
  set_d_strings(t->group_names, t->group_count, name);
  // Must run before the count goes up: only the first name fixes the slot, and later fields rely
  // on it staying put.
  if (t->group_count == 0) t->group_slot = t->declared_count;
  t->group_count++;
  return t->group_slot;
}

void set_name_list_mcat_field_table(mcat_field_table* t, const char* text) {
  // Stays 0 if an allocation below fails, so readers that test the count ignore the old list still
  // held.
  t->list_count = 0;
  if (text == nullptr) return;
  d_strings* pieces = new_d_strings(10);
  if (pieces == nullptr) return;
  uint32_t n = 0;
  const char* start = text;
  for (const char* p = text;; p++) {
    if (*p == ',' || *p == 0) {
      std::string piece(start, static_cast<size_t>(p - start));
      // The end of the text also closes a piece: "a,,b" gives "a", "" and "b", and an empty text
      // gives one empty piece.
      set_d_strings(pieces, n++, piece.c_str());
      if (*p == 0) break;
      start = p + 1;
    }
  }
  static_d_strings* list = build_static_d_strings(n, pieces);
  free_d_strings(pieces, 0);
  if (list == nullptr) return;
  if (t->name_list != nullptr) release_static_d_strings(t->name_list, 0);
  t->name_list = list;
  t->list_count = n;
}

// categorize_mcatrules copies this value into the context's xml_text_variant when that is still 0.
void set_option_mcat_field_table(mcat_field_table* t, uint32_t value) { t->context_option = value; }

const char* field_name_mcat_field_table(uint32_t slot, const mcat_field_table* t) {
  if (t == nullptr || t->name_offsets == nullptr) return nullptr;
  uint32_t limit = t->group_count > 0 ? t->declared_count + 1 : t->declared_count;
  if (slot >= limit || (t->group_count > 0 && slot == t->group_slot)) return nullptr;
  // Points into the names buffer, which the next added field may move, so the result must not be
  // kept across an add.
  return t->names + t->name_offsets[slot];
}

uint32_t slot_count_mcat_field_table(const mcat_field_table* t) {
  return t->declared_count + (t->group_count > 0 ? 1 : 0);
}

mcatrules* new_mcatrules() {
  auto* r = static_cast<mcatrules*>(mem_calloc(sizeof(mcatrules)));
  if (r == nullptr) return nullptr;
  r->level_count = 1;
  r->default_scoring_mode = 2;
  return r;
}

void free_mcatrules(mcatrules* r, int32_t owner) {
  if (r == nullptr || !ref_release_owned(r->refcount, r->owner, owner)) return;
  mem_free(r->field_present_set);
  mem_free(r->field_absent_set);
  mem_free(r->action_set_start);
  mem_free(r->action_members);
  mem_free(r->term_active);
  mem_free(r->term_rule);
  mem_free(r->term_silent);
  mem_free(r->term_ordinal);
  mem_free(r->rule_node_start);
  mem_free(r->node_words);
  mem_free(r->rule_node_count);
  mem_free(r->rule_level);
  mem_free(r->rule_macro_set);
  mem_free(r->rule_macro_start);
  mem_free(r->macro_words);
  mem_free(r->rule_positional);
  mem_free(r->rule_or_only);
  mem_free(r->weight_value);
  mem_free(r->weight_type);
  mem_free(r->rule_weight_start);
  if (r->field_matchers != nullptr) {
    // Needs the field table, which is therefore released only after the matchers.
    uint32_t n = r->fields != nullptr ? slot_count_mcat_field_table(r->fields) : 0;
    for (uint32_t i = 0; i < n; i++)
      if (r->field_matchers[i] != nullptr) free_mcat_matcher(r->field_matchers[i], owner);
    mem_free(r->field_matchers);
  }
  free_mcat_field_table(r->fields, owner);
  if (r->sentence_tokenizer != nullptr) free_tokenizer(r->sentence_tokenizer, owner);
  if (r->paragraph_tokenizer != nullptr) free_tokenizer(r->paragraph_tokenizer, owner);
  mem_free(r->term_number);
  mem_free(r->term_listed);
  mem_free(r->term_has_label);
  mem_free(r->term_label_offset);
  mem_free(r->label_bytes);
  mem_free(r->rule_number_value);
  if (r->wcat != nullptr) free_wcat(r->wcat, 0);
  free_mcat_concept_matcher(r->concept_matcher, owner);
  mem_free(r->concept_offsets);
  mem_free(r->concept_ids);
  if (r->unique_terms != nullptr) release_hash_long(r->unique_terms, 0);
  mem_free(r);
}
