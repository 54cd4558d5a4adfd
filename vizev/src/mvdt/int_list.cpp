// Integer lists in linked cells.
#include "mvdt/int_list.h"

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

// Builds, edits and stores singly linked integer lists, with new_cell as the one source of cells,
// from the pool or the heap. The sorted operations expect a list that is already ascending and
// compare through u, while the others take any order. Functions that may replace the first cell
// take the address of the list pointer and store the new head through it. When a cell cannot be
// had, the editing functions stop and leave a well-formed list behind.
inline int_list* new_cell(int32_t value, int_list* next, plmr* pool) {
  auto* c = static_cast<int_list*>(pool ? plmr_alloc(pool, sizeof(int_list))
                                        : mem_alloc(sizeof(int_list)));
  if (!c) return nullptr;
  c->value = value;
  c->next = next;
  return c;
}

// Ordering goes through this cast, so negative values sort after the positive ones: 1, 2, -1 is
// ascending.
inline uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

uint32_t length_int_list(const int_list* list) {
  uint32_t n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

}  // namespace

int_list* cons_int_list(int_list* list, int32_t value, plmr* pool) {
  return new_cell(value, list, pool);
}

int_list* push_int_list(int_list** list, int32_t value, plmr* pool) {
  int_list* c = new_cell(value, *list, pool);
  if (c) *list = c;
  return c;
}

int_list* add_new_int_list(int_list* list, int32_t value, plmr* pool) {
  if (member_int_list(value, list)) return list;
  return cons_int_list(list, value, pool);
}

int member_int_list(int32_t value, const int_list* list) {
  for (; list; list = list->next)
    if (list->value == value) return 1;
  return 0;
}

void insert_sorted_int_list(int_list** list, int32_t value, int allow_duplicates, plmr* pool) {
  // A new smallest value has no cell before it, so the head pointer itself must change; past this
  // test p always has a value not above the new one.
  if (!*list || u(value) < u((*list)->value)) {
    push_int_list(list, value, pool);
    return;
  }
  int_list* p = *list;
  while (p->next && u(p->next->value) <= u(value)) p = p->next;
  // p is the last cell not above value, so one comparison finds a duplicate. With duplicates
  // allowed, 3 put into 1, 3, 5 lands after the old 3.
  if (!allow_duplicates && p->value == value) return;
  int_list* c = new_cell(value, p->next, pool);
  if (c) p->next = c;
}

void merge_sorted_int_list(int_list** list, const int_list* second, plmr* pool) {
  if (!*list) {
    *list = copy_int_list(second, pool);
    return;
  }
  // Holding the link instead of the cell lets an insertion before the head work like one in the
  // middle. Merging 1, 5, 7 into 2, 5 puts 1 before 2, skips the second 5, and appends 7 once the
  // first list ends, giving 1, 2, 5, 7.
  int_list** link = list;  // the link that leads to the current first-list cell
  while (second) {
    int_list* cur = *link;
    if (!cur) {
      // The first list ran out: append copies of the rest in order.
      for (; second; second = second->next) {
        int_list* c = new_cell(second->value, nullptr, pool);
        if (!c) return;
        *link = c;
        link = &c->next;
      }
      return;
    }
    if (u(second->value) < u(cur->value)) {
      int_list* c = new_cell(second->value, cur, pool);
      if (!c) return;
      *link = c;
      link = &c->next;
      second = second->next;
    } else if (second->value == cur->value) {
      // The link stays on the equal cell, so further repeats of this value in second are skipped
      // as well.
      second = second->next;
    } else {
      link = &cur->next;
    }
  }
}

int_list* copy_int_list(const int_list* list, plmr* pool) {
  int_list* out = nullptr;
  // Pushing builds the copy backwards, and the reversal restores the order. If memory runs out,
  // the result holds only the leading values.
  for (; list; list = list->next)
    if (!push_int_list(&out, list->value, pool)) break;
  reverse_int_list(&out);
  return out;
}

int_list* prepend_copy_int_list(int_list** list, const int_list* second, plmr* pool) {
  // New cells go in front of the walk, so second may even be *list itself without the loop meeting
  // its own copies.
  for (; second; second = second->next)
    if (!push_int_list(list, second->value, pool)) break;
  return *list;
}

void reverse_int_list(int_list** list) {
  int_list* prev = nullptr;
  int_list* p = *list;
  while (p) {
    int_list* next = p->next;
    p->next = prev;
    prev = p;
    p = next;
  }
  *list = prev;
}

uint32_t remove_int_list(int_list** list, int32_t value) {
  uint32_t n = 0;
  // Matches at the head are removed first, because the loop below can only unlink a cell that has
  // one before it.
  while (*list && (*list)->value == value) {
    *list = (*list)->next;
    ++n;
  }
  for (int_list* p = *list; p && p->next;) {
    if (p->next->value == value) {
      // p does not advance here, so a run of equal values is removed entirely.
      p->next = p->next->next;
      ++n;
    } else {
      p = p->next;
    }
  }
  return n;
}

void free_int_list(int_list** list) {
  int_list* p = *list;
  while (p) {
    int_list* next = p->next;
    mem_free(p);
    p = next;
  }
  *list = nullptr;
}

int write_int_list(FILE* f, const int_list* list) {
  write_u32(f, length_int_list(list));
  for (; list; list = list->next) write_u32(f, u(list->value));
  return ferror(f) ? 0 : 1;
}

int_list* read_int_list(FILE* f, plmr* pool) {
  stream_reader r = make_stream_reader(f);
  uint32_t count;
  if (!sr_read_u32(&r, &count) || !sr_check_count(&r, count, 4)) {
    P_THROWF(MV_ERROR, "Bad integer list data.");
    return nullptr;
  }
  int_list* head = nullptr;
  int_list** tail = &head;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v;
    int_list* c = nullptr;
    // c is null after a failed read and after a failed allocation alike; r.failed tells them
    // apart, and only a failed read raises the message.
    if (!sr_read_u32(&r, &v) || !(c = new_cell(static_cast<int32_t>(v), nullptr, pool))) {
      if (!pool) free_int_list(&head);
      if (r.failed) P_THROWF(MV_ERROR, "Bad integer list data.");
      return nullptr;
    }
    *tail = c;
    tail = &c->next;
  }
  return head;
}
