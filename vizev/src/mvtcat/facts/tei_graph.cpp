// tei_graph: the item graph of a sentence and its finite-state view.
#include "mvtcat/facts/tei_graph.h"

#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

// Keeps arcs in one flat integer array, threaded into a doubly linked list per source state, and
// exposes that store to automaton algorithms through a slot table. The store functions at the end
// own the layout; the slot functions only translate handles and cursors into arc ids and call
// them. The view copies the state and arc counts, and its own add and clear slots refresh them.
// Arc ids are array positions, not pointers, so they survive growth of the array but not
// clear_tei_graph.
enum arc_field : uint32_t { SRC = 0, PREV = 1, NEXT = 2, DST = 3, LAB0 = 4, LAB1 = 5 };

tei_graph* store_of(FSOBJECT* fso) { return static_cast<tei_graph*>(fso->underlying); }
// An arc id is the position of the record's first int, so ids step by six: the target of the
// second arc (id 6) is arcs[6 + 3]. There is no range check; the arc must exist.
uint32_t field(const tei_graph* g, uint32_t arc, arc_field f) { return g->arcs[size_t{arc} + f]; }

// A handle or cursor holds the arc id + 1 (0: none).
uint32_t arc_of(uintptr_t h) { return static_cast<uint32_t>(h - 1); }

uint32_t space_dim(FSOBJECT*) { return 2; }
uint32_t state_type(FSOBJECT* fso, uint32_t s) {
  const tei_graph* g = store_of(fso);
  // An unknown state reads as 0, the same as a state that is not final.
  return s < g->nb_states ? g->final_value[s] : 0;
}
void set_state_type(FSOBJECT* fso, uint32_t s, uint32_t v) {
  tei_graph* g = store_of(fso);
  if (s < g->nb_states) g->final_value[s] = v;
}
fso_handle first_trans(FSOBJECT* fso, uint32_t s) {
  const tei_graph* g = store_of(fso);
  // Both an unknown state and a state without arcs give the end handle 0, so a walk needs no check
  // of its own.
  if (s >= g->nb_states || g->first_arc[s] == MV_NONE) return 0;
  return fso_handle{g->first_arc[s]} + 1;
}
fso_handle next_trans(FSOBJECT* fso, fso_handle h) {
  const uint32_t n = field(store_of(fso), arc_of(h), NEXT);
  return n == MV_NONE ? 0 : fso_handle{n} + 1;
}
uint32_t arr_state(FSOBJECT* fso, fso_handle h) { return field(store_of(fso), arc_of(h), DST); }
uint32_t label_of(FSOBJECT* fso, fso_handle h, uint32_t band) {
  // Every band other than 0 reads the item number; the band is not checked.
  return field(store_of(fso), arc_of(h), band == 0 ? LAB0 : LAB1);
}
uint32_t labels_of(FSOBJECT* fso, uint32_t* labels, fso_handle h) {
  labels[0] = label_of(fso, h, 0);
  labels[1] = label_of(fso, h, 1);
  return 2;
}

// Cursor slots: the shared 8-byte cell, holding the handle.
uint32_t size_trans_x(FSOBJECT*) { return 4; }
// The cursor's whole position is the handle in this cell, so advancing it overwrites the old
// position.
fso_handle& cell(fso_trans_buf* b) { return *static_cast<fso_handle*>(b); }
fso_trans_buf* first_trans_x(FSOBJECT* fso, fso_trans_buf* b, uint32_t s) {
  cell(b) = first_trans(fso, s);
  return cell(b) != 0 ? b : nullptr;
}
fso_trans_buf* next_trans_x(FSOBJECT* fso, fso_trans_buf* b) {
  cell(b) = next_trans(fso, cell(b));
  return cell(b) != 0 ? b : nullptr;
}
fso_trans_buf* next_trans_let_x(FSOBJECT* fso, fso_trans_buf* b, uint32_t label, uint32_t band) {
  // The search starts after the current arc, so repeated calls visit each arc with the label once,
  // in list order. The cell must hold a live handle, not the 0 left by a search that ended.
  for (fso_handle h = next_trans(fso, cell(b)); h != 0; h = next_trans(fso, h))
    if (label_of(fso, h, band) == label) {
      cell(b) = h;
      return b;
    }
  cell(b) = 0;
  return nullptr;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* fso, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t band) {
  for (fso_handle h = first_trans(fso, s); h != 0; h = next_trans(fso, h))
    if (label_of(fso, h, band) == label) {
      cell(b) = h;
      return b;
    }
  cell(b) = 0;
  return nullptr;
}
uint32_t labels_x(FSOBJECT* fso, uint32_t* labels, fso_trans_buf* b) {
  return labels_of(fso, labels, cell(b));
}
uint32_t label_x(FSOBJECT* fso, fso_trans_buf* b, uint32_t band) {
  return label_of(fso, cell(b), band);
}
uint32_t arr_state_x(FSOBJECT* fso, fso_trans_buf* b) { return arr_state(fso, cell(b)); }

