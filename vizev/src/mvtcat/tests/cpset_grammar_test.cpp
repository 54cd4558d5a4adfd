// Concept sets with grammar, normalizer and relation patterns: built from a
// configuration with a tagger and a lexical syntax, matched over the token
// lattice, written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvcfg/fso_matches.h"
#include "mvcfg/rtn.h"
#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_alph.h"
#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/tagdoc.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_output.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/cpset/concepts_build.h"
#include "mvtcat/cpset/normalizer.h"
#include "mvtcat/cpset/token_lattice.h"
#include "mvtcat/cpset/tx_build.h"
#include "mvtcat/mcatrules/ling_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tests/cpset_fixture.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_lattice.h"
#include "mvtcat/tx/tx_match.h"
#include "mvtcat/tx/tx_merge.h"
#include "mvtkzo/sentence.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using cpset_fixture::files;
using cpset_fixture::fso_own;

std::string read_grammar_file(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

struct grammar_set {
  files f;
  std::string prefix, config, cities, places, trip, visit, numbers, tagger, lex, codes;
  // The tagger file: the htagger, the rule tagger alone, or a weighted
  // tagger (whose dictionary's tokenizer then cuts the tokens).
  enum kind { held, rules_only, weighted };
  explicit grammar_set(kind tagger_kind = held) {
    cities = f.put("cities.txt", "paris,\nrome,\n");
    places = f.put("places.txt", "france,\n");
    // Grammar words are token texts or tags ("NP"), "?" any word.
    trip = f.put("trip.gram", "#ROOT *Trip\n*Trip = to !City\n");
    visit = f.put("visit.gram",
                  "# ROOT *Visit\n*Visit = *Who visited *Where\n*Who = NP\n*Where = !City\n");
    numbers = cpset_fixture::normalizer_file(&f);
    tagger = tagger_kind == weighted ? cpset_fixture::wtagger_file(&f)
                                     : cpset_fixture::tagger_file(&f, tagger_kind == rules_only);
    lex = cpset_fixture::lex_syntax_file(&f);
    codes = f.put("codes.txt", "__REGEX__\n[a-z]+[0-9]+,code\n");
    config = f.put(
        "grammar.cfg",
        "TAGGER=" + tagger + "\nLEXSYNTAX=" + lex + "\nCONCEPT=Place/City:CLASSIFIER:" + cities +
            "\nCONCEPT=Place:CLASSIFIER:" + places + "\nCONCEPT=Trip:GRAMMAR:" + trip +
            "\nRELATION=Visit:GRAMMAR:" + visit + ":Who, Where" +
            "\nCONCEPT=Year:NORMALIZER:" + numbers + "\nCONCEPT=Code:REGEX/I:" + codes + "\n");
    prefix = f.path("grammar");
    f.made.push_back(prefix + ".config");
  }
};

using match_row = std::tuple<std::string, std::string, int32_t, int32_t, std::string>;

std::string text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// (name, text, first byte, last byte, "info|analysis") of every match,
// sorted.
std::vector<match_row> run(const tx_data* d, const char* text, int analysis = 1,
                           const char* encoding = nullptr) {
  tx_context* ctx = new_tx_context();
  if (encoding != nullptr) set_encoding_tx_context(ctx, encoding);
  ctx->analysis = analysis;
  ctx->resolve_overlaps = 0;
  ctx->resolve_overlaps_alt = 0;
  mcat_work* list = new_mcat_work();
  ling_work_context* work = new_ling_work_context();
  match_tx_data(list, text, d, ctx, work);
  std::vector<match_row> out;
  d_string* names = new_d_string(16);
  for (uint32_t i = 0; i < get_match_count_mcat_work(list); ++i) {
    get_match_names_mcat_work(names, i, list, d);
    out.emplace_back(names->buf, match_text_at_mcat_work(i, list),
                     get_match_first_byte_mcat_work(i, list),
                     get_match_last_byte_mcat_work(i, list),
                     text_or_empty(match_info_at_mcat_work(i, list)) + "|" +
                         text_or_empty(match_analysis_at_mcat_work(i, list)));
  }
  free_d_string(names);
  free_ling_work_context(work, 0);
  free_mcat_work(list, 0);
  free_tx_context(ctx, ctx->owner);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CpsetGrammar, BuildsLevelsFromTheConfiguration) {
  grammar_set g;
  concepts* set = build_simple_concepts(g.config.c_str(), g.prefix.c_str());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(read_grammar_file(g.prefix + ".config"),
            "TAGGER=" + g.tagger + "\nLEXSYNTAX=" + g.lex +
                "\nNB_PATTERNS=6\nNB_LEVELS=2\n\nNB_SEMANTIC_DICTIONARIES=0\n\n"
                "\nPATTERN_0=CLASSIFIER\nNAME=Place/City\nLEVEL=0\nTEXT=" +
                g.cities + "\n\nPATTERN_1=CLASSIFIER\nNAME=Place\nLEVEL=0\nTEXT=" + g.places +
                "\n\nPATTERN_2=GRAMMAR\nNAME=Trip\nLEVEL=1\nROOT=*Trip\nTEXT=" + g.trip +
                "\n\nPATTERN_3=GRAMMAR\nNAME=Visit\nLEVEL=1\nROOT=*Visit\nTEXT=" + g.visit +
                "\n\nPATTERN_4=NORMALIZER\nNAME=Year\nLEVEL=0\nNORMALIZER=" + g.numbers +
                "\n\nPATTERN_5=IREGEX\nNAME=Code\nLEVEL=0\nTEXT=" + g.codes + "\n");
  // Place's row of children holds City.
  ASSERT_EQ(row_length_static_d_int2(set->children, 1), 1u);
  EXPECT_EQ(get_static_d_int2(set->children, 1, 0), 0);
  const tx_data* d = set->tx_data_;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nb_levels, 2u);
  EXPECT_NE(d->level_fsos[0], nullptr);  // the normalizer's pattern
  EXPECT_NE(d->level_fsos[1], nullptr);  // the two grammars
  EXPECT_NE(d->htagger_, nullptr);
  EXPECT_NE(d->normalizers[4], nullptr);
  for (uint32_t p : {2u, 3u}) {
    EXPECT_EQ(d->pattern_compiled[p], 1u);
    EXPECT_NE(d->pattern_rtns[p], nullptr);
  }
  // Every pattern has its own symbol.
  std::vector<uint32_t> symbols(d->pattern_symbols, d->pattern_symbols + d->nb_patterns);
  std::sort(symbols.begin(), symbols.end());
  EXPECT_EQ(std::unique(symbols.begin(), symbols.end()), symbols.end());
  free_concepts(set, 0);
}

