// Packing any finite-state object into a MUL_DIR_4: row displacement with a
// first-fit placement of the states in state order.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

std::atomic<int> trace{0};

uint32_t width_of(uint32_t max_label) { return max_label <= 255 ? 1 : max_label <= 65535 ? 2 : 4; }

void put_cell(void* array, uint32_t width, uint32_t i, uint32_t v) {
  switch (width) {
    case 1:
      static_cast<uint8_t*>(array)[i] = static_cast<uint8_t>(v);
      break;
    case 2:
      static_cast<uint16_t*>(array)[i] = static_cast<uint16_t>(v);
      break;
    default:
      static_cast<uint32_t*>(array)[i] = v;
      break;
  }
}

// The transitions of the object, read once: per state a run of records of
// nb_bands labels and the arrival.
struct transitions {
  std::vector<uint64_t> start;  // nb_states + 1 offsets (in records)
  std::vector<uint32_t> words;  // records of nb_bands + 1 words
  std::vector<uint32_t> types;
};

bool read_transitions(FSOBJECT* fso, uint32_t b, transitions* t) {
  uint32_t n = fso->nb_states;
  fso_trans_guard buf(fso);
  if (buf.get() == nullptr) return false;
  std::vector<uint32_t> labels(b);
  t->start.assign(uint64_t{n} + 1, 0);
  t->types.assign(n, 0);
  for (uint32_t s = 0; s < n; ++s) {
    t->start[s] = t->words.size() / (b + 1);
    t->types[s] = fso->stateType(fso, s);
    for (fso_trans_buf* c = fso->firstTransX(fso, buf.get(), s); c != nullptr;
         c = fso->nextTransX(fso, c)) {
      fso->labelsX(fso, labels.data(), c);
      t->words.insert(t->words.end(), labels.begin(), labels.end());
      t->words.push_back(fso->arrStateX(fso, c));
    }
  }
  t->start[n] = t->words.size() / (b + 1);
  return true;
}

// The object itself when it is known to be useful, else a trimmed copy held
// by trimmed; null when trimming fails.
FSOBJECT* useful_source(FSOBJECT* fso, uint32_t b,
                        std::unique_ptr<FSOBJECT, free_fn<free_fso>>& trimmed) {
  fso_props* sp = fso->props(fso);
  if (sp->deterministic == FSO_YES && b == 1) sp->subsequential[0] = FSO_YES;
  if (sp->accessible == FSO_YES && sp->trimmed == FSO_YES) return fso;
  trimmed.reset(trim_fso(fso, 0));
  return trimmed.get();
}

// A new record of b bands with src's properties and a reference to each of
// its alphabets; null when it cannot be allocated.
MUL_DIR_4* new_record(FSOBJECT* src, uint32_t b, uint32_t row) {
  MUL_DIR_4* m = new_mul_dir_4(b);
  if (m == nullptr) return nullptr;
  m->primary = row;
  copy_fso_props(m->props, src->props(src));
  for (uint32_t i = 0; i < b; ++i) {
    alph_o* a = src->getAlph != nullptr ? src->getAlph(src, i) : nullptr;
    if (a != nullptr && a->owner == 0) ref_take(a->refcount);
    m->alphs[i] = a;
  }
  return m;
}

// One packing of an object's transitions into a record's table: the row
// labels in use, the empty and type labels, and the base of every state.
struct packing {
  packing(uint32_t bands, uint32_t row_band) : b(bands), row(row_band) {}

  uint32_t b, row;
  transitions t;
  uint32_t n = 0;
  uint64_t ntrans = 0;
  std::vector<uint32_t> used;  // the row labels in use, sorted
  uint64_t f = 0, g = 0;       // the empty and the type label
  std::vector<uint32_t> base;
  uint64_t largest_base = 0;
  // Used bases as bytes; used cells as a bit set, so that the search can
  // jump to the next position whose first transition cell is free.
  std::vector<uint8_t> used_base;
  std::vector<uint64_t> used_cell;

  uint32_t width() const { return b + 1; }
  uint32_t row_label(uint64_t k) const { return t.words[k * width() + row]; }
  void grow(uint64_t k) {
    if (k >= used_base.size()) {
      uint64_t size = std::max<uint64_t>(k + 1, used_base.size() * 2 + 1024);
      size = (size + 63) & ~uint64_t{63};
      used_base.resize(size, 0);
      used_cell.resize(size / 64, 0);
    }
  }
  bool cell_used(uint64_t k) const { return ((used_cell[k >> 6] >> (k & 63)) & 1) != 0; }
  void take_cell(uint64_t k) { used_cell[k >> 6] |= uint64_t{1} << (k & 63); }
  // The first free cell at or after k (the set grows as needed).
  uint64_t next_free_cell(uint64_t k) {
    for (;;) {
      grow(k);
      uint64_t word = ~used_cell[k >> 6] >> (k & 63);
      if (word != 0) return k + static_cast<uint64_t>(__builtin_ctzll(word));
      k = (k | 63) + 1;
    }
  }

