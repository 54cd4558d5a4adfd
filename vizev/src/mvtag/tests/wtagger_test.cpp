// The weighted word tagger: the heaviest path and its ties, tagging texts,
// the stream form, memory over many sentences, and best totals checked
// against OpenFst's composition and shortest distance on generated
// automata.
#include "mvtag/wtagger.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/popen.h"
#include "mvstd/temp_file.h"
#include "mvtag/sentence_tags.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/mrph_dic_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

using vizev_testing::code_desc;

struct tagger_free {
  void operator()(wtagger* t) const { free_wtagger(t, 0); }
};
using tagger_own = std::unique_ptr<wtagger, tagger_free>;
struct context_free {
  void operator()(wtagger_context* c) const { free_wtagger_context(c, 0); }
};
using context_own = std::unique_ptr<wtagger_context, context_free>;

// A two-band (label, weight) automaton over the alphabet and an INT band.
FSOBJECT* weighted_fso(alph_o* labels) {
  alph_o* bands[2] = {labels, init_alph_o_from_type(ALPH_TAG_INT)};
  return new_fso_of_alphabets(2, bands, 1);  // the object holds the INT alphabet
}

void add_arc(FSOBJECT* f, uint32_t from, uint32_t label, int32_t weight, uint32_t to) {
  while (FSO_nb_states(f) <= std::max(from, to)) FSO_addState(f);
  const uint32_t labels[2] = {label, static_cast<uint32_t>(weight)};
  FSO_addTrans(f, from, labels, to);
}

// A tagger over three codes (determiner, ambiguous noun or verb, noun) whose
// transducer is one final state with a loop per label and its weight.
tagger_own make_tagger(int noun, int verb) {
  std::vector<code_desc> codes = {
      {{{{"UNK", 1}}, {{"@W", 2}}, {}}, {}},
      {{{{"Det", 1}}, {{"@W", 2}}, {}}, {}},
      {{{{"N", 1}, {"V", 1}}, {{"@C0", 2}}, {}}, {"0"}},
      {{{{"N", 1}}, {{"@C0", 2}}, {}}, {"0"}},
  };
  mrph_dic* m = vizev_testing::make_mrph_dic(codes);
  m->int_alphabet = init_alph_o_from_type(ALPH_TAG_INT);
  ++m->int_alphabet->refcount;
  FSOBJECT* words = vizev_testing::code_words_fso({{"the", 1}, {"run", 2}, {"dog", 3}});
  wdic* d = new_wdic(words, m, new_from_charset_tokenizer_o("[a-z]"), nullptr);
  alph_o* a = m->alphabet;
  FSOBJECT* t = weighted_fso(a);
  add_arc(t, 0, m->word_separator, 0, 0);
  for (auto [label, w] : std::map<std::string, int>{
           {"Det", 1}, {"N", noun}, {"V", verb}, {"UNK", 0}, {"the", 0}, {"run", 0}, {"dog", 0}})
    add_arc(t, 0, find_or_add_alph_o(a, label.c_str()), w, 0);
  FSO_setStateType(t, 0, 5);
  wtagger* tagger = new_wtagger(d, t);
  ++tagger->refcount;
  return tagger_own(tagger);
}

// "text/first/second" per word of a tagged text.
std::string tagged(wtagger* t, wtagger_context* c, const char* text) {
  sentence* s = new_sentence();
  sentence_tags* tags = new_sentence_tags();
  const uint32_t n = tag_text_wtagger(s, tags, text, t, c);
  std::string out;
  for (uint32_t i = 0; i < n; ++i)
    out += std::string(i ? " " : "") + token_text_sentence(s, i) + "/" +
           first_name_sentence_tags(tags, i) + "/" + second_name_sentence_tags(tags, i);
  free_sentence_tags(tags, 0);
  free_sentence(s, tokenizer_wtagger(t), 0);
  return out;
}

