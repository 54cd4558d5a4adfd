// Span selection and lattice reduction of the word-lattice matcher.
#include "mvtcat/cpset/word_lattice_select.h"

#include <algorithm>
#include <cstdlib>
#include <queue>
#include <utility>
#include <vector>

#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/p_catch.h"
#include "mvtcat/tx/tx_context.h"

namespace {

// Works in plain token arithmetic on spans held as pairs in a d_int, and on a lattice reached
// through its FSOBJECT function table. Both selectors read each span through span_at, build
// per-token tables in a first pass over all spans and decide against the finished tables in a
// later one, so a decision can depend on spans further down the list. The pattern merge instead
// sorts a copy of the spans and writes the results back under their old numbers. The lattice
// reduction works from the final states backwards on its own arc lists and writes the output only
// at the end.
struct span {
  uint32_t first, end;
};

span span_at(const d_int* spans, uint32_t i) {
  return {static_cast<uint32_t>(get_d_int(spans, 2 * i)),
          static_cast<uint32_t>(get_d_int(spans, 2 * i + 1))};
}

// The tokens a span covers, clipped to the text.
std::pair<uint32_t, uint32_t> covered(span s, uint32_t token_count) {
  // The end is clipped first and the start is then clipped to that end, so the range is never
  // inverted. With 5 tokens, a span [7, 9) gives {5, 5}, an empty range over which the loops below
  // do nothing.
  const uint32_t end = std::min(s.end, token_count);
  return {std::min(s.first, end), end};
}

uint64_t score_of(span s, const d_int* priorities, uint32_t i) {
  // The length is the unclipped one and is widened to 64 bits before the multiplication, so a long
  // span cannot wrap. A span [2, 5) with priority 7 scores 307; one whose end is not after its
  // start has its priority alone.
  uint64_t score = s.end > s.first ? uint64_t{s.end - s.first} * 100 : 0;
  if (priorities != nullptr) score += static_cast<uint32_t>(get_d_int(priorities, i));
  return score;
}

bool beaten(const std::vector<uint64_t>& best, span s, uint64_t score, uint32_t token_count) {
  auto [a, b] = covered(s, token_count);
  // Only a strictly better score beats a span, so ties survive here. A span that covers no token
  // of the text is never beaten.
  for (uint32_t t = a; t < b; ++t)
    if (best[t] > score) return true;
  return false;
}

void raise_best(std::vector<uint64_t>& best, span s, uint64_t score, uint32_t token_count) {
  auto [a, b] = covered(s, token_count);
  for (uint32_t t = a; t < b; ++t) best[t] = std::max(best[t], score);
}

constexpr uint32_t kMaxArcs = 100;

}  // namespace

void select_spans_by_score_tx(uint8_t* selected, const d_int* spans, const d_int* priorities,
                              uint32_t n, uint32_t token_count, pool_set*) {
  // First round: best must hold the maximum over all spans before the first one is judged, hence
  // the separate loop.
  std::vector<uint64_t> best(token_count + 1, 0);
  std::vector<uint64_t> scores(n);
  for (uint32_t i = 0; i < n; ++i) {
    scores[i] = score_of(span_at(spans, i), priorities, i);
    raise_best(best, span_at(spans, i), scores[i], token_count);
  }
  for (uint32_t i = 0; i < n; ++i) {
    const span s = span_at(spans, i);
    selected[i] = beaten(best, s, scores[i], token_count) ? 0 : 1;
    // Of two equal spans from one token only the first is kept.
    if (selected[i] != 0 && s.first < token_count) ++best[s.first];
  }
  // Second round: the table is rebuilt from the kept spans alone, because a span may have lost to
  // one that was itself dropped. Take A [0, 3) at 300, B [2, 4) at 250 with its priority, and C
  // [3, 5) at 200. B loses to A at token 2 and C loses to B at token 3, but C shares no token with
  // A and gets another chance here.
  std::fill(best.begin(), best.end(), 0);
  for (uint32_t i = 0; i < n; ++i)
    if (selected[i] != 0) raise_best(best, span_at(spans, i), scores[i], token_count);
  std::vector<uint32_t> apart;
  for (uint32_t i = 0; i < n; ++i) {
    if (selected[i] != 0) continue;
    const span s = span_at(spans, i);
    auto [a, b] = covered(s, token_count);
    // Zero means that no kept span covers the token, since a span that covers any token scores at
    // least 100. Only the two outer tokens are looked at: a span that encloses a kept one still
    // gets into apart, and the comparison below settles it. A [0, 5) at 500 around a kept [2, 3)
    // at 1100 loses at token 2.
    const bool touches = a < b && (best[a] != 0 || best[b - 1] != 0);
    if (!touches) apart.push_back(i);
  }
  for (uint32_t i : apart) raise_best(best, span_at(spans, i), scores[i], token_count);
  for (uint32_t i : apart)
    selected[i] = beaten(best, span_at(spans, i), scores[i], token_count) ? 0 : 1;
}

