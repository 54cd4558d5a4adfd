/*
 * Builds, grows, stores, reads and reshapes automata whose transitions carry one label per band.
 * State records and rho heads live in tables indexed by state number, while transition nodes and
 * rho cells come from the automaton's pool, so growing the tables leaves the nodes where they are
 * and freeing or rewinding the pool drops them together. Insertion, reading and band copying all
 * keep a state's list sorted by label tuple without exact repeats, and insertion relies on that
 * order to stop early. The checks and the display go through a temporary finite-state object.
 */
#include "mvfs/mul_l4.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/sorter.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

using mul_own = std::unique_ptr<MUL_L4, free_fn<destroy_mul_l4>>;

// -1, 0 or 1 comparing n labels as unsigned numbers.
int compare_labels(const uint32_t* a, const uint32_t* b, uint32_t n) {
  // The first differing band decides, so (1, 9) comes before (2, 0) and later bands are not looked
  // at.
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Takes one reference for a slot in alphs. Only alphabets with owner 0 are counted this way, and a
// null alphabet is accepted because a band may have none.
void hold_alph(alph_o* a) {
  if (a != nullptr && a->owner == 0) ref_take(a->refcount);
}

// A transition node followed by its b + 1 words, from the pool.
mul_l4_trans* new_trans(MUL_L4* m, const uint32_t* labels, uint32_t target) {
  uint32_t b = m->nb_bands;
  // Node and words share one allocation: with 3 bands, 4 words (16 bytes) follow the record. There
  // is no separate label block to free, and the node lives until the pool is reset or freed.
  auto* t = static_cast<mul_l4_trans*>(
      plmr_alloc(m->pool, static_cast<uint32_t>(sizeof(mul_l4_trans) + (b + 1) * 4u)));
  if (t == nullptr) return nullptr;
  t->labels = reinterpret_cast<uint32_t*>(t + 1);
  std::memcpy(t->labels, labels, b * 4u);
  t->labels[b] = target;
  t->next = nullptr;
  return t;
}

// Transitions and rho cells are not walked here, since they belong to the pool. state[0] is the
// start of the single block holding all records, so freeing it frees every state and must come
// before the pointer table goes.
void free_tables(MUL_L4* m) {
  if (m->state != nullptr) mem_free(m->state[0]);
  mem_free(m->state);
  if (m->rho != nullptr)
    for (uint32_t i = 0; i < m->nb_bands; ++i) mem_free(m->rho[i]);
  mem_free(m->rho);
  m->state = nullptr;
  m->rho = nullptr;
}

// Does no reference count test; callers decide that first. nb_bands must be set before this runs,
// as it bounds the loops over alphs and rho.
void free_all(MUL_L4* m, int32_t owner) {
  if (m->alphs != nullptr)
    for (uint32_t i = 0; i < m->nb_bands; ++i)
      if (m->alphs[i] != nullptr) release_alph_o(m->alphs[i], owner);
  mem_free(m->alphs);
  free_fso_props(m->props);
  free_tables(m);
  free_plmr(m->pool);
  mem_free(m);
}

}  // namespace

MUL_L4* new_mul_l4(uint32_t capacity, uint32_t b) {
  if (b == 0) return nullptr;
  auto* m = static_cast<MUL_L4*>(mem_calloc(sizeof(MUL_L4)));
  if (m == nullptr) return nullptr;
  m->nb_bands = b;
  // From here an early return frees the partly built automaton through destroy_mul_l4. The record
  // was zeroed, so members not yet allocated are null.
  mul_own own(m);
  m->alphs = static_cast<alph_o**>(mem_calloc(uint64_t{b} * sizeof(alph_o*)));
  m->rho = static_cast<mul_l4_rho***>(mem_calloc(uint64_t{b} * sizeof(mul_l4_rho**)));
  m->props = new_fso_props(b);
  m->pool = new_plmr(MUL_L4_POOL_BLOCK);
  if (m->alphs == nullptr || m->rho == nullptr || m->props == nullptr || m->pool == nullptr)
    return nullptr;
  m->props->ordered = FSO_YES;
  if (capacity > 0 && !adjust_to_size_mul_l4(m, capacity)) return nullptr;
  return own.release();
}

