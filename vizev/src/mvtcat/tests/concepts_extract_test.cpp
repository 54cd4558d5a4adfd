// Concept extraction of one text: the order by match type with nested
// results, conditions, frequency thresholds, the string mapping back to the
// input, text preparation by format, and no allocation once warm.
#include "mvtcat/concepts/concepts_extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/clmatcher.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvltk/xml_reader.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/hntagger_lexical.h"
#include "mvtcat/catrun/relevance.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_output.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_merge.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;

using concepts_fixture::classifier_set;
using concepts_fixture::named_patterns;

struct fixture {
  concepts* set;
  concepts_context* ctx = new_concepts_context();
  tx_work_context* work = new_tx_work_context();
  concepts_result* result;
  explicit fixture(concepts* s) : set(s), result(new_concepts_result(s)) {
    set_tx_option_concepts_context(ctx, 1);
  }
  ~fixture() {
    free_concepts_result(result, 0);
    free_tx_work_context(work, 0);
    free_concepts_context(ctx, 0);
    free_concepts(set, 0);
  }
  uint32_t run(const std::string& text) {
    std::string copy = text;
    return extract_concepts(result, copy.data(), set, ctx, work);
  }
  // "name:text@first-last" per reported result.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    d_string* name = new_d_string(16);
    d_string* text = new_d_string(16);
    for (uint32_t i = 0; i < get_nb_matches_concepts_result(result); ++i) {
      uint32_t s = 0, e = 0;
      get_match_name_concepts_result(name, i, set, result);
      get_match_text_concepts_result(text, i, result);
      get_match_offsets_concepts_result(&s, &e, i, result);
      out.push_back(std::string(name->buf) + ":" + text->buf + "@" + std::to_string(s) + "-" +
                    std::to_string(e));
    }
    free_d_string(name);
    free_d_string(text);
    return out;
  }
};

using strings = std::vector<std::string>;

TEST(ConceptsResult, MatchTypesOrderAndNest) {
  // A 0-9, B 5-14, C 10-12 put straight into the match list.
  fixture f(new_concepts());
  f.set->tx_data_ = named_patterns({"A", "B", "C"});
  ref_take(f.set->tx_data_->refcount);
  const std::string text(20, 'x');
  auto fill = [&]() {
    mcat_work* l = f.result->match_state;
    clear_mcat_work(l);
    copy_d_string(l->text, text.c_str());
    add_match_mcat_work(l, 0, 1, 0, 9, 0, "xxxxxxxxxx", nullptr, nullptr);
    add_match_mcat_work(l, 1, 2, 5, 14, 1, "xxxxxxxxxx", nullptr, nullptr);
    add_match_mcat_work(l, 2, 2, 10, 12, 2, "xxx", nullptr, nullptr);
  };
  auto names = [&]() {
    strings out;
    d_string* n = new_d_string(8);
    for (uint32_t i = 0; i < f.result->count; ++i) {
      get_match_name_concepts_result(n, i, f.set, f.result);
      out.push_back(n->buf);
    }
    free_d_string(n);
    return out;
  };
  fill();
  f.ctx->match_type = 0;
  order_concepts_result(f.result, f.set, f.ctx, f.work);
  EXPECT_EQ(names(), (strings{"A", "B", "C"}));
  for (uint32_t type : {1u, 2u}) {
    f.ctx->match_type = type;
    order_concepts_result(f.result, f.set, f.ctx, f.work);
    EXPECT_EQ(names(), (strings{"A", "C"})) << type;
    EXPECT_EQ(f.result->nested_count, 0u);
  }
  set_overlap_concept_concepts_context(f.ctx, "all");
  order_concepts_result(f.result, f.set, f.ctx, f.work);
  ASSERT_EQ(f.result->nested_count, 1u);
  d_string* n = new_d_string(8);
  get_nested_name_concepts_result(n, 0, f.set, f.result);
  EXPECT_STREQ(n->buf, "B");
  EXPECT_EQ(get_nested_parent_concepts_result(f.result, 0), 0u);
  EXPECT_EQ(get_nested_parent_concepts_result(f.result, 1), MV_NONE);
  free_d_string(n);
  // An output switch of 0 drops the concept whatever the match type.
  set_output_concepts_context(f.ctx, "C", 0);
  f.ctx->match_type = 0;
  order_concepts_result(f.result, f.set, f.ctx, f.work);
  EXPECT_EQ(names(), (strings{"A", "B"}));
  EXPECT_EQ(get_match_score_concepts_result(5, f.result), 0.0f);
  EXPECT_EQ(is_kept_concepts_result(5, f.result), 1);
}

