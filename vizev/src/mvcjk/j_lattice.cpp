// Candidates, coverage, regions, arc costs and the cheapest paths of the
// Japanese lattice segmentation.
#include "mvcjk/j_lattice.h"

#include <algorithm>
#include <new>

#include "mvcjk/c_mdic.h"
#include "mvcjk/c_mdic_index.h"
#include "mvcjk/j_costs.h"
#include "mvcjk/j_mdic.h"
#include "mvstd/d_int.h"
#include "mvstd/ref_count.h"

namespace {
constexpr uint32_t kNone = 100000000u;
constexpr uint64_t kFar = ~uint64_t{0};

bool is_katakana_letter(uint32_t u) { return u >= 0x30A1 && u <= 0x30FA; }
bool is_halfwidth_katakana(uint32_t u) { return u >= 0xFF66 && u <= 0xFF9F; }
bool is_katakana_run_unit(uint32_t u) {
  return (u >= 0x30A1 && u <= 0x30FE && u != 0x30FB) || is_halfwidth_katakana(u);
}
bool is_hiragana(uint32_t u) { return u >= 0x3041 && u <= 0x3093; }
bool is_number_run_unit(uint32_t u) {
  return u != 0 && !is_outside_number_run(u) && !(u >= 0x2C && u <= 0x39);
}

enum class run_kind { none, katakana, hiragana, latin, number };

run_kind run_kind_at(const uint16_t* text, uint32_t at) {
  const uint32_t b = text[at];
  if (is_katakana_letter(b) || is_halfwidth_katakana(b)) return run_kind::katakana;
  if (is_fullwidth_latin_letter(b)) return run_kind::latin;
  if (is_number_char(b)) return run_kind::number;
  if (at > 0 && is_hiragana(b) && is_fullwidth_open_paren(text[at - 1])) return run_kind::hiragana;
  return run_kind::none;
}

uint8_t word_flag(const j_mdic* d) { return d->cost != nullptr ? 1 : 0; }

}  // namespace

j_lattice_work* new_j_lattice_work() {
  auto* w = new (std::nothrow) j_lattice_work();
  if (w == nullptr) return nullptr;
  w->main.list.reserve(4096);
  w->main.flags.reserve(4096);
  return w;
}

void free_j_lattice_work(j_lattice_work* work, int32_t owner) {
  if (work == nullptr || owner != work->owner) return;
  if (work->refcount > 1) {
    ref_drop(work->refcount);
    return;
  }
  delete work;
}

int is_j_special_tag(uint32_t tag) {
  return tag == J_TAG_ASCII || tag == J_TAG_UNKNOWN || tag == J_TAG_FULLWIDTH_LATIN ||
         tag == J_TAG_KATAKANA || tag == J_TAG_NUMBER || tag == J_TAG_HIRAGANA;
}

uint32_t j_candidates(std::vector<cjk_candidate>* out, const uint16_t* text, const j_mdic* d,
                      std::vector<uint8_t>* flags) {
  out->clear();
  flags->clear();
  const uint8_t wf = word_flag(d);
  auto add = [&](uint32_t s, uint32_t len, uint32_t tag, uint8_t flag) {
    out->push_back({s, s + len - 1, len, tag});
    flags->push_back(flag);
  };
  if (d->index == nullptr) return 0;  // a dictionary with costs: see j_segment_with_costs
  const c_mdic_index& ix = *d->index;
  for (uint32_t at = 0; text[at] != 0;) {
    if (text[at] < 256) {
      uint32_t r = 0;
      while (text[at + r] != 0 && text[at + r] < 256) ++r;
      add(at, r, J_TAG_ASCII, 0);
      at += r;
      continue;
    }
    const run_kind kind = run_kind_at(text, at);
    // The dictionary walk; an unknown unit stands first among the
    // candidates of its start.
    uint32_t state = 0;
    uint32_t last_value = 0;
    for (uint32_t k = 0; text[at + k] != 0;) {
      const uint32_t next = ix.step(state, text[at + k]);
      if (next == kNone) {
        if (k == 0 && kind == run_kind::none) add(at, 1, J_TAG_UNKNOWN, 0);
        break;
      }
      state = next;
      ++k;
      last_value = ix.types[state];
      if (k == 1 && last_value == 0 && kind == run_kind::none) add(at, 1, J_TAG_UNKNOWN, 0);
      if (last_value != 0) add(at, k, last_value, wf);
    }
    if (kind != run_kind::none) {
      uint32_t l = 1;
      uint32_t tag = 0;
      switch (kind) {
        case run_kind::katakana:
          while (is_katakana_run_unit(text[at + l])) ++l;
          tag = J_TAG_KATAKANA;
          break;
        case run_kind::hiragana:
          while (is_hiragana(text[at + l])) ++l;
          tag = text[at + l] == 0xFF09 ? J_TAG_HIRAGANA : last_value;
          break;
        case run_kind::latin:
          while (is_fullwidth_latin_letter(text[at + l])) ++l;
          tag = J_TAG_FULLWIDTH_LATIN;
          break;
        case run_kind::number:
          while (is_number_run_unit(text[at + l])) ++l;
          tag = J_TAG_NUMBER;
          break;
        case run_kind::none:
          break;
      }
      bool keep = true;
      if (!out->empty()) {
        const cjk_candidate& last = out->back();
        if (last.start == at &&
            (last.length > l || (last.length == l && !is_j_special_tag(last.type))))
          keep = false;
      }
      if (keep) add(at, l, tag, 0);
    }
    ++at;
  }
  return static_cast<uint32_t>(out->size());
}