TEST(Wtagger, HeaviestPathAndTies) {
  context_own c(new_wtagger_context());
  ASSERT_TRUE(c);
  EXPECT_EQ(tagged(make_tagger(2, 5).get(), c.get(), "the run"), "the/Det/the run/V/run");
  EXPECT_EQ(tagged(make_tagger(5, 2).get(), c.get(), "the run"), "the/Det/the run/N/run");
  // Equal weights: the first arc of the best-path automaton (the template
  // lists N first).
  EXPECT_EQ(tagged(make_tagger(3, 3).get(), c.get(), "the run"), "the/Det/the run/N/run");
  EXPECT_EQ(tagged(make_tagger(3, 3).get(), c.get(), "dog the run"),
            "dog/N/dog the/Det/the run/N/run");
  // A word the transducer reads no label of: no path, nothing tagged.
  EXPECT_EQ(tagged(make_tagger(3, 3).get(), c.get(), "the xyz"), "the// xyz//");
  // No token: nothing tagged.
  EXPECT_EQ(tagged(make_tagger(3, 3).get(), c.get(), " ... "), "");
}

TEST(Wtagger, TagClasses) {
  struct row {
    const char* tag;
    uint32_t klass;
  } rows[] = {{"V", 1},  {"V3s", 2}, {"N", 3}, {"Npl", 4}, {"Pro", 5},
              {"V3", 0}, {"Np", 0},  {"", 0},  {"NN", 0},  {"Pron", 0}};
  for (const row& r : rows) EXPECT_EQ(tag_class_wtagger(r.tag), r.klass) << r.tag;
}

tagger_own read_back(const std::string& bytes) {
  FILE* in = stream_bytes::stream_of(bytes);
  wtagger* t = read_wtagger(in);
  fclose_file(in);
  return tagger_own(t);
}

TEST(Wtagger, StreamFormOfEveryVersion) {
  tagger_own t = make_tagger(2, 5);
  context_own c(new_wtagger_context());
  const std::string expect = tagged(t.get(), c.get(), "the run dog");
  const std::string v3 =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_wtagger(f, t.get()), 1); });
  tagger_own back = read_back(v3);
  ASSERT_TRUE(back);
  EXPECT_EQ(tagged(back.get(), c.get(), "the run dog"), expect);
  // Versions 1 and 2 carry a tokenizer that is read and dropped; version 1
  // has no grammar marker.
  const std::string head = v3.substr(0, 8);
  std::string body = v3.substr(8, v3.size() - 12);  // without the grammar marker
  const std::string tokenizer = stream_bytes::written([&](FILE* f) {
    tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]");
    write_tokenizer_o(tk, f);
    free_tokenizer_o(tk, 0);
  });
  auto header = [](uint32_t version) {
    const uint32_t h[2] = {WTAGGER_TYPE, version};
    return std::string(reinterpret_cast<const char*>(h), 8);
  };
  const std::string absent("\x00\xe1\xf5\x05", 4);
  for (auto [version, bytes] : {std::pair{2u, header(2) + body + tokenizer + absent},
                                std::pair{1u, header(1) + body + tokenizer}}) {
    tagger_own old = read_back(bytes);
    ASSERT_TRUE(old) << version;
    EXPECT_EQ(tagged(old.get(), c.get(), "the run dog"), expect) << version;
  }
  vizev_testing::recording_handler rec;
  // A wrong type word is refused, not read on; so is a grammar marker with
  // no grammar after it.
  std::string bad = v3;
  bad[1] = 9;
  EXPECT_FALSE(read_back(bad));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type."));
  const std::string grammar("\xdb\xfa\x3b\x00", 4);
  EXPECT_FALSE(read_back(head + body + grammar));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid word grammar.\n"));
  EXPECT_FALSE(read_back(header(4) + body + absent));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version."));
  for (size_t n = 0; n < v3.size(); n += 1 + n / 16) EXPECT_FALSE(read_back(v3.substr(0, n))) << n;
  // Saved and loaded through the file header.
  d_string* name = new_d_string(64);
  FILE* f = nullptr;
  ASSERT_EQ(make_temp_file(name, &f, nullptr), 0);
  std::fclose(f);
  ASSERT_EQ(save_wtagger(get_d_string(name), t.get()), 1);
  tagger_own loaded(load_wtagger(get_d_string(name)));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(tagged(loaded.get(), c.get(), "the run dog"), expect);
  std::remove(get_d_string(name));
  EXPECT_FALSE(load_wtagger(get_d_string(name)));
  free_d_string(name);
}

