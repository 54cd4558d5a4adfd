// The LI rule automaton: building with row-displacement packing, lookups,
// the consistency check, and the file form.
#include "mvliti/li.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "mvfs/fsobject.h"
#include "mvliti/liti_io.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

li* new_li() { return new li(); }

void free_li(li* x, int32_t owner) {
  if (x == nullptr || !ref_release_owned(x->refcount, x->owner, owner)) return;
  delete x;
}

uint32_t next_state_li(const li* x, uint32_t state, uint32_t label) {
  if (x == nullptr || state >= x->nb_states) return MV_NONE;
  const uint64_t cell = uint64_t{x->base[state]} + label;
  if (cell >= x->check.size() || x->check[cell] != label) return MV_NONE;
  return x->target[cell];
}

int check_consistency_li_trigset(const li* x) {
  for (uint32_t s = 0; s < x->nb_states; ++s) {
    const uint32_t* t = x->trans.data() + x->trans_offset[s];
    for (uint32_t k = 0; k < x->trans_count[s]; ++k) {
      const uint64_t cell = uint64_t{x->base[s]} + t[2 * k];
      if (cell >= x->check.size() || x->check[cell] != t[2 * k]) {
        P_THROWF(MV_ERROR, "Incompatible set of transitions\n");
        return 0;
      }
      if (x->target[cell] != t[2 * k + 1]) {
        P_THROWF(MV_ERROR, "Incompatible arrival state\n");
        return 0;
      }
    }
  }
  return 1;
}

namespace {

using li_own = owner_ptr<li, free_li>;

// Cells and bases taken while packing, with the first cell and the first
// base not yet taken, from which the searches start.
struct packer {
  std::vector<uint8_t> cell_taken;
  std::vector<uint8_t> base_taken;
  // For a taken cell, a cell above it at or below the next free one.
  std::vector<size_t> next_free;
  size_t first_free_cell = 0;
  size_t first_free_base = 0;

  bool cell_free(size_t c) const { return c >= cell_taken.size() || cell_taken[c] == 0; }
  bool base_free(size_t b) const { return b >= base_taken.size() || base_taken[b] == 0; }

  // The first free cell at or above c (the links it walks are shortened).
  size_t free_from(size_t c) {
    size_t r = c;
    while (!cell_free(r)) r = next_free[r];
    while (c != r && !cell_free(c)) {
      const size_t next = next_free[c];
      next_free[c] = r;
      c = next;
    }
    return r;
  }

  // The lowest base not yet used whose cells base + label are all free.
  // REQUIRES: labels sorted ascending.
  size_t place(const std::vector<uint32_t>& labels) {
    while (!base_free(first_free_base)) ++first_free_base;
    while (!cell_free(first_free_cell)) ++first_free_cell;
    size_t b = first_free_base;
    // Every cell below the first free one is taken, so the lowest label
    // cannot land below it.
    if (!labels.empty() && first_free_cell > labels[0])
      b = std::max(b, first_free_cell - labels[0]);
    if (labels.empty()) {
      while (!base_free(b)) ++b;
    } else {
      // Only the bases whose lowest label lands on a free cell can fit: the
      // candidates go from free cell to free cell, in the order of the
      // bases, so the lowest base that fits is the one found.
      for (size_t c = free_from(b + labels[0]);; c = free_from(c + 1)) {
        b = c - labels[0];
        if (!base_free(b)) continue;
        bool fits = true;
        for (size_t k = 1; k < labels.size() && fits; ++k) fits = cell_free(b + labels[k]);
        if (fits) break;
      }
    }
    if (b >= base_taken.size()) base_taken.resize(std::max(b + 1, base_taken.size() * 2), 0);
    base_taken[b] = 1;
    if (!labels.empty()) {
      const size_t top = b + labels.back();
      if (top >= cell_taken.size()) {
        cell_taken.resize(std::max(top + 1, cell_taken.size() * 2), 0);
        next_free.resize(cell_taken.size(), 0);
      }
      for (uint32_t x : labels) {
        cell_taken[b + x] = 1;
        next_free[b + x] = b + x + 1;
      }
    }
    return b;
  }
};

}  // namespace

