/*
 * Lists, counts and ranks the words of an AT_L13 automaton and derives reversed, renumbered,
 * united and intersected automata from it. Listing steps a path iterator through the transition
 * lists, while ranking relies on a table of word counts per state that must be computed first, for
 * the same automaton. Union explores pairs of states directly and needs sorted transitions.
 * Renumbering, the cycle test and intersection borrow temporary wrappers around the automata and
 * free just the wrappers afterwards.
 */
#include "mvfs/at_l13_words.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_dfs.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/list_path_walk.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// The walk adapter of AT_L13 (list_path_walk.h).
struct atl13_walk {
  using kind = AT_L13;
  using cell = atl13_trans;
  static const cell* first(const kind* k, uint32_t s) { return k->state[s]->first; }
  static const cell* next(const cell* c) { return c->next; }
  static uint8_t label(const cell* c) { return static_cast<uint8_t>(label_atl13_trans(c)); }
  static uint32_t target(const cell* c) { return arrival_atl13_trans(c); }
  static uint32_t final_value(const kind* k, uint32_t s) { return k->state[s]->type; }
};

}  // namespace

atl13_path_iter* new_atl13_path_iter(uint32_t max) {
  auto* it = static_cast<atl13_path_iter*>(mem_calloc(sizeof(atl13_path_iter)));
  if (it == nullptr) return nullptr;
  // A maximum of zero is raised to one, so the arrays are not requested with zero entries.
  uint64_t n = std::max<uint32_t>(max, 1);
  it->states = static_cast<uint32_t*>(mem_calloc(n * 4));
  it->links = static_cast<uint32_t*>(mem_calloc(n * 4));
  // The extra zeroed byte lets a path of full length still end in a terminator, as
  // print_words_with_prefix_at_l13 prints the labels as a C string.
  it->labels = static_cast<uint8_t*>(mem_calloc(n + 1));
  if (!it->states || !it->links || !it->labels) {
    free_atl13_path_iter(it);
    return nullptr;
  }
  it->max = static_cast<uint32_t>(n);
  return it;
}

void free_atl13_path_iter(atl13_path_iter* it) {
  if (it == nullptr) return;
  mem_free(it->states);
  mem_free(it->links);
  mem_free(it->labels);
  mem_free(it);
}

uint64_t mem_size_atl13_path_iter(const atl13_path_iter* it) { return uint64_t{it->max} * 10 + 40; }

uint32_t first_atl13_path_iter(atl13_path_iter* it, const AT_L13* aut, uint32_t start) {
  return list_path_walk::first<atl13_walk>(it, aut, start);
}

uint32_t next_atl13_path_iter(atl13_path_iter* it, const AT_L13* aut) {
  return list_path_walk::next<atl13_walk>(it, aut);
}

void dstring_of_atl13_path_iter(d_string* ds, const atl13_path_iter* it, const AT_L13* aut) {
  // Without an epsilon this is MV_NONE, which equals no byte label, so no label is skipped below.
  uint32_t eps = aut->props->epsilon[0];
  clear_d_string(ds);
  reserve_d_string(ds, uint64_t{it->depth} + 1);
  for (uint32_t k = 0; k < it->depth; ++k)
    if (it->labels[k] != eps) add_char_d_string(ds, static_cast<char>(it->labels[k]));
}

void print_path_atl13_path_iter(FILE* file, const atl13_path_iter* it, const AT_L13* aut) {
  uint32_t eps = aut->props->epsilon[0];
  for (uint32_t k = 0; k < it->depth; ++k)
    if (it->labels[k] != eps) fputc(it->labels[k], file);
  fputc('\n', file);
}

void print_words_at_l13(FILE* file, const AT_L13* aut) {
  if (aut->nb_states == 0) return;
  std::unique_ptr<atl13_path_iter, free_fn<free_atl13_path_iter>> it(new_atl13_path_iter(1000));
  if (!it) return;
  uint32_t v = first_atl13_path_iter(it.get(), aut, 0);
  if (v == 0 || v == MV_NONE) return;
  while (v != MV_NONE) {
    print_path_atl13_path_iter(file, it.get(), aut);
    v = next_atl13_path_iter(it.get(), aut);
  }
}

