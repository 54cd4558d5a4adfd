/*
 * Runs the rules of category objects over a text or document and turns the rule result into a list
 * of categories read by position. The categorizing entries fill `rule_result`, then `fill_result`
 * writes one slot per kept category and sets `order` and `count`. Accessors go from position to
 * slot through `order`, and on to a rank in the rule result through `result_ranks` when they need
 * matches. Merging several objects bypasses `fill_result` and sets only part of the record. The
 * buffers are reused from call to call, so `count` decides which entries are valid.
 */
#include "mvtcat/catrun/mcatobj_result.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mvltk/xml_reader.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/categorize_mcatrules.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcat_document.h"
#include "mvtcat/catrun/mcat_engine.h"

namespace {

// Also serves a half-built record from `new_mcatobj_result`: members not reached there are still
// null from mem_calloc, so the free functions are handed null pointers in that case.
void release_members(mcatobj_result* r, int32_t owner) {
  free_d_int(r->ids);
  free_d_int(r->name_offsets);
  free_d_string(r->names);
  for (uint32_t k = 0; k < MCATOBJ_METADATA_FIELDS; ++k) {
    free_d_int(r->metadata_offsets[k]);
    free_d_string(r->metadata_texts[k]);
  }
  free_d_int(r->order);
  free_d_float(r->category_scores);
  free_d_int(r->passes);
  free_d_int(r->result_ranks);
  free_mcat_result(r->rule_result, owner);
  mem_free(r);
}

// The order of this table fixes the field numbers: the metadata accessors below pass 0 for
// Description up to 7 for RuleStatus, so both must change together.
const static_d_strings* metadata_of(const mcatobj* o, uint32_t k) {
  const static_d_strings* lists[MCATOBJ_METADATA_FIELDS] = {
      o->Description, o->UniqueCategoryID, o->Comments,         o->RelatedLinks,
      o->Author,      o->CreationDate,     o->ModificationDate, o->RuleStatus};
  return lists[k];
}

// Appends the text and its NUL; returns its offset.
int32_t append_text(d_string* s, const char* text) {
  // Offsets are stored instead of pointers because the buffer may move as it grows. Once "art" and
  // its NUL are in an empty buffer, the next text starts at 4.
  const auto at = static_cast<int32_t>(length_d_string(s));
  cat_bytes_d_string(s, text, std::strlen(text) + 1);
  return at;
}

// Fills the result from the ranks of its rule result. `with_metadata`:
// the metadata texts of the object (else every offset marked absent).
uint32_t fill_result(mcatobj_result* r, const mcatobj* o, const mcatobj_options* options,
                     uint32_t rank_count, bool with_metadata) {
  const mcat_result* rr = r->rule_result;
  const bool scoring = options->rules_context->scoring_method != 0;
  clear_d_string(r->names);
  for (uint32_t k = 0; k < MCATOBJ_METADATA_FIELDS; ++k) clear_d_string(r->metadata_texts[k]);
  uint32_t s = 0;
  // p counts ranks in the rule result and s counts written slots. They drift apart as soon as a
  // rank is skipped: with rank 1 of three suppressed, slots 0 and 1 hold ranks 0 and 2.
  for (uint32_t p = 0; p < rank_count && p < rr->result_count; ++p) {
    const auto rule = static_cast<uint32_t>(get_d_int(rr->result_rules, p));
    // The cast to unsigned turns a negative rule number into a huge one, so this single test
    // covers both ends of the range.
    if (rule >= o->rule_category_count) continue;
    const uint32_t c = o->category_of_rule[rule];
    if (c >= o->category_count) continue;
    if (o->suppressed != nullptr && c < o->rule_category_count && o->suppressed[c] != 0) continue;
    set_d_int(r->ids, s, o->category_ids[c]);
    set_d_int(r->name_offsets, s, append_text(r->names, o->names + o->name_offsets[c]));
    for (uint32_t k = 0; k < MCATOBJ_METADATA_FIELDS; ++k) {
      const static_d_strings* list = with_metadata ? metadata_of(o, k) : nullptr;
      // The absent mark has to be written as well, since the offset arrays are not cleared and
      // could still hold values of an earlier call.
      int32_t at = static_cast<int32_t>(MV_NONE);
      if (list != nullptr) {
        const char* text = get_static_d_strings(c, list);
        // A missing text is stored as an empty one; `metadata_at` gives null for both.
        at = append_text(r->metadata_texts[k], text != nullptr ? text : "");
      }
      set_d_int(r->metadata_offsets[k], s, at);
    }
    set_d_int(r->result_ranks, s, static_cast<int32_t>(p));
    // Without scoring each category gets score 0 and counts as passed.
    float score = 0;
    int32_t passes = 1;
    if (scoring) {
      const float raw = get_value_d_float(rr->result_scores, p);
      score = raw;
      // With weight_base 2, bias 0.5, factor 3 and a raw score of 4 the result is 2 * 0.5 + 4 * 3
      // = 13. The threshold below is compared with this weighted score, not the raw one.
      if (o->has_weights)
        score = static_cast<float>(o->weight_base) * get_value_d_float(o->bias, c) +
                raw * get_value_d_float(o->factor, c);
      if (o->has_thresholds) {
        float t = get_value_d_float(o->thresholds, c);
        // Zero or NaN means that the category has no threshold of its own, so a threshold of
        // exactly 0 cannot be set for a single category while a default or fallback is nonzero.
        if (t == 0.0F || std::isnan(t)) t = options->default_threshold;
        if (t == 0.0F) t = o->fallback_threshold;
        // Written as a negated comparison so that a NaN score, or a NaN default threshold, fails
        // instead of passing.
        if (!(score >= t)) passes = 0;
      }
    }
    set_d_float(r->category_scores, s, score);
    set_d_int(r->passes, s, passes);
    set_d_int(r->order, s, static_cast<int32_t>(s));
    ++s;
  }
  // Here `order` already maps each position to the slot of the same number, so the categories stay
  // in rule result order and `passing_only` has no effect.
  if (!(o->has_weights && scoring)) {
    r->count = s;
    return s;
  }
  // Higher scores first; a NaN score after every number.
  std::vector<uint32_t> slots(s);
  for (uint32_t i = 0; i < s; ++i) slots[i] = i;
  const float* scores = data_d_float(r->category_scores);
  // The NaN branch is needed because stable_sort requires a consistent ordering, which a plain >
  // does not give once NaN occurs. Scores 2, NaN, 5 come out as 5, 2, NaN; equal scores keep their
  // rule result order.
  std::stable_sort(slots.begin(), slots.end(), [&](uint32_t a, uint32_t b) {
    const bool na = std::isnan(scores[a]);
    const bool nb = std::isnan(scores[b]);
    if (na || nb) return !na && nb;
    return scores[a] > scores[b];
  });
  uint32_t n = 0;
  // Only `order` is rewritten; the slots stay where they are. If slots 0, 1, 2 score 1, 9, 4 and
  // slot 0 fails, `passing_only` gives order 1, 2 and count 2. Entries of `order` past the count
  // are leftovers.
  for (uint32_t slot : slots)
    if (!options->passing_only || get_d_int(r->passes, slot) == 1)
      set_d_int(r->order, n++, static_cast<int32_t>(slot));
  r->count = n;
  return n;
}

// The slot at a position, or MV_NONE beyond the count.
uint32_t slot_at(const mcatobj_result* r, uint32_t i) {
  // The count is tested first because `order` may be longer than the current result.
  return i < r->count ? static_cast<uint32_t>(get_d_int(r->order, i)) : MV_NONE;
}

// Common path of the eight metadata accessors. The offset is checked against the current length of
// the field's text before it is used. The pointer leads into the result's own buffer, so it must
// not be kept across the next categorizing call or the release.
const char* metadata_at(const mcatobj_result* r, uint32_t i, uint32_t k) {
  const uint32_t slot = slot_at(r, i);
  if (slot == MV_NONE) return nullptr;
  const auto at = static_cast<uint32_t>(get_d_int(r->metadata_offsets[k], slot));
  if (at == MV_NONE || at >= length_d_string(r->metadata_texts[k])) return nullptr;
  const char* text = get_d_string(r->metadata_texts[k]) + at;
  return *text != '\0' ? text : nullptr;
}

}  // namespace

