// Compiling a pattern automaton into the match automaton with its failure
// table (Aho-Corasick generalised from tries to deterministic automata) and
// the reverse automaton, and the small constructors of matchers.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/at_l13_words.h"
#include "mvfs/at_l44_build.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvltk/fpat.h"
#include "mvltk/treg.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/p_catch.h"

namespace {

// A result state may not exceed this count (the pair construction is finite
// but can grow with the product of pattern and result states).
constexpr uint32_t kMaxStates = 1u << 24;

// A flat copy of the pattern automaton indexed by state, so the builder reads transitions without
// the iterator interface. Only the first label of a transition is kept; a type of 0 marks a state
// that is not final.
struct pattern_view {
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> out;  // label, target
  std::vector<uint32_t> type;
};

pattern_view view_of(FSOBJECT* f) {
  pattern_view v;
  uint32_t n = f->nb_states;
  v.out.resize(n);
  v.type.resize(n);
  uint32_t dim = f->spaceDim != nullptr ? f->spaceDim(f) : 1;
  // FSO_labelsX fills one label per band, so the buffer has room for them all, and for at least
  // one because labels[0] is read below.
  std::vector<uint32_t> labels(dim == 0 ? 1 : dim);
  fso_trans_buf* buf = FSO_getTransX(f);
  for (uint32_t s = 0; s < n; ++s) {
    v.type[s] = FSO_stateType(f, s);
    for (fso_trans_buf* b = FSO_firstTransX(f, buf, s); b != nullptr; b = FSO_nextTransX(f, b)) {
      FSO_labelsX(f, labels.data(), b);
      v.out[s].emplace_back(labels[0], FSO_arrStateX(f, b));
    }
  }
  FSO_freeTransX(f, buf);
  return v;
}

// Packs two 32-bit numbers into one map key without collisions: key(2, 5) is 2 * 2^32 + 5 =
// 8589934597. It serves for (state, label), (pattern state, failure) and (pattern state, chain id)
// alike.
uint64_t key(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) << 32 | b; }

// Builds the match automaton. A result state stands for a pattern state (map) together with the
// result state to fall back to (fail). map, fail, depth, out and chain_of run in parallel and grow
// together in add_pair. The view is held by reference and must outlive the builder.
struct builder {
  builder(const pattern_view& view, bool min_form, uint32_t default_symbol)
      : pv(view), minimal(min_form), dflt(default_symbol) {}
  const pattern_view& pv;
  bool minimal;
  uint32_t dflt;  // default symbol or MV_NONE
  std::vector<uint32_t> map, fail, depth;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> out;
  std::unordered_map<uint64_t, uint32_t> trans;  // (state, label) -> target
  std::unordered_map<uint64_t, uint32_t> pairs;  // (pattern state, failure) -> state
  std::vector<uint32_t> first_of;                // pattern state -> lowest result state + 1
  // Set by add_pair at the state limit. The 0 it then returns is no real target, so run tests this
  // flag after each choose and before adding the transition.
  bool overflow = false;
  // A result state's chain: the pattern states along its failure links, each
  // at its first place (a later one is shadowed by it). Two result states of
  // one pattern state whose failures have the same chain match alike, so the
  // second is the first: without that, a loop over symbols that the pattern
  // also reaches its loop by ("a[a0]+") makes a new state at every step.
  std::vector<uint32_t> chain_of;                       // result state -> chain id
  std::vector<std::vector<uint32_t>> chains;            // chain id -> pattern states
  std::map<std::vector<uint32_t>, uint32_t> chain_ids;  // pattern states -> chain id
  std::unordered_map<uint64_t, uint32_t> chained;       // (pattern state, chain id) -> state

  uint32_t n() const { return static_cast<uint32_t>(map.size()); }

