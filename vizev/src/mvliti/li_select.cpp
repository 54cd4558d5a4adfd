#include "mvliti/li_select.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvliti/liti.h"
#include "mvliti/liti_state.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvtag/tagdoc.h"

namespace {

bool alive(const ti* t, uint32_t id) {
  const ti_item* item = t->items[id];
  return item->live != 0 && (id >= t->deleted.size() || t->deleted[id] == 0);
}

bool passes_filter(const liti* rules, uint32_t label) {
  if (rules->output_filter_flag == 0 || rules->output_filter == nullptr) return true;
  return find_hash_long(label, rules->output_filter) != MV_NONE;
}

std::string words_text(const ti* t, uint32_t start, uint32_t end, d_string* scratch) {
  words_text_ti(scratch, start, end, t);
  return get_d_string(scratch);
}

void output_fact(liti_state* chunk, ti* t, const ti_item* fact, const liti_options* o,
                 d_string* scratch) {
  std::vector<uint32_t> args;
  out_relations_ti(&args, fact->id, t);
  std::vector<uint32_t> arg_items;
  for (uint32_t r : args) {
    uint32_t from = 0, to = 0, type = 0;
    if (get_relation_ti(&from, &to, &type, r, t) != 0 && type == TI_REL_PREDICATE_ARG &&
        item_ti(t, to) != nullptr)
      arg_items.push_back(to);
  }
  if (o->unique_facts != 0) {
    std::vector<uint32_t> left_out;
    if (t->fact_index != nullptr) {
      const uint32_t entry = find_hash_long(fact->id, t->fact_index);
      if (entry != MV_NONE && entry < t->fact_entries)
        for (uint32_t k = 0; k < t->fact_count[entry]; ++k)
          left_out.push_back(static_cast<uint32_t>(t->fact_values[t->fact_first[entry] + k]));
    }
    std::vector<uint32_t> ids;
    for (uint32_t a : arg_items) {
      const ti_item* arg = item_ti(t, a);
      if (std::find(left_out.begin(), left_out.end(), arg->label) != left_out.end()) continue;
      ids.push_back(
          find_or_add_alph_o(t->alphabet, words_text(t, arg->start, arg->end, scratch).c_str()));
    }
    std::sort(ids.begin(), ids.end());
    std::string key = std::to_string(fact->label) + "#";
    for (uint32_t id : ids) {
      string_of_id_alph_o(t->alphabet, scratch, id);
      key += get_d_string(scratch);
      key += "#";
    }
    if (find_hash_string(key.c_str(), t->emitted_keys) != MV_NONE) return;
    add_hash_string(t->emitted_keys, key.c_str(), 1);
  }
  const uint32_t f = liti_state_add_fact(chunk, fact->label, fact->start, fact->end,
                                         o->context_words, o->context_chars, t);
  for (uint32_t a : arg_items) {
    const ti_item* arg = item_ti(t, a);
    liti_state_add_fact_arg(chunk, f, arg->label, arg->start, arg->end, t);
  }
}

void output_concept(liti_state* chunk, ti* t, const ti_item* c, const liti_options* o,
                    liti_store* store, d_string* scratch) {
  label_text_ti(scratch, t, c->label);
  if (length_d_string(scratch) == 0) return;
  if (o->lemma_concepts != nullptr && find_hash_long(c->label, o->lemma_concepts) != MV_NONE) {
    std::string root;
    for (uint32_t w = c->start; w < c->end && w < t->word_count; ++w) {
      if (w > c->start) root += "#";
      if (t->tagged != nullptr && tagdoc_token_lemma(scratch, t->tagged, w) != 0)
        root += get_d_string(scratch);
      else
        root += t->word_texts[w];
    }
    liti_state_add_concept_root(chunk, c->label, c->start, c->end, c->info, t, root.c_str(),
                                nullptr);
    return;
  }
  if (o->coreference != 0 && store->coreference != nullptr) {
    const uint32_t other = find_hash_long(c->id, store->coreference);
    const ti_item* ref = other != MV_NONE && other != c->id ? item_ti(t, other) : nullptr;
    if (ref != nullptr) {
      const std::string text = words_text(t, ref->start, ref->end, scratch);
      liti_state_add_concept_canonical(chunk, c->label, c->start, c->end, c->info, t, text.c_str());
      return;
    }
  }
  liti_state_add_concept(chunk, c->label, c->start, c->end, c->info, t);
}

void output_item(liti_state* chunk, ti* t, const ti_item* item, const liti_options* o,
                 liti_store* store, d_string* scratch) {
  if (item->kind == 2)
    output_fact(chunk, t, item, o, scratch);
  else if (item->kind == 1)
    output_concept(chunk, t, item, o, store, scratch);
}

struct candidate {
  uint32_t id, rank, span, start, end;
};

}  // namespace

int collect_results_liti(liti_state* chunk, ti* t, const liti* rules, const liti_options* o,
                         liti_store* store) {
  const uint32_t mode = o->result_mode;
  if (mode > 3) return 1;
  d_string* scratch = new_d_string(100);
  struct guard {
    d_string* s;
    ~guard() { free_d_string(s); }
  } g{scratch};
  if (mode == 0) {
    for (uint32_t id = 0; id < t->item_count; ++id) {
      const ti_item* item = t->items[id];
      if (!alive(t, id) || !passes_filter(rules, item->label)) continue;
      output_item(chunk, t, item, o, store, scratch);
    }
    return 1;
  }
  std::vector<candidate> list;
  for (uint32_t id = 0; id < t->item_count; ++id) {
    const ti_item* item = t->items[id];
    if (!alive(t, id) || (item->kind != 1 && item->kind != 2)) continue;
    list.push_back({id, item->rank, item->end - item->start + 1, item->start, item->end});
  }
  if (list.empty()) return 0;
  std::sort(list.begin(), list.end(), [mode](const candidate& a, const candidate& b) {
    if (mode == 1) {
      if (a.span != b.span) return a.span > b.span;
      if (a.rank != b.rank) return a.rank > b.rank;
    } else {
      if (a.rank != b.rank) return a.rank > b.rank;
      if (a.span != b.span) return mode == 2 ? a.span > b.span : a.span < b.span;
    }
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.id < b.id;
  });
  std::vector<uint8_t> covered(t->word_count + 1, 0);
  uint32_t prev_start = 0, prev_end = 0, prev_rank = 0;
  for (const candidate& c : list) {
    if (!alive(t, c.id)) continue;
    const bool equal = o->equal_span != 0 && c.start == prev_start && c.end == prev_end &&
                       (mode == 1 || c.rank == prev_rank);
    if (!equal) {
      bool free = true;
      for (uint32_t w = c.start; w < c.end && w < covered.size(); ++w)
        if (covered[w] != 0) free = false;
      if (!free) continue;
    }
    const ti_item* item = t->items[c.id];
    const bool kept = passes_filter(rules, item->label);
    if (mode == 3 || kept)
      for (uint32_t w = c.start; w < c.end && w < covered.size(); ++w) covered[w] = 1;
    if (kept) output_item(chunk, t, item, o, store, scratch);
    prev_start = c.start;
    prev_end = c.end;
    prev_rank = c.rank;
  }
  return 1;
}
