// The concepts context: creation, release, options, the hierarchy and
// FIELDS files, field restrictions, callbacks and the string mapping.
#include "mvtcat/concepts/concepts_context.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "mvcl/clmatcher.h"
#include "mvdt/hash_string.h"
#include "mvdt/object_pool.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/tx/tx_context.h"

namespace {

constexpr uint32_t kTableSize = 251;
constexpr uint32_t kChildOnly = MV_END;  // 100000001: a name seen only as a child

hash_string* new_table() { return new_hash_string(kTableSize, 0); }

// Empties a table, creating it when absent.
hash_string* emptied(hash_string*& t, int with_values = 0) {
  // The table pointer is taken by reference, so a table created here lands in the context's own
  // field. with_values counts only on creation; an existing table keeps the kind it was made with.
  // Creation can fail and leave the field null, which is why the callers that go on to use the
  // table test it again.
  if (t == nullptr)
    t = new_hash_string(kTableSize, with_values);
  else
    clear_hash_string(t);
  return t;
}

void release_table(hash_string* t) {
  if (t != nullptr) release_hash_string(t, 0);
}

// Frees the lists but keeps the array itself for reuse. The walk covers the whole capacity, not
// restricted_concept_count, because the reset functions set that count to 0 before calling this.
// Zeroing the slots afterwards keeps a later call from freeing the same lists twice.
void release_concept_fields(d_ptr* lists) {
  if (lists == nullptr) return;
  for (uint32_t i = 0; i < lists->capacity; ++i) {
    auto* l = static_cast<d_strings*>(get_d_ptr(lists, i));
    if (l != nullptr) free_d_strings(l, 0);
  }
  zero_d_ptr(lists);
}

// Adds name with the child-only mark. The mark lies above the values the
// table's add takes without raising, so the new node's value is set in
// place.
void add_child_only(hash_string* t, const char* name) {
  // The caller has already checked that the name is absent, so the mark does not overwrite the
  // index of a declared node. The comparison length includes the ending zero byte, so a key that
  // merely begins with the name does not match.
  if (add_hash_string(t, name, 0) < 0) return;
  const uint32_t len = static_cast<uint32_t>(std::strlen(name)) + 1;
  for (hs_node* n = t->buckets[hash_string_bucket(name, t->nb_buckets)]; n != nullptr; n = n->next)
    if (n->len == len && std::memcmp(n->key, name, len) == 0) n->value = kChildOnly;
}

void set_name(hash_string* t, const char* name, int32_t value) {
  if (t != nullptr && name != nullptr) add_hash_string(t, name, static_cast<uint32_t>(value));
}

}  // namespace

// Returns a context with count 1, or null. The record comes zeroed, so an option not set here
// starts at 0 and a member that could not be made is null, which lets one check after the last
// allocation cover them together.
concepts_context* new_concepts_context() {
  auto* c = static_cast<concepts_context*>(mem_calloc(sizeof(concepts_context)));
  if (c == nullptr) return nullptr;
  c->refcount = 1;
  c->match_type = 1;
  c->order_by_relevancy = 1;
  c->output_switches = new_table();
  c->output_default = 1;
  c->tag_concepts = new_table();
  c->tag_all = 1;
  c->list_concepts = new_table();
  c->list_all = 1;
  // The second argument 1 makes a table that carries a text per key, here the output name.
  // clear_renames_concepts_context passes the same 1 to emptied, in case the table has to be made
  // again.
  c->renames = new_hash_string(kTableSize, 1);
  if (c->renames != nullptr) enable_reverse_hash_string(c->renames);
  c->concept_priorities = new_table();
  c->hierarchy = new_table();
  c->hierarchy_children = new_d_string(1000);
  c->hierarchy_child_counts = new_d_int(100);
  c->hierarchy_child_offsets = new_d_int(100);
  c->whole_document = 1;
  c->fields = new_hash_string(kTableSize, 1);
  if (c->fields != nullptr) enable_reverse_hash_string(c->fields);
  c->restricted_concepts = new_table();
  c->concept_fields = new_d_ptr(100);
  c->text_keyed_concepts = new_table();
  c->spare_option = 1;
  c->renderer_concepts = new_table();
  c->tag_renderers = new_d_ptr(100);
  c->list_renderers = new_d_ptr(100);
  c->condition_callback = default_condition_concepts_context;
  c->tx = new_tx_context();
  c->overlap_concept = new_d_string(10);
  if (c->output_switches == nullptr || c->tag_concepts == nullptr || c->list_concepts == nullptr ||
      c->renames == nullptr || c->concept_priorities == nullptr || c->hierarchy == nullptr ||
      c->hierarchy_children == nullptr || c->hierarchy_child_counts == nullptr ||
      c->hierarchy_child_offsets == nullptr || c->fields == nullptr ||
      c->restricted_concepts == nullptr || c->concept_fields == nullptr ||
      c->text_keyed_concepts == nullptr || c->renderer_concepts == nullptr ||
      c->tag_renderers == nullptr || c->list_renderers == nullptr || c->tx == nullptr ||
      c->overlap_concept == nullptr) {
    // The zeroed owner field equals the 0 passed here and the count is 1, so this frees the
    // half-built context. The release code has to accept null members for that reason.
    free_concepts_context(c, 0);
    return nullptr;
  }
  // The count taken here is the one free_concepts_context gives back through free_tx_context. The
  // option setters further down use c->tx without a test, relying on this function to return null
  // when tx cannot be made.
  ref_take(c->tx->refcount);
  c->tx->resolve_overlaps = 0;
  c->tx->merge_mode = 1;
  c->tx->resolve_overlaps_alt = 0;
  c->tx->use_tagger = 1;
  c->tx->option_c = 0;
  c->tx->analysis = 0;
  c->tx->use_mcatobj = 1;
  return c;
}

