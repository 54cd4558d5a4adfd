/*
 * Holds the settings that steer a categorization and the storage its outcome is written to. Rule
 * selection, scoring switches, field weights and paragraph markers live in a context; an options
 * object wraps one context, adds selection by category name, and passes its setters through. While
 * rules are evaluated, hits are gathered per term in a term list, and reportable ones are appended
 * to the result as character spans, token spans, term numbers and label texts. Parallel arrays
 * tied together by a shared position run through all of this, so a count and the arrays it bounds
 * must change together. A result has to be reset before it is filled again, and its spans are
 * sorted after the last match is recorded.
 */
#include "mvtcat/catrun/mcat_context.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mvdt/d_float2.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvdt/sorter.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_lt113_paths.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/mcat_term_hits.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"

// ---- mcatrules_context ----

namespace {

// Also runs on a context that was built only in part: the struct starts zeroed, so a member whose
// allocation failed is null here, and the hash tables are tested before they are released.
void release_context_members(mcatrules_context* c, int32_t owner) {
  free_d_int(c->selected_rules);
  if (c->selected_index != nullptr) release_hash_long(c->selected_index, owner);
  free_d_string(c->selected_by_expansion);
  if (c->paragraph_markers != nullptr) release_hash_string(c->paragraph_markers, owner);
  if (c->field_weight_index != nullptr) release_hash_string(c->field_weight_index, owner);
  free_d_float(c->field_weights);
  mem_free(c);
}

}  // namespace

// Every field not set here starts at zero through mem_calloc, so the switches are off except
// report_all_hits. A failed member allocation gives back the whole context and returns null, so a
// caller gets either a complete context or none.
mcatrules_context* new_mcatrules_context() {
  auto* c = static_cast<mcatrules_context*>(mem_calloc(sizeof(mcatrules_context)));
  if (c == nullptr) return nullptr;
  c->report_all_hits = 1;
  c->selected_rules = new_d_int(100);
  c->selected_index = new_hash_long(100);
  c->selected_by_expansion = new_d_string(100);
  c->paragraph_markers = new_hash_string(1237, 1);
  c->field_weight_index = new_hash_string(1237, 1);
  c->field_weights = new_d_float(100);
  if (c->selected_rules == nullptr || c->selected_index == nullptr ||
      c->selected_by_expansion == nullptr || c->paragraph_markers == nullptr ||
      c->field_weight_index == nullptr || c->field_weights == nullptr) {
    release_context_members(c, 0);
    return nullptr;
  }
  return c;
}

// The members go only when ref_release_owned reports that this release is the one to free them;
// the same owner value is handed on to the hash tables.
void free_mcatrules_context(mcatrules_context* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  release_context_members(c, owner);
}

// method_set keeps an explicit choice of method 0 apart from the zeroed default, which has the
// same value in scoring_method.
void set_scoring_method_mcatrules_context(mcatrules_context* c, int32_t method) {
  c->scoring_method = method;
  c->method_set = 1;
}
void set_uniform_matcher_option_mcatrules_context(mcatrules_context* c, int32_t v) {
  c->uniform_matcher_option = v;
}
void set_report_all_hits_mcatrules_context(mcatrules_context* c, int32_t v) {
  c->report_all_hits = v;
}
// The two arrays keep their old values; the count alone says how many entries hold, and later
// selections overwrite from position 0. The index has to be cleared along with it, or rules
// selected before would be taken as still present.
void clear_selection_mcatrules_context(mcatrules_context* c) {
  clear_hash_long(c->selected_index);
  c->selected_count = 0;
}

// Gives the rule the next free position and keeps three things in step: the index maps the rule to
// its position, and both arrays hold its number and its origin there. A rule already selected is
// left alone, so its first flag stands: one picked directly does not turn into an expanded one
// when a macro names it later.
int select_rule_mcatrules_context(mcatrules_context* c, uint32_t rule, int32_t flag) {
  if (find_hash_long(rule, c->selected_index) != MV_NONE) return 1;
  add_hash_long(c->selected_index, rule, c->selected_count);
  set_d_int(c->selected_rules, c->selected_count, static_cast<int32_t>(rule));
  put_char_d_string(c->selected_by_expansion, flag != 0 ? 1 : 0, c->selected_count);
  ++c->selected_count;
  return 1;
}

int is_selected_mcatrules_context(uint32_t rule, const mcatrules_context* c) {
  return find_hash_long(rule, c->selected_index) != MV_NONE ? 1 : 0;
}

// Returns 1 for a rule that was added with a nonzero flag, 0 for one picked directly and also 0
// for one not selected; use is_selected_mcatrules_context to tell the last two apart.
int selected_by_expansion_mcatrules_context(uint32_t rule, const mcatrules_context* c) {
  const uint32_t at = find_hash_long(rule, c->selected_index);
  if (at == MV_NONE) return 0;
  return char_at_d_string(c->selected_by_expansion, at);
}