// The older builder over A 0-9 (entry 0), B 5-14 (1), C 10-12 (2) and a
// relation hit R 4-12 with two arguments (entry 3).
TEST(ConceptsResult, OlderBuilderOrdersByKindThenPosition) {
  fixture f(new_concepts());
  f.set->tx_data_ = named_patterns({"A", "B", "C"});
  ref_take(f.set->tx_data_->refcount);
  mcat_work* l = f.result->match_state;
  copy_d_string(l->text, std::string(20, 'x').c_str());
  add_match_mcat_work(l, 0, 1, 0, 9, 0, "xxxxxxxxxx", nullptr, nullptr);
  add_match_mcat_work(l, 1, 2, 5, 14, 1, "xxxxxxxxxx", nullptr, nullptr);
  add_match_mcat_work(l, 2, 2, 10, 12, 2, "xxx", nullptr, nullptr);
  auto entries = [&](bool with_hit, int32_t type) {
    clear_relations_concepts_result(f.result);
    if (with_hit) {
      add_relation_concepts_result(f.result, 7);
      add_relation_arg_concepts_result(f.result, 1, 1, 1, 4, 6, nullptr);
      add_relation_arg_concepts_result(f.result, 2, 2, 2, 10, 12, nullptr);
    }
    f.ctx->match_type = type;
    order_spans_concepts_result(f.result, f.set, f.ctx, f.work);
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < f.result->count; ++i) out.push_back(get_d_int(f.result->order, i));
    EXPECT_EQ(f.result->nested_count, 0u);
    return out;
  };
  using ints = std::vector<int32_t>;
  EXPECT_EQ(entries(false, 0), (ints{0, 1, 2}));
  EXPECT_EQ(entries(false, 1), (ints{0, 1, 2}));  // nothing hides a match
  EXPECT_EQ(entries(true, 0), (ints{3, 0, 1, 2}));
  // R hides A and C (their last bytes 9 and 12 lie in 4-12), not B (14).
  EXPECT_EQ(entries(true, 1), (ints{3, 1}));
  // One run (every record starts before the end of the choice): the
  // shortest, C.
  EXPECT_EQ(entries(true, 2), (ints{2}));
  // A 0-9 and B 5-14 (as long) make a run won by A; C starts after 9.
  EXPECT_EQ(entries(false, 2), (ints{0, 2}));
  EXPECT_EQ(entries(true, 5), (ints{}));
}

TEST(ConceptsExtract, RowsOfAClassifierSet) {
  fixture f(classifier_set({"City", "Person"}, {"paris,capital\nnew/york,\n", "john,\n"}));
  EXPECT_EQ(f.run("John went from Paris to New York."), 3u);
  EXPECT_EQ(f.rows(), (strings{"Person:John@0-3", "City:Paris@15-19", "City:New York@24-31"}));
  // A null set gives 0 and leaves the result as it was.
  std::string text = "Paris";
  EXPECT_EQ(extract_concepts(f.result, text.data(), nullptr, f.ctx, f.work), 0u);
  EXPECT_EQ(f.result->count, 3u);
}