// The members go only when ref_release_owned says that this call ends the context; otherwise the
// call stops there. callback_data is the caller's and is not released.
void free_concepts_context(concepts_context* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  free_d_string(c->stored_text);
  release_table(c->output_switches);
  release_table(c->tag_concepts);
  release_table(c->list_concepts);
  release_table(c->renames);
  release_table(c->concept_priorities);
  release_table(c->hierarchy);
  free_d_string(c->hierarchy_children);
  free_d_int(c->hierarchy_child_counts);
  free_d_int(c->hierarchy_child_offsets);
  release_table(c->fields);
  release_table(c->restricted_concepts);
  // Two steps, as the array does not own its lists: first the lists, then the array. The renderer
  // arrays below hold function pointers, so freeing the array is enough for them.
  release_concept_fields(c->concept_fields);
  free_d_ptr(c->concept_fields);
  release_table(c->text_keyed_concepts);
  release_table(c->renderer_concepts);
  free_d_ptr(c->tag_renderers);
  free_d_ptr(c->list_renderers);
  if (c->tx != nullptr) free_tx_context(c->tx, 0);
  if (c->string_mapping != nullptr) free_clmatcher(c->string_mapping, owner);
  free_d_string(c->overlap_concept);
  release_table(c->threshold_concepts);
  free_d_float(c->thresholds);
  if (c->blank_elements != nullptr) release_hash_string(c->blank_elements, owner);
  if (c->recorded_elements != nullptr) release_hash_string(c->recorded_elements, owner);
  free_d_int(c->recorded_spans);
  mem_free(c);
}

// Copies the concept choices, match type, fields, field restrictions and thresholds. Priorities,
// renames, the hierarchy, renderers, callbacks and the string mapping stay as they are in to.
// REQUIRES: to and from are different contexts, since members of to are released before those of
// from are read.
void copy_settings_concepts_context(concepts_context* to, const concepts_context* from) {
  if (to == nullptr || from == nullptr) return;
  if (to->output_switches != nullptr && from->output_switches != nullptr)
    copy_hash_string(to->output_switches, from->output_switches);
  to->output_default = from->output_default;
  if (to->tag_concepts != nullptr && from->tag_concepts != nullptr)
    copy_hash_string(to->tag_concepts, from->tag_concepts);
  to->tag_all = from->tag_all;
  if (to->list_concepts != nullptr && from->list_concepts != nullptr)
    copy_hash_string(to->list_concepts, from->list_concepts);
  to->list_all = from->list_all;
  to->match_type = from->match_type;
  // merge_mode goes along with match_type because set_match_type_concepts_context derives both
  // from one number; copying one alone would give a combination the source did not have.
  if (to->tx != nullptr && from->tx != nullptr) to->tx->merge_mode = from->tx->merge_mode;
  if (to->fields != nullptr && from->fields != nullptr) copy_hash_string(to->fields, from->fields);
  to->field_count = from->field_count;
  to->whole_document = from->whole_document;
  if (to->restricted_concepts != nullptr && from->restricted_concepts != nullptr)
    copy_hash_string(to->restricted_concepts, from->restricted_concepts);
  to->restricted_concept_count = from->restricted_concept_count;
  if (to->concept_fields != nullptr && from->concept_fields != nullptr) {
    // The old lists go first, so none is lost when its slot is overwritten and none stays behind
    // in a slot that from leaves empty. Each list is then copied, not shared, because both
    // contexts free their own.
    release_concept_fields(to->concept_fields);
    for (uint32_t i = 0; i < from->concept_fields->capacity; ++i) {
      auto* l = static_cast<const d_strings*>(get_d_ptr(from->concept_fields, i));
      if (l == nullptr) continue;
      d_strings* copy = new_d_strings(10);
      if (copy == nullptr) continue;
      append_d_strings(copy, l);
      // The copy keeps slot number i: the values in restricted_concepts, copied above, are indexes
      // into this array.
      set_d_ptr(to->concept_fields, i, copy);
    }
  }
  to->default_threshold = from->default_threshold;
  to->has_thresholds = from->has_thresholds;
  // The two threshold members are made on first use by threshold_tables, so they may be null in
  // either context. They belong together: the name table gives the index of the concept's value in
  // thresholds.
  if (from->threshold_concepts != nullptr) {
    if (to->threshold_concepts == nullptr) to->threshold_concepts = new_table();
    if (to->threshold_concepts != nullptr)
      copy_hash_string(to->threshold_concepts, from->threshold_concepts);
  }
  if (from->thresholds != nullptr) {
    free_d_float(to->thresholds);
    to->thresholds = clone_d_float(from->thresholds);
  }
}

// Puts the selection options back for another use of the same context. Renames, the hierarchy,
// thresholds, renderers, callbacks, the string mapping and the blank and recorded elements are
// left alone, so a caller who wants those gone has to clear them separately.
concepts_context* reset_concepts_context(concepts_context* c) {
  if (c == nullptr) return c;
  if (c->tx != nullptr) {
    c->tx->resolve_overlaps = 0;
    c->tx->resolve_overlaps_alt = 0;
    c->tx->use_tagger = 0;
    c->tx->use_mcatobj = 1;
  }
  c->tag_all = c->list_all = c->output_default = 1;
  c->match_type = 1;
  c->whole_document = 1;
  c->default_priority = 0;
  // These counters hand out the next index, so they go back to 0 together with the tables emptied
  // below. Resetting one without the other would leave names whose indexes clash with new ones.
  c->field_count = 0;
  c->restricted_concept_count = 0;
  c->has_overlap_concept = 0;
  emptied(c->output_switches);
  emptied(c->tag_concepts);
  emptied(c->list_concepts);
  emptied(c->concept_priorities);
  emptied(c->fields, 1);
  emptied(c->restricted_concepts);
  release_concept_fields(c->concept_fields);
  if (c->overlap_concept != nullptr) clear_d_string(c->overlap_concept);
  return c;
}

// ---- options ----

void set_match_type_concepts_context(concepts_context* c, uint32_t type) {
  // One public number sets two options: match_type and, for some values, tx's merge_mode. For
  // example 5 gives match_type 1 and merge_mode 2, and 4 gives match_type 0 and merge_mode 1. A
  // number without a case, such as 3, raises and changes nothing.
  int32_t merge = -1;
  uint32_t t = 0;
  switch (type) {
    case 0:
      t = 0, merge = 0;
      break;
    case 1:
      t = 1;
      break;
    case 2:
      t = 2, merge = 0;
      break;
    case 4:
      t = 0, merge = 1;
      break;
    case 5:
      t = 1, merge = 2;
      break;
    default:
      P_THROWF(MV_ERROR, "Improper match_type parameter (%u)\n", type);
      return;
  }
  c->match_type = t;
  // A merge of -1 means that the type says nothing about merging. Type 1 is that case: after type
  // 0 it changes match_type to 1 and leaves merge_mode at 0.
  if (merge >= 0 && c->tx != nullptr) c->tx->merge_mode = merge;
}

