// Pattern spans over token lattices: state order and levels, feature arcs,
// the span finders, and the cached ordering against the plain one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvcfg/rtn.h"
#include "mvdt/alph_o.h"
#include "mvdt/int_stack.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvmrph/wdic.h"
#include "mvstd/d_int.h"
#include "mvstd/object_table.h"
#include "mvstd/temp_file.h"
#include "mvtag/wtagger.h"
#include "mvtcat/cattool/pattern_spans.h"
#include "mvtcat/cpset/token_lattice.h"
#include "mvtcat/tests/catmatch_corpus.h"
#include "mvtcat/tests/cattool_tagger.h"
#include "mvtkzo/sentence.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, void (*)(FSOBJECT*)>;

// A chain automaton over the alphabet accepting the labels in order; an
// empty label stands for the default (any) symbol.
fso_own chain(alph_o* a, const std::vector<std::string>& labels) {
  fso_own f(new_fso_of_alphabets(1, &a, 1), free_fso);
  // FSO_addState returns the number of states.
  uint32_t state = FSO_addState(f.get()) - 1;
  // Each label adds one state, so {"#w", "big"} gives three states in a row.
  for (const std::string& l : labels) {
    const uint32_t next = FSO_addState(f.get()) - 1;
    // The label goes into the alphabet that the dictionary uses too, so the same text has the same
    // number in the network and in the lattice it is matched against.
    const uint32_t label = find_or_add_alph_o(a, l.c_str());
    FSO_addTrans(f.get(), state, &label, next);
    state = next;
  }
  // Just the last state gets a type, so a text has to match the whole chain and not a beginning of
  // it.
  FSO_setStateType(f.get(), state, 5);
  return f;
}

// The spans lie flat in the array, start and end in turn, so span i sits at 2i and 2i + 1. The end
// is one past the last character: "New York" at the start of a text is {0, 8}.
std::vector<std::pair<int, int>> pairs(const d_int* spans, uint32_t n) {
  std::vector<std::pair<int, int>> out;
  for (uint32_t i = 0; i < n; i++)
    out.emplace_back(get_d_int(spans, 2 * i), get_d_int(spans, 2 * i + 1));
  return out;
}

// Holds a small tagger, a work context and a span array for each test. The first word list gives
// words a tag, the second gives words without one. The networks built in the tests use the
// tagger's alphabet and must not outlive it.
struct CattoolLattice : ::testing::Test {
  cattool_test::tagger_own tagger =
      cattool_test::make_tagger({{"is", "V"}, {"big", "A"}, {"City", "N"}},
                                {"New", "York", "a,b", "12/31", "ok", "run", "the", "dog", "Big"});
  wtagger_context* work = new_wtagger_context();
  d_int* spans = new_d_int(16);
  alph_o* alphabet() { return tagger->wdic->mrph_dic->alphabet; }
  void SetUp() override {
    // This check has to come before alphabet(), which goes through the tagger.
    ASSERT_NE(tagger, nullptr);
    for (const char* f : {"#w", "#cap", "#alpha"}) find_or_add_alph_o(alphabet(), f);
  }
  void TearDown() override {
    free_d_int(spans);
    free_wtagger_context(work, 0);
  }
  // Builds a new network for the labels, runs the lexicon finder and copies the spans out, so the
  // shared array can be filled again by the next call.
  std::vector<std::pair<int, int>> lexicon(const char* text, const std::vector<std::string>& p) {
    fso_own network = chain(alphabet(), p);
    const uint32_t n = find_lexicon_pattern_spans(spans, text, network.get(), tagger->wdic, work);
    return pairs(spans, n);
  }
};