// The sentence of the input's tokens against a plain split at the
// tokenizer's characters (letters).
TEST(ConceptsExtract, SentenceInfoHoldsTheInputsTokens) {
  fixture f(classifier_set({"City", "Person"}, {"paris,capital\n", "john,\n"}));
  const std::string input = "John went from Paris, twice.";
  std::vector<std::string> want;
  std::string word;
  for (char c : input + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += c;
    } else if (!word.empty()) {
      want.push_back(word);
      word.clear();
    }
  }
  {
    recording_handler rec;
    f.run(input);  // the plain run leaves the sentence unfilled
    EXPECT_EQ(get_nb_words_concepts_result(f.result), 0u);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_TRUE(rec.saw(MV_ERROR,
                        "SENT_INFO not created in CONCEPTS_RESULT object.  Call "
                        "extract_concepts_with_sent_info."));
  }
  std::string copy = input;
  EXPECT_EQ(extract_concepts_with_sent_info(f.result, copy.data(), f.set, f.ctx, f.work), 2u);
  EXPECT_EQ(f.rows(), (strings{"Person:John@0-3", "City:Paris@15-19"}));
  recording_handler rec;
  ASSERT_EQ(get_nb_words_concepts_result(f.result), want.size());
  for (uint32_t i = 0; i < want.size(); ++i)
    EXPECT_STREQ(get_word_concepts_result(f.result, i), want[i].c_str()) << i;
  EXPECT_EQ(rec.count(), 0u);
}

// The information a concept's source gives a text, read from the sources
// themselves: each line is a key (tokens joined by "/") and its info.
TEST(ConceptsExtract, ClassifierInfoOfATextUnderAConcept) {
  const std::vector<std::string> names = {"City", "Person"};
  const std::vector<std::string> sources = {"paris,capital\nnew/york,big\\capple\n",
                                            "paris,myth\nmary,\n"};
  fixture f(classifier_set(names, sources));
  struct query {
    const char* text;
    const char* concept_name;
  };
  d_string* out = new_d_string(8);
  for (const query& q : std::vector<query>{{"paris", "City"},
                                           {"paris", "Person"},
                                           {"new york", "City"},
                                           {"new  york!", "City"},
                                           {"mary", "Person"},
                                           {"mary", "City"},
                                           {"lyon", "City"},
                                           {"paris", "Place"}}) {
    // The plain reading: the line of the concept's source whose key is the
    // text's words joined by "/".
    std::string key, want;
    bool known = false;
    for (const char* c = q.text; *c != 0; ++c) {
      if (*c >= 'a' && *c <= 'z')
        key += *c;
      else if (!key.empty() && key.back() != '/')
        key += '/';
    }
    if (!key.empty() && key.back() == '/') key.pop_back();
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] != q.concept_name) continue;
      size_t at = 0;
      for (size_t nl; (nl = sources[i].find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = sources[i].substr(at, nl - at);
        const size_t comma = line.find(',');
        if (line.substr(0, comma) == key) {
          known = true;
          want = line.substr(comma + 1);
        }
      }
    }
    for (tx_work_context* work : {f.work, static_cast<tx_work_context*>(nullptr)}) {
      copy_d_string(out, "unchanged");
      EXPECT_EQ(get_classifier_info_concepts(out, q.text, q.concept_name, f.set, work),
                known ? 1 : 0)
          << q.text << " " << q.concept_name;
      if (known) {
        EXPECT_EQ(std::string(out->buf), want) << q.text;
      }
    }
  }
  EXPECT_EQ(get_classifier_info_concepts(out, "paris", "City", nullptr, f.work), 0);
  free_d_string(out);
}

// What the second set finds that the first does not, per concept key.
TEST(ConceptsExtract, ComparingTwoSetsListsWhatTheFirstMissed) {
  fixture f(classifier_set({"City", "Person"}, {"paris,\n", "mary,\n"}));
  concepts* second =
      classifier_set({"City", "Person"}, {"paris,\nlyon,\nnew/york,big\n", "john,\nmary,\n"});
  concepts_result* second_result = new_concepts_result(second);
  auto compare = [&](const hash_string* keys, int32_t mode) {
    std::string text = "Paris, Lyon and New York, Lyon and John, Mary";
    FILE* out = std::tmpfile();
    EXPECT_EQ(compare_extractions_concepts(out, text.data(), f.set, second, f.ctx, f.work, f.result,
                                           second_result, keys, mode),
              1);
    std::rewind(out);
    std::string printed;
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) printed.append(buf, n);
    std::fclose(out);
    return printed;
  };
  // Numbered keys: only City and Person, the names the first set found.
  EXPECT_EQ(compare(nullptr, 0), "City:Lyon,\nCity:New/York,big\nPerson:John,\n");
  EXPECT_EQ(compare(nullptr, 2), "City:Lyon,\n");
  EXPECT_EQ(f.ctx->default_priority, 10);
  EXPECT_EQ(f.ctx->match_type, 0u);
  // A key table that knows only Person.
  hash_string* keys = new_hash_string(17, 0);
  add_hash_string(keys, "Person", 4);
  EXPECT_EQ(compare(keys, 1), "Person:John,\n");
  free_hash_string(keys);
  free_concepts_result(second_result, 0);
  free_concepts(second, 0);
}