// Gives the reduced number, not the one passed to the setter: after 5 it returns 1, after 4 it
// returns 0.
uint32_t get_match_type_concepts_context(const concepts_context* c) { return c->match_type; }

void set_format_concepts_context(concepts_context* c, const char* keyword) {
  if (keyword != nullptr) {
    // Case is ignored and only the first letters are compared, so "HTML5" counts as html and
    // "text/html" as text. A null or unknown keyword falls through to the error, and the format
    // keeps its former value.
    if (strncasecmp(keyword, "text", 4) == 0 || strncasecmp(keyword, "txt", 3) == 0)
      return void(c->format = 0);
    if (strncasecmp(keyword, "html", 4) == 0) return void(c->format = 1);
    if (strncasecmp(keyword, "xml", 3) == 0) return void(c->format = 2);
  }
  P_THROWF(MV_ERROR, "Illegal format \"%s\"\n", keyword != nullptr ? keyword : "");
}

void set_order_by_relevancy_concepts_context(concepts_context* c, int32_t v) {
  c->order_by_relevancy = v;
}

// Keeps the two relevancy options in step in one direction: 1 also sets relevancy_mode to 1, while
// another value leaves the mode alone. The mode's own setter below rewrites compute_relevancy each
// time, so mode 2 turns it to 0.
void set_compute_relevancy_concepts_context(concepts_context* c, int32_t v) {
  c->compute_relevancy = v;
  if (v == 1) c->relevancy_mode = 1;
}

void set_relevancy_mode_concepts_context(concepts_context* c, int32_t v) {
  c->relevancy_mode = v;
  c->compute_relevancy = v == 1 ? 1 : 0;
}

void set_apply_thresholds_concepts_context(concepts_context* c, int32_t v) {
  c->apply_thresholds = v;
}

namespace {
// Makes the name table and the value array on first use. has_thresholds goes on only when both
// exist, so a failed allocation leaves the flag as it was.
bool threshold_tables(concepts_context* c) {
  if (c->threshold_concepts == nullptr) c->threshold_concepts = new_table();
  if (c->thresholds == nullptr) c->thresholds = new_d_float(10);
  if (c->threshold_concepts == nullptr || c->thresholds == nullptr) return false;
  c->has_thresholds = 1;
  return true;
}
}  // namespace

void set_threshold_concepts_context(concepts_context* c, const char* name, float threshold) {
  if (name == nullptr || !threshold_tables(c)) return;
  uint32_t index = find_hash_string(name, c->threshold_concepts);
  if (index == MV_NONE) {
    // A new name takes the number of names so far as its index, so names and values stay paired:
    // the third name gets index 2 and its value goes to thresholds slot 2. A known name keeps its
    // index and has its value replaced.
    index = count_hash_string(c->threshold_concepts);
    add_hash_string(c->threshold_concepts, name, index);
  }
  set_d_float(c->thresholds, index, threshold);
}

// Also creates the tables, which turns has_thresholds on even when no concept has a threshold of
// its own.
void set_default_threshold_concepts_context(concepts_context* c, float threshold) {
  if (threshold_tables(c)) c->default_threshold = threshold;
}

float get_threshold_concepts_context(const concepts_context* c, const char* name) {
  if (c->threshold_concepts == nullptr || c->thresholds == nullptr) return c->default_threshold;
  const uint32_t index = find_hash_string(name, c->threshold_concepts);
  if (index == MV_NONE || index >= c->thresholds->capacity) return c->default_threshold;
  const float t = get_value_d_float(c->thresholds, index);
  // A stored 0 counts as no threshold. With a default of 0.5, a concept set to 0 gives 0.5, so a
  // concept cannot be exempted from the default by giving it 0.
  return t == 0.0f ? c->default_threshold : t;
}

// A stored 0 and an absent name are different: a concept set to 0 gives 0 even when output_default
// is 1, and a name that is not in the table gives output_default. get_priority_concepts_context
// works the same way with default_priority.
int32_t get_output_concepts_context(const concepts_context* c, const char* name) {
  const uint32_t v =
      c->output_switches != nullptr ? find_hash_string(name, c->output_switches) : MV_NONE;
  return v == MV_NONE ? c->output_default : static_cast<int32_t>(v);
}

void set_output_concepts_context(concepts_context* c, const char* name, int32_t v) {
  set_name(c->output_switches, name, v);
}

void mark_output_concepts_context(concepts_context* c, const char* name, int32_t v) {
  set_name(c->output_switches, name, v);
}

// Drops the switches of single concepts as well as changing the default, so right after this call
// v is the answer for each name.
void reset_output_concepts_context(concepts_context* c, int32_t v) {
  release_table(c->output_switches);
  c->output_switches = new_table();
  c->output_default = v;
}

void clear_output_concepts_context(concepts_context* c) { reset_output_concepts_context(c, 1); }

namespace {
// The child names of node `index`, bounded by the bytes of the children
// string (a damaged file cannot send the walk outside it).
std::vector<std::string> children_of(const concepts_context* c, uint32_t index) {
  // A node's children are a run of zero-ended names in one string, found by the node's offset and
  // count. If the string holds b, zero, cd, zero, then offset 0 with count 2 gives b and cd. An
  // index outside either array gives an empty list.
  std::vector<std::string> out;
  const d_int* counts = c->hierarchy_child_counts;
  const d_int* offsets = c->hierarchy_child_offsets;
  const d_string* names = c->hierarchy_children;
  if (counts == nullptr || offsets == nullptr || names == nullptr) return out;
  if (index >= counts->capacity || index >= offsets->capacity) return out;
  const uint64_t n = static_cast<uint32_t>(get_d_int(counts, index));
  // Kept in 64 bits so that adding name lengths to an offset near the 32-bit limit cannot wrap
  // round to a small, valid-looking position.
  uint64_t at = static_cast<uint32_t>(get_d_int(offsets, index));
  for (uint64_t k = 0; k < n && at < names->length; ++k) {
    const char* p = names->buf + at;
    // The length is bounded by the bytes left, so a last name without its zero byte ends with the
    // string instead of running past it.
    const size_t len = strnlen(p, names->length - at);
    out.emplace_back(p, len);
    at += len + 1;
  }
  return out;
}
}  // namespace