// Adds the rules that the selected rules refer to, directly or through others. Say rule 5 is
// selected, its list is 7, 9 and the list of 7 is 5, 12: the walk adds 7 and 9, then 12 on
// reaching 7, and skips 5 because it is present. The result is 5, 7, 9, 12 with flags 0, 1, 1, 1.
// Lists that refer to each other in a circle therefore still come to an end.
void expand_selection_mcatrules_context(mcatrules_context* c, const mcatrules* rules) {
  if (rules->rule_macro_start == nullptr || rules->macro_words == nullptr) return;
  // The count is read anew at every step: rules added here are expanded too.
  for (uint32_t at = 0; at < c->selected_count; ++at) {
    const auto rule = static_cast<uint32_t>(get_d_int(c->selected_rules, at));
    // A selected number may lie outside this rule set; it has no entry in rule_macro_start, so it
    // stays selected but is not expanded.
    if (rule >= rules->rule_count) continue;
    // Each rule's words run from its start position to the end-of-list mark; the bound on
    // macro_word_count also stops a list that lacks the mark.
    for (uint32_t w = rules->rule_macro_start[rule];
         w < rules->macro_word_count && rules->macro_words[w] != MCAT_END_OF_LIST; ++w)
      if (!is_selected_mcatrules_context(rules->macro_words[w], c))
        select_rule_mcatrules_context(c, rules->macro_words[w], 1);
  }
}

void set_record_positions_mcatrules_context(mcatrules_context* c, int32_t v) {
  c->record_positions = v;
}
// Switches positions and match details together, while set_record_positions_mcatrules_context
// leaves the details switch as it was.
void set_positions_and_details_mcatrules_context(mcatrules_context* c, int32_t v) {
  c->record_positions = v;
  c->record_match_details = v;
}
void set_collect_multiword_matches_mcatrules_context(mcatrules_context* c, int32_t v) {
  c->collect_multiword_matches = v;
}

// Sets the three scales to one shared factor from the table. The levels are not in order of size:
// level 2 gives 2.0 but level 3 gives 0.25. A level outside 0 to 4 changes nothing.
void set_count_scaling_mcatrules_context(mcatrules_context* c, int32_t level) {
  static constexpr float factors[] = {0.0F, 0.5F, 2.0F, 0.25F, 2.5F};
  if (level < 0 || level > 4) return;
  c->min_scale = c->minoc_scale = c->maxoc_scale = factors[level];
}

void set_paragraph_markers_active_mcatrules_context(mcatrules_context* c, int32_t v) {
  c->paragraph_markers_active = v;
}
// The return value tells whether the table holds any marker after the call, not whether this name
// was new. Adding a marker does not switch paragraph_markers_active on.
int add_paragraph_marker_mcatrules_context(mcatrules_context* c, const char* name) {
  add_hash_string(c->paragraph_markers, name, 1);
  return count_hash_string(c->paragraph_markers) > 0 ? 1 : 0;
}
int is_paragraph_marker_mcatrules_context(const mcatrules_context* c, const char* name) {
  return find_hash_string(name, c->paragraph_markers) != MV_NONE ? 1 : 0;
}
// Both flags fall with the table, so that neither claims markers that are gone.
int clear_paragraph_markers_mcatrules_context(mcatrules_context* c) {
  clear_hash_string(c->paragraph_markers);
  c->paragraph_markers_active = 0;
  c->markers_initialized = 0;
  return 0;
}
// threshold_set marks the value as given by the caller, so that a threshold of 0 can be told from
// the zeroed default.
void set_threshold_mcatrules_context(mcatrules_context* c, float threshold) {
  c->threshold = threshold;
  c->threshold_set = 1;
}
// Takes a reference on the new concepts context and leaves the count of one attached earlier
// untouched, so detach before attaching another. Null is accepted and attaches nothing.
void attach_concepts_context_mcatrules_context(mcatrules_context* c, concepts_context* cc) {
  c->attached_concepts_context = cc;
  if (cc != nullptr) ref_take(cc->refcount);
}
// Gives back the reference taken by the attach call and clears the pointer, so a second call does
// nothing.
void detach_concepts_context_mcatrules_context(mcatrules_context* c) {
  if (c->attached_concepts_context != nullptr) ref_drop(c->attached_concepts_context->refcount);
  c->attached_concepts_context = nullptr;
}
// Hands out the pointer without taking a reference; a caller who wants to keep it beyond a detach
// needs one of its own.
concepts_context* get_concepts_context_mcatrules_context(const mcatrules_context* c) {
  return c->attached_concepts_context;
}
void set_xml_text_variant_mcatrules_context(mcatrules_context* c, int32_t v) {
  c->xml_text_variant = v;
}
void set_collect_matched_terms_mcatrules_context(mcatrules_context* c, int32_t v) {
  c->collect_matched_terms = v;
}

// The index maps the name to a position in field_weights. The count goes up last, after both
// writes succeeded, so a failed call does not move the next free position. Returns 1 on success, 0
// on failure.
int add_field_weight_mcatrules_context(mcatrules_context* c, const char* name, float weight) {
  if (add_hash_string(c->field_weight_index, name, c->field_weight_count) < 0) return 0;
  if (set_d_float(c->field_weights, c->field_weight_count, weight) == nullptr) return 0;
  ++c->field_weight_count;
  return 1;
}

