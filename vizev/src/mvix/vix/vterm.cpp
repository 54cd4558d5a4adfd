/*
 * Finds documents and contexts from one another, manages the nodes of a query and forwards each
 * step to the node's operation table. A node enters a list through new_vterm or take_spare_vterm,
 * and its id is its index there. When the query ends, the list either frees its nodes or moves the
 * reusable ones to spare, where a later query picks them up by operation table. The date searches
 * choose a starting document from the collection and then take an ordinary match step from its
 * edge.
 */
#include "mvix/vix/vterm.h"

#include <algorithm>
#include <cstdio>

#include "mvstd/base.h"

uint32_t document_of_context_vterm(const vterm_collection* c, uint32_t context) {
  if (c->nb_documents == 0 || context >= c->nb_contexts) return MV_NONE;
  if (c->one_context_each != 0) return context;
  const uint32_t* end = c->first_context + c->nb_documents;
  // The first start beyond context belongs to the next document, so the one before it is the
  // answer. With starts 0, 3, 5 and context 4, the search stops at index 2 and gives document 1.
  const uint32_t* it = std::upper_bound(c->first_context, end, context);
  if (it == c->first_context) return MV_NONE;
  return static_cast<uint32_t>(it - c->first_context - 1);
}

uint32_t first_context_vterm(const vterm_collection* c, uint32_t document) {
  if (document >= c->nb_documents) return MV_NONE;
  return c->one_context_each != 0 ? document : c->first_context[document];
}

uint32_t last_context_vterm(const vterm_collection* c, uint32_t document) {
  if (document >= c->nb_documents) return MV_NONE;
  if (c->one_context_each != 0) return document;
  // The last document has no following start to subtract from, so its end comes from nb_contexts.
  // With starts 0, 3, 5 and 9 contexts, document 1 ends at 4 and document 2 at 8.
  if (document + 1 == c->nb_documents) return c->nb_contexts - 1;
  return c->first_context[document + 1] - 1;
}

VTERM* new_vterm(vterm_list* list, int32_t kind, const vterm_kind* ops, void* part) {
  auto* node = new VTERM{static_cast<uint32_t>(list->nodes.size()), kind, ops, part};
  list->nodes.push_back(node);
  return node;
}

void free_vterm(VTERM* node) {
  if (node == nullptr) return;
  if (node->ops != nullptr && node->ops->free != nullptr) node->ops->free(node);
  delete node;
}

VTERM* take_spare_vterm(vterm_list* list, const vterm_kind* ops) {
  // The most recently put aside first: a query like the last one finds its
  // nodes near the end.
  for (size_t i = list->spare.size(); i-- > 0;) {
    VTERM* node = list->spare[i];
    // Compares the table, not the kind number, because the record behind part is laid out for the
    // operations that made it.
    if (node->ops != ops) continue;
    // Fills the gap with the last spare node, which avoids shifting but does not keep the order of
    // the rest.
    list->spare[i] = list->spare.back();
    list->spare.pop_back();
    node->id = static_cast<uint32_t>(list->nodes.size());
    list->nodes.push_back(node);
    return node;
  }
  return nullptr;
}

void free_vterm_list(vterm_list* list) {
  for (VTERM* node : list->nodes) free_vterm(node);
  list->nodes.clear();
  for (VTERM* node : list->spare) free_vterm(node);
  list->spare.clear();
}

void recycle_vterm_list(vterm_list* list) {
  for (VTERM* node : list->nodes) {
    // A node without a record, or one met when spare is full, is freed like those whose kind
    // cannot recycle.
    if (list->spare.size() < VTERM_SPARE_NODES && node->part != nullptr && node->ops != nullptr &&
        node->ops->recycle != nullptr) {
      node->ops->recycle(node);
      // Reserves the full limit once, so later additions up to it never reallocate.
      if (list->spare.capacity() == 0) list->spare.reserve(VTERM_SPARE_NODES);
      list->spare.push_back(node);
    } else {
      free_vterm(node);
    }
  }
  list->nodes.clear();
}