void select_longest_spans_tx(uint8_t* selected, const d_int* spans, const d_int* priorities,
                             uint32_t n, uint32_t token_count) {
  // One more than any valid token position, so the first span recorded for an end replaces it.
  const uint32_t none = token_count + 1;
  std::vector<uint32_t> longest_end(token_count + 1, 0);
  std::vector<uint32_t> earliest_first(token_count + 2, none);
  std::vector<uint32_t> top_priority(token_count + 1, 0);
  std::vector<uint8_t> used(token_count + 1, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const span s = span_at(spans, i);
    if (s.first > token_count || s.end > token_count) continue;
    longest_end[s.first] = std::max(longest_end[s.first], s.end);
    earliest_first[s.end] = std::min(earliest_first[s.end], s.first);
  }
  // Runs after the loop above because it needs the final longest_end: priorities count only among
  // spans that reach the longest end from their first token.
  if (priorities != nullptr)
    for (uint32_t i = 0; i < n; ++i) {
      const span s = span_at(spans, i);
      if (s.first > token_count || s.end != longest_end[s.first]) continue;
      top_priority[s.first] =
          std::max(top_priority[s.first], static_cast<uint32_t>(get_d_int(priorities, i)));
    }
  for (uint32_t i = 0; i < n; ++i) {
    const span s = span_at(spans, i);
    selected[i] = 0;
    if (s.first > token_count || s.end > token_count || used[s.first] != 0) continue;
    // Both tests must hold, so a first token can end up with no span. Of [0, 3), [1, 3) and [1,
    // 2), only [0, 3) is kept: [1, 3) starts later than another span with the same end, and [1, 2)
    // is not the longest from 1. Spans that merely overlap, such as [0, 2) and [1, 3), are both
    // kept.
    if (s.end != longest_end[s.first] || s.first != earliest_first[s.end]) continue;
    if (priorities != nullptr &&
        static_cast<uint32_t>(get_d_int(priorities, i)) != top_priority[s.first])
      continue;
    selected[i] = 1;
    used[s.first] = 1;
  }
}

int compare_spans_by_pattern(const void* a, const void* b) {
  const auto* x = static_cast<const uint32_t*>(a);
  const auto* y = static_cast<const uint32_t*>(b);
  // Grouping by pattern and then by start lets the merge compare each entry with a single current
  // one. The words are compared rather than subtracted, as an unsigned difference could have the
  // wrong sign as an int. The span number as last key makes the order total, which qsort needs for
  // a fixed result because it is not stable.
  if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
  if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
  if (x[2] != y[2]) return x[2] > y[2] ? -1 : 1;
  if (x[3] != y[3]) return x[3] < y[3] ? -1 : 1;
  return 0;
}

void merge_spans_by_pattern_tx(uint8_t* selected, d_int* spans, uint32_t n_grammar,
                               uint32_t n_classifier, const d_int* grammar_patterns,
                               const d_int* classifier_patterns, const tx_context* context,
                               ling_work_context*) {
  const uint32_t n = n_grammar + n_classifier;
  std::vector<uint32_t> entries(4 * uint64_t{n});
  for (uint32_t i = 0; i < n; ++i) {
    const span s = span_at(spans, i);
    const int32_t p = i < n_grammar ? get_d_int(grammar_patterns, i)
                                    : get_d_int(classifier_patterns, i - n_grammar);
    // Word 3 keeps the span's original number, the only way back to its place in spans and
    // selected once the entries are sorted.
    entries[4 * i] = static_cast<uint32_t>(p);
    entries[4 * i + 1] = s.first;
    entries[4 * i + 2] = s.end;
    entries[4 * i + 3] = i;
  }
  std::vector<uint8_t> removed(n, 0);
  if (context != nullptr && context->merge_mode != 0 && n > 1) {
    std::qsort(entries.data(), n, 4 * sizeof(uint32_t), compare_spans_by_pattern);
    uint32_t current = 0;
    for (uint32_t k = 1; k < n; ++k) {
      uint32_t* c = &entries[4 * current];
      uint32_t* e = &entries[4 * k];
      // Ends are exclusive, so <= also joins spans that only touch: [0, 2) and [2, 4) of one
      // pattern become [0, 4). The grown end is stored in the current entry, so the next span is
      // tested against the merged one.
      if (e[0] == c[0] && e[1] <= c[2]) {
        c[2] = std::max(c[2], e[2]);
        removed[k] = 1;
      } else {
        current = k;
      }
    }
  }
  for (uint32_t i = 0; i < n; ++i) selected[i] = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (removed[k] != 0) continue;
    const uint32_t* e = &entries[4 * k];
    // Without a merge nothing is removed, so every span is selected and gets its own tokens back.
    // The tokens of a dropped span stay as they were in spans.
    selected[e[3]] = 1;
    set_d_int(spans, 2 * e[3], static_cast<int32_t>(e[1]));
    set_d_int(spans, 2 * e[3] + 1, static_cast<int32_t>(e[2]));
  }
}