// ---- mcatobj_options ----

mcatobj_options* new_mcatobj_options() {
  auto* o = static_cast<mcatobj_options*>(mem_calloc(sizeof(mcatobj_options)));
  if (o == nullptr) return nullptr;
  o->rules_context = new_mcatrules_context();
  o->selected_names = new_d_strings(100);
  if (o->rules_context == nullptr || o->selected_names == nullptr) {
    free_mcatrules_context(o->rules_context, 0);
    if (o->selected_names != nullptr) free_d_strings(o->selected_names, 0);
    mem_free(o);
    return nullptr;
  }
  return o;
}

// The nested context and the name list are released with the same owner value, and only once the
// options themselves are due to be freed.
void free_mcatobj_options(mcatobj_options* o, int32_t owner) {
  if (o == nullptr || !ref_release_owned(o->refcount, o->owner, owner)) return;
  free_mcatrules_context(o->rules_context, owner);
  free_d_strings(o->selected_names, owner);
  mem_free(o);
}

// This setter and most of those below write straight into the wrapped context. A change made
// through the options is thus seen at once by code holding the pointer from
// get_rules_context_mcatobj_options, and the other way round.
void set_scoring_method_mcatobj_options(mcatobj_options* o, int32_t method) {
  set_scoring_method_mcatrules_context(o->rules_context, method);
}
void clear_selection_mcatobj_options(mcatobj_options* o) {
  clear_selection_mcatrules_context(o->rules_context);
}
void set_positions_and_details_mcatobj_options(mcatobj_options* o, int32_t v) {
  set_positions_and_details_mcatrules_context(o->rules_context, v);
}
void set_collect_multiword_matches_mcatobj_options(mcatobj_options* o, int32_t v) {
  set_collect_multiword_matches_mcatrules_context(o->rules_context, v);
}
void set_count_scaling_mcatobj_options(mcatobj_options* o, int32_t level) {
  set_count_scaling_mcatrules_context(o->rules_context, level);
}
void set_reserved_flag_mcatobj_options(mcatobj_options* o, int32_t v) {
  o->rules_context->reserved_flag = v;
}
void set_threshold_mcatobj_options(mcatobj_options* o, float threshold) {
  set_threshold_mcatrules_context(o->rules_context, threshold);
}
void set_decode_entities_mcatobj_options(mcatobj_options* o, int32_t v) {
  o->rules_context->decode_entities = v;
}
void set_xml_text_variant_mcatobj_options(mcatobj_options* o, int32_t v) {
  set_xml_text_variant_mcatrules_context(o->rules_context, v);
}
int add_field_weight_mcatobj_options(mcatobj_options* o, const char* name, float weight) {
  return add_field_weight_mcatrules_context(o->rules_context, name, weight);
}
int add_paragraph_marker_mcatobj_options(mcatobj_options* o, const char* name) {
  return add_paragraph_marker_mcatrules_context(o->rules_context, name);
}
// Returns the context itself, not a copy, and takes no reference; it lives no longer than the
// options hold it.
mcatrules_context* get_rules_context_mcatobj_options(const mcatobj_options* o) {
  return o->rules_context;
}
// Only the first selected_count entries of this array are valid, since clearing the selection
// leaves old numbers behind.
d_int* get_selected_rules_mcatobj_options(const mcatobj_options* o) {
  return o->rules_context->selected_rules;
}
// passing_only and default_threshold belong to the options themselves and have no counterpart
// written in the rules context.
void set_passing_only_mcatobj_options(mcatobj_options* o, int32_t v) { o->passing_only = v; }
int32_t get_passing_only_mcatobj_options(const mcatobj_options* o) { return o->passing_only; }
void set_default_threshold_mcatobj_options(mcatobj_options* o, float threshold) {
  o->default_threshold = threshold;
}

namespace {

// The leading decimal number of text in the "C" locale, as atof reads it
// (0 when there is none).
float c_locale_float(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // std::from_chars takes neither leading blanks nor a plus sign, so both are stepped over first.
  // It stops at the first character that does not fit: " +1.5x" gives 1.5. Where it finds no
  // number or one out of range, v keeps its 0. Unlike atof it does not depend on the locale, so
  // the decimal sign stays a full stop.
  if (*text == '+') ++text;
  double v = 0;
  std::from_chars(text, text + std::strlen(text), v);
  return static_cast<float>(v);
}

}  // namespace

