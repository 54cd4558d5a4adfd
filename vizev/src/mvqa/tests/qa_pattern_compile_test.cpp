// Compiled question patterns, checked by walking the automata: the label
// sequences they accept, the default symbol, the reported faults.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvqa/qa_marks.h"
#include "mvqa/qa_pattern.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_parse.h"
#include "mvqa/syndic_question.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"

namespace {

using label = std::array<uint32_t, 3>;

// Labels carry their weight as the bit pattern of a float, so an expected label can be compared as
// three plain integers: 1.0f becomes 0x3F800000.
uint32_t fbits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

// Global because the diagnostic callback receives the text alone and has no argument through which
// to pass a buffer.
std::string compile_diag_text;
void to_compile_diag_text(const char* text) { compile_diag_text += text; }

// Collects diagnostics for one scope and unhooks the callback on leaving it, also when an ASSERT
// returns early. Scopes must not be nested: the inner one empties the shared text and its end
// unhooks the outer one too.
struct diag_capture {
  diag_capture() {
    compile_diag_text.clear();
    set_p_diag(to_compile_diag_text);
  }
  ~diag_capture() { set_p_diag(nullptr); }
};

// Copies all arcs leaving a state into a vector and frees the transition buffer before returning,
// so enumerate() can recurse while it loops over the result.
std::vector<std::pair<label, uint32_t>> transitions(FSOBJECT* f, uint32_t s) {
  std::vector<std::pair<label, uint32_t>> out;
  fso_trans_buf* buf = f->getTransX(f);
  for (fso_trans_buf* t = f->firstTransX(f, buf, s); t != nullptr; t = f->nextTransX(f, t)) {
    label l;
    f->labelsX(f, l.data(), t);
    out.push_back({l, f->arrStateX(f, t)});
  }
  f->freeTransX(f, buf);
  return out;
}

// Every accepted label sequence of an acyclic automaton.
void enumerate(FSOBJECT* f, uint32_t s, std::vector<label>* path,
               std::set<std::vector<label>>* out) {
  // A cycle would recurse for ever, so a path of 20 labels counts as one. The patterns enumerated
  // here are far shorter.
  ASSERT_LT(path->size(), 20u) << "cycle";
  // An accepting state may still have arcs, so the path is recorded and the walk goes on.
  if (f->stateType(f, s) != 0) out->insert(*path);
  for (const auto& [l, to] : transitions(f, s)) {
    path->push_back(l);
    enumerate(f, to, path, out);
    path->pop_back();
  }
}

// Follows all states reachable by the sequence at once, since several arcs of a state may carry
// the same label. Labels must be equal in all three numbers: an arc for ? matches only the ? label
// here and does not stand in for other words.
bool accepts(FSOBJECT* f, const std::vector<label>& seq) {
  std::set<uint32_t> states = {0};
  for (const label& l : seq) {
    std::set<uint32_t> next;
    for (uint32_t s : states)
      for (const auto& [tl, to] : transitions(f, s))
        if (tl == l) next.insert(to);
    states = next;
  }
  for (uint32_t s : states)
    if (f->stateType(f, s) != 0) return true;
  return false;
}

struct vocabulary_fixture {
  alph_o* terms = new_string_alph_o(100);
  std::vector<uint32_t> kinds;
  qa_vocabulary v;
  vocabulary_fixture() {
    ++terms->refcount;
    struct {
      const char* text;
      uint32_t kind;
    } rows[] = {{"?", QA_KIND_IGNORED_FIRST},
                {"WHO", QA_KIND_CONCEPT},
                {"born", 7},
                {"paris", 9},
                {"the", QA_KIND_IGNORED_FIRST},
                {"is", 11},
                {"was", 12}};
    for (const auto& r : rows) {
      const uint32_t id = terms->find_or_add(terms, r.text);
      // kinds is indexed by term id; ids skipped by the resize keep MV_NONE.
      if (kinds.size() <= id) kinds.resize(id + 1, MV_NONE);
      kinds[id] = r.kind;
    }
    v.terms = terms;
    // Taken after the loop, because a resize may move the array and leave an earlier pointer
    // dangling.
    v.kinds = kinds.data();
    v.nb_kinds = static_cast<uint32_t>(kinds.size());
  }
  ~vocabulary_fixture() { release_alph_o(terms, 0); }
  uint32_t id(const char* text) { return find_alph_o(terms, text); }
};

TEST(PatternCompile, ExactAcceptsItsGroupsAndRewrites) {
  vocabulary_fixture fx;
  const uint32_t size_before = fx.terms->size(fx.terms);
  qa_pattern* pattern = new_qa_pattern();
  // A bar separates alternatives and a slash the steps of one. The rewrite lets is and was stand
  // beside <V:be>, so the first alternative gives three sequences and the second one, four in all.
  // The ? in (born,?) shows in the label, as weight 0 and a last number of 1, and adds no path
  // without born.
  pattern->pattern_text = "EXACT[WHO_/<V:be>/(born,?)|paris/zzz][s/<V:be>/is,was]";
  ASSERT_EQ(compile_qa_pattern(pattern, &fx.v), 1);
  ASSERT_EQ(pattern->compiled, 1u);
  FSOBJECT* f = pattern->match_fso;
  ASSERT_NE(f, nullptr);
  // Words the vocabulary lacks get ids of the request; the vocabulary keeps
  // its size.
  EXPECT_EQ(fx.terms->size(fx.terms), size_before);
  const uint32_t who_ = lookup_qa_vocabulary(&fx.v, "WHO_");
  const uint32_t be = lookup_qa_vocabulary(&fx.v, "<V:be>");
  const uint32_t zzz = lookup_qa_vocabulary(&fx.v, "zzz");
  EXPECT_GE(who_, size_before);
  const uint32_t w = fbits(10000.0f), z = fbits(0.0f);
  std::set<std::vector<label>> expected;
  for (uint32_t verb : {be, fx.id("is"), fx.id("was")})
    expected.insert({{who_, w, 0}, {verb, w, 0}, {fx.id("born"), z, 1}});
  expected.insert({{fx.id("paris"), w, 0}, {zzz, w, 0}});
  std::set<std::vector<label>> got;
  std::vector<label> path;
  enumerate(f, 0, &path, &got);
  EXPECT_EQ(got, expected);
  fso_props* props = f->props(f);
  EXPECT_EQ(props->default_band, 0u);
  EXPECT_EQ(props->defaults[0], fx.id("?"));
  // Compiled once until reset.
  pattern->pattern_text = "EXACT[paris]";
  // The pattern is already compiled, so the new text is ignored and the old automaton must still
  // answer. Only reset_qa_pattern makes a changed text take effect.
  compile_qa_pattern(pattern, &fx.v);
  EXPECT_TRUE(accepts(pattern->match_fso, {{fx.id("paris"), w, 0}, {zzz, w, 0}}));
  reset_qa_pattern(pattern);
  compile_qa_pattern(pattern, &fx.v);
  EXPECT_TRUE(accepts(pattern->match_fso, {{fx.id("paris"), w, 0}}));
  EXPECT_FALSE(accepts(pattern->match_fso, {{fx.id("paris"), w, 0}, {zzz, w, 0}}));
  // Not a pattern: left uncompiled.
  reset_qa_pattern(pattern);
  pattern->pattern_text = "nothing";
  // A text that is no pattern also returns 1, so the compiled field has to be read to know whether
  // there is an automaton.
  EXPECT_EQ(compile_qa_pattern(pattern, &fx.v), 1);
  EXPECT_EQ(pattern->compiled, 0u);
  free_qa_pattern(pattern, 0);
}

TEST(PatternCompile, ScrambleAroundTheConcept) {
  vocabulary_fixture fx;
  qa_pattern* pattern = new_qa_pattern();
  parsed_pattern* pp = new_parsed_pattern();
  ASSERT_EQ(parse_pattern_string(pp, "SCRAMBLE[<born,0>,(<the,0>|<nothere,0>),<WHO,1>,<paris,0>]"),
            1);
  {
    diag_capture d;
    EXPECT_EQ(compile_scramble_pattern(pattern, &fx.v, pp), 1);
    EXPECT_EQ(compile_diag_text, "");
  }
  FSOBJECT* f = pattern->match_fso;
  const uint32_t one = fbits(1.0f), zero = fbits(0.0f);
  // A scramble label holds the kind of an ordinary word, 7 for born and 9 for paris, but the term
  // id of a concept. The group of "the" and "nothere" leaves no label behind.
  const label born = {7, one, 0}, who = {fx.id("WHO"), one, 1}, paris = {9, one, 0},
              any = {fx.id("?"), zero, 0};
  // The concept is required, while the words on either side are optional but keep their side. Any
  // run of ? may fill the gap between two terms, yet none may trail after the last.
  struct row {
    std::vector<label> seq;
    bool accepted;
  } rows[] = {
      {{who}, true},         {{born, who}, true},       {{born, any, any, who}, true},
      {{who, paris}, true},  {{who, any, paris}, true}, {{born, who, any, any, paris}, true},
      {{paris}, false},      {{born}, false},           {{who, paris, any}, false},
      {{paris, who}, false},
  };
  for (const row& r : rows) EXPECT_EQ(accepts(f, r.seq), r.accepted) << r.seq.size();

  // Faults are reported and the walk stops.
  struct fault {
    const char* text;
    const char* message;
  } faults[] = {
      {"SCRAMBLE[]", "No concept found\n"},
      {"SCRAMBLE[(<born,0>|<WHO,0>)]", "Inconsistent term types: WHO 0\n"},
      {"SCRAMBLE[<WHO,1>,<nothere,0>]", "No exemplars of term found: nothere\n"},
  };
  for (const fault& x : faults) {
    diag_capture d;
    ASSERT_EQ(parse_pattern_string(pp, x.text), 1);
    // An unknown word on its own is a fault, although the pattern above accepted the same word as
    // an alternative to an ignored one.
    EXPECT_EQ(compile_scramble_pattern(pattern, &fx.v, pp), 0) << x.text;
    EXPECT_NE(compile_diag_text.find(x.message), std::string::npos)
        << x.text << ": " << compile_diag_text;
  }
  ASSERT_EQ(parse_pattern_string(pp, "SCRAMBLE[]"), 1);
  {
    diag_capture d;
    compile_scramble_pattern(pattern, &fx.v, pp);
  }
  // The failed compile still leaves an automaton, holding a single state.
  EXPECT_EQ(pattern->match_fso->nb_states, 1u);
  free_parsed_pattern(pp, 0);
  free_qa_pattern(pattern, 0);
}

TEST(PatternCompile, ExactWithScrambleUnion) {
  vocabulary_fixture fx;
  qa_pattern* pattern = new_qa_pattern();
  pattern->pattern_text = "EXACT[paris/born]";
  pattern->second_pattern_text = "SCRAMBLE[<WHO,1>,<born,0>]";
  // The second text is set together with this flag, and the result is one automaton that accepts
  // the sequences of either pattern.
  pattern->has_second_pattern = 1;
  {
    diag_capture d;
    ASSERT_EQ(compile_qa_pattern(pattern, &fx.v), 1);
  }
  FSOBJECT* f = pattern->match_fso;
  ASSERT_NE(f, nullptr);
  // The two halves stay distinct by label: the exact part uses term ids with weight 10000, the
  // scramble part kind 7 for born with weight 1.
  const uint32_t one = fbits(1.0f), zero = fbits(0.0f), w = fbits(10000.0f);
  const label any = {fx.id("?"), zero, 0};
  EXPECT_TRUE(accepts(f, {{fx.id("paris"), w, 0}, {fx.id("born"), w, 0}}));
  EXPECT_TRUE(accepts(f, {{fx.id("WHO"), one, 1}}));
  EXPECT_TRUE(accepts(f, {{fx.id("WHO"), one, 1}, any, {7, one, 0}}));
  // Joining the patterns must not make the middle of the exact sequence accepting.
  EXPECT_FALSE(accepts(f, {{fx.id("paris"), w, 0}}));
  EXPECT_EQ(f->props(f)->defaults[0], fx.id("?"));
  free_qa_pattern(pattern, 0);
}

TEST(PatternCompile, BuildExactFromEquivalents) {
  syndic* dict = new_syndic();
  dict->alphabet = new_string_alph_o(10);
  ++dict->alphabet->refcount;
  alph_o* a = dict->alphabet;
  const uint32_t person = a->find_or_add(a, "PERSON"), born = a->find_or_add(a, "born"),
                 in = a->find_or_add(a, "in"), paris = a->find_or_add(a, "paris"),
                 empty = a->find_or_add(a, "");
  syndic_question* q = new_syndic_question();
  syndic_parse* p = new_syndic_parse();
  set_word_syndic_parse(p, 0, person, 0, nullptr, 0, 0);
  set_word_syndic_parse(p, 1, born, 0, nullptr, 1, 0);  // missing: optional
  const uint32_t alts[] = {in, paris};
  // The two ids in alts are the steps of one phrase, so this word is written as in/paris.
  set_word_syndic_parse(p, 2, in, 2, alts, 0, 0);
  set_word_syndic_parse(p, 3, empty, 0, nullptr, 0, 0);
  p->word_count = 4;
  add_syndic_parses(q->equivalents, p);
  // The same parse is shortened to its first word and added again. It becomes the second
  // alternative, PERSON_, while the first keeps its four words, so later changes to p do not reach
  // a parse already added.
  p->word_count = 1;
  add_syndic_parses(q->equivalents, p);
  qa_pattern* pattern = new_qa_pattern();
  syndic_work* work = new_syndic_work();
  // The rewrite groups follow the alternatives even though neither parse contains a form of "have"
  // or a city.
  build_exact_pattern(pattern, q, dict, work);
  EXPECT_EQ(pattern->pattern_text,
            "EXACT[PERSON_/(born,?)/in/paris/_|PERSON_][s/<V:be>/is,are,am,were,was]"
            "[s/<V:have>/has,had,have][s/CITY_/LOCATION_]");
  free_qa_pattern(pattern, 0);
  free_syndic_work(work, 0);
  free_syndic_parse(p, 0);
  free_syndic_question(q, 0);
  free_syndic(dict, 0);
}

}  // namespace