mcatobj_result* new_mcatobj_result() {
  auto* r = static_cast<mcatobj_result*>(mem_calloc(sizeof(mcatobj_result)));
  if (r == nullptr) return nullptr;
  // Each step runs only while the earlier ones succeeded, so after the first failure the remaining
  // members stay null and a single check at the end is enough.
  bool ok = (r->ids = new_d_int(100)) != nullptr;
  ok = ok && (r->name_offsets = new_d_int(100)) != nullptr;
  ok = ok && (r->names = new_d_string(1000)) != nullptr;
  for (uint32_t k = 0; k < MCATOBJ_METADATA_FIELDS; ++k) {
    ok = ok && (r->metadata_offsets[k] = new_d_int(100)) != nullptr;
    ok = ok && (r->metadata_texts[k] = new_d_string(1000)) != nullptr;
  }
  ok = ok && (r->order = new_d_int(100)) != nullptr;
  ok = ok && (r->category_scores = new_d_float(100)) != nullptr;
  ok = ok && (r->passes = new_d_int(100)) != nullptr;
  ok = ok && (r->result_ranks = new_d_int(100)) != nullptr;
  ok = ok && (r->rule_result = new_mcat_result()) != nullptr;
  if (!ok) {
    release_members(r, 0);
    return nullptr;
  }
  return r;
}