// Stores v as the output switch of the named concept and of what lies below it in the hierarchy
// loaded by set_hierarchy_concepts_context. An explicit stack takes the place of recursion, so a
// deep hierarchy does not use up the call stack.
void activate_hierarchy_concepts_context(concepts_context* c, const char* name, int32_t v) {
  if (c->hierarchy == nullptr || name == nullptr) return;
  // Depth first, each name once: a hierarchy file may hold a cycle.
  std::unordered_set<std::string> seen;
  std::vector<std::string> stack{name};
  while (!stack.empty()) {
    std::string node = std::move(stack.back());
    stack.pop_back();
    const uint32_t index = find_hash_string(node.c_str(), c->hierarchy);
    // A name the hierarchy does not know is skipped, and that includes the starting name: without
    // an entry there, the call sets no switch.
    if (index == MV_NONE || !seen.insert(node).second) continue;
    mark_output_concepts_context(c, node.c_str(), v);
    // The mark is not an index. The concept has had its own switch set above, but it has no line
    // of its own in the file and so no child list to read.
    if (index == kChildOnly) continue;
    std::vector<std::string> kids = children_of(c, index);
    // Pushed in reverse so that the first child is popped first and the walk follows the order of
    // the file.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
  }
}

// Adding one concept ends the tag-all state, whatever v is. set_tag_all_concepts_context goes the
// other way and empties the table. The two list functions below follow the same rule with
// list_all.
void add_tag_concept_concepts_context(concepts_context* c, const char* name, int32_t v) {
  set_name(c->tag_concepts, name, v);
  c->tag_all = 0;
}

void set_tag_all_concepts_context(concepts_context* c, int32_t v) {
  c->tag_all = v;
  emptied(c->tag_concepts);
}

void add_list_concept_concepts_context(concepts_context* c, const char* name, int32_t v) {
  set_name(c->list_concepts, name, v);
  c->list_all = 0;
}

void set_list_all_concepts_context(concepts_context* c, int32_t v) {
  c->list_all = v;
  emptied(c->list_concepts);
}

void add_rename_concepts_context(concepts_context* c, const char* name, const char* output) {
  if (c->renames == nullptr || name == nullptr || output == nullptr) return;
  set_value_hash_string(c->renames, name, output);
  c->use_renames = 1;
}

// Both steps matter: the table loses its entries and use_renames goes off, as
// add_rename_concepts_context had turned it on.
void clear_renames_concepts_context(concepts_context* c) {
  emptied(c->renames, 1);
  c->use_renames = 0;
}

int32_t get_priority_concepts_context(const concepts_context* c, const char* name) {
  const uint32_t v =
      c->concept_priorities != nullptr ? find_hash_string(name, c->concept_priorities) : MV_NONE;
  return v == MV_NONE ? c->default_priority : static_cast<int32_t>(v);
}

void set_priority_concepts_context(concepts_context* c, const char* name, int32_t priority) {
  set_name(c->concept_priorities, name, priority);
}

void set_default_priority_concepts_context(concepts_context* c, int32_t priority) {
  c->default_priority = priority;
}

void clear_fields_concepts_context(concepts_context* c) {
  if (c->fields != nullptr) clear_hash_string(c->fields);
  c->field_count = 0;
  c->whole_document = 1;
}

namespace {
// name -> field_count when new.
void add_field(concepts_context* c, const char* name) {
  // The value stored with a field is its number in order of addition, and
  // collect_concept_field_spans uses it to find the field's pair in field_spans. Adding title,
  // body and title again gives title 0 and body 1; the repeat changes neither the number nor the
  // count.
  if (c->fields == nullptr || find_hash_string(name, c->fields) != MV_NONE) return;
  add_hash_string(c->fields, name, c->field_count);
  ++c->field_count;
}
}  // namespace

void add_field_concepts_context(concepts_context* c, const char* name) {
  if (name == nullptr) return;
  add_field(c, name);
  c->whole_document = 0;
}

// Collects field names from the lines whose first colon is directly followed by FIELDS=. From
// "m:FIELDS=title,body,:x" it takes title and body, then stops at the colon. A line with another
// colon earlier is passed over, since only the first one is looked at.
void set_config_concepts_context(concepts_context* c, const char* path) {
  file_own f(path != nullptr ? std::fopen(path, "rb") : nullptr);
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open configuration file\n", path != nullptr ? path : "");
    return;
  }
  d_string* line = new_d_string(1000);
  if (line == nullptr || c->fields == nullptr) return free_d_string(line);
  while (fgets_d_string(line, f.get())) {
    const char* colon = std::strchr(line->buf, ':');
    if (colon == nullptr || std::strncmp(colon + 1, "FIELDS=", 7) != 0) continue;
    // Skips the colon and the seven characters of FIELDS= to reach the first name.
    const char* p = colon + 8;
    // Each name ends with a comma; a colon or the line end ends the list.
    for (;;) {
      const size_t len = std::strcspn(p, ",:");
      if (p[len] != ',') break;
      std::string name(p, len);
      find_or_add_hash_string(name.c_str(), c->fields);
      p += len + 1;
    }
  }
  free_d_string(line);
}

// Limits a concept to a field; repeated calls for one concept add further fields. The number k
// stored under the concept's name is also its slot in concept_fields, so names and lists must be
// changed together.
void add_field_restriction_concepts_context(concepts_context* c, const char* concept_name,
                                            const char* field) {
  if (concept_name == nullptr || field == nullptr || c->restricted_concepts == nullptr) return;
  uint32_t k = find_hash_string(concept_name, c->restricted_concepts);
  if (k == MV_NONE) {
    k = c->restricted_concept_count++;
    add_hash_string(c->restricted_concepts, concept_name, k);
  }
  auto* list = static_cast<d_strings*>(get_d_ptr(c->concept_fields, k));
  if (list == nullptr) {
    list = new_d_strings(10);
    if (list == nullptr) return;
    set_d_ptr(c->concept_fields, k, list);
  }
  add_d_strings(list, field);
  c->tag_all = 0;
  // The field has to be in the fields table too, or collect_concept_field_spans finds no number
  // for it and skips it. whole_document is not changed here, unlike in add_field_concepts_context.
  add_field(c, field);
}