TEST(CpsetGrammar, LevelsMatchOverClassifierArcsAndNormalize) {
  grammar_set g;
  concepts* set = build_simple_concepts(g.config.c_str(), g.prefix.c_str());
  ASSERT_NE(set, nullptr);
  const char* text = "bob visited paris. we went to rome in twenty five. xy12";
  using v = std::vector<match_row>;
  const v expected = {
      {"City", "paris", 12, 16, "|"},
      {"City", "rome", 30, 33, "|"},
      {"Code", "xy12", 51, 54, "code|"},
      // Grammar matches carry the analysis of their parse: arguments
      // between their brackets, lower-level concepts with their words.
      {"Trip", "to rome", 27, 33, "|(*Trip to (*City rome *City) *Trip) "},
      {"Visit", "bob visited paris", 0, 16,
       "|(*Visit (*Who bob *Who) visited (*Where (*City paris *City) *Where) *Visit) "},
      {"Year", "twenty five", 38, 48, "|25"},
  };
  v got = run(set->tx_data_, text);
  EXPECT_EQ(got, expected);
  // Written and read back, the set matches the same.
  const std::string saved = g.f.path("grammar.concepts");
  g.f.made.push_back(saved);
  ASSERT_EQ(save_concepts(saved.c_str(), set), 1);
  vizev_testing::recording_handler rec;
  concepts* loaded = load_concepts(saved.c_str());
  ASSERT_NE(loaded, nullptr) << rec.last().message;
  EXPECT_EQ(run(loaded->tx_data_, text), expected);
  // Without analysis the grammar matches carry no text.
  for (const match_row& r : run(set->tx_data_, text, 0))
    EXPECT_EQ(std::get<4>(r), std::get<0>(r) == "Code" ? "code|" : "|") << std::get<0>(r);
  free_concepts(loaded, 0);
  free_concepts(set, 0);
}

// A set whose tagger is the rule tagger alone tags its grammar runs with
// it: the same matches as with the tagger that holds it.
TEST(CpsetGrammar, RuleTaggerAloneTagsGrammarRuns) {
  grammar_set g(grammar_set::rules_only);
  vizev_testing::recording_handler rec;
  concepts* set = build_simple_concepts(g.config.c_str(), g.prefix.c_str());
  ASSERT_NE(set, nullptr) << rec.last().message;
  ASSERT_NE(set->tx_data_->hntagger_, nullptr);
  EXPECT_EQ(set->tx_data_->htagger_, nullptr);
  grammar_set held;
  concepts* reference = build_simple_concepts(held.config.c_str(), held.prefix.c_str());
  ASSERT_NE(reference, nullptr);
  const char* text = "bob visited paris. we went to rome in twenty five.";
  const std::vector<match_row> got = run(set->tx_data_, text);
  EXPECT_EQ(got, run(reference->tx_data_, text));
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const match_row& r) { return std::get<0>(r) == "Visit"; }),
            1);
  EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
  free_concepts(reference, 0);
  free_concepts(set, 0);
}

// The labels of the arcs that leave state `from` of a one-tape sentence
// lattice, each arc checked to reach the next state.
std::set<std::string> lattice_arc_labels(FSOBJECT* f, alph_o* alphabet, uint32_t from) {
  std::set<std::string> out;
  d_string* name = new_d_string(8);
  fso_trans_buf* buf = f->getTransX(f);
  for (fso_trans_buf* t = f->firstTransX(f, buf, from); t != nullptr; t = f->nextTransX(f, t)) {
    clear_d_string(name);
    string_of_id_alph_o(alphabet, name, f->labelX(f, t, 0));
    EXPECT_EQ(f->arrStateX(f, t), from + 1) << from;
    out.insert(get_d_string(name));
  }
  f->freeTransX(f, buf);
  free_d_string(name);
  return out;
}