void free_mcatobj_result(mcatobj_result* r, int32_t owner) {
  // The members go only when ref_release_owned reports that the record is to be released;
  // otherwise other holders still use it.
  if (r == nullptr || !ref_release_owned(r->refcount, r->owner, owner)) return;
  release_members(r, owner);
}

mcatobj_context* new_mcatobj_context() {
  // The engine first: its set-up check may end the call through the
  // handler, before the record is held.
  mcat_engine* engine = new_mcat_engine();
  auto* c = static_cast<mcatobj_context*>(mem_calloc(sizeof(mcatobj_context)));
  if (c == nullptr) {
    // The engine is not yet linked to a record, so it has to be released by itself here.
    free_mcat_engine(engine, 0);
    return nullptr;
  }
  c->engine = engine;
  c->options = new_mcatobj_options();
  c->document_holder = new_mcat_document_input();
  // A null engine is noticed only at this point, together with the other two members. Whatever was
  // made is released with owner 0, then the record itself.
  if (c->engine == nullptr || c->options == nullptr || c->document_holder == nullptr) {
    free_mcat_engine(c->engine, 0);
    free_mcatobj_options(c->options, 0);
    free_mcat_document_input(c->document_holder, 0);
    mem_free(c);
    return nullptr;
  }
  return c;
}

void free_mcatobj_context(mcatobj_context* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  free_mcat_engine(c->engine, owner);
  free_mcatobj_options(c->options, owner);
  free_mcat_document_input(c->document_holder, owner);
  mem_free(c);
}

uint32_t categorize_text_mcatobj_with_option(mcatobj_result* r, const char* text, const mcatobj* o,
                                             mcatobj_options* options, mcatobj_context* context,
                                             int32_t option) {
  if (o == nullptr || o->rules == nullptr) return 0;
  // Any nonzero option becomes 1. Term weights and case map come from the object, while the
  // scoring method is the one already set in the options: unlike `categorize_mcatobj`, this path
  // does not fall back on the rule set's default.
  categorize_text_mcatrules_with_option(r->rule_result, text, o->rules, options->rules_context,
                                        context->engine, option != 0 ? 1 : 0, o->term_weights,
                                        o->case_map);
  return fill_result(r, o, options, r->rule_result->result_count, false);
}