// A set made in memory lacks the per-pattern arrays of a compiled one; it is
// written with them empty and reads back finding the same rows.
TEST(ConceptsExtract, SetMadeInMemoryIsWrittenAndReadBack) {
  concepts* made = classifier_set({"City", "Person"}, {"paris,capital\nnew/york,\n", "john,\n"});
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(write_concepts(f, made), 1);
  free_concepts(made, 0);
  std::rewind(f);
  concepts* back = read_concepts(f);
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  fixture g(back);
  EXPECT_EQ(g.run("John went from Paris to New York."), 3u);
  EXPECT_EQ(g.rows(), (strings{"Person:John@0-3", "City:Paris@15-19", "City:New York@24-31"}));
}

int refuse_all(d_string*, const char*, const char*, const char*, int32_t, uint32_t, uint32_t,
               const char*, void*) {
  return 0;
}

TEST(ConceptsExtract, ConditionsAndThresholds) {
  fixture f(classifier_set({"Drug", "Town"}, {"aspirin,__COND:x\n", "rome,\n"}));
  set_condition_callback_concepts_context(f.ctx, refuse_all);
  EXPECT_EQ(f.run("aspirin in rome"), 2u);
  EXPECT_EQ(f.rows(), (strings{"Town:rome@11-14"}));

  // Three results with the same key score 3: kept at threshold 3, dropped
  // at 4.
  fixture g(classifier_set({"Town"}, {"rome,\n"}));
  set_compute_relevancy_concepts_context(g.ctx, 1);
  set_order_by_relevancy_concepts_context(g.ctx, 0);
  set_apply_thresholds_concepts_context(g.ctx, 1);
  set_threshold_concepts_context(g.ctx, "Town", 3.0f);
  EXPECT_EQ(g.run("rome and rome and rome"), 3u);
  EXPECT_EQ(g.result->count, 3u);
  EXPECT_EQ(get_match_score_concepts_result(0, g.result), 3.0f);
  set_threshold_concepts_context(g.ctx, "Town", 4.0f);
  EXPECT_EQ(g.run("rome and rome and rome"), 3u);
  EXPECT_EQ(g.result->count, 0u);
}

// Spread scores: texts of d words ("w", and "rome" at the given word
// numbers), against the scores the bands, window and raise give.
TEST(ConceptsExtract, SpreadScores) {
  struct row_case {
    const char* what;
    uint32_t words;
    std::vector<uint32_t> at;
    float score;
  };
  const float wt3 = total_relevance(3, 300), w1 = band_relevance(1, 100);
  const row_case rows[] = {
      // Only occurrence at word 5: no band counts it, the early raise 1.0.
      {"early", 100, {5}, 10 * total_relevance(0, 100) + 1.0f},
      // Three close words after the first band: the window halves it.
      {"clustered", 100, {40, 41, 42}, 10 * total_relevance(3, 100) * 0.5f},
      // One word in each band of a 300-word text.
      {"spread",
       300,
       {20, 150, 250},
       ((0.5f * wt3 + 0.25f * w1 + 0.15f * w1 + 0.1f * w1) * 0.6f + 0.4f * w1) * 10},
  };
  for (const row_case& r : rows) {
    SCOPED_TRACE(r.what);
    fixture f(classifier_set({"Town"}, {"rome,\n"}));
    set_relevancy_mode_concepts_context(f.ctx, 2);
    std::string text;
    for (uint32_t w = 0; w < r.words; ++w) {
      if (w != 0) text += ' ';
      text += std::find(r.at.begin(), r.at.end(), w) != r.at.end() ? "rome" : "w";
    }
    ASSERT_EQ(f.run(text), r.at.size());
    for (uint32_t i = 0; i < r.at.size(); ++i)
      EXPECT_NEAR(get_match_score_concepts_result(i, f.result), r.score, 1e-5);
    // Kept only strictly above the threshold.
    set_apply_thresholds_concepts_context(f.ctx, 1);
    set_threshold_concepts_context(f.ctx, "Town", get_match_score_concepts_result(0, f.result));
    f.run(text);
    EXPECT_EQ(f.result->count, 0u);
  }
}