// Removes the restrictions but not the fields they brought in: those stay in the fields table with
// their numbers until clear_fields_concepts_context or a full reset.
void reset_field_restrictions_concepts_context(concepts_context* c, int32_t v) {
  c->tag_all = v;
  c->restricted_concept_count = 0;
  release_concept_fields(c->concept_fields);
  emptied(c->restricted_concepts);
}

void add_text_keyed_concept_concepts_context(concepts_context* c, const char* name, int32_t v) {
  set_name(c->text_keyed_concepts, name, v);
}

void clear_text_keyed_concepts_concepts_context(concepts_context* c) {
  if (c->text_keyed_concepts != nullptr) clear_hash_string(c->text_keyed_concepts);
}

void set_overlap_concept_concepts_context(concepts_context* c, const char* name) {
  if (c->overlap_concept == nullptr) return;
  // A null or empty name means no overlap concept, so has_overlap_concept is not set with an empty
  // text.
  if (name == nullptr || *name == 0) return clear_overlap_concept_concepts_context(c);
  copy_d_string(c->overlap_concept, name);
  c->has_overlap_concept = 1;
}

void clear_overlap_concept_concepts_context(concepts_context* c) {
  if (c->overlap_concept != nullptr) clear_d_string(c->overlap_concept);
  c->has_overlap_concept = 0;
}

void set_strip_field_markup_concepts_context(concepts_context* c, int32_t v) {
  c->strip_field_markup = v;
}

void add_blank_element_concepts_context(concepts_context* c, const char* name) {
  if (c->blank_elements == nullptr) c->blank_elements = new_table();
  if (c->blank_elements == nullptr || name == nullptr) return;
  add_hash_string(c->blank_elements, name, 1);
  c->has_blank_elements = 1;
}

void clear_blank_elements_concepts_context(concepts_context* c) {
  if (c->blank_elements != nullptr) clear_hash_string(c->blank_elements);
  c->has_blank_elements = 0;
}

void add_recorded_element_concepts_context(concepts_context* c, const char* name) {
  if (c->recorded_elements == nullptr) c->recorded_elements = new_table();
  if (c->recorded_spans == nullptr) c->recorded_spans = new_d_int(100);
  if (c->recorded_elements == nullptr || c->recorded_spans == nullptr || name == nullptr) return;
  add_hash_string(c->recorded_elements, name, 1);
  c->has_recorded_elements = 1;
}

void clear_recorded_elements_concepts_context(concepts_context* c) {
  if (c->recorded_elements != nullptr) clear_hash_string(c->recorded_elements);
  c->has_recorded_elements = 0;
  c->recorded_span_count = 0;
  c->recorded_span_cursor = 0;
}

void set_spare_option_concepts_context(concepts_context* c, int32_t v) { c->spare_option = v; }

// The old mapping is released before the new one is loaded. When loading fails, the context is
// therefore left without a mapping, and apply_string_mapping_concepts_context then copies its text
// unchanged.
void set_string_mapping_concepts_context(concepts_context* c, const char* path) {
  if (c->string_mapping != nullptr) free_clmatcher(c->string_mapping, c->owner);
  c->string_mapping = nullptr;
  clmatcher* m = path != nullptr ? load_clmatcher(path) : nullptr;
  if (m == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot load string mapping file\n", path != nullptr ? path : "");
    return;
  }
  ref_take(m->refcount);
  c->string_mapping = m;
}

void set_tx_option_concepts_context(concepts_context* c, int32_t v) { c->tx->fold_case = v; }
void set_use_tagger_concepts_context(concepts_context* c, int32_t v) { c->tx->use_tagger = v; }
void set_record_tags_concepts_context(concepts_context* c, int32_t v) { c->tx->record_tags = v; }
int32_t set_encoding_concepts_context(concepts_context* c, const char* name) {
  return set_encoding_tx_context(c->tx, name);
}

// Loads lines of the form NODE=parent:child,child. The file is opened before anything is cleared,
// so a path that cannot be opened leaves the former hierarchy in place.
void set_hierarchy_concepts_context(concepts_context* c, const char* path) {
  file_own f(path != nullptr ? std::fopen(path, "rb") : nullptr);
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path != nullptr ? path : "");
    return;
  }
  emptied(c->hierarchy);
  if (c->hierarchy == nullptr || c->hierarchy_children == nullptr ||
      c->hierarchy_child_counts == nullptr || c->hierarchy_child_offsets == nullptr)
    return;
  // The string and both arrays are cleared with the table, because node numbers start again at 0
  // and would otherwise meet offsets and counts of the former file.
  clear_d_string(c->hierarchy_children);
  zero_d_int(c->hierarchy_child_counts);
  zero_d_int(c->hierarchy_child_offsets);
  d_string* line = new_d_string(1000);
  if (line == nullptr) return;
  uint32_t nodes = 0;
  while (fgets_d_string(line, f.get())) {
    if (std::strncmp(line->buf, "NODE=", 5) != 0) continue;
    const char* name = line->buf + 5;
    const char* colon = std::strchr(name, ':');
    if (colon == nullptr) continue;  // no child list: declares nothing
    const std::string node(name, static_cast<size_t>(colon - name));
    // With "NODE=a:b,c" and then "NODE=b:d", a gets number 0, offset 0 and count 2, while b and c
    // are marked child-only. The second line gives b number 1, offset 4 (after b, zero, c, zero)
    // and count 1. A node declared twice keeps its number, and the later child list replaces the
    // earlier one.
    uint32_t index = find_hash_string(node.c_str(), c->hierarchy);
    if (index == MV_NONE || index == kChildOnly) {
      index = nodes++;
      add_hash_string(c->hierarchy, node.c_str(), index);
    }
    // The offset is taken before the children are appended, so it points at the first of them.
    set_d_int(c->hierarchy_child_offsets, index,
              static_cast<int32_t>(c->hierarchy_children->length));
    int32_t count = 0;
    const char* p = colon + 1;
    for (;;) {
      const size_t len = std::strcspn(p, ",");
      const std::string child(p, len);
      // The mark is for names not yet seen. Putting it on a declared node would replace its number
      // and cut it off from its children.
      if (find_hash_string(child.c_str(), c->hierarchy) == MV_NONE)
        add_child_only(c->hierarchy, child.c_str());
      // One byte more than the name is copied, so the ending zero goes in as well; children_of
      // depends on it to tell one name from the next.
      cat_bytes_d_string(c->hierarchy_children, child.c_str(), len + 1);
      ++count;
      if (p[len] != ',') break;
      p += len + 1;
    }
    set_d_int(c->hierarchy_child_counts, index, count);
  }
  free_d_string(line);
}

