// Candidate enumeration, stretches, costs and the cheapest path of the
// lattice segmentation.
#include "mvcjk/cjk_lattice.h"

#include <cmath>
#include <queue>

#include "mvcjk/c_mdic.h"
#include "mvcjk/c_mdic_index.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"

namespace {
// One sentinel for four cases: no transition in the index, no predecessor on a path, no candidate
// found, and the component that makes graph_shortest_path count arcs.
constexpr uint32_t kNone = 100000000u;
bool is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr uint64_t kFar = ~uint64_t{0};
}  // namespace

cjk_lattice_work* new_cjk_lattice_work() {
  auto* w = new (std::nothrow) cjk_lattice_work();
  if (w == nullptr) return nullptr;
  w->candidates.reserve(4096);
  w->flags.reserve(4096);
  return w;
}

void free_cjk_lattice_work(cjk_lattice_work* work, int32_t owner) {
  if (work == nullptr || owner != work->owner) return;
  if (work->refcount > 1) {
    ref_drop(work->refcount);
    return;
  }
  delete work;
}

// Walks the index from each character above 255, adding the prefixes that are words and unknown
// candidates for those that are not. REQUIRES: text ends with a 0 unit. The list is not strictly
// sorted by start: a merged unknown may start before the candidates listed ahead of it.
uint32_t cjk_candidates(std::vector<cjk_candidate>* out, const uint16_t* text, const c_mdic* d,
                        std::vector<uint8_t>* flags) {
  out->clear();
  flags->clear();
  const uint8_t word_flag = (d->cost != nullptr || d->weights != nullptr) ? 1 : 0;
  // A surrogate pair is one character: no candidate ends between its two
  // units (a one-unit unknown candidate at its first unit covers both) and
  // none starts at its second.
  auto mid_pair = [&](uint32_t e) {
    return is_high_surrogate(text[e]) && is_low_surrogate(text[e + 1]);
  };
  auto add = [&](uint32_t s, uint32_t e, uint32_t len, uint32_t type, uint8_t flag) {
    if (mid_pair(e)) {
      if (type != J_TAG_UNKNOWN || len != 1) return;
      // The pair then has length 2, which cjk_candidate_cost prices at 150 instead of 125.
      ++e;
      ++len;
    }
    out->push_back({s, e, len, type});
    flags->push_back(flag);
  };
  const c_mdic_index& ix = *d->index;
  uint32_t j = 0;
  while (text[j] != 0) {
    if (text[j] < 256) {
      uint32_t r = 0;
      while (text[j + r] != 0 && text[j + r] < 256) ++r;
      add(j, j + r - 1, r, J_TAG_ASCII, 0);
      j += r;
      continue;
    }
    if (j > 0 && mid_pair(j - 1)) {
      ++j;
      continue;
    }
    uint32_t state = 0;
    for (uint32_t l = 0; text[j + l] != 0;) {
      const uint32_t next = ix.step(state, text[j + l]);
      if (next == kNone) {
        // Not even the first unit has a transition, so one unknown candidate keeps this offset
        // passable; a failure further on needs none, as the step for l == 1 made its own add.
        if (l == 0) add(j, j, 1, J_TAG_UNKNOWN, 0);
        break;
      }
      ++l;
      state = next;
      const uint32_t v = ix.types[state];
      if (v != 0) {
        add(j, j + l - 1, l, v, word_flag);
        continue;
      }
      // This prefix is no word itself. It lengthens an unknown ending just before j or one
      // starting at j, or opens one after a word or run. If ABC is a word but A and AB are not, a
      // text starting with ABC yields A and AB as unknowns, then ABC.
      if (!out->empty()) {
        const cjk_candidate last = out->back();
        if (last.type == J_TAG_UNKNOWN && last.end + 1 == j)
          add(last.start, j + l - 1, last.length + l, J_TAG_UNKNOWN, 0);
        else if (last.type == J_TAG_UNKNOWN && last.start == j)
          add(j, j + l - 1, l, J_TAG_UNKNOWN, 0);
        else if (last.type != J_TAG_UNKNOWN && last.start != j)
          add(j, j + l - 1, l, J_TAG_UNKNOWN, 0);
      }
      if (l == 1) add(j, j, 1, J_TAG_UNKNOWN, 0);
    }
    ++j;
  }
  return static_cast<uint32_t>(out->size());
}