  // The chain id of a state of pattern state q whose failure is h.
  uint32_t chain_id(uint32_t q, uint32_t h) {
    // The chain is q followed by the chain of h without q. If h has chain [1, 0], then q = 4 gives
    // [4, 1, 0], and q = 1 gives [1, 0] again. For the start state h is MV_NONE, so its chain is q
    // alone.
    std::vector<uint32_t> c{q};
    if (h < chain_of.size())
      for (uint32_t x : chains[chain_of[h]])
        if (x != q) c.push_back(x);
    // Ids are handed out in the order of chains, so an id is also the index of its chain there.
    auto [it, added] = chain_ids.emplace(c, static_cast<uint32_t>(chains.size()));
    if (added) chains.push_back(std::move(c));
    return it->second;
  }

  // Returns the result state for pattern state q with failure h, making it only if neither the
  // exact pair nor a pair with an equal failure chain exists. g is the state it is reached from,
  // or MV_NONE for the start.
  uint32_t add_pair(uint32_t q, uint32_t h, uint32_t g) {
    auto it = pairs.find(key(q, h));
    if (it != pairs.end()) return it->second;
    // The first state has no earlier one to fail to, and chain_of is still empty, so it must not
    // be indexed.
    const uint32_t failure_chain = n() == 0 ? MV_NONE : chain_of[h];
    if (failure_chain != MV_NONE) {
      // Take "a[a0]+" as pattern states 0, 1 and 2, minimal set and a followed before 0. State 4
      // is the pair (2, 2), whose failure has the chain [2, 1, 0]. Reading a there asks for (2,
      // 4); state 4 has that same chain, so state 4 itself comes back and the build ends at six
      // states.
      auto same = chained.find(key(q, failure_chain));
      if (same != chained.end()) return same->second;
    }
    uint32_t s = n();
    if (s >= kMaxStates) {
      overflow = true;
      return 0;
    }
    pairs.emplace(key(q, h), s);
    if (failure_chain != MV_NONE) chained.emplace(key(q, failure_chain), s);
    chain_of.push_back(s == 0 ? chain_id(q, MV_NONE) : chain_id(q, h));
    map.push_back(q);
    fail.push_back(h);
    depth.push_back(g == MV_NONE ? 0 : depth[g] + 1);
    out.emplace_back();
    if (first_of[q] == 0) first_of[q] = s + 1;
    return s;
  }

  // Finds the state for (q, h) as add_pair does, with one more way to reuse a state when the
  // pattern is not marked minimal.
  uint32_t choose(uint32_t q, uint32_t h, uint32_t g) {
    if (minimal || first_of[q] == 0) return add_pair(q, h, g);
    uint32_t d = first_of[q] - 1;
    auto it = pairs.find(key(q, h));
    if (it != pairs.end()) return it->second;
    // A state for q that fails to d, itself a state for q, would offer the same transitions again
    // before reaching d's own failure. It matches as d does, so d is taken.
    if (h == d) return d;
    if (q < depth.size() && depth[q] >= depth[g]) return add_pair(q, h, g);
    // The swapped pair (h, q) is not reused: it stands for another pattern
    // state with another failure chain, and taking it loses matches.
    return add_pair(q, h, g);
  }

  // Gives -1 when there is no transition. The wider signed type leaves room for that beside the
  // state numbers.
  int64_t target(uint32_t s, uint32_t y) const {
    auto it = trans.find(key(s, y));
    return it == trans.end() ? -1 : static_cast<int64_t>(it->second);
  }

  void add_trans(uint32_t g, uint32_t y, uint32_t v) {
    // The first target given for a state and label stands and a later one is ignored, which keeps
    // out in step with trans and the result deterministic.
    if (trans.emplace(key(g, y), v).second) out[g].emplace_back(y, v);
  }