// Reads one weight per line as name:number, so "title:2.5" gives the field title the weight 2.5.
// The first line without a colon, or with nothing after it, ends the reading with 0; an empty line
// counts as such. Weights from the lines before it stay in the context. An empty file succeeds.
int load_field_weights_mcatobj_options(mcatobj_options* o, const char* path) {
  if (path == nullptr) return 0;
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char* line = nullptr;
  size_t room = 0;
  int result = 1;
  // getline allocates and enlarges the buffer itself, which is why it is freed once after the
  // loop, whichever way the loop was left.
  while (getline(&line, &room, f) >= 0) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    char* colon = std::strchr(line, ':');
    if (colon == nullptr || colon[1] == 0) {
      result = 0;
      break;
    }
    *colon = 0;
    // The colon was overwritten with a zero byte, so line now holds just the name, and the number
    // begins one byte after it.
    if (add_field_weight_mcatobj_options(o, line, c_locale_float(colon + 1)) == 0) {
      result = 0;
      break;
    }
  }
  std::free(line);
  // getline returns a negative value at the end of the file and on a read error alike; the
  // stream's error flag tells them apart and has to be read before the stream is closed.
  if (std::ferror(f)) result = 0;
  fclose_file(f);
  return result;
}

namespace {

// Looks up the name of category n through its offset into the shared names block. An unknown
// category, an object without names or an offset past the block gives an empty string rather than
// null, so the result can be stored directly.
const char* category_name(const mcatobj* object, uint32_t n) {
  if (n >= object->category_count || object->names == nullptr) return "";
  const uint32_t at = object->name_offsets[n];
  return at < object->names_size ? object->names + at : "";
}

}  // namespace

// The number found in the object's name index is the rule number to select, marked as picked
// directly. Returns 1 when the name was found, even if the rule had been selected before.
int select_by_name_mcatobj_options(mcatobj_options* o, const char* name, const mcatobj* object) {
  int found = 0;
  const uint32_t n =
      object->name_index != nullptr ? find_static_hash_string(name, object->name_index) : MV_NONE;
  if (n != MV_NONE) {
    select_rule_mcatrules_context(o->rules_context, n, 0);
    found = 1;
  }
  // Rewrites the names of the whole selection, not just the new one, because rules can also enter
  // it through the context without a name being stored. Afterwards selected_names[i] belongs to
  // selected_rules[i]. This runs for an unknown name too.
  for (uint32_t i = 0; i < o->rules_context->selected_count; ++i)
    set_d_strings(o->selected_names, i,
                  category_name(object, static_cast<uint32_t>(
                                            get_d_int(o->rules_context->selected_rules, i))));
  return found;
}

// Copies plain switches only. Whatever is not assigned here, such as the selection, the field
// weights and the paragraph markers, stays as it is in the target.
void copy_mcatobj_options(mcatobj_options* to, const mcatobj_options* from) {
  mcatrules_context* t = to->rules_context;
  const mcatrules_context* f = from->rules_context;
  t->record_match_details = f->record_match_details;
  t->record_positions = f->record_positions;
  t->scoring_method = f->scoring_method;
  t->method_set = f->method_set;
  t->uniform_matcher_option = f->uniform_matcher_option;
  t->report_all_hits = f->report_all_hits;
  to->passing_only = from->passing_only;
  to->default_threshold = from->default_threshold;
}

// ---- mcat_result ----

namespace {

// Frees a complete result or a partly built one, where the members not allocated are null.
void release_result_members(mcat_result* r, int32_t owner) {
  for (d_int* a :
       {r->result_rules, r->hit_spans, r->hit_token_spans, r->match_counts, r->ranked_match_counts,
        r->ranked_rule_values, r->rule_values, r->band_limits, r->matched_term_counts})
    free_d_int(a);
  for (d_int2* t :
       {r->match_spans, r->match_token_spans, r->ranked_match_spans, r->ranked_match_values,
        r->match_values, r->ranked_match_infos, r->match_infos, r->matched_terms})
    if (t != nullptr) free_d_int2(t);
  free_d_float(r->result_scores);
  if (r->span_scratch != nullptr) release_hash_long(r->span_scratch, owner);
  free_d_string(r->multiword_text);
  free_d_string(r->info_texts);
  if (r->band_sums != nullptr) free_d_float2(r->band_sums);
  mem_free(r);
}

}  // namespace

// A member added to the result needs three entries: its allocation here, its place in the list
// tested for null below, and its release in release_result_members.
mcat_result* new_mcat_result() {
  auto* r = static_cast<mcat_result*>(mem_calloc(sizeof(mcat_result)));
  if (r == nullptr) return nullptr;
  r->result_rules = new_d_int(1000);
  r->result_scores = new_d_float(1000);
  r->hit_spans = new_d_int(100);
  r->hit_token_spans = new_d_int(100);
  r->match_counts = new_d_int(100);
  r->match_spans = new_d_int2(100);
  r->match_token_spans = new_d_int2(100);
  r->ranked_match_counts = new_d_int(100);
  r->ranked_match_spans = new_d_int2(100);
  r->span_scratch = new_hash_long(1000);
  r->multiword_text = new_d_string(1000);
  r->ranked_rule_values = new_d_int(100);
  r->rule_values = new_d_int(100);
  r->ranked_match_values = new_d_int2(100);
  r->match_values = new_d_int2(100);
  r->ranked_match_infos = new_d_int2(100);
  r->match_infos = new_d_int2(100);
  r->info_texts = new_d_string(1000);
  r->band_count = 3;
  r->band_limits = new_d_int(3);
  r->band_sums = new_d_float2(30);
  r->matched_term_counts = new_d_int(100);
  r->matched_terms = new_d_int2(100);
  const void* members[] = {
      r->result_rules,        r->result_scores,       r->hit_spans,         r->hit_token_spans,
      r->match_counts,        r->match_spans,         r->match_token_spans, r->ranked_match_counts,
      r->ranked_match_spans,  r->span_scratch,        r->multiword_text,    r->ranked_rule_values,
      r->rule_values,         r->ranked_match_values, r->match_values,      r->ranked_match_infos,
      r->match_infos,         r->info_texts,          r->band_limits,       r->band_sums,
      r->matched_term_counts, r->matched_terms};
  for (const void* m : members)
    if (m == nullptr) {
      release_result_members(r, 0);
      return nullptr;
    }
  return r;
}

