// Concept results: the record, the reported order, frequency scores and the
// accessors.
#include "mvtcat/concepts/concepts_result.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvdt/object_pool.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtcat/catrun/relevance.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tx/tx_data.h"

// Returns a complete result or null. The record starts zeroed, so free_concepts_result can take
// apart a half-built one by looking at which pointers are set.
concepts_result* new_concepts_result(const concepts* set) {
  auto* r = static_cast<concepts_result*>(mem_calloc(sizeof(concepts_result)));
  if (r == nullptr) return nullptr;
  // A set with a tagger gives a result whose names, texts and offsets come from the tagger state.
  // The accessors test tagger_state_ref before they look at the order or the matches.
  if (set != nullptr && set->hntagger_ != nullptr) {
    r->tagger_state_ref = new_tagger_state(set->hntagger_);
    if (r->tagger_state_ref == nullptr) {
      free_concepts_result(r, 0);
      return nullptr;
    }
    // The result's own hold on the state, given up in free_concepts_result.
    ++r->tagger_state_ref->refcount;
  }
  r->match_state = new_mcat_work();
  r->order = new_d_int(100);
  r->score_keys = new_hash_string(251, 0);
  r->mapped_spans = new_d_int(100);
  r->nested_entries = new_d_int(100);
  r->mapped_nested_spans = new_d_int(100);
  r->nested_parents = new_d_int(100);
  r->scores = new_d_float(100);
  r->kept = new_d_int(100);
  r->condition_index = new_d_int(10);
  r->condition_infos = new_d_strings(10);
  r->relation_concepts = new_d_int(100);
  r->relation_arg_counts = new_d_int(100);
  r->relation_lengths = new_d_int(100);
  r->relation_args = new_d_int2(100);
  r->relation_token_spans = new_d_int(200);
  r->relation_char_spans = new_d_int(200);
  r->arg_token_spans = new_d_int(200);
  r->arg_char_spans = new_d_int(200);
  r->arg_concepts = new_d_int(100);
  r->arg_info_offsets = new_d_int(100);
  r->arg_info_text = new_d_string(1000);
  // The allocations above are not checked one by one; the two tests here catch a null among them
  // before any array is used.
  if (r->relation_concepts == nullptr || r->relation_arg_counts == nullptr ||
      r->relation_lengths == nullptr || r->relation_args == nullptr ||
      r->relation_token_spans == nullptr || r->relation_char_spans == nullptr ||
      r->arg_token_spans == nullptr || r->arg_char_spans == nullptr || r->arg_concepts == nullptr ||
      r->arg_info_offsets == nullptr || r->arg_info_text == nullptr) {
    free_concepts_result(r, 0);
    return nullptr;
  }
  if (r->match_state == nullptr || r->order == nullptr || r->score_keys == nullptr ||
      r->mapped_spans == nullptr || r->nested_entries == nullptr ||
      r->mapped_nested_spans == nullptr || r->nested_parents == nullptr || r->scores == nullptr ||
      r->kept == nullptr || r->condition_index == nullptr || r->condition_infos == nullptr) {
    free_concepts_result(r, 0);
    return nullptr;
  }
  return r;
}

// Accepts null. When ref_release_owned does not grant the release, nothing is freed and the record
// stays usable for its other holders.
void free_concepts_result(concepts_result* r, int32_t owner) {
  if (r == nullptr || !ref_release_owned(r->refcount, r->owner, owner)) return;
  if (r->match_state != nullptr) free_mcat_work(r->match_state, 0);
  free_d_int(r->order);
  if (r->score_keys != nullptr) free_hash_string(r->score_keys);
  free_d_int(r->mapped_spans);
  free_d_int(r->nested_entries);
  free_d_int(r->mapped_nested_spans);
  free_d_int(r->nested_parents);
  free_d_float(r->scores);
  free_d_int(r->kept);
  free_d_int(r->condition_index);
  if (r->condition_infos != nullptr) free_d_strings(r->condition_infos, 0);
  free_d_int(r->relation_concepts);
  free_d_int(r->relation_arg_counts);
  free_d_int(r->relation_lengths);
  if (r->relation_args != nullptr) free_d_int2(r->relation_args);
  free_d_int(r->relation_token_spans);
  free_d_int(r->relation_char_spans);
  free_d_int(r->arg_token_spans);
  free_d_int(r->arg_char_spans);
  free_d_int(r->arg_concepts);
  free_d_int(r->arg_info_offsets);
  free_d_string(r->arg_info_text);
  if (r->tagger_state_ref != nullptr) free_tagger_state(r->tagger_state_ref, 0);
  mem_free(r);
}