  void run() {
    first_of.assign(pv.out.size(), 0);
    // The start is pattern state 0 failing to itself, and it gets result number 0. The failure
    // walks below use 0 as their end.
    add_pair(0, 0, MV_NONE);
    std::vector<uint8_t> handled;
    std::vector<uint32_t> handled_list;
    // n() grows while the loop runs, so this is a breadth-first work list. A new state's failure
    // already exists when the state is made and so has a lower number. Hence the transitions of
    // fail[g] and of the states behind it are complete by the time g is handled, and the walks end
    // at 0.
    for (uint32_t g = 0; g < n() && !overflow; ++g) {
      uint32_t p = map[g];
      // Clearing just the labels marked for the previous state avoids wiping the whole array each
      // time.
      for (uint32_t y : handled_list) handled[y] = 0;
      handled_list.clear();
      auto mark = [&](uint32_t y) {
        if (y >= handled.size()) handled.resize(y + 1, 0);
        if (!handled[y]) {
          handled[y] = 1;
          handled_list.push_back(y);
        }
      };
      auto is_handled = [&](uint32_t y) { return y < handled.size() && handled[y]; };
      bool has_default_target = false;
      uint32_t default_target = 0;
      for (const auto& [y, q] : pv.out[p]) {
        uint32_t h = 0;
        // The default transition itself gets failure 0. Its target is remembered, because symbols
        // known further down the failure chain need transitions of their own, added after this
        // loop.
        if (dflt != MV_NONE && y == dflt) {
          has_default_target = true;
          default_target = q;
        } else {
          mark(y);
          h = fail[g];
          bool found = false;
          // Looks for the nearest state on the failure chain that can read y. With "he" and "she"
          // as a tree, the state after "sh" fails to the one after "h"; reading e from there leads
          // to the end of "he", which becomes the failure of the end of "she".
          for (uint32_t guard = 0; h != 0 && guard <= n(); ++guard) {
            int64_t t = target(h, y);
            if (t < 0 && dflt != MV_NONE) t = target(h, dflt);
            if (t >= 0) {
              h = static_cast<uint32_t>(t);
              found = true;
              break;
            }
            h = fail[h];
          }
          if (!found) {
            // A state one symbol away from the start has no shorter suffix but the empty one, so
            // it fails to the start. From other states the start's own transition on y is tried
            // last.
            if (g == 0) {
              h = 0;
            } else {
              int64_t t = target(0, y);
              if (t < 0 && dflt != MV_NONE) t = target(0, dflt);
              h = t < 0 ? 0 : static_cast<uint32_t>(t);
            }
          }
        }
        uint32_t v = choose(q, h, g);
        if (overflow) return;
        add_trans(g, y, v);
      }
      // A symbol that p reads only by default may begin or continue another match. With x,
      // default, z and "ab" as patterns, the state after x gets its own transition on a, to the
      // default target failing to the state after a, so "ab" is still found in "xab".
      if (has_default_target) {
        uint32_t k = fail[g];
        for (uint32_t guard = 0; guard <= n(); ++guard) {
          // Iterates over a copy: choose can add states and so move the rows of out, and at the
          // start state k is g itself, the row being extended.
          auto copy = out[k];
          for (const auto& [y, t] : copy) {
            if (y == dflt || is_handled(y)) continue;
            uint32_t v = choose(default_target, t, g);
            if (overflow) return;
            add_trans(g, y, v);
            // Marking y lets the nearest state of the chain decide; the same symbol met further
            // along is passed over.
            mark(y);
          }
          if (k == 0) break;
          k = fail[k];
        }
      }
    }
  }

  // The type of a state is its own or, failing that, the first non-zero one along its failure
  // links. With "he" and "shep" the state after "she" is not final itself but takes the type of
  // "he", so that match is reported there.
  uint32_t final_type(uint32_t g) const {
    uint32_t k = g;
    for (uint32_t guard = 0; guard <= n(); ++guard) {
      uint32_t t = pv.type[map[k]];
      if (t != 0) return t;
      if (map[k] == 0 || k == 0) return 0;
      k = fail[k];
    }
    return 0;
  }
};

