// TEI state: items, relations, offsets and the printer.
#include "mvtcat/facts/tei.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/tei_graph.h"

namespace {

// Handed to new_plmr for the pool that holds the items and spans. reset_tei resets that pool, so
// no tei_item pointer may be kept across a reset.
constexpr uint32_t kPoolBlock = 100000;

// Grows the graph to at least n states and never shrinks it. The view keeps its own state count,
// so it is copied here after the growth; states added straight to the graph would leave the view
// behind.
void ensure_states(tei* s, uint32_t n) {
  while (s->graph->nb_states < n) add_state_tei_graph(s->graph);
  s->view->nb_states = s->graph->nb_states;
}

// Gives an empty string when no alphabet is bound, memory runs out or the label is unknown, so
// printing goes on with the bare number.
std::string label_text(const tei* s, uint32_t label) {
  if (s->alphabet == nullptr) return std::string();
  std::unique_ptr<d_string, free_fn<free_d_string>> t(new_d_string(32));
  if (t == nullptr || string_of_id_alph_o(s->alphabet, t.get(), label) == MV_NONE) return "";
  return get_d_string(t.get());
}

std::string type_name(uint32_t type) {
  switch (type) {
    case TREL_DEP:
      return "TREL_DEP(default dependance)";
    case TREL_ROOT:
      return "ROOT(word-root)";
    case TREL_POS:
      return "POS(word-pos)";
    case TREL_ROOT_POS:
      return "ROOT_POS(root-pos)";
    case TREL_FACT_DEP:
      return "FACT_DEP";
    default:
      return "UNKNOWN TYPE";
  }
}

// Writes number, label text, label id, span and weight: item 3 with label 17 "r_house" over token
// 2 prints as "3 [r_house (17), <2-3> 1]".
void print_item(FILE* f, const tei* s, const tei_item* it) {
  std::fprintf(f, "%d [%s (%d), <%d-%d> %d]", static_cast<int>(it->number),
               label_text(s, it->label).c_str(), static_cast<int>(it->label),
               static_cast<int>(it->span->first), static_cast<int>(it->span->end), it->weight);
}

}  // namespace

tei* new_tei() {
  // The deleter is free_tei, so an early return goes through the same teardown as a finished
  // state.
  std::unique_ptr<tei, release_fn<free_tei>> s(new tei);
  s->text.reserve(1000);
  s->pool = new_plmr(kPoolBlock);
  s->graph = new_tei_graph();
  if (s->pool == nullptr || s->graph == nullptr) return nullptr;
  ref_take(s->graph->refcount);  // the state's own hold
  s->view = new_tei_graph_fso(s->graph);
  if (s->view == nullptr) return nullptr;
  return s.release();
}

void free_tei(tei* s, int32_t owner) {
  if (s == nullptr || !ref_release_owned(s->refcount, s->owner, owner)) return;
  // The view lies over the graph, so it goes first, while the state's own hold still keeps the
  // graph alive.
  free_fso(s->view);
  if (s->graph != nullptr) free_tei_graph(s->graph, 0);
  if (s->pool != nullptr) free_plmr(s->pool);
  if (s->alphabet != nullptr) release_alph_o(s->alphabet, 0);
  delete s;
}

void set_owner_tei(tei* s, int32_t owner) { s->owner = owner; }

void set_alphabet_tei(tei* s, alph_o* a) {
  // Binding the same alphabet again must not take a second count, since free_tei gives back one.
  if (s->alphabet == a) return;
  // The new alphabet is taken before the old one is released, and the view is then pointed at the
  // new one so that it does not keep the old pointer.
  if (a != nullptr) ref_take_unowned(a->refcount, a->owner);
  if (s->alphabet != nullptr) release_alph_o(s->alphabet, 0);
  s->alphabet = a;
  s->view->setAlph(s->view, 0, a);
}

void reset_tei(tei* s) {
  s->rule_pass = 0;
  // From here on the pointers in items are stale until items is cleared below. The alphabet is
  // left alone, so label ids keep their meaning from one sentence to the next.
  reset_plmr(s->pool);
  s->relations.clear();
  s->out_relations.clear();
  s->in_relations.clear();
  clear_tei_graph(s->graph);
  // clear_tei_graph is given only the graph, so the view's two counts are brought back to 0 by
  // hand.
  s->view->nb_states = 0;
  s->view->nb_transitions = 0;
  s->items.clear();
  s->item_arcs.clear();
  s->nb_tokens = 0;
  s->sentence.clear();
  s->first_offsets.clear();
  s->last_offsets.clear();
  s->token_items.clear();
  s->offsets_from_lists = 0;
  s->bound_tokenizer = nullptr;
}

void set_text_tei(tei* s, const char* text) {
  reset_tei(s);
  s->text = text;
  s->sentence_text_from_stream = 0;
  s->sentence_token_offset = 0;
}

// The pointer belongs to the state and holds only until the chosen string changes; callers that go
// on working with the state copy it first.
const char* get_text_tei(const tei* s) {
  return s->sentence_text_from_stream ? s->sentence_text.c_str() : s->text.c_str();
}

