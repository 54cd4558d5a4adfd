// The topic term pool of TOPIC TOPNTERMS=: the N root terms of highest
// topic weight, each a single-term topic, written to OUTPUT TOPICS=.
#include <cmath>
#include <cstring>
#include <string>

#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

using namespace qelmod;

// Chained entries come from blocks of this many. A block is not moved once allocated, so next
// pointers into it stay valid when ensure_entries replaces the entries array.
constexpr int32_t kBlockEntries = 1000;

// Scales w by the document count d. With w 0.5, method 2 and d 7 give log2(8) * 0.5 = 1.5; the
// default with d 9 gives 3 * 0.5 = 1.5. Method 0 ignores d.
double topic_weight(int32_t method, double w, int32_t d) {
  switch (method) {
    case 0:
      return w;
    case 1:
      return d * w;
    case 2:
      return std::log10(d + 1.0) * w / std::log10(2.0);
    default:
      return std::sqrt(static_cast<double>(d)) * w;
  }
}

// Room for `needed` entries in the entries array (its contents kept).
bool ensure_entries(topic_options* tp, int32_t needed) {
  if (!tp->pool) {
    tp->pool = lx_new_pool(0, 1024, 0x8000);
    if (!tp->pool) return false;
  }
  if (needed <= tp->entry_capacity && tp->entries) return true;
  // Grows straight to max_topics when that is larger: with max_topics 100, a need for 15 entries
  // allocates 100.
  const int32_t capacity = needed > tp->max_topics ? needed : tp->max_topics;
  const uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(topic_term_entry);
  auto* grown = static_cast<topic_term_entry*>(lx_alloc(tp->pool, bytes, 0));
  if (!grown) return false;
  memset(grown, 0, bytes);
  if (tp->entries) {
    memcpy(grown, tp->entries, static_cast<size_t>(tp->entry_capacity) * sizeof(topic_term_entry));
    // The old array is given back only after the copy; if the allocation fails, the array and its
    // capacity stay as they were.
    lx_free(tp->pool, tp->entries);
  }
  tp->entries = grown;
  tp->entry_capacity = capacity;
  return true;
}

// The next entry of the current block of the topic pool; a new block when
// it is used up. Null when a block cannot be allocated.
topic_term_entry* draw_entry(topic_options* tp) {
  if (!tp->block || tp->block_used >= kBlockEntries) {
    const uint64_t bytes = kBlockEntries * sizeof(topic_term_entry);
    tp->block = static_cast<topic_term_entry*>(lx_alloc(tp->pool, bytes, 0));
    if (!tp->block) return nullptr;
    // Zeroing gives each drawn entry a null next and a name_length of 0; the chaining code below
    // sets neither and relies on this.
    memset(tp->block, 0, bytes);
    tp->block_used = 0;
  }
  return &tp->block[tp->block_used++];
}

}  // namespace