// Runs the builder over pattern and writes the outcome as an AT_L13, with one failure entry per
// state in failure and the number of entries in count. The pattern is only read. Null when the
// result cannot be allocated or would pass kMaxStates.
FSOBJECT* compile(d_int* failure, uint32_t* count, FSOBJECT* pattern, bool minimal) {
  FSOBJECT* result = new_at_l13_fso_with_capacity(pattern->nb_states + 1);
  if (result == nullptr) return nullptr;
  fso_props* src = pattern->props != nullptr ? pattern->props(pattern) : nullptr;
  fso_props* dst = result->props(result);
  uint32_t dflt = MV_NONE;
  if (src != nullptr) {
    // Only the default symbol of the first band counts, as the view keeps only first labels.
    if (src->defaults != nullptr && src->nb_bands > 0 && src->defaults[0] != MV_NONE)
      dflt = src->defaults[0];
    dst->start_anchor = src->start_anchor;
    dst->end_anchor = src->end_anchor;
    dst->extra_anchor = src->extra_anchor;
    if (dflt != MV_NONE && dst->defaults != nullptr) dst->defaults[0] = dflt;
  }
  // A pattern without states gives an automaton without states, and failure is left unwritten.
  if (pattern->nb_states == 0) {
    *count = 0;
    return result;
  }
  pattern_view pv = view_of(pattern);
  builder b(pv, minimal, dflt);
  b.run();
  if (b.overflow) {
    p_throw(0, "Too many states in the match automaton\n");
    free_fso(result);
    return nullptr;
  }
  auto* aut = static_cast<AT_L13*>(result->underlying);
  uint32_t n = b.n();
  uint32_t transitions = 0;
  // All states are made before any transition, because a target may have a higher number than its
  // source. State s of the result is state s of the builder, which is what lets the failure table
  // be indexed by it.
  for (uint32_t s = 0; s < n; ++s) add_state_atl13(aut);
  for (uint32_t s = 0; s < n; ++s) {
    auto row = b.out[s];
    std::sort(row.begin(), row.end());
    for (const auto& [y, t] : row) {
      // Labels beyond a byte, such as a default symbol above 255, get no transition here. The
      // states stay, so numbers and failure entries still agree.
      if (y > 255) continue;
      add_trans_atl13(aut, s, y, t);
      ++transitions;
    }
    aut->state[s]->type = b.final_type(s);
    set_d_int(failure, s, static_cast<int32_t>(b.fail[s]));
  }
  aut->nb_transitions = transitions;
  result->nb_states = n;
  result->nb_transitions = transitions;
  dst->deterministic = FSO_YES;
  *count = n;
  return result;
}