// Walks from state 0 as far as text matches, stopping at a newline as well as at the terminator.
// It takes the first transition with the wanted label and does not backtrack. If "cat" is the one
// word and text is "car", length is 2, state is the one after "ca", and the result is 0 because
// that state is not final. An automaton without states gives zero for all three.
uint32_t follow_prefix_at_l13(const char* text, const AT_L13* aut, uint32_t* length,
                              uint32_t* state) {
  uint32_t cur = 0, n = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  if (aut->nb_states > 0) {
    for (; p[n] != 0 && p[n] != '\n'; ++n) {
      const atl13_trans* t = aut->state[cur]->first;
      while (t != nullptr && label_atl13_trans(t) != p[n]) t = t->next;
      if (t == nullptr) break;
      cur = arrival_atl13_trans(t);
    }
  }
  *length = n;
  *state = cur;
  return aut->nb_states > 0 ? aut->state[cur]->type : 0;
}

void print_words_with_prefix_at_l13(FILE* file, const AT_L13* aut, const char* text) {
  uint32_t n, s;
  follow_prefix_at_l13(text, aut, &n, &s);
  // Text whose first byte already fails to match prints nothing, and neither does empty text.
  if (n == 0) return;
  // The prefix is the matched part of text, not all of it: asking for "car" where "cat" is the one
  // word prints "cat".
  std::string prefix(text, std::min<uint32_t>(n, 999));
  std::unique_ptr<atl13_path_iter, free_fn<free_atl13_path_iter>> it(new_atl13_path_iter(10000));
  if (!it) return;
  for (uint32_t v = first_atl13_path_iter(it.get(), aut, s); v != MV_NONE;
       v = next_atl13_path_iter(it.get(), aut))
    fprintf(file, "%s%s\n", prefix.c_str(), reinterpret_cast<const char*>(it->labels));
}

// Fills counts[s] with the number of accepting paths from s. A state is settled once all its
// targets are, and passes repeat until none is left. Going from the highest state down settles
// everything in one pass when transitions lead to higher numbers. With 0-a->1, 0-b->2, 1-c->2 and
// 2 final, the counts for 2, 1 and 0 come out as 1, 1 and 2. Arrivals must lie below the state
// count, since they index done directly.
int count_words_per_state_at_l13(d_int* counts, const AT_L13* aut) {
  uint32_t n = aut->nb_states;
  if (!ensure_d_int(counts, std::max<uint32_t>(n, 1))) return 0;
  std::vector<bool> done(n, false);
  uint32_t left = n;
  while (left > 0) {
    uint32_t progress = 0;
    for (uint32_t s = n; s-- > 0;) {
      if (done[s]) continue;
      // A final state contributes one for the word that ends right there.
      uint64_t sum = aut->state[s]->type != 0 ? 1 : 0;
      bool ready = true;
      for (const atl13_trans* t = aut->state[s]->first; t; t = t->next) {
        uint32_t a = arrival_atl13_trans(t);
        if (!done[a]) {
          ready = false;
          break;
        }
        // The table stores signed integers, so the cast keeps large counts from being
        // sign-extended into the 64-bit sum.
        sum += static_cast<uint32_t>(counts->data[a]);
      }
      if (!ready) continue;
      // The sum is held at MV_NONE instead of wrapping round; a count with that value may stand
      // for a larger number.
      counts->data[s] = static_cast<int32_t>(std::min<uint64_t>(sum, MV_NONE));
      done[s] = true;
      ++progress;
    }
    // A pass that finishes nothing means a cycle: the counts cannot exist.
    if (progress == 0) {
      P_THROWF(MV_ERROR, "count_words_per_state_at_l13: the automaton is cyclic\n");
      return 0;
    }
    left -= progress;
  }
  return 1;
}

// Paths are counted, so a word accepted along two paths of a non-deterministic automaton counts
// twice. Zero is also the answer when the counting fails.
uint32_t count_words_at_l13(const AT_L13* aut) {
  if (aut->nb_states == 0) return 0;
  std::unique_ptr<d_int, free_fn<free_d_int>> counts(new_d_int(aut->nb_states));
  if (!counts || !count_words_per_state_at_l13(counts.get(), aut)) return 0;
  return static_cast<uint32_t>(counts->data[0]);
}