void reduce_lattice_tx(FSOBJECT* out, FSOBJECT* lattice, plmr*) {
  const uint32_t n = lattice->nb_states;
  struct arc {
    uint32_t label, state;
  };
  std::vector<std::vector<arc>> outgoing(n), incoming(n);
  fso_trans_buf* buf = lattice->getTransX(lattice);
  // Leaves before out is cleared, so out keeps its former content in this case.
  if (buf == nullptr) return;
  for (uint32_t s = 0; s < n; ++s)
    for (fso_trans_buf* t = lattice->firstTransX(lattice, buf, s); t != nullptr;
         t = lattice->nextTransX(lattice, t)) {
      const uint32_t label = lattice->labelX(lattice, t, 0);
      const uint32_t target = lattice->arrStateX(lattice, t);
      if (target >= n) continue;
      if (outgoing[s].size() < kMaxArcs) outgoing[s].push_back({label, target});
      if (incoming[target].size() < kMaxArcs) incoming[target].push_back({label, s});
    }
  lattice->freeTransX(lattice, buf);
  // Heights: states enter the queue once all their targets are done.
  constexpr uint32_t kUnknown = UINT32_MAX;
  std::vector<uint32_t> height(n, kUnknown), pending(n);
  using item = std::pair<uint32_t, uint32_t>;  // (height, state)
  std::priority_queue<item, std::vector<item>, std::greater<item>> queue;
  for (uint32_t s = 0; s < n; ++s) {
    // pending counts the transitions whose target has no height yet. A state without outgoing
    // transitions starts the queue only if it is final; a dead end never enters it, and neither
    // does a state that leads to one.
    pending[s] = static_cast<uint32_t>(outgoing[s].size());
    if (pending[s] == 0 && lattice->stateType(lattice, s) != 0) {
      height[s] = 0;
      queue.push({0, s});
    }
  }
  std::vector<uint32_t> merged_into(n, kUnknown);
  uint32_t current_height = kUnknown, representative = kUnknown;
  while (!queue.empty()) {
    const auto [h, s] = queue.top();
    queue.pop();
    // The queue yields the lowest height first and, within it, the lowest state number. A state's
    // height exceeds that of all its targets, so each height is complete before its first state is
    // taken, and that state becomes the representative. If states 1 and 2 each have one transition
    // with label 7 to final state 3, state 2 merges into 1, and a transition 0 to 2 becomes 0 to
    // 1. Redirecting at once lets states higher up compare equal in their turn.
    if (h != current_height) {
      current_height = h;
      representative = s;
    } else if (!outgoing[s].empty() && outgoing[s].size() == outgoing[representative].size() &&
               outgoing[s][0].label == outgoing[representative][0].label &&
               outgoing[s][0].state == outgoing[representative][0].state) {
      merged_into[s] = representative;
      // The transitions that led to s lead to the representative.
      for (const arc& in : incoming[s])
        for (arc& o : outgoing[in.state])
          if (o.state == s && o.label == in.label) o.state = representative;
    }
    // Runs for merged states too: their predecessors still count the transition as pending
    // although it now leads to the representative, which has the same height.
    for (const arc& in : incoming[s]) {
      const uint32_t p = in.state;
      if (pending[p] == 0) continue;
      if (--pending[p] == 0) {
        uint32_t top = 0;
        for (const arc& o : outgoing[p])
          if (height[o.state] != kUnknown) top = std::max(top, height[o.state] + 1);
        height[p] = top;
        queue.push({top, p});
      }
    }
  }
  out->clear(out);
  // All n states are created, merged ones included, so state numbers are the same in both
  // lattices. A merged state just gets no outgoing transitions.
  for (uint32_t s = 0; s < n; ++s) out->addState(out);
  for (uint32_t s = 0; s < n; ++s) {
    if (height[s] == 0) out->setStateType(out, s, lattice->stateType(lattice, s));
    if (merged_into[s] != kUnknown) continue;
    for (const arc& o : outgoing[s]) {
      uint32_t labels[2] = {o.label, 0};
      out->addTrans(out, s, labels, o.state);
    }
  }
}

int add_pair_arcs_tx() {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME", "pos == 0\n");
  return 0;
}