void set_tag_renderer_concepts_context(concepts_context* c, const char* name,
                                       concepts_tag_renderer fn) {
  // Tag and list renderers share one numbering. If A gets a tag renderer and B a list renderer, A
  // is 0 and B is 1, and slot 0 of list_renderers stays empty; the render functions take an empty
  // slot as a cue to use the default.
  uint32_t k = find_hash_string(name, c->renderer_concepts);
  if (k == MV_NONE) add_hash_string(c->renderer_concepts, name, k = c->renderer_count++);
  set_d_ptr(c->tag_renderers, k, reinterpret_cast<void*>(fn));
}

void set_list_renderer_concepts_context(concepts_context* c, const char* name,
                                        concepts_list_renderer fn) {
  uint32_t k = find_hash_string(name, c->renderer_concepts);
  if (k == MV_NONE) add_hash_string(c->renderer_concepts, name, k = c->renderer_count++);
  set_d_ptr(c->list_renderers, k, reinterpret_cast<void*>(fn));
}

void set_default_tag_renderer_concepts_context(concepts_context* c, concepts_tag_renderer fn) {
  c->default_tag_renderer_fn = fn;
}
void set_default_list_renderer_concepts_context(concepts_context* c, concepts_list_renderer fn) {
  c->default_list_renderer_fn = fn;
}
void set_condition_callback_concepts_context(concepts_context* c, concepts_condition_fn fn) {
  c->condition_callback = fn;
}
void set_callback_data_concepts_context(concepts_context* c, void* data) {
  c->callback_data = data;
}

// ---- field restrictions ----

void collect_concept_field_spans(d_int* spans, d_int* ranges, const d_int* field_spans,
                                 const concepts_context* c) {
  // Builds the two arrays is_in_concept_fields reads. spans holds start and end pairs, and
  // ranges[k] up to but not including ranges[k + 1] are the pair numbers of restricted concept k.
  // With title at 0..10 and body at 20..90, a concept limited to title and body and a second one
  // limited to body give spans 0 10 20 90 20 90 and ranges 0 2 3.
  zero_d_int(spans);
  zero_d_int(ranges);
  if (c->restricted_concept_count == 0) {
    set_d_int(ranges, 0, 0);
    set_d_int(ranges, 1, 2);
    set_d_int(spans, 0, get_d_int(field_spans, 0));
    set_d_int(spans, 1, get_d_int(field_spans, 1));
    return;
  }
  uint32_t pairs = 0;
  for (uint32_t k = 0; k < c->restricted_concept_count; ++k) {
    set_d_int(ranges, k, static_cast<int32_t>(pairs));
    auto* list = static_cast<const d_strings*>(get_d_ptr(c->concept_fields, k));
    const uint32_t n = list != nullptr ? count_d_strings(list) : 0;
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t i = find_hash_string(get_d_strings(nullptr, list, j), c->fields);
      if (i == MV_NONE) continue;
      const int32_t a = get_d_int(field_spans, 2 * i), b = get_d_int(field_spans, 2 * i + 1);
      // Either end equal to MV_NONE means there is no span for this field, so it adds no pair. A
      // concept left without pairs gets an empty range, and no match of it is accepted.
      if (static_cast<uint32_t>(a) == MV_NONE || static_cast<uint32_t>(b) == MV_NONE) continue;
      set_d_int(spans, 2 * pairs, a);
      set_d_int(spans, 2 * pairs + 1, b);
      ++pairs;
    }
    set_d_int(ranges, k + 1, static_cast<int32_t>(pairs));
  }
}

int is_in_concept_fields(const char* name, uint32_t start, uint32_t end, const d_int* spans,
                         const d_int* ranges, const concepts_context* c) {
  // Both ends have to lie in the same span, with the limits included. With spans 0..10 and 20..90,
  // a match at 25..30 is inside and one at 5..25 is not.
  auto inside = [&](uint32_t j) {
    return static_cast<uint32_t>(get_d_int(spans, 2 * j)) <= start &&
           end <= static_cast<uint32_t>(get_d_int(spans, 2 * j + 1));
  };
  if (c->restricted_concept_count == 0) {
    const uint32_t v = find_hash_string(name, c->tag_concepts);
    // Without restrictions, the concept has to be in tag_concepts with a value other than 0, and
    // the match has to lie in the first span. tag_all is not consulted here.
    return v != MV_NONE && v != 0 && inside(0) ? 1 : 0;
  }
  const uint32_t k = find_hash_string(name, c->restricted_concepts);
  // Once any concept is restricted, one that has no restriction of its own is refused.
  if (k == MV_NONE) return 0;
  const auto last = static_cast<uint32_t>(get_d_int(ranges, k + 1));
  for (auto j = static_cast<uint32_t>(get_d_int(ranges, k)); j < last; ++j)
    if (inside(j)) return 1;
  return 0;
}

// ---- callbacks ----