// Allocates everything before touching m, so a failure at any point leaves the old tables in use.
// On success the state records move: a mul_l4_state pointer taken earlier is dangling afterwards,
// while mul_l4_trans pointers stay valid.
int adjust_to_size_mul_l4(MUL_L4* m, uint32_t c) {
  if (c < m->nb_states) {
    P_THROWF(MV_ERROR,
             "Cannot reduce automaton capacity to less than the current number of states\n");
    return 0;
  }
  if (c <= m->capacity) return 1;
  auto** table = static_cast<mul_l4_state**>(mem_alloc(uint64_t{c} * sizeof(mul_l4_state*)));
  if (table == nullptr) return 0;
  auto* block = static_cast<mul_l4_state*>(mem_calloc(uint64_t{c} * sizeof(mul_l4_state)));
  if (block == nullptr) {
    mem_free(table);
    return 0;
  }
  // Filled with null so that the cleanup after a failed allocation can pass every entry to
  // mem_free, including those not reached.
  std::vector<mul_l4_rho**> heads(m->nb_bands, nullptr);
  for (uint32_t i = 0; i < m->nb_bands; ++i) {
    heads[i] = static_cast<mul_l4_rho**>(mem_calloc(uint64_t{c} * sizeof(mul_l4_rho*)));
    if (heads[i] == nullptr) {
      for (mul_l4_rho** h : heads) mem_free(h);
      mem_free(block);
      mem_free(table);
      return 0;
    }
  }
  for (uint32_t s = 0; s < c; ++s) table[s] = block + s;
  // Copying a record carries over its list head, which is enough to keep the whole transition
  // list. Records from nb_states on stay zeroed.
  for (uint32_t s = 0; s < m->nb_states; ++s) block[s] = *m->state[s];
  for (uint32_t i = 0; i < m->nb_bands; ++i)
    if (m->rho[i] != nullptr && m->nb_states > 0)
      std::memcpy(heads[i], m->rho[i], uint64_t{m->nb_states} * sizeof(mul_l4_rho*));
  // The old block is reached through the old table, so it has to be freed before that table is.
  if (m->state != nullptr) mem_free(m->state[0]);
  mem_free(m->state);
  for (uint32_t i = 0; i < m->nb_bands; ++i) {
    mem_free(m->rho[i]);
    m->rho[i] = heads[i];
  }
  m->state = table;
  m->capacity = c;
  return 1;
}

// The result is a count, not an index: the new state's number is the result minus 1. Callers
// detect failure by comparing the result with the count they expect.
uint32_t add_state_mul_l4(MUL_L4* m) {
  // Growing at capacity - 1 leaves one spare record after each addition. With capacity 10 the
  // tenth state (nb_states 9) already triggers growth to 20.
  if (m->capacity == 0 || m->nb_states >= m->capacity - 1) {
    uint32_t c =
        m->capacity == 0 ? 10 : (m->capacity > UINT32_MAX / 2 ? UINT32_MAX : m->capacity * 2);
    // Doubling is capped at UINT32_MAX, so at the very top c may leave no spare record; the
    // addition is then refused.
    if (c <= m->nb_states + 1 || !adjust_to_size_mul_l4(m, c)) return m->nb_states;
  }
  mul_l4_state* s = m->state[m->nb_states];
  s->type = 0;
  s->first = nullptr;
  for (uint32_t i = 0; i < m->nb_bands; ++i) m->rho[i][m->nb_states] = nullptr;
  return ++m->nb_states;
}

