// The TI graph (one state per word boundary, one arc per live item), the
// item walks of the matcher, the seen-label walk and the relation table.
#include <cstdio>

#include "mvliti/ti.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/host_fmt.h"
#include "mvstd/ref_count.h"

namespace {

// Word offsets inside one six-word arc record. An arc is named by the index of its first word, not
// by a running number, so the second arc is 6 and its next link is word 9.
enum arc_field : uint32_t { kFrom = 0, kTo = 1, kPrev = 2, kNext = 3, kItem = 4, kLabel = 5 };

// Lengthens the vector to hold index i. The fill reaches only new slots; a slot kept from an
// earlier text holds its old value, so callers assign through the result.
template <class T>
T& grow(std::vector<T>& v, size_t i, T fill = T()) {
  if (v.size() <= i) v.resize(i + 1, fill);
  return v[i];
}

}  // namespace

// Only the two used lengths go back to zero. Old words stay in the vectors, so anything at or past
// state_count or arc_words is stale and must not be read.
void clear_ti_graph(ti_graph* g) {
  g->state_count = 0;
  g->arc_words = 0;
}

uint32_t add_state_ti_graph(ti* t) {
  ti_graph& g = t->graph;
  const uint32_t s = g.state_count++;
  grow(g.mark, s) = 0;
  grow(g.arc_count, s) = 0;
  grow(g.first_arc, s, MV_NONE) = MV_NONE;
  grow(g.last_arc, s, MV_NONE) = MV_NONE;
  return s;
}

// States are numbered in order of creation, so arcs go through boundary_states rather than using
// the boundary as a state. Boundaries skipped on the way read MV_NONE.
uint32_t new_boundary_state_ti(ti* t, uint32_t boundary) {
  const uint32_t s = add_state_ti_graph(t);
  grow(t->boundary_states, boundary, MV_NONE) = s;
  return s;
}

// Both boundaries must have their states before the item is added. An unset boundary, or one past
// the table, returns 0 and leaves the graph unchanged.
int add_arc_ti_graph(ti* t, const ti_item* item) {
  if (item->start == MV_NONE || item->end == MV_NONE || item->start >= t->boundary_states.size() ||
      item->end >= t->boundary_states.size())
    return 0;
  ti_graph& g = t->graph;
  const uint32_t from = t->boundary_states[item->start];
  const uint32_t to = t->boundary_states[item->end];
  const uint32_t arc = g.arc_words;
  g.arc_words += TI_ARC_WORDS;
  // At least doubles the storage, so repeated adds rarely copy. With 12 words in use and a size of
  // 12, the third arc needs 18 and the vector becomes 24; arc_words, not size(), marks the used
  // part.
  if (g.arcs.size() < g.arc_words) g.arcs.resize(std::max<size_t>(g.arc_words, g.arcs.size() * 2));
  // Taken after the resize, which may move the storage.
  uint32_t* a = g.arcs.data() + arc;
  a[kFrom] = from;
  a[kTo] = to;
  a[kPrev] = g.last_arc[from];
  a[kNext] = MV_NONE;
  a[kItem] = item->id;
  a[kLabel] = item->label;
  // The old tail must be linked before last_arc is overwritten below; appending at the tail keeps
  // walks in insertion order.
  if (g.last_arc[from] != MV_NONE) g.arcs[g.last_arc[from] + kNext] = arc;
  if (g.first_arc[from] == MV_NONE) g.first_arc[from] = arc;
  g.last_arc[from] = arc;
  ++g.arc_count[from];
  // Replaces whatever list an earlier item with this id left behind.
  grow(t->item_arcs, item->id).assign(1, arc);
  return 1;
}

// Unlinks the item's arcs but does not reclaim their words, so indexes of other arcs stay valid.
// An item without arcs also gives 1, and a repeated call finds an empty list.
int remove_arcs_ti_graph(ti* t, const ti_item* item) {
  if (item->id >= t->item_arcs.size()) return 1;
  ti_graph& g = t->graph;
  for (uint32_t arc : t->item_arcs[item->id]) {
    uint32_t* a = g.arcs.data() + arc;
    const uint32_t s = a[kFrom];
    // With arcs 0, 6 and 12 leaving one state, removing 6 sets the next link of 0 to 12 and the
    // previous link of 12 to 0. At either end of the list the state's first or last arc moves
    // instead.
    if (a[kPrev] != MV_NONE)
      g.arcs[a[kPrev] + kNext] = a[kNext];
    else
      g.first_arc[s] = a[kNext];
    if (a[kNext] != MV_NONE)
      g.arcs[a[kNext] + kPrev] = a[kPrev];
    else
      g.last_arc[s] = a[kPrev];
    --g.arc_count[s];
  }
  t->item_arcs[item->id].clear();
  return 1;
}