namespace {

// Turns an output position into an entry number. Entries below direct_count are matches, those
// from there on are relation hits: with direct_count 5, entry 7 is hit 2. Scores, kept flags and
// condition infos are stored by entry, mapped spans by output position, so the two numbers must
// not be mixed.
uint32_t entry_of(uint32_t i, const concepts_result* r) {
  return static_cast<uint32_t>(get_d_int(r->order, i));
}

const tx_data* data_of(const concepts* set) { return set != nullptr ? set->tx_data_ : nullptr; }

// The name of a concept that category rules added to the set (its id is
// beyond the pattern data's patterns), or null.
const char* added_name(uint32_t pattern, const concepts* set, bool full) {
  // With 40 patterns in the data, id 39 gives null and id 40 is named by the set. Without pattern
  // data any id but MV_NONE is looked up in the set.
  if (set == nullptr || pattern == MV_NONE ||
      (data_of(set) != nullptr && pattern < data_of(set)->nb_patterns))
    return nullptr;
  // A concept without a full name falls back to its short one.
  const char* name = full ? full_name_concepts(pattern, set) : nullptr;
  return name != nullptr ? name : short_name_concepts(pattern, set);
}

// The first pattern name of match j into out (empty without names); a
// restricted concept's match is named by the concept set.
void first_name(d_string* out, uint32_t j, const concepts* set, const mcat_work* list) {
  // Cleared first, so a match that neither the set nor the pattern data can name leaves out empty
  // instead of with old text.
  clear_d_string(out);
  const char* added = added_name(get_first_pattern_mcat_work(j, list), set, false);
  if (added != nullptr)
    copy_d_string(out, added);
  else if (data_of(set) != nullptr)
    get_match_names_mcat_work(out, j, list, data_of(set));
}

// The string comes from the work context's pool, or is newly made without a context. It is
// emptied, since a pooled one may hold earlier text. It can be null, and has to go back through
// give_back.
d_string* borrow(tx_work_context* work) {
  d_string* s = work != nullptr ? get_d_string_from_pool(work->string_pool) : new_d_string(64);
  if (s != nullptr) clear_d_string(s);
  return s;
}

// work must be the same as in the borrow call, because it alone tells whether the string belongs
// to a pool or has to be freed.
void give_back(tx_work_context* work, d_string* s) {
  if (work != nullptr)
    put_back_d_string_to_pool(work->string_pool, s);
  else
    free_d_string(s);
}

// The short name of relation hit k's concept (empty without one).
void relation_name(d_string* out, uint32_t k, const concepts* set, const concepts_result* r) {
  clear_d_string(out);
  const char* name =
      set != nullptr
          ? short_name_concepts(static_cast<uint32_t>(get_d_int(r->relation_concepts, k)), set)
          : nullptr;
  if (name != nullptr) copy_d_string(out, name);
}

// The name of an entry: a match's first pattern name, a relation hit's
// concept name.
void entry_name(d_string* out, uint32_t entry, const concepts* set, const concepts_result* r) {
  // Relies on direct_count, so it is valid after build_order has set it for the current matches.
  if (entry < r->direct_count)
    first_name(out, entry, set, r->match_state);
  else
    relation_name(out, entry - r->direct_count, set, r);
}

// The relation hit of output position i, or MV_NONE for a match entry.
uint32_t hit_of(uint32_t i, const concepts_result* r) {
  // Checks both ends: with direct_count 5 and two hits, entries 5 and 6 give 0 and 1, while 4 and
  // 7 give MV_NONE.
  const uint32_t entry = entry_of(i, r);
  return entry >= r->direct_count && entry - r->direct_count < r->relation_count
             ? entry - r->direct_count
             : MV_NONE;
}

// Argument number k of output position i's relation hit, or MV_NONE.
uint32_t arg_of(uint32_t i, uint32_t k, const concepts_result* r) {
  // Row g of relation_args holds the numbers under which the hit's arguments stand in the arg_
  // arrays. The result indexes those arrays directly and is the same for span, concept and info.
  const uint32_t g = hit_of(i, r);
  if (g == MV_NONE || k >= static_cast<uint32_t>(get_d_int(r->relation_arg_counts, g)))
    return MV_NONE;
  const auto a = static_cast<uint32_t>(get_d_int2(r->relation_args, g, k));
  return a < r->arg_count ? a : MV_NONE;
}

// The bytes [s, e] of the matched text into out; 0 (empty) when the span
// is invalid or lies outside the text.
int span_text(d_string* out, uint32_t s, uint32_t e, const concepts_result* r) {
  clear_d_string(out);
  const d_string* text = r->match_state->text;
  // Both ends are inclusive, so e must be below the length; the span 3-5 copies three bytes.
  if (s == MV_NONE || e == MV_NONE || s > e || e >= text->length) return 0;
  cat_bytes_d_string(out, text->buf + s, e - s + 1);
  return 1;
}

// One record of the order builder.
struct order_record {
  // first and last are inclusive byte offsets. kind is 1 for a match and the number of arguments
  // for a relation hit; key is the length as build_order encodes it.
  int32_t first, last, priority, entry, kind, key;
};
// build_order lays these records over a plain integer array and reserves six integers for each, so
// a field added here needs both numbers changed.
static_assert(sizeof(order_record) == 24);

}  // namespace

namespace {

// The order builders' common road: resets the order, takes the scratch,
// gathers one record per match and relation hit whose output switch is on
// (keys by key_mode: 0 none, 1 the length, 2 100000000 minus the length)
// and lets select write the order from them; gives the scratch back.
template <typename Select>
void build_order(concepts_result* r, const concepts* set, const concepts_context* ctx,
                 tx_work_context* work, int32_t key_mode, Select select) {
  // Cleared before any early return, so that an empty input or a failed allocation leaves a result
  // that reports nothing, not the order of an earlier run.
  r->count = 0;
  r->nested_count = 0;
  r->ordered_by_relevancy = 0;
  const mcat_work* list = r->match_state;
  const uint32_t matches = get_match_count_mcat_work(list);
  // Counts every match, also those whose output is switched off, because it is the base from which
  // relation hits are numbered.
  r->direct_count = matches;
  if (matches == 0 && r->relation_count == 0) return;
  d_int* scratch = work != nullptr ? get_d_int_from_pool(work->int_pool) : new_d_int(100);
  d_string* name = borrow(work);
  // Room for one record per match and hit plus one spare: 3 matches and 2 hits ask for 36
  // integers, which is 6 records.
  if (scratch == nullptr || name == nullptr ||
      !ensure_d_int(scratch, 6 * (matches + r->relation_count) + 6)) {
    // One of the two may have been obtained; it goes back to where it came from.
    if (scratch != nullptr)
      work != nullptr ? put_back_d_int_to_pool(work->int_pool, scratch) : free_d_int(scratch);
    if (name != nullptr) give_back(work, name);
    return;
  }
  auto* records = reinterpret_cast<order_record*>(scratch->data);
  // The selectors that compare keys put the larger one first. Key mode 1 therefore prefers the
  // longer record; the last form subtracts the length and so prefers the shorter one.
  auto key = [key_mode](int32_t length) {
    return key_mode == 0 ? 0 : key_mode == 1 ? length : static_cast<int32_t>(MV_NONE) - length;
  };
  uint32_t n = 0;
  for (uint32_t j = 0; j < matches; ++j) {
    first_name(name, j, set, list);
    // A name that is switched off makes no record, but the later entries keep their numbers: entry
    // is j, not n.
    if (get_output_concepts_context(ctx, name->buf) == 0) continue;
    order_record& rec = records[n++];
    rec.first = get_match_first_byte_mcat_work(j, list);
    rec.last = get_match_last_byte_mcat_work(j, list);
    rec.priority = get_priority_concepts_context(ctx, name->buf);
    rec.entry = static_cast<int32_t>(j);
    rec.kind = 1;
    rec.key = key(rec.last - rec.first + 1);
  }
  for (uint32_t k = 0; k < r->relation_count; ++k) {
    relation_name(name, k, set, r);
    if (get_output_concepts_context(ctx, name->buf) == 0) continue;
    order_record& rec = records[n++];
    rec.first = get_d_int(r->relation_char_spans, 2 * k);
    rec.last = get_d_int(r->relation_char_spans, 2 * k + 1);
    rec.priority = get_priority_concepts_context(ctx, name->buf);
    rec.entry = static_cast<int32_t>(matches + k);
    // With the argument count as kind, a hit with two or more arguments ranks above a plain match
    // wherever kinds are compared from high to low.
    rec.kind = get_d_int(r->relation_arg_counts, k);
    // This length is the sum over the arguments, not the extent of the hit: arguments at 2-4 and
    // 10-11 give 5, although the hit reaches from 2 to 11.
    rec.key = key(get_d_int(r->relation_lengths, k));
  }
  // The records live in scratch, so select has to finish before it is given back. name is lent to
  // select as a free buffer.
  r->count = select(records, n, name);
  if (work != nullptr)
    put_back_d_int_to_pool(work->int_pool, scratch);
  else
    free_d_int(scratch);
  give_back(work, name);
}

}  // namespace