// The lattice of a text tagged by the rule tagger: per token "##", then its
// word, tag and analysis text as parallel arcs, against the tagger state
// that tagging the text apart gives (the words checked by hand).
TEST(CpsetGrammar, TaggerStateLatticeHoldsEachTokensWordTagAndAnalysis) {
  grammar_set g(grammar_set::rules_only);
  vizev_testing::recording_handler rec;
  concepts* set = build_simple_concepts(g.config.c_str(), g.prefix.c_str());
  ASSERT_NE(set, nullptr) << rec.last().message;
  const tx_data* d = set->tx_data_;
  ASSERT_NE(d->hntagger_, nullptr);
  mcat_work* list = new_mcat_work();
  select_tokenizer_tx_data(list, d);
  const char* text = "bob visited paris";
  alph_o* alphabet = new_string_alph_o(32);
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> lattice(new_fso_of_alphabets(1, &alphabet, 1));
  tagger_state* state = new_tagger_state(d->hntagger_);
  tagging_context* context = new_tagging_context();
  const uint32_t n = lattice_from_tagger_state_tx(lattice.get(), text, d->hntagger_, context,
                                                  list->tokenizer, state);
  // The reference: the same text tagged into a state of its own.
  tagger_state* apart = new_tagger_state(d->hntagger_);
  tagging_context* apart_context = new_tagging_context();
  std::string copy(text);
  const uint32_t m = tag_sentence_htagger(apart, copy.data(), d->hntagger_, apart_context,
                                          list->tokenizer, nullptr);
  ASSERT_EQ(n, 3u);
  ASSERT_EQ(m, 3u);
  FSOBJECT* f = lattice.get();
  EXPECT_EQ(f->nb_states, 2 * n + 1);
  auto arcs = [&](uint32_t from) { return lattice_arc_labels(f, alphabet, from); };
  const char* words[] = {"bob", "visited", "paris"};
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(arcs(2 * i), std::set<std::string>{"##"}) << i;
    std::set<std::string> want = {words[i]};
    EXPECT_STREQ(word_tagger_state(apart, i), words[i]);
    const char* tag = tag_tagger_state(apart, i);
    if (tag != nullptr && *tag != '\0') want.insert(tag);
    if (i < apart->lemmas.size() && !apart->lemmas[i].empty()) want.insert(apart->lemmas[i]);
    EXPECT_EQ(arcs(2 * i + 1), want) << i;
    EXPECT_EQ(f->stateType(f, 2 * i + 1), 0u) << i;
  }
  EXPECT_EQ(f->stateType(f, 2 * n), 5u);
  free_tagging_context(apart_context, 0);
  free_tagger_state(apart, 0);
  free_tagging_context(context, 0);
  free_tagger_state(state, 0);
  free_mcat_work(list, 0);
  free_concepts(set, 0);
}

// The same for a text's tagged document (the tagger that holds the rule
// tagger): per token "##", then its text, tag and lemma, against the
// document tagged apart.
TEST(CpsetGrammar, TaggedDocumentLatticeHoldsEachTokensTextTagAndLemma) {
  grammar_set g;
  vizev_testing::recording_handler rec;
  concepts* set = build_simple_concepts(g.config.c_str(), g.prefix.c_str());
  ASSERT_NE(set, nullptr) << rec.last().message;
  const tx_data* d = set->tx_data_;
  ASSERT_NE(d->htagger_, nullptr);
  mcat_work* list = new_mcat_work();
  select_tokenizer_tx_data(list, d);
  const char* text = "bob visited paris";
  htagger_context* context = new_htagger_context();
  tagdoc* doc = tagdoc_new(d->htagger_);
  const uint32_t n =
      tagdoc_tag_text(doc, text, nullptr, d->htagger_, context, list->tokenizer, nullptr);
  ASSERT_EQ(n, 3u);
  alph_o* alphabet = new_string_alph_o(32);
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> lattice(new_fso_of_alphabets(1, &alphabet, 1));
  EXPECT_EQ(lattice_from_tagged_sentence_tx(lattice.get(), doc, n), n);
  FSOBJECT* f = lattice.get();
  EXPECT_EQ(f->nb_states, 2 * n + 1);
  auto arcs = [&](uint32_t from) { return lattice_arc_labels(f, alphabet, from); };
  const char* words[] = {"bob", "visited", "paris"};
  d_string* lemma = new_d_string(16);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(arcs(2 * i), std::set<std::string>{"##"}) << i;
    EXPECT_STREQ(tagdoc_token_text(doc, i), words[i]);
    std::set<std::string> want = {words[i]};
    const char* tag = tagdoc_token_tag(doc, i);
    if (tag != nullptr && *tag != '\0') want.insert(tag);
    clear_d_string(lemma);
    tagdoc_token_lemma(lemma, doc, i);
    if (length_d_string(lemma) > 0) want.insert(get_d_string(lemma));
    EXPECT_EQ(arcs(2 * i + 1), want) << i;
  }
  EXPECT_EQ(f->stateType(f, 2 * n), 5u);
  free_d_string(lemma);
  tagdoc_release(doc, 0);
  free_htagger_context(context, 0);
  free_mcat_work(list, 0);
  free_concepts(set, 0);
}

// A weighted tagger tags the grammar runs: each token's tag is its best
// path's; the set is written and read back with its tagger.
TEST(CpsetGrammar, WeightedTaggerTagsGrammarRuns) {
  grammar_set g(grammar_set::weighted);
  vizev_testing::recording_handler rec;
  concepts* set = build_simple_concepts(g.config.c_str(), g.prefix.c_str());
  ASSERT_NE(set, nullptr) << rec.last().message;
  ASSERT_NE(set->tx_data_->wtagger_, nullptr);
  // Every word is one the tagger's transducer reads (a sentence with any
  // other word has no best path, and its words go untagged).
  const char* text = "bob visited paris we went to rome";
  using v = std::vector<match_row>;
  const v expected = {
      {"City", "paris", 12, 16, "|"},
      {"City", "rome", 29, 32, "|"},
      {"Trip", "to rome", 26, 32, "|(*Trip to (*City rome *City) *Trip) "},
      {"Visit", "bob visited paris", 0, 16,
       "|(*Visit (*Who bob *Who) visited (*Where (*City paris *City) *Where) *Visit) "},
  };
  EXPECT_EQ(run(set->tx_data_, text), expected);
  const std::string saved = g.f.path("weighted.concepts");
  g.f.made.push_back(saved);
  ASSERT_EQ(save_concepts(saved.c_str(), set), 1);
  concepts* loaded = load_concepts(saved.c_str());
  ASSERT_NE(loaded, nullptr) << rec.last().message;
  ASSERT_NE(loaded->tx_data_->wtagger_, nullptr);
  EXPECT_EQ(run(loaded->tx_data_, text), expected);
  EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
  free_concepts(loaded, 0);
  free_concepts(set, 0);
}