TEST(Wtagger, MemoryStaysFlatOverManySentences) {
  tagger_own t = make_tagger(2, 5);
  context_own c(new_wtagger_context());
  sentence* s = new_sentence();
  sentence_tags* tags = new_sentence_tags();
  const char* texts[] = {"the run", "the dog run the dog", "run", "dog the run x"};
  size_t before = 0;
  for (int i = 0; i < 10000; ++i) {
    if (i == 200) before = mallinfo2().uordblks;
    ASSERT_GT(tag_text_wtagger(s, tags, texts[i % 4], t.get(), c.get()), 0u);
  }
  const size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + 64 * 1024) << before << " -> " << after;
  free_sentence_tags(tags, 0);
  free_sentence(s, tokenizer_wtagger(t.get()), 0);
}

// ---- best totals against OpenFst ----

struct lattice_case {
  std::vector<std::tuple<uint32_t, uint32_t, int, uint32_t>> a, t;  // from, label, weight, to
  std::vector<uint32_t> a_final, t_final;
  uint32_t a_states, t_states;
};

// An acyclic analysis automaton (arcs go forward) and a small transducer
// with cycles, over `labels` labels.
lattice_case generate(std::mt19937& rng, uint32_t labels) {
  lattice_case k;
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  k.a_states = 2 + pick(6);
  for (uint32_t s = 0; s + 1 < k.a_states; ++s)
    for (uint32_t n = 1 + pick(3); n > 0; --n)
      k.a.emplace_back(s, pick(labels), static_cast<int>(pick(21)) - 10,
                       s + 1 + pick(k.a_states - s - 1));
  k.a_final = {k.a_states - 1};
  if (pick(2)) k.a_final.push_back(pick(k.a_states));
  k.t_states = 1 + pick(3);
  for (uint32_t s = 0; s < k.t_states; ++s)
    for (uint32_t n = 1 + pick(labels + 2); n > 0; --n)
      k.t.emplace_back(s, pick(labels), static_cast<int>(pick(21)) - 10, pick(k.t_states));
  for (uint32_t s = 0; s < k.t_states; ++s)
    if (pick(2) || s == 0) k.t_final.push_back(s);
  return k;
}

FSOBJECT* build(alph_o* a, uint32_t states,
                const std::vector<std::tuple<uint32_t, uint32_t, int, uint32_t>>& arcs,
                const std::vector<uint32_t>& finals) {
  FSOBJECT* f = weighted_fso(a);
  while (FSO_nb_states(f) < states) FSO_addState(f);
  for (auto [from, label, w, to] : arcs) add_arc(f, from, label, w, to);
  for (uint32_t s : finals) FSO_setStateType(f, s, 5);
  return f;
}

// OpenFst text of all cases joined: state 0 starts case k through an arc
// labelled 1000 + k (labels are ids + 1, weights negated).
std::string fst_text(const std::vector<lattice_case>& cases, bool analysis) {
  std::ostringstream out;
  uint32_t base = 1;
  std::ostringstream finals;
  for (size_t k = 0; k < cases.size(); ++k) {
    const lattice_case& c = cases[k];
    out << 0 << ' ' << base << ' ' << 1000 + k << ' ' << 1000 + k << " 0\n";
    for (auto [from, label, w, to] : analysis ? c.a : c.t)
      out << base + from << ' ' << base + to << ' ' << label + 1 << ' ' << label + 1 << ' ' << -w
          << '\n';
    for (uint32_t s : analysis ? c.a_final : c.t_final) finals << base + s << '\n';
    base += analysis ? c.a_states : c.t_states;
  }
  return out.str() + finals.str();
}

bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const process_handle h = mvpopen(nullptr, nullptr, nullptr, argv.data());
  return h != 0 && close_process_handle(h) == 0;
}