void lower_ascii(std::string* s) {
  // Touches A-Z only; bytes of accented letters pass unchanged.
  for (char& c : *s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Builds a tree of the texts from state 0, neither minimized nor numbered. The wrapper's counts
// are copied at the end because the texts are added to the AT_L13 underneath it.
FSOBJECT* string_list_automaton(const std::vector<std::string>& texts, uint32_t capacity) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(capacity);
  if (f == nullptr) return nullptr;
  auto* a = static_cast<AT_L13*>(f->underlying);
  add_state_atl13(a);
  for (const std::string& t : texts) add_path_tree_atl13(a, 0, t.c_str(), AT_L13_WORD_TYPE);
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

}  // namespace

FSOBJECT* compile_match_fso_fpat(d_int* failure, uint32_t* count, FSOBJECT* pattern) {
  fso_props* p = pattern->props != nullptr ? pattern->props(pattern) : nullptr;
  // The builder's minimal form is chosen by the pattern's own property; a pattern without
  // properties, or not marked minimal, takes the general form.
  if (p != nullptr && p->minimal == FSO_YES) return compile(failure, count, pattern, true);
  return compile(failure, count, pattern, false);
}

FSOBJECT* compile_match_minimal_fso_fpat(d_int* failure, uint32_t* count, FSOBJECT* pattern) {
  fso_props* p = pattern->props != nullptr ? pattern->props(pattern) : nullptr;
  if (p == nullptr || p->minimal != FSO_YES) return compile(failure, count, pattern, false);
  return compile(failure, count, pattern, true);
}

// Makes a matcher with the match automaton and failure table but no reverse automaton, and does
// not call finish_fpat: new_fpat_from_fso and new_fpat_from_key_sources supply both steps. The
// pattern stays the caller's.
fpat* new_fpat_from_match_fpat(FSOBJECT* pattern) {
  if (pattern == nullptr) return nullptr;
  d_int* failure = new_d_int(2 * pattern->nb_states + 1);
  if (failure == nullptr) return nullptr;
  uint32_t count = 0;
  FSOBJECT* match = compile_match_fso_fpat(failure, &count, pattern);
  if (match == nullptr) {
    free_d_int(failure);
    return nullptr;
  }
  fpat* p = new_fpat();
  ++match->refcount;
  p->match_fso = match;
  p->failure = failure;
  p->failure_count = count;
  return p;
}

// Takes over both arguments: reverse is freed once its trimmed copy exists, and p is freed on
// failure. A null reverse is accepted and reported, so a caller can pass on the result of a failed
// step without testing it.
fpat* set_reverse_fpat(fpat* p, FSOBJECT* reverse) {
  FSOBJECT* rev = nullptr;
  if (reverse != nullptr) {
    gmnm_fso(reverse, 1, nullptr, nullptr, nullptr);
    rev = trim_fso(reverse, 0);
    free_fso(reverse);
  }
  if (rev == nullptr) {
    p_throw(0, "Unable to build the reverse automaton of a pattern matcher\n");
    free_fpat(p, 0);
    return nullptr;
  }
  ++rev->refcount;
  p->reverse_fso = rev;
  finish_fpat(p);
  return p;
}

fpat* new_fpat_from_fso(FSOBJECT* pattern) {
  fpat* p = new_fpat_from_match_fpat(pattern);
  if (p == nullptr) return nullptr;
  // Reverse automaton: trim, reverse, determinize, then minimized and trimmed.
  FSOBJECT* trimmed = trim_fso(pattern, 0);
  FSOBJECT* reversed = trimmed != nullptr ? reverse_fso(trimmed) : nullptr;
  free_fso(trimmed);
  // Reversing can make an automaton ambiguous: "ab" and "cb" read backwards both begin with b.
  // Determinizing joins such paths again.
  FSOBJECT* det = reversed != nullptr ? det_fso(nullptr, reversed, 0) : nullptr;
  free_fso(reversed);
  return set_reverse_fpat(p, det);
}

fpat* new_fpat_from_fso_folded(FSOBJECT* pattern) {
  // Folding works on a copy, so the caller's automaton keeps its case; the match and the reverse
  // automaton both come from the lowered copy.
  FSOBJECT* copy = new_fso_like(pattern, 1);
  if (copy == nullptr) return nullptr;
  fso_tolower(copy, pattern);
  fpat* p = new_fpat_from_fso(copy);
  free_fso(copy);
  if (p != nullptr) p->case_folded = 1;
  return p;
}

fpat* new_fpat_from_string(const char* text) {
  std::string t(text);
  FSOBJECT* f = string_list_automaton({t}, static_cast<uint32_t>(t.size()) + 10);
  if (f == nullptr) return nullptr;
  fpat* p = new_fpat_from_fso(f);
  free_fso(f);
  return p;
}

fpat* new_fpat_from_string_folded(const char* text) {
  std::string t(text);
  lower_ascii(&t);
  fpat* p = new_fpat_from_string(t.c_str());
  if (p != nullptr) p->case_folded = 1;
  return p;
}

namespace {
fpat* from_strings(uint32_t count, const d_strings* strings, bool folded) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < count; ++i) {
    const char* s = get_d_strings(nullptr, strings, i);
    // A null string is taken as the empty text rather than skipped.
    texts.emplace_back(s == nullptr ? "" : s);
    if (folded) lower_ascii(&texts.back());
  }
  FSOBJECT* f = string_list_automaton(texts, 100);
  if (f == nullptr) return nullptr;
  // Joins common endings of the texts before compiling, so the builder starts from fewer pattern
  // states than the tree has.
  gmnm_fso(f, 1, nullptr, nullptr, nullptr);
  fpat* p = new_fpat_from_fso(f);
  free_fso(f);
  if (p != nullptr && folded) p->case_folded = 1;
  return p;
}
}  // namespace