int render_tag_concepts_context(d_string* out, const concepts_context* c, const char* name,
                                const char* text, const char* info, float score, uint32_t start,
                                uint32_t end, int is_relation, uint32_t arg_count,
                                const char* arg_names, const char* arg_values,
                                const char* document) {
  // The concept's own renderer comes first, then the context's default, then the built-in one, so
  // fn is not null at the call. A concept known only for its list renderer has an empty slot here
  // and moves on to the default. render_list_entry_concepts_context chooses in the same way.
  concepts_tag_renderer fn = nullptr;
  const uint32_t k = find_hash_string(name, c->renderer_concepts);
  if (k != MV_NONE) fn = reinterpret_cast<concepts_tag_renderer>(get_d_ptr(c->tag_renderers, k));
  if (fn == nullptr) fn = c->default_tag_renderer_fn;
  if (fn == nullptr) fn = default_tag_renderer;
  return fn(out, name, text, info, score, start, end, is_relation, arg_count, arg_names, arg_values,
            document, c->callback_data);
}

int render_list_entry_concepts_context(d_string* out, const concepts_context* c, const char* name,
                                       const char* text, const char* info, float score,
                                       int is_relation, uint32_t arg_count, const char* arg_names,
                                       const char* arg_values, const char* document) {
  concepts_list_renderer fn = nullptr;
  const uint32_t k = find_hash_string(name, c->renderer_concepts);
  if (k != MV_NONE) fn = reinterpret_cast<concepts_list_renderer>(get_d_ptr(c->list_renderers, k));
  if (fn == nullptr) fn = c->default_list_renderer_fn;
  if (fn == nullptr) fn = default_list_renderer;
  return fn(out, name, text, info, score, is_relation, arg_count, arg_names, arg_values, document,
            c->callback_data);
}

int test_condition_concepts_context(d_string* out, const concepts_context* c, const char* name,
                                    const char* text, const char* info, int32_t score,
                                    uint32_t start, uint32_t end, const char* document) {
  // Cleared before the callback test, so a caller does not find the text of an earlier condition
  // in out when the result is 0.
  clear_d_string(out);
  if (c->condition_callback == nullptr) return 0;
  return c->condition_callback(out, name, text, info, score, start, end, document,
                               c->callback_data);
}

int default_tag_renderer(d_string* out, const char* name, const char* text, const char*, float,
                         uint32_t, uint32_t, int, uint32_t, const char*, const char*, const char*,
                         void*) {
  printf_d_string(out, "<%s>%s</%s>", name, text, name);
  return 1;
}

int default_list_renderer(d_string* out, const char*, const char*, const char* info, float, int,
                          uint32_t arg_count, const char* arg_names, const char* arg_values,
                          const char*, void*) {
  cat_cstr_d_string(out, info != nullptr ? info : "");
  if (arg_names == nullptr || arg_values == nullptr || *arg_names == 0 || *arg_values == 0)
    return 1;
  cat_cstr_d_string(out, " (");
  // Names and values are two parallel runs of zero-ended strings, each stepped past its zero byte
  // in turn. Info move, names from and to, values x and y give "move (from=x to=y)". REQUIRES:
  // both runs hold at least arg_count strings.
  for (uint32_t i = 0; i < arg_count; ++i) {
    if (i != 0) cat_cstr_d_string(out, " ");
    printf_d_string(out, "%s=%s", arg_names, arg_values);
    arg_names += std::strlen(arg_names) + 1;
    arg_values += std::strlen(arg_values) + 1;
  }
  cat_cstr_d_string(out, ")");
  return 1;
}

namespace {

// The text between the first `open` and the first `close` after it.
bool between(const std::string& doc, const char* open, const char* close, std::string* out) {
  const size_t a = doc.find(open);
  const size_t b = doc.find(close);
  if (a == std::string::npos || b == std::string::npos) return false;
  // Start of the text after the opening tag. When the closing tag follows at once, b equals this
  // position and the result is an empty text; testing b > from also keeps the unsigned subtraction
  // from wrapping.
  const size_t from = a + std::strlen(open);
  *out = b > from ? doc.substr(from, b - from) : std::string();
  return true;
}

std::string unescape_commas(std::string s) {
  // A comma inside a condition text is written as a backslash and c. The search resumes at the
  // comma just put in, which cannot begin another such pair, so the loop moves on.
  for (size_t i = 0; (i = s.find("\\c", i)) != std::string::npos;) s.replace(i, 2, ",");
  return s;
}

// A quoted text at p (after blanks); p moves past its closing quote.
bool quoted(const char*& p, std::string* out) {
  while (*p == ' ') ++p;
  // On failure p stays at the character that did not fit, past the blanks. The condition parser
  // relies on this to try another form at the same place.
  if (*p != '"') return false;
  const char* q = std::strchr(p + 1, '"');
  if (q == nullptr) return false;
  out->assign(p + 1, static_cast<size_t>(q - p - 1));
  p = q + 1;
  return true;
}

// "@" and a quoted value.
bool value(const char*& p, std::string* out) {
  while (*p == ' ') ++p;
  if (*p != '@') return false;
  ++p;
  return quoted(p, out);
}

bool keyword(const char*& p, const char* word) {
  while (*p == ' ') ++p;
  const size_t n = std::strlen(word);
  if (std::strncmp(p, word, n) != 0) return false;
  p += n;
  return true;
}

// 1 when some pair of <name> ... </name> encloses start..end.
bool in_element(const std::string& doc, const std::string& name, uint32_t start, uint32_t end) {
  // Tags are matched literally, so an opening tag with attributes is not seen. Each opening tag is
  // paired with the next closing tag after it. In "<t>abc</t>" the tags are at 0 and 6, so a match
  // at 3..5 is enclosed.
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  size_t from = 0;
  for (;;) {
    const size_t a = doc.find(open, from);
    if (a == std::string::npos) return false;
    const size_t b = doc.find(close, a);
    if (b == std::string::npos) return false;
    if (a <= start && b >= end) return true;
    // Going on after the closing tag finds later elements of the same name and makes sure that the
    // loop ends.
    from = b + close.size();
  }
}

}  // namespace

