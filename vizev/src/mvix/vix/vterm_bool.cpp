/*
 * Evaluates the boolean and positional operators of a query tree, finding matches forward or
 * backward by asking child terms and combining their answers. The table vterm_bool_kind exposes
 * the entry points; the four search entries end in document_step or position_step, which take the
 * direction as a flag and pick the routine for the node's operator. Most routines leapfrog: a
 * child that answers further on moves the common target, and the others are asked again from
 * there. MV_NONE means no match. Nodes keep state between calls: current_document for AND, and
 * entries, heap and live for OR, both renewed by prepare.
 */
#include "mvix/vix/vterm_bool.h"

#include <algorithm>
#include <cstdio>

#include "mvdt/bounded_heap.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"

namespace {

constexpr uint32_t kTop = 0xFFFFFFFFu;  // above every coordinate (backward starts)

// The cast is unchecked, so node must already be known to be a boolean node; vterm_bool_of is the
// entry that tests the kind first.
vterm_bool* part(VTERM* node) { return static_cast<vterm_bool*>(node->part); }
const vterm_collection* col(vterm_context* c) { return c->collection; }
bool none(uint32_t v) { return v == MV_NONE; }

uint32_t doc_of(vterm_context* c, uint32_t context) {
  return document_of_context_vterm(col(c), context);
}

// A forward start at the beginning of a document, a backward one at its end.
vterm_position doc_start(vterm_context* c, uint32_t document, bool backward) {
  if (backward) return {document, last_context_vterm(col(c), document), kTop, kTop, kTop};
  // Context 0 usually lies before the document's own first context, so it is the document
  // coordinate, with flag 0 on, that keeps a match from falling in an earlier document.
  return {document, 0, 0, 0, 0};
}
// A start inside a context at position p4.
vterm_position context_start(uint32_t context, uint32_t p4, bool backward) {
  // The document coordinate is left at its open end, so a caller that asks with flag 0 on has to
  // fill it in, as minoc_position does.
  return backward ? vterm_position{kTop, context, kTop, kTop, p4}
                  : vterm_position{0, context, 0, 0, p4};
}

uint32_t ask(vterm_position* out, VTERM* child, vterm_context* c, const vterm_position& start,
             const vterm_flags& flags, bool backward) {
  return backward ? prev_position_vterm(out, child, c, &start, &flags)
                  : next_position_vterm(out, child, c, &start, &flags);
}

// a comes before b in the step's direction.
bool before(uint32_t a, uint32_t b, bool backward) { return backward ? a > b : a < b; }

// ---- document steps ----

uint32_t ask_match(uint32_t* document, VTERM* child, vterm_context* c, uint32_t start,
                   bool backward) {
  return backward ? prev_match_vterm(document, child, c, start)
                  : next_match_vterm(document, child, c, start);
}
// The first (last) context of a document in the step's direction.
uint32_t doc_entry(vterm_context* c, uint32_t document, bool backward) {
  return backward ? last_context_vterm(col(c), document) : first_context_vterm(col(c), document);
}

uint32_t position_step(vterm_position* out, VTERM* node, vterm_context* c,
                       const vterm_position* start, const vterm_flags* flags, bool backward);

// Returns a context and writes its document. For AND and NOT that context is the point where the
// document was entered, not the place where a child matched.
uint32_t document_step(uint32_t* document, VTERM* node, vterm_context* c, uint32_t start,
                       bool backward) {
  vterm_bool* b = part(node);
  if (b->single) return ask_match(document, b->wrapped, c, start, backward);
  const size_t n = b->children.size();
  if (backward) {
    // A start beyond the collection (or none) stands for its last context.
    if (col(c)->nb_contexts == 0) return MV_NONE;
    if (none(start) || start >= col(c)->nb_contexts) start = col(c)->nb_contexts - 1;
  }
  switch (b->op) {
    case VTERM_BOOL_OPERATOR_OR: {
      uint32_t best = MV_NONE, best_doc = MV_NONE;
      for (VTERM* child : b->children) {
        uint32_t d;
        uint32_t m = ask_match(&d, child, c, start, backward);
        // The comparison is strict, so of several children matching in the same context the first
        // one in the list is kept.
        if (!none(m) && (none(best) || before(m, best, backward))) best = m, best_doc = d;
      }
      *document = best_doc;
      return best;
    }
    case VTERM_BOOL_OPERATOR_AND:
    case VTERM_BOOL_OPERATOR_NOT: {
      const bool is_and = b->op == VTERM_BOOL_OPERATOR_AND;
      uint32_t d = MV_NONE, cur = start;
      size_t i = 0;
      if (is_and) {
        // The first child's match names the document to try, which spares
        // looking up the document of start.
        if (n == 0 || start >= col(c)->nb_contexts) return MV_NONE;
        const uint32_t m = ask_match(&d, b->children[0], c, start, backward);
        if (none(m) || none(d)) return MV_NONE;
        const uint32_t entry = doc_entry(c, d, backward);
        // Keeps a start that already lies inside the document. If document d begins at context 10,
        // a forward start of 12 stays 12, while a start of 3 becomes 10.
        cur = backward ? std::min(start, entry) : std::max(start, entry);
        i = 1;
      } else {
        d = doc_of(c, start);
        if (none(d)) return MV_NONE;
      }
      // Ends because d moves in one direction only: either each child passes in turn for the same
      // d, or d runs off the collection.
      while (i < n) {
        uint32_t md;
        uint32_t m = ask_match(&md, b->children[i], c, cur, backward);
        if (is_and) {
          // AND: every child in d; a child further on moves d there.
          if (none(m)) return MV_NONE;
          if (before(d, md, backward)) {
            d = md;
            cur = doc_entry(c, d, backward);
            // The children before this one were tested only against the old document, so the round
            // starts again. With matches in documents 2 and 5, d becomes 5 and the first child
            // must now be found in 5 too.
            i = 0;
            continue;
          }
        } else if (!none(m) && md == d) {
          // NOT: no child in d; a child in d moves d one document on.
          if (backward ? d == 0 : d + 1 >= col(c)->nb_documents) return MV_NONE;
          d = backward ? d - 1 : d + 1;
          cur = doc_entry(c, d, backward);
          i = 0;
          continue;
        }
        ++i;
      }
      *document = d;
      // Reached when each child has been tested against the same d. A NOT without children gets
      // here at once and returns its start.
      return cur;
    }
    default: {
      // The positional operators: the node's first position match in the
      // step's direction from the start context on, so that a search
      // walking documents finds them too (a query whose root or AND child
      // is a DIST, ORD, SENT or MIN node would otherwise match nothing).
      // The operators that evaluate no step still yield none.
      const uint32_t d = doc_of(c, start);
      if (none(d)) return MV_NONE;
      const vterm_position from =
          backward ? vterm_position{d, start, kTop, kTop, kTop} : vterm_position{d, start, 0, 0, 0};
      // Only flag 1 is on, so the search is bounded by the context of start and is free to run on
      // into later documents, or earlier ones when going back.
      const vterm_flags f{{0, 1, 0, 0, 0}};
      vterm_position m;
      if (none(position_step(&m, node, c, &from, &f, backward))) return MV_NONE;
      *document = m.document;
      return m.context;
    }
  }
}

uint32_t bool_next_match(uint32_t* document, VTERM* node, vterm_context* c, uint32_t start) {
  return document_step(document, node, c, start, false);
}
uint32_t bool_prev_match(uint32_t* document, VTERM* node, vterm_context* c, uint32_t start) {
  return document_step(document, node, c, start, true);
}

// ---- position steps ----

int compare_entries(const void* a, const void* b) {
  // An entry holds five numbers: document, context, p2, p3 and p4. The heap orders by document,
  // then by p4.
  const auto* x = static_cast<const uint32_t*>(a);
  const auto* y = static_cast<const uint32_t*>(b);
  if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
  if (x[4] != y[4]) return x[4] < y[4] ? -1 : 1;
  // Both pointers lead into the same entries array, so comparing addresses compares slots. Two
  // different slots never compare equal, which makes the order of ties fixed.
  if (x == y) return 0;
  return x > y ? -1 : 1;  // the later child's slot first
}

// Gives each child a slot of five numbers and empties the heap. Since the heap holds pointers into
// entries, the array may change size only together with this clearing.
void size_heap(vterm_bool* b) {
  const uint32_t n = static_cast<uint32_t>(b->children.size());
  b->entries.assign(5 * static_cast<size_t>(n), 0);
  if (b->heap == nullptr) b->heap = new_bounded_heap(n ? n : 1, compare_entries);
  if (b->heap != nullptr) {
    // The capacity is kept at one or more, even for a node without children.
    bounded_heap_resize(b->heap, n ? n : 1);
    bounded_heap_clear(b->heap);
  }
  // MV_NONE here means the children have not been asked yet; or_next fills the heap on its next
  // call. It differs from 0, which means that all of them have run out.
  b->live = MV_NONE;
}

// Overwrites the slot in place, so the slot must be out of the heap at that moment; changing a
// queued entry would break the heap's order.
void store_entry(vterm_bool* b, size_t i, const vterm_position& m) {
  uint32_t* e = &b->entries[5 * i];
  e[0] = m.document, e[1] = m.context, e[2] = m.p2, e[3] = m.p3, e[4] = m.p4;
  bounded_heap_push(b->heap, static_cast<int32_t>(i), e);
}

// A merge of the children that remembers each one's latest match. The first call asks all
// children; later calls ask again only those whose stored match no longer fits the new start, so a
// step usually costs a few questions instead of one per child.
uint32_t or_next(vterm_position* out, vterm_bool* b, vterm_context* c, const vterm_position& start,
                 const vterm_flags& flags) {
  // The size test also catches children added since the heap was filled: the array then no longer
  // has five numbers per child, and the merge is set up anew from this start.
  if (none(b->live) || b->heap == nullptr ||
      b->entries.size() != 5 * static_cast<size_t>(b->children.size())) {
    size_heap(b);
    if (b->heap == nullptr) return MV_NONE;
    b->live = 0;
    for (size_t i = 0; i < b->children.size(); ++i) {
      vterm_position m;
      if (!none(ask(&m, b->children[i], c, start, flags, false))) {
        store_entry(b, i, m);
        ++b->live;
      }
    }
  }
  while (b->live > 0) {
    int32_t slot;
    void* item;
    if (!bounded_heap_pop(&slot, &item, b->heap)) return MV_NONE;
    const auto* e = static_cast<const uint32_t*>(item);
    vterm_position m{e[0], e[1], e[2], e[3], e[4]};
    // A stored match may have been found for an earlier start, so it is tested against the present
    // one before it is used.
    if (satisfies_vterm(&m, &start, &flags, 0)) {
      *out = m;
      // The entry goes back unchanged, since a later call may ask from a start that it still
      // satisfies. Each child with matches left therefore keeps one entry in the heap.
      bounded_heap_push(b->heap, slot, item);
      return m.context;
    }
    const size_t i = static_cast<size_t>(slot);
    // The stale entry is replaced by the same child's match from the new start. A child without
    // one leaves the merge for good: with 3 live children and one run out, live drops to 2.
    if (!none(ask(&m, b->children[i], c, start, flags, false)))
      store_entry(b, i, m);
    else
      --b->live;
  }
  return MV_NONE;
}

// Going back uses neither the heap nor live: every child is asked on each call, the latest context
// wins, and within one context the smaller p4.
uint32_t or_prev(vterm_position* out, vterm_bool* b, vterm_context* c, const vterm_position& start,
                 const vterm_flags& flags) {
  bool found = false;
  vterm_position best{};
  for (VTERM* child : b->children) {
    vterm_position m;
    if (none(ask(&m, child, c, start, flags, true))) continue;
    if (!found || m.context > best.context || (m.context == best.context && m.p4 < best.p4)) {
      best = m;
      found = true;
    }
  }
  if (!found) return MV_NONE;
  *out = best;
  return best.context;
}

// Ties in the context are broken by the coordinates whose flags are on.
bool tie_before(const vterm_position& a, const vterm_position& b, const vterm_flags& f) {
  if (f.flag[2] && a.p2 != b.p2) return a.p2 < b.p2;
  if (f.flag[3] && a.p3 != b.p3) return a.p3 < b.p3;
  if (f.flag[4] && a.p4 != b.p4) return a.p4 < b.p4;
  return false;
}

// Looks for a document in which all children match and returns the foremost of their matches in
// the step's direction. Say the start is in document 2, child 0 matches in 2 and child 1 in 5:
// child 0 is asked again from 5, and if it answers 7, child 1 is asked from 7, until both agree.
uint32_t and_document_search(vterm_position* out, vterm_bool* b, vterm_context* c,
                             vterm_position start, const vterm_flags& flags, bool backward) {
  vterm_position cur = start;
  vterm_flags f = flags;
  vterm_position result{start.document, MV_NONE, MV_NONE, MV_NONE, MV_NONE};
  const size_t n = b->children.size();
  // The child that set the present document is skipped in the next round, as its match is already
  // in result. The value n stands for no such child.
  size_t setter = n;
  for (size_t i = 0; i < n;) {
    if (i == setter) {
      ++i;
      continue;
    }
    vterm_position m;
    if (none(ask(&m, b->children[i], c, cur, f, backward))) {
      // A remembered document would let the next call go on inside a conjunction that has ended.
      b->current_document = MV_NONE;
      return MV_NONE;
    }
    if (before(result.document, m.document, backward)) {
      // The other children are asked from that document on (flag 0 on, so
      // a start at its first context cannot reach back before it).
      cur = doc_start(c, m.document, backward);
      f.flag[0] = 1;
      result = m;
      setter = i;
      i = 0;
      continue;
    }
    if (m.document == result.document &&
        (none(result.context) || before(m.context, result.context, backward) ||
         (m.context == result.context && tie_before(m, result, flags))))
      result = m;
    ++i;
  }
  if (n == 0 || none(result.context)) return MV_NONE;
  // Remembered so that and_position can walk the further matches in this document without checking
  // the conjunction again.
  b->current_document = result.document;
  *out = result;
  return result.context;
}

uint32_t and_position(vterm_position* out, vterm_bool* b, vterm_context* c,
                      const vterm_position& start, const vterm_flags& flags, bool backward) {
  // With none of flags 1 to 4 on, the caller steps by document, and matches inside the current one
  // are of no interest.
  const bool within = flags.flag[1] || flags.flag[2] || flags.flag[3] || flags.flag[4];
  if (!within) return and_document_search(out, b, c, start, flags, backward);
  vterm_position from = start;
  // All children are known to occur in this document, so from here a match of any single child
  // counts as a match of the node. The nearest one is taken.
  if (!none(b->current_document) && start.document == b->current_document) {
    bool found = false;
    vterm_position best{};
    for (VTERM* child : b->children) {
      vterm_position m;
      if (none(ask(&m, child, c, start, flags, backward)) || m.document != b->current_document)
        continue;
      if (!found || before(m.context, best.context, backward) ||
          (m.context == best.context && m.p4 < best.p4)) {
        best = m;
        found = true;
      }
    }
    if (found) {
      *out = best;
      return best.context;
    }
    if (backward ? b->current_document == 0 : b->current_document + 1 >= col(c)->nb_documents)
      return MV_NONE;
    // The current document has no more matches, so the full search for all children begins at its
    // neighbour.
    from = doc_start(c, backward ? b->current_document - 1 : b->current_document + 1, backward);
  }
  return and_document_search(out, b, c, from, flags, backward);
}

uint32_t not_position(vterm_position* out, vterm_bool* b, vterm_context* c,
                      const vterm_position& start, const vterm_flags& flags, bool backward) {
  // An excluded term has no position to offer, so a start bound on p2, p3 or p4 cannot be
  // answered; the call warns and returns no match.
  if (flags.flag[2] || flags.flag[3] || flags.flag[4]) {
    P_THROWF(MV_WARNING, "can't use NOT operator inside positional operator\n");
    return MV_NONE;
  }
  uint32_t d = start.document;
  if (d >= col(c)->nb_documents) return MV_NONE;
  vterm_flags f = flags;
  vterm_position cur = start;
  for (size_t i = 0; i < b->children.size();) {
    vterm_position m;
    // A child's match in another document is no objection to d. One inside d rules d out, and the
    // children are then all tested against its neighbour.
    if (!none(ask(&m, b->children[i], c, cur, f, backward)) && m.document == d) {
      if (backward ? d == 0 : d + 1 >= col(c)->nb_documents) return MV_NONE;
      d = backward ? d - 1 : d + 1;
      f.flag[0] = 1;
      cur = doc_start(c, d, backward);
      i = 0;
      continue;
    }
    ++i;
  }
  // Reports the far end of the document in the step's direction, so a search that goes on beyond
  // it leaves the document. For contexts 4 to 6 this is 6 going forward and 4 going back. The
  // finer coordinates stay MV_NONE.
  uint32_t context = backward ? first_context_vterm(col(c), d) : last_context_vterm(col(c), d);
  *out = {d, context, MV_NONE, MV_NONE, MV_NONE};
  return context;
}

// Switches flag 4 on (with the start's p4 at its open end) when it is off:
// the children of a positional operator are bound within contexts.
void bind_positions(vterm_position* cur, vterm_flags* f, bool backward) {
  if (f->flag[4]) return;
  f->flag[4] = 1;
  cur->p4 = backward ? kTop : 0;
}

// One pass of MIN / MINOC: every child asked once; the result is the match
// in the earliest (latest) document, then the earliest (latest) context,
// then the smaller p4. Fills b->matches and b->marks; gives the count of
// children that matched in the result's document.
uint32_t min_pass(vterm_position* result, vterm_bool* b, vterm_context* c,
                  const vterm_position& cur, const vterm_flags& flags, bool backward) {
  const size_t n = b->children.size();
  // A child that finds nothing keeps MV_NONE as its document, so it is not counted below.
  b->matches.assign(n, vterm_position{MV_NONE, MV_NONE, MV_NONE, MV_NONE, MV_NONE});
  b->marks.assign(n, 0);
  bool found = false;
  for (size_t i = 0; i < n; ++i) {
    vterm_position m;
    if (none(ask(&m, b->children[i], c, cur, flags, backward))) continue;
    b->matches[i] = m;
    if (!found || before(m.document, result->document, backward) ||
        (m.document == result->document && (before(m.context, result->context, backward) ||
                                            (m.context == result->context && m.p4 < result->p4)))) {
      *result = m;
      found = true;
    }
  }
  if (!found) return 0;
  uint32_t count = 0;
  for (size_t i = 0; i < n; ++i)
    if (b->matches[i].document == result->document) {
      b->marks[i] = 1;
      ++count;
    }
  return count;
}

// The next document of a failed pass, or false past the collection.
bool next_pass(vterm_position* cur, vterm_flags* flags, vterm_context* c, uint32_t document,
               bool backward) {
  if (backward ? document == 0 : document + 1 >= col(c)->nb_documents) return false;
  *cur = doc_start(c, backward ? document - 1 : document + 1, backward);
  flags->flag[0] = 1;
  return true;
}

// Finds a document in which at least number different children match. With number 2 and first
// matches in documents 3, 5 and 5, the first pass counts one child in 3; the next pass starts at
// document 4 and can count two in 5.
uint32_t min_position(vterm_position* out, vterm_bool* b, vterm_context* c,
                      const vterm_position& start, const vterm_flags& flags, bool backward) {
  vterm_position cur = start;
  vterm_flags f = flags;
  for (;;) {
    vterm_position result{};
    uint32_t count = min_pass(&result, b, c, cur, f, backward);
    if (count == 0) return MV_NONE;
    // A negative number counts as 0, so one matching child is then enough.
    if (count >= static_cast<uint32_t>(std::max(b->number, 0))) {
      *out = result;
      return result.context;
    }
    if (!next_pass(&cur, &f, c, result.document, backward)) return MV_NONE;
  }
}

// Like min_position, but counts occurrences instead of children. Each child that matched in the
// document is stepped on through its later contexts until the total reaches number.
uint32_t minoc_position(vterm_position* out, vterm_bool* b, vterm_context* c,
                        const vterm_position& start, const vterm_flags& flags, bool backward) {
  vterm_position cur = start;
  vterm_flags f = flags;
  bind_positions(&cur, &f, backward);
  const uint32_t n = static_cast<uint32_t>(std::max(b->number, 0));
  for (;;) {
    vterm_position result{};
    uint32_t count = min_pass(&result, b, c, cur, f, backward);
    if (count == 0) return MV_NONE;
    const uint32_t e = result.document;
    // The count starts with one occurrence per matching child. For number 4 and children first
    // seen at contexts 10 and 12, one further context from each child completes it; result remains
    // the foremost first match.
    for (size_t i = 0; i < b->children.size() && count < n; ++i) {
      if (!b->marks[i]) continue;
      vterm_position prev = b->matches[i];
      vterm_flags g = f;
      // Flags 0 and 1 bind the further steps to this document and to contexts beyond the last one
      // counted.
      g.flag[0] = g.flag[1] = 1;
      while (count < n) {
        if (backward && prev.context == 0) break;
        // The start moves a whole context on, so a child adds at most one occurrence per context,
        // however often it occurs there.
        vterm_position from = context_start(backward ? prev.context - 1 : prev.context + 1,
                                            backward ? kTop : 0, backward);
        from.document = e;
        vterm_position m;
        if (none(ask(&m, b->children[i], c, from, g, backward))) break;
        if (before(m.document, e, backward)) {
          // The cursor went back over the document it was counting in.
          P_THROWF(MV_ERROR, "bug found\n");
          c->failed = 1;
          return MV_NONE;
        }
        if (m.document != e) break;
        ++count;
        prev = m;
      }
    }
    if (count >= n) {
      *out = result;
      return result.context;
    }
    if (!next_pass(&cur, &f, c, e, backward)) return MV_NONE;
  }
}

// Finds a context in which the positions of all children fit in a window of number. With width 3
// and positions 2 and 9 the spread is 7, so the search restarts at 3; positions 8 and 9 then fit,
// and the match is reported at p4 8.
uint32_t dist_position(vterm_position* out, vterm_bool* b, vterm_context* c,
                       const vterm_position& start, const vterm_flags& flags, bool backward) {
  vterm_position cur = start;
  vterm_flags f = flags;
  bind_positions(&cur, &f, backward);
  const uint32_t width = static_cast<uint32_t>(std::max(b->number, 0));
  const size_t n = b->children.size();
  if (n == 0) return MV_NONE;
  uint32_t context = MV_NONE;
  size_t setter = n;
  // Empty window: any first position replaces both ends.
  uint32_t lo = kTop, hi = 0;
  vterm_position result{};
  for (;;) {
    for (size_t i = 0; i < n;) {
      if (i == setter) {
        ++i;
        continue;
      }
      vterm_position m;
      if (none(ask(&m, b->children[i], c, cur, f, backward))) return MV_NONE;
      // A child further on moves the whole search to its context. The window then holds that
      // child's position alone, and the others are asked from the open end of the context.
      if (none(context) || before(context, m.context, backward)) {
        context = m.context;
        cur = context_start(context, backward ? kTop : 0, backward);
        f.flag[1] = f.flag[4] = 1;
        result = m;
        setter = i;
        lo = hi = m.p4;
        i = 0;
        continue;
      }
      lo = std::min(lo, m.p4);
      hi = std::max(hi, m.p4);
      ++i;
    }
    if (hi - lo <= width) {
      // The other coordinates remain those of the child that first reached this context; p4 is
      // always the window's low end, in both directions.
      result.p4 = lo;
      *out = result;
      return result.context;
    }
    // Too wide: the next window starts after the smallest position (going
    // back: ends before the largest).
    setter = n;
    if (backward && hi == 0) {
      // No window ends before position 0 here: the contexts before.
      if (context == 0) return MV_NONE;
      cur = context_start(context - 1, kTop, true);
      context = MV_NONE;
      lo = kTop;
      hi = 0;
      continue;
    }
    // The outermost position cannot be part of a narrower window with the same partners, so it is
    // the one left behind.
    cur = context_start(context, backward ? hi - 1 : lo + 1, backward);
    lo = kTop;
    hi = 0;
  }
}

// ORD and ORDDIST (limit: the largest distance between the first and the
// last child's positions, or kTop). Forward the children are matched from
// the first, each after the one before; going back from the last, each
// before the one after, so the step finds the latest order in a context.
uint32_t ord_position(vterm_position* out, vterm_bool* b, vterm_context* c,
                      const vterm_position& start, const vterm_flags& flags, bool backward,
                      uint32_t limit) {
  vterm_position cur = start;
  vterm_flags f = flags;
  bind_positions(&cur, &f, backward);
  const size_t n = b->children.size();
  if (n == 0) return MV_NONE;
  vterm_position anchor{};  // the match of the child asked first
  vterm_position m{};
  // Going back, moves to the end of the context before m's; false at the
  // first context.
  auto earlier_context = [&](uint32_t context) {
    if (context == 0) return false;
    cur = context_start(context - 1, kTop, true);
    f.flag[1] = f.flag[4] = 1;
    return true;
  };
  for (size_t k = 0; k < n;) {
    VTERM* child = b->children[backward ? n - 1 - k : k];
    if (none(ask(&m, child, c, cur, f, backward))) return MV_NONE;
    // All children must stand in one context, so a child found further on restarts the order there
    // with the child asked first.
    if (before(cur.context, m.context, backward)) {
      cur = context_start(m.context, backward ? kTop : 0, backward);
      f.flag[1] = f.flag[4] = 1;
      k = 0;
      continue;
    }
    if (k == 0) {
      anchor = m;
    } else if ((backward ? anchor.p4 - m.p4 : m.p4 - anchor.p4) > limit) {
      // Too far from the anchor: try the next anchor in this context.
      if (backward && anchor.p4 == 0) {
        if (!earlier_context(anchor.context)) return MV_NONE;
      } else {
        // An example for a limit of 2: the first child stands at 1 and 6, the second at 5 and 8.
        // The distance from 1 to 5 is 4, so the first child is asked again from 2; 6 and 8 then
        // fit, and the result has p4 6.
        cur = context_start(cur.context, backward ? anchor.p4 - 1 : anchor.p4 + 1, backward);
      }
      k = 0;
      continue;
    }
    if (k + 1 < n && backward && m.p4 == 0) {
      // Nothing stands before position 0.
      if (!earlier_context(m.context)) return MV_NONE;
      k = 0;
      continue;
    }
    // Strictly beyond the last match, so two children at the same position are not in order. Going
    // back, p4 0 was dealt with above; subtracting from it would wrap round to the end of the
    // context. After the last child the value is no longer used.
    cur.p4 = backward ? m.p4 - 1 : m.p4 + 1;
    ++k;
  }
  // The record of the last child's match with the first child's position.
  vterm_position result = backward ? anchor : m;
  // Going back, the child asked first is the last in the list, so anchor and m swap roles and both
  // directions give the same kind of record.
  result.p4 = backward ? m.p4 : anchor.p4;
  *out = result;
  return result.context;
}

// Brings all children to the same document, context and p3. Whenever a child lies beyond the
// others in one of these, its match becomes the new target and the rest are asked again from it.
uint32_t sent_position(vterm_position* out, vterm_bool* b, vterm_context* c,
                       const vterm_position& start, const vterm_flags& flags, bool backward) {
  const size_t n = b->children.size();
  if (n == 0) return MV_NONE;
  vterm_position cur = start;
  vterm_flags f = flags;
  const uint32_t open = backward ? kTop : 0;
  // A coordinate the caller left unbound is switched on at its open end: it then excludes nothing
  // at first, but binds the later questions once cur has moved.
  if (!f.flag[0]) f.flag[0] = 1, cur.document = open;
  if (!f.flag[1]) f.flag[1] = 1, cur.context = open;
  if (!f.flag[3]) f.flag[3] = 1, cur.p3 = open;
  bool have = false;
  vterm_position result{};
  size_t setter = n;
  for (size_t i = 0; i < n;) {
    if (i == setter) {
      ++i;
      continue;
    }
    vterm_position m;
    if (none(ask(&m, b->children[i], c, cur, f, backward))) return MV_NONE;
    bool moved = !have || before(cur.document, m.document, backward) ||
                 before(cur.context, m.context, backward) || before(result.p3, m.p3, backward);
    if (moved) {
      cur = m;
      result = m;
      have = true;
      setter = i;
      i = 0;
      continue;
    }
    ++i;
  }
  *out = result;
  return result.context;
}

uint32_t position_step(vterm_position* out, VTERM* node, vterm_context* c,
                       const vterm_position* start, const vterm_flags* flags, bool backward) {
  vterm_bool* b = part(node);
  // A single node takes part in document steps only; its wrapped term is not asked for positions.
  if (b->single) return MV_NONE;
  switch (b->op) {
    case VTERM_BOOL_OPERATOR_OR:
      return backward ? or_prev(out, b, c, *start, *flags) : or_next(out, b, c, *start, *flags);
    case VTERM_BOOL_OPERATOR_AND:
      return and_position(out, b, c, *start, *flags, backward);
    case VTERM_BOOL_OPERATOR_NOT:
      return not_position(out, b, c, *start, *flags, backward);
    case VTERM_BOOL_OPERATOR_MIN:
      return min_position(out, b, c, *start, *flags, backward);
    case VTERM_BOOL_OPERATOR_MINOC:
      return minoc_position(out, b, c, *start, *flags, backward);
    case VTERM_BOOL_OPERATOR_DIST:
      return dist_position(out, b, c, *start, *flags, backward);
    case VTERM_BOOL_OPERATOR_ORD:
      return ord_position(out, b, c, *start, *flags, backward, kTop);
    case VTERM_BOOL_OPERATOR_ORDDIST:
      return ord_position(out, b, c, *start, *flags, backward,
                          static_cast<uint32_t>(std::max(b->number, 0)));
    case VTERM_BOOL_OPERATOR_SENT:
      return sent_position(out, b, c, *start, *flags, backward);
    default:
      return MV_NONE;
  }
}

uint32_t bool_next_position(vterm_position* out, VTERM* node, vterm_context* c,
                            const vterm_position* start, const vterm_flags* flags) {
  return position_step(out, node, c, start, flags, false);
}
uint32_t bool_prev_position(vterm_position* out, VTERM* node, vterm_context* c,
                            const vterm_position* start, const vterm_flags* flags) {
  return position_step(out, node, c, start, flags, true);
}

// ---- the other operations ----

uint32_t bool_doc_count(VTERM* node, vterm_context* c) {
  // An estimate rather than an exact count: for OR, a document that two children match is counted
  // twice.
  vterm_bool* b = part(node);
  if (b->single) return doc_count_vterm(b->wrapped, c);
  uint64_t sum = 0;
  uint32_t smallest = MV_NONE;
  for (VTERM* child : b->children) {
    uint32_t k = doc_count_vterm(child, c);
    sum += k;
    smallest = std::min(smallest, k);
  }
  switch (b->op) {
    case VTERM_BOOL_OPERATOR_OR:
      // The sum is kept in 64 bits and capped here, so many frequent terms cannot wrap round to a
      // small number.
      return static_cast<uint32_t>(std::min<uint64_t>(sum, MV_NONE));
    case VTERM_BOOL_OPERATOR_AND:
      return smallest;
    case VTERM_BOOL_OPERATOR_NOT: {
      uint64_t units = col(c)->nb_contexts;
      // Works in contexts and never falls below 1: with 10 contexts, a sum of 4 gives 6 and a sum
      // of 12 gives 1.
      return sum < units ? static_cast<uint32_t>(units - sum) : 1;
    }
    default:
      return 1;
  }
}

double bool_score(VTERM* node, uint32_t document, vterm_context* c) {
  vterm_bool* b = part(node);
  if (b->single) return score_vterm(b->wrapped, document, c);
  // The other operators give a constant score, whatever their children would score.
  if (b->op != VTERM_BOOL_OPERATOR_OR && b->op != VTERM_BOOL_OPERATOR_AND) return 1.0;
  double sum = 0;
  for (VTERM* child : b->children) sum += score_vterm(child, document, c);
  return sum;
}

uint32_t bool_count_at(VTERM* node, uint32_t context) {
  vterm_bool* b = part(node);
  if (b->single) return count_at_vterm(b->wrapped, context);
  uint32_t sum = 0;
  for (VTERM* child : b->children) sum += count_at_vterm(child, context);
  return sum;
}

void bool_collect_terms(VTERM* node, std::vector<uint32_t>* terms) {
  vterm_bool* b = part(node);
  if (b->single) {
    collect_terms_vterm(b->wrapped, terms);
    return;
  }
  // The terms below a NOT are absent from the documents it finds, so they are left out of the
  // list.
  if (b->op == VTERM_BOOL_OPERATOR_NOT) return;
  for (VTERM* child : b->children) collect_terms_vterm(child, terms);
}

void bool_reset(VTERM* node) {
  vterm_bool* b = part(node);
  // Without this, a new search starting in the old document would be taken for a continuation of
  // the previous conjunction.
  b->current_document = MV_NONE;
  if (b->single) {
    reset_vterm(b->wrapped);
    return;
  }
  for (VTERM* child : b->children) reset_vterm(child);
}

void bool_prepare(VTERM* node) {
  vterm_bool* b = part(node);
  b->current_document = MV_NONE;
  if (b->single) {
    prepare_vterm(b->wrapped);
    return;
  }
  // Comes after the children have been added, as the heap is sized by their number; it also
  // discards the matches of an earlier run.
  if (b->op == VTERM_BOOL_OPERATOR_OR) size_heap(b);
  for (VTERM* child : b->children) prepare_vterm(child);
}

// Indexed by the operator's value, so the order must follow the VTERM_BOOL_OPERATOR_ constants,
// and the bound in vterm_bool_operator_name must grow with the list.
constexpr const char* kOperatorNames[] = {"OR",      "AND", "NOT",     "MIN",   "MINOC", "DIST",
                                          "NOTDIST", "ORD", "ORDDIST", "START", "END",   "SENT",
                                          "NOTSENT", "PAR", "NOTPAR",  "NOTIN"};

void bool_dump(VTERM* node, alph_o* alphabet, std::string* out, int depth) {
  char line[96];
  // The indentation goes straight to the output, so deep trees take no room in the fixed line
  // buffer.
  out->append(static_cast<size_t>(depth) * 3, ' ');
  std::snprintf(line, sizeof line, "(VTERM_BOOL)(%p)\n", static_cast<void*>(node));
  out->append(line);
  if (node == nullptr) return;
  vterm_bool* b = part(node);
  out->append(static_cast<size_t>(depth + 1) * 3, ' ');
  if (const char* name = vterm_bool_operator_name(b->op))
    std::snprintf(line, sizeof line, "operator = VTERM_BOOL_OPERATOR_%s\n", name);
  else
    std::snprintf(line, sizeof line, "operator = %d\n", b->op);
  out->append(line);
  for (VTERM* child : b->children) dump_vterm(child, alphabet, out, depth + 1);
}

void bool_free(VTERM* node) {
  vterm_bool* b = part(node);
  // Clearing part below makes a second call on the same node return here. The children are not
  // freed by this function.
  if (b == nullptr) return;
  free_bounded_heap(b->heap);
  delete b;
  node->part = nullptr;
}

// The children belong to the query: none is kept.
void bool_recycle(VTERM* node) {
  vterm_bool* b = part(node);
  b->children.clear();
  b->wrapped = nullptr;
}

}  // namespace