// A tokenizer set as the tagger (the Chinese set built with the project):
// the grammar runs read the words and tags of its token list. The run's
// own tokens are its tagger's word tokenizer's, so the text is one whose
// words both cut alike (Latin words, tagged "ASCII").
TEST(CpsetGrammar, TokenizerSetTagsGrammarRuns) {
  const std::string path = enc_test::resource("chinese.uhtagger");
  if (!enc_test::exists(path)) GTEST_SKIP() << "resource not built: chinese.uhtagger";
  files f;
  const std::string cities = f.put("zh_cities.txt", "Paris,\n");
  const std::string at = f.put("zh_at.gram", "#ROOT *At\n*At = in !City\n");
  const std::string org = f.put("zh_org.gram", "#ROOT *Org\n*Org = to ASCII\n");
  const std::string config =
      f.put("zh.cfg", "TAGGER=" + path + "\nLEXSYNTAX=" + cpset_fixture::lex_syntax_file(&f) +
                          "\nCONCEPT=City:CLASSIFIER:" + cities + "\nCONCEPT=At:GRAMMAR:" + at +
                          "\nCONCEPT=Org:GRAMMAR:" + org + "\n");
  const std::string prefix = f.path("zh");
  f.made.push_back(prefix + ".config");
  vizev_testing::recording_handler rec;
  concepts* set = build_simple_concepts(config.c_str(), prefix.c_str());
  ASSERT_NE(set, nullptr) << rec.last().message;
  ASSERT_NE(set->tx_data_->tokenizer_set_, nullptr);
  const char* text = "we went to IBM in Paris";
  const std::vector<match_row> expected = {
      {"At", "in Paris", 15, 22, "|(*At in (*City Paris *City) *At) "},
      {"City", "Paris", 18, 22, "|"},
      {"Org", "to IBM", 8, 13, "|(*Org to IBM *Org) "},
  };
  EXPECT_EQ(run(set->tx_data_, text, 1, "utf-8"), expected);
  // Written and read back with its tokenizer set.
  const std::string saved = f.path("zh.concepts");
  f.made.push_back(saved);
  ASSERT_EQ(save_concepts(saved.c_str(), set), 1);
  concepts* loaded = load_concepts(saved.c_str());
  ASSERT_NE(loaded, nullptr) << rec.last().message;
  ASSERT_NE(loaded->tx_data_->tokenizer_set_, nullptr);
  EXPECT_EQ(run(loaded->tx_data_, text, 1, "utf-8"), expected);
  EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
  free_concepts(loaded, 0);
  free_concepts(set, 0);
}

// Chinese and Japanese text through a grammar set whose tagger is the
// language's tokenizer set: the run's tokens are the set's segmented words,
// so a grammar reads a word beside a classifier match. The spans are the
// words' UTF-8 bytes counted by hand (three bytes a character).
TEST(CpsetGrammar, TokenizerSetsSegmentChineseAndJapaneseGrammarRuns) {
  struct row {
    const char* tagger;
    const char* city;
    const char* grammar;
    const char* text;
    std::vector<match_row> expected;
  };
  const row rows[] = {
      {"chinese.uhtagger",
       "北京,\n",
       "#ROOT *At\n*At = 在 !City\n",
       "我住在北京",
       {{"At", "在北京", 6, 14, "|(*At 在 (*City 北京 *City) *At) "},
        {"City", "北京", 9, 14, "|"}}},
      {"jp.uhtagger",
       "東京,\n",
       "#ROOT *At\n*At = !City に\n",
       "私は東京に住む",
       {{"At", "東京に", 6, 14, "|(*At (*City 東京 *City) に *At) "},
        {"City", "東京", 6, 11, "|"}}},
  };
  for (const row& r : rows) {
    const std::string path = enc_test::resource(r.tagger);
    if (!enc_test::exists(path)) GTEST_SKIP() << "resource not built: " << r.tagger;
    files f;
    const std::string cities = f.put("cjk_cities.txt", r.city);
    const std::string at = f.put("cjk_at.gram", r.grammar);
    const std::string config = f.put(
        "cjk.cfg", "TAGGER=" + path + "\nLEXSYNTAX=" + cpset_fixture::lex_syntax_file(&f) +
                       "\nCONCEPT=City:CLASSIFIER:" + cities + "\nCONCEPT=At:GRAMMAR:" + at + "\n");
    const std::string prefix = f.path("cjk");
    f.made.push_back(prefix + ".config");
    vizev_testing::recording_handler rec;
    concepts* set = build_simple_concepts(config.c_str(), prefix.c_str());
    ASSERT_NE(set, nullptr) << rec.last().message;
    EXPECT_EQ(run(set->tx_data_, r.text, 1, "utf-8"), r.expected) << r.tagger;
    EXPECT_EQ(rec.count(MV_ERROR), 0u) << r.tagger << ": " << rec.last().message;
    free_concepts(set, 0);
  }
}

