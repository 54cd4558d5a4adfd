// Matching a pattern matcher over a text automaton (a lattice of
// alternative readings): a product of the text automaton with the match
// automaton, explored breadth-first, whose steps are kept backwards so that
// every match end can be walked back through the reverse automaton to the
// text states where the match starts.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mvfs/fso_create.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/d_int.h"

namespace {

// A set of pairs numbered in order of insertion.
class pair_numbers {
 public:
  // The pair's number, adding it when new (*added tells which).
  uint32_t add(uint32_t a, uint32_t b, bool* added) {
    const uint64_t key = (static_cast<uint64_t>(a) << 32) | b;
    auto [it, fresh] = index_.try_emplace(key, static_cast<uint32_t>(pairs_.size()));
    if (fresh) pairs_.emplace_back(a, b);
    *added = fresh;
    return it->second;
  }
  const std::pair<uint32_t, uint32_t>& operator[](size_t i) const { return pairs_[i]; }
  size_t size() const { return pairs_.size(); }
  void clear() {
    index_.clear();
    pairs_.clear();
  }

 private:
  std::unordered_map<uint64_t, uint32_t> index_;
  std::vector<std::pair<uint32_t, uint32_t>> pairs_;
};

struct back_step {
  uint32_t label;  // band-0 label of the text transition
  uint32_t from;   // product state the step came from
};

struct tables {
  const fpat_table* m;
  const fpat_table* r;
  std::unique_ptr<fpat_table> own;
};

// The matcher's caches; a matcher assembled by hand and never finished gets
// a finished private copy.
bool tables_of(const fpat* p, tables* t, fpat* copy) {
  if (p->match_cache && p->reverse_cache) {
    t->m = p->match_cache.get();
    t->r = p->reverse_cache.get();
    return true;
  }
  copy->match_fso = p->match_fso;
  copy->reverse_fso = p->reverse_fso;
  finish_fpat(copy);
  copy->match_fso = nullptr;
  copy->reverse_fso = nullptr;
  t->m = copy->match_cache.get();
  t->r = copy->reverse_cache.get();
  return t->m != nullptr && t->r != nullptr;
}

}  // namespace

int match_alternatives_one_fpat(d_int* positions, void*, FSOBJECT* text, const fpat* p, void*,
                                int count) {
  if (text == nullptr || p == nullptr || p->match_fso == nullptr || p->reverse_fso == nullptr ||
      p->failure == nullptr || text->nb_states == 0 || p->match_fso->nb_states == 0)
    return count;
  fpat copy;
  tables t;
  if (!tables_of(p, &t, &copy)) return count;
  const fpat_table& m = *t.m;
  const fpat_table& r = *t.r;
  const uint32_t fdef = m.default_symbol;
  const uint32_t rdef = r.default_symbol;
  const uint32_t nfail = p->failure_count;
  const int32_t* fail = data_d_int(p->failure);
  auto final_in = [](const fpat_table& f, uint32_t s) { return f.final_type(s) != 0; };
  auto step = [](const fpat_table& f, uint32_t s, uint32_t y) -> int64_t {
    return y < 256 ? f.step(s, y) : -1;
  };

  pair_numbers product;  // (text state, match state)
  std::vector<std::vector<back_step>> back;
  bool added = false;
  product.add(0, 0, &added);
  back.emplace_back();
  pair_numbers search;  // (product state, reverse state)
  // Matches recorded by this call: two product states with one text state
  // (two readings that end alike) give each (start, end) once.
  pair_numbers found;
  const uint32_t dim = text->spaceDim != nullptr ? text->spaceDim(text) : 1;
  std::vector<uint32_t> labels(dim == 0 ? 1 : dim);
  // The whole product first: a product state can gain a predecessor after
  // it was reached (a later path into the same pair), and the backward
  // walks must see every one of them.
  fso_trans_buf* buf = FSO_getTransX(text);
  for (size_t i = 0; i < product.size(); ++i) {
    const uint32_t x = product[i].first;
    const uint32_t ms = product[i].second;
    // Expand forwards along the text's transitions.
    for (fso_trans_buf* tb = FSO_firstTransX(text, buf, x); tb != nullptr;
         tb = FSO_nextTransX(text, tb)) {
      FSO_labelsX(text, labels.data(), tb);
      const uint32_t y = labels[0];
      const uint32_t x2 = FSO_arrStateX(text, tb);
      int64_t next = y < 256 ? m.advance(ms, y, fail, nfail) : -1;
      if (next < 0 && y >= 256 && fdef < 256) next = m.step(ms, fdef);
      if (next < 0) next = 0;
      const uint32_t n = product.add(x2, static_cast<uint32_t>(next), &added);
      if (added) back.emplace_back();
      back[n].push_back({y, static_cast<uint32_t>(i)});
    }
  }
  FSO_freeTransX(text, buf);
  for (size_t i = 0; i < product.size(); ++i) {
    const uint32_t x = product[i].first;
    const uint32_t ms = product[i].second;
    if (final_in(m, ms)) {
      // A match ends at x: walk back to its starts.
      search.clear();
      search.add(static_cast<uint32_t>(i), 0, &added);
      for (size_t k = 0; k < search.size(); ++k) {
        const auto [c, rs] = search[k];
        if (final_in(r, rs) && (found.add(product[c].first, x, &added), added)) {
          set_d_int(positions, 2 * static_cast<uint32_t>(count),
                    static_cast<int32_t>(product[c].first));
          set_d_int(positions, 2 * static_cast<uint32_t>(count) + 1, static_cast<int32_t>(x));
          ++count;
        }
        for (const back_step& b : back[c]) {
          int64_t rn = step(r, rs, b.label);
          if (rn < 0 && rdef < 256) rn = r.step(rs, rdef);
          if (rn >= 0) search.add(b.from, static_cast<uint32_t>(rn), &added);
        }
      }
    }
  }
  return count;
}

int match_alternatives_fpat(d_int* positions, void* unused, FSOBJECT* text, const fpat* p,
                            void* unused2) {
  if (p->subpattern_count == 0)
    return match_alternatives_one_fpat(positions, unused, text, p, unused2, 0);
  int count = 0;
  for (const fpat* s : p->subpatterns)
    if (s != nullptr)
      count = match_alternatives_one_fpat(positions, unused, text, s, unused2, count);
  return count;
}

int match_alternatives_folded_fpat(d_int* positions, void* unused, FSOBJECT* text, const fpat* p,
                                   void* unused2) {
  if (text == nullptr) return 0;
  FSOBJECT* lower = new_fso_like(text, 1);
  if (lower == nullptr) return 0;
  fso_tolower(lower, text);
  const int n = match_alternatives_fpat(positions, unused, lower, p, unused2);
  free_fso(lower);
  return n;
}