// Descends from state 0, skipping whole branches by their counts; ranks start at 0. A state's own
// ending comes before its transitions, which follow in list order. With 0-a->1, 0-b->2, 1-c->2 and
// 2 final, rank 1 gives target 2: branch a holds one word and is skipped, branch b reaches the
// target, and the word is "b". The counts must come from count_words_per_state_at_l13 on the same
// automaton.
int word_of_rank_at_l13(d_string* out, uint32_t rank, const AT_L13* aut, const d_int* counts) {
  clear_d_string(out);
  if (aut->nb_states == 0 || rank >= static_cast<uint32_t>(counts->data[0])) return 0;
  uint64_t target = uint64_t{rank} + 1, sum = 0;
  uint32_t s = 0;
  for (;;) {
    if (aut->state[s]->type != 0) ++sum;
    if (sum == target) break;
    const atl13_trans* t = aut->state[s]->first;
    // Skips a branch while the words up to its end still fall short of the target, so the walk
    // stops at the branch that contains it.
    while (t != nullptr &&
           sum + static_cast<uint32_t>(counts->data[arrival_atl13_trans(t)]) < target) {
      sum += static_cast<uint32_t>(counts->data[arrival_atl13_trans(t)]);
      t = t->next;
    }
    // Reached when the counts do not agree with the automaton; out may then hold part of a word.
    if (t == nullptr) return 0;
    add_char_d_string(out, static_cast<char>(label_atl13_trans(t)));
    s = arrival_atl13_trans(t);
  }
  return 1;
}

void print_words_by_rank_at_l13(FILE* file, const AT_L13* aut, uint32_t first, uint32_t last) {
  if (aut->nb_states == 0) return;
  std::unique_ptr<d_int, free_fn<free_d_int>> counts(new_d_int(aut->nb_states));
  std::unique_ptr<d_string, free_fn<free_d_string>> w(new_d_string(1000));
  if (!counts || !w || !count_words_per_state_at_l13(counts.get(), aut)) return;
  uint32_t total = static_cast<uint32_t>(counts->data[0]);
  // last is inclusive and is cut off at the number of words. The 64-bit counter lets the loop end
  // even when last is the largest 32-bit value.
  for (uint64_t r = first; r <= last && r < total; ++r) {
    word_of_rank_at_l13(w.get(), static_cast<uint32_t>(r), aut, counts.get());
    fprintf(file, "%s\n", get_d_string(w.get()));
  }
}

// Old state i becomes i + 1, and the new state 0 has an epsilon transition to each former final
// state. The old start, now state 1, becomes the final state. For 0-a->1 with 1 final, the result
// is 0-eps->2-a->1. The epsilon label is the automaton's own if set, else the caller's, else the
// lowest nonzero byte that labels no transition.
int reverse_into_at_l13(AT_L13* result, const AT_L13* aut, uint32_t epsilon) {
  uint32_t eps = aut->props->epsilon[0];
  if (eps == MV_NONE) eps = epsilon;
  if (eps == MV_NONE) {
    std::vector<bool> used(256, false);
    for (uint32_t s = 0; s < aut->nb_states; ++s)
      for (const atl13_trans* t = aut->state[s]->first; t; t = t->next)
        used[label_atl13_trans(t)] = true;
    for (uint32_t b = 1; b < 256 && eps == MV_NONE; ++b)
      if (!used[b]) eps = b;
    if (eps == MV_NONE) {
      P_THROWF(MV_ERROR, "I can't find an epsilson label in reverse_at_l13");
      eps = 0;
    }
  }
  // aut is read again after this, so result must be a different automaton.
  clear_at_l13(result);
  uint32_t n = aut->nb_states;
  if (!adjust_to_size_atl13(result, n + 2)) return 0;
  // Makes n + 1 states up front, because the transitions added below start from states in any
  // order.
  for (uint32_t i = 0; i <= n; ++i) add_state_atl13(result);
  if (n > 0) result->state[1]->type = AT_L13_WORD_TYPE;
  for (uint32_t i = 0; i < n; ++i) {
    if (aut->state[i]->type != 0) add_trans_atl13(result, 0, eps, i + 1);
    for (const atl13_trans* t = aut->state[i]->first; t; t = t->next)
      add_trans_atl13(result, arrival_atl13_trans(t) + 1, label_atl13_trans(t), i + 1);
  }
  result->props->epsilon[0] = eps;
  return 1;
}

