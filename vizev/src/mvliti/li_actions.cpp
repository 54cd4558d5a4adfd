/*
 * Carries out the outputs of a rule match on a text's items and turns some of them into new rules.
 * apply_actions_ti goes through the run's records in order and hands each to one handler by its
 * action code; the handlers share a context with the items, the store and two scratch lists. A
 * handler first reads label and item ids from the record's memory, then its arguments from the
 * record's values. Learned rules go as paths into the automaton of store->run, and rules_added
 * there tells that some were made. Since items change at once, a later record sees what earlier
 * ones did.
 */
#include "mvliti/li_actions.h"

#include <algorithm>
#include <string>

#include "mvdt/hash_long.h"
#include "mvfs/at_l44.h"
#include "mvliti/li.h"
#include "mvliti/li_classifier.h"
#include "mvliti/li_match.h"
#include "mvliti/li_run.h"
#include "mvliti/liti.h"
#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"

namespace {

// Marks a fact value among the arguments of actions 28 and 33: the value right after it is stored
// with the fact.
constexpr uint32_t kFactValue = 32;
// Marks a concept argument. Two match-order indexes follow it in action 34; in action 35 a group
// number comes before them.
constexpr uint32_t kConceptSpan = 36;
// Marks a reference argument: an item id follows, then a relation code such as kAfter or kBefore.
constexpr uint32_t kRef = 38;
constexpr uint32_t kAfter = 39;   // the new item starts at or after the referenced one
constexpr uint32_t kBefore = 40;  // the referenced item starts at or after the new one

// Ends the path and adds it from state 0, so the initial state must exist first. The state count
// is copied back because the li keeps its own. Without an automaton nothing is added and 0 is
// returned.
int add_path(li* dynamic, std::vector<uint32_t>& path) {
  AT_L44* a = dynamic->dynamic_rules;
  if (a == nullptr) return 0;
  if (a->nb_states == 0) add_state_at_l44(a);
  path.push_back(MV_END);
  const int ok = add_path_tree_at_l44(a, 0, path.data(), AT_L44_LIST_TYPE);
  dynamic->nb_states = a->nb_states;
  return ok;
}

// Item ids from the read position up to the group end (or the end), in
// memory order (last matched first).
void read_group(action_record* r, std::vector<uint32_t>* ids) {
  ids->clear();
  // The closing mark is consumed too, so the next read starts on the entry after it. Because
  // memory is newest first, front() is the last matched item and back() the first matched; the
  // handlers take a span's end from front() and its start from back().
  for (uint32_t v = next_action_value(r); v != MV_NONE && v != LI_CAPTURE_MARK;
       v = next_action_value(r))
    ids->push_back(v);
}

// The word labels of the items' words, the items taken first matched first.
void word_labels(const ti* t, const std::vector<uint32_t>& ids_in_match_order,
                 std::vector<uint32_t>* out) {
  out->clear();
  for (uint32_t id : ids_in_match_order) {
    const ti_item* item = item_ti(t, id);
    if (item == nullptr) continue;
    // An item's end is exclusive, and the second test keeps an item that reaches past the text
    // within the word labels.
    for (uint32_t w = item->start; w < item->end && w < t->word_count; ++w)
      out->push_back(t->word_label[w]);
  }
}

// Tells whether the new item may take the reference. An unknown item or any other relation code,
// MV_NONE included, sets no condition and holds.
bool relation_holds(const ti* t, const ti_item* made, uint32_t ref, uint32_t relation) {
  const ti_item* other = item_ti(t, ref);
  if (other == nullptr) return true;
  // Only starts are compared, and equal starts satisfy both relations: with both items starting at
  // word 4, kAfter and kBefore hold alike.
  if (relation == kAfter) return made->start >= other->start;
  if (relation == kBefore) return other->start >= made->start;
  return true;
}

// Enters the item once; records its reference (or keeps the one of the
// equal item found). Returns the id entered or found.
uint32_t enter_with_reference(ti* t, ti_item* item, uint32_t ref, liti_store* store) {
  // An id other than the item's own means that an equal item was already there.
  const uint32_t id = add_unique_item_ti(t, item);
  // A reference recorded earlier for the equal item wins over the new one; an equal item without
  // one still receives ref.
  if (id != item->id && find_hash_long(id, store->coreference) != MV_NONE) return id;
  set_hash_long(store->coreference, id, ref);
  return id;
}

// What the handlers of one apply_actions_ti call share. ids and words are scratch lists that
// read_group and word_labels clear and refill, so their contents last until the next such call.
struct context {
  ti* t;
  liti_store* store;
  li_run* rules_run;  // where learned rules go
  std::vector<uint32_t> ids, words;
};

// Builds a fact (kind 2) from pairs of an argument label and an item group, each group becoming an
// argument item (kind 3). The fact's span is known only after all groups are read, so the fact is
// entered last and then linked to its arguments.
int action_fact_ti(action_record* r, context& c, bool distinct) {
  ti* t = c.t;
  const uint32_t label = next_action_value(r);
  ti_item* fact = new_item_ti(t);
  fact->label = label;
  fact->kind = 2;
  fact->rank = r->rank;
  std::vector<uint32_t> args;
  std::vector<std::string> texts;
  d_string* text = new_d_string(64);
  bool stop = false;
  // These start at opposite extremes so that the first argument sets both. Arguments over words 5
  // to 7 and 2 to 3 give a fact from 2 to 7.
  uint32_t lo = MV_NONE, hi = 0;
  for (uint32_t arg_label = next_action_value(r); arg_label != MV_NONE && !stop;
       arg_label = next_action_value(r)) {
    read_group(r, &c.ids);
    // An empty group, or below an id without an item, ends the argument list; the arguments read
    // so far still count.
    if (c.ids.empty()) break;
    const ti_item* first = item_ti(t, c.ids.front());
    const ti_item* last = item_ti(t, c.ids.back());
    if (first == nullptr || last == nullptr) break;
    ti_item* arg = new_item_ti(t);
    arg->label = arg_label;
    arg->kind = 3;
    arg->rank = r->rank;
    arg->start = last->start;
    arg->end = first->end;
    arg->sentence = last->sentence;
    // For action 33 the arguments must differ in their text. A text already seen ends the loop,
    // and the fact is then not entered.
    if (distinct) {
      words_text_ti(text, arg->start, arg->end, t);
      const std::string s = get_d_string(text);
      stop = std::find(texts.begin(), texts.end(), s) != texts.end();
      texts.push_back(s);
    }
    add_item_ti(t, arg);
    args.push_back(arg->id);
    lo = std::min(lo, arg->start);
    hi = std::max(hi, arg->end);
  }
  free_d_string(text);
  if (stop) return 1;
  if (r->value_count != 0) {
    const uint32_t entry = t->fact_entries;
    uint32_t count = 0;
    const uint32_t first = t->fact_values_used;
    // Values are read as pairs, the inner increment stepping over the value taken: 32, 5, 32, 9
    // stores 5 and 9 with count 2. A 32 in last place has no value and is left out.
    for (uint32_t k = 0; k + 1 < r->value_count; ++k)
      if (r->values[k] == kFactValue) {
        if (t->fact_values.size() <= t->fact_values_used)
          t->fact_values.resize(t->fact_values_used + 1);
        t->fact_values[t->fact_values_used++] = static_cast<int32_t>(r->values[++k]);
        ++count;
      }
    // fact_first and fact_count are parallel arrays indexed by entry, so they grow together;
    // fact_index leads from the fact's id to that entry.
    if (t->fact_first.size() <= entry) {
      t->fact_first.resize(entry + 1);
      t->fact_count.resize(entry + 1);
    }
    t->fact_first[entry] = first;
    t->fact_count[entry] = count;
    ++t->fact_entries;
    set_hash_long(t->fact_index, fact->id, entry);
  }
  if (args.empty()) return 1;
  fact->start = lo;
  fact->end = hi;
  // Word indexes run below word_count, so a fact starting outside the text gets sentence 0.
  fact->sentence = lo < t->word_count ? t->word_sentence[lo] : 0;
  add_unique_item_ti(t, fact);
  for (uint32_t a : args) add_relation_ti(t, TI_REL_PREDICATE_ARG, fact->id, a);
  return 1;
}

// Enters a concept (kind 1) over the matched group and, with LI_CAPTURE_FLAG ahead of the label,
// also learns a rule for its words. It returns 0 just when no reference was given and an equal
// item existed, which lets the caller see that nothing new was entered.
int action_concept_ti(action_record* r, context& c) {
  ti* t = c.t;
  uint32_t label = next_action_value(r);
  const bool learn = label == LI_CAPTURE_FLAG;
  if (learn) label = next_action_value(r);
  read_group(r, &c.ids);
  if (label == MV_NONE || c.ids.empty()) return 1;
  const ti_item* first = item_ti(t, c.ids.front());
  const ti_item* last = item_ti(t, c.ids.back());
  if (first == nullptr || last == nullptr) return 1;
  ti_item* item = new_item_ti(t);
  item->label = label;
  item->kind = 1;
  item->rank = r->rank;
  item->start = last->start;
  item->end = first->end;
  item->sentence = last->sentence;
  uint32_t ref = MV_NONE, relation = MV_NONE;
  // The scan does not stop at the first reference, so a later one replaces it. The relation may be
  // missing and is then MV_NONE, which sets no condition.
  for (uint32_t k = 0; k + 1 < r->value_count; ++k)
    if (r->values[k] == kRef) {
      ref = r->values[k + 1];
      relation = k + 2 < r->value_count ? r->values[k + 2] : MV_NONE;
    }
  int result = 1;
  if (ref == MV_NONE) {
    if (add_unique_item_ti(t, item) != item->id) result = 0;
  } else {
    // A failed relation drops the whole action: neither the item nor a learned rule is made.
    if (!relation_holds(t, item, ref, relation)) return 1;
    enter_with_reference(t, item, ref, c.store);
  }
  if (learn) {
    // The ids are newest first, while a learned rule must list its words in text order of
    // matching, hence the reversed copy.
    std::vector<uint32_t> order(c.ids.rbegin(), c.ids.rend());
    word_labels(t, order, &c.words);
    c.rules_run->rules_added = 1;
    add_learned_rule_li(c.rules_run->rules, c.words.data(), static_cast<uint32_t>(c.words.size()),
                        nullptr, 0, r->rank, label, c.store);
  }
  return result;
}

// Deletes the matched items and, with LI_CAPTURE_FLAG ahead of the label, learns a removal rule
// from the label of each item's first word.
int action_remove_ti(action_record* r, context& c) {
  ti* t = c.t;
  uint32_t label = next_action_value(r);
  const bool learn = label == LI_CAPTURE_FLAG;
  if (learn) label = next_action_value(r);
  read_group(r, &c.ids);
  c.words.clear();
  for (uint32_t id : c.ids) {
    const ti_item* item = item_ti(t, id);
    if (item == nullptr) continue;
    // The start word is taken before the item is deleted. The labels gather newest first and are
    // put in match order below.
    if (learn && item->start < t->word_count) c.words.push_back(t->word_label[item->start]);
    delete_item_ti(t, id, c.store);
  }
  if (learn && label != MV_NONE) {
    std::reverse(c.words.begin(), c.words.end());
    c.rules_run->rules_added = 1;
    add_learned_removal_li(c.rules_run->rules, c.words.data(),
                           static_cast<uint32_t>(c.words.size()), label, c.store);
  }
  return 1;
}

// Blocks the words between the ends of the matched span and deletes items that begin or end within
// it.
int action_block_ti(action_record* r, context& c) {
  ti* t = c.t;
  // The label is read just to move on to the item ids; it plays no part here.
  next_action_value(r);
  read_group(r, &c.ids);
  // Without item ids item 0 stands for both ends; without an item 0 there is
  // no span, and nothing is blocked.
  const uint32_t end_id = c.ids.empty() ? 0 : c.ids.front();
  const uint32_t start_id = c.ids.empty() ? 0 : c.ids.back();
  const ti_item* start_item = item_ti(t, start_id);
  const ti_item* end_item = item_ti(t, end_id);
  if (start_item == nullptr || end_item == nullptr) return 1;
  const uint32_t start = start_item->start, end = end_item->end;
  // The span's first word stays unblocked: for start 3 and exclusive end 7, words 4, 5 and 6 are
  // blocked.
  for (uint32_t w = start + 1; w < end; ++w) block_word_ti(t, w);
  for (uint32_t id = 0; id < t->item_count; ++id) {
    const ti_item* item = t->items[id];
    // Items already gone are passed over. The deleted list can be shorter than the item list, so
    // an id beyond it counts as not deleted.
    if (item->live == 0 || (id < t->deleted.size() && t->deleted[id] != 0)) continue;
    // Both bounds are strict. With start 3 and end 7, items 3 to 5 and 6 to 9 go, while 3 to 7, 2
    // to 8 and 7 to 8 stay.
    const bool inside =
        (item->start > start && item->start < end) || (item->end > start && item->end < end);
    if (inside) delete_item_ti(t, id, c.store);
  }
  return 1;
}

// A concept item (kind 1) with the label and rank from the first item's
// start to the last item's end, entered unless an equal one exists; its
// reference (its own id, or the equal item's reference when it has one) is
// recorded and returned through *reference. The entered or equal item.
const ti_item* span_concept(context& c, uint32_t label, uint32_t rank, const ti_item* first,
                            const ti_item* last, uint32_t* reference) {
  ti* t = c.t;
  ti_item* item = new_item_ti(t);
  item->label = label;
  item->kind = 1;
  item->rank = rank;
  item->start = first->start;
  item->end = last->end;
  item->sentence = first->sentence;
  const uint32_t id = add_unique_item_ti(t, item);
  *reference = id;
  // If the equal item 12 already refers to item 4, the reference returned is 4, so the new mention
  // joins the same chain; without a record it is 12 itself.
  if (id != item->id) {
    const uint32_t existing = find_hash_long(id, c.store->coreference);
    if (existing != MV_NONE) *reference = existing;
  }
  set_hash_long(c.store->coreference, id, *reference);
  return item_ti(t, id);
}

constexpr uint32_t kStop = MV_NONE;

// The argument at v[k] when it is a reference (38, item, relation: the concept
// made takes the reference when the relation holds) or a learned-rule
// prefix (37, 39, 40: appended to the codes). The number of values read,
// kStop for a reference cut short, 0 for any other argument.
uint32_t reference_or_prefix(context& c, const std::vector<uint32_t>& v, uint32_t k, uint32_t n,
                             const ti_item* made, std::vector<uint32_t>* codes) {
  const uint32_t code = v[k];
  if (code == kRef) {
    if (k + 2 >= n) return kStop;
    const uint32_t ref = v[k + 1];
    // Before a concept has been made there is nothing to attach the reference to, yet its three
    // values still count as read so that the caller moves on.
    if (ref != MV_NONE && made != nullptr && relation_holds(c.t, made, ref, v[k + 2]))
      set_hash_long(c.store->coreference, made->id, ref);
    return 3;
  }
  if (code == 37 || code == kAfter || code == kBefore) {
    codes->push_back(code);
    return 1;
  }
  return 0;
}

// Works through the arguments from left to right, so order matters: a concept argument sets the
// rank and adds its reference to the codes used by the rules after it. With arguments 36, 0, 2,
// 57, 0, 0 a concept covers matched items 0 to 2, then a rule with label 57 is learned from the
// words of item 0.
int action_concept_spans_ti(action_record* r, context& c) {
  ti* t = c.t;
  const uint32_t label = next_action_value(r);
  if (label == MV_NONE) return 1;
  read_group(r, &c.ids);
  std::vector<uint32_t> matched(c.ids.rbegin(), c.ids.rend());  // match order
  uint32_t rank = LI_DEFAULT_RANK;
  std::vector<uint32_t> codes;
  const ti_item* made = nullptr;
  const std::vector<uint32_t>& v = r->values;
  const uint32_t n = r->value_count;
  auto item_at = [&](uint32_t k) { return k < matched.size() ? item_ti(t, matched[k]) : nullptr; };
  for (uint32_t k = 0; k < n;) {
    const uint32_t code = v[k];
    if (code == kConceptSpan) {
      if (k + 2 >= n) break;
      const ti_item* first = item_at(v[k + 1]);
      const ti_item* last = item_at(v[k + 2]);
      k += 3;
      // Indexes without an item make no concept, but the argument has been stepped over and the
      // rest still runs.
      if (first == nullptr || last == nullptr) continue;
      uint32_t reference = MV_NONE;
      made = span_concept(c, label, r->rank, first, last, &reference);
      codes.push_back(kRef);
      codes.push_back(reference);
      rank = r->rank;
    } else if (const uint32_t read = reference_or_prefix(c, v, k, n, made, &codes); read != 0) {
      if (read == kStop) break;
      k += read;
    } else {
      // Any other code is the label of a learned rule, followed by its first and last item index,
      // both inclusive.
      if (k + 2 >= n) break;
      const uint32_t first = v[k + 1], last = v[k + 2];
      k += 3;
      std::vector<uint32_t> span;
      for (uint32_t i = first; i <= last && i < matched.size(); ++i) span.push_back(matched[i]);
      word_labels(t, span, &c.words);
      c.rules_run->rules_added = 1;
      add_learned_rule_li(c.rules_run->rules, c.words.data(), static_cast<uint32_t>(c.words.size()),
                          codes.data(), static_cast<uint32_t>(codes.size()), rank, code, c.store);
    }
  }
  return 1;
}

// Code 35: groups of items, each ended by 100000100 (every group after the
// first read after a head entry), numbered in match order; a '$' argument (36,
// group, first, last) makes the concept, the other arguments add learned rules
// over the words of a group's items.
int action_group_concepts_ti(action_record* r, context& c) {
  ti* t = c.t;
  const uint32_t label = next_action_value(r);
  if (label == MV_NONE) return 1;
  // Memory is newest first: the groups and their items come last matched
  // first.
  std::vector<std::vector<uint32_t>> groups;
  read_group(r, &c.ids);
  groups.emplace_back(c.ids.rbegin(), c.ids.rend());
  // After the label, memory 9, 8, mark, head, 5, 4, mark is read as groups {8, 9} and {4, 5};
  // reversing the list then makes {4, 5} group 0, as matched.
  while (r->read_position < r->memory_count) {
    if (next_action_value(r) == MV_NONE) break;  // the head entry
    read_group(r, &c.ids);
    groups.emplace_back(c.ids.rbegin(), c.ids.rend());
  }
  std::reverse(groups.begin(), groups.end());
  auto item_at = [&](uint32_t g, uint32_t k) -> const ti_item* {
    return g < groups.size() && k < groups[g].size() ? item_ti(t, groups[g][k]) : nullptr;
  };
  const std::vector<uint32_t>& v = r->values;
  const uint32_t n = std::min<uint32_t>(r->value_count, static_cast<uint32_t>(v.size()));
  uint32_t rank = LI_DEFAULT_RANK;
  std::vector<uint32_t> codes;
  const ti_item* made = nullptr;
  // The first '$' argument makes the concept.
  for (uint32_t k = 0; k < n;) {
    const uint32_t code = v[k];
    if (code == kConceptSpan) {
      if (k + 3 >= n) break;
      const ti_item* first = item_at(v[k + 1], v[k + 2]);
      const ti_item* last = item_at(v[k + 1], v[k + 3]);
      if (first != nullptr && last != nullptr) {
        uint32_t reference = MV_NONE;
        made = span_concept(c, label, r->rank, first, last, &reference);
        codes = {kRef, reference};
        rank = r->rank;
      }
      break;
    }
    // Steps over an argument that is not '$': three values for a reference, four for a rule, and
    // five for a prefix counted together with the rule after it.
    k += code == kRef ? 3 : (code == 37 || code == kAfter || code == kBefore) ? 5 : 4;
  }
  for (uint32_t k = 0; k < n;) {
    const uint32_t code = v[k];
    if (code == kConceptSpan) {
      // The concept was made in the first pass, so '$' arguments are just stepped over here.
      k += 4;
    } else if (const uint32_t read = reference_or_prefix(c, v, k, n, made, &codes); read != 0) {
      if (read == kStop) break;
      k += read;
    } else {
      if (k + 3 >= n) break;
      const uint32_t g = v[k + 1], first = v[k + 2], last = v[k + 3];
      k += 4;
      std::vector<uint32_t> span;
      // A group number or index past the end shortens the span rather than failing; a span without
      // words adds no path, since add_learned_rule_li refuses a count of 0.
      for (uint32_t i = first; g < groups.size() && i <= last && i < groups[g].size(); ++i)
        span.push_back(groups[g][i]);
      word_labels(t, span, &c.words);
      c.rules_run->rules_added = 1;
      add_learned_rule_li(c.rules_run->rules, c.words.data(), static_cast<uint32_t>(c.words.size()),
                          codes.data(), static_cast<uint32_t>(codes.size()), rank, code, c.store);
    }
  }
  return 1;
}

}  // namespace