uint32_t categorize_text_mcatobj(mcatobj_result* r, const char* text, const mcatobj* o,
                                 mcatobj_options* options, mcatobj_context* context) {
  return categorize_text_mcatobj_with_option(r, text, o, options, context, 1);
}

uint32_t categorize_text_mcatobj_option0(mcatobj_result* r, const char* text, const mcatobj* o,
                                         mcatobj_options* options, mcatobj_context* context) {
  return categorize_text_mcatobj_with_option(r, text, o, options, context, 0);
}

uint32_t categorize_mcatobj(mcatobj_result* r, mcat_document_input* holder, const mcatobj* o,
                            mcatobj_options* options, mcatobj_context* context) {
  if (o == nullptr || o->rules == nullptr) return 0;
  mcatrules_context* rc = options->rules_context;
  // When no method was chosen, the rule set's default is put into the caller's options, not into a
  // copy, before the rules run.
  if (!rc->method_set)
    set_scoring_method_mcatobj_options(options,
                                       static_cast<int32_t>(o->rules->default_scoring_mode));
  const uint32_t k =
      categorize_mcatrules(r->rule_result, holder->document, o->rules, rc, context->engine,
                           o->case_map, 0, o->punctuation_map, o->term_weights);
  // `k` limits the ranks looked at, and `fill_result` also stops at the rule result's own count.
  return fill_result(r, o, options, k, true);
}

// Collects the categories of each object first and writes the merged list afterwards. Suppression,
// weights and thresholds are not applied here, so the order follows the raw scores. Scores, pass
// marks, metadata and ranks of the result are not written, and accessors for them do not describe
// the merged positions.
uint32_t categorize_with_mcatobjs(mcatobj_result* r, xml_reader* reader, int32_t method,
                                  uint32_t count, const mcatobj* const* objects,
                                  mcatobj_context* context) {
  if (r == nullptr || context == nullptr || (count > 0 && objects == nullptr)) return 0;
  // Emptied before anything can fail, so a return of 0 further down leaves no old positions
  // visible.
  r->count = 0;
  clear_d_string(r->names);
  // The method goes into the context's own options, where it remains after the call.
  set_scoring_method_mcatobj_options(context->options, method);
  mcat_document_own document(new_mcat_document());
  if (!document) return 0;
  // The given parse stands in for the document's own reader while it is
  // categorized.
  xml_reader* own = document->reader;
  if (reader != nullptr) document->reader = reader;
  // The object index is kept with the rule number because rule numbers have meaning only within
  // their own object.
  struct triple {
    uint32_t object;
    int32_t rule;
    float score;
  };
  std::vector<triple> triples;
  triples.reserve(99);
  mcat_result* rr = r->rule_result;
  for (uint32_t j = 0; j < count; ++j) {
    const mcatobj* o = objects[j];
    if (o == nullptr || o->rules == nullptr) continue;
    const uint32_t n =
        categorize_mcatrules(rr, document.get(), o->rules, context->options->rules_context,
                             context->engine, nullptr, 0, nullptr, o->term_weights);
    // The ranks are copied out at once, since the next object overwrites the same rule result.
    for (uint32_t k = 0; k < n && k < rr->result_count; ++k)
      triples.push_back({j, get_d_int(rr->result_rules, k),
                         method != 0 ? get_value_d_float(rr->result_scores, k) : 0.0F});
  }
  // Must come before `document` goes out of scope, so that the caller's reader is no longer
  // attached when the document is released.
  document->reader = own;
  // If object 0 gives scores 3 and 1 and object 1 gives 2, the order is 3, 2, 1. With method 0 all
  // scores are 0, so the stable sort leaves the collected order as it is.
  std::stable_sort(triples.begin(), triples.end(),
                   [](const triple& a, const triple& b) { return a.score > b.score; });
  uint32_t i = 0;
  for (const triple& t : triples) {
    const mcatobj* o = objects[t.object];
    const auto rule = static_cast<uint32_t>(t.rule);
    // Unlike in `fill_result`, a rule without a known category keeps its position, with MV_NONE as
    // id and an empty name, so the returned total equals the number of collected entries.
    const uint32_t c = rule < o->rule_category_count ? o->category_of_rule[rule] : MV_NONE;
    const bool known = c < o->category_count;
    set_d_int(r->ids, i, known ? o->category_ids[c] : static_cast<int32_t>(MV_NONE));
    set_d_int(r->name_offsets, i,
              append_text(r->names, known ? o->names + o->name_offsets[c] : ""));
    set_d_int(r->order, i, static_cast<int32_t>(i));
    ++i;
  }
  r->count = i;
  return i;
}