void set_j_candidate(d_int* candidates, uint32_t start, uint32_t end, uint32_t length, uint32_t tag,
                     uint32_t index) {
  set_d_int(candidates, 4 * index, static_cast<int32_t>(start));
  set_d_int(candidates, 4 * index + 1, static_cast<int32_t>(end));
  set_d_int(candidates, 4 * index + 2, static_cast<int32_t>(length));
  set_d_int(candidates, 4 * index + 3, static_cast<int32_t>(tag));
}

uint32_t cjk_candidates(d_int* candidates, const uint16_t* text, const c_mdic* d, d_string* flags) {
  std::vector<cjk_candidate> list;
  std::vector<uint8_t> f;
  const uint32_t n = cjk_candidates(&list, text, d, &f);
  for (uint32_t i = 0; i < n; ++i)
    set_j_candidate(candidates, list[i].start, list[i].end, list[i].length, list[i].type, i);
  if (flags != nullptr) set_bytes_d_string(flags, f.data(), n);
  return n;
}

// A greater `end` makes a costed word cheaper, and the callers differ in it: cjk_lattice_graph
// passes an offset in the text, segment_stretch one in the stretch, so they can price the same
// word differently.
uint32_t cjk_candidate_cost(const cjk_candidate& c, uint8_t flag, const uint16_t* units,
                            uint32_t end, const c_mdic* d) {
  double x;
  if (flag != 0) {
    uint64_t f = word_number_c_mdic(d, units, c.length);
    if (f == 0) {
      x = 1000000.0;
    } else {
      if (f == kNone) f = 0;
      // With f = 5000 and end = 3, a word of two units takes 5000 + 4, so x is 994996 and the cost
      // 9949; a word of one unit takes 500 + 4, which gives 9994.
      const uint64_t take = (c.length >= 2 ? f : f / 10) + end + 1;
      // A large cost number makes the word free rather than wrapping round.
      x = take >= 1000000 ? 0.0 : static_cast<double>(1000000 - take);
    }
  } else if (c.type != J_TAG_UNKNOWN) {
    // Longer is cheaper: one unit costs 100, two cost 50, and three cost 3333 / 100 = 33.
    x = std::nearbyint(10000.0 / static_cast<double>(static_cast<float>(c.length)));
  } else if (c.length == 1) {
    x = 12500.0;
  } else {
    // Two units cost 150 against 250 for two single unknowns, and three cost 250 against 375, so
    // joining unknown units beats leaving them apart.
    x = std::nearbyint((static_cast<double>(c.length) - 0.5) * 10000.0);
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(x) / 100);
}

FSOBJECT* cjk_lattice_graph(uint32_t k, const cjk_candidate* candidates, uint32_t nodes,
                            FSOBJECT* graph, const uint8_t* flags, const uint16_t* text,
                            const c_mdic* d) {
  if (graph == nullptr) {
    graph = new_at_l44_fso_with_capacity(nodes + 1, nullptr);
    if (graph == nullptr) return nullptr;
  } else {
    graph->clear(graph);
  }
  while (graph->nb_states < nodes) graph->addState(graph);
  for (uint32_t i = 0; i < k; ++i) {
    const cjk_candidate& c = candidates[i];
    const uint32_t w = cjk_candidate_cost(c, flags[i], text + c.start, c.end, d);
    graph->addTrans(graph, c.start, &w, c.end + 1);
  }
  if (nodes > 0) graph->setStateType(graph, nodes - 1, 5);
  return graph;
}