uint32_t j_candidates_dictionary_only(std::vector<cjk_candidate>* out, const uint16_t* text,
                                      uint32_t n, const j_mdic* d, std::vector<uint8_t>* flags) {
  out->clear();
  flags->clear();
  const uint8_t wf = word_flag(d);
  if (d->index == nullptr) return 0;
  const c_mdic_index& ix = *d->index;
  for (uint32_t at = 0; at < n; ++at) {
    uint32_t state = 0;
    bool any = false;
    for (uint32_t k = 0; at + k < n;) {
      state = ix.step(state, text[at + k]);
      if (state == kNone) break;
      ++k;
      if (ix.types[state] != 0) {
        out->push_back({at, at + k - 1, k, ix.types[state]});
        flags->push_back(wf);
        any = true;
      }
    }
    if (!any) {
      // Before the words of its start, as everywhere.
      out->push_back({at, at, 1, J_TAG_UNKNOWN});
      flags->push_back(0);
    }
  }
  return static_cast<uint32_t>(out->size());
}

uint32_t j_coverage(j_candidate_set* set) {
  uint32_t largest = 0;
  for (const auto& c : set->list) largest = std::max(largest, c.end);
  set->inner.assign(largest + 10, 0);
  set->starts.assign(largest + 10, 0);
  set->reach.assign(largest + 10, 0);
  for (const auto& c : set->list) {
    ++set->starts[c.start];
    // By difference: +1 after the start, -1 after the end.
    if (c.end > c.start) {
      ++set->inner[c.start + 1];
      --set->inner[c.end + 1];
    }
    set->reach[c.start] = std::max(set->reach[c.start], c.end + 1);
  }
  for (size_t i = 1; i < set->inner.size(); ++i) set->inner[i] += set->inner[i - 1];
  set->largest_end = largest;
  return largest;
}

uint32_t j_candidate_cost(const cjk_candidate& c, uint8_t flag, const uint16_t* units,
                          const j_mdic* d) {
  if (flag == 0 || d->cost == nullptr) return 20000;
  uint32_t f = classify_number_ref_n(units, c.length, d->cost);
  if (f == C_MDIC_ABSENT) return c.start == 0 ? 20000 : 10000;
  uint32_t base = 10000;
  if (c.length == 1) {
    const uint32_t u = units[0];
    if (is_katakana_letter(u) || is_halfwidth_katakana(u) || u == 0x30FC)
      base = 20000;
    else
      f /= 10;
  }
  const uint32_t w = f < 10000 ? base - f : 0;
  return w / c.length;
}