  void note_labels(MUL_DIR_4* m);
  bool choose_empty_and_type(MUL_DIR_4* m);
  bool place_states(uint32_t max_row);
  uint64_t first_fit(uint32_t s, uint64_t from, uint32_t max_row);
  bool take_state(uint32_t s, uint64_t pos);
  bool allocate_table(MUL_DIR_4* m) const;
  void fill_table(MUL_DIR_4* m) const;
};

// Every transition once: the largest label of each band and the row labels
// in use.
void packing::note_labels(MUL_DIR_4* m) {
  ntrans = t.start[n];
  const uint32_t w = width();
  for (uint64_t k = 0; k < ntrans; ++k)
    for (uint32_t i = 0; i < b; ++i)
      m->max_labels[i] = std::max(m->max_labels[i], t.words[k * w + i]);
  used.resize(ntrans);
  for (uint64_t k = 0; k < ntrans; ++k) used[k] = row_label(k);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
}

// The empty and type labels: after a string dictionary's words, else the
// two smallest row labels not in use (or past the largest); false after
// raising when they collide or do not fit.
bool packing::choose_empty_and_type(MUL_DIR_4* m) {
  uint32_t& max_row = m->max_labels[row];
  alph_o* a0 = m->alphs[0];
  if (a0 != nullptr && a0->tag == ALPH_TAG_STRING_DIC) {
    uint32_t z = a0->size(a0);
    f = z;
    g = uint64_t{z} + 1;
    max_row = static_cast<uint32_t>(std::max<uint64_t>(uint64_t{max_row} + 2, g));
    if (std::binary_search(used.begin(), used.end(), static_cast<uint32_t>(f)) ||
        (g <= UINT32_MAX &&
         std::binary_search(used.begin(), used.end(), static_cast<uint32_t>(g)))) {
      P_THROWF(MV_ERROR, "MUL_DIR_4: a row label collides with the empty or type label\n");
      return false;
    }
  } else {
    uint32_t L = max_row;
    uint64_t found[2];
    int k = 0;
    size_t u = 0;
    for (uint32_t x = 0; x < L && k < 2; ++x) {
      while (u < used.size() && used[u] < x) ++u;
      if (u < used.size() && used[u] == x) continue;
      found[k++] = x;
    }
    if (k == 2) {
      f = found[0];
      g = found[1];
    } else if (k == 1) {
      f = found[0];
      g = uint64_t{L} + 1;
      max_row = static_cast<uint32_t>(std::min<uint64_t>(g, UINT32_MAX));
    } else {
      f = uint64_t{L} + 1;
      g = uint64_t{L} + 2;
      max_row = static_cast<uint32_t>(std::min<uint64_t>(g, UINT32_MAX));
    }
  }
  if (g > UINT32_MAX - 1) {
    P_THROWF(MV_ERROR, "MUL_DIR_4: the table would exceed 4294967295 cells\n");
    return false;
  }
  m->empty = static_cast<uint32_t>(f);
  m->type_label = static_cast<uint32_t>(g);
  return true;
}

// First-fit placement with a carried search start; false after raising on a
// table too large or a state with two transitions of one row label. The
// placement sets are released before the table is allocated.
bool packing::place_states(uint32_t max_row) {
  if (trace) p_diag("Compressing %d states: ", static_cast<int>(n));
  base.assign(n, 0);
  uint64_t j = 0;
  uint32_t counter = 0;
  for (uint32_t s = 0; s < n; ++s) {
    if (trace && s % 1024 == 0) p_diag("%d...", static_cast<int>(s));
    ++counter;
    if (s > 0 && s % 1000 == 0) j = std::max<uint64_t>(j, 300);
    if (counter == 120) {
      counter = 0;
      j += 100;
    }
    grow(j);
    while (used_base[j] || cell_used(j)) {
      ++j;
      counter = 0;
      grow(j);
    }
    const uint64_t pos = first_fit(s, j, max_row);
    if (pos + max_row + 1 > UINT32_MAX) {
      P_THROWF(MV_ERROR, "MUL_DIR_4: the table would exceed 4294967295 cells\n");
      return false;
    }
    if (!take_state(s, pos)) return false;
  }
  if (trace) p_diag("%d.\n", static_cast<int>(n));
  std::vector<uint8_t>().swap(used_base);
  std::vector<uint64_t>().swap(used_cell);
  return true;
}