AT_L13* reverse_at_l13(const AT_L13* aut, uint32_t epsilon) {
  AT_L13* r = init_at_l13(std::min<uint32_t>(aut->nb_states + 2, AT_L13_MAX_STATES));
  if (r == nullptr) return nullptr;
  if (!reverse_into_at_l13(r, aut, epsilon)) {
    destroy_at_l13(r);
    return nullptr;
  }
  return r;
}

// A null result asks for a new automaton. On failure that one is destroyed, while one supplied by
// the caller is left to the caller.
AT_L13* topological_copy_at_l13(AT_L13* result, AT_L13* aut, int* acyclic) {
  bool made = result == nullptr;
  if (made) result = init_at_l13(aut->nb_states);
  if (result == nullptr) return nullptr;
  FSOBJECT* src = at_l13_fso_wrap(aut);
  FSOBJECT* dst = at_l13_fso_wrap(result);
  if (src == nullptr || dst == nullptr) {
    free_fso_surface(&src);
    free_fso_surface(&dst);
    if (made) destroy_at_l13(result);
    return nullptr;
  }
  clear_at_l13(result);
  // The wrapper was made before the clearing and holds its own state count, so that has to be
  // reset as well.
  dst->nb_states = 0;
  renumber_states_fso(dst, src, acyclic);
  free_fso_surface(&src);
  free_fso_surface(&dst);
  return result;
}

// An arrival equal to its source also fails, so self-loops are caught. A result of 1 implies there
// is no cycle. The first offending pair is reported; from and to are not written on success.
int check_topological_order_at_l13(const AT_L13* aut, uint32_t* from, uint32_t* to) {
  for (uint32_t s = 0; s < aut->nb_states; ++s)
    for (const atl13_trans* t = aut->state[s]->first; t; t = t->next)
      if (arrival_atl13_trans(t) <= s) {
        *from = s;
        *to = arrival_atl13_trans(t);
        return 0;
      }
  return 1;
}

int is_acyclic_at_l13(AT_L13* aut) {
  FSOBJECT* f = at_l13_fso_wrap(aut);
  if (f == nullptr) return 0;
  int r = is_acyclic_fso(f);
  free_fso_surface(&f);
  return r;
}

namespace {

// A nonzero answer from the scan is taken as ordered and stored in the flag, so later calls skip
// the scan.
bool ensure_ordered(AT_L13* aut, const char* name) {
  if (aut->props->ordered == FSO_YES) return true;
  uint32_t s;
  if (!first_unordered_state_at_l13(aut, &s)) {
    P_THROWF(MV_ERROR, "%s should have lexicographically ordered transitions\n", name);
    return false;
  }
  aut->props->ordered = FSO_YES;
  return true;
}

// Three-valued "and": a single no decides, two yes give yes, and any other mix is unknown.
uint8_t both(uint8_t a, uint8_t b) {
  if (a == FSO_NO || b == FSO_NO) return FSO_NO;
  return a == FSO_YES && b == FSO_YES ? FSO_YES : FSO_UNKNOWN;
}

}  // namespace