namespace {

// The tag of each step of w->path into w->path_tags: the tag of the first
// region candidate in list order that starts at the step's start and ends
// just before its end (0 when none does).
void j_path_tags(j_lattice_work* w) {
  w->path_tags.clear();
  uint32_t from = 0;
  for (const uint32_t to : w->path) {
    uint32_t tag = 0;
    for (uint32_t g = w->group[from]; g < w->group[from + 1]; ++g)
      if (w->region[w->order[g]].end + 1 == to) {
        tag = w->region[w->order[g]].type;
        break;
      }
    w->path_tags.push_back(tag);
    from = to;
  }
}

// The cheapest path over the candidates of w->region (nodes 0 .. length)
// into w->path (exclusive ends) with the tag of each step in w->path_tags.
// False when the end cannot be reached.
bool region_path(j_lattice_work* w, uint32_t length, const j_mdic* d) {
  const uint32_t nodes = length + 1;
  const auto k = static_cast<uint32_t>(w->region.size());
  w->group.assign(nodes + 1, 0);
  for (const auto& c : w->region) ++w->group[c.start + 1];
  for (uint32_t s = 1; s <= nodes; ++s) w->group[s] += w->group[s - 1];
  w->order.resize(k);
  w->cost.resize(k);
  w->pred.assign(w->group.begin(), w->group.end());  // fill cursors
  for (uint32_t i = 0; i < k; ++i) {
    const cjk_candidate& c = w->region[i];
    w->order[w->pred[c.start]++] = i;
    w->cost[i] = j_candidate_cost(c, w->region_flags[i], w->region_text.data() + c.start, d);
  }
  w->dist.assign(nodes, kFar);
  w->pred.assign(nodes, kNone);
  w->dist[0] = 0;
  for (uint32_t at = 0; at + 1 < nodes; ++at) {
    if (w->dist[at] == kFar) continue;
    for (uint32_t g = w->group[at]; g < w->group[at + 1]; ++g) {
      const uint32_t i = w->order[g];
      const uint32_t to = w->region[i].end + 1;
      const uint64_t nd = w->dist[at] + w->cost[i];
      if (nd < w->dist[to] || (nd == w->dist[to] && w->dist[at] < w->dist[w->pred[to]])) {
        w->dist[to] = nd;
        w->pred[to] = at;
      }
    }
  }
  if (w->dist[length] == kFar) return false;
  w->path.clear();
  for (uint32_t s = length; s != 0; s = w->pred[s]) w->path.push_back(s);
  std::reverse(w->path.begin(), w->path.end());
  j_path_tags(w);
  return true;
}

// The region at position at: its end (exclusive); ambiguous when some
// position after at inside it is covered or started more than once.
uint32_t j_region(const j_candidate_set& set, uint32_t at, bool* ambiguous) {
  uint32_t p = at + 1;
  *ambiguous = false;
  while (p <= set.largest_end && set.inner[p] != 0) {
    if (set.inner[p] + set.starts[p] > 1) *ambiguous = true;
    ++p;
  }
  return p;
}

bool all_hiragana_short(const uint16_t* text, uint32_t n) {
  if (n > 4) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (text[i] < 0x3041 || text[i] > 0x3094) return false;
  return true;
}

// Copies the candidates from c on that start before `end` into the region,
// shifted to start at `at`, with the region's text.
void fill_region(j_lattice_work* w, const j_candidate_set& set, uint32_t c, uint32_t at,
                 uint32_t end, const uint16_t* text) {
  w->region.clear();
  w->region_flags.clear();
  for (uint32_t i = c; i < set.list.size() && set.list[i].start < end; ++i) {
    cjk_candidate r = set.list[i];
    r.start -= at;
    r.end -= at;
    w->region.push_back(r);
    w->region_flags.push_back(set.flags[i]);
  }
  w->region_text.assign(text + at, text + end);
  w->region_text.push_back(0);
}

// The katakana refinement of the n units at text into w->piece_ends (relative
// exclusive ends) and w->piece_tags.
void refine_katakana(j_lattice_work* w, const uint16_t* text, uint32_t n, const j_mdic* d) {
  j_candidate_set& set = w->katakana;
  w->piece_ends.clear();
  w->piece_tags.clear();
  const auto k =
      static_cast<uint32_t>(j_candidates_dictionary_only(&set.list, text, n, d, &set.flags));
  j_coverage(&set);
  uint32_t c = 0;
  for (uint32_t at = 0; at <= set.largest_end && at < n;) {
    bool ambiguous;
    const uint32_t end = j_region(set, at, &ambiguous);
    while (c < k && set.list[c].start < at) ++c;
    if (c >= k) break;
    if (!ambiguous || end == set.reach[at]) {
      uint32_t pick = c;
      if (ambiguous)
        while (pick < k && set.list[pick].end + 1 != end) ++pick;
      if (pick >= k) pick = c;
      w->piece_ends.push_back(end);
      w->piece_tags.push_back(set.list[pick].type);
    } else {
      fill_region(w, set, c, at, end, text);
      if (!region_path(w, end - at, d)) {
        w->piece_ends.push_back(end);
        w->piece_tags.push_back(J_TAG_UNKNOWN);
      } else {
        uint32_t from = 0;
        for (size_t i = 0; i < w->path.size(); ++i) {
          // A one-unit word after the first makes the whole step one word.
          if (i > 0 && w->path[i] - from == 1) {
            w->piece_ends.assign(1, n);
            w->piece_tags.assign(1, J_TAG_KATAKANA);
            return;
          }
          w->piece_ends.push_back(at + w->path[i]);
          w->piece_tags.push_back(w->path_tags[i]);
          from = w->path[i];
        }
      }
    }
    at = end;
  }
}

struct segment_sink {
  d_int* ends;
  d_int* tags;
  uint32_t count = 0;
  void emit(uint32_t end, uint32_t tag) {
    set_d_int(ends, count, static_cast<int32_t>(end));
    set_d_int(tags, count, static_cast<int32_t>(tag));
    ++count;
  }
};

// The region may be taken whole unless a katakana run spans it, or it is
// short unscored hiragana.
bool may_take_whole(const j_candidate_set& set, uint32_t c, uint32_t at, uint32_t end,
                    const uint16_t* text, const j_mdic* d) {
  for (uint32_t i = c; i < set.list.size() && set.list[i].start < end; ++i)
    if (set.list[i].type == J_TAG_KATAKANA && set.list[i].start == at && set.list[i].end + 1 == end)
      return false;
  const bool scored =
      d->cost != nullptr && classify_number_ref_n(text + at, end - at, d->cost) != C_MDIC_ABSENT;
  return scored || !all_hiragana_short(text + at, end - at);
}

}  // namespace