int print_ti_graph(const ti* t) {
  const ti_graph& g = t->graph;
  host_printf("TI_GRAPH %d states\n", static_cast<int>(g.state_count));
  d_string* name = new_d_string(64);
  for (uint32_t s = 0; s < g.state_count; ++s) {
    host_printf("[%d.%d]:", static_cast<int>(s), static_cast<int>(g.mark[s]));
    for (uint32_t arc = g.first_arc[s]; arc != MV_NONE; arc = g.arcs[arc + kNext]) {
      clear_d_string(name);
      label_text_ti(name, t, g.arcs[arc + kLabel]);
      host_printf("- %s(%d) -> %d", get_d_string(name), static_cast<int>(g.arcs[arc + kLabel]),
                  static_cast<int>(g.arcs[arc + kTo]));
    }
    host_printf("\n");
  }
  free_d_string(name);
  return 1;
}

// ---- walks ----

void init_position_ti(ti_position* p) {
  p->item = MV_NONE;
  p->state = MV_NONE;
}

namespace {

// The pointer holds only until add_arc_ti_graph grows the storage.
const uint32_t* arc_at(const ti* t, uint32_t arc) { return t->graph.arcs.data() + arc; }

// From the arc (inclusive) along its state's list: the first arc with the
// label (and, when word is not MV_NONE, whose item starts at the word).
uint32_t scan_arcs(const ti* t, ti_walk* w, uint32_t arc) {
  for (; arc != MV_NONE; arc = arc_at(t, arc)[kNext]) {
    const uint32_t* a = arc_at(t, arc);
    if (a[kLabel] != w->label) continue;
    if (w->word != MV_NONE && t->items[a[kItem]]->start != w->word) continue;
    w->arc = arc;
    w->target = a[kTo];
    return w->item = a[kItem];
  }
  // Clearing the arc marks this state's list as used up: a state walk then ends, and an after-item
  // walk moves on to its next target state.
  w->arc = MV_NONE;
  return w->item = MV_NONE;
}

// After an item: through its arcs from after_index, the first matching arc
// leaving each arc's target state.
uint32_t scan_after_item(const ti* t, ti_walk* w, uint32_t arc) {
  const std::vector<uint32_t>& arcs = t->item_arcs[w->after_item];
  for (;;) {
    // Finishes the list in hand before opening another; MV_NONE as arc goes straight to the next
    // target state.
    if (arc != MV_NONE && scan_arcs(t, w, arc) != MV_NONE) return w->item;
    if (w->after_index >= arcs.size()) return w->item = MV_NONE;
    // For an item over words 2 and 3 (start 2, end 4) the target is the state of boundary 4, whose
    // arcs are the items starting at word 4. The index moves on first, so a later call does not
    // reopen this state.
    const uint32_t state = arc_at(t, arcs[w->after_index++])[kTo];
    arc = t->graph.first_arc[state];
  }
}

// Anywhere: the next item of the chosen list from the walk's index.
uint32_t scan_list(const ti* t, ti_walk* w) {
  const std::vector<uint32_t>* list = nullptr;
  uint32_t* index = nullptr;
  if (w->use_boundary != 0) {
    list = &t->boundary_items[w->word];
    index = &w->boundary_index;
  } else {
    if (w->label >= t->label_items.size()) return w->item = MV_NONE;
    list = &t->label_items[w->label];
    index = &w->label_index;
  }
  while (*index < list->size()) {
    // The index passes the entry before the tests, so the next call resumes behind the item
    // returned.
    const ti_item* item = t->items[(*list)[(*index)++]];
    // A boundary list holds items of different labels that cover or end at the word, so both label
    // and start have to be tested.
    if (item->label != w->label) continue;
    if (w->word != MV_NONE && item->start != w->word) continue;
    return w->item = item->id;
  }
  return w->item = MV_NONE;
}

// A state in the position takes precedence over its item. With neither set, the walk runs over the
// whole text through scan_list.
void start_walk(ti_walk* w, const ti_position* p, uint32_t label, uint32_t word) {
  w->item = MV_NONE;
  w->label = label;
  w->state = p->state;
  w->arc = MV_NONE;
  w->target = MV_NONE;
  w->after_item = p->state == MV_NONE ? p->item : MV_NONE;
  w->after_index = 0;
  w->label_index = 0;
  w->word = word;
  w->boundary_index = 0;
  w->use_boundary = 0;
}

uint32_t first_item(const ti* t, ti_walk* w) {
  if (w->state != MV_NONE) {
    // Slots past state_count may still hold first arcs of an earlier text.
    if (w->state >= t->graph.state_count) return w->item = MV_NONE;
    return scan_arcs(t, w, t->graph.first_arc[w->state]);
  }
  if (w->after_item != MV_NONE) {
    if (w->after_item >= t->item_arcs.size()) return w->item = MV_NONE;
    return scan_after_item(t, w, MV_NONE);
  }
  return scan_list(t, w);
}

// Continues a walk set up by first_item and picks the same branch from the same fields, so the
// caller must not alter the walk in between.
uint32_t next_item(const ti* t, ti_walk* w) {
  if (w->state != MV_NONE) {
    if (w->arc == MV_NONE) return MV_NONE;
    return scan_arcs(t, w, arc_at(t, w->arc)[kNext]);
  }
  if (w->after_item != MV_NONE) {
    if (w->after_item >= t->item_arcs.size()) return MV_NONE;
    return scan_after_item(t, w, w->arc == MV_NONE ? MV_NONE : arc_at(t, w->arc)[kNext]);
  }
  return scan_list(t, w);
}

}  // namespace