uint32_t add_state(FSOBJECT* fso) {
  // The result is the new number of states, so the state just added is that number minus one: the
  // first call returns 1 and creates state 0.
  fso->nb_states = add_state_tei_graph(store_of(fso));
  return fso->nb_states;
}
uint32_t add_trans(FSOBJECT* fso, uint32_t s, const uint32_t* labels, uint32_t t) {
  tei_graph* g = store_of(fso);
  const uint32_t arc = add_arc_tei_graph(g, s, labels, t);
  fso_props* p = g->props;
  for (uint8_t* f :
       {&p->deterministic, &p->has_epsilon, &p->trimmed, &p->accessible, &p->coaccessible, &p->tree,
        &p->acyclic, &p->ambiguous, &p->minimal, &p->ordered})
    if (*f == FSO_YES) *f = FSO_UNKNOWN;
  fso->nb_transitions = g->nb_transitions;
  return arc;
}
alph_o* get_alph(FSOBJECT* fso, uint32_t band) {
  return band < 2 ? store_of(fso)->alph[band] : nullptr;
}
void set_alph(FSOBJECT* fso, uint32_t band, alph_o* a) {
  if (band >= 2) return;
  tei_graph* g = store_of(fso);
  if (g->alph[band] == a) return;
  // The new alphabet is taken before the old one is released, and setting the alphabet already in
  // place returns earlier without touching any count.
  if (a != nullptr) ref_take_unowned(a->refcount, a->owner);
  if (g->alph[band] != nullptr) release_alph_o(g->alph[band], 0);
  g->alph[band] = a;
}
void clear_view(FSOBJECT* fso) {
  // The alphabets stay bound, so the graph can be filled again with the same label numbering.
  clear_tei_graph(store_of(fso));
  fso->nb_states = 0;
  fso->nb_transitions = 0;
}
fso_props* props_of(FSOBJECT* fso) { return store_of(fso)->props; }
void release_view(FSOBJECT* fso, int32_t owner) {
  release_fso_default(fso, owner,
                      [](void* k, int32_t o) { free_tei_graph(static_cast<tei_graph*>(k), o); });
}
void destroy_view(FSOBJECT* fso) { release_view(fso, fso->owner); }

// No slot removes arcs. remove_arc_tei_graph works on the store alone and leaves the view's
// transition count as it was.
constexpr fso_slots kSlots = {
    .spaceDim = space_dim,
    .stateType = state_type,
    .setStateType = set_state_type,
    .firstTrans = first_trans,
    .nextTrans = next_trans,
    .sizeTransX = size_trans_x,
    .getTransX = fso_get_trans_x_pointer,
    .freeTransX = fso_free_trans_x,
    .firstTransX = first_trans_x,
    .nextTransX = next_trans_x,
    .firstTransLetX = first_trans_let_x,
    .nextTransLetX = next_trans_let_x,
    .labelsX = labels_x,
    .labelX = label_x,
    .arrStateX = arr_state_x,
    .label = label_of,
    .labels = labels_of,
    .arrState = arr_state,
    .addState = add_state,
    .addTrans = add_trans,
    .getAlph = get_alph,
    .setAlph = set_alph,
    .clear = clear_view,
    .destroy = destroy_view,
    .release = release_view,
    .props = props_of,
};

}  // namespace