// Walks the sorted list in linear time. It depends on the order: in an unsorted list it could stop
// at a larger tuple before meeting an existing duplicate. The target is stored without a range
// check.
mul_l4_trans* add_trans_mul_l4(MUL_L4* m, uint32_t state, const uint32_t* labels, uint32_t target) {
  uint32_t b = m->nb_bands;
  mul_l4_state* s = m->state[state];
  mul_l4_trans* prev = nullptr;
  for (mul_l4_trans* t = s->first; t != nullptr; prev = t, t = t->next) {
    int c = compare_labels(t->labels, labels, b);
    // Stopping only at a strictly larger tuple places a new node after all equal ones. Adding
    // (1,5) to 2 into a list of (1,4) to 0, (1,5) to 7, (2,0) to 1 puts it just before (2,0).
    if (c > 0) break;
    if (c == 0 && t->labels[b] == target) return t;
  }
  mul_l4_trans* n = new_trans(m, labels, target);
  if (n == nullptr) return nullptr;
  if (prev == nullptr) {
    n->next = s->first;
    s->first = n;
  } else {
    n->next = prev->next;
    prev->next = n;
  }
  ++m->nb_transitions;
  return n;
}

// Resetting the pool invalidates every transition and rho cell, so all list heads must be nulled
// as well. nb_states is zeroed last because the loop over the states needs it.
void clear_mul_l4(MUL_L4* m) {
  reset_fso_props(m->props);
  m->props->ordered = FSO_YES;
  for (uint32_t s = 0; s < m->nb_states; ++s) {
    m->state[s]->type = 0;
    m->state[s]->first = nullptr;
  }
  for (uint32_t i = 0; i < m->nb_bands; ++i)
    if (m->rho[i] != nullptr)
      std::memset(m->rho[i], 0, uint64_t{m->capacity} * sizeof(mul_l4_rho*));
  reset_plmr(m->pool);
  m->nb_states = 0;
  m->nb_transitions = 0;
}

void release_mul_l4(MUL_L4* m, int32_t owner) {
  if (m == nullptr) return;
  // Counts 0 and 1 both mean that this release is the last one. A caller whose owner does not
  // match changes nothing in either case.
  if (m->refcount > 1) {
    if (owner == m->owner) ref_drop(m->refcount);
    return;
  }
  if (owner == m->owner) free_all(m, owner);
}

void destroy_mul_l4(MUL_L4* m) {
  if (m != nullptr) free_all(m, m->owner);
}

int assert_struct_mul_l4(MUL_L4* m) {
  assert_struct_fso_props(m->props);
  check_plmr(m->pool);
  FSOBJECT* f = mul_l4_fso_wrap(m);
  if (f == nullptr) return 1;
  assert_struct_common_fsobject(f);
  uint32_t st = 0, arr = 0;
  // On a zero result, st and arr hold the offending state and its arrival for the message.
  if (!arr_state_exists_fso(f, &st, &arr))
    P_THROWF(MV_ERROR, "MUL_L4: state %u has a transition to %u, beyond %u states\n", st, arr,
             m->nb_states);
  free_fso_surface(&f);
  return 1;
}

uint64_t memory_size_mul_l4(const MUL_L4* m) {
  // Widened to 64 bits so the products cannot wrap at 32. For 2 bands and capacity 10 the fixed
  // terms give 32 + 240 + 72 + 320 = 664, before the properties and the pool.
  uint64_t b = m->nb_bands, c = m->capacity;
  return serialized_size_fso_props(m->props) + 16 * b + 24 * c + 72 + 8 * b * b * c +
         plmr_size(m->pool);
}

// ---- files ----