uint32_t first_item_after_ti(const ti* t, ti_walk* w, const ti_position* p, uint32_t label) {
  start_walk(w, p, label, MV_NONE);
  return first_item(t, w);
}

uint32_t next_item_after_ti(const ti* t, ti_walk* w) { return next_item(t, w); }

uint32_t first_item_at_ti(const ti* t, ti_walk* w, const ti_position* p, uint32_t label,
                          uint32_t word) {
  start_walk(w, p, label, word);
  // An item starting at the word is in both its label's list and the word's boundary list, so
  // either one empty means no match, and the shorter is scanned. With 40 items of the label and 5
  // at the word, the 5 are read; a tie takes the label list.
  if (p->state == MV_NONE && p->item == MV_NONE) {
    const size_t by_label = label < t->label_items.size() ? t->label_items[label].size() : 0;
    const size_t by_word = word < t->boundary_items.size() ? t->boundary_items[word].size() : 0;
    if (by_label == 0 || by_word == 0) return w->item = MV_NONE;
    w->use_boundary = by_word < by_label ? 1 : 0;
  }
  return first_item(t, w);
}

uint32_t next_item_at_ti(const ti* t, ti_walk* w) { return next_item(t, w); }

// Walks a state's arcs whatever their label. The walk's label and word are not set here, so
// continue with next_arc_ti, not with the item walks.
uint32_t first_arc_ti(const ti* t, ti_walk* w, const ti_position* p) {
  w->state = p->state;
  if (p->state == MV_NONE || p->state >= t->graph.state_count) return MV_NONE;
  w->arc = t->graph.first_arc[p->state];
  if (w->arc == MV_NONE) return w->item = MV_NONE;
  w->target = arc_at(t, w->arc)[kTo];
  return w->item = arc_at(t, w->arc)[kItem];
}

uint32_t next_arc_ti(const ti* t, ti_walk* w) {
  if (w->arc == MV_NONE) return MV_NONE;
  w->arc = arc_at(t, w->arc)[kNext];
  if (w->arc == MV_NONE) return w->item = MV_NONE;
  w->target = arc_at(t, w->arc)[kTo];
  return w->item = arc_at(t, w->arc)[kItem];
}

uint32_t count_candidates_ti(const ti_position* p, const ti* t) {
  if (p->state == MV_NONE && p->item == MV_NONE) return t->word_count;
  return count_arcs_ti(t, p);
}