// Evaluates the clauses after __COND: in info from left to right. A clause is a quoted descriptor,
// optionally with NOT or AND and a second one, or # and an element name; then comes @ and a quoted
// value. The first clause that holds puts its value into out and gives 1. Info without the prefix,
// or with no clause that holds, gives 0 and leaves out untouched.
int default_condition_concepts_context(d_string* out, const char*, const char*, const char* info,
                                       int32_t, uint32_t start, uint32_t end, const char* document,
                                       void*) {
  if (info == nullptr || std::strncmp(info, "__COND:", 7) != 0) return 0;
  const std::string doc = document != nullptr ? document : "";
  // The descriptors are joined into one list with a separator on both sides of each. With des Tax
  // and mdes "Law; EU" it becomes "; Tax; Law; EU;", so the first and last entries can be found by
  // the same search as the others.
  std::string list = "; ", part;
  if (between(doc, "<des>", "</des>", &part)) list += part + "; ";
  if (between(doc, "<mdes>", "</mdes>", &part)) list += part + ";";
  auto matches = [&](const std::string& d) {
    return list.find("; " + d + ";") != std::string::npos;
  };
  // Looser than matches: without the leading separator, t may also be the end of an entry. In the
  // list "; Tax; Law; EU;" the text aw is listed, though it does not match.
  auto listed = [&](const std::string& t) { return list.find(t + ";") != std::string::npos; };
  const char* p = info + 7;
  for (;;) {
    while (*p != 0 && *p != '#' && *p != '"') ++p;
    if (*p == 0) return 0;
    // Remembers where the clause begins, because the parsing below moves p even when it fails.
    const char* clause = p;
    bool holds = false, well_formed = false;
    std::string result, first, second;
    if (*p == '#') {
      const char* at = std::strchr(p, '@');
      if (at != nullptr) {
        const std::string element(p + 1, static_cast<size_t>(at - p - 1));
        p = at;
        well_formed = value(p, &result);
        holds = well_formed && in_element(doc, element, start, end);
      }
    } else if (quoted(p, &first)) {
      first = unescape_commas(first);
      // Tries the plain form first. Without an @ here, p is left at the next word, where NOT or
      // AND is tested.
      if (value(p, &result)) {
        well_formed = true;
        holds = matches(first);
      } else if (keyword(p, "NOT") || keyword(p, "AND")) {
        // p stands just behind the word that was accepted, so the character before it is the T of
        // NOT or the D of AND.
        const bool negated = p[-1] == 'T';
        if (quoted(p, &second) && value(p, &result)) {
          well_formed = true;
          second = unescape_commas(second);
          holds = matches(first) && (negated ? !listed(second) : listed(second));
        }
      }
    }
    // With Tax and Law in the list, "Law"NOT"Tax"@"x";"Law"@"y" fails its first clause because Tax
    // is listed, then holds on the second, and out becomes y.
    if (holds) {
      copy_d_string(out, result.c_str());
      return 1;
    }
    if (!well_formed) {
      // The next clause begins after the next closing quote followed by a
      // semicolon.
      const char* next = std::strstr(clause + 1, "\";");
      if (next == nullptr) return 0;
      // Past the quote and the semicolon. A well-formed clause that did not hold needs no such
      // jump, as p is already behind the closing quote of its value.
      p = next + 2;
    }
  }
}

// ---- string mapping ----

uint32_t apply_string_mapping_concepts_context(d_string* out, d_int* map, const char* text,
                                               const concepts_context* c, tx_work_context* work) {
  // Writes text with its mapped strings replaced into out, and into map the input position for
  // each output byte. The result is the number of matches found. When it is 0, out is a plain copy
  // and map has not been written, so a caller must then use positions as they are.
  const uint64_t length = std::strlen(text);
  if (c->string_mapping == nullptr) {
    copy_d_string(out, text);
    return 0;
  }
  d_int* words = work != nullptr ? get_d_int_from_pool(work->int_pool) : new_d_int(100);
  d_int* spans = work != nullptr ? get_d_int_from_pool(work->int_pool) : new_d_int(100);
  d_string* infos = work != nullptr ? get_d_string_from_pool(work->string_pool) : new_d_string(100);
  uint32_t n = 0;
  // If a work array is missing, n stays 0 and the text is copied as if nothing had matched.
  if (words != nullptr && spans != nullptr && infos != nullptr) {
    clear_d_string(infos);
    n = match_clmatcher(words, spans, infos, text, 1, c->string_mapping);
  }
  if (n == 0) {
    copy_d_string(out, text);
  } else {
    clear_d_string(out);
    uint64_t pos = 0, o = 0;
    const char* replacement = infos->buf;
    // The byte and its map entry are written together, so o stays equal to the number of bytes in
    // out.
    auto put = [&](char byte, uint64_t from) {
      add_char_d_string(out, byte);
      set_d_int(map, static_cast<uint32_t>(o++), static_cast<int32_t>(from));
    };
    for (uint32_t i = 0; i < n; ++i) {
      const auto first = static_cast<uint64_t>(get_d_int(spans, 2 * i));
      const auto last = static_cast<uint64_t>(get_d_int(spans, 2 * i + 1));
      const size_t rlen = std::strlen(replacement);
      // A skipped match still has to step over its replacement; otherwise each later match would
      // be given the text of the one before it. The last test keeps pos from moving past the end
      // of the text.
      if (first < pos || last < first || last >= length) {
        replacement += rlen + 1;
        continue;  // not in text order: the matcher promises none
      }
      for (; pos < first; ++pos) put(text[pos], pos);
      // The first replacement byte maps to the start of the match and the others to just after its
      // end. In "a bc d" with bc replaced by xyz, out is "a xyz d" and map is 0 1 2 4 4 4 5 6. The
      // entry after z is 4, so a match ending at z ends before input position 4, at c. An empty
      // replacement adds no entries.
      for (size_t k = 0; k < rlen; ++k) put(replacement[k], k == 0 ? first : last + 1);
      pos = last + 1;
      replacement += rlen + 1;
    }
    for (; pos < length; ++pos) put(text[pos], pos);
    // The entry after the last byte stands for the end of the input, so that
    // a match ending at the last byte maps back to the input's last byte.
    set_d_int(map, static_cast<uint32_t>(o), static_cast<int32_t>(length));
  }
  // The arrays go back where they came from, pool or heap. replacement points into infos and
  // cannot be used beyond this point.
  if (work != nullptr) {
    put_back_d_int_to_pool(work->int_pool, words);
    put_back_d_int_to_pool(work->int_pool, spans);
    put_back_d_string_to_pool(work->string_pool, infos);
  } else {
    free_d_int(words);
    free_d_int(spans);
    free_d_string(infos);
  }
  return n;
}