fpat* new_fpat_from_strings(uint32_t count, const d_strings* strings) {
  return from_strings(count, strings, false);
}
fpat* new_fpat_from_strings_folded(uint32_t count, const d_strings* strings) {
  return from_strings(count, strings, true);
}

fpat* new_fpat_from_regex(const char* regex) {
  FSOBJECT* f = regex_to_fsobject(regex, nullptr, nullptr, nullptr);
  if (f == nullptr) return nullptr;
  fpat* p = new_fpat_from_fso(f);
  free_fso(f);
  return p;
}

fpat* new_fpat_from_regex_folded(const char* regex) {
  // The expression text is folded before it is compiled, so the automaton needs no lowering
  // afterwards.
  std::string s = fold_case_regex(regex);
  fpat* p = new_fpat_from_regex(s.c_str());
  if (p != nullptr) p->case_folded = 1;
  return p;
}

// ---- conversion to the direct-access kinds ----

namespace {

void release_member(FSOBJECT* f) {
  if (f != nullptr && f->release != nullptr) f->release(f, 0);
}

// Packs the AT_L13 inside f with every state kept (the renumbering of the
// failure table needs a base for each state). bases receives them.
AT_DIR_13* pack_all_states(FSOBJECT* f, d_int* bases) {
  auto* a = static_cast<AT_L13*>(f->underlying);
  if (a == nullptr || a->props == nullptr) return nullptr;
  // The flags are set for the length of the call so that the packer takes the automaton as trimmed
  // and drops no state. The old values come back even when packing fails, because the matcher then
  // goes on with this AT_L13.
  const uint8_t trimmed = a->props->trimmed, accessible = a->props->accessible;
  a->props->trimmed = FSO_YES;
  a->props->accessible = FSO_YES;
  AT_DIR_13* d = at_l13_to_at_dir_13(a, bases, 0);
  a->props->trimmed = trimmed;
  a->props->accessible = accessible;
  return d;
}

}  // namespace