TEST_F(CattoolLattice, LexiconSpansAndFeatureArcs) {
  using v = std::vector<std::pair<int, int>>;
  // The words start at 0, 4, 9, 14 and 17, and the text ends at 20. The expected spans below
  // follow from these offsets.
  const char* text = "New York City is big";
  // A word accepted alone, through its feature arc or its analysis.
  EXPECT_EQ(lexicon("big", {"#w", "big"}), (v{{0, 3}}));
  EXPECT_EQ(lexicon("big", {"<W>", "A", "big"}), (v{{0, 3}}));
  // Two words accepted together give one span over both.
  EXPECT_EQ(lexicon(text, {"#cap", "New", "#cap", "York"}), (v{{0, 8}}));
  // The two ways of accepting a word can be mixed in one match: "City" goes through its feature
  // arc and "is" through its tag, which gives one span from 9 to 16.
  EXPECT_EQ(lexicon(text, {"#w", "City", "<W>", "V", "is"}), (v{{9, 16}}));
  // "#cap" needs an upper-case first letter; "#w" takes any word.
  EXPECT_EQ(lexicon(text, {"#cap", "is"}), v{});
  EXPECT_EQ(lexicon(text, {"#w", "is", "#w", "big"}), (v{{14, 20}}));
  // A comma fails the "#alpha" test, digits and slashes pass it.
  EXPECT_EQ(lexicon("a,b 12/31", {"#alpha", "a,b"}), v{});
  EXPECT_EQ(lexicon("a,b 12/31", {"#alpha", "12/31"}), (v{{4, 9}}));
  EXPECT_EQ(lexicon("a,b 12/31", {"#w", "a,b"}), (v{{0, 3}}));
  // A match that ends where it starts (a feature arc alone) covers no
  // token and is dropped.
  EXPECT_EQ(lexicon(text, {"#w"}), v{});
  EXPECT_EQ(lexicon("", {"#w", "big"}), v{});
  // This variant takes no work context. The network is a temporary that lives until the call is
  // done, so passing its bare pointer is enough.
  EXPECT_EQ(find_lexicon_pattern_spans_once(spans, "ok big", chain(alphabet(), {"#w", "big"}).get(),
                                            tagger->wdic),
            1u);
  EXPECT_EQ(pairs(spans, 1), (v{{3, 6}}));
}

TEST_F(CattoolLattice, TokenAndTaggedSpans) {
  using v = std::vector<std::pair<int, int>>;
  const char* text = "New York City is big";
  // For the token finder the network holds just the words, with no tags or feature labels between
  // them.
  fso_own network = chain(alphabet(), {"New", "York", "City"});
  uint32_t n = find_token_pattern_spans(spans, text, network.get(), tagger->wdic->tokenizer, work);
  EXPECT_EQ(pairs(spans, n), (v{{0, 13}}));
  fso_own one = chain(alphabet(), {"big"});
  n = find_token_pattern_spans(spans, "big", one.get(), tagger->wdic->tokenizer, work);
  EXPECT_EQ(pairs(spans, n), (v{{0, 3}}));
  // Tagged: the tag of each word, then the word.
  fso_own tags = chain(alphabet(), {"<W>", "N", "City", "<W>", "V", "is", "#w", "big"});
  n = find_pattern_spans(spans, text, tags.get(), tagger.get(), work);
  EXPECT_EQ(pairs(spans, n), (v{{9, 20}}));
  // "City" has the tag N and no V, so the path breaks at the tag and nothing is found.
  fso_own none = chain(alphabet(), {"<W>", "V", "City"});
  EXPECT_EQ(find_pattern_spans(spans, text, none.get(), tagger.get(), work), 0u);
}

// Levels by relaxation until nothing changes (an independent reference).
std::vector<int> reference_levels(FSOBJECT* f, uint32_t boundary) {
  // The level of a state is the largest number of boundary labels on a path that leads to it. In
  // "New York" the start of "York" has level 1, as one boundary stands before "New".
  const uint32_t n = FSO_nb_states(f);
  std::vector<int> level(n, 0);
  fso_trans_buf* buf = FSO_getTransX(f);
  uint32_t labels[4] = {};
  // Levels only grow, and a lattice without cycles bounds them, so the loop ends. State order
  // doesn't matter, which keeps this independent of the ordering under test.
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t s = 0; s < n; s++)
      for (fso_trans_buf* x = FSO_firstTransX(f, buf, s); x; x = FSO_nextTransX(f, x)) {
        FSO_labelsX(f, labels, x);
        const uint32_t g = FSO_arrStateX(f, x);
        const int want = level[s] + (labels[0] == boundary ? 1 : 0);
        if (level[g] < want) {
          level[g] = want;
          changed = true;
        }
      }
  }
  FSO_freeTransX(f, buf);
  return level;
}

std::vector<std::string> corpus_sentences() {
  // The corpus named by the environment comes first. An unset variable or an empty result leads on
  // to the glosses, and without those the list stays empty and the test is skipped.
  std::vector<std::string> texts;
  if (const char* dir = std::getenv("VIZEV_CORPUS_DIR"))
    texts = catmatch_corpus::csv_texts(std::string(dir) + "/en-small.csv", 100000);
  if (!texts.empty()) return texts;
  // Without the corpora: WordNet's glosses.
  std::ifstream in("/usr/share/wordnet/data.noun");
  std::string line;
  while (std::getline(in, line) && texts.size() < 2000) {
    const size_t bar = line.find(" | ");
    // The gloss follows the bar, and the 3 steps over the bar and the blank on either side of it.
    if (bar != std::string::npos) texts.push_back(line.substr(bar + 3));
  }
  return texts;
}