// ---- the lattice with word and connection costs

namespace {

constexpr uint32_t kNoNode = ~uint32_t{0};
constexpr uint32_t kMaxGroup = 24;
constexpr uint32_t kRing = 32;  // end positions the right-context index tells apart

struct cost_lattice {
  j_lattice_work* w;
  const j_costs& c;
  uint32_t round = 0;    // the position whose predecessors the memo holds, plus 1
  uint32_t fetched = 0;  // the round whose unknown words' rows were fetched
  const std::vector<j_lattice_work::node>* here = nullptr;  // the nodes ending there
  uint32_t at = 0;
  std::vector<j_lattice_work::node>* ending = w->ending.data();
  uint16_t* slots = w->right_slot.data();
  uint8_t* unindexed = w->unindexed.data();

  // The cheapest predecessor among the nodes ending at `at` of a word with
  // the left context `left` (kNoNode when none), and its score.
  uint32_t predecessor(uint16_t left, int64_t* score) {
    j_lattice_work::memo_cell& m = w->memo[left];
    if (m.round == round) {
      *score = m.score;
      return m.node;
    }
    int64_t best = INT64_MAX;
    uint32_t prev = kNoNode;
    const int16_t* row = c.matrix.data() + static_cast<size_t>(left) * c.before_size;
    // The nodes ascend by score: past a node whose score plus the row's
    // least cost reaches the best found, none can do better.
    const int64_t least = c.least[left];
    // Two nodes a step, the stop tested on the first: the second, when past
    // the stop, costs at least the best and is not taken.
    const j_lattice_work::node* nodes = here->data();
    const auto k = static_cast<uint32_t>(here->size());
    uint32_t i = 0;
    for (; i + 1 < k; i += 2) {
      const int64_t from = nodes[i].score;
      if (from + least >= best) break;
      const int64_t v = from + row[nodes[i].right];
      const int64_t next = nodes[i + 1].score + row[nodes[i + 1].right];
      prev = v < best ? i : prev;
      best = v < best ? v : best;
      prev = next < best ? i + 1 : prev;
      best = next < best ? next : best;
    }
    if (i + 1 == k && nodes[i].score + least < best) {
      const int64_t v = nodes[i].score + row[nodes[i].right];
      prev = v < best ? i : prev;
      best = v < best ? v : best;
    }
    m = {round, prev, best};
    *score = best;
    return prev;
  }