// Rendering: the list block after the head, then the document with each
// taggable result replaced by its tag (a key is tagged once; a result
// inside a recorded span is not), under plain and XML formats.
int list_info(d_string* out, const char*, const char*, const char* info, float, int, uint32_t,
              const char*, const char*, const char*, void*) {
  copy_d_string(out, info);
  return 1;
}
int bracket_tag(d_string* out, const char* name, const char* text, const char*, float, uint32_t,
                uint32_t, int, uint32_t, const char*, const char*, const char*, void*) {
  copy_d_string(out, (std::string("[") + name + ":" + text + "]").c_str());
  return 1;
}

TEST(ConceptsOutput, ListBlockAndInlineTags) {
  struct row_case {
    uint32_t format;
    std::string document, expected;
  };
  const row_case rows[] = {
      {0, "bob met rome and rome and paris",
       "\n<Person>bob</Person>\n<City>rome; paris</City>\n"
       "[Person:bob] met [City:rome] and rome and [City:paris]"},
      {2, "<?xml version=\"1.0\"?>\n<doc>bob in rome</doc>",
       "<?xml version=\"1.0\"?>\n<doc>\n<Person>bob</Person>\n<City>rome</City>\n"
       "[Person:bob] in [City:rome]</doc>"},
  };
  for (const row_case& r : rows) {
    SCOPED_TRACE(r.document);
    fixture f(classifier_set({"City", "Person"}, {"rome,\nparis,\n", "bob,\n"}));
    f.ctx->format = r.format;
    set_list_all_concepts_context(f.ctx, 1);
    set_tag_all_concepts_context(f.ctx, 1);
    set_default_list_renderer_concepts_context(f.ctx, list_info);
    set_default_tag_renderer_concepts_context(f.ctx, bracket_tag);
    std::string text = r.document;
    f.run(text);
    d_string* out = new_d_string(64);
    EXPECT_EQ(text_process_concepts_result(out, r.document.c_str(), f.set, f.ctx, f.work, f.result),
              2u);
    EXPECT_EQ(std::string(out->buf, out->length), r.expected);
    free_d_string(out);
  }
}

TEST(ConceptsOutput, WriterAndDumps) {
  fixture f(classifier_set({"City", "Person"}, {"rome,big\nparis,\n", "bob,\n"}));
  set_list_all_concepts_context(f.ctx, 1);
  set_tag_all_concepts_context(f.ctx, 1);
  d_string* out = new_d_string(64);
  dump_records_concepts_result(out, f.set, f.result);
  EXPECT_STREQ(out->buf, "END\n");  // nothing extracted yet
  const std::string document = "bob met rome and rome and paris";
  f.run(document);
  EXPECT_EQ(write_tagged_concepts_result(out, document.c_str(), f.set, f.ctx, f.work, f.result),
            1u);
  EXPECT_EQ(std::string(out->buf),
            "<City>big; </City>\n<Person>bob</Person> met <City>rome</City> "
            "and <City>rome</City> and <City>paris</City>");
  dump_concepts_result(out, f.set, f.work, f.result);
  EXPECT_EQ(std::string(out->buf),
            "NB_RESULT=4\nSTRING=bob^TYPE=Person^INFO=NULL^START=0^END=2^IS_RELATION=0"
            "\nSTRING=rome^TYPE=City^INFO=big^START=8^END=11^IS_RELATION=0"
            "\nSTRING=rome^TYPE=City^INFO=big^START=17^END=20^IS_RELATION=0"
            "\nSTRING=paris^TYPE=City^INFO=NULL^START=26^END=30^IS_RELATION=0");
  dump_records_concepts_result(out, f.set, f.result);
  EXPECT_EQ(std::string(out->buf),
            "RECORD: 0\n\tTYPE: Person\n\tINFO: \n\tNB_MATCHES: 1\n\tMATCH: 0-2\n"
            "RECORD: 1\n\tTYPE: City\n\tINFO: big\n\tNB_MATCHES: 2\n\tMATCH: 8-11\n"
            "\tMATCH: 17-20\n"
            "RECORD: 2\n\tTYPE: City\n\tINFO: \n\tNB_MATCHES: 1\n\tMATCH: 26-30\nEND\n");
  free_d_string(out);
}