TEST_F(CattoolLattice, CachedOrderEqualsPlainOrderOnCorpusSentences) {
  const std::vector<std::string> texts = corpus_sentences();
  if (texts.empty()) GTEST_SKIP() << "no corpus (VIZEV_CORPUS_DIR) and no WordNet data";
  // Ambiguous words give the lattices branches.
  cattool_test::tagger_own t = cattool_test::make_tagger(
      {{"the", "Det"}, {"a", "Det"}, {"of", "Conj"}, {"is", "V"}, {"and", "Conj"}}, {});
  wdic* d = t->wdic;
  const uint32_t boundary = d->mrph_dic->word_separator;
  // The cache, the degree array and the stack are made once and used for all sentences, so data
  // left over from a longer sentence would show up as a difference in a later one.
  object_table* cache = new_object_table();
  d_int* in_degree = new_d_int(16);
  int_stack* stack = new_int_stack(16);
  d_int* levels[2] = {new_d_int(16), new_d_int(16)};
  d_int* order[2] = {new_d_int(16), new_d_int(16)};
  sentence* s = new_sentence();
  size_t checked = 0;
  for (const std::string& text : texts) {
    clear_sentence(s);
    // A text without tokens gives no lattice to compare and isn't counted as checked.
    if (tokenize_sentence(s, text.c_str(), d->tokenizer) == 0) continue;
    FSOBJECT* f = new_fso_wdic(d, nullptr, nullptr);
    lookup_fso_wdic(f, s, d, nullptr);
    order_token_states(levels[0], order[0], f, boundary);
    order_token_states_cached(levels[1], order[1], f, boundary, in_degree, stack, cache);
    const uint32_t n = FSO_nb_states(f);
    const std::vector<int> want = reference_levels(f, boundary);
    for (uint32_t i = 0; i < n; i++) {
      // Both orderings are held against the reference for each state, so an error they share would
      // be found too.
      ASSERT_EQ(get_d_int(levels[0], i), want[i]) << text;
      ASSERT_EQ(get_d_int(levels[1], i), want[i]) << text;
    }
    // The value 100000000 marks the end of an order array. The loop relies on it to stop, and the
    // check after it makes sure that the cached order ends at the same place.
    uint32_t k = 0;
    for (; get_d_int(order[0], k) != 100000000; k++)
      ASSERT_EQ(get_d_int(order[0], k), get_d_int(order[1], k)) << text;
    ASSERT_EQ(get_d_int(order[1], k), 100000000) << text;
    // One entry per word start and the final state, by increasing level.
    EXPECT_EQ(k, token_count_sentence(s) + 1) << text;
    for (uint32_t i = 1; i < k; i++)
      EXPECT_LT(get_d_int(levels[0], static_cast<uint32_t>(get_d_int(order[0], i - 1))),
                get_d_int(levels[0], static_cast<uint32_t>(get_d_int(order[0], i))));
    free_fso(f);
    checked++;
  }
  // Without this the test could pass with nearly all texts skipped.
  EXPECT_GT(checked, 1000u);
  // The entry in the table shows that the cached variant really stored its cursor there.
  EXPECT_NE(get_object_table(cache, TOKEN_LATTICE_CURSOR_INDEX), nullptr);
  free_sentence(s, d->tokenizer, 0);
  for (d_int* x : {levels[0], levels[1], order[0], order[1], in_degree}) free_d_int(x);
  free_int_stack(stack);
  free_object_table(cache, 0);
}

}  // namespace