  // Orders the nodes ending at `at` by ascending score (among equal scores
  // the order they were made in) for the predecessor searches there.
  void start(uint32_t position) {
    at = position;
    round = ++w->memo_round;
    std::vector<j_lattice_work::node>& list = ending[at];
    // No word ends here any more: the index's cells of this position are
    // freed for the position kRing units on.
    uint16_t* cells = slots + static_cast<size_t>(at & (kRing - 1)) * c.before_size;
    if (!list.empty()) cells[list[0].right] = 0;
    for (size_t i = 1; i < list.size(); ++i) {
      const j_lattice_work::node v = list[i];
      cells[v.right] = 0;
      size_t j = i;
      for (; j > 0 && list[j - 1].score > v.score; --j) list[j] = list[j - 1];
      list[j] = v;
    }
    here = &list;
  }

  // Adds the word [at, at + length) of entry e with the given tag: its
  // cheapest predecessor among the nodes ending at `at`, then it replaces a
  // dearer node of its right context ending where it ends.
  [[gnu::always_inline]] void add(uint32_t length, const j_entry& e, uint32_t tag) {
    int64_t best;
    const uint32_t prev = predecessor(e.left, &best);
    if (prev == kNoNode) return;
    const auto score = static_cast<int32_t>(best + e.cost);
    const uint32_t end = at + length;
    std::vector<j_lattice_work::node>& list = ending[end];
    const j_lattice_work::node made{tag, at, score, static_cast<uint16_t>(prev), e.right};
    if (length < kRing && unindexed[end] == 0) {
      uint16_t& slot = slots[static_cast<size_t>(end & (kRing - 1)) * c.before_size + e.right];
      if (slot != 0) {
        j_lattice_work::node& n = list[slot - 1u];
        if (score < n.score) n = made;
        return;
      }
      list.push_back(made);
      slot = static_cast<uint16_t>(list.size());
      return;
    }
    add_unindexed(end, made);
  }
  // From kRing or more units back the index cannot tell an end from a
  // nearer one: the list is scanned, here and for the rest of its words.
  [[gnu::noinline]] void add_unindexed(uint32_t end, const j_lattice_work::node& made) {
    unindexed[end] = 1;
    std::vector<j_lattice_work::node>& list = ending[end];
    for (j_lattice_work::node& n : list) {
      if (n.right != made.right) continue;
      if (made.score < n.score) n = made;
      return;
    }
    list.push_back(made);
  }

  void add_class(uint32_t length, uint32_t cls, uint32_t tag) {
    const j_char_class& k = c.classes[cls];
    // The unknown words of one position share their class, so their rows
    // are fetched once there.
    if (fetched != round) {
      fetched = round;
      const size_t fetch = std::min<size_t>(here->size(), 3);
      for (uint32_t i = k.first; i < k.first + k.count; ++i) {
        const int16_t* row =
            c.matrix.data() + static_cast<size_t>(c.unknown[i].left) * c.before_size;
        for (size_t j = 0; j < fetch; ++j) __builtin_prefetch(row + (*here)[j].right);
      }
    }
    for (uint32_t i = k.first; i < k.first + k.count; ++i) add(length, c.unknown[i], tag);
  }
};

}  // namespace