uint32_t token_start_tei(uint32_t token, const tei* s) {
  // The lists are indexed by the token's number in the whole text and already include the byte
  // offset, so nothing is added here.
  if (s->offsets_from_lists)
    return token < s->first_offsets.size() ? static_cast<uint32_t>(s->first_offsets[token]) : 0;
  const uint32_t i = token - s->sentence_token_offset;
  // For a token before the sentence the subtraction above wraps around, which the first test
  // catches. With token offset 10 and byte offset 100, token 12 is sentence token 2; if that
  // starts at byte 5 the result is 105.
  if (token < s->sentence_token_offset || i >= s->sentence.size()) return 0;
  return s->sentence[i].first + s->sentence_byte_offset;
}

uint32_t token_end_tei(uint32_t token, const tei* s) {
  if (s->offsets_from_lists)
    return token < s->last_offsets.size() ? static_cast<uint32_t>(s->last_offsets[token]) : 0;
  const uint32_t i = token - s->sentence_token_offset;
  if (token < s->sentence_token_offset || i >= s->sentence.size()) return 0;
  return s->sentence[i].last + s->sentence_byte_offset;
}

void copy_text_tei(d_string* out, uint32_t first, uint32_t last, const tei* s) {
  clear_d_string(out);
  // This also returns for an empty text, so size - 1 below cannot wrap.
  if (first > last || first >= s->text.size()) return;
  last = std::min<uint32_t>(last, static_cast<uint32_t>(s->text.size()) - 1);
  // Both ends are inclusive: bytes 2 to 4 are 3 bytes. The sum is done in 64 bits so that the + 1
  // cannot overflow.
  ncopy_d_string(out, s->text.c_str() + first, uint64_t{last} - first + 1);
}

// Here the token counts from the start of the sentence, unlike in token_start_tei, and the offsets
// come without the sentence's byte offset. On 0 the outputs are left untouched.
int get_token_tei(uint32_t* first, uint32_t* last, d_string* text, uint32_t token, const tei* s) {
  if (token >= s->sentence.size()) return 0;
  *first = s->sentence[token].first;
  *last = s->sentence[token].last;
  copy_d_string(text, s->sentence[token].text.c_str());
  return 1;
}

// The item comes back zeroed, with an empty span and no number; it is not part of the state until
// add_item_tei stores it. Label and span must be set before that, because the arc is built from
// them.
tei_item* new_item_tei(tei* s) {
  tei_item* it = static_cast<tei_item*>(plmr_alloc(s->pool, sizeof(tei_item)));
  tei_span* sp = static_cast<tei_span*>(plmr_alloc(s->pool, sizeof(tei_span)));
  if (it == nullptr || sp == nullptr) return nullptr;
  std::memset(it, 0, sizeof *it);
  init_tei_span(sp);
  it->span = sp;
  return it;
}

void set_span_tei_item(tei_item* it, uint32_t first, uint32_t end) {
  it->span->first = first;
  it->span->end = end;
}
void init_tei_span(tei_span* sp) { sp->first = sp->end = 0; }
void copy_tei_span(tei_span* to, const tei_span* from) { *to = *from; }

int add_item_tei(tei* s, tei_item* it) {
  // The number is the index into items, item_arcs and the two relation lists, so these must grow
  // together and entries are never erased one by one.
  it->number = static_cast<uint32_t>(s->items.size());
  it->active = 1;
  s->items.push_back(it);
  s->item_arcs.emplace_back();
  s->out_relations.resize(s->items.size());
  s->in_relations.resize(s->items.size());
  // Both end states must exist before the arc is added: a span of 2 to 3 needs states 0 to 3, so 4
  // of them.
  ensure_states(s, std::max(it->span->first, it->span->end) + 1);
  // Each arc carries the item's label and its number, so a path through the graph leads back to
  // the items on it.
  const uint32_t labels[2] = {it->label, it->number};
  s->item_arcs.back().push_back(s->view->addTrans(s->view, it->span->first, labels, it->span->end));
  return 0;
}

void remove_item_tei(tei* s, uint32_t item) {
  // A second removal does nothing, as the arcs are already gone.
  if (item >= s->items.size() || !s->items[item]->active) return;
  s->items[item]->active = 0;
  for (uint32_t arc : s->item_arcs[item]) remove_arc_tei_graph(s->graph, arc);
  s->item_arcs[item].clear();
  // The arcs were taken from the graph directly, so the view's count has to be copied afterwards.
  s->view->nb_transitions = s->graph->nb_transitions;
}

uint32_t add_arc_tei(tei* s, uint32_t from, uint32_t item, uint32_t to, uint32_t label) {
  ensure_states(s, std::max(from, to) + 1);
  // An item number outside the list is treated like MV_NONE: the arc then gets the caller's label
  // and no item.
  const bool with_item = item != MV_NONE && item < s->items.size();
  const uint32_t labels[2] = {with_item ? s->items[item]->label : label,
                              with_item ? item : MV_NONE};
  const uint32_t arc = s->view->addTrans(s->view, from, labels, to);
  // Recorded so that remove_item_tei takes this extra arc out along with the item's own.
  if (with_item) s->item_arcs[item].push_back(arc);
  return arc;
}