category_document* new_category_document() {
  // The context (and its engine) first, for the same reason.
  mcatobj_context* context = new_mcatobj_context();
  auto* d = static_cast<category_document*>(mem_calloc(sizeof(category_document)));
  if (d == nullptr) {
    free_mcatobj_context(context, 0);
    return nullptr;
  }
  d->context = context;
  d->text = new_d_string(1000);
  // This holder and these options are separate from the ones that the context made for itself.
  d->holder = new_mcat_document_input();
  d->options = new_mcatobj_options();
  d->result = new_mcatobj_result();
  // The context made at the start is checked only here, with the other members.
  if (d->text == nullptr || d->holder == nullptr || d->options == nullptr ||
      d->context == nullptr || d->result == nullptr) {
    free_category_document(d, d->owner);
    return nullptr;
  }
  return d;
}

void free_category_document(category_document* d, int32_t owner) {
  if (d == nullptr || !ref_release_owned(d->refcount, d->owner, owner)) return;
  free_d_string(d->text);
  free_mcat_document_input(d->holder, owner);
  free_mcatobj_options(d->options, owner);
  free_mcatobj_context(d->context, owner);
  free_mcatobj_result(d->result, owner);
  mem_free(d);
}

void reset_category_document(category_document* d) {
  d->is_xml = 0;
  clear_d_string(d->text);
  set_format_mcat_document_input(d->holder, "txt");
  set_text_mcat_document_input(d->holder, "");
  // The holder's document may have no reader, hence the test.
  if (d->holder->document->reader != nullptr) reset_xml_reader(d->holder->document->reader);
}

int set_text_category_document(category_document* d, const char* text) {
  // Cleared before the copy, so even a failed copy leaves the document marked as not prepared.
  d->prepared = 0;
  return copy_d_string(d->text, text != nullptr ? text : "") != nullptr ? 1 : 0;
}

void set_format_category_document(category_document* d, const char* name) {
  // The comparison is case-sensitive, so "Xml" gives 0, as does a null name.
  d->is_xml = name != nullptr && (std::strcmp(name, "xml") == 0 || std::strcmp(name, "XML") == 0);
}

uint32_t get_id_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  const uint32_t slot = slot_at(r, i);
  return slot == MV_NONE ? MV_NONE : static_cast<uint32_t>(get_d_int(r->ids, slot));
}

// The name lies in the result's own buffer and is valid until the next categorizing call or the
// release.
const char* get_name_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  const uint32_t slot = slot_at(r, i);
  if (slot == MV_NONE) return nullptr;
  return get_d_string(r->names) + get_d_int(r->name_offsets, slot);
}

// The number passed here and in the seven accessors below is the field's place in the table of
// `metadata_of`.
const char* get_description_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  return metadata_at(r, i, 0);
}
const char* get_unique_category_id_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  return metadata_at(r, i, 1);
}
const char* get_comments_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  return metadata_at(r, i, 2);
}
const char* get_related_links_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  return metadata_at(r, i, 3);
}
const char* get_author_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  return metadata_at(r, i, 4);
}
const char* get_creation_date_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  return metadata_at(r, i, 5);
}
const char* get_modification_date_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  return metadata_at(r, i, 6);
}
const char* get_rule_status_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  return metadata_at(r, i, 7);
}