// Extraction with the set: the relation match lists its arguments by
// name with their words.
TEST(CpsetGrammar, RelationMatchesListTheirArguments) {
  grammar_set g;
  concepts* set = build_simple_concepts(g.config.c_str(), g.prefix.c_str());
  ASSERT_NE(set, nullptr);
  concepts_context* ctx = new_concepts_context();
  set_match_type_concepts_context(ctx, 0);
  tx_work_context* work = new_tx_work_context();
  concepts_result* result = new_concepts_result(set);
  std::string text = "bob visited paris. we went to rome.";
  ASSERT_GT(extract_concepts(result, text.data(), set, ctx, work), 0u);
  d_string* name = new_d_string(8);
  d_string* names = new_d_string(8);
  d_string* values = new_d_string(8);
  std::vector<std::string> relations;
  for (uint32_t i = 0; i < get_nb_matches_concepts_result(result); ++i) {
    const uint32_t n = get_relation_args_concepts_result(name, names, values, i, set, work, result);
    EXPECT_EQ(n != 0, is_relation_concepts_result(i, set, work, result) == 1) << name->buf;
    if (n == 0) continue;
    std::string row = name->buf;
    const char* a = names->buf;
    const char* b = values->buf;
    for (uint32_t k = 0; k < n; ++k, a += std::strlen(a) + 1, b += std::strlen(b) + 1)
      row += std::string(" ") + a + "=" + b;
    relations.push_back(row);
  }
  EXPECT_EQ(relations, std::vector<std::string>{"Visit Who=bob Where=paris"});
  free_d_string(name);
  free_d_string(names);
  free_d_string(values);
  free_concepts_result(result, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  free_concepts(set, 0);
}

// "?" in a grammar reads any word; a list renderer is given a relation's
// arguments.
int list_arguments(d_string* out, const char* name, const char* text, const char*, float,
                   int is_relation, uint32_t count, const char* names, const char* values,
                   const char*, void*) {
  std::string row = std::string(name) + "=" + text;
  for (uint32_t k = 0; is_relation != 0 && k < count;
       ++k, names += std::strlen(names) + 1, values += std::strlen(values) + 1)
    row += std::string(" ") + names + ":" + values;
  copy_d_string(out, row.c_str());
  return 1;
}

TEST(CpsetGrammar, AnyWordAndRenderedArguments) {
  grammar_set g;
  const std::string go = g.f.put("go.gram", "#ROOT *Go\n*Go = went ? !City\n");
  const std::string visit = g.f.put(
      "visit2.gram", "#ROOT *Visit\n*Visit = *Who visited *Where\n*Who = ?\n*Where = !City\n");
  const std::string config = g.f.put(
      "any.cfg", "TAGGER=" + g.tagger + "\nLEXSYNTAX=" + g.lex +
                     "\nCONCEPT=City:CLASSIFIER:" + g.cities + "\nCONCEPT=Go:GRAMMAR:" + go +
                     "\nRELATION=Visit:GRAMMAR:" + visit + ":Who,Where\n");
  concepts* set = build_simple_concepts(config.c_str(), g.prefix.c_str());
  ASSERT_NE(set, nullptr);
  using v = std::vector<match_row>;
  const char* text = "we went to rome. sue visited paris.";
  v got = run(set->tx_data_, text);
  for (match_row& r : got) std::get<4>(r).clear();
  EXPECT_EQ(got, (v{{"City", "paris", 29, 33, ""},
                    {"City", "rome", 11, 14, ""},
                    {"Go", "went to rome", 3, 14, ""},
                    {"Visit", "sue visited paris", 17, 33, ""}}));
  concepts_context* ctx = new_concepts_context();
  set_match_type_concepts_context(ctx, 0);
  set_list_all_concepts_context(ctx, 1);
  set_default_list_renderer_concepts_context(ctx, list_arguments);
  tx_work_context* work = new_tx_work_context();
  concepts_result* result = new_concepts_result(set);
  std::string copy = text;
  extract_concepts(result, copy.data(), set, ctx, work);
  d_string* out = new_d_string(64);
  text_process_concepts_result(out, text, set, ctx, work, result);
  EXPECT_NE(
      std::string(out->buf).find("<Visit>Visit=sue visited paris Who:sue Where:paris</Visit>"),
      std::string::npos)
      << out->buf;
  free_d_string(out);
  free_concepts_result(result, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  free_concepts(set, 0);
}

// A semantic dictionary's label reads like a word over the tokens of its
// entry.
TEST(CpsetGrammar, SemanticDictionaryLabelsAreGrammarWords) {
  grammar_set g;
  const std::string places = g.f.put("sd.txt", "new/york,LOC\nrome,LOC\n");
  const std::string trip = g.f.put("sd.gram", "#ROOT *T\n*T = to LOC\n");
  const std::string config = g.f.put("sd.cfg", "TAGGER=" + g.tagger + "\nLEXSYNTAX=" + g.lex +
                                                   "\nSEMANTIC_DICTIONARY=" + places +
                                                   "\nCONCEPT=Trip:GRAMMAR:" + trip + "\n");
  concepts* set = build_simple_concepts(config.c_str(), g.prefix.c_str());
  ASSERT_NE(set, nullptr);
  using v = std::vector<match_row>;
  v got = run(set->tx_data_, "we went to new york and to rome");
  for (match_row& r : got) std::get<4>(r).clear();
  EXPECT_EQ(got, (v{{"Trip", "to new york", 8, 18, ""}, {"Trip", "to rome", 24, 30, ""}}));
  free_concepts(set, 0);
}

TEST(CpsetGrammar, ConfigurationEdgeCases) {
  grammar_set g;
  const std::string early = g.f.put("early.gram", "#ROOT *E\n*E = to !Later\n");
  struct row_case {
    const char* what;
    std::string lines;
    bool builds;
    std::string message;
  };
  const row_case rows[] = {
      {"forward reference", "CONCEPT=E:GRAMMAR:" + early + "\nCONCEPT=Later:CLASSIFIER:" + g.cities,
       false, early + ": undefined concept \"Later\"\n"},
      {"grammar without lexical syntax",
       "TAGGER=" + g.tagger + "\nCONCEPT=City:CLASSIFIER:" + g.cities +
           "\nCONCEPT=T:GRAMMAR:" + g.trip,
       false, "A LEX_SYNTAX should be specified to compile the grammars."},
  };
  for (const row_case& r : rows) {
    SCOPED_TRACE(r.what);
    vizev_testing::recording_handler rec;
    const std::string config = g.f.put("edge.cfg", r.lines + "\n");
    concepts* set = build_simple_concepts(config.c_str(), g.prefix.c_str());
    EXPECT_EQ(set != nullptr, r.builds);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << rec.last().message;
    free_concepts(set, 0);
  }
  // A MATCHER line before the TAGGER line of a pattern configuration.
  vizev_testing::recording_handler rec;
  const std::string tx = g.f.put("m.config", "NB_PATTERNS=1\nPATTERN_0=MATCHER\nMATCHER=" + g.lex +
                                                 "\nTAGGER=" + g.tagger + "\n");
  EXPECT_EQ(build_tx_data(tx.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Tagger not defined yet.")) << rec.last().message;
  // A configuration whose reads fail (a folder opens, its reads fail) builds
  // nothing, rather than what the lines read before the failure give.
  vizev_testing::temp_dir tmp;
  tx_data* unread = build_tx_data(tmp.dir().c_str());
  EXPECT_EQ(unread, nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open " + tmp.dir() + ".")) << rec.last().message;
  free_tx_data(unread, 0);
}

}  // namespace

namespace {

// (first byte, last byte, information) of every match of p in text.
std::vector<std::tuple<int32_t, int32_t, std::string>> regex_matches(const fpat* p,
                                                                     const char* text) {
  std::vector<std::tuple<int32_t, int32_t, std::string>> out;
  d_int* positions = new_d_int(8);
  d_int* types = new_d_int(8);
  d_string* info = new_d_string(8);
  const int n = match_fpat(positions, nullptr, types, text, p, 1);
  for (int m = 0; m < n; ++m) {
    const auto i = static_cast<uint32_t>(m);
    clear_d_string(info);
    type_name_fpat(info, static_cast<uint32_t>(get_d_int(types, i)), p);
    out.emplace_back(get_d_int(positions, 2 * i), get_d_int(positions, 2 * i + 1), info->buf);
  }
  free_d_int(positions);
  free_d_int(types);
  free_d_string(info);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CpsetRegexMerge, SharedExpressionsKeepEveryPatternAndTheirOwnText) {
  files f;
  // "[a,b]x" holds a comma; "[0-9]+" is listed by both patterns.
  const std::string first = f.put("r1.txt", "__REGEX__\n[0-9]+,number\n[a,b]x,ax\n\n");
  const std::string second = f.put("r2.txt", "[0-9]+,digits\n");
  d_strings* names = new_d_strings(4);
  set_d_strings(names, 0, first.c_str());
  set_d_strings(names, 1, second.c_str());
  hash_string* index = new_hash_string(16, 1);
  add_hash_string(index, first.c_str(), 3);
  add_hash_string(index, second.c_str(), 7);
  int failed = 1;
  fpat* p = combine_with_info_regex_from_files(names, index, 2, 0, &failed);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(failed, 0);
  using v = std::vector<std::tuple<int32_t, int32_t, std::string>>;
  EXPECT_EQ(regex_matches(p, "see 42 and ,x"), (v{{4, 5, "3:number,7:digits"}, {11, 12, "3:ax"}}));
  free_fpat(p, 0);
  // Folded: upper-case text matches a lower-case expression.
  const std::string words = f.put("r3.txt", "__REGEX__\nab+,word\n");
  set_d_strings(names, 0, words.c_str());
  add_hash_string(index, words.c_str(), 1);
  p = combine_with_info_regex_from_files(names, index, 1, 1, &failed);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(regex_matches(p, "an abb"), (v{{3, 5, "1:word"}}));
  free_fpat(p, 0);
  // An expression that does not compile stops the merge.
  const std::string bad = f.put("r4.txt", "(ab,broken\n");
  set_d_strings(names, 0, bad.c_str());
  add_hash_string(index, bad.c_str(), 2);
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(combine_with_info_regex_from_files(names, index, 1, 0, &failed), nullptr);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Failed to parse regular expression \"(ab\"\n"));
  }
  free_hash_string(index);
  free_d_strings(names, 0);
}

}  // namespace

namespace {

// With FULL_FPAT the classifier patterns become one class-string matcher
// over the framed token text, and match as the classifier would.
TEST(CpsetRegexMerge, FullFpatMergesClassifiersIntoAClassStringMatcher) {
  files f;
  const std::string cities = f.put("full_cities.txt", "new/york,big\nrome,\n");
  const std::string config =
      f.put("full.config",
            "FULL_FPAT=1\nNB_PATTERNS=1\nPATTERN_0=CLASSIFIER\nNAME=City\nTEXT=" + cities + "\n");
  tx_data* d = build_tx_data(config.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->combined_classifier, nullptr);
  ASSERT_NE(d->combined_fpat, nullptr);
  d->tokenizer = cpset_fixture::words_and_digits();
  ref_take(d->tokenizer->refcount);
  using v = std::vector<match_row>;
  EXPECT_EQ(run(d, "from new york to rome"),
            (v{{"City", "new york", 5, 12, "big|"}, {"City", "rome", 17, 20, "|"}}));
  free_tx_data(d, 0);
}

}  // namespace

// The analysis of a relation match two ways: the relation automaton's
// first path (the subset construction the matcher uses) and the first path
// of the parse itself. Over the grammars of the concept-set tests, on
// texts where each match has one parse, both give the same text; where a
// match has several parses (an argument that takes one word or two), the
// parse's first path follows one of them while the construction merges
// them, and the construction's text is checked by hand.
namespace {

struct relation_pair {
  std::string pattern, construction, first_path;
};

// Every compiled grammar match of every level over the text: the
// pattern's name and its two analyses. The lattice is made as the matcher
// makes it (tokens, classifier arcs, level arcs below the last level).
std::vector<relation_pair> both_analyses(const tx_data* d, const char* text) {
  std::vector<relation_pair> out;
  tx_context* ctx = new_tx_context();
  ctx->analysis = 1;
  mcat_work* list = new_mcat_work();
  ling_work_context* work = new_ling_work_context();
  select_tokenizer_tx_data(list, d);
  const tx_data* dd = d;
  alph_o* symbols = dd->lex_syntax->getAlph(dd->lex_syntax, 0);
  alph_o* alphabet = extendable_copy_alph_o(symbols);
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> lattice(
      new_at_l44_fso_with_capacity(1000, alphabet));
  lattice->addState(lattice.get());
  const uint32_t tokens = build_token_lattice_tx(lattice.get(), list, text, d, ctx, work, nullptr);
  d_int* state_token = new_d_int(16);
  d_int* token_states = new_d_int(16);
  compute_state_tokens(state_token, token_states, lattice.get(), find_alph_o(alphabet, "##"));
  add_feature_arcs(lattice.get(), token_states, state_token, list->sentence_);
  // Classifier matches as arcs of their patterns' symbols.
  d_string* joined = new_d_string(64);
  d_int* records = new_d_int(16);
  d_string* pool = new_d_string(16);
  d_int* offsets = new_d_int(16);
  uint32_t count = 0;
  tokenize_joined_text(joined, nullptr, nullptr, nullptr, text, list->tokenizer);
  if (d->combined_classifier != nullptr)
    run_classifier_tx(records, &count, pool, offsets, joined->buf, '/', d->combined_classifier, 1,
                      nullptr, d, work);
  for (uint32_t i = 0; i < count; ++i) {
    const auto first = static_cast<uint32_t>(get_d_int(records, 5 * i));
    const auto last = static_cast<uint32_t>(get_d_int(records, 5 * i + 1));
    const auto p = static_cast<uint32_t>(get_d_int(records, 5 * i + 2));
    if (last + 1 > tokens) continue;
    const uint32_t labels[2] = {d->pattern_symbols[p], 0};
    lattice->addTrans(lattice.get(), static_cast<uint32_t>(get_d_int(token_states, first)), labels,
                      static_cast<uint32_t>(get_d_int(token_states, last + 1)));
  }
  d_int* found = new_d_int(16);
  d_int* types = new_d_int(16);
  hash_lset* seen = new_hash_lset(64, 1024);
  AT_L44* sub = new_at_l44(1000);
  d_int* sub_map = new_d_int(64);
  d_int* parse_map = new_d_int(64);
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> output(new_at_l44_fso_with_capacity(64, alphabet));
  d_string* a = new_d_string(64);
  d_string* b = new_d_string(64);
  for (uint32_t l = 0; l < d->nb_levels; ++l) {
    FSOBJECT* level = d->level_fsos[l];
    if (level == nullptr) continue;
    const uint32_t m =
        find_matches_with_types_fso(found, types, lattice.get(), level, seen, nullptr);
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> done;
    for (uint32_t i = 0; i < m; ++i) {
      const auto start = static_cast<uint32_t>(get_d_int(found, 2 * i));
      const auto end = static_cast<uint32_t>(get_d_int(found, 2 * i + 1));
      const auto value = static_cast<uint32_t>(get_d_int(types, i));
      if (!done.insert({start, end, value}).second || value >= d->level_set_offset_counts[l])
        continue;
      for (uint32_t k = d->level_set_offsets[l][value]; k < d->level_set_pattern_counts[l]; ++k) {
        const uint32_t p = d->level_set_patterns[l][k];
        if (p == MV_END || p >= d->nb_patterns) break;
        if (l + 1 < d->nb_levels) {
          const uint32_t labels[2] = {d->pattern_symbols[p], 0};
          lattice->addTrans(lattice.get(), start, labels, end);
        }
        if (d->pattern_compiled[p] == 0 || d->pattern_rtns[p] == nullptr) continue;
        extract_span_lattice(sub, lattice.get(), start, end, sub_map);
        AT_L44* parse = parse_fso_rtn(sub, d->pattern_rtns[p], parse_map);
        if (parse == nullptr) continue;
        if (parse->nb_states != 0) {
          build_relation_analysis_tx(output.get(), parse, p, parse_map, sub_map, state_token,
                                     list->sentence_, d, work);
          relation_analysis_string_tx(a, output.get(), work);
          first_path_relation_analysis_tx(b, parse, parse_map, sub_map, state_token,
                                          list->sentence_, d, p, alphabet);
          out.push_back({pattern_name_tx_data(p, d), get_d_string(a), get_d_string(b)});
        }
        free_at_l44(parse, 0);
      }
    }
  }
  for (d_string* s : {a, b, joined, pool}) free_d_string(s);
  for (d_int* x : {found, types, sub_map, parse_map, state_token, token_states, records, offsets})
    free_d_int(x);
  free_hash_lset(seen);
  free_at_l44(sub, 0);
  free_ling_work_context(work, 0);
  free_mcat_work(list, 0);
  free_tx_context(ctx, ctx->owner);
  return out;
}

struct relation_grammars {
  cpset_fixture::files f;
  std::string tagger, lex, cities;
  explicit relation_grammars(bool weighted) {
    tagger = weighted ? cpset_fixture::wtagger_file(&f) : cpset_fixture::tagger_file(&f);
    lex = cpset_fixture::lex_syntax_file(&f);
    cities = f.put("rp_cities.txt", "paris,\nrome,\n");
  }
  // A set of the city classifier and the grammars (name, text, relation).
  concepts* build(const std::vector<std::tuple<std::string, std::string, bool>>& grammars) {
    std::string config =
        "TAGGER=" + tagger + "\nLEXSYNTAX=" + lex + "\nCONCEPT=City:CLASSIFIER:" + cities + "\n";
    for (const auto& [name, text, relation] : grammars) {
      const std::string path = f.put("rp_" + name + ".gram", text);
      config += std::string(relation ? "RELATION=" : "CONCEPT=") + name + ":GRAMMAR:" + path +
                (relation ? ":A,B" : "") + "\n";
    }
    const std::string prefix = f.path("rp");
    f.made.push_back(prefix + ".config");
    return build_simple_concepts(f.put("rp.cfg", config).c_str(), prefix.c_str());
  }
};

// The grammars of the concept-set tests and the texts they run on: each
// match has a single parse, and both walks agree.
TEST(CpsetRelationPaths, ConstructionAgreesWithTheParsePathOnTheTestGrammars) {
  const std::vector<std::tuple<std::string, std::string, bool>> grammars = {
      {"Trip", "#ROOT *Trip\n*Trip = to !City\n", false},
      {"Visit", "# ROOT *Visit\n*Visit = *Who visited *Where\n*Who = NP\n*Where = !City\n", true},
      {"Go", "#ROOT *Go\n*Go = went ? !City\n", false},
      {"Visit2", "#ROOT *Visit2\n*Visit2 = *Who visited *Where\n*Who = ?\n*Where = !City\n", true},
      // Two levels: concepts of grammars over lower grammars' concepts.
      {"Twice", "#ROOT *Twice\n*Twice = !Trip !Trip\n", false},
      {"Went", "#ROOT *Went\n*Went = *A went *B\n*A = ?\n*B = !Trip\n", true},
  };
  const char* texts[] = {
      "bob visited paris we went to rome",  "we went to rome in twenty five",
      "bob visited rome bob visited paris", "to paris to rome",
      "we went to rome to paris",
  };
  for (bool weighted : {false, true}) {
    relation_grammars g(weighted);
    vizev_testing::recording_handler rec;
    concepts* set = g.build(grammars);
    ASSERT_NE(set, nullptr) << rec.last().message;
    std::map<std::string, int> seen;
    for (const char* text : texts)
      for (const relation_pair& r : both_analyses(set->tx_data_, text)) {
        EXPECT_EQ(r.construction, r.first_path) << r.pattern << " over \"" << text << "\"";
        EXPECT_FALSE(r.construction.empty()) << r.pattern;
        ++seen[r.pattern];
      }
    // Every grammar matched somewhere.
    for (const auto& [name, text, relation] : grammars) EXPECT_GT(seen[name], 0) << name;
    EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
    free_concepts(set, 0);
  }
}

// An argument of one word or two: "bob visited rome" has two parses of
// Amb (A "bob", B "visited rome"; A "bob visited", B "rome"). Here the two
// differ, as worked by hand: the parse's first path (depth first, first
// transitions first) ends A after "visited"; the construction merges the
// parse states that stand after "bob" into one set, whose first bracket
// transition closes A there, so B takes "visited rome". Both are parses.
TEST(CpsetRelationPaths, AmbiguousArgumentsGiveOneOfTheParses) {
  relation_grammars g(false);
  vizev_testing::recording_handler rec;
  concepts* set =
      g.build({{"Amb", "#ROOT *Amb\n*Amb = *A *B\n*A = ?\n*A = ? ?\n*B = ?\n*B = ? ?\n", true}});
  ASSERT_NE(set, nullptr) << rec.last().message;
  bool whole = false;
  for (const relation_pair& r : both_analyses(set->tx_data_, "bob visited rome")) {
    if (r.first_path.find("rome") == std::string::npos ||
        r.first_path.find("bob") == std::string::npos)
      continue;
    whole = true;
    EXPECT_EQ(r.first_path, "(*Amb (*A bob visited *A) (*B rome *B) *Amb) ");
    EXPECT_EQ(r.construction, "(*Amb (*A bob *A) (*B visited rome *B) *Amb) ");
  }
  EXPECT_TRUE(whole);
  EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
  free_concepts(set, 0);
}

// The analyses of the matcher's own records are the construction's.
TEST(CpsetRelationPaths, MatcherRecordsCarryTheConstruction) {
  relation_grammars g(false);
  vizev_testing::recording_handler rec;
  concepts* set =
      g.build({{"Visit", "# ROOT *Visit\n*Visit = *A visited *B\n*A = NP\n*B = !City\n", true}});
  ASSERT_NE(set, nullptr);
  tx_context* ctx = new_tx_context();
  ctx->analysis = 1;
  mcat_work* list = new_mcat_work();
  ling_work_context* work = new_ling_work_context();
  match_tx_data(list, "bob visited paris", set->tx_data_, ctx, work);
  std::vector<std::string> analyses;
  for (uint32_t i = 0; i < get_match_count_mcat_work(list); ++i)
    analyses.emplace_back(match_analysis_at_mcat_work(i, list));
  EXPECT_NE(std::find(analyses.begin(), analyses.end(),
                      "(*Visit (*A bob *A) visited (*B (*City paris *City) *B) *Visit) "),
            analyses.end());
  const auto both = both_analyses(set->tx_data_, "bob visited paris");
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].construction,
            "(*Visit (*A bob *A) visited (*B (*City paris *City) *B) *Visit) ");
  free_ling_work_context(work, 0);
  free_mcat_work(list, 0);
  free_tx_context(ctx, ctx->owner);
  free_concepts(set, 0);
}

}  // namespace