uint32_t lxutil_topic_pool_build(topic_options* tp, lxutil_terms* terms, key_lookup* lk,
                                 int32_t lookup_ready) {
  const int32_t n = tp->top_n_terms;
  qel::pool* temp = lx_step_pool(8 * static_cast<uint64_t>(terms->kept_terms) + 24, 1024);
  if (!temp) {
    issue(msg::memory_exhausted);
    return 532;
  }
  struct temp_guard {
    qel::pool* p;
    // Covers every return below. The heap goes with this pool, but the topics keep pointers into
    // terms->terms, so that array must stay in place as long as they are used.
    ~temp_guard() { release_work_pool(p); }
  } guard{temp};
  if (!ensure_entries(tp, tp->topic_count + n)) {
    return fail_with(msg::memory_exhausted);
  }
  top_n_heap* heap = top_n_heap_new(temp, n);
  if (!heap) {
    issue(msg::memory_exhausted);
    return 532;
  }
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term* t = &terms->terms[i];
    // Children are passed over because their root stands for them, with its family document count.
    if (t->key < 0 || t->parent) continue;
    if (top_n_heap_offer(temp, heap, topic_weight(tp->top_n_method, t->weight, t->family_numdocs),
                         t) != 0) {
      issue(msg::memory_exhausted);
      return 532;
    }
  }
  int32_t held = heap->count;
  // The message names the number asked for, so it comes before top_n_terms is lowered. Asking for
  // 20 with 12 eligible roots leaves 12.
  if (held < n) {
    issue(msg::fewer_terms_selected, n);
    tp->top_n_terms = held;
  }
  const bool texts = lookup_ready == 1 || lookup_ready == 2;
  if (texts) {
    if (uint32_t rc = key_lookup_bind_term(lk)) return rc;
  }
  // Heap nodes count from 1 and entries from 0, hence j = p - 1.
  for (int32_t p = 1; p <= held; ++p) {
    const top_n_node* node = heap->nodes[p];
    const int32_t j = p - 1;
    if (!tp->entries[j].term) {
      topic_term_entry& e = tp->entries[tp->topic_count + j];
      e.term = node->term;
      e.weight = node->key;
      e.next = nullptr;
      e.name_length = 0;
      if (texts) {
        key_lookup_find(node->term->key, lk);
        if (lk->text_buffer && lk->bound_count > 0) {
          const lookup_binding& b = lk->bound[0];
          int32_t len = b.width;
          // Drops the padding of the fixed-width text: "run" in a field of width 12 gets length 3.
          // An all-blank field ends at length 0.
          while (len > 0 && (lk->text_buffer[b.offset + len - 1] == ' ' ||
                             lk->text_buffer[b.offset + len - 1] == '\0'))
            --len;
          // This cap keeps name_length within the 256-byte buffer that lxutil_topic_pool_write
          // copies the name into.
          if (len > 256) len = 256;
          memcpy(e.name, lk->text_buffer + b.offset, static_cast<size_t>(len));
          e.name_length = len;
        }
      }
      continue;
    }
    // A pool that already holds topics: the term joins the chain of entry
    // j unless a term met on the way has a number at or below its own.
    topic_term_entry* last = &tp->entries[j];
    bool add = true;
    for (topic_term_entry* e = last; e; e = e->next) {
      if (e->term && node->term->key >= e->term->key) add = false;
      last = e;
    }
    if (!add) continue;
    topic_term_entry* e = draw_entry(tp);
    if (!e) {
      issue(msg::memory_exhausted);
      return 532;
    }
    e->term = node->term;
    e->weight = node->key;
    last->next = e;
  }
  tp->topic_count += held;
  return 0;
}

uint32_t lxutil_topic_pool_write(output_tables* o, topic_options* tp, lxutil_terms*) {
  qel::ds_handle* ds = o->topics_out;
  const lx_column cols[] = {
      {"_TERMID", 1, 8}, {"_TOPICID", 1, 8}, {"_NAME", 2, 256}, {"_WEIGHT", 1, 8}};
  if (uint32_t rc = lx_define_columns(ds, cols, 4)) return rc;
  char name[256];
  for (int32_t i = 0; i < tp->topic_count && i < tp->entry_capacity; ++i) {
    const topic_term_entry& e = tp->entries[i];
    // A slot below topic_count can be without a term, since the count grows by held even when
    // terms joined chains. The topic number still follows the slot.
    if (!e.term) continue;
    const double term_id = e.term->key;
    const double topic_id = static_cast<double>(tp->start_num) + i;
    memset(name, ' ', sizeof name);
    memcpy(name, e.name, static_cast<size_t>(e.name_length));
    host_set_column(ds, 1, &term_id, 8);
    host_set_column(ds, 2, &topic_id, 8);
    host_set_column(ds, 3, name, sizeof name);
    // Unless no_scale is set, the computed topic weight is left out and each row carries 1.
    const double weight = tp->no_scale ? e.weight : 1.0;
    host_set_column(ds, 4, &weight, 8);
    if (uint32_t rc = host_write_row(ds)) return rc;
  }
  return 0;
}

void lxutil_release_topics(topic_options* tp) {
  // The entries array and all blocks live in this pool, so one release ends them together. The
  // resets below let a later ensure_entries start again with a new pool.
  release_work_pool(tp->pool);
  tp->pool = nullptr;
  tp->entries = nullptr;
  tp->entry_capacity = 0;
  tp->block = nullptr;
  tp->block_used = 0;
  tp->topic_count = 0;
}

}  // namespace lxutil