void order_concepts_result(concepts_result* r, const concepts* set, const concepts_context* ctx,
                           tx_work_context* work) {
  // The match type doubles as the key mode: type 1 prefers longer records on a tie, type 2 shorter
  // ones.
  build_order(
      r, set, ctx, work, ctx->match_type, [&](order_record* records, uint32_t n, d_string* name) {
        // By start, and at the same start the record that reaches furthest comes first, which
        // makes it the one kept below. The entry number as last step leaves no ties, so the order
        // does not depend on how std::sort treats equal elements.
        std::sort(records, records + n, [](const order_record& a, const order_record& b) {
          if (a.first != b.first) return a.first < b.first;
          if (a.last != b.last) return a.last > b.last;
          if (a.kind != b.kind) return a.kind > b.kind;
          if (a.key != b.key) return a.key > b.key;
          if (a.priority != b.priority) return a.priority > b.priority;
          return a.entry < b.entry;
        });
        uint32_t count = 0;
        if (ctx->match_type == 0) {
          // Type 0 reports everything, overlaps included.
          for (uint32_t k = 0; k < n; ++k) set_d_int(r->order, count++, records[k].entry);
        } else if ((ctx->match_type == 1 || ctx->match_type == 2) && n != 0) {
          const bool all = ctx->has_overlap_concept != 0 && ctx->overlap_concept != nullptr &&
                           std::strcmp(ctx->overlap_concept->buf, "all") == 0;
          uint32_t last_kept = 0;
          set_d_int(r->order, count++, records[0].entry);
          for (uint32_t k = 1; k < n; ++k) {
            const order_record& kept = records[last_kept];
            // Compared with the last reported record alone. After 10-20, the record 15-30 counts
            // as inside because it starts there, while 21-25 does not and becomes the new record
            // to compare with.
            const bool inside = (records[k].first >= kept.first && records[k].first <= kept.last) ||
                                (records[k].last >= kept.first && records[k].last <= kept.last);
            if (!inside) {
              set_d_int(r->order, count++, records[k].entry);
              last_kept = k;
              continue;
            }
            // Without an overlap concept a covered record is dropped. With one, it is set aside as
            // nested if its name matches, or in any case for "all".
            if (ctx->has_overlap_concept == 0) continue;
            entry_name(name, static_cast<uint32_t>(records[k].entry), set, r);
            if (all || std::strcmp(ctx->overlap_concept->buf, name->buf) == 0) {
              set_d_int(r->nested_entries, r->nested_count, records[k].entry);
              // The parent is an output position, not an entry number: the record last written to
              // the order.
              set_d_int(r->nested_parents, r->nested_count, static_cast<int32_t>(count - 1));
              ++r->nested_count;
            }
          }
        }
        return count;
      });
}

void order_spans_concepts_result(concepts_result* r, const concepts* set,
                                 const concepts_context* ctx, tx_work_context* work) {
  // Key mode is 1 whatever the match type, so the keys here are plain lengths.
  build_order(r, set, ctx, work, 1, [&](order_record* records, uint32_t n, d_string*) {
    // Hits with more arguments come first, and among those with equal counts above one the longer.
    // Plain matches and hits of one argument share kind 1 and are mixed by position.
    std::sort(records, records + n, [](const order_record& a, const order_record& b) {
      if (a.kind != b.kind) return a.kind > b.kind;
      if (a.kind > 1 && a.key != b.key) return a.key > b.key;
      if (a.first != b.first) return a.first < b.first;
      if (a.last != b.last) return a.last < b.last;
      if (a.priority != b.priority) return a.priority > b.priority;
      return a.entry < b.entry;
    });
    uint32_t count = 0;
    if (ctx->match_type == 0) {
      for (uint32_t k = 0; k < n; ++k) set_d_int(r->order, count++, records[k].entry);
    } else if (ctx->match_type == 1) {
      // The leading relation hits (entries from direct_count on) each mark
      // the later records whose last byte lies in their span; every record
      // left unmarked is reported, by position.
      const auto hits = static_cast<int32_t>(r->direct_count);
      uint32_t kept = 0;
      // True until the first unmarked record that is a plain match. Hits sorted after that one are
      // still reported but mark nothing.
      bool leading = true;
      for (uint32_t k = 0; k < n; ++k) {
        // -1 can serve as the mark because a kind is otherwise 1 or an argument count. The hit
        // 10-30 marks a match at 25-28, and one at 5-12 too since its last byte lies inside, but
        // not one at 25-40.
        if (records[k].kind == -1) continue;  // marked
        leading = leading && records[k].entry >= hits;
        if (leading)
          for (uint32_t m = k + 1; m < n; ++m)
            if (records[m].last >= records[k].first && records[m].last <= records[k].last)
              records[m].kind = -1;
        // Packs the unmarked records at the front of the same array. kept does not run ahead of k,
        // so no unread record is overwritten.
        records[kept++] = records[k];
      }
      // The first sort put kinds before positions; this one restores the order of the text for
      // what is left.
      std::sort(records, records + kept, [](const order_record& a, const order_record& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.last != b.last) return a.last < b.last;
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.entry < b.entry;
      });
      for (uint32_t k = 0; k < kept; ++k) set_d_int(r->order, count++, records[k].entry);
    } else if (ctx->match_type == 2 && n != 0) {
      // Runs of records that start before the end of the current choice;
      // each run reports its shortest record, the higher priority first on
      // a tie.
      uint32_t choice = 0;
      // Runs one step past the end so that the last run is reported too.
      for (uint32_t k = 1; k <= n; ++k) {
        // The limit moves with the choice. For 0-10, 2-4, 6-8 the choice becomes 2-4; 6 is not
        // below 4, so 2-4 is reported and a new run starts with 6-8. A record that starts on the
        // last byte of the choice also begins a new run.
        if (k < n && records[k].first < records[choice].last) {
          const int32_t a = records[k].last - records[k].first;
          const int32_t b = records[choice].last - records[choice].first;
          if (a < b || (a == b && records[k].priority > records[choice].priority)) choice = k;
          continue;
        }
        set_d_int(r->order, count++, records[choice].entry);
        choice = k;
      }
    }
    return count;
  });
}