void free_mcat_result(mcat_result* r, int32_t owner) {
  if (r == nullptr || !ref_release_owned(r->refcount, r->owner, owner)) return;
  release_result_members(r, owner);
}

// The match counts must return to zero because record_matches_mcat_result goes on from the count
// it finds. The span and match arrays keep old values, which no longer matter once the counts are
// zero. info_length and info_texts are cleared together, as the length is the offset of the next
// label.
void reset_mcat_result(mcat_result* r) {
  zero_d_int(r->match_counts);
  r->result_count = 0;
  r->span_count = 0;
  r->info_length = 0;
  clear_d_string(r->info_texts);
}

// i is a rank in the result, not a rule number; a rank past the end gives MV_NONE.
uint32_t get_rule_mcat_result(const mcat_result* r, uint32_t i) {
  return i < r->result_count ? static_cast<uint32_t>(get_d_int(r->result_rules, i)) : MV_NONE;
}
uint32_t get_count_mcat_result(const mcat_result* r) { return r->result_count; }

void print_mcat_result(std::FILE* stream, const mcat_result* r) {
  std::fprintf(stream, "MCAT RESULT: %d\n", static_cast<int>(r->result_count));
  for (uint32_t i = 0; i < r->result_count; ++i)
    std::fprintf(stream, "%d\n", get_d_int(r->result_rules, i));
}

// A span takes two neighbouring entries: span 3 is at 6 and 7. k is not checked here and must be
// below span_count.
void get_hit_span_mcat_result(int32_t* first, int32_t* last, uint32_t k, const mcat_result* r) {
  *first = get_d_int(r->hit_spans, 2 * k);
  *last = get_d_int(r->hit_spans, 2 * k + 1);
}
void get_hit_token_span_mcat_result(int32_t* first, int32_t* last, uint32_t k,
                                    const mcat_result* r) {
  *first = get_d_int(r->hit_token_spans, 2 * k);
  *last = get_d_int(r->hit_token_spans, 2 * k + 1);
}
uint32_t get_match_count_mcat_result(const mcat_result* r, uint32_t i) {
  return static_cast<uint32_t>(get_d_int(r->match_counts, i));
}
void get_match_span_mcat_result(int32_t* first, int32_t* last, uint32_t i, uint32_t j,
                                const mcat_result* r) {
  *first = get_d_int2(r->match_spans, i, 2 * j);
  *last = get_d_int2(r->match_spans, i, 2 * j + 1);
}
void get_match_token_span_mcat_result(int32_t* first, int32_t* last, uint32_t i, uint32_t j,
                                      const mcat_result* r) {
  *first = get_d_int2(r->match_token_spans, i, 2 * j);
  *last = get_d_int2(r->match_token_spans, i, 2 * j + 1);
}
uint32_t get_rule_value_mcat_result(const mcat_result* r, uint32_t i) {
  return static_cast<uint32_t>(get_d_int(r->ranked_rule_values, i));
}
// The row for i can be missing, and is tested before the element is read; MV_NONE then stands for
// no value.
uint32_t get_match_value_mcat_result(const mcat_result* r, uint32_t i, uint32_t j) {
  if (get_row_d_int2(r->ranked_match_values, i) == nullptr) return MV_NONE;
  return static_cast<uint32_t>(get_d_int2(r->ranked_match_values, i, j));
}
// A recorded match without a label holds MV_NONE in place of an offset, so both a missing row and
// that mark give 0.
int has_match_info_mcat_result(const mcat_result* r, uint32_t i, uint32_t j) {
  if (get_row_d_int2(r->ranked_match_infos, i) == nullptr) return 0;
  return static_cast<uint32_t>(get_d_int2(r->ranked_match_infos, i, j)) != MV_NONE ? 1 : 0;
}
int get_match_info_mcat_result(d_string* text, const mcat_result* r, uint32_t i, uint32_t j) {
  if (has_match_info_mcat_result(r, i, j) == 0) return 0;
  const auto at = static_cast<uint32_t>(get_d_int2(r->ranked_match_infos, i, j));
  if (at < r->info_length) copy_d_string(text, get_d_string(r->info_texts) + at);
  return 0;
}
// matched_term_counts is kept by rule number, while i is a rank, so the rank is first turned into
// its rule through result_rules.
uint32_t get_matched_term_count_mcat_result(const mcat_result* r, uint32_t i) {
  if (i >= r->result_count) return 0;
  return static_cast<uint32_t>(
      get_d_int(r->matched_term_counts, static_cast<uint32_t>(get_d_int(r->result_rules, i))));
}
// The count is 0 for a rank out of range, so this one comparison checks both i and j.
uint32_t get_matched_term_mcat_result(const mcat_result* r, uint32_t i, uint32_t j) {
  if (j >= get_matched_term_count_mcat_result(r, i)) return MV_NONE;
  return static_cast<uint32_t>(
      get_d_int2(r->matched_terms, static_cast<uint32_t>(get_d_int(r->result_rules, i)), j));
}
uint32_t get_multiword_count_mcat_result(const mcat_result* r) { return r->multiword_count; }
const char* get_multiword_text_mcat_result(const mcat_result* r) {
  return get_d_string(r->multiword_text);
}