uint32_t j_segment_with_costs(d_int* ends, d_int* tags, const uint16_t* text, const j_mdic* d,
                              j_lattice_work* w) {
  const j_costs& c = *d->costs;
  const j_trie& trie = *d->trie;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  if (n == 0) return 0;
  // The lists keep their room from text to text.
  if (w->ending.size() < n + 1) w->ending.resize(n + 1);
  for (uint32_t i = 0; i <= n; ++i) w->ending[i].clear();
  w->ending[0].push_back({0, kNoNode, 0, 0, 0});  // before the text
  // The memo's rounds go on from the last text's, so that it is cleared
  // only when they wrap.
  if (w->memo.size() != c.after_size || w->memo_round > 0x7FFFFFFF) {
    w->memo.assign(c.after_size, {0, kNoNode, 0});
    w->memo_round = 0;
  }
  // Every cell is freed when its position is reached, so the index is
  // empty between texts.
  if (w->right_slot.size() != static_cast<size_t>(kRing) * c.before_size)
    w->right_slot.assign(static_cast<size_t>(kRing) * c.before_size, 0);
  w->unindexed.assign(n + 1, 0);
  cost_lattice lattice{w, c};
  uint32_t run_end = 0, run_mask = 0;
  for (uint32_t at = 0; at < n; ++at) {
    if (w->ending[at].empty()) continue;
    lattice.start(at);
    const uint32_t b = text[at];
    if (b < 256) {
      // One word of the class of its first unit other than a space. When it
      // holds a sentence end ('.', '!' or '?' before a space or the end of
      // the text), what follows sees it as the text's start (context 0), so
      // that the next sentence is cut as it would be alone.
      uint32_t r = 0, first = at;
      bool sentence_end = false;
      for (; at + r < n && text[at + r] < 256; ++r) {
        const uint16_t u = text[at + r];
        if ((u == '.' || u == '!' || u == '?') && (at + r + 1 == n || text[at + r + 1] == ' '))
          sentence_end = true;
      }
      while (first + 1 < at + r && (text[first] == ' ' || text[first] == '\t')) ++first;
      const j_char_class& k = c.classes[c.unit_class[text[first]]];
      for (uint32_t i = k.first; i < k.first + k.count; ++i) {
        j_entry e = c.unknown[i];
        if (sentence_end) e.right = 0;
        lattice.add(r, e, J_TAG_ASCII);
      }
      continue;
    }
    // The words starting here first (their entries fetched meanwhile), then
    // their nodes.
    uint32_t matches = 0;
    uint32_t state = 0;
    for (uint32_t k = 0; at + k < n && text[at + k] >= 256;) {
      state = trie.step(state, text[at + k]);
      if (state == 0) break;
      ++k;
      const uint32_t v = trie.value(state);
      if (v == 0) continue;
      __builtin_prefetch(c.entries.data() + (v - 2));
      if (matches == w->match_lengths.size()) {
        w->match_lengths.push_back(0);
        w->match_values.push_back(0);
      }
      w->match_lengths[matches] = k;
      w->match_values[matches] = v;
      ++matches;
    }
    // The connection costs from the cheapest nodes here, fetched meanwhile.
    const std::vector<j_lattice_work::node>& here = w->ending[at];
    const size_t fetch = std::min<size_t>(here.size(), 3);
    // The entries of all those words are listed meanwhile, so that their
    // nodes are made by one loop.
    uint32_t listed = 0;
    for (uint32_t m = 0; m < matches; ++m)
      for (uint32_t e = w->match_values[m] - 2; e < c.entries.size(); ++e) {
        const int16_t* row =
            c.matrix.data() + static_cast<size_t>(c.entries[e].left) * c.before_size;
        for (size_t i = 0; i < fetch; ++i) __builtin_prefetch(row + here[i].right);
        if (listed == w->entry_list.size()) w->entry_list.emplace_back();
        w->entry_list[listed++] = {e, w->match_lengths[m]};
        if ((c.entries[e].item & J_ENTRY_LAST) != 0) break;
      }
    for (uint32_t i = 0; i < listed; ++i) {
      const uint32_t e = w->entry_list[i].entry;
      lattice.add(w->entry_list[i].length, c.entries[e], J_TAG_ENTRY | e);
    }
    const bool found = matches != 0;
    const uint32_t cls = c.unit_class[b];
    const j_char_class& k = c.classes[cls];
    if (found && k.invoke == 0) continue;
    if (b >= 0xD800 && b <= 0xDBFF && at + 1 < n && text[at + 1] >= 0xDC00 &&
        text[at + 1] <= 0xDFFF) {
      // A character beyond the Basic Multilingual Plane is never cut.
      lattice.add_class(2, cls, k.tag);
      continue;
    }
    // The run of units sharing a class with this one (its end is kept for
    // the next positions inside it).
    const uint32_t mask = c.unit_mask[b];
    if (at >= run_end || mask != run_mask) {
      run_end = at + 1;
      run_mask = mask;
      while (run_end < n && text[run_end] >= 256 && (c.unit_mask[text[run_end]] & mask) != 0)
        ++run_end;
    }
    const uint32_t run = std::min(run_end - at, kMaxGroup + 1);
    bool added = false;
    uint32_t group = 0;
    if (k.group != 0 && run <= kMaxGroup) {
      lattice.add_class(run, cls, k.tag);
      group = run;
      added = true;
    }
    for (uint32_t l = 1; l <= k.length && l <= run; ++l) {
      if (l == group) continue;
      lattice.add_class(l, cls, k.tag);
      added = true;
    }
    if (!found && !added) lattice.add_class(1, cls, k.tag);
  }
  // After the text: context 0.
  lattice.start(n);
  int64_t best;
  const uint32_t last = lattice.predecessor(0, &best);
  if (last == kNoNode) return 0;
  // Back from the end: the path's ends and tags, last first.
  w->path.clear();
  w->path_tags.clear();
  for (uint32_t end = n, i = last; end != 0;) {
    const j_lattice_work::node& node = w->ending[end][i];
    w->path.push_back(end);
    w->path_tags.push_back(node.tag);
    end = node.prev_end;
    i = node.prev_index;
  }
  segment_sink out{ends, tags};
  for (size_t i = w->path.size(); i-- > 0;) out.emit(w->path[i], w->path_tags[i]);
  return out.count;
}