void score_by_frequency_concepts_result(concepts_result* r, const concepts* set,
                                        const concepts_context* ctx, tx_work_context* work) {
  // The counts belong to one scoring run and would otherwise add up across runs.
  clear_hash_string(r->score_keys);
  d_string* key = borrow(work);
  d_string* name = borrow(work);
  if (key == nullptr || name == nullptr) {
    if (key != nullptr) give_back(work, key);
    if (name != nullptr) give_back(work, name);
    return;
  }
  // The key is the info, or the text if that is empty, directly followed by the name. It also
  // leaves the concept's name in the name buffer, which the threshold lookup below uses.
  auto make_key = [&](uint32_t i) {
    get_match_info_concepts_result(key, i, r);
    if (key->length == 0) get_match_text_concepts_result(key, i, r);
    get_match_name_concepts_result(name, i, set, r);
    cat_cstr_d_string(key, name->buf);
  };
  for (uint32_t i = 0; i < r->count; ++i) {
    make_key(i);
    // A key not seen yet starts at 1, a known one goes up by one. The loop must be complete before
    // scores are set, since each result's score is the final count of its key.
    const uint32_t v = find_hash_string(key->buf, r->score_keys);
    add_hash_string(r->score_keys, key->buf, v == MV_NONE ? 1 : v + 1);
  }
  // In other modes the counts are still there for get_key_count_concepts_result, but scores and
  // kept flags are left alone.
  if (ctx->relevancy_mode == 1) {
    for (uint32_t i = 0; i < r->count; ++i) {
      make_key(i);
      const auto score = static_cast<float>(find_hash_string(key->buf, r->score_keys));
      const uint32_t entry = entry_of(i, r);
      set_d_float(r->scores, entry, score);
      int32_t kept = 1;
      // A score equal to the threshold is kept here; score_by_spread_concepts_result asks for more
      // than the threshold.
      if (ctx->has_thresholds != 0)
        kept = score >= get_threshold_concepts_context(ctx, name->buf) ? 1 : 0;
      set_d_int(r->kept, entry, kept);
    }
  }
  give_back(work, key);
  give_back(work, name);
}

void score_by_spread_concepts_result(concepts_result* r, const concepts* set,
                                     const concepts_context* ctx, tx_work_context* work) {
  d_string* key = borrow(work);
  d_string* name = borrow(work);
  if (key == nullptr || name == nullptr) {
    if (key != nullptr) give_back(work, key);
    if (name != nullptr) give_back(work, name);
    return;
  }
  // The number of tokens in the text, 0 without a match state. e is a third of it, rounded down,
  // and is the width of the bands below.
  const uint32_t d = r->match_state != nullptr && r->match_state->token_count > 0
                         ? static_cast<uint32_t>(r->match_state->token_count)
                         : 0;
  const uint32_t e = d / 3;
  // Per key (info, else text) the first tokens of its results in output
  // order; per output position its key's number.
  std::map<std::string, uint32_t> numbers;
  std::vector<std::vector<uint32_t>> firsts;
  std::vector<uint32_t> key_of(r->count, 0);
  for (uint32_t i = 0; i < r->count; ++i) {
    get_match_info_concepts_result(key, i, r);
    if (key->length == 0) get_match_text_concepts_result(key, i, r);
    // The concept's name is not part of this key, so results of different concepts with the same
    // info are counted together and get the same score. The number given to a new key is its index
    // in firsts.
    auto [it, added] =
        numbers.emplace(std::string(key->buf, key->length), static_cast<uint32_t>(firsts.size()));
    if (added) firsts.emplace_back();
    uint32_t first = 0, last = 0;
    get_match_token_span_concepts_result(&first, &last, i, r);
    firsts[it->second].push_back(first);
    key_of[i] = it->second;
  }
  std::vector<float> scores(firsts.size(), 0.0f);
  for (size_t k = 0; k < firsts.size(); ++k) {
    std::vector<uint32_t>& at = firsts[k];
    uint32_t bands[3] = {0, 0, 0};
    for (uint32_t t : at) {
      // The tokens 0 to 10 enter no band; an occurrence there has its effect through the bonus for
      // an early start.
      if (t < 11) continue;
      // The first band whose upper limit lies above the token takes it. With 300 tokens e is 100,
      // and tokens 50, 150 and 299 go to bands 0, 1 and 2.
      for (uint32_t b = 0; b < 3; ++b)
        if (t < e * (b + 1)) {
          ++bands[b];
          break;
        }
    }
    const uint32_t total = bands[0] + bands[1] + bands[2];
    // Both the smallest token and the window search below need the positions in rising order.
    std::sort(at.begin(), at.end());
    const uint32_t first = at.empty() ? 0 : at[0];
    const auto n = static_cast<uint32_t>(at.size());
    // Four fifths of the occurrences, rounded down: 5 give 4. A single occurrence gives 0 and is
    // raised to 1, so that the window is not empty.
    uint32_t h = 4 * n / 5;
    if (h == 0) h = n;
    // The narrowest window of h consecutive occurrences (the earlier one
    // on a tie).
    uint32_t best = 0, width = MV_NONE;
    // For tokens 20, 400, 410, 415, 420 h is 4: the first window is 395 wide, the second 20, so
    // best is 1 and width 20.
    for (uint32_t w = 0; h != 0 && w + h <= n; ++w)
      if (at[w + h - 1] - at[w] < width) {
        width = at[w + h - 1] - at[w];
        best = w;
      }
    // Clustered means that the narrowest window starts after the first third and covers less than
    // a tenth of the text. With 600 tokens, a window from 400 to 420 qualifies, as 20 / 600 is
    // about 0.03, and the score is halved. The test of d stands before the division by it.
    const bool clustered = n != 0 && at[best] > e && d != 0 &&
                           static_cast<double>(width) / static_cast<double>(d) < 0.1;
    const double factor = clustered ? 0.5 : 1.0;
    const double wt = total_relevance(total, d);
    double score;
    // The bands are used from 200 tokens on; a shorter text is scored by the total alone.
    if (d >= 200) {
      const double w1 = band_relevance(bands[0], e), w2 = band_relevance(bands[1], e),
                   w3 = band_relevance(bands[2], e);
      const double wm = band_relevance(max_of_three(bands[0], bands[1], bands[2]), e);
      // The four weights add up to 1, with earlier thirds counting more, and 0.6 and 0.4 share the
      // score between this sum and the fullest band. If all relevance values were 0.5, the score
      // would be 5 before the factor.
      const double spread = (0.5 * wt + 0.25 * w1 + 0.15 * w2 + 0.1 * w3) * 0.6;
      score = (spread + 0.4 * wm) * 10 * factor;
    } else {
      score = wt * 10 * factor;
    }
    // An early first occurrence raises the score (token numbers are whole:
    // of the steps below 9.5 and below 10 only token 9's is reached).
    if (first < 7)
      score += 1.0;
    else if (first < 9)
      score += 0.5;
    else if (first < 10)
      score += 0.2;
    // The bonus for an early first occurrence is added after the factor, so clustering does not
    // halve it.
    scores[k] = static_cast<float>(score);
  }
  for (uint32_t i = 0; i < r->count; ++i) {
    const uint32_t entry = entry_of(i, r);
    // Results with the same key share a score, but the threshold is looked up by concept name, so
    // one can be kept and another not.
    const float score = scores[key_of[i]];
    set_d_float(r->scores, entry, score);
    int32_t kept = 1;
    if (ctx->has_thresholds != 0) {
      get_match_name_concepts_result(name, i, set, r);
      kept = score > get_threshold_concepts_context(ctx, name->buf) ? 1 : 0;
    }
    set_d_int(r->kept, entry, kept);
  }
  give_back(work, key);
  give_back(work, name);
}