TEST(ConceptsOutput, FileExtractionRendersThenOrdersByScore) {
  fixture f(classifier_set({"City", "Person"}, {"rome,\n", "bob,\n"}));
  set_list_all_concepts_context(f.ctx, 1);
  set_tag_all_concepts_context(f.ctx, 1);
  set_default_list_renderer_concepts_context(f.ctx, list_info);
  set_default_tag_renderer_concepts_context(f.ctx, bracket_tag);
  set_compute_relevancy_concepts_context(f.ctx, 1);
  set_order_by_relevancy_concepts_context(f.ctx, 1);
  const std::string path = vizev_testing::temp_path("concepts_file.txt");
  ASSERT_TRUE(stream_bytes::write_file(path, "bob saw rome and rome"));
  d_string* out = new_d_string(64);
  EXPECT_EQ(extract_file_concepts(f.result, out, path.c_str(), f.set, f.ctx, f.work), 3u);
  std::remove(path.c_str());
  // Rendered in text order; then ordered by score (rome twice).
  EXPECT_EQ(std::string(out->buf),
            "\n<Person>bob</Person>\n<City>rome</City>\n[Person:bob] saw [City:rome] and rome");
  EXPECT_EQ(f.result->ordered_by_relevancy, 1);
  EXPECT_EQ(f.rows(), (strings{"City:rome@8-11", "City:rome@17-20", "Person:bob@0-2"}));
  recording_handler rec;
  EXPECT_EQ(extract_file_concepts(f.result, out, path.c_str(), f.set, f.ctx, f.work), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, path + ": cannot open file\n"));
  free_d_string(out);
}

// A tagger concept set: the text is tagged and its concept rules give
// "NP" results with their phrase texts and spans.
TEST(ConceptsExtract, TaggerConceptSetGivesNounPhrases) {
  const std::string dic = vizev_testing::temp_path("tagger_concepts.dic");
  const std::string rules = vizev_testing::temp_path("tagger_concepts.rules");
  ASSERT_TRUE(
      stream_bytes::write_file(dic, "the,0:DT\nbig,0:JJ\ndog,0:NN\nsaw,0:VB\na,0:DT\ncat,0:NN\n"));
  ASSERT_TRUE(stream_bytes::write_file(rules, ":DT/:JJ/:NN,1\n:DT/:NN,1\n"));
  hntagger_build_config config;
  config.dic = dic.c_str();
  hntagger* tagger = new_hntagger();
  tagger->dic = build_hntagger_build(config);
  ASSERT_NE(tagger->dic, nullptr);
  ++tagger->dic->refcount;
  tokenizer_o* words = new_from_charset_tokenizer_o("[a-z]");
  set_tokenizer_hntagger(tagger, words);
  tagger->concepts = build_hntagger_concept(rules.c_str(), tagger);
  ASSERT_NE(tagger->concepts, nullptr);
  ++tagger->concepts->refcount;
  std::remove(dic.c_str());
  std::remove(rules.c_str());
  fixture f(new_tagger_concepts(tagger));
  ASSERT_NE(f.result, nullptr);
  EXPECT_EQ(f.run("the big dog saw a cat"), 2u);
  EXPECT_EQ(f.rows(), (strings{"NP:the big dog@0-10", "NP:a cat@16-20"}));
  EXPECT_EQ(get_nb_nested_concepts_result(f.result), 0u);
  // A phrase's tags and analyses are those of its tokens.
  d_string* tag = new_d_string(8);
  d_string* info = new_d_string(8);
  EXPECT_EQ(get_match_tag_info_concepts_result(tag, info, 1, f.result), 1);
  EXPECT_STREQ(tag->buf, "DT NN");
  EXPECT_STREQ(info->buf, "a cat");
  EXPECT_EQ(get_match_tag_info_concepts_result(tag, info, 0, f.result), 1);
  EXPECT_STREQ(tag->buf, "DT JJ NN");
  EXPECT_EQ(get_match_tag_info_concepts_result(tag, info, 2, f.result), 0);
  EXPECT_STREQ(tag->buf, "");
  free_d_string(tag);
  free_d_string(info);
}