// Builds the union over pairs of states, where a pair's id is also its state number in result.
// Both must therefore start empty, so that the start pair gets id 0 and state j is created for
// pair j.
int union_l13_buff(AT_L13* result, AT_L13* first, AT_L13* second, pair_lset* pairs) {
  if (!ensure_ordered(first, "<aut1>") || !ensure_ordered(second, "<aut2>")) return 0;
  // Marks the side that has no state to follow any more, or had none from the start; the other
  // side then continues alone.
  const uint32_t absent = MV_END;
  uint32_t known = 1;
  find_or_add_pair_lset(pairs, first->nb_states > 0 ? 0 : absent,
                        second->nb_states > 0 ? 0 : absent);
  auto target = [&](uint32_t a, uint32_t b) {
    uint32_t id = find_or_add_pair_lset(pairs, a, b);
    // Ids are handed out in sequence, so an id equal to known belongs to a pair just added.
    if (id == known) ++known;
    return id;
  };
  // The bound grows while the loop runs, as target discovers new pairs; the loop ends when all
  // known pairs are expanded.
  for (uint32_t j = 0; j < known; ++j) {
    if (add_state_atl13(result) != j + 1) return 0;
    uint32_t a, b;
    get_pair_lset(&a, &b, j, pairs);
    const atl13_trans* ta = a != absent ? first->state[a]->first : nullptr;
    const atl13_trans* tb = b != absent ? second->state[b]->first : nullptr;
    // The first automaton's type wins when both are final: 3 and 7 give 3, while 0 and 7 give 7.
    uint32_t type = a != absent ? first->state[a]->type : 0;
    if (type == 0 && b != absent) type = second->state[b]->type;
    result->state[j]->type = type;
    while (ta != nullptr || tb != nullptr) {
      // 256 is above any byte label, so an exhausted list loses the comparison and the other is
      // drained. Equal labels imply both lists still have a node, since the loop stops when both
      // are empty.
      uint32_t la = ta ? label_atl13_trans(ta) : 256, lb = tb ? label_atl13_trans(tb) : 256;
      if (la == lb) {
        add_trans_atl13(result, j, la, target(arrival_atl13_trans(ta), arrival_atl13_trans(tb)));
        ta = ta->next;
        tb = tb->next;
      } else if (la < lb) {
        add_trans_atl13(result, j, la, target(arrival_atl13_trans(ta), absent));
        ta = ta->next;
      } else {
        add_trans_atl13(result, j, lb, target(absent, arrival_atl13_trans(tb)));
        tb = tb->next;
      }
    }
  }
  clear_pair_lset(pairs);
  fso_props* p = result->props;
  const fso_props* p1 = first->props;
  const fso_props* p2 = second->props;
  if (p1->deterministic == FSO_YES && p2->deterministic == FSO_YES) {
    p->deterministic = FSO_YES;
    p->subsequential[0] = FSO_YES;
    p->ambiguous = FSO_NO;
  }
  p->tree = both(p1->tree, p2->tree);
  p->acyclic = both(p1->acyclic, p2->acyclic);
  // Every state after the first was opened by a transition from an earlier one, so all are
  // reachable.
  p->accessible = FSO_YES;
  p->ordered = FSO_YES;
  p->coaccessible =
      p1->coaccessible == FSO_YES && p2->coaccessible == FSO_YES ? FSO_YES : FSO_UNKNOWN;
  return 1;
}

AT_L13* union_at_l13(AT_L13* first, AT_L13* second) {
  // The sum is formed in 64 bits so that it cannot overflow before being limited to the permitted
  // range.
  uint64_t cap = 2ull * (uint64_t{first->nb_states} + second->nb_states);
  cap = std::min<uint64_t>(std::max<uint64_t>(cap, 1), AT_L13_MAX_STATES);
  AT_L13* r = init_at_l13(static_cast<uint32_t>(cap));
  if (r == nullptr) return nullptr;
  std::unique_ptr<pair_lset, free_fn<free_pair_lset>> pairs(
      new_pair_lset(static_cast<uint32_t>(cap)));
  if (!pairs || !union_l13_buff(r, first, second, pairs.get())) {
    destroy_at_l13(r);
    return nullptr;
  }
  return r;
}

AT_L13* intersect_at_l13(AT_L13* a, AT_L13* b) {
  AT_L13* r = init_at_l13(1000);
  if (r == nullptr) return nullptr;
  FSOBJECT* fa = at_l13_fso_wrap(a);
  FSOBJECT* fb = at_l13_fso_wrap(b);
  FSOBJECT* fr = at_l13_fso_wrap(r);
  bool ok = fa != nullptr && fb != nullptr && fr != nullptr;
  if (ok) {
    const uint32_t map[] = {0, 0};  // the result's band 0 is A's band 0
    inter_bands_fso(fr, fa, fb, 0, 0, map, nullptr, nullptr);
  }
  // Frees the wrappers alone; r outlives its wrapper and is returned, or destroyed separately on
  // failure.
  free_fso_surface(&fa);
  free_fso_surface(&fb);
  free_fso_surface(&fr);
  if (!ok) {
    destroy_at_l13(r);
    return nullptr;
  }
  return r;
}