// ---- relation arguments of grammar matches ----

int is_relation_concepts_result(uint32_t i, const concepts* set, tx_work_context* work,
                                const concepts_result* r) {
  if (set->relation_index == nullptr || set->relation_args == nullptr || i >= r->count) return 0;
  const uint32_t entry = entry_of(i, r);
  // Answers for grammar matches alone. Relation hits give 0 here although they have arguments;
  // those are reached through is_relation_entry_concepts_result and the get_arg accessors.
  if (entry >= r->direct_count) return 0;
  d_string* name = borrow(work);
  if (name == nullptr) return 0;
  first_name(name, entry, set, r->match_state);
  // The value stored for a name is an offset into the text of relation_args, hence the check
  // against its length.
  const uint32_t at = find_hash_string(name->buf, set->relation_index);
  give_back(work, name);
  return at != MV_NONE && at < set->relation_args->length ? 1 : 0;
}

uint32_t get_relation_args_concepts_result(d_string* name, d_string* arg_names,
                                           d_string* arg_values, uint32_t i, const concepts* set,
                                           tx_work_context* /*work*/, const concepts_result* r) {
  // All three outputs are emptied before the first return, so a result of 0 does not leave the
  // arguments of another match behind.
  clear_d_string(name);
  clear_d_string(arg_names);
  clear_d_string(arg_values);
  if (i >= r->count) return 0;
  const uint32_t entry = entry_of(i, r);
  if (entry >= r->direct_count) return 0;
  first_name(name, entry, set, r->match_state);
  if (set->relation_index == nullptr || set->relation_args == nullptr) return 0;
  const uint32_t at = find_hash_string(name->buf, set->relation_index);
  if (at == MV_NONE || at >= set->relation_args->length) return 0;
  // The argument names, separated by commas.
  std::vector<std::string> args;
  // The list for this concept starts at the offset and ends at a zero byte: "who,what" gives "who"
  // and "what".
  for (const char* p = set->relation_args->buf + at;;) {
    const char* comma = std::strchr(p, ',');
    args.emplace_back(p, comma != nullptr ? static_cast<size_t>(comma - p) : std::strlen(p));
    if (comma == nullptr) break;
    p = comma + 1;
  }
  const char* analysis = match_analysis_at_mcat_work(entry, r->match_state);
  if (analysis == nullptr || *analysis == 0) return 0;
  // Blank-separated items: "(*label" opens a group, "*label)" closes one,
  // anything else is a word. A group of an argument's name opens that
  // argument (outside any other); its words, those of groups inside it
  // too, joined by single blanks, are its value.
  uint32_t completed = 0, depth = 0, argument_depth = 0;
  bool in_argument = false, any_word = false;
  // With the arguments who and what, "(*who Ann Lee *who) met" opens who at depth 1, joins its two
  // words and closes it: arg_names holds "who", arg_values "Ann Lee", and the return is 1. The
  // word after it lies outside any argument and is ignored.
  for (const char* p = analysis; *p != 0;) {
    while (*p == ' ') ++p;
    if (*p == 0) break;
    const char* end = p;
    while (*end != 0 && *end != ' ') ++end;
    const std::string item(p, static_cast<size_t>(end - p));
    p = end;
    if (item.size() > 2 && item.compare(0, 2, "(*") == 0) {
      ++depth;
      const std::string label = item.substr(2);
      // Inside an open argument a group adds depth and nothing else, even if its label is an
      // argument name too.
      if (!in_argument && std::find(args.begin(), args.end(), label) != args.end()) {
        in_argument = true;
        argument_depth = depth;
        any_word = false;
        cat_bytes_d_string(arg_names, label.data(), label.size());
        // Names and values are packed as zero-terminated strings in the same order, so callers can
        // walk both with one counter.
        add_char_d_string(arg_names, '\0');
      }
    } else if (item.size() > 2 && item[0] == '*' && item.back() == ')') {
      // The closing item is recognized by depth, not by its label, so the end of an inner group
      // does not end the argument.
      if (in_argument && depth == argument_depth) {
        add_char_d_string(arg_values, '\0');
        in_argument = false;
        ++completed;
      }
      // Guards the unsigned counter against wrapping when a closing item has no opening one.
      if (depth > 0) --depth;
    } else if (in_argument) {
      if (any_word) add_char_d_string(arg_values, ' ');
      cat_bytes_d_string(arg_values, item.data(), item.size());
      any_word = true;
    }
  }
  // Counts closed arguments. One left open at the end of the analysis has its name in arg_names
  // but is not counted, so callers must go by this number.
  return completed;
}

// ---- accessors ----

uint32_t get_nb_matches_concepts_result(const concepts_result* r) { return r->count; }

int get_match_name_concepts_result(d_string* out, uint32_t i, const concepts* set,
                                   const concepts_result* r) {
  // Every span of a tagger result has the same name, whatever its position.
  if (r->tagger_state_ref != nullptr) {
    copy_d_string(out, "NP");
    return 1;
  }
  entry_name(out, entry_of(i, r), set, r);
  return 1;
}

int get_full_name_concepts_result(d_string* out, uint32_t i, const concepts* set,
                                  const concepts_result* r) {
  clear_d_string(out);
  if (r->tagger_state_ref != nullptr) {
    copy_d_string(out, "NP");
    return 1;
  }
  // A relation hit takes the concept's full name if the set has full names and one for this
  // concept, otherwise the short name.
  const uint32_t g = hit_of(i, r);
  if (g != MV_NONE) {
    // The concept's full name where the set keeps full names.
    const auto id = static_cast<uint32_t>(get_d_int(r->relation_concepts, g));
    const char* full =
        set != nullptr && set->full_name_offsets != nullptr ? full_name_concepts(id, set) : nullptr;
    if (full != nullptr)
      copy_d_string(out, full);
    else
      relation_name(out, g, set, r);
    return 1;
  }
  // Asks the set first, since a concept added by category rules is unknown to the pattern data.
  const char* added =
      added_name(get_first_pattern_mcat_work(entry_of(i, r), r->match_state), set, true);
  if (added != nullptr)
    copy_d_string(out, added);
  else if (data_of(set) != nullptr)
    get_match_full_names_mcat_work(out, entry_of(i, r), r->match_state, data_of(set));
  return 1;
}

