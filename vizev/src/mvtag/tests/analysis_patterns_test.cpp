// Analysis pattern symbols: label normalization and the part scanner.
#include "mvtag/analysis_patterns.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvcfg/rtn.h"
#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_sequ.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "testing/fso_owners.h"
#include "testing/fso_paths.h"
#include "testing/mrph_dic_fixture.h"
#include "testing/recording_handler.h"

namespace {

TEST(AnalysisPatterns, NormalizesLabels) {
  struct row {
    const char* label;
    const char* expect;
  } rows[] = {
      {":N", "<:N>"},        {"run,V", "<run;:V>"}, {",x", ",x"}, {"plain", "plain"},
      {"a,b,c", "<a;:b,c>"}, {":N:V", "<:N:V>"},    {"", ""},
  };
  std::string out;
  for (const row& r : rows) {
    normalize_pattern_label(&out, r.label);
    EXPECT_EQ(out, r.expect) << r.label;
  }
}

// The parts of a symbol as "W:w C:c T:t" (kind letter and text).
std::string parts(const char* symbol) {
  std::string out, part;
  int state = SYMBOL_START;
  size_t at = 0, consumed = 0;
  for (int guard = 0; guard < 20; ++guard) {
    const int kind = next_symbol_part(&part, symbol + at, &state, &consumed);
    if (kind == SYMBOL_END) break;
    at += consumed;
    out += std::string(out.empty() ? "" : " ") + "?WCT"[kind] + ":" + part;
  }
  return out;
}

TEST(AnalysisPatterns, ScansSymbolParts) {
  struct row {
    const char* symbol;
    const char* expect;
  } rows[] = {
      {"<w;c:t1:t2>", "W:w C:c T:t1 T:t2"},
      {"<c:t>", "C:c T:t"},
      {"<c>", "C:c"},
      {"<w;:t>", "W:w T:t"},
      {"<:t1:t2>", "T:t1 T:t2"},
      {"<;c:t>", "C:c T:t"},
      {"<>", ""},
      {"<:a::b>", "T:a T: T:b"},  // "::" gives an empty tag
      {"<w;c:t", "W:w C:c T:t"},  // ended before its ">": what was read
      {"word", "W:word"},
      {"<w;>", "W:w"},
  };
  for (const row& r : rows) EXPECT_EQ(parts(r.symbol), r.expect) << r.symbol;
}

TEST(AnalysisPatterns, NormalizesTheLabelsOfAnAutomaton) {
  alph_o* a = new_string_alph_o(100);
  ++a->refcount;
  alph_o* bands[1] = {a};
  FSOBJECT* f = new_fso_of_alphabets(1, bands, 1);
  for (int i = 0; i < 4; ++i) FSO_addState(f);
  const char* labels[] = {":N", "run,V", "plain"};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t l = find_or_add_alph_o(a, labels[i]);
    FSO_addTrans(f, i, &l, i + 1);
  }
  FSO_setStateType(f, 3, 5);
  normalize_labels_fso(f);
  EXPECT_EQ(vizev_testing::dump_fso(f, a), "0: <:N>->1 | 1: <run;:V>->2 | 2: plain->3 | 3*:");
  free_fso(f);
  release_alph_o(a, 0);
}

}  // namespace