// Appends one hit to the overall span list and, when count_matches is set, also as match d of the
// candidate. The caller chooses d and keeps the candidate's count; this method raises span_count
// and info_length itself.
void record_match_mcat_result(mcat_result* r, const mcat_term_hits* term_hits,
                              const mcatrules* rules, const int32_t* hit, int32_t count_matches,
                              uint32_t candidate, uint32_t d) {
  const auto first_token = static_cast<uint32_t>(hit[HIT_FIRST_TOKEN]);
  const auto last_token = static_cast<uint32_t>(hit[HIT_LAST_TOKEN]);
  // token_offsets has two entries per token, its first and its last character position. A hit over
  // tokens 4 to 6 takes its start from entry 8 and its end from entry 13.
  const int32_t first = get_d_int(term_hits->token_offsets, 2 * first_token);
  const int32_t last = get_d_int(term_hits->token_offsets, 2 * last_token + 1);
  set_d_int(r->hit_spans, 2 * r->span_count, first);
  set_d_int(r->hit_spans, 2 * r->span_count + 1, last);
  set_d_int(r->hit_token_spans, 2 * r->span_count, hit[HIT_FIRST_TOKEN]);
  set_d_int(r->hit_token_spans, 2 * r->span_count + 1, hit[HIT_LAST_TOKEN]);
  if (count_matches) {
    const auto term = static_cast<uint32_t>(hit[HIT_TERM]);
    set_d_int2(r->match_spans, candidate, 2 * d, first);
    set_d_int2(r->match_spans, candidate, 2 * d + 1, last);
    set_d_int2(r->match_token_spans, candidate, 2 * d, hit[HIT_FIRST_TOKEN]);
    set_d_int2(r->match_token_spans, candidate, 2 * d + 1, hit[HIT_LAST_TOKEN]);
    const bool known = term < rules->term_count;
    set_d_int2(r->match_values, candidate, d,
               known && rules->term_number != nullptr
                   ? static_cast<int32_t>(rules->term_number[term])
                   : static_cast<int32_t>(MV_NONE));
    // Stays MV_NONE for an unknown or unlabelled term, which then takes the else branch below
    // along with offsets beyond the label bytes.
    const uint32_t label_at =
        known && rules->term_has_label != nullptr && rules->term_has_label[term] != 0
            ? rules->term_label_offset[term]
            : MV_NONE;
    if (label_at < rules->label_size) {
      const char* label = rules->label_bytes + label_at;
      // The length is limited to what remains of the label block, so a label without a closing
      // zero byte is not read past the block's end.
      const size_t n = strnlen(label, rules->label_size - label_at);
      // Labels lie one after another in info_texts, each closed by a zero byte, and the match
      // keeps the offset. With info_length 10 and the label "abc", the match stores 10, the text
      // fills 10 to 12, the zero byte goes to 13, and info_length becomes 14.
      set_d_int2(r->match_infos, candidate, d, static_cast<int32_t>(r->info_length));
      set_bytes_at_d_string(r->info_texts, r->info_length, label, n);
      set_bytes_at_d_string(r->info_texts, r->info_length + n, "", 1);
      r->info_length += static_cast<uint32_t>(n + 1);
    } else {
      set_d_int2(r->match_infos, candidate, d, static_cast<int32_t>(MV_NONE));
    }
  }
  ++r->span_count;
}

namespace {

// Decides whether a hit appears in the result: its term must be known and listed. Unless
// report_all_hits is set, the hit is also dropped when the term under its silence key is silent.
// That key is a separate word of the hit and need not equal its term; a key outside the rule set
// silences nothing.
bool reportable(const int32_t* hit, const mcatrules* rules, const mcatrules_context* ctx) {
  const auto term = static_cast<uint32_t>(hit[HIT_TERM]);
  if (term >= rules->term_count || rules->term_listed == nullptr || rules->term_listed[term] == 0)
    return false;
  if (ctx->report_all_hits || rules->term_silent == nullptr) return true;
  const auto key = static_cast<uint32_t>(hit[HIT_SILENCE_KEY]);
  return key >= rules->term_count || rules->term_silent[key] == 0;
}

}  // namespace