uint32_t j_segment_lattice(d_int* ends, d_int* tags, const uint16_t* text, const j_mdic* d,
                           j_lattice_work* w) {
  if (d->costs != nullptr) return j_segment_with_costs(ends, tags, text, d, w);
  j_candidate_set& set = w->main;
  const uint32_t k = j_candidates(&set.list, text, d, &set.flags);
  segment_sink out{ends, tags};
  if (k == 0) return 0;
  j_coverage(&set);
  if (k == 1 && set.list[0].type == J_TAG_KATAKANA) {
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    out.emit(n, J_TAG_KATAKANA);
    return out.count;
  }
  uint32_t c = 0;
  for (uint32_t at = 0; at <= set.largest_end;) {
    bool ambiguous;
    const uint32_t end = j_region(set, at, &ambiguous);
    while (c < k && set.list[c].start < at) ++c;
    if (c >= k) break;
    if (!ambiguous) {
      out.emit(end, set.list[c].type);
    } else if (end == set.reach[at] && may_take_whole(set, c, at, end, text, d)) {
      uint32_t pick = c;
      while (pick < k && set.list[pick].end + 1 != end) ++pick;
      out.emit(end, set.list[pick < k ? pick : c].type);
    } else {
      fill_region(w, set, c, at, end, text);
      if (!region_path(w, end - at, d)) {
        out.emit(end, J_TAG_UNKNOWN);
      } else if (w->path.size() == 1 && w->path_tags[0] == J_TAG_KATAKANA) {
        out.emit(end, J_TAG_KATAKANA);
      } else {
        // The path is kept aside: the refinement reuses the region scratch.
        w->saved_path = w->path;
        w->saved_tags = w->path_tags;
        const std::vector<uint32_t>& path = w->saved_path;
        const std::vector<uint32_t>& path_tags = w->saved_tags;
        uint32_t from = 0;
        for (size_t i = 0; i < path.size(); ++i) {
          if (path_tags[i] == J_TAG_KATAKANA) {
            refine_katakana(w, text + at + from, path[i] - from, d);
            const bool unknown = std::find(w->piece_tags.begin(), w->piece_tags.end(),
                                           J_TAG_UNKNOWN) != w->piece_tags.end();
            if (unknown || w->piece_ends.empty()) {
              out.emit(at + path[i], J_TAG_KATAKANA);
            } else {
              for (size_t p = 0; p < w->piece_ends.size(); ++p)
                out.emit(at + from + w->piece_ends[p], w->piece_tags[p]);
            }
          } else {
            out.emit(at + path[i], path_tags[i]);
          }
          from = path[i];
        }
      }
    }
    at = end;
  }
  return out.count;
}

uint32_t j_segment_whole(d_int* ends, d_int* tags, const uint16_t* text, const j_mdic* d) {
  j_lattice_work w;
  if (d->costs != nullptr) return j_segment_with_costs(ends, tags, text, d, &w);
  const uint32_t k = j_candidates(&w.region, text, d, &w.region_flags);
  if (k == 0) return 0;
  uint32_t n = 0;
  for (const auto& c : w.region) n = std::max(n, c.end + 1);
  w.region_text.assign(text, text + n);
  w.region_text.push_back(0);
  if (!region_path(&w, n, d)) return 0;
  segment_sink out{ends, tags};
  for (size_t i = 0; i < w.path.size(); ++i) out.emit(w.path[i], w.path_tags[i]);
  return out.count;
}