// The first base at or after from where state s's cells are free.
uint64_t packing::first_fit(uint32_t s, uint64_t from, uint32_t max_row) {
  const bool final_state = t.types[s] != 0;
  const uint64_t first = t.start[s], last = t.start[s + 1];
  // The cell that must be free at every candidate: the first transition's,
  // else the type cell.
  const bool has_anchor = first < last || final_state;
  const uint64_t anchor = first < last ? row_label(first) : g;
  uint64_t pos = from;
  for (;;) {
    if (has_anchor) pos = next_free_cell(pos + anchor) - anchor;
    grow(pos + max_row + 1);
    if (used_base[pos]) {
      ++pos;
      continue;
    }
    bool clash = final_state && cell_used(pos + g);
    for (uint64_t k = first; k < last && !clash; ++k) clash = cell_used(pos + row_label(k));
    if (!clash) return pos;
    ++pos;
  }
}

// State s at base pos: its base and cells taken.
bool packing::take_state(uint32_t s, uint64_t pos) {
  base[s] = static_cast<uint32_t>(pos);
  largest_base = std::max(largest_base, pos);
  used_base[pos] = 1;
  if (t.types[s] != 0) take_cell(pos + g);
  for (uint64_t k = t.start[s]; k < t.start[s + 1]; ++k) {
    uint64_t cell = pos + row_label(k);
    // The cells were free before this state: a cell already taken is a
    // second transition of the state with the same row label, which one
    // cell cannot hold.
    if (cell_used(cell)) {
      P_THROWF(MV_ERROR, "MUL_DIR_4: state %u has two transitions with row label %u\n", s,
               row_label(k));
      return false;
    }
    take_cell(cell);
  }
  return true;
}

// Table, widths and zero-filled arrays; row cells empty. False when an
// array cannot be allocated.
bool packing::allocate_table(MUL_DIR_4* m) const {
  uint64_t size = largest_base + m->max_labels[row] + 1;
  uint32_t largest_type = 0;
  for (uint32_t x : t.types) largest_type = std::max(largest_type, x);
  m->size = static_cast<uint32_t>(size);
  m->target_width = largest_base > 65535 || largest_type > 65535 ? 4 : 2;
  for (uint32_t i = 0; i < b; ++i) {
    m->labels[i] = mem_calloc(size * m->widths[i]);
    if (m->labels[i] == nullptr) return false;
  }
  m->targets = mem_calloc(size * m->target_width);
  if (m->targets == nullptr) return false;
  for (uint64_t c = 0; c < size; ++c)
    put_cell(m->labels[row], m->widths[row], static_cast<uint32_t>(c), m->empty);
  return true;
}

// Every state's type cell and transitions into the table.
void packing::fill_table(MUL_DIR_4* m) const {
  const uint32_t w = width();
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t pos = base[s];
    if (t.types[s] != 0) {
      put_cell(m->labels[row], m->widths[row], pos + m->type_label, m->type_label);
      put_cell(m->targets, m->target_width, pos + m->type_label, t.types[s]);
    }
    for (uint64_t k = t.start[s]; k < t.start[s + 1]; ++k) {
      const uint32_t* x = &t.words[k * w];
      uint32_t c = pos + x[row];
      for (uint32_t i = 0; i < b; ++i) put_cell(m->labels[i], m->widths[i], c, x[i]);
      uint32_t arrival = x[b] < n ? base[x[b]] : 0;
      put_cell(m->targets, m->target_width, c, arrival);
    }
  }
}

}  // namespace

void set_trace_mul_dir_4(int flag) { trace = flag; }

MUL_DIR_4* mul_dir_4_row(FSOBJECT* fso, uint32_t row) {
  return fso_to_mul_dir_4(fso, row, nullptr);
}

MUL_DIR_4* fso_to_mul_dir_4(FSOBJECT* fso, uint32_t row, d_int* bases) {
  const uint32_t b = fso->spaceDim(fso);
  if (row >= b) {
    P_THROWF(MV_ERROR, "MUL_DIR_4: row band %u is not below %u bands\n", row, b);
    return nullptr;
  }
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> trimmed;
  FSOBJECT* src = useful_source(fso, b, trimmed);
  if (src == nullptr) return nullptr;
  mul_dir_4_own m(new_record(src, b, row));
  if (!m) return nullptr;
  packing p(b, row);
  if (!read_transitions(src, b, &p.t)) return nullptr;
  p.n = src->nb_states;
  p.note_labels(m.get());
  if (!p.choose_empty_and_type(m.get())) return nullptr;
  for (uint32_t i = 0; i < b; ++i) m->widths[i] = width_of(m->max_labels[i]);
  if (!p.place_states(m->max_labels[row]) || !p.allocate_table(m.get())) return nullptr;
  p.fill_table(m.get());
  m->nb_states = p.n;
  m->nb_transitions = static_cast<uint32_t>(p.ntrans);
  if (bases != nullptr && ensure_d_int(bases, std::max<uint32_t>(p.n, 1)))
    for (uint32_t s = 0; s < p.n; ++s) bases->data[s] = static_cast<int32_t>(p.base[s]);
  return m.release();
}