int get_match_info_concepts_result(d_string* out, uint32_t i, const concepts_result* r) {
  if (r->tagger_state_ref != nullptr) {
    clear_d_string(out);
    return 1;
  }
  const uint32_t entry = entry_of(i, r);
  // An info stored by a condition replaces the match's own. condition_index leads from the entry
  // to a string number; an entry beyond the array or a number outside the strings falls through to
  // the normal info.
  if (r->condition_count != 0 && entry < r->condition_index->capacity) {
    const auto c = static_cast<uint32_t>(get_d_int(r->condition_index, entry));
    if (c != MV_NONE && c < count_d_strings(r->condition_infos)) {
      get_d_strings(out, r->condition_infos, c);
      return 1;
    }
  }
  // Relation hits carry no info of their own, only their arguments do.
  if (entry < r->direct_count)
    get_match_info_mcat_work(out, entry, r->match_state);
  else
    clear_d_string(out);
  return 1;
}

int get_match_text_concepts_result(d_string* out, uint32_t i, const concepts_result* r) {
  if (r->tagger_state_ref != nullptr) {
    std::string phrase;
    // Tagger spans are numbered directly by i; the order array plays no part.
    const int ok = get_span_text_tagger_state(phrase, r->tagger_state_ref, i);
    clear_d_string(out);
    cat_bytes_d_string(out, phrase.data(), phrase.size());
    return ok;
  }
  if (r->offsets_mapped != 0) {
    // Mapped spans are stored by output position, so i is used as it is and not turned into an
    // entry. An invalid span gives an empty text and still returns 1.
    const auto s = static_cast<uint32_t>(get_d_int(r->mapped_spans, 2 * i));
    const auto e = static_cast<uint32_t>(get_d_int(r->mapped_spans, 2 * i + 1));
    const d_string* text = r->match_state->text;
    clear_d_string(out);
    if (s <= e && e < text->length) cat_bytes_d_string(out, text->buf + s, e - s + 1);
    return 1;
  }
  const uint32_t entry = entry_of(i, r);
  if (entry >= r->direct_count) {
    const uint32_t g = hit_of(i, r);
    if (g == MV_NONE) {
      clear_d_string(out);
      return 0;
    }
    return span_text(out, static_cast<uint32_t>(get_d_int(r->relation_char_spans, 2 * g)),
                     static_cast<uint32_t>(get_d_int(r->relation_char_spans, 2 * g + 1)), r);
  }
  return get_match_text_mcat_work(out, entry, r->match_state);
}

int get_match_offsets_concepts_result(uint32_t* start, uint32_t* end, uint32_t i,
                                      const concepts_result* r) {
  // The sources are tried in the same sequence as for the text: tagger, mapped spans, then the
  // entry. Both offsets are inclusive. For an entry without a span they are MV_NONE and the return
  // is 0.
  if (r->tagger_state_ref != nullptr)
    return get_span_offsets_tagger_state(start, end, r->tagger_state_ref, i);
  if (r->offsets_mapped != 0) {
    *start = static_cast<uint32_t>(get_d_int(r->mapped_spans, 2 * i));
    *end = static_cast<uint32_t>(get_d_int(r->mapped_spans, 2 * i + 1));
    return 1;
  }
  const uint32_t entry = entry_of(i, r);
  if (entry >= r->direct_count) {
    const uint32_t g = hit_of(i, r);
    *start =
        g != MV_NONE ? static_cast<uint32_t>(get_d_int(r->relation_char_spans, 2 * g)) : MV_NONE;
    *end = g != MV_NONE ? static_cast<uint32_t>(get_d_int(r->relation_char_spans, 2 * g + 1))
                        : MV_NONE;
    return *start != MV_NONE && *end != MV_NONE ? 1 : 0;
  }
  *start = static_cast<uint32_t>(get_match_first_byte_mcat_work(entry, r->match_state));
  *end = static_cast<uint32_t>(get_match_last_byte_mcat_work(entry, r->match_state));
  return *start != MV_NONE && *end != MV_NONE ? 1 : 0;
}

int get_match_token_span_concepts_result(uint32_t* start, uint32_t* end, uint32_t i,
                                         const concepts_result* r) {
  if (r->tagger_state_ref != nullptr)
    return get_span_tokens_tagger_state(start, end, r->tagger_state_ref, i);
  // Unlike the byte offsets, token spans ignore offsets_mapped: the mapped arrays take no part
  // here.
  const uint32_t entry = entry_of(i, r);
  if (entry >= r->direct_count) {
    const uint32_t g = hit_of(i, r);
    *start =
        g != MV_NONE ? static_cast<uint32_t>(get_d_int(r->relation_token_spans, 2 * g)) : MV_NONE;
    *end = g != MV_NONE ? static_cast<uint32_t>(get_d_int(r->relation_token_spans, 2 * g + 1))
                        : MV_NONE;
    return *start != MV_NONE && *end != MV_NONE ? 1 : 0;
  }
  *start = static_cast<uint32_t>(get_match_first_token_mcat_work(entry, r->match_state));
  *end = static_cast<uint32_t>(get_match_last_token_mcat_work(entry, r->match_state));
  return *start != MV_NONE && *end != MV_NONE ? 1 : 0;
}

float get_match_score_concepts_result(uint32_t i, const concepts_result* r) {
  // A position past the end scores 0, while is_kept_concepts_result reports such a position as
  // kept.
  if (i >= r->count) return 0.0f;
  return get_value_d_float(r->scores, entry_of(i, r));
}

int is_kept_concepts_result(uint32_t i, const concepts_result* r) {
  if (i >= r->count) return 1;
  return get_d_int(r->kept, entry_of(i, r));
}

uint32_t get_key_count_concepts_result(const char* key, const concepts_result* r) {
  // The key must be built as in score_by_frequency_concepts_result: info "blue" of concept "color"
  // is "bluecolor". A key that was not counted gives 0.
  const uint32_t v = find_hash_string(key, r->score_keys);
  return v == MV_NONE ? 0 : v;
}

int get_match_tag_info_concepts_result(d_string* tag, d_string* info, uint32_t i,
                                       const concepts_result* r) {
  const tagger_state* state = r->tagger_state_ref;
  if (state == nullptr) return get_pair_mcat_work(tag, info, r->match_state, i);
  clear_d_string(tag);
  clear_d_string(info);
  uint32_t first = 0, last = 0;
  if (get_span_tokens_tagger_state(&first, &last, state, i) == 0) return 0;
  // Tags and infos are appended token by token with one blank between, so the two strings run in
  // parallel. The state's own count also bounds the loop.
  for (uint32_t t = first; t <= last && t < state->count; ++t) {
    if (t != first) {
      cat_cstr_d_string(tag, " ");
      cat_cstr_d_string(info, " ");
    }
    cat_cstr_d_string(tag, tag_tagger_state(state, t));
    cat_cstr_d_string(info, info_tagger_state(state, t));
  }
  return 1;
}