li* build_li(FSOBJECT* automaton) {
  if (automaton == nullptr || automaton->nb_states == 0) {
    P_THROWF(MV_ERROR, "Cannot build an LI from an empty automaton\n");
    return nullptr;
  }
  li_own x(new_li());
  const uint32_t n = automaton->nb_states;
  x->nb_states = n;
  x->arrival.resize(n);
  x->trans_count.resize(n);
  x->trigger.assign(n, 0);
  x->trans_offset.resize(n);
  x->base.resize(n);
  packer pack;
  std::unique_ptr<fso_trans_buf, std::function<void(fso_trans_buf*)>> buf(
      FSO_getTransX(automaton), [automaton](fso_trans_buf* b) { FSO_freeTransX(automaton, b); });
  if (!buf) return nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<uint32_t> labels;
  for (uint32_t s = 0; s < n; ++s) {
    x->arrival[s] = FSO_stateType(automaton, s);
    pairs.clear();
    for (fso_trans_buf* t = FSO_firstTransX(automaton, buf.get(), s); t != nullptr;
         t = FSO_nextTransX(automaton, t))
      pairs.emplace_back(automaton->labelX(automaton, t, 0), FSO_arrStateX(automaton, t));
    x->trans_offset[s] = static_cast<uint32_t>(x->trans.size());
    x->trans_count[s] = static_cast<uint32_t>(pairs.size());
    labels.clear();
    for (const auto& [label, to] : pairs) {
      if (label >= LI_MAX_LABEL || to >= n) {
        P_THROWF(MV_ERROR, "Cannot build an LI: label %u or state %u out of range\n", label, to);
        return nullptr;
      }
      x->trans.push_back(label);
      x->trans.push_back(to);
      labels.push_back(label);
    }
    x->trans.push_back(MV_END);
    std::sort(labels.begin(), labels.end());
    if (std::adjacent_find(labels.begin(), labels.end()) != labels.end()) {
      P_THROWF(MV_ERROR, "Cannot build an LI: state %u has two transitions on one label\n", s);
      return nullptr;
    }
    const size_t b = pack.place(labels);
    if (b >= MV_NONE) {
      P_THROWF(MV_ERROR, "Cannot build an LI: packed table too large\n");
      return nullptr;
    }
    x->base[s] = static_cast<uint32_t>(b);
    for (const auto& [label, to] : pairs) {
      const size_t c = b + label;
      if (c >= x->check.size()) {
        x->check.resize(c + 1, MV_NONE);
        x->target.resize(c + 1, MV_NONE);
      }
      x->check[c] = label;
      x->target[c] = to;
    }
  }
  for (uint32_t s = 0; s < n; ++s) {
    const uint64_t c = uint64_t{x->base[s]} + LI_TRIGGER_CODE;
    x->trigger[s] = c < x->check.size() && x->check[c] == LI_TRIGGER_CODE ? 1 : 0;
  }
  if (!check_consistency_li_trigset(x.get())) return nullptr;
  return x.release();
}

int write_li(FILE* f, const li* x) {
  liti_writer w{f};
  w.word(LI_TYPE);
  w.word(LI_VERSION);
  w.word(x->nb_states);
  w.words(x->arrival);
  w.words(x->trans_count);
  w.bytes(x->trigger.data(), x->trigger.size());
  w.words(x->trans_offset);
  w.counted(x->trans);
  w.words(x->base);
  w.counted(x->check);
  w.counted(x->target);
  return w.done();
}

namespace {

// The checks the lookups rely on: every transition list inside the list and
// ended by 100000001, targets below the state count, the packed arrays of
// one length with every used cell's target a state, each listed transition
// found through its packed cell, and flags 0 or 1.
bool consistent(const li* x) {
  const uint32_t n = x->nb_states;
  const size_t len = x->trans.size();
  if (x->check.size() != x->target.size()) return false;
  for (uint32_t s = 0; s < n; ++s) {
    const uint64_t end = uint64_t{x->trans_offset[s]} + 2 * uint64_t{x->trans_count[s]};
    if (end >= len || x->trans[end] != MV_END || x->trigger[s] > 1) return false;
    for (uint32_t k = 0; k < x->trans_count[s]; ++k) {
      const uint32_t label = x->trans[x->trans_offset[s] + 2 * k];
      const uint32_t to = x->trans[x->trans_offset[s] + 2 * k + 1];
      if (to >= n) return false;
      const uint64_t cell = uint64_t{x->base[s]} + label;
      if (cell >= x->check.size() || x->check[cell] != label || x->target[cell] != to) return false;
    }
  }
  for (size_t c = 0; c < x->check.size(); ++c)
    if (x->check[c] != MV_NONE && x->target[c] >= n) return false;
  return true;
}

}  // namespace

li* read_li(FILE* f) {
  liti_reader r(f);
  uint32_t version = 0;
  if (!r.header(LI_TYPE, LI_VERSION, LI_VERSION, &version)) return nullptr;
  li_own x(new_li());
  uint32_t n = 0;
  const bool ok = r.word(&n) && r.words(&x->arrival, n) && r.words(&x->trans_count, n) &&
                  r.bytes(&x->trigger, n) && r.words(&x->trans_offset, n) && r.counted(&x->trans) &&
                  r.words(&x->base, n) && r.counted(&x->check) && r.counted(&x->target);
  x->nb_states = n;
  if (!ok || !consistent(x.get())) {
    raise_incorrect_file_type(LI_TYPE);
    return nullptr;
  }
  return x.release();
}