namespace {

// One-band automata over one shared string alphabet.
struct pattern_fixture {
  alph_o* a = new_string_alph_o(100);
  pattern_fixture() { ++a->refcount; }
  ~pattern_fixture() { release_alph_o(a, 0); }
  uint32_t id(const std::string& text) { return find_or_add_alph_o(a, text.c_str()); }
  // "from label to" triples; the given states final (type 5).
  FSOBJECT* make(const std::vector<std::tuple<uint32_t, std::string, uint32_t>>& arcs,
                 const std::vector<uint32_t>& finals) {
    alph_o* bands[1] = {a};
    FSOBJECT* f = new_fso_of_alphabets(1, bands, 1);
    for (const auto& [from, label, to] : arcs) {
      while (FSO_nb_states(f) <= std::max(from, to)) FSO_addState(f);
      const uint32_t l = id(label);
      FSO_addTrans(f, from, &l, to);
    }
    for (uint32_t s : finals) FSO_setStateType(f, s, 5);
    return f;
  }
  // The model of analyses in the symbols' order: the word, the canonical
  // form, a tag (N or V), for N a number (sg or pl).
  FSOBJECT* model() {
    return make(
        {{0, "WORD", 1}, {1, "CAN", 2}, {2, "N", 3}, {2, "V", 4}, {3, "sg", 4}, {3, "pl", 4}}, {4});
  }
  std::string dump(FSOBJECT* f) {
    std::string out = vizev_testing::dump_fso(f, a);
    const fso_props* p = f->props(f);
    if (p->default_band == 0 && p->defaults[0] != MV_NONE) {
      d_string* s = new_d_string(8);
      string_of_id_alph_o(a, s, p->defaults[0]);
      out += " default " + std::string(get_d_string(s));
      free_d_string(s);
    }
    return out;
  }
};

TEST(AnalysisPatterns, BuildsSymbolAutomata) {
  pattern_fixture fx;
  fso_own model(fx.model());
  struct row {
    const char* symbol;
    const char* expect;
  } rows[] = {
      {"dog", "0: #w->1 | 1: dog->2 | 2*:"},
      {"#ab", "0: #ab->1 | 1: ?->2 | 2*:"},
      {"#Ab", "0: #w->1 | 1: #Ab->2 | 2*:"},  // an upper-case letter: a word
      {"_x", "0: _x->1 | 1: ?->2 | 2: _s->3 | 3*:"},
      // A tag only: the word and the canonical form are "?", the default.
      {"<:N>", "0: ?->1 | 1: ?->2 | 2: N->3 | 3: sg->4 pl->4 | 4*: default ?"},
      {"<:N:pl>", "0: ?->1 | 1: ?->2 | 2: N->3 | 3: pl->4 | 4*: default ?"},
      // Word and canonical form: both replaced, no default.
      {"<dogs;dog:N>", "0: dogs->1 | 1: dog->2 | 2: N->3 | 3: sg->4 pl->4 | 4*:"},
      // A canonical form alone (the symbol <c>): the word is "?".
      {"<run>", "0: ?->1 | 1: run->2 | 2: N->3 V->4 | 3: sg->4 pl->4 | 4*: default ?"},
      {"<ran;:V>", "0: ran->1 | 1: ?->2 | 2: V->3 | 3*: default ?"},
      // Tags in another order than the model's: no path.
      {"<:pl:N>", " default ?"},
      // No label: the filter of the empty sequence, every path.
      {"<>", "0: ?->1 | 1: ?->2 | 2: N->3 V->4 | 3: sg->4 pl->4 | 4*: default ?"},
  };
  pair_lset_own pairs(new_pair_lset(16));
  d_int_own marks(new_d_int(16)), labels(new_d_int(4));
  for (const row& r : rows) {
    fso_own out(new_fso_like(model.get(), 1));
    ASSERT_EQ(build_symbol_fso(out.get(), r.symbol, model.get(), pairs.get(), marks.get(),
                               labels.get(), nullptr),
              1);
    EXPECT_EQ(fx.dump(out.get()), r.expect) << r.symbol;
  }
}

TEST(AnalysisPatterns, ExpansionKeepsReservedLabels) {
  pattern_fixture fx;
  fso_own model(fx.model());
  // A symbol that no analysis carries ("<:pl:N>") matches nothing.
  vizev_testing::recording_handler rec;
  fso_own a(fx.make({{0, "the", 1},
                     {1, "<:N>", 2},
                     {1, "<:pl:N>", 2},
                     {2, "NROOT", 3},
                     {3, "$", 4},
                     {4, "!x", 5},
                     {5, "*y", 6},
                     {6, "{z", 7},
                     {7, "_u", 8}},
                    {8}));
  fso_own e(expand_patterns_fso(a.get(), model.get()));
  ASSERT_TRUE(e);
  EXPECT_EQ(fx.dump(e.get()),
            "0: #w->9 | 1: ?->10 | 2: NROOT->3 | 3: $->4 | 4: !x->5 | 5: *y->6 | 6: {z->7 | "
            "7: _u->8 | 8*: | 9: the->1 | 10: ?->11 | 11: N->12 | 12: sg->2 pl->2 default ?");
  const fso_props* p = e->props(e.get());
  EXPECT_EQ(p->acyclic, FSO_YES);
  EXPECT_EQ(p->deterministic, FSO_YES);
  EXPECT_EQ(p->subsequential[0], FSO_YES);
  EXPECT_EQ(rec.count(), 0u);
}

// Accepts w (label ids) where a state's "?" arc reads the labels the state
// has no arc for.
// The states `from` reaches on x: a state with an arc labelled x follows it,
// and one without follows its arcs labelled `any`.
std::set<uint32_t> step_with_default(FSOBJECT* f, fso_trans_buf* buf,
                                     const std::set<uint32_t>& from, uint32_t x, uint32_t any) {
  std::set<uint32_t> next;
  for (uint32_t s : from) {
    std::vector<std::pair<uint32_t, uint32_t>> arcs;
    bool explicit_arc = false;
    for (fso_trans_buf* t = FSO_firstTransX(f, buf, s); t != nullptr; t = FSO_nextTransX(f, t)) {
      uint32_t l = 0;
      FSO_labelsX(f, &l, t);
      arcs.push_back({l, FSO_arrStateX(f, t)});
      explicit_arc = explicit_arc || l == x;
    }
    for (auto [l, to] : arcs)
      if (l == (explicit_arc ? x : any)) next.insert(to);
  }
  return next;
}

bool any_final(FSOBJECT* f, const std::set<uint32_t>& states) {
  for (uint32_t s : states)
    if (FSO_stateType(f, s) != 0) return true;
  return false;
}

// The number of classes of states of a deterministic automaton that no
// word tells apart, by Moore's refinement over the letters (a missing
// arrival is a dead class of its own).
uint32_t moore_classes(FSOBJECT* f, const std::vector<uint32_t>& letters, uint32_t any) {
  const uint32_t n = FSO_nb_states(f);
  std::vector<std::vector<uint32_t>> delta(n, std::vector<uint32_t>(letters.size(), n));
  fso_trans_buf* buf = FSO_getTransX(f);
  for (uint32_t s = 0; s < n; ++s)
    for (size_t k = 0; k < letters.size(); ++k) {
      uint32_t def = n, exact = n;
      for (fso_trans_buf* t = FSO_firstTransX(f, buf, s); t != nullptr; t = FSO_nextTransX(f, t)) {
        uint32_t l = 0;
        FSO_labelsX(f, &l, t);
        if (l == letters[k]) exact = FSO_arrStateX(f, t);
        if (l == any) def = FSO_arrStateX(f, t);
      }
      delta[s][k] = exact != n ? exact : def;
    }
  FSO_freeTransX(f, buf);
  std::vector<uint32_t> cls(n + 1);
  for (uint32_t s = 0; s < n; ++s) cls[s] = FSO_stateType(f, s) != 0 ? 1 : 0;
  cls[n] = 2;  // dead
  for (;;) {
    std::map<std::vector<uint32_t>, uint32_t> sig;
    std::vector<uint32_t> next(n + 1);
    for (uint32_t s = 0; s <= n; ++s) {
      std::vector<uint32_t> key{cls[s]};
      for (size_t k = 0; k < letters.size(); ++k) key.push_back(s == n ? cls[n] : cls[delta[s][k]]);
      next[s] = sig.emplace(key, static_cast<uint32_t>(sig.size())).first->second;
    }
    const bool same = std::set<uint32_t>(next.begin(), next.end()).size() ==
                      std::set<uint32_t>(cls.begin(), cls.end()).size();
    cls = next;
    if (same) break;
  }
  std::set<uint32_t> live;
  for (uint32_t s = 0; s < n; ++s)
    if (cls[s] != cls[n]) live.insert(cls[s]);
  return static_cast<uint32_t>(live.size());
}

// Compiles the flat automaton (one network) over the model and checks that
// the result is deterministic, minimal, has "?" as its default and accepts
// the words of up to max_len letters that the expansion accepts. Returns
// the number of accepted words.
uint32_t check_compiles(pattern_fixture& fx, FSOBJECT* model, FSOBJECT* flat, size_t max_len) {
  rtn* r = new_rtn();
  set_fso_rtn(r, flat);
  EXPECT_EQ(normalize_labels_rtn(r), 1);
  EXPECT_EQ(r->nb_symbols, r->terminal_flags_length);
  EXPECT_EQ(r->bracket_count, r->terminal_flags_length);
  // The reference: the expansion before compilation.
  fso_own reference(expand_patterns_fso(r->fso, model));
  EXPECT_EQ(compile_patterns_rtn(r, model), 1);
  FSOBJECT* c = r->fso;
  const uint32_t any = fx.id("?");
  EXPECT_EQ(c->props(c)->default_band, 0u);
  EXPECT_EQ(c->props(c)->defaults[0], any);
  EXPECT_EQ(log_sequential_fso(nullptr, c, 0), MV_NONE) << "deterministic";
  std::vector<uint32_t> letters;
  for (const char* l :
       {"#w", "#ab", "the", "N", "V", "sg", "pl", "run", "dogs", "dog", "ran", "other"})
    letters.push_back(fx.id(l));
  EXPECT_EQ(moore_classes(c, letters, any), FSO_nb_states(c)) << "minimal";
  // Every word of up to max_len letters, walked in both automata at once:
  // the words that lead to one pair of state sets behave alike from there
  // on, so each depth keeps the pairs it reaches with their number of words
  // (and one of the words, to name a disagreement).
  struct reached {
    uint64_t words = 0;
    std::vector<uint32_t> example;
  };
  using state_pair = std::pair<std::set<uint32_t>, std::set<uint32_t>>;
  fso_trans_buf* rbuf = FSO_getTransX(reference.get());
  fso_trans_buf* cbuf = FSO_getTransX(c);
  std::map<state_pair, reached> level;
  // An automaton without states accepts nothing.
  auto start = [](FSOBJECT* f) {
    return FSO_nb_states(f) == 0 ? std::set<uint32_t>{} : std::set<uint32_t>{0};
  };
  level[{start(reference.get()), start(c)}] = {1, {}};
  uint32_t accepted = 0;
  for (size_t len = 0;; ++len) {
    std::map<state_pair, reached> next;
    bool agree = true;
    for (const auto& [states, at] : level) {
      const bool want = any_final(reference.get(), states.first);
      EXPECT_EQ(any_final(c, states.second), want) << at.example.size() << " letters";
      agree = agree && any_final(c, states.second) == want;
      accepted += want ? static_cast<uint32_t>(at.words) : 0;
      if (len == max_len) continue;
      for (uint32_t l : letters) {
        state_pair to{step_with_default(reference.get(), rbuf, states.first, l, any),
                      step_with_default(c, cbuf, states.second, l, any)};
        reached& n = next[to];
        if (n.words == 0) {
          n.example = at.example;
          n.example.push_back(l);
        }
        n.words += at.words;
      }
    }
    if (!agree || len == max_len) break;
    level = std::move(next);
  }
  FSO_freeTransX(reference.get(), rbuf);
  FSO_freeTransX(c, cbuf);
  free_rtn(r, 0);
  return accepted;
}

TEST(AnalysisPatterns, CompiledPatternsAreDeterministicMinimalAndKeepTheLanguage) {
  pattern_fixture fx;
  fso_own model(fx.model());
  // Rules: "the <:N>", "the <run>", "<dogs;dog:N> <ran;:V>", "#ab dog".
  FSOBJECT* flat = fx.make({{0, "the", 1},
                            {1, ":N", 2},
                            {1, "<run>", 2},
                            {0, "<dogs;dog:N>", 3},
                            {3, "ran,V", 2},
                            {0, "#ab", 4},
                            {4, "dog", 2}},
                           {2});
  EXPECT_GT(check_compiles(fx, model.get(), flat, 6), 100u);
}

TEST(AnalysisPatterns, GeneratedNetworksCompileAlike) {
  pattern_fixture fx;
  fso_own model(fx.model());
  const std::vector<std::string> labels = {"the", "dog",          ":N", "<run>",   "ran,V",
                                           "#ab", "<dogs;dog:N>", "<>", "<:N:pl>", "<;run:V>"};
  const uint32_t seed = 20261219;
  std::mt19937 rng(seed);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    std::vector<std::tuple<uint32_t, std::string, uint32_t>> arcs;
    const uint32_t states = 2 + static_cast<uint32_t>(rng() % 4);
    for (uint32_t k = 0, n = states + rng() % states; k < n; ++k)
      arcs.push_back({static_cast<uint32_t>(rng() % states), labels[rng() % labels.size()],
                      static_cast<uint32_t>(rng() % states)});
    arcs.push_back({0, labels[rng() % labels.size()], states - 1});
    check_compiles(fx, model.get(), fx.make(arcs, {states - 1}), 4);
  }
}