TEST(ConceptsExtract, StringMappingMapsSpansBackToTheInput) {
  fixture f(classifier_set({"City"}, {"new/york,\nboston,\n"}));
  f.ctx->string_mapping = concepts_fixture::mapping_of("NYC,New York\n");
  EXPECT_EQ(f.run("to NYC"), 1u);
  EXPECT_EQ(f.result->offsets_mapped, 1);
  EXPECT_EQ(f.rows(), (strings{"City:NYC@3-5"}));
  // No replacement: the matcher's offsets, nothing mapped.
  EXPECT_EQ(f.run("to Boston"), 1u);
  EXPECT_EQ(f.result->offsets_mapped, 0);
  EXPECT_EQ(f.rows(), (strings{"City:Boston@3-8"}));
}

TEST(ConceptsExtract, XmlPreparation) {
  concepts_context* c = new_concepts_context();
  tx_work_context* w = new_tx_work_context();
  d_string* out = new_d_string(8);
  set_format_concepts_context(c, "xml");
  add_field_concepts_context(c, "b");
  std::string text = "<a><b>xy</b>zz</a>";
  prepare_text_concepts(out, text.data(), c, w);
  EXPECT_EQ(std::string(out->buf, out->length), "      xy $        ");
  EXPECT_EQ(get_d_int(w->field_spans, 0), 6);
  EXPECT_EQ(get_d_int(w->field_spans, 1), 8);
  clear_fields_concepts_context(c);
  text = "<p>ab</p>";
  prepare_text_concepts(out, text.data(), c, w);
  EXPECT_EQ(std::string(out->buf, out->length), "   ab$   ");
  set_format_concepts_context(c, "html");
  text = "<i>ab</i>";
  prepare_text_concepts(out, text.data(), c, w);
  EXPECT_EQ(std::string(out->buf, out->length), "   ab    ");
  EXPECT_EQ(text, "   ab    ");  // blanked in place
  free_d_string(out);
  free_tx_work_context(w, 0);
  free_concepts_context(c, 0);
}