// Records the reportable hits of one rule under the given candidate. With groups present, the hits
// come from grouped_hits, and hits and hit_count are ignored.
void record_matches_mcat_result(mcat_result* r, uint32_t hit_count, const int32_t* hits,
                                int32_t count_matches, uint32_t rule, uint32_t candidate,
                                const mcat_term_hits* term_hits, const mcatrules* rules,
                                const mcatrules_context* ctx, uint32_t group_count,
                                const int32_t* group_sizes, const int32_t* grouped_hits) {
  const int32_t value = rule < rules->rule_count && rules->rule_number_value != nullptr
                            ? static_cast<int32_t>(rules->rule_number_value[rule])
                            : static_cast<int32_t>(MV_NONE);
  auto record_list = [&](uint32_t n, const int32_t* list) {
    // Numbering goes on from the stored count, so groups and repeated calls for a candidate append
    // instead of overwriting. With a count of 2 and groups of 3 and 1 reportable hits, the matches
    // get numbers 2, 3, 4 and then 5, and the count ends at 6.
    uint32_t d = count_matches ? static_cast<uint32_t>(get_d_int(r->match_counts, candidate)) : 0;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t* hit = list + HIT_WORDS * i;
      // A hit left out does not use up a number, so the candidate's matches stay without gaps.
      if (!reportable(hit, rules, ctx)) continue;
      record_match_mcat_result(r, term_hits, rules, hit, count_matches, candidate, d);
      if (count_matches) ++d;
    }
    if (count_matches) set_d_int(r->match_counts, candidate, static_cast<int32_t>(d));
    set_d_int(r->rule_values, candidate, value);
  };
  if (group_count > 0) {
    const int32_t* at = grouped_hits;
    for (uint32_t g = 0; g < group_count; ++g) {
      const auto n = static_cast<uint32_t>(group_sizes[g]);
      record_list(n, at);
      // The groups lie back to back; sizes count hits, while the pointer moves in words, HIT_WORDS
      // for each hit.
      at += HIT_WORDS * n;
    }
  } else {
    record_list(hit_count, hits);
  }
}

namespace {

// Orders by start, then by end, which puts equal spans next to each other as the removal of
// duplicates needs. Comparing instead of subtracting avoids overflow for values far apart.
int compare_spans(const void* a, const void* b) {
  const auto* x = static_cast<const int32_t*>(a);
  const auto* y = static_cast<const int32_t*>(b);
  if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
  if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
  return 0;
}

}  // namespace

// Sorts the character spans and drops repeats in place: (5,9), (0,3), (5,9) becomes (0,3), (5,9)
// and returns 2. Only hit_spans is rearranged; hit_token_spans stays in recording order, so equal
// positions in the two need not belong together afterwards.
uint32_t sort_spans_mcat_result(mcat_result* r) {
  if (r->span_count < 2) return r->span_count;
  int32_t* s = r->hit_spans->data;
  sort_records(s, r->span_count, 2 * sizeof(int32_t), compare_spans, nullptr);
  // The first span is kept from the start. Each later one is compared with the last kept, and
  // since kept never exceeds i, a write cannot reach a span still to be read.
  uint32_t kept = 1;
  for (uint32_t i = 1; i < r->span_count; ++i)
    if (s[2 * i] != s[2 * (kept - 1)] || s[2 * i + 1] != s[2 * (kept - 1) + 1]) {
      s[2 * kept] = s[2 * i];
      s[2 * kept + 1] = s[2 * i + 1];
      ++kept;
    }
  r->span_count = kept;
  return kept;
}

// ---- rule_term_list ----

rule_term_list* new_rule_term_list() {
  auto* l = static_cast<rule_term_list*>(mem_calloc(sizeof(rule_term_list)));
  if (l == nullptr) return nullptr;
  l->entry_terms = new_d_int(1000);
  l->entry_occurrences = new_d_int(1000);
  l->entry_weight_numbers = new_d_int(1000);
  l->entry_stored = new_d_int(1000);
  l->entry_offsets = new_d_int(1000);
  l->stored_hits = new_d_int(1000);
  if (l->entry_terms == nullptr || l->entry_occurrences == nullptr ||
      l->entry_weight_numbers == nullptr || l->entry_stored == nullptr ||
      l->entry_offsets == nullptr || l->stored_hits == nullptr) {
    free_rule_term_list(l, 0);
    return nullptr;
  }
  return l;
}

void free_rule_term_list(rule_term_list* l, int32_t owner) {
  if (l == nullptr || !ref_release_owned(l->refcount, l->owner, owner)) return;
  for (d_int* a : {l->entry_terms, l->entry_occurrences, l->entry_weight_numbers, l->entry_stored,
                   l->entry_offsets, l->stored_hits})
    free_d_int(a);
  mem_free(l);
}

// Setting both counts to zero is enough, since new entries write their fields anew; the storage is
// kept for reuse.
void reset_rule_term_list(rule_term_list* l) {
  l->entry_count = 0;
  l->stored_words = 0;
}