TEST(AnalysisPatterns, RecognisesSymbols) {
  struct row {
    const char* text;
    int expect;
  } rows[] = {{"<a>", 1}, {"<>", 1}, {"<a", 0}, {"a>", 0}, {"", 0}, {"x<a>", 0}, {"<:N>x", 1}};
  for (const row& r : rows) EXPECT_EQ(is_pattern_symbol(r.text), r.expect) << r.text;
}

TEST(AnalysisPatterns, PatternContextsHoldTheirModel) {
  pattern_fixture fx;
  fso_own model(fx.model());
  ++model->refcount;  // the test's own reference
  const int32_t count = model->refcount;
  pattern_context* c = new_pattern_context(model.get());
  ASSERT_TRUE(c);
  EXPECT_EQ(model->refcount, count + 1);
  EXPECT_TRUE(c->pairs && c->marks && c->labels && c->walker);
  c->refcount = 2;
  free_pattern_context(c, 1);  // another owner: nothing
  EXPECT_EQ(c->refcount, 2);
  free_pattern_context(c, 0);
  EXPECT_EQ(c->refcount, 1);
  free_pattern_context(c, 0);
  EXPECT_EQ(model->refcount, count);
}

TEST(AnalysisPatterns, WrappersBuildTheirAutomataAndExpandThem) {
  pattern_fixture fx;
  fso_own model(fx.model());
  // Words: the expansion of their linear automaton, built by hand.
  struct words_row {
    const char* words;
    std::vector<std::tuple<uint32_t, std::string, uint32_t>> path;
  } words_rows[] = {
      {"the <:N>", {{0, "the", 1}, {1, "<:N>", 2}}},
      {"  the   dog ", {{0, "the", 1}, {1, "dog", 2}}},
      {"NROOT <dogs;dog:N>", {{0, "NROOT", 1}, {1, "<dogs;dog:N>", 2}}},
      {"", {}},
  };
  for (const words_row& r : words_rows) {
    fso_own got(words_pattern_fso(r.words, model.get()));
    ASSERT_TRUE(got) << r.words;
    if (r.path.empty()) {
      EXPECT_EQ(fx.dump(got.get()), "0*:");
      continue;
    }
    fso_own path(fx.make(r.path, {static_cast<uint32_t>(r.path.size())}));
    fso_own want(expand_patterns_fso(path.get(), model.get()));
    EXPECT_EQ(fx.dump(got.get()), fx.dump(want.get())) << r.words;
  }
  // A regular expression: each byte of its words a one-letter word.
  struct regex_row {
    const char* expression;
    std::set<std::string> expect;
  } regex_rows[] = {
      {"ab|c", {"#w a #w b ", "#w c "}},
      {"x?y", {"#w y ", "#w x #w y "}},
  };
  for (const regex_row& r : regex_rows) {
    fso_own got(regex_pattern_fso(r.expression, model.get()));
    ASSERT_TRUE(got) << r.expression;
    EXPECT_EQ(vizev_testing::paths_of_fso(got.get()), r.expect) << r.expression;
  }
  {
    vizev_testing::recording_handler rec;
    EXPECT_FALSE(regex_pattern_fso("(", model.get()));
  }
  // One symbol: build_symbol_fso's automaton, recorded as subsequential on
  // band 0 and acyclic over this acyclic model.
  pair_lset_own pairs(new_pair_lset(16));
  d_int_own marks(new_d_int(16)), labels(new_d_int(4));
  for (const char* symbol : {"dog", "#ab", "<:N>", "<dogs;dog:N>", "<run>", "<>", "<:pl:N>"}) {
    fso_own got(symbol_pattern_fso(symbol, model.get()));
    ASSERT_TRUE(got) << symbol;
    fso_own want(new_fso_like(model.get(), 1));
    ASSERT_EQ(build_symbol_fso(want.get(), symbol, model.get(), pairs.get(), marks.get(),
                               labels.get(), nullptr),
              1);
    EXPECT_EQ(fx.dump(got.get()), fx.dump(want.get())) << symbol;
    EXPECT_EQ(got->props(got.get())->subsequential[0], FSO_YES) << symbol;
    EXPECT_EQ(got->props(got.get())->acyclic, FSO_YES) << symbol;
  }
  // Over a cyclic model the symbol's automaton is not called acyclic.
  fso_own loop(fx.make({{0, "WORD", 1}, {1, "CAN", 2}, {2, "N", 2}}, {2}));
  fso_own got(symbol_pattern_fso("<:N>", loop.get()));
  ASSERT_TRUE(got);
  EXPECT_NE(got->props(got.get())->acyclic, FSO_YES);
}

}  // namespace