// Replaces AT_L13 members of p, and of its sub-patterns first, by packed forms. Other kinds are
// left alone, so a second call finds nothing more to pack in a packed matcher. A sub-pattern that
// fails turns the result to 0 but does not stop the rest.
int compact_types_fpat(fpat* p, int transducer) {
  if (p == nullptr) return 0;
  int ok = 1;
  for (fpat* s : p->subpatterns)
    if (s != nullptr && !compact_types_fpat(s, transducer)) ok = 0;
  if (p->match_fso != nullptr && p->match_fso->type == FSO_AT_L13 && p->failure != nullptr) {
    const uint32_t n = p->match_fso->nb_states;
    d_int* bases = new_d_int(n + 1);
    AT_DIR_13* d = bases != nullptr ? pack_all_states(p->match_fso, bases) : nullptr;
    FSOBJECT* w = d != nullptr ? at_dir_13_fso_wrap(d) : nullptr;
    // The start state must keep base 0: the matchers start there.
    d_int* failure = w != nullptr && get_d_int(bases, 0) == 0 ? new_d_int(n + 1) : nullptr;
    if (failure == nullptr) {
      // Once wrapped, d belongs to w, so just one of the two is freed. p still has its old
      // automaton and failure table at this point.
      if (w != nullptr)
        free_fso(w);
      else if (d != nullptr)
        free_at_dir_13(d, 0);
      free_d_int(bases);
      return 0;
    }
    // failure'(new(i)) = new(failure(i)); the count reaches the highest base.
    uint32_t highest = 0;
    // States are now known by their bases. With bases 0, 5, 2 and old failures 0, 0, 1, the new
    // table has 6 places: place 2 holds 5, as state 2 failed to state 1, and the others hold 0.
    for (uint32_t i = 0; i < n; ++i)
      highest = std::max(highest, static_cast<uint32_t>(get_d_int(bases, i)));
    // Places that are no state's base are filled too, so the whole range up to the highest base
    // can be read.
    for (uint32_t i = 0; i < highest + 1; ++i) set_d_int(failure, i, 0);
    for (uint32_t i = 0; i < n && i < p->failure_count; ++i) {
      const auto f = static_cast<uint32_t>(get_d_int(p->failure, i));
      set_d_int(failure, static_cast<uint32_t>(get_d_int(bases, i)),
                f < n ? get_d_int(bases, f) : 0);
    }
    free_d_int(bases);
    // The old automaton is let go only now that its replacement and the new failure table are
    // complete.
    release_member(p->match_fso);
    ++w->refcount;
    p->match_fso = w;
    free_d_int(p->failure);
    p->failure = failure;
    p->failure_count = highest + 1;
  }
  if (p->reverse_fso != nullptr && p->reverse_fso->type == FSO_AT_L13) {
    auto* a = static_cast<AT_L13*>(p->reverse_fso->underlying);
    FSOBJECT* w = nullptr;
    if (transducer) {
      TR_L143* t = new_tr_l143(a->nb_states + 1);
      TR_D143* d = nullptr;
      // Numbering needs an acyclic automaton; a cyclic one (from a regular
      // expression) stays as it is.
      if (a->props != nullptr && a->props->acyclic != FSO_YES && is_acyclic_at_l13(a))
        a->props->acyclic = FSO_YES;
      if (t != nullptr && tr_l143_from_at_l13(t, a)) d = tr_l143_to_tr_d143(t, nullptr, 0);
      if (t != nullptr) free_tr_l143(t, 0);
      w = d != nullptr ? tr_d143_fso_wrap(d) : nullptr;
      if (w == nullptr && d != nullptr) free_tr_d143(d, 0);
    } else {
      AT_DIR_13* d = at_l13_to_at_dir_13(a, nullptr, 0);
      w = d != nullptr ? at_dir_13_fso_wrap(d) : nullptr;
      if (w == nullptr && d != nullptr) free_at_dir_13(d, 0);
    }
    // The matcher keeps the reverse automaton it had. A result of 0 thus says that something
    // stayed unpacked, not that p was emptied.
    if (w == nullptr) {
      ok = 0;
    } else {
      release_member(p->reverse_fso);
      ++w->refcount;
      p->reverse_fso = w;
    }
  }
  // Run again because the automata it was last run with may have been replaced.
  finish_fpat(p);
  return ok;
}

// Packs the reverse automaton as an AT_DIR_13 as well, which carries no key numbers;
// compact_types_fpat with transducer set gives a numbering TR_D143 instead.
int compact_direct_fpat(fpat* p) { return compact_types_fpat(p, 0); }

// ---- letter wildcards ----