// The sentence still belongs to the match state; it is null without one.
sentence* get_sentence_concepts_result(const concepts_result* r) {
  return r->match_state != nullptr ? r->match_state->sentence_ : nullptr;
}

// No reference is added, so the pointer is good as long as the result holds the state.
tagger_state* get_tagger_state_ref_concepts_result(const concepts_result* r) {
  return r->tagger_state_ref;
}

int is_relation_entry_concepts_result(uint32_t i, const concepts_result* r) {
  return entry_of(i, r) >= r->direct_count ? 1 : 0;
}

uint32_t get_nb_args_concepts_result(uint32_t i, const concepts_result* r) {
  // For a match hit_of gives MV_NONE, and the answer is 0.
  const uint32_t g = hit_of(i, r);
  return g == MV_NONE ? 0 : static_cast<uint32_t>(get_d_int(r->relation_arg_counts, g));
}

namespace {
// The pair of argument a in one of the per-argument span arrays.
int arg_pair(uint32_t* start, uint32_t* end, const d_int* spans, uint32_t a) {
  *start = a != MV_NONE ? static_cast<uint32_t>(get_d_int(spans, 2 * a)) : MV_NONE;
  *end = a != MV_NONE ? static_cast<uint32_t>(get_d_int(spans, 2 * a + 1)) : MV_NONE;
  // Both outputs are set in any case; a missing argument makes them MV_NONE and the return 0.
  return *start != MV_NONE && *end != MV_NONE ? 1 : 0;
}
}  // namespace

int get_arg_token_span_concepts_result(uint32_t* start, uint32_t* end, uint32_t i, uint32_t k,
                                       const concepts_result* r) {
  return arg_pair(start, end, r->arg_token_spans, arg_of(i, k, r));
}

int get_arg_offsets_concepts_result(uint32_t* start, uint32_t* end, uint32_t i, uint32_t k,
                                    const concepts_result* r) {
  return arg_pair(start, end, r->arg_char_spans, arg_of(i, k, r));
}

int get_arg_text_concepts_result(d_string* out, uint32_t i, uint32_t k, const concepts_result* r) {
  uint32_t s = 0, e = 0;
  // No such argument, or one without byte offsets, leaves out empty.
  if (!get_arg_offsets_concepts_result(&s, &e, i, k, r)) {
    clear_d_string(out);
    return 0;
  }
  return span_text(out, s, e, r);
}

int get_arg_name_concepts_result(d_string* out, uint32_t i, uint32_t k, const concepts* set,
                                 const concepts_result* r) {
  clear_d_string(out);
  const uint32_t a = arg_of(i, k, r);
  // An argument is named by its own concept, not by that of the relation it belongs to.
  const char* name =
      a != MV_NONE && set != nullptr
          ? short_name_concepts(static_cast<uint32_t>(get_d_int(r->arg_concepts, a)), set)
          : nullptr;
  if (name == nullptr) return 0;
  copy_d_string(out, name);
  return 1;
}

int get_arg_info_concepts_result(d_string* out, uint32_t i, uint32_t k, const concepts_result* r) {
  clear_d_string(out);
  const uint32_t a = arg_of(i, k, r);
  const auto at = a != MV_NONE ? static_cast<uint32_t>(get_d_int(r->arg_info_offsets, a)) : MV_NONE;
  // The infos lie in one buffer, each ended by a zero byte, so the copy stops at the end of its
  // own. An argument without info leaves out empty, and the return is 1 all the same.
  if (at != MV_NONE && at < r->arg_info_size) copy_d_string(out, r->arg_info_text->buf + at);
  return 1;
}

void clear_relations_concepts_result(concepts_result* r) {
  // Resets the counts and leaves the arrays as they are, which is why add_relation_concepts_result
  // sets every slot it opens. An order built before this may still name hits; hit_of then answers
  // MV_NONE for them.
  r->relation_count = 0;
  r->arg_count = 0;
  r->arg_info_size = 0;
  clear_d_string(r->arg_info_text);
}

int add_relation_concepts_result(concepts_result* r, uint32_t concept_id) {
  const uint32_t g = r->relation_count;
  const auto none = static_cast<int32_t>(MV_NONE);
  // The higher index of each pair is set first and checked, so the array already reaches far
  // enough for the lower one below.
  if (set_d_int(r->relation_concepts, g, static_cast<int32_t>(concept_id)) == nullptr ||
      set_d_int(r->relation_arg_counts, g, 0) == nullptr ||
      set_d_int(r->relation_lengths, g, 0) == nullptr ||
      set_d_int(r->relation_token_spans, 2 * g + 1, none) == nullptr ||
      set_d_int(r->relation_char_spans, 2 * g + 1, none) == nullptr)
    return 0;
  set_d_int(r->relation_token_spans, 2 * g, none);
  set_d_int(r->relation_char_spans, 2 * g, none);
  // Raised last: an add that failed on the way leaves no half-made hit visible. The new hit has no
  // arguments and no span until the first argument is added.
  ++r->relation_count;
  return 1;
}

namespace {
// Widens the pair at 2g, 2g + 1 of spans over [first, last].
void widen(d_int* spans, uint32_t g, int32_t first, int32_t last) {
  // MV_NONE stands for an end not yet set, and as an input for one that is unknown and changes
  // nothing. The pair 10-14 widened over 3-5 becomes 3-14.
  const auto none = static_cast<int32_t>(MV_NONE);
  const int32_t s = get_d_int(spans, 2 * g), e = get_d_int(spans, 2 * g + 1);
  if (first != none && (s == none || first < s)) set_d_int(spans, 2 * g, first);
  if (last != none && (e == none || last > e)) set_d_int(spans, 2 * g + 1, last);
}
}  // namespace