int write_mul_l4(FILE* f, MUL_L4* m) {
  uint32_t b = m->nb_bands;
  // Runs before any output because the body holds one alphabet per band, with no form for a
  // missing one. This changes m even though the call is a write.
  for (uint32_t i = 0; i < b; ++i) {
    if (m->alphs[i] != nullptr) continue;
    alph_o* a = init_alph_o_from_type(ALPH_TAG_INT);
    if (a == nullptr) return 0;
    hold_alph(a);
    m->alphs[i] = a;
  }
  write_two_u32(f, BIN_OLD_HEADER, MUL_L4_TAG);
  write_u32(f, m->nb_transitions);
  write_u32(f, b);
  write_u32(f, m->nb_states);
  write_u32(f, m->capacity);
  for (uint32_t i = 0; i < b; ++i)
    if (!write_alph_o(f, m->alphs[i])) return 0;
  write_fso_props(f, m->props);
  std::vector<uint32_t> words;
  for (uint32_t s = 0; s < m->nb_states; ++s) {
    write_u32(f, m->state[s]->type);
    for (uint32_t i = 0; i < b; ++i) {
      uint32_t k = 0;
      // The list is walked twice because its length precedes its values in the file.
      for (const mul_l4_rho* r = m->rho[i][s]; r != nullptr; r = r->next) ++k;
      write_u32(f, k);
      for (const mul_l4_rho* r = m->rho[i][s]; r != nullptr; r = r->next) write_u32(f, r->value);
    }
    words.clear();
    uint32_t t = 0;
    // Gathers the words first so that the transition count can be written ahead of them. Each
    // record is b labels and then the arrival: (3,7) to 4 becomes 3 7 4.
    for (const mul_l4_trans* x = m->state[s]->first; x != nullptr; x = x->next, ++t)
      words.insert(words.end(), x->labels, x->labels + b + 1);
    write_u32(f, t);
    for (uint32_t w : words) write_u32(f, w);
  }
  return 1;
}