uint32_t next_match_vterm(uint32_t* document, VTERM* node, vterm_context* c, uint32_t start) {
  *document = MV_NONE;
  return node->ops->next_match(document, node, c, start);
}
uint32_t prev_match_vterm(uint32_t* document, VTERM* node, vterm_context* c, uint32_t start) {
  *document = MV_NONE;
  return node->ops->prev_match(document, node, c, start);
}

uint32_t next_match_from_date_vterm(uint32_t* document, VTERM* node, vterm_context* c,
                                    uint32_t date) {
  *document = MV_NONE;
  const vterm_collection* col = c->collection;
  if (col->dates == nullptr) return MV_NONE;
  // Takes the first fitting document in collection order, so dates need not be sorted. Only the
  // starting document's date is tested; the match found may lie in a later document with any date.
  for (uint32_t d = 0; d < col->nb_documents; ++d)
    if (col->dates[d] != 0 && col->dates[d] >= date)
      return next_match_vterm(document, node, c, first_context_vterm(col, d));
  return MV_NONE;
}

// Walks back over every document, the first one included.
uint32_t prev_match_from_date_vterm(uint32_t* document, VTERM* node, vterm_context* c,
                                    uint32_t date) {
  *document = MV_NONE;
  const vterm_collection* col = c->collection;
  if (col->dates == nullptr) return MV_NONE;
  for (uint32_t d = col->nb_documents; d-- > 0;)
    if (col->dates[d] != 0 && col->dates[d] <= date)
      return prev_match_vterm(document, node, c, last_context_vterm(col, d));
  return MV_NONE;
}

uint32_t next_position_vterm(vterm_position* out, VTERM* node, vterm_context* c,
                             const vterm_position* start, const vterm_flags* flags) {
  return node->ops->next_position(out, node, c, start, flags);
}
uint32_t prev_position_vterm(vterm_position* out, VTERM* node, vterm_context* c,
                             const vterm_position* start, const vterm_flags* flags) {
  return node->ops->prev_position(out, node, c, start, flags);
}
uint32_t doc_count_vterm(VTERM* node, vterm_context* c) { return node->ops->doc_count(node, c); }
double score_vterm(VTERM* node, uint32_t document, vterm_context* c) {
  return node->ops->score(node, document, c);
}
uint32_t count_at_vterm(VTERM* node, uint32_t context) {
  return node->ops->count_at(node, context);
}
void collect_terms_vterm(VTERM* node, std::vector<uint32_t>* terms) {
  node->ops->collect_terms(node, terms);
}
void reset_vterm(VTERM* node) { node->ops->reset(node); }
void prepare_vterm(VTERM* node) { node->ops->prepare(node); }

void dump_vterm(VTERM* node, alph_o* alphabet, std::string* out, int depth) {
  char line[64];
  out->append(static_cast<size_t>(depth) * 3, ' ');
  std::snprintf(line, sizeof line, "(VTERM)(%p)\n", static_cast<void*>(node));
  out->append(line);
  if (node != nullptr) node->ops->dump(node, alphabet, out, depth + 1);
}

int satisfies_vterm(const vterm_position* m, const vterm_position* s, const vterm_flags* f,
                    int backward) {
  auto ok = [backward](uint32_t a, uint32_t b) { return backward ? a <= b : a >= b; };
  if (f->flag[0] && !ok(m->document, s->document)) return 0;
  if (f->flag[1] && !ok(m->context, s->context)) return 0;
  // Positions are compared only within one context. Going forward from context 7, p4 10, a match
  // in context 8 at p4 2 satisfies flag 4.
  if (m->context == s->context) {
    if (f->flag[2] && !ok(m->p2, s->p2)) return 0;
    if (f->flag[3] && !ok(m->p3, s->p3)) return 0;
    if (f->flag[4] && !ok(m->p4, s->p4)) return 0;
  }
  return 1;
}