// Compares the term with the last entry only, so hits of a term must arrive together to share one
// entry. Stored hits of terms 7, 7, 4, 7 make three entries with 2, 1 and 1 occurrences, whose
// offsets are 0, 2 and 3 times HIT_WORDS. Returns 0 when storage could not grow.
int add_hit_rule_term_list(rule_term_list* l, uint32_t term, const int32_t* hit, int32_t store) {
  auto store_hit = [&] {
    if (set_range_d_int(l->stored_hits, l->stored_words, HIT_WORDS, hit) == 0) return false;
    l->stored_words += HIT_WORDS;
    return true;
  };
  if (l->entry_count > 0 &&
      static_cast<uint32_t>(get_d_int(l->entry_terms, l->entry_count - 1)) == term) {
    const uint32_t e = l->entry_count - 1;
    // Occurrences count every hit, entry_stored only those whose record was kept. The weight
    // number stays that of the hit that opened the entry.
    add_to_d_int(l->entry_occurrences, e, 1);
    if (store) {
      if (!store_hit()) return 0;
      add_to_d_int(l->entry_stored, e, 1);
    }
    return 1;
  }
  const uint32_t e = l->entry_count;
  if (set_d_int(l->entry_terms, e, static_cast<int32_t>(term)) == nullptr ||
      set_d_int(l->entry_occurrences, e, 1) == nullptr ||
      set_d_int(l->entry_weight_numbers, e, hit[HIT_WEIGHT_NUMBER]) == nullptr ||
      set_d_int(l->entry_stored, e, 0) == nullptr)
    return 0;
  if (store) {
    // The offset is in words and is taken before the hit is written, so it points at the entry's
    // first record.
    if (set_d_int(l->entry_offsets, e, static_cast<int32_t>(l->stored_words)) == nullptr ||
        !store_hit())
      return 0;
    set_d_int(l->entry_stored, e, 1);
  }
  // Raised last, so an entry whose writes failed part way is not counted and its place is reused.
  ++l->entry_count;
  return 1;
}

// Derives the marker names from the paragraph tokenizer's own pattern by walking the paths through
// its automaton and turning the label of each path into a name.
void set_paragraph_markers_to_ignore_tag_mcatrules_context(mcatrules_context* c,
                                                           const mcatrules* rules) {
  // Set before the checks below, so the flag also records an attempt that found no tokenizer or no
  // markers.
  c->markers_initialized = 1;
  if (rules == nullptr || rules->paragraph_tokenizer == nullptr) return;
  // The paragraph separators are the patterns of the tokenizer's matcher.
  const fpat* pattern = rules->paragraph_tokenizer->pattern;
  FSOBJECT* fso = pattern != nullptr ? pattern->match_fso : nullptr;
  if (fso == nullptr || fso->type != AT_L13_TAG) {
    p_throwf_at(MV_ERROR, "vizev/src/mvtcat/mcatrules/mcat_context", 338,
                "set_paragraph_markers_to_ignore_tag_mcatrules_context",
                "FSO in paragraph FPAT must be of type AT_L13\n");
    // Covers the case that p_throwf_at returns: without an automaton there is nothing to walk.
    if (fso == nullptr) return;
  }
  owner_ptr<tr_lt113_paths, free_tr_lt113_paths> paths(new_tr_lt113_paths(1000, fso));
  d_string* label = new_d_string(64);
  d_string* scratch = new_d_string(16);
  bool found = false;
  if (paths && label != nullptr && scratch != nullptr && fso->nb_states > 0) {
    std::string marker;
    for (uint32_t v = first_tr_lt113_paths(paths.get(), fso, 0); v != MV_NONE;
         v = next_tr_lt113_paths(paths.get(), fso)) {
      // Paths deeper than 1000, the size given when the path object was created, are passed over;
      // the walk goes on with the next one.
      if (paths->depth > 1000) continue;
      dstring_of_tr_lt113_paths(label, scratch, paths.get(), fso, "", "");
      const char* s = get_d_string(label);
      marker.clear();
      size_t at = 0;
      // Reading from the end turns the label round while dropping the tag characters, so ">vid/<"
      // gives "div".
      for (size_t i = length_d_string(label); i-- > 0;) {
        const char ch = s[i];
        if (ch == '<' || ch == '>' || ch == '/') continue;
        if (ch == ' ') {
          // A blank restarts the name, so what stands before the label's first blank wins. For "a
          // bcd" the scan collects "dcb", restarts, and overwrites the first character with "a".
          at = 0;
          continue;
        }
        if (at < marker.size())
          marker[at] = ch;
        else
          marker.push_back(ch);
        ++at;
      }
      // Cuts off what an earlier, longer word left behind the write position: "acb" becomes "a" in
      // the example above.
      marker.resize(at);
      add_paragraph_marker_mcatrules_context(c, marker.c_str());
      found = true;
    }
  }
  // Freed by hand, unlike paths, which its owner_ptr releases; a return added between their
  // creation and this point would have to free them too.
  free_d_string(label);
  free_d_string(scratch);
  // Marker handling is switched on only if the walk yielded at least one path; otherwise the flag
  // keeps its former value.
  if (found) c->paragraph_markers_active = 1;
}