namespace {

// The Latin-1 bytes of a class of letters written in UTF-8 (every letter is
// below U+0100), with the range a-z (and A-Z when asked) in front.
std::vector<uint8_t> latin1_letters(bool upper_too) {
  static const char accented[] = "çñÑÁÀÂÄáàâäãÉÈÊËéèêëÍÌÎÏîíìïÓÒÔÖóòôöõøÚÙÛÜúùûüýÿßåæ";
  std::vector<uint8_t> out;
  if (upper_too)
    for (int c = 'A'; c <= 'Z'; ++c) out.push_back(static_cast<uint8_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) out.push_back(static_cast<uint8_t>(c));
  const auto* u = reinterpret_cast<const uint8_t*>(accented);
  for (size_t i = 0; u[i] != 0; ++i) {
    if (u[i] < 0x80) {
      out.push_back(u[i]);
    } else if ((u[i] == 0xc2 || u[i] == 0xc3) && u[i + 1] != 0) {
      // Joins the two bytes of a UTF-8 letter into its Latin-1 byte: c3 a9 gives (3 << 6) | 29 =
      // e9 in hexadecimal.
      out.push_back(static_cast<uint8_t>(((u[i] & 0x03) << 6) | (u[i + 1] & 0x3f)));
      ++i;
    }
  }
  // Sorted and without repeats, so a wildcard adds a single transition for each letter.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

// Copies the automaton with each "?" transition replaced by one transition per letter to the same
// target. State numbers and types stay the same, and the input is not changed or released.
FSOBJECT* expand_letter_wildcards_fpat(FSOBJECT* automaton, int case_folded) {
  if (automaton == nullptr) return nullptr;
  static const std::vector<uint8_t> lower_class = latin1_letters(false);
  static const std::vector<uint8_t> full_class = latin1_letters(true);
  const std::vector<uint8_t>& letters = case_folded ? lower_class : full_class;
  const uint32_t n = automaton->nb_states;
  FSOBJECT* f = new_at_l13_fso_with_capacity(n + 1);
  if (f == nullptr) return nullptr;
  auto* a = static_cast<AT_L13*>(f->underlying);
  // Targets can lie ahead of the state being copied, so the states are all made first.
  for (uint32_t s = 0; s < n; ++s) add_state_atl13(a);
  const uint32_t dim = automaton->spaceDim != nullptr ? automaton->spaceDim(automaton) : 1;
  std::vector<uint32_t> labels(dim == 0 ? 1 : dim);
  fso_trans_buf* buf = FSO_getTransX(automaton);
  bool ok = true;
  for (uint32_t s = 0; s < n && ok; ++s) {
    a->state[s]->type = FSO_stateType(automaton, s);
    for (fso_trans_buf* b = FSO_firstTransX(automaton, buf, s); b != nullptr && ok;
         b = FSO_nextTransX(automaton, b)) {
      FSO_labelsX(automaton, labels.data(), b);
      const uint32_t target = FSO_arrStateX(automaton, b);
      if (labels[0] == '?') {
        for (uint8_t c : letters) ok = ok && add_trans_atl13(a, s, c, target) != 0;
      } else {
        ok = add_trans_atl13(a, s, labels[0], target) != 0;
      }
    }
  }
  FSO_freeTransX(automaton, buf);
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  fso_props* src = automaton->props != nullptr ? automaton->props(automaton) : nullptr;
  // Only the anchors are carried over. Properties such as determinism are not, since a "?" beside
  // a letter can change them.
  if (src != nullptr && a->props != nullptr) {
    a->props->start_anchor = src->start_anchor;
    a->props->end_anchor = src->end_anchor;
  }
  if (!ok) {
    free_fso(f);
    return nullptr;
  }
  return f;
}

// Builds the match side from forward and the reverse side from reversed. Both get the same
// argument, and the first pass is over before the second begins, so a source with a position in
// its argument has to cope with that order. The last parameter is not read.
fpat* new_fpat_from_key_sources(incmin_word_fn forward, incmin_word_fn reversed, void* argument,
                                int) {
  FSOBJECT* f = inc_build_from_iterator_at_l44(forward, argument, 0);
  if (f == nullptr) return nullptr;
  fpat* p = new_fpat_from_match_fpat(f);
  free_fso(f);
  if (p == nullptr) return nullptr;
  FSOBJECT* r = inc_build_from_iterator_at_l44(reversed, argument, 0);
  if (r == nullptr) {
    free_fpat(p, 0);
    return nullptr;
  }
  // The reverse automaton is attached as built, without the minimizing and trimming that
  // set_reverse_fpat does.
  ++r->refcount;
  p->reverse_fso = r;
  finish_fpat(p);
  return p;
}
