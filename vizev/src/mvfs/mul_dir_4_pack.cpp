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

}  // namespace

void set_trace_mul_dir_4(int flag) { trace = flag; }

MUL_DIR_4* mul_dir_4_row(FSOBJECT* fso, uint32_t row) {
  return fso_to_mul_dir_4(fso, row, nullptr);
}

MUL_DIR_4* fso_to_mul_dir_4(FSOBJECT* fso, uint32_t row, d_int* bases) {
  uint32_t b = fso->spaceDim(fso);
  if (row >= b) {
    P_THROWF(MV_ERROR, "MUL_DIR_4: row band %u is not below %u bands\n", row, b);
    return nullptr;
  }
  // 1. Work on a trimmed copy unless the object is known to be useful.
  fso_props* sp = fso->props(fso);
  if (sp->deterministic == FSO_YES && b == 1) sp->subsequential[0] = FSO_YES;
  FSOBJECT* src = fso;
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> trimmed;
  if (sp->accessible != FSO_YES || sp->trimmed != FSO_YES) {
    trimmed.reset(trim_fso(fso, 0));
    if (!trimmed) return nullptr;
    src = trimmed.get();
  }
  // 2. The record, its properties and the shared alphabets.
  mul_dir_4_own m(new_mul_dir_4(b));
  if (!m) return nullptr;
  m->primary = row;
  copy_fso_props(m->props, src->props(src));
  for (uint32_t i = 0; i < b; ++i) {
    alph_o* a = src->getAlph != nullptr ? src->getAlph(src, i) : nullptr;
    if (a != nullptr && a->owner == 0) ref_take(a->refcount);
    m->alphs[i] = a;
  }
  // 3. Every transition once: largest labels and the row labels in use.
  transitions t;
  if (!read_transitions(src, b, &t)) return nullptr;
  uint32_t n = src->nb_states;
  uint64_t ntrans = t.start[n];
  const uint32_t w = b + 1;
  for (uint64_t k = 0; k < ntrans; ++k)
    for (uint32_t i = 0; i < b; ++i)
      m->max_labels[i] = std::max(m->max_labels[i], t.words[k * w + i]);
  std::vector<uint32_t> used(ntrans);
  for (uint64_t k = 0; k < ntrans; ++k) used[k] = t.words[k * w + row];
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  // 4. The empty and type labels.
  uint32_t& max_row = m->max_labels[row];
  alph_o* a0 = m->alphs[0];
  uint64_t f = 0, g = 0;
  if (a0 != nullptr && a0->tag == ALPH_TAG_STRING_DIC) {
    uint32_t z = a0->size(a0);
    f = z;
    g = uint64_t{z} + 1;
    max_row = static_cast<uint32_t>(std::max<uint64_t>(uint64_t{max_row} + 2, g));
    if (std::binary_search(used.begin(), used.end(), static_cast<uint32_t>(f)) ||
        (g <= UINT32_MAX &&
         std::binary_search(used.begin(), used.end(), static_cast<uint32_t>(g)))) {
      P_THROWF(MV_ERROR, "MUL_DIR_4: a row label collides with the empty or type label\n");
      return nullptr;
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
    return nullptr;
  }
  m->empty = static_cast<uint32_t>(f);
  m->type_label = static_cast<uint32_t>(g);
  // 5. Widths.
  for (uint32_t i = 0; i < b; ++i) m->widths[i] = width_of(m->max_labels[i]);
  // 6. First-fit placement with a carried search start.
  if (trace) p_diag("Compressing %d states: ", static_cast<int>(n));
  std::vector<uint32_t> base(n, 0);
  // Used bases as bytes; used cells as a bit set, so that the search can
  // jump to the next position whose first transition cell is free.
  std::vector<uint8_t> used_base;
  std::vector<uint64_t> used_cell;
  auto grow = [&](uint64_t k) {
    if (k >= used_base.size()) {
      uint64_t size = std::max<uint64_t>(k + 1, used_base.size() * 2 + 1024);
      size = (size + 63) & ~uint64_t{63};
      used_base.resize(size, 0);
      used_cell.resize(size / 64, 0);
    }
  };
  auto cell_used = [&](uint64_t k) { return (used_cell[k >> 6] >> (k & 63)) & 1; };
  auto take_cell = [&](uint64_t k) { used_cell[k >> 6] |= uint64_t{1} << (k & 63); };
  // The first free cell at or after k (the set grows as needed).
  auto next_free_cell = [&](uint64_t k) {
    for (;;) {
      grow(k);
      uint64_t word = ~used_cell[k >> 6] >> (k & 63);
      if (word != 0) return k + static_cast<uint64_t>(__builtin_ctzll(word));
      k = (k | 63) + 1;
    }
  };
  uint64_t j = 0, largest_base = 0;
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
    bool final_state = t.types[s] != 0;
    uint64_t first = t.start[s], last = t.start[s + 1];
    // The cell that must be free at every candidate: the first transition's,
    // else the type cell.
    bool has_anchor = first < last || final_state;
    uint64_t anchor = first < last ? t.words[first * w + row] : g;
    uint64_t pos = j;
    for (;;) {
      if (has_anchor) pos = next_free_cell(pos + anchor) - anchor;
      grow(pos + max_row + 1);
      if (used_base[pos]) {
        ++pos;
        continue;
      }
      bool clash = final_state && cell_used(pos + g);
      for (uint64_t k = first; k < last && !clash; ++k)
        clash = cell_used(pos + t.words[k * w + row]);
      if (!clash) break;
      ++pos;
    }
    if (pos + max_row + 1 > UINT32_MAX) {
      P_THROWF(MV_ERROR, "MUL_DIR_4: the table would exceed 4294967295 cells\n");
      return nullptr;
    }
    base[s] = static_cast<uint32_t>(pos);
    largest_base = std::max(largest_base, pos);
    used_base[pos] = 1;
    if (final_state) take_cell(pos + g);
    for (uint64_t k = first; k < last; ++k) {
      uint64_t cell = pos + t.words[k * w + row];
      // The cells were free before this state: a cell already taken is a
      // second transition of the state with the same row label, which one
      // cell cannot hold.
      if (cell_used(cell)) {
        P_THROWF(MV_ERROR, "MUL_DIR_4: state %u has two transitions with row label %u\n", s,
                 t.words[k * w + row]);
        return nullptr;
      }
      take_cell(cell);
    }
  }
  if (trace) p_diag("%d.\n", static_cast<int>(n));
  // Release the placement sets before the table is allocated.
  std::vector<uint8_t>().swap(used_base);
  std::vector<uint64_t>().swap(used_cell);
  // 8. Table, widths and zero-filled arrays; row cells empty.
  uint64_t size = largest_base + max_row + 1;
  uint32_t largest_type = 0;
  for (uint32_t x : t.types) largest_type = std::max(largest_type, x);
  m->size = static_cast<uint32_t>(size);
  m->target_width = largest_base > 65535 || largest_type > 65535 ? 4 : 2;
  for (uint32_t i = 0; i < b; ++i) {
    m->labels[i] = mem_calloc(size * m->widths[i]);
    if (m->labels[i] == nullptr) return nullptr;
  }
  m->targets = mem_calloc(size * m->target_width);
  if (m->targets == nullptr) return nullptr;
  for (uint64_t c = 0; c < size; ++c)
    put_cell(m->labels[row], m->widths[row], static_cast<uint32_t>(c), m->empty);
  // 9. Filling.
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
  // 10. Counts.
  m->nb_states = n;
  m->nb_transitions = static_cast<uint32_t>(ntrans);
  if (bases != nullptr && ensure_d_int(bases, std::max<uint32_t>(n, 1)))
    for (uint32_t s = 0; s < n; ++s) bases->data[s] = static_cast<int32_t>(base[s]);
  return m.release();
}