// A Dijkstra search that stops at the first final state popped, then follows pred back to state 0
// and writes the states in reverse. A final state 0 gives an empty path and the result 0, the same
// as no path.
uint32_t graph_shortest_path(d_int* path, d_int* labels, uint32_t component, FSOBJECT* g) {
  const uint32_t n = g->nb_states;
  if (n == 0) return 0;
  std::vector<uint64_t> dist(n, kFar);
  std::vector<uint32_t> pred(n, kNone);
  std::vector<uint8_t> done(n, 0);
  using item = std::pair<uint64_t, uint32_t>;
  std::priority_queue<item, std::vector<item>, std::greater<>> heap;
  dist[0] = 0;
  heap.push({0, 0});
  fso_trans_guard buf(g);
  const uint32_t bands = g->spaceDim(g);
  std::vector<uint32_t> label(bands == 0 ? 1 : bands);
  while (!heap.empty()) {
    const auto [du, u] = heap.top();
    heap.pop();
    // A state is pushed again each time its distance drops; its older entries stay in the heap and
    // are skipped here.
    if (done[u] || du != dist[u]) continue;
    done[u] = 1;
    if (g->stateType(g, u) != 0) {
      if (u != 0 && pred[u] == kNone) return 0;
      std::vector<uint32_t> back;
      for (uint32_t s = u; s != 0; s = pred[s]) back.push_back(s);
      uint32_t count = 0;
      for (auto it = back.rbegin(); it != back.rend(); ++it)
        set_d_int(path, count++, static_cast<int32_t>(*it));
      if (labels != nullptr) {
        uint32_t at = 0;
        for (uint32_t i = 0; i + 1 < count; ++i) {
          const auto from = static_cast<uint32_t>(get_d_int(path, i));
          const auto to = static_cast<uint32_t>(get_d_int(path, i + 1));
          for (void* t = g->firstTransX(g, buf.get(), from); t != nullptr;
               t = g->nextTransX(g, buf.get()))
            if (g->arrStateX(g, buf.get()) == to) {
              g->labelsX(g, label.data(), buf.get());
              for (uint32_t b = 0; b < label.size(); ++b)
                set_d_int(labels, at++, static_cast<int32_t>(label[b]));
              break;
            }
        }
      }
      return count;
    }
    for (void* t = g->firstTransX(g, buf.get(), u); t != nullptr; t = g->nextTransX(g, buf.get())) {
      const uint32_t v = g->arrStateX(g, buf.get());
      if (v >= n) continue;
      const uint64_t cost = component == kNone ? 1 : g->labelX(g, buf.get(), component);
      if (du + cost < dist[v]) {
        dist[v] = du + cost;
        pred[v] = u;
        heap.push({dist[v], v});
      }
    }
  }
  return 0;
}

void cjk_path_types(d_int* types, const d_int* path, const cjk_candidate* candidates,
                    uint32_t count, uint32_t last, uint32_t first_start) {
  uint32_t a = first_start;
  // `last` is an inclusive index, so the path needs at least one entry; a step that matches no
  // candidate gets type 0.
  for (uint32_t i = 0; i <= last; ++i) {
    const auto b = static_cast<uint32_t>(get_d_int(path, i));
    uint32_t type = 0;
    for (uint32_t k = 0; k < count; ++k)
      if (candidates[k].start == a && candidates[k].end + 1 == b) {
        type = candidates[k].type;
        break;
      }
    set_d_int(types, i, static_cast<int32_t>(type));
    a = b;
  }
}