// XML fields tagged with their concepts: each named element gets a line
// per match after its content, under its output name or its own; the
// output reads back as XML; a text that does not parse is copied.
TEST(ConceptsExtract, XmlFieldsTaggedWithTheirConcepts) {
  fixture f(
      classifier_set({"City", "Person"}, {"paris,\nnew/york,\na<b,\n", "john,\n"}, "[a-zA-Z/<]"));
  const char* names[] = {"title", "doc/body", "note", "missing"};
  const char* outputs[] = {"", "place", nullptr, "x"};
  d_string* out = new_d_string(8);
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doc id=\"7\"><title>John in Paris</title>"
      "<body>New York and<b>paris</b>Paris</body><note><![CDATA[a<b]]></note></doc>";
  ASSERT_EQ(
      tag_xml_fields_concepts(out, f.set, f.ctx, f.work, f.result, xml.c_str(), 4, names, outputs),
      1);
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<doc id=\"7\">\n"
      "<title>\nJohn in Paris\n<title>John</title>\n<title>Paris</title>\n</title>\n"
      "<body>\nNew York and\n<b>\nparis\n</b>\nParis\n"
      "<place>New York</place>\n<place>Paris</place>\n</body>\n"
      "<note>\na&lt;b\n<note>a&lt;b</note>\n</note>\n"
      "</doc>\n";
  EXPECT_EQ(std::string(out->buf, out->length), expected);
  // The output is XML again: its title element holds the two lines.
  xml_reader* reader = new_xml_reader();
  xml_builder* builder = new_xml_builder();
  ASSERT_EQ(parse_xml_reader(reader, out->buf, builder), 1);
  EXPECT_EQ(element_count_xml_reader(
                reader, child_by_name_xml_reader(reader, root_xml_reader(reader), "title")),
            2u);
  free_xml_builder(builder, 0);
  free_xml_reader(reader, 0);
  // No declaration in the document: version 1.0 alone; no element named.
  ASSERT_EQ(tag_xml_fields_concepts(out, f.set, f.ctx, f.work, f.result, "<a>Paris</a>", 0, nullptr,
                                    nullptr),
            1);
  EXPECT_EQ(std::string(out->buf), "<?xml version=\"1.0\"?>\n<a>\nParis\n</a>\n");
  const std::string broken = "<a><b>Paris</a>";
  ASSERT_EQ(tag_xml_fields_concepts(out, f.set, f.ctx, f.work, f.result, broken.c_str(), 1, names,
                                    outputs),
            1);
  EXPECT_EQ(std::string(out->buf), broken);
  free_d_string(out);
}

TEST(ConceptsExtract, WarmRunsAllocateNothing) {
  fixture f(classifier_set({"City", "Person"}, {"paris,capital\nnew/york,\n", "john,\n"}));
  const std::string text = "John went from Paris to New York, and John came back to Paris.";
  for (int i = 0; i < 3; ++i) f.run(text);
  vizev_testing::failing_allocator counter(0);
  for (int i = 0; i < 1000; ++i) f.run(text);
  EXPECT_EQ(counter.calls(), 0u);
  EXPECT_EQ(f.result->count, 5u);
}

}  // namespace

namespace {

// A UTF-8 text for a tagger of Latin-1 words goes through the tagger's
// UTF-8 road when the options' encoding is UTF-8: "café" (é two bytes) is
// the tagger's "caf\xe9", and the phrase's bytes are the UTF-8 text's,
// counted by hand (t h e _ c a f é: bytes 0 to 8). Read as bytes, the
// same text has no noun: no phrase.
TEST(ConceptsExtract, TaggerConceptSetReadsUtf8TextsThroughTheUtf8Road) {
  const std::string dic = vizev_testing::temp_path("tagger_utf8.dic");
  const std::string rules = vizev_testing::temp_path("tagger_utf8.rules");
  ASSERT_TRUE(stream_bytes::write_file(dic, "the,0:DT\ncaf\xe9,0:NN\n"));
  ASSERT_TRUE(stream_bytes::write_file(rules, ":DT/:NN,1\n"));
  hntagger_build_config config;
  config.dic = dic.c_str();
  hntagger* tagger = new_hntagger();
  tagger->dic = build_hntagger_build(config);
  ASSERT_NE(tagger->dic, nullptr);
  ++tagger->dic->refcount;
  set_tokenizer_hntagger(tagger, new_from_charset_tokenizer_o("[a-z\xe9]"));
  tagger->concepts = build_hntagger_concept(rules.c_str(), tagger);
  ASSERT_NE(tagger->concepts, nullptr);
  ++tagger->concepts->refcount;
  std::remove(dic.c_str());
  std::remove(rules.c_str());
  fixture f(new_tagger_concepts(tagger));
  ASSERT_NE(f.result, nullptr);
  EXPECT_EQ(f.run("the caf\xc3\xa9"), 0u);
  ASSERT_NE(set_encoding_tx_context(f.ctx->tx, "utf-8"), 0);
  EXPECT_EQ(f.run("the caf\xc3\xa9"), 1u);
  EXPECT_EQ(f.rows(), (strings{"NP:the caf\xc3\xa9@0-8"}));
}

}  // namespace