// MV_NONE means the position is free and has no arc count; a position with only an item gives 0.
uint32_t count_arcs_ti(const ti* t, const ti_position* p) {
  if (p->state == MV_NONE) return p->item == MV_NONE ? MV_NONE : 0;
  return p->state < t->graph.state_count ? t->graph.arc_count[p->state] : 0;
}

uint32_t count_seen_labels_ti(const ti* t, const ti_position* p) {
  return p->state == MV_NONE && p->item == MV_NONE ? t->seen_count : MV_NONE;
}

uint32_t first_seen_label_ti(const ti* t, uint32_t* cursor) {
  *cursor = 0;
  return t->seen_count == 0 ? MV_NONE : t->seen_labels[0];
}

// The cursor stays on the last label at the end, so further calls keep returning MV_NONE. With 3
// labels, cursor 2 stops because 2 + 1 reaches the count.
uint32_t next_seen_label_ti(const ti* t, uint32_t* cursor) {
  if (*cursor + 1 >= t->seen_count) return MV_NONE;
  return t->seen_labels[++*cursor];
}

// ---- relations ----

ti_relations* new_ti_relations() { return new ti_relations(); }

void free_ti_relations(ti_relations* r, int32_t owner) {
  if (r == nullptr || !ref_release_owned(r->refcount, r->owner, owner)) return;
  delete r;
}

// Needs t->relations to be set. The relation's id is the old count, and it is entered under both
// items, so it can be found from either side.
void add_relation_ti(ti* t, uint32_t type, uint32_t from, uint32_t to) {
  ti_relations* r = t->relations;
  const uint32_t n = r->count++;
  grow(r->from, n) = from;
  grow(r->to, n) = to;
  grow(r->type, n) = type;
  auto append = [n](std::vector<uint32_t>& counts, std::vector<std::vector<uint32_t>>& lists,
                    uint32_t item) {
    uint32_t& c = grow(counts, item);
    std::vector<uint32_t>& list = grow(lists, item);
    // Drops entries left by a clear, which resets only the count. A list 0, 4, 7 with count 0 is
    // cut to nothing before the new id goes in.
    list.resize(c);
    list.push_back(n);
    ++c;
  };
  append(r->out_count, r->out, from);
  append(r->in_count, r->in, to);
}

int get_relation_ti(uint32_t* from, uint32_t* to, uint32_t* type, uint32_t relation, const ti* t) {
  const ti_relations* r = t->relations;
  // Checked against count, since the vectors can be longer after a clear. On 0 the outputs are
  // untouched.
  if (relation >= r->count) return 0;
  *from = r->from[relation];
  *to = r->to[relation];
  *type = r->type[relation];
  return 1;
}

namespace {

// Trusts the count, not the list's size, because a cleared list keeps old ids. The result ends
// with MV_END, which the return value leaves out: relations 3 and 8 give 3, 8, MV_END and 2.
uint32_t relation_list(std::vector<uint32_t>* list, const std::vector<uint32_t>& counts,
                       const std::vector<std::vector<uint32_t>>& lists, uint32_t item) {
  const uint32_t n = item < counts.size() ? counts[item] : 0;
  list->clear();
  for (uint32_t k = 0; k < n; ++k) list->push_back(lists[item][k]);
  list->push_back(MV_END);
  return n;
}

}  // namespace

uint32_t out_relations_ti(std::vector<uint32_t>* list, uint32_t item, const ti* t) {
  return relation_list(list, t->relations->out_count, t->relations->out, item);
}

uint32_t in_relations_ti(std::vector<uint32_t>* list, uint32_t item, const ti* t) {
  return relation_list(list, t->relations->in_count, t->relations->in, item);
}

void clear_ti_relations(ti_relations* r) {
  r->count = 0;
  std::fill(r->out_count.begin(), r->out_count.end(), 0);
  std::fill(r->in_count.begin(), r->in_count.end(), 0);
}

// Empties only this item's own two lists. The relation records and the entries under the items at
// the other end remain.
void clear_item_relations_ti(ti_relations* r, uint32_t item) {
  if (item < r->out_count.size()) r->out_count[item] = 0;
  if (item < r->in_count.size()) r->in_count[item] = 0;
}

const char* relation_type_name_ti(d_string* out, uint32_t type) {
  copy_d_string(out, type == TI_REL_PREDICATE_ARG ? "TI_REL_PREDICATE_ARG" : "UNKNOWN TYPE");
  return get_d_string(out);
}