namespace {

// The cheapest path through the candidates [first, last) of the stretch
// starting at p, into work->path (exclusive ends relative to p); the types
// of its steps are written as segments. Returns the number written.
uint32_t segment_stretch(d_int* ends, d_int* types, uint32_t r, const uint16_t* text, uint32_t p,
                         uint32_t first, uint32_t last, const c_mdic* d, cjk_lattice_work* w) {
  uint32_t nodes = 0;
  // Nodes are offsets from p, plus one for the end: with p = 5 and a greatest end of 8 there are
  // nodes 0 to 4.
  for (uint32_t i = first; i < last; ++i) nodes = std::max(nodes, w->candidates[i].end - p + 2);
  // Group the candidates by relative start, keeping list order in a group.
  w->group.assign(nodes + 1, 0);
  // Counting sort: counts go one slot ahead so that the prefix sums make group[s] the first entry
  // of s. Relative starts 0, 1, 0, 2 give group 0, 2, 3, 4 and the list positions in the order 0,
  // 2, 1, 3.
  for (uint32_t i = first; i < last; ++i) ++w->group[w->candidates[i].start - p + 1];
  for (uint32_t s = 1; s <= nodes; ++s) w->group[s] += w->group[s - 1];
  w->order.resize(last - first);
  w->cost.resize(last - first);
  {
    std::vector<uint32_t>& fill = w->pred;  // reused as the fill cursors
    fill.assign(w->group.begin(), w->group.end());
    for (uint32_t i = first; i < last; ++i) {
      const cjk_candidate& c = w->candidates[i];
      w->order[fill[c.start - p]++] = i;
      w->cost[i - first] = cjk_candidate_cost(c, w->flags[i], text + c.start, c.end - p, d);
    }
  }
  w->dist.assign(nodes, kFar);
  // pred can be reset only now that order is filled; any earlier and the fill cursors would be
  // lost.
  w->pred.assign(nodes, kNone);
  w->dist[0] = 0;
  // An arc ends at a later node than it starts, so when the pass comes to u all arcs into it have
  // been relaxed and dist[u] is final.
  for (uint32_t u = 0; u + 1 < nodes; ++u) {
    if (w->dist[u] == kFar) continue;
    for (uint32_t k = w->group[u]; k < w->group[u + 1]; ++k) {
      const uint32_t i = w->order[k];
      const uint32_t v = w->candidates[i].end - p + 1;
      const uint64_t nd = w->dist[u] + w->cost[i - first];
      // Strict relaxation; on a tie the predecessor settled first (the
      // smaller distance; equal distances settle in node order) stays.
      if (nd < w->dist[v] || (nd == w->dist[v] && w->dist[u] < w->dist[w->pred[v]])) {
        // If v is reached at 200 from node 1 at distance 150, and again at 200 from node 2 at
        // distance 100, node 2 replaces node 1, as a heap would have popped it first.
        w->dist[v] = nd;
        w->pred[v] = u;
      }
    }
  }
  const uint32_t end = nodes - 1;
  // No chain of candidates reaches the end, so the whole stretch becomes one unknown segment.
  if (w->dist[end] == kFar) {
    set_d_int(ends, r, static_cast<int32_t>(p + end));
    set_d_int(types, r, static_cast<int32_t>(J_TAG_UNKNOWN));
    return 1;
  }
  w->path.clear();
  for (uint32_t s = end; s != 0; s = w->pred[s]) w->path.push_back(s);
  uint32_t a = 0;
  uint32_t written = 0;
  for (auto it = w->path.rbegin(); it != w->path.rend(); ++it) {
    const uint32_t b = *it;
    uint32_t type = 0;
    // The type of the first candidate in list order with these ends.
    uint32_t best = kNone;
    for (uint32_t k = w->group[a]; k < w->group[a + 1]; ++k) {
      const uint32_t i = w->order[k];
      if (w->candidates[i].end - p + 1 == b && i < best) best = i;
    }
    if (best != kNone) type = w->candidates[best].type;
    set_d_int(ends, r + written, static_cast<int32_t>(p + b));
    set_d_int(types, r + written, static_cast<int32_t>(type));
    ++written;
    a = b;
  }
  return written;
}

}  // namespace