MUL_L4* read_mul_l4(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t first = 0, type = 0;
  sr_read_u32(&r, &first);
  sr_read_u32(&r, &type);
  if (r.failed || type != MUL_L4_TAG) {
    P_THROWF(MV_ERROR, "Incorrect object type\n");
    return nullptr;
  }
  auto bad = [] {
    P_THROWF(MV_ERROR, "Incorrect MUL_L4 body\n");
    return nullptr;
  };
  uint32_t ntrans = 0, b = 0, n = 0, capacity = 0;
  // Read to move past it; nb_transitions is counted up below as nodes are linked, since dropped
  // repeats would make the stored number too high.
  sr_read_u32(&r, &ntrans);
  sr_read_u32(&r, &b);
  sr_read_u32(&r, &n);
  sr_read_u32(&r, &capacity);
  // Each band stores at least an alphabet envelope (16 bytes) and each state
  // at least its type, one rho count per band and its transition count.
  if (r.failed || b == 0 || capacity < n || !sr_check_count(&r, b, 16) ||
      !sr_check_count(&r, n, 8 + uint64_t{b} * 4))
    return bad();
  // Allocations follow what has been read: the alphabets first, then the
  // states one by one, so that a stream of unknown size cannot make a small
  // body claim a large table.
  std::vector<alph_o*> alphs;
  // Covers the early returns while the alphabets belong to no automaton yet.
  fso_alph_list_guard guard(&alphs);
  for (uint32_t i = 0; i < b; ++i) {
    alph_o* a = read_alph_o_fs(f);
    if (a == nullptr) return nullptr;
    hold_alph(a);
    alphs.push_back(a);
  }
  fso_props* p = read_fso_props(f);
  if (p == nullptr) return nullptr;
  // Later code indexes the properties by band, so a record for another number of bands cannot be
  // attached.
  if (p->nb_bands != b) {
    free_fso_props(p);
    return bad();
  }
  mul_own m(new_mul_l4(0, b));
  if (!m) {
    free_fso_props(p);
    return nullptr;
  }
  // Replaces the default properties made by new_mul_l4. From here p is freed with m, so the later
  // error paths need not free it.
  free_fso_props(m->props);
  m->props = p;
  for (uint32_t i = 0; i < b; ++i) m->alphs[i] = alphs[i];
  // The references now belong to m. Emptying the list keeps the guard from releasing them a second
  // time.
  alphs.clear();
  // The alphabets and properties were read from f directly, so a new reader is made at the present
  // position and the state count is checked again against what remains.
  r = make_stream_reader(f);
  if (!sr_check_count(&r, n, 8 + uint64_t{b} * 4)) return bad();
  // Keep the stored capacity unless it is far above what the states need.
  // A stream of unknown size gets at most 65536 records at first; the table
  // grows with the states actually read.
  uint64_t cap_bound = std::max<uint64_t>(uint64_t{n} * 2 + 16, 65536);
  // For 1000 states the bound is 65536, so a stored capacity of 70000 is dropped and the table
  // starts at 1001. For 100000 states the bound is 200016.
  bool keep_capacity = capacity <= cap_bound;
  uint32_t first_capacity = keep_capacity ? capacity : std::max<uint32_t>(n + 1, 10);
  if (!r.known_size) first_capacity = std::min<uint32_t>(first_capacity, 65536);
  if (first_capacity > 0 && !adjust_to_size_mul_l4(m.get(), first_capacity)) return nullptr;
  std::vector<uint32_t> words;
  std::vector<uint32_t> order;
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t type_s = 0;
    if (!sr_read_u32(&r, &type_s)) return bad();
    // An unchanged count means the table could not grow.
    if (add_state_mul_l4(m.get()) != s + 1) return nullptr;
    m->state[s]->type = type_s;
    for (uint32_t i = 0; i < b; ++i) {
      uint32_t k = 0;
      if (!sr_read_u32(&r, &k) || !sr_check_count(&r, k, 4)) return bad();
      // Stored from head to tail: append at the tail to keep the order.
      mul_l4_rho** tail = &m->rho[i][s];
      for (uint32_t j = 0; j < k; ++j) {
        uint32_t v = 0;
        if (!sr_read_u32(&r, &v)) return bad();
        auto* cell = static_cast<mul_l4_rho*>(plmr_alloc(m->pool, sizeof(mul_l4_rho)));
        if (cell == nullptr) return nullptr;
        cell->value = v;
        cell->next = nullptr;
        *tail = cell;
        tail = &cell->next;
      }
    }
    uint32_t t = 0;
    // Kept in 64 bits so that b + 1 and t * w below cannot wrap before the size check sees them.
    uint64_t w = uint64_t{b} + 1;
    if (!sr_read_u32(&r, &t) || !sr_check_count(&r, uint64_t{t} * w, 4)) return bad();
    // Read record by record: the buffer grows with what the stream holds.
    words.clear();
    for (uint64_t j = 0; j < t; ++j) {
      size_t at = words.size();
      words.resize(at + w);
      // Taken after the resize, which may move the buffer.
      uint32_t* x = &words[at];
      if (!sr_read_bytes(&r, x, w * 4)) return bad();
      for (uint64_t q = 0; q < w; ++q) x[q] = load_u32(&x[q]);
      // Compared with the stored count n, not nb_states, because a transition may lead to a state
      // that has not been read yet.
      if (x[b] >= n) return bad();
    }
    // The order add_trans_mul_l4 gives one by one: sorted by labels, equal
    // labels in the stored order, exact repeats dropped.
    order.resize(t);
    for (uint32_t j = 0; j < t; ++j) order[j] = j;
    // Sorts record numbers rather than records; stability is what keeps equal labels in file
    // order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
      return compare_labels(&words[x * w], &words[y * w], b) < 0;
    });
    mul_l4_trans** link = &m->state[s]->first;
    size_t group = 0;  // index in `order` where the current equal-label run starts
    for (size_t j = 0; j < order.size(); ++j) {
      const uint32_t* x = &words[order[j] * w];
      if (j > 0 && compare_labels(&words[order[j - 1] * w], x, b) != 0) group = j;
      bool repeat = false;
      // An exact repeat has equal labels, so it can only lie in the current run. With one band,
      // stored records 2 to 1, 1 to 4, 1 to 3, 1 to 4 sort to 1 to 4, 1 to 3, 1 to 4, 2 to 1; the
      // third is dropped and three nodes are linked.
      for (size_t q = group; q < j && !repeat; ++q) repeat = words[order[q] * w + b] == x[b];
      if (repeat) continue;
      mul_l4_trans* node = new_trans(m.get(), x, x[b]);
      if (node == nullptr) return nullptr;
      *link = node;
      link = &node->next;
      ++m->nb_transitions;
    }
  }
  // Brings a table that started smaller up to the stored capacity. It cannot ask for less than
  // nb_states, since capacity >= n was checked, and does nothing if growth has already passed it.
  if (keep_capacity && !adjust_to_size_mul_l4(m.get(), capacity)) return nullptr;
  return m.release();
}