float get_score_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  const uint32_t slot = slot_at(r, i);
  return slot == MV_NONE ? 0.0F : get_value_d_float(r->category_scores, slot);
}

void get_score_into_mcatobj_result(float* score, const mcatobj_result* r, uint32_t i) {
  *score = 0;
  *score = get_score_mcatobj_result(r, i);
}

int32_t get_passed_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  const uint32_t slot = slot_at(r, i);
  // Beyond the count the answer is the same 1 that `fill_result` writes when no threshold applies.
  return slot == MV_NONE ? 1 : get_d_int(r->passes, slot);
}

namespace {
// The rank in the rule result of the position's category.
uint32_t rank_at(const mcatobj_result* r, uint32_t i) {
  // Two steps are needed because sorting and skipping both shift the numbers. If rank 1 was
  // suppressed, slot 1 holds rank 2; if that slot then sorts first, position 0 leads to rank 2.
  const uint32_t slot = slot_at(r, i);
  return slot == MV_NONE ? MV_NONE : static_cast<uint32_t>(get_d_int(r->result_ranks, slot));
}
}  // namespace

uint32_t get_match_count_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  const uint32_t rank = rank_at(r, i);
  return rank == MV_NONE ? 0 : get_match_count_mcat_result(r->rule_result, rank);
}

void get_match_span_mcatobj_result(int32_t* first, int32_t* last, const mcatobj_result* r,
                                   uint32_t i, uint32_t j) {
  *first = 0;
  *last = 0;
  const uint32_t rank = rank_at(r, i);
  if (rank != MV_NONE) get_match_span_mcat_result(first, last, rank, j, r->rule_result);
}

uint32_t get_matched_term_count_mcatobj_result(const mcatobj_result* r, uint32_t i) {
  const uint32_t rank = rank_at(r, i);
  return rank == MV_NONE ? 0 : get_matched_term_count_mcat_result(r->rule_result, rank);
}

int32_t get_matched_term_mcatobj_result(const mcatobj_result* r, uint32_t i, uint32_t j) {
  const uint32_t rank = rank_at(r, i);
  if (rank == MV_NONE) return -1;
  // The rule result reports a missing term as MV_NONE, which becomes -1 for callers of this
  // accessor.
  const uint32_t term = get_matched_term_mcat_result(r->rule_result, rank, j);
  return term == MV_NONE ? -1 : static_cast<int32_t>(term);
}

// Only the rule result is reset; the count, ids, names and scores of the positions stay as they
// were.
void reset_matches_mcatobj_result(mcatobj_result* r) { reset_mcat_result(r->rule_result); }

uint32_t get_match_category_mcatobj_result(const mcatobj_result* r, uint32_t k) {
  // Passes the rule's number on as it is, without the mapping through `category_of_rule` that
  // `fill_result` makes, so it is not to be compared with the ids of the positions.
  return get_rule_mcat_result(r->rule_result, k);
}

void get_hit_span_mcatobj_result(int32_t* first, int32_t* last, const mcatobj_result* r,
                                 uint32_t k) {
  *first = 0;
  *last = 0;
  get_hit_span_mcat_result(first, last, k, r->rule_result);
}

uint32_t get_multiword_count_mcatobj_result(const mcatobj_result* r) {
  return get_multiword_count_mcat_result(r->rule_result);
}
const char* get_multiword_text_mcatobj_result(const mcatobj_result* r) {
  return get_multiword_text_mcat_result(r->rule_result);
}
uint32_t get_match_total_mcatobj_result(const mcatobj_result* r) {
  // Counts all ranks, including those that `fill_result` skipped, so it can be larger than the
  // number of positions.
  return r->rule_result->result_count;
}
// The pointer is lent: the rule result still belongs to r and is released with it.
mcat_result* get_matches_mcatobj_result(const mcatobj_result* r) { return r->rule_result; }
float get_match_score_mcatobj_result(const mcatobj_result* r, uint32_t k) {
  // This is the score before weighting, and k is not checked here against the number of ranks.
  return get_value_d_float(r->rule_result->result_scores, k);
}