int add_relation_arg_concepts_result(concepts_result* r, uint32_t concept_id, int32_t first_token,
                                     int32_t last_token, int32_t first_byte, int32_t last_byte,
                                     const char* info) {
  // An argument goes to the hit added last, so the calls have to come as one add_relation followed
  // by its arguments.
  if (r->relation_count == 0) return 0;
  const uint32_t g = r->relation_count - 1;
  const uint32_t a = r->arg_count;
  const auto k = static_cast<uint32_t>(get_d_int(r->relation_arg_counts, g));
  int32_t info_at = static_cast<int32_t>(MV_NONE);
  // No info is recorded as offset MV_NONE, which differs from an empty string: that one takes up a
  // zero byte of its own.
  if (info != nullptr) {
    info_at = static_cast<int32_t>(r->arg_info_size);
    const size_t n = std::strlen(info) + 1;
    // The append reports no failure itself, so the growth of the length is compared with the n
    // bytes expected.
    const size_t before = length_d_string(r->arg_info_text);
    cat_bytes_d_string(r->arg_info_text, info, n);
    if (length_d_string(r->arg_info_text) != before + n) return 0;
    r->arg_info_size += static_cast<uint32_t>(n);
  }
  if (set_d_int(r->arg_token_spans, 2 * a + 1, last_token) == nullptr ||
      set_d_int(r->arg_char_spans, 2 * a + 1, last_byte) == nullptr ||
      set_d_int(r->arg_concepts, a, static_cast<int32_t>(concept_id)) == nullptr ||
      set_d_int(r->arg_info_offsets, a, info_at) == nullptr ||
      set_d_int2(r->relation_args, g, k, static_cast<int32_t>(a)) == nullptr)
    return 0;
  set_d_int(r->arg_token_spans, 2 * a, first_token);
  set_d_int(r->arg_char_spans, 2 * a, first_byte);
  // The counters move after the checked writes, so arg_of does not reach an argument whose storing
  // failed.
  ++r->arg_count;
  set_d_int(r->relation_arg_counts, g, static_cast<int32_t>(k + 1));
  // Adds the argument's own length to the sum that build_order uses as the hit's length. The bytes
  // between arguments are not counted.
  if (first_byte != static_cast<int32_t>(MV_NONE) && last_byte != static_cast<int32_t>(MV_NONE))
    add_to_d_int(r->relation_lengths, g, last_byte - first_byte + 1);
  widen(r->relation_token_spans, g, first_token, last_token);
  widen(r->relation_char_spans, g, first_byte, last_byte);
  return 1;
}

uint32_t get_nb_nested_concepts_result(const concepts_result* r) {
  // Nesting comes from order_concepts_result, which a tagger result does not use.
  return r->tagger_state_ref != nullptr ? 0 : r->nested_count;
}

int get_nested_name_concepts_result(d_string* out, uint32_t n, const concepts* set,
                                    const concepts_result* r) {
  // n numbers the nested records and must lie below the nested count. Their entries follow the
  // same split into matches and hits as those of the order.
  entry_name(out, static_cast<uint32_t>(get_d_int(r->nested_entries, n)), set, r);
  return 1;
}

int get_nested_offsets_concepts_result(uint32_t* start, uint32_t* end, uint32_t n,
                                       const concepts_result* r) {
  // Nested records have their own mapped array, stored by n; the flag is shared with the main
  // results.
  if (r->offsets_mapped != 0) {
    *start = static_cast<uint32_t>(get_d_int(r->mapped_nested_spans, 2 * n));
    *end = static_cast<uint32_t>(get_d_int(r->mapped_nested_spans, 2 * n + 1));
    return 1;
  }
  const auto entry = static_cast<uint32_t>(get_d_int(r->nested_entries, n));
  if (entry >= r->direct_count) {
    const uint32_t g = entry - r->direct_count;
    return arg_pair(start, end, r->relation_char_spans, g < r->relation_count ? g : MV_NONE);
  }
  *start = static_cast<uint32_t>(get_match_first_byte_mcat_work(entry, r->match_state));
  *end = static_cast<uint32_t>(get_match_last_byte_mcat_work(entry, r->match_state));
  return *start != MV_NONE && *end != MV_NONE ? 1 : 0;
}

int get_nested_text_concepts_result(d_string* out, uint32_t n, const concepts_result* r) {
  uint32_t s = 0, e = 0;
  clear_d_string(out);
  const d_string* text = r->match_state->text;
  // The offsets are fetched first and the bounds checked after that, so on a 0 return out is
  // empty.
  if (!get_nested_offsets_concepts_result(&s, &e, n, r) || s > e || e >= text->length) return 0;
  cat_bytes_d_string(out, text->buf + s, e - s + 1);
  return 1;
}

uint32_t get_nested_parent_concepts_result(const concepts_result* r, uint32_t n) {
  // Gives the output position of the result that covers the nested record, ready for the get_match
  // accessors.
  if (n >= r->nested_count) return MV_NONE;
  return static_cast<uint32_t>(get_d_int(r->nested_parents, n));
}

namespace {
// The metadata field of the concept whose full name is the result's.
const char* metadata(uint32_t field, uint32_t i, const concepts* set, const concepts_result* r) {
  // Relation hits have no metadata here, and neither does a set without this field or without its
  // name index.
  if (set == nullptr || set->metadata[field] == nullptr || set->name_index == nullptr ||
      entry_of(i, r) >= r->direct_count)
    return nullptr;
  d_string* name = new_d_string(64);
  if (name == nullptr) return nullptr;
  // Goes by way of the name: the result's full name is looked up to get the concept's id, which
  // indexes the metadata. If the name is not found the answer is null.
  get_full_name_concepts_result(name, i, set, r);
  const uint32_t id = find_concepts(name->buf, set);
  // The name was needed just for the lookup; the returned pointer is obtained afterwards and from
  // the set.
  free_d_string(name);
  return id == MV_NONE ? nullptr : get_metadata_concepts(set, field, id);
}
}  // namespace

// This and the accessors below differ only in the field they ask for. Callers must be ready for
// null, as metadata has several reasons to return it.
const char* get_description_concepts_result(uint32_t i, const concepts* s,
                                            const concepts_result* r) {
  return metadata(CONCEPTS_DESCRIPTION, i, s, r);
}
const char* get_unique_concept_id_concepts_result(uint32_t i, const concepts* s,
                                                  const concepts_result* r) {
  return metadata(CONCEPTS_UNIQUE_CONCEPT_ID, i, s, r);
}
const char* get_comments_concepts_result(uint32_t i, const concepts* s, const concepts_result* r) {
  return metadata(CONCEPTS_COMMENTS, i, s, r);
}
const char* get_related_links_concepts_result(uint32_t i, const concepts* s,
                                              const concepts_result* r) {
  return metadata(CONCEPTS_RELATED_LINKS, i, s, r);
}
const char* get_author_concepts_result(uint32_t i, const concepts* s, const concepts_result* r) {
  return metadata(CONCEPTS_AUTHOR, i, s, r);
}
const char* get_creation_date_concepts_result(uint32_t i, const concepts* s,
                                              const concepts_result* r) {
  return metadata(CONCEPTS_CREATION_DATE, i, s, r);
}
const char* get_modification_date_concepts_result(uint32_t i, const concepts* s,
                                                  const concepts_result* r) {
  return metadata(CONCEPTS_MODIFICATION_DATE, i, s, r);
}
const char* get_rule_status_concepts_result(uint32_t i, const concepts* s,
                                            const concepts_result* r) {
  return metadata(CONCEPTS_RULE_STATUS, i, s, r);
}
const char* get_query_concepts_result(uint32_t i, const concepts* s, const concepts_result* r) {
  return metadata(CONCEPTS_QUERY, i, s, r);
}
const char* get_thesaurus_concepts_result(uint32_t i, const concepts* s, const concepts_result* r) {
  return metadata(CONCEPTS_THESAURUS, i, s, r);
}