tei_graph* new_tei_graph() {
  tei_graph* g = new tei_graph{};
  g->nb_bands = 2;
  g->ints_per_arc = TEI_GRAPH_ARC_INTS;
  g->props = new_fso_props(2);
  alp_int* ints = new_alp_int(0);
  // Only band 1 gets an alphabet here; band 0 stays null until one is bound.
  g->alph[1] = ints != nullptr ? alp_int_as_alph_o(ints) : nullptr;
  if (g->props == nullptr || g->alph[1] == nullptr) {
    // The store was zeroed at creation, so the release frees just the parts that were made.
    free_tei_graph(g, 0);
    return nullptr;
  }
  // Room for 1666 arcs of six ints before the first reallocation; it is not a limit. Clearing the
  // vector keeps the capacity for the next sentence.
  g->arcs.reserve(10000);
  return g;
}

void free_tei_graph(tei_graph* g, int32_t owner) {
  if (g == nullptr || !ref_release_owned(g->refcount, g->owner, owner)) return;
  if (g->alph[0] != nullptr) release_alph_o(g->alph[0], 0);
  if (g->alph[1] != nullptr) release_alph_o(g->alph[1], 0);
  if (g->props != nullptr) free_fso_props(g->props);
  delete g;
}

void clear_tei_graph(tei_graph* g) {
  g->nb_states = 0;
  g->nb_transitions = 0;
  g->final_value.clear();
  g->first_arc.clear();
  g->last_arc.clear();
  g->arcs.clear();
}

uint32_t add_state_tei_graph(tei_graph* g) {
  g->final_value.push_back(0);
  g->first_arc.push_back(MV_NONE);
  g->last_arc.push_back(MV_NONE);
  return ++g->nb_states;
}

uint32_t add_arc_tei_graph(tei_graph* g, uint32_t source, const uint32_t* labels, uint32_t target) {
  // The id is the array length before the append. If state 2 has only arc 0 and arc 6 is added,
  // arc 6 gets PREV 0, arc 0 gets NEXT 6, and last_arc[2] becomes 6. Appending at the tail keeps a
  // state's arcs in the order they were added.
  const uint32_t id = static_cast<uint32_t>(g->arcs.size());
  const uint32_t last = g->last_arc[source];
  g->arcs.insert(g->arcs.end(), {source, last, MV_NONE, target, labels[0], labels[1]});
  if (last == MV_NONE)
    g->first_arc[source] = id;
  else
    g->arcs[size_t{last} + NEXT] = id;
  g->last_arc[source] = id;
  ++g->nb_transitions;
  return id;
}

// With arcs 0, 6 and 12 in one list, removing 6 sets NEXT of 0 to 12 and PREV of 12 to 0. The
// removed record keeps its own links, so a walk standing on it can still step on. Removing the
// same arc twice would lower the count twice.
void remove_arc_tei_graph(tei_graph* g, uint32_t arc) {
  const uint32_t s = field(g, arc, SRC);
  const uint32_t prev = field(g, arc, PREV);
  const uint32_t next = field(g, arc, NEXT);
  if (prev == MV_NONE)
    g->first_arc[s] = next;
  else
    g->arcs[size_t{prev} + NEXT] = next;
  if (next == MV_NONE)
    g->last_arc[s] = prev;
  else
    g->arcs[size_t{next} + PREV] = prev;
  --g->nb_transitions;
}

// The ids are copied out, so the caller may remove arcs while going through the result. The state
// must exist, as it is not checked here.
std::vector<uint32_t> arcs_of_state_tei_graph(const tei_graph* g, uint32_t state) {
  std::vector<uint32_t> out;
  for (uint32_t a = g->first_arc[state]; a != MV_NONE; a = field(g, a, NEXT)) out.push_back(a);
  return out;
}

FSOBJECT* new_tei_graph_fso(tei_graph* g) {
  FSOBJECT* fso = new_fsobject_with_slots(nullptr, TEI_GRAPH_TAG, kSlots);
  if (fso == nullptr) return nullptr;
  // This is the view's own count. A new store goes from 0 to 1, so releasing the view then frees
  // the store too; a caller that needs the store longer must take a count itself.
  ref_take(g->refcount);
  fso->underlying = g;
  // These are copies: states or arcs added later through the store functions, not the view's
  // slots, do not show here.
  fso->nb_states = g->nb_states;
  fso->nb_transitions = g->nb_transitions;
  return fso;
}