// Words 101 and 102 with label 57 and rank 10 give the path 2, 4, 101, 102, 5, 57, 3, 7, 29, 10.
// The output code 29 leads a later match to action_concept_ti, and the codes at the end become
// arguments there, which is how a 38 pair carries the reference on.
int add_learned_rule_li(li* dynamic, const uint32_t* words, uint32_t count, const uint32_t* codes,
                        uint32_t code_count, uint32_t rank, uint32_t label, liti_store*) {
  if (count == 0) return 0;
  std::vector<uint32_t> path{LI_OPEN_BLOCK, LI_OPEN_CAPTURE};
  path.insert(path.end(), words, words + count);
  path.insert(path.end(), {LI_CLOSE_CAPTURE, label, LI_CLOSE_BLOCK, LI_OUTPUT, 29, rank});
  if (code_count != 0) path.insert(path.end(), codes, codes + code_count);
  return add_path(dynamic, path);
}

// The output code 30 leads a later match to action_remove_ti. Without words the path would have no
// context to match, so nothing is added.
int add_learned_removal_li(li* dynamic, const uint32_t* words, uint32_t count, uint32_t label,
                           liti_store*) {
  if (count == 0) return 0;
  std::vector<uint32_t> path{LI_PASS,         label,        LI_OPEN_ALIGNED,  LI_OPEN_BLOCK,
                             LI_OPEN_CAPTURE, label,        LI_CLOSE_CAPTURE, label,
                             LI_CLOSE_BLOCK,  LI_OPEN_BLOCK};
  path.insert(path.end(), words, words + count);
  path.insert(path.end(), {LI_CLOSE_BLOCK, LI_CLOSE_ALIGNED, LI_OUTPUT, 30, 10});
  return add_path(dynamic, path);
}

// Returns 1 when some action reports work done. Learned rules go to store->run, which need not be
// the run whose outputs are applied.
int apply_actions_ti(li_run* run, ti* items, const liti*, const liti_options*, liti_store* store) {
  context c{items, store, store->run, {}, {}};
  int any = 0;
  for (uint32_t i = 0; i < run->count; ++i) {
    action_record* r = run->outputs[i];
    // The handlers read memory from the read position on, so each record has to start again from
    // its beginning.
    r->read_position = 0;
    int result = 0;
    switch (r->action) {
      case 28:
      case 33:
        result = action_fact_ti(r, c, r->action == 33);
        break;
      case 29:
        result = action_concept_ti(r, c);
        break;
      case 30:
        result = action_remove_ti(r, c);
        break;
      case 31:
        result = action_block_ti(r, c);
        break;
      case 34:
        result = action_concept_spans_ti(r, c);
        break;
      case 35:
        result = action_group_concepts_ti(r, c);
        break;
      default:
        break;
    }
    if (result != 0) any = 1;
  }
  return any;
}