uint32_t new_state_tei(tei* s, uint32_t at_least) {
  ensure_states(s, at_least);
  // One more state is always added, so the result is new even if at_least states exist already.
  // With 4 states and at_least 6 the graph grows to 6, then 7, and 6 is returned.
  ensure_states(s, s->graph->nb_states + 1);
  return s->graph->nb_states - 1;
}

tei_item* get_item_tei(const tei* s, uint32_t item) {
  return item < s->items.size() ? s->items[item] : nullptr;
}

void add_relation_tei(tei* s, uint32_t type, uint32_t source, uint32_t target) {
  const uint32_t n = static_cast<uint32_t>(s->relations.size());
  s->relations.push_back({source, target, type});
  // Both ends must be real item numbers: the lists grow to the larger one, so passing MV_NONE
  // would ask for a huge resize.
  const uint32_t most = std::max(source, target) + 1;
  if (s->out_relations.size() < most) s->out_relations.resize(most);
  if (s->in_relations.size() < most) s->in_relations.resize(most);
  s->out_relations[source].push_back(n);
  s->in_relations[target].push_back(n);
}

void add_relations_to_item_tei(tei* s, uint32_t type, uint32_t count, const uint32_t* items,
                               uint32_t target) {
  for (uint32_t i = 0; i < count; ++i) add_relation_tei(s, type, items[i], target);
}

int get_relation_tei(uint32_t* source, uint32_t* target, uint32_t* type, uint32_t relation,
                     const tei* s) {
  if (relation >= s->relations.size()) return 0;
  *source = s->relations[relation].source;
  *target = s->relations[relation].target;
  *type = s->relations[relation].type;
  return 1;
}

uint32_t get_out_relations_tei(std::vector<uint32_t>* out, uint32_t item, const tei* s) {
  out->clear();
  if (item < s->out_relations.size()) *out = s->out_relations[item];
  // The count is taken before the end mark is added, so MV_END is not part of it.
  const uint32_t n = static_cast<uint32_t>(out->size());
  out->push_back(MV_END);
  return n;
}

uint32_t get_in_relations_tei(std::vector<uint32_t>* out, uint32_t item, const tei* s) {
  out->clear();
  if (item < s->in_relations.size()) *out = s->in_relations[item];
  const uint32_t n = static_cast<uint32_t>(out->size());
  out->push_back(MV_END);
  return n;
}

void relation_type_name_tei(d_string* out, uint32_t type) {
  copy_d_string(out, type_name(type).c_str());
}

void fprint_tei(FILE* f, const tei* s) {
  std::fprintf(f, "TEI: %d ITEMS\n", static_cast<int>(s->items.size()));
  for (const tei_item* it : s->items) {
    if (!it->active) continue;
    print_item(f, s, it);
    std::fputs("\n", f);
  }
  const tei_graph* g = s->graph;
  std::fprintf(f, "TEI GRAPH: %d STATES\n", static_cast<int>(g->nb_states));
  for (uint32_t st = 0; st < g->nb_states; ++st) {
    std::fprintf(f, "[%d,%d]:", static_cast<int>(st), static_cast<int>(g->final_value[st]));
    // An arc id is an offset into the flat arcs array: the target state is at + 3, the label at +
    // 4 and the item number at + 5.
    for (uint32_t a : arcs_of_state_tei_graph(g, st))
      std::fprintf(f, "- %s,%d -> %d,", label_text(s, g->arcs[size_t{a} + 4]).c_str(),
                   static_cast<int32_t>(g->arcs[size_t{a} + 5]),
                   static_cast<int>(g->arcs[size_t{a} + 3]));
    std::fputs("\n", f);
  }
  std::fprintf(f, "RELATIONS: %d\n", static_cast<int>(s->relations.size()));
  // A relation may name an item number that was not added; it then prints with an empty label.
  auto item_label = [&](uint32_t i) {
    return i < s->items.size() ? label_text(s, s->items[i]->label) : std::string();
  };
  for (size_t r = 0; r < s->relations.size(); ++r) {
    const tei_relation& rel = s->relations[r];
    std::fprintf(f, "%d: <%d(%s),%d(%s)> type=%s\n", static_cast<int>(r),
                 static_cast<int>(rel.source), item_label(rel.source).c_str(),
                 static_cast<int>(rel.target), item_label(rel.target).c_str(),
                 type_name(rel.type).c_str());
  }
  std::fputs("STARTING RELATIONS\n", f);
  // Only active items are listed here, while the relation list above also shows relations of
  // removed items.
  for (const tei_item* it : s->items) {
    if (!it->active) continue;
    print_item(f, s, it);
    std::fputs(" : ", f);
    if (it->number < s->out_relations.size())
      for (uint32_t r : s->out_relations[it->number])
        std::fprintf(f, " --[[ <%d,%d> type=%s]]-- ", static_cast<int>(s->relations[r].source),
                     static_cast<int>(s->relations[r].target),
                     type_name(s->relations[r].type).c_str());
    std::fputs("\n", f);
  }
}

void print_tei(const tei* s) { fprint_tei(stdout, s); }