// ---- bands ----

namespace {

// Band i of the result is band bands[i] of m; callers must have checked every entry, as the
// indexes are used unchecked here.
MUL_L4* copy_with_bands(MUL_L4* m, uint32_t k, const uint32_t* bands) {
  mul_own c(new_mul_l4(std::max<uint32_t>(m->capacity, 1), k));
  if (!c) return nullptr;
  copy_fso_props_global(c->props, m->props);
  c->props->functional = m->props->functional;
  c->props->ambiguous_transducer = m->props->ambiguous_transducer;
  c->props->output_space = m->props->output_space;
  // A band number of m need not name the same band in the copy.
  c->props->default_band = MV_NONE;
  for (uint32_t i = 0; i < k; ++i) {
    copy_fso_props_band(c->props, i, m->props, bands[i]);
    c->alphs[i] = m->alphs[bands[i]];
    // Each slot takes its own reference, also when bands names one band twice, because free_all
    // releases once per slot.
    hold_alph(c->alphs[i]);
  }
  std::vector<uint32_t> labels(k);
  for (uint32_t s = 0; s < m->nb_states; ++s) {
    if (add_state_mul_l4(c.get()) != s + 1) return nullptr;
    c->state[s]->type = m->state[s]->type;
  }
  for (uint32_t s = 0; s < m->nb_states; ++s)
    for (const mul_l4_trans* t = m->state[s]->first; t != nullptr; t = t->next) {
      for (uint32_t i = 0; i < k; ++i) labels[i] = t->labels[bands[i]];
      // Inserting one by one restores the order that rearranged labels can break: swapping (1,9)
      // and (2,3) gives (9,1) and (3,2), now the other way round. Dropping a band can also make
      // transitions equal: (1,5) to 2 and (1,6) to 2 reduced to band 0 become a single transition.
      if (add_trans_mul_l4(c.get(), s, labels.data(), t->labels[m->nb_bands]) == nullptr)
        return nullptr;
    }
  return c.release();
}

}  // namespace

MUL_L4* swb_mul_l4(MUL_L4* m, uint32_t band1, uint32_t band2) {
  if (band1 >= m->nb_bands) {
    P_THROWF(MV_ERROR, "Argument for first band is %u, but <mul> only has %u bands (dimensions)\n",
             band1, m->nb_bands);
    return nullptr;
  }
  if (band2 >= m->nb_bands) {
    P_THROWF(MV_ERROR, "Argument for second band is %u, but <mul> only has %u bands (dimensions)\n",
             band2, m->nb_bands);
    return nullptr;
  }
  std::vector<uint32_t> bands(m->nb_bands);
  // Starts from the identity and exchanges two entries: bands 0 and 2 of three give 2, 1, 0. Equal
  // arguments give a plain copy.
  for (uint32_t i = 0; i < m->nb_bands; ++i) bands[i] = i;
  std::swap(bands[band1], bands[band2]);
  return copy_with_bands(m, m->nb_bands, bands.data());
}