// Cuts the text into stretches [p, o) whose borders no candidate crosses and settles each on its
// own, searching for a path only where needed.
uint32_t cjk_segment_sentence(d_int* ends, d_int* types, const uint16_t* text, const c_mdic* d,
                              cjk_lattice_work* w) {
  const uint32_t k = cjk_candidates(&w->candidates, text, d, &w->flags);
  if (k == 0) return 0;
  uint32_t dmax = 0;
  for (const auto& c : w->candidates) dmax = std::max(dmax, c.end);
  w->inner.assign(dmax + 10, 0);
  w->starts.assign(dmax + 10, 0);
  w->farthest.assign(dmax + 10, 0);
  for (const auto& c : w->candidates) {
    ++w->starts[c.start];
    // Inner cover counts by difference: +1 at start + 1, -1 at end + 1.
    if (c.end > c.start) {
      ++w->inner[c.start + 1];
      // The entry may wrap below zero; unsigned sums are modular, so the running sum still comes
      // out right. A candidate from 0 to 2 adds 1 at offset 1 and takes 1 at offset 3, which gives
      // the cover 0, 1, 1, 0.
      --w->inner[c.end + 1];
    }
    w->farthest[c.start] = std::max(w->farthest[c.start], c.end + 1);
  }
  for (uint32_t i = 1; i < w->inner.size(); ++i) w->inner[i] += w->inner[i - 1];

  uint32_t c = 0;
  uint32_t p = 0;
  uint32_t r = 0;
  while (p <= dmax) {
    uint32_t o = p + 1;
    while (o <= dmax && w->inner[o] != 0) ++o;
    bool ambiguous = false;
    // The ASCII run abc has inner 1 and starts 0 at offsets 1 and 2, so it is cut directly. A word
    // of two units with another candidate starting at its second unit has 1 + 1 there and is
    // ambiguous.
    for (uint32_t q = p + 1; q < o && !ambiguous; ++q) ambiguous = w->inner[q] + w->starts[q] > 1;
    if (!ambiguous) {
      while (c < k && w->candidates[c].start < p) ++c;
      if (c >= k) break;
      set_d_int(ends, r, static_cast<int32_t>(o));
      set_d_int(types, r, static_cast<int32_t>(w->candidates[c].type));
      ++r;
    } else if (w->farthest[p] == o) {
      while (c < k && (w->candidates[c].start < p || w->candidates[c].end + 1 != o)) ++c;
      if (c >= k) break;
      // One candidate spans the whole stretch, so it is taken without comparing costs, even if
      // shorter ones would make a cheaper path.
      set_d_int(ends, r, static_cast<int32_t>(o));
      set_d_int(types, r, static_cast<int32_t>(w->candidates[c].type));
      ++r;
    } else {
      while (c < k && w->candidates[c].start < p) ++c;
      // Since no candidate crosses p or o, those of the stretch lie next to each other in the
      // list, merged unknowns included.
      uint32_t last = c;
      while (last < k && w->candidates[last].start < o) ++last;
      r += segment_stretch(ends, types, r, text, p, c, last, d, w);
    }
    p = o;
  }
  return r;
}

uint32_t cjk_segment_whole(d_int* ends, d_int* types, const uint16_t* text, const c_mdic* d,
                           FSOBJECT* graph) {
  std::vector<cjk_candidate> list;
  std::vector<uint8_t> flags;
  const uint32_t k = cjk_candidates(&list, text, d, &flags);
  if (k == 0) return 0;
  uint32_t n = 0;
  for (const auto& c : list) n = std::max(n, c.end + 1);
  FSOBJECT* g = cjk_lattice_graph(k, list.data(), n + 1, graph, flags.data(), text, d);
  if (g == nullptr) return 0;
  // States are text offsets, so the path is already the list of exclusive ends; component 0 is the
  // cost label of the arcs.
  const uint32_t count = graph_shortest_path(ends, nullptr, 0, g);
  if (count > 0) cjk_path_types(types, ends, list.data(), k, count - 1, 0);
  // A given graph stays filled for the caller; only the temporary one is released.
  if (graph == nullptr) free_fso(g);
  return count;
}