// The entries are matched by position, and the forward and backward functions have the same
// signatures, so swapping a pair would compile and reverse the search.
const vterm_kind vterm_bool_kind = {
    bool_next_match, bool_prev_match, bool_next_position, bool_prev_position, bool_doc_count,
    bool_score,      bool_count_at,   bool_collect_terms, bool_reset,         bool_prepare,
    bool_dump,       bool_free,       bool_recycle,
};

VTERM* new_vterm_bool(vterm_list* list, int32_t op, int32_t number) {
  // A spare node keeps its heap and the capacity of its lists.
  VTERM* node = take_spare_vterm(list, &vterm_bool_kind);
  vterm_bool* b = node != nullptr ? part(node) : new vterm_bool{};
  // A spare node still carries the values of its last use, so each field is set again, apart from
  // the heap, which size_heap clears before it is next filled.
  b->single = 0;
  b->wrapped = nullptr;
  b->op = op;
  b->number = number;
  b->children.clear();
  b->current_document = MV_NONE;
  b->live = MV_NONE;
  b->entries.clear();
  b->marks.clear();
  b->matches.clear();
  if (node != nullptr) return node;
  b->children.reserve(100);
  return new_vterm(list, VTERM_BOOL, &vterm_bool_kind, b);
}

VTERM* new_single_vterm_bool(vterm_list* list, VTERM* wrapped) {
  // The operator is only a filler: the steps, counts and scores test single before they look at
  // op.
  VTERM* node = new_vterm_bool(list, VTERM_BOOL_OPERATOR_OR, 0);
  part(node)->single = 1;
  part(node)->wrapped = wrapped;
  return node;
}

// Children are asked in the order they are added, which ORD and ORDDIST take as the required order
// of positions.
void add_child_vterm_bool(VTERM* node, VTERM* child) { part(node)->children.push_back(child); }

vterm_bool* vterm_bool_of(VTERM* node) {
  return node != nullptr && node->kind == VTERM_BOOL ? part(node) : nullptr;
}

// Gives nullptr for a value outside the table; bool_dump then prints the number instead.
const char* vterm_bool_operator_name(int32_t op) {
  return op >= 0 && op < 16 ? kOperatorNames[op] : nullptr;
}