MUL_L4* select_bands_mul_l4(MUL_L4* m, uint32_t k, const uint32_t* bands) {
  // Repeated bands and any order are accepted; only the range is tested, before anything is
  // allocated.
  for (uint32_t i = 0; i < k; ++i)
    if (bands[i] >= m->nb_bands) {
      P_THROWF(MV_ERROR, "Band %u does not exist: <mul> only has %u bands\n", bands[i],
               m->nb_bands);
      return nullptr;
    }
  if (k == 0) {
    P_THROWF(MV_ERROR, "Band %u does not exist: <mul> only has %u bands\n", 0u, m->nb_bands);
    return nullptr;
  }
  return copy_with_bands(m, k, bands);
}

// ---- order ----

namespace {

// The sorted elements are node pointers, so x and y point to pointers. user carries the band
// count, which the nodes do not store.
int compare_trans(const void* x, const void* y, void* user) {
  uint32_t b = *static_cast<uint32_t*>(user);
  return compare_labels((*static_cast<mul_l4_trans* const*>(x))->labels,
                        (*static_cast<mul_l4_trans* const*>(y))->labels, b);
}

}  // namespace

// Relinks the existing nodes instead of copying them, so pointers to transitions stay valid and
// the pool does not grow.
void sort_trans_mul_l4(MUL_L4* m) {
  std::vector<mul_l4_trans*> list;
  uint32_t b = m->nb_bands;
  for (uint32_t s = 0; s < m->nb_states; ++s) {
    mul_l4_state* st = m->state[s];
    // Lists of zero or one node are already sorted; skipping them also guarantees that list[0] and
    // list.back() exist below.
    if (st->first == nullptr || st->first->next == nullptr) continue;
    list.clear();
    for (mul_l4_trans* t = st->first; t != nullptr; t = t->next) list.push_back(t);
    sort_records_with_data(list.data(), static_cast<uint32_t>(list.size()), sizeof(mul_l4_trans*),
                           compare_trans, &b, nullptr);
    for (size_t j = 0; j + 1 < list.size(); ++j) list[j]->next = list[j + 1];
    list.back()->next = nullptr;
    st->first = list[0];
  }
}

// Comparing neighbours is enough, because the label order is transitive. Equal neighbours count as
// sorted.
int is_sorted_mul_l4(const MUL_L4* m, uint32_t* state) {
  for (uint32_t s = 0; s < m->nb_states; ++s)
    for (const mul_l4_trans* t = m->state[s]->first; t != nullptr && t->next != nullptr;
         t = t->next)
      if (compare_labels(t->labels, t->next->labels, m->nb_bands) > 0) {
        if (state != nullptr) *state = s;
        return 0;
      }
  return 1;
}

// Compares every pair in a state, so the answer does not depend on the list being sorted, at a
// cost quadratic in the state's transitions. Two arrivals for one label tuple are enough to fail.
int is_deterministic_mul_l4(const MUL_L4* m, uint32_t* state) {
  for (uint32_t s = 0; s < m->nb_states; ++s)
    for (const mul_l4_trans* t = m->state[s]->first; t != nullptr; t = t->next)
      for (const mul_l4_trans* u = t->next; u != nullptr; u = u->next)
        if (compare_labels(t->labels, u->labels, m->nb_bands) == 0) {
          if (state != nullptr) *state = s;
          return 0;
        }
  return 1;
}

void display_mul_l4(FILE* file, MUL_L4* m) {
  // Printed before the wrapper is made, so the heading appears even when the display cannot
  // follow.
  fputs("MUL_L4\n", file);
  FSOBJECT* f = mul_l4_fso_wrap(m);
  if (f == nullptr) return;
  display_fso(file, f, 1);
  free_fso_surface(&f);
}