namespace {

// Covers cutting a span out of a lattice, turning a parse path into text, and the phrase finders
// when the grammar gives no parse.
TEST_F(CattoolLattice, SubLatticeAndPhrases) {
  // The sub-lattice of a span: every path from its start to its end.
  tokenizer_o* tk = tagger->wdic->tokenizer;
  sentence* s = new_sentence();
  tokenize_sentence(s, "New York City", tk);
  FSOBJECT* f = new_fso_wdic(tagger->wdic, nullptr, nullptr);
  lookup_fso_wdic(f, s, tagger->wdic, nullptr);
  d_int* levels = new_d_int(8);
  d_int* order = new_d_int(8);
  // The levels and the order must be filled first, since adding the feature arcs reads both, and
  // the order also gives the end state of the span below.
  order_token_states(levels, order, f, tagger->wdic->mrph_dic->word_separator);
  add_feature_arcs(f, order, levels, s);
  AT_L44* sub = new_at_l44(16);
  d_int* map = new_d_int(8);
  const uint32_t end = static_cast<uint32_t>(get_d_int(order, 2));  // the start of "City"
  extract_span_lattice(sub, f, 0, end, map);
  // Token 0 and 1: the analysis path (<W> UNK word) and the feature path
  // (feature arcs, word) each, 3 + 1 states per token, plus the end.
  EXPECT_EQ(sub->nb_states, 9u);
  uint32_t finals = 0;
  for (uint32_t i = 0; i < sub->nb_states; i++) {
    // A state with a type is final. There must be exactly one, with no way out of it, and the map
    // must lead from it back to the end state of the full lattice.
    if (sub->state[i]->type != 0) {
      finals++;
      EXPECT_EQ(static_cast<uint32_t>(get_d_int(map, i)), end);
      EXPECT_EQ(sub->state[i]->first, nullptr);
    }
  }
  EXPECT_EQ(finals, 1u);
  EXPECT_EQ(get_d_int(map, 0), 0);
  free_d_int(map);
  free_at_l44(sub, 0);
  free_d_int(levels);
  free_d_int(order);
  free_fso(f);
  free_sentence(s, tk, 0);

  // The phrase of a parse path.
  AT_L44* parse = new_at_l44(16);
  // Seven labels need eight states, and the states are added before the transitions that refer to
  // them.
  set_alph_at_l44(parse, alphabet());
  const char* labels[] = {"(S", "(NP", "big", "#w", "dog", "NP)", "S)"};
  for (int i = 0; i <= 7; i++) add_state_at_l44(parse);
  for (uint32_t i = 0; i < 7; i++)
    add_trans_at_l44(parse, i, find_or_add_alph_o(alphabet(), labels[i]), i + 1);
  parse->state[7]->type = 5;
  std::string phrase;
  format_parse_phrase(&phrase, parse, alphabet());
  // The outer S brackets and the feature label "#w" are left out. The inner brackets and the words
  // remain, each followed by a blank.
  EXPECT_EQ(phrase, "(NP big dog NP) ");
  free_at_l44(parse, 0);

  // Without a parse the span's text stands for the match.
  rtn* none = new_rtn();
  fso_own network = chain(alphabet(), {"#cap", "New", "#cap", "York"});
  std::string phrases;
  const uint32_t n = find_lexicon_pattern_phrases(spans, &phrases, "New York City", network.get(),
                                                  none, tagger->wdic, work);
  EXPECT_EQ(pairs(spans, n), (std::vector<std::pair<int, int>>{{0, 8}}));
  // Each phrase ends with a null character, so the length is given: eight characters and the null
  // make 9. Without it the string would stop before the null.
  EXPECT_EQ(phrases, std::string("New York\0", 9));
  fso_own tags = chain(alphabet(), {"<W>", "N", "City"});
  EXPECT_EQ(
      find_pattern_phrases(spans, &phrases, "New York City", tags.get(), none, tagger.get(), work),
      1u);
  EXPECT_EQ(phrases, std::string("City\0", 5));
  free_rtn(none, 0);
}

}  // namespace

namespace {

// Runs the file variants of the finders on a temporary file and compares the returned counts and
// the text with its marked matches.
TEST_F(CattoolLattice, FileDriversPrintEveryLine) {
  std::string name = std::string(temp_base_dir()) + "/cattool_linesXXXXXX";
  // mkstemp replaces the X characters in place, so `path` points into `name`, which has to stay
  // unchanged while the path is in use.
  char* path = name.data();
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The third line is empty and the fourth has no match, to show that such lines are still
  // printed.
  const std::string lines = "New York City is big\nbig\n\nsmall\n";
  ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  close(fd);
  // Runs a driver on a stream in memory and returns its count with the printed text.
  auto printed = [&](auto run) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    const uint32_t n = run(out);
    // The buffer and its size are final once the stream is closed, so the copy has to come after
    // that. The buffer then belongs to the caller and is freed here.
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return std::make_pair(n, s);
  };
  fso_own big = chain(alphabet(), {"big"});
  auto [n, out] = printed([&](FILE* o) {
    return print_token_pattern_spans_file(o, path, big.get(), tagger->wdic->tokenizer);
  });
  // The count is that of the matches, one in each of the first two lines, and not the number of
  // lines printed.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out, "New York City is <<big>>\n<<big>>\n\nsmall\n");
  fso_own ny = chain(alphabet(), {"#cap", "New", "#cap", "York"});
  auto [m, lex] = printed(
      [&](FILE* o) { return print_lexicon_pattern_spans_file(o, path, ny.get(), tagger->wdic); });
  EXPECT_EQ(m, 1u);
  EXPECT_EQ(lex.substr(0, lex.find('\n')), "<<New York>> City is big");
  rtn* none = new_rtn();
  auto [p, phr] = printed([&](FILE* o) {
    return print_lexicon_pattern_phrases_file(o, path, ny.get(), none, tagger->wdic);
  });
  EXPECT_EQ(p, 1u);
  EXPECT_NE(phr.find("<<New York>>"), std::string::npos) << phr;
  free_rtn(none, 0);
  std::remove(path);
  // The file was removed just before, so this call shows that an input that can't be opened gives
  // 0.
  EXPECT_EQ(print_pattern_spans_file(stdout, path, big.get(), tagger.get()), 0u);  // no file
}

}  // namespace