TEST(Wtagger, BestTotalsEqualOpenFst) {
  if (access("/usr/bin/fstcompose", X_OK) != 0)
    GTEST_SKIP() << "OpenFst tools (Debian package libfst-tools) not installed";
  const char* seed_env = std::getenv("VIZEV_TEST_SEED");
  const unsigned seed =
      seed_env ? static_cast<unsigned>(std::strtoul(seed_env, nullptr, 10)) : 4613u;
  std::mt19937 rng(seed);
  tagger_own t = make_tagger(1, 1);
  context_own c(new_wtagger_context());
  alph_o* a = t->wdic->mrph_dic->alphabet;
  const uint32_t labels = 6;
  for (uint32_t i = 0; i < labels; ++i) find_or_add_alph_o(a, ("L" + std::to_string(i)).c_str());
  const uint32_t first = find_alph_o(a, "L0");
  std::vector<lattice_case> cases;
  std::vector<uint32_t> ours;
  for (int n = 0; n < 300; ++n) {
    lattice_case k = generate(rng, labels);
    for (auto& arc : k.a) std::get<1>(arc) += first;
    for (auto& arc : k.t) std::get<1>(arc) += first;
    FSOBJECT* analysis = build(a, k.a_states, k.a, k.a_final);
    FSOBJECT* transducer = build(a, k.t_states, k.t, k.t_final);
    wtagger* one = new_wtagger(t->wdic, transducer);
    FSOBJECT* best = weighted_fso(a);
    ours.push_back(tag_fso_wtagger(best, analysis, one, c.get()));
    free_fso(best);
    free_wtagger(one, 0);
    free_fso(analysis);
    cases.push_back(std::move(k));
  }
  // One OpenFst run over all cases.
  vizev_testing::temp_dir tmp{"wtagger_fst"};
  ASSERT_TRUE(tmp.ok());
  const std::string dir = tmp.dir();
  {
    std::ofstream(dir + "/a.txt") << fst_text(cases, true);
    std::ofstream(dir + "/t.txt") << fst_text(cases, false);
  }
  ASSERT_TRUE(run({"fstcompile", dir + "/a.txt", dir + "/a.fst"}));
  ASSERT_TRUE(run({"fstcompile", dir + "/t.txt", dir + "/t.fst"}));
  ASSERT_TRUE(run({"fstarcsort", "--sort_type=ilabel", dir + "/t.fst", dir + "/ts.fst"}));
  ASSERT_TRUE(run({"fstcompose", dir + "/a.fst", dir + "/ts.fst", dir + "/c.fst"}));
  ASSERT_TRUE(run({"fstshortestdistance", "--reverse", dir + "/c.fst", dir + "/d.txt"}));
  ASSERT_TRUE(run({"fstprint", dir + "/c.fst", dir + "/c.txt"}));
  std::map<uint32_t, double> distance;
  {
    std::ifstream in(dir + "/d.txt");
    uint32_t s;
    std::string d;
    while (in >> s >> d) distance[s] = d == "Infinity" ? 1e30 : std::stod(d);
  }
  std::map<uint32_t, uint32_t> entry;  // case -> composed state after its marker arc
  {
    std::ifstream in(dir + "/c.txt");
    std::string line;
    bool first_line = true;
    uint32_t start = 0;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      uint32_t from, to, il, ol;
      if (!(l >> from >> to >> il >> ol)) continue;
      if (first_line) start = from;
      first_line = false;
      if (from == start && il >= 1000) entry[il - 1000] = to;
    }
  }
  for (const char* file : {"a.txt", "t.txt", "a.fst", "t.fst", "ts.fst", "c.fst", "d.txt", "c.txt"})
    std::remove((dir + "/" + file).c_str());
  rmdir(dir.c_str());
  size_t with_path = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    auto it = entry.find(static_cast<uint32_t>(k));
    const bool reachable =
        it != entry.end() && distance.count(it->second) && distance[it->second] < 1e29;
    if (!reachable) {
      EXPECT_EQ(ours[k], MV_NONE) << "case " << k << " seed " << seed;
      continue;
    }
    ++with_path;
    EXPECT_EQ(static_cast<int32_t>(ours[k]),
              -static_cast<int32_t>(std::lround(distance[it->second])))
        << "case " << k << " seed " << seed;
  }
  EXPECT_GT(with_path, 50u);
}

}  // namespace
