// vqx text: lines read into context batches (words, marks as skips, form
// codes), concept matches written as marks, and a build over documents
// with a concept set whose concept search finds what extraction finds.
#include "mvix/vix/vix_vqx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvix/coll_context/coll_context.h"
#include "mvix/search/question_search.h"
#include "mvix/search/search_context.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/search_request_harness.h"
#include "mvix/tests/vqx_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_sources.h"
#include "mvqa/qa_answers.h"
#include "mvqa/qa_request.h"
#include "mvqa/term_list.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/wordnet_glosses.h"

namespace {

struct dict_holder {
  vix_alph* d = new_vix_alph();
  ~dict_holder() { release_vix_alph(d, 0); }
  dict_holder() = default;
  dict_holder(const dict_holder&) = delete;
  dict_holder& operator=(const dict_holder&) = delete;
};

using batch_own = std::unique_ptr<vix_context_batch, free_fn<free_vix_context_batch>>;

// The batch's text and its skip line, after a write and read of its record.
std::string read_line(const char* line, size_t length, uint32_t level, vix_alph* dict,
                      uint32_t* position) {
  batch_own b(new_vix_context_batch());
  b->level = level;
  if (!read_vqx_line_vix(b.get(), line, length, dict, position)) return "(refused)";
  std::string record;
  const size_t n = write_vix_context_batch(record, b.get());
  batch_own back(new_vix_context_batch());
  if (read_record_vix_context_batch(back.get(), reinterpret_cast<const uint8_t*>(record.data()),
                                    n) != 1)
    return "(record refused)";
  std::string out;
  skips_text_vix_context_batch(out, back.get(), dict);
  return out;
}

TEST(VixVqx, LinesReadIntoBatches) {
  struct row {
    const char* line;
    uint32_t level;
    const char* expected;
  } rows[] = {
      {"John/went/to/SKIP2/CITY_/New/York", 4,
       "John went to New York\n/John/went/to/SKIP2/CITY_/New/York"},
      // Level 3 keeps no forms.
      {"John/went/to/SKIP2/CITY_/New/York", 3,
       "john went to new york\n/john/went/to/SKIP2/CITY_/new/york"},
      // Level 2 keeps no skips.
      {"John/went/to/SKIP2/CITY_/New/York", 2, "john went to new york\n/john/went/to/new/york"},
      // Another spelling is kept as written.
      {"McDonald/SKIP1/PERSON_/MARY", 4, "McDonald MARY\n/McDonald/SKIP1/PERSON_/MARY"},
      // "SKIP" and digits without a tag after it is a word.
      {"SKIP2/x/y", 3, "skip2 x y\n/skip2/x/y"},
      {"SKIP/TAG_/x", 3, "skip tag_ x\n/skip/tag_/x"},
      // Inside an open mark a mark opener and a tag are words.
      {"a/SKIP2/TAG_/SKIP1/OTHER_/b", 4, "a SKIP1 OTHER_ b\n/a/SKIP2/TAG_/SKIP1/OTHER_/b"},
      // Two marks side by side; empty tokens vanish.
      {"//SKIP1/A_/x//SKIP1/B_/y/", 3, "x y\n/SKIP1/A_/x/SKIP1/B_/y"},
      {"", 3, "\n"},
      // Blanks around tokens are not theirs (intake ends a text with one).
      {" a / SKIP1 / T_ /b  ", 3, "a b\n/a/SKIP1/T_/b"},
      // Marks that cover no word or more words than the line holds.
      {"SKIP3/TAG_/a/b", 3, "(refused)"},
      {"a/SKIP0/TAG_/b", 3, "(refused)"},
      {"a/SKIP1/TAG_", 3, "(refused)"},
      {"SKIP99999999999/TAG_/a", 3, "(refused)"},
  };
  for (const row& r : rows) {
    dict_holder dict;
    uint32_t position = 0;
    vizev_testing::recording_handler rec;
    EXPECT_EQ(read_line(r.line, std::strlen(r.line), r.level, dict.d, &position), r.expected)
        << r.line;
    if (std::string(r.expected) == "(refused)")
      EXPECT_TRUE(rec.saw(MV_ERROR, "the vqx output is corrupted\n")) << r.line;
    else
      EXPECT_EQ(rec.count(), 0u) << r.line;
  }
  {
    // A NUL byte inside a word separates it (found by fuzzing: the kept
    // spelling lost its end).
    dict_holder dict;
    uint32_t position = 0;
    EXPECT_EQ(read_line("Mc\0Donald/x", 12, 4, dict.d, &position), "Mc Donald x\n/Mc/Donald/x");
  }
  // Positions rise over the lines of a vdoc; a tag's term keeps its capitals
  // and is a term of its own.
  dict_holder dict;
  uint32_t position = 0;
  batch_own b(new_vix_context_batch());
  b->level = 3;
  ASSERT_EQ(read_vqx_line_vix(b.get(), "a/SKIP1/CITY_/b", 15, dict.d, &position), 1);
  ASSERT_EQ(read_vqx_line_vix(b.get(), "city", 4, dict.d, &position), 1);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(b->positions, (std::vector<uint32_t>{0, 1, 2}));
  ASSERT_EQ(b->nb_skips, 1u);
  EXPECT_STREQ(get_term_vix_alph(dict.d, b->skip_symbols[0]), "CITY_");
  EXPECT_NE(b->skip_symbols[0], b->ids[2]);
  EXPECT_EQ(is_vqx_tag("A_B_", 4), 1);
  EXPECT_EQ(is_vqx_tag("A_b_", 4), 0);
  EXPECT_EQ(is_vqx_tag("AB", 2), 0);
}

TEST(VixVqx, ConceptMatchesWrittenAsMarks) {
  vqx_fixture::extraction x(concepts_fixture::classifier_set(
      {"City", "Person", "first name"},
      {"paris,\nnew/york,\nyork,\nrome,\n", "john,\nmary,\n", "ann/lee,\n"}));
  uint32_t marks = 0;
  struct row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"John went from Paris to New York.\nMary stayed in Rome",
       "SKIP1/PERSON_/John/went/from/SKIP1/CITY_/Paris/to/SKIP2/CITY_/New/York\n"
       "SKIP1/PERSON_/Mary/stayed/in/SKIP1/CITY_/Rome"},
      // "York" inside the mark of "New York" opens none; a match across a
      // line end is passed over.
      {"New\nYork is not New York", "New\nSKIP1/CITY_/York/is/not/SKIP2/CITY_/New/York"},
      // A word that would open a mark is written in small letters; the
      // name of a concept becomes a tag.
      {"SKIP2 ABC_ here", "skip2/ABC_/here"},
      {"Ann Lee", "SKIP2/FIRST_NAME_/Ann/Lee"},
      {"\n\nnothing here\n", "\n\nnothing/here\n"},
  };
  for (const row& r : rows) EXPECT_EQ(x.vqx(r.text), r.expected) << r.text;
  x.vqx("John went from Paris to New York.\nMary stayed in Rome", &marks);
  EXPECT_EQ(marks, 5u);
  EXPECT_EQ(vqx_tag_of_concept("a-b c"), "A_B_C_");
}

// (document, concept, words) of every occurrence, as a sorted list.
using occurrence = std::tuple<int32_t, std::string, std::string>;

std::vector<occurrence> occurrences_of(const answer_set* as, const vix* index) {
  std::vector<occurrence> out;
  for (uint32_t k = 0; k < as->nb_instances; ++k) {
    std::string words;
    for (size_t i = static_cast<size_t>(as->instance_starts[k]);
         as->instance_terms[i] != QA_LIST_END; ++i) {
      if (!words.empty()) words += ' ';
      words += get_term_vix_alph(index->dict, static_cast<uint32_t>(as->instance_terms[i]));
    }
    for (const answer_record& r : as->occurrences_by_instance[k])
      out.emplace_back(r[1], as->answer_names[static_cast<size_t>(r[2])], words);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The same found by extraction over each text on its own: the match's
// words in small letters.
std::vector<occurrence> extracted(vqx_fixture::extraction& x, const std::vector<std::string>& texts,
                                  const std::vector<int32_t>& vdoc_of_text) {
  std::vector<occurrence> out;
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(16)), text(new_d_string(16));
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string copy = texts[i];
    extract_concepts(x.result, copy.data(), x.set, x.ctx, x.work);
    for (uint32_t m = 0; m < get_nb_matches_concepts_result(x.result); ++m) {
      get_match_name_concepts_result(name.get(), m, x.set, x.result);
      get_match_text_concepts_result(text.get(), m, x.result);
      std::string words;
      for (const std::string& w : wordnet_glosses::words_of(text->buf))
        words += (words.empty() ? "" : " ") + w;
      out.emplace_back(vdoc_of_text[i], vqx_tag_of_concept(name->buf), words);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A concept search over the contexts that hold word: every concept.
std::vector<occurrence> concept_search(vix* index, const char* word,
                                       search_request_test::context_holder& ch) {
  qa_state* qs = new_qa_state();
  qa_result* answers = new_qa_result();
  qs->status = 2;
  qs->use_concepts = qs->all_concepts = 1;
  qs->term_ids = {1, QA_LIST_END};
  clear_term_slots(qs->slots);
  set_term_slot(qs->slots, 0, 0, word);
  std::vector<occurrence> out;
  if (run_qasearch_vix(answers, qs, index, nullptr, ch.c) == 1)
    out = occurrences_of(answers->answers, index);
  free_qa_result(answers, 0);
  free_qa_state(qs, 0);
  return out;
}

TEST(VixVqx, ConceptSearchFindsWhatExtractionFinds) {
  if (!wordnet_glosses::available()) GTEST_SKIP() << wordnet_glosses::kDataNoun << " missing";
  std::vector<std::string> texts;
  for (const auto& words : wordnet_glosses::documents({"piano", "glacier"}, 900)) {
    std::string t;
    for (const std::string& w : words) t += (t.empty() ? "" : " ") + w;
    texts.push_back(t);
  }
  // Longest matches, so that no two overlap.
  vqx_fixture::extraction x(
      concepts_fixture::classifier_set(
          {"Person", "Place", "Time", "Instrument", "Water", "Plant"},
          {"person,\npeople,\nman,\nwoman,\nsomeone,\n",
           "place,\nregion,\narea,\ncity,\ncountry,\n", "time,\nperiod,\nyear,\nday,\n",
           "keyboard/instrument,\ninstrument,\npiano,\ndrum,\n",
           "water,\nsea,\nice,\nriver,\nlake,\n", "plant,\nflowering/plant,\ntree,\nshrub,\n"}),
      1);
  mvix_test::scratch dir;
  const std::string list = vqx_fixture::write_documents(dir, x, texts);
  for (const char* level : {"3", "4"}) {
    vix* index = vqx_fixture::build_vqx_index(dir, list, level);
    ASSERT_NE(index, nullptr) << level;
    // Each document has its title vdoc then its body vdoc.
    std::vector<int32_t> vdoc_of_text;
    for (size_t i = 0; i < texts.size(); ++i) vdoc_of_text.push_back(static_cast<int32_t>(2 * i));
    ASSERT_EQ(index->docs->nb_vdocs, 2 * texts.size());
    ASSERT_EQ(field_of_vdoc_vix_docs(index->docs, 0), 0u);  // body is field 0
    const std::vector<occurrence> want = extracted(x, texts, vdoc_of_text);
    ASSERT_GT(want.size(), 50u);
    search_request_test::context_holder ch;
    EXPECT_EQ(concept_search(index, "is", ch), want) << level;
    EXPECT_EQ(ch.c->qa_work->contexts_visited, texts.size());
    // Only the contexts holding the word are visited.
    std::vector<occurrence> piano;
    for (const occurrence& o : want)
      if (std::get<0>(o) == vdoc_of_text[std::find_if(texts.begin(), texts.end(),
                                                      [](const std::string& t) {
                                                        return t.rfind("piano is ", 0) == 0;
                                                      }) -
                                         texts.begin()])
        piano.push_back(o);
    ASSERT_FALSE(piano.empty());
    EXPECT_EQ(concept_search(index, "piano", ch), piano);
    // The boolean terms of a vqx field are the document's.
    std::string lang = "xybt-lang-x101x110";
    const uint32_t id = lookup_vix_alph(index->dict, lang.data(), 0, 0, 0, nullptr);
    EXPECT_NE(id, MV_NONE);
    free_vix(index, 0);
  }
  // Without vqx mode the same documents are plain text: no concept.
  vix* plain = vqx_fixture::build_vqx_index(dir, list, "3", 0);
  ASSERT_NE(plain, nullptr);
  search_request_test::context_holder ch;
  EXPECT_TRUE(concept_search(plain, "is", ch).empty());
  free_vix(plain, 0);
}

// Each line of a vqx element is a context of its own whichever XML type
// reads the document (the markup types made the document one line); the
// other fields read a line feed as the markup types always did.
TEST(VixVqx, EachLineOfAnElementIsAContext) {
  mvix_test::scratch dir;
  dir.write("a.xml",
            "<doc><title>first\nsecond</title><body>John/works\n"
            "SKIP1/CITY_/Paris/rests/.\r\n\n</body><lang>e\nn</lang></doc>");
  const std::string list = dir.write("list", dir.path("a.xml") + "\n");
  struct row {
    const char* ext;
    const char* lang;  // the boolean term of the value "e", line feed, "n"
  } rows[] = {{"xml xml", "xybt-lang-x101x32x110"},
              {"xml sgml", "xybt-lang-x101x32x110"},
              {"xml XML", "xybt-lang-x101x10x110"}};
  for (const row& r : rows) {
    vix* index = vqx_fixture::build_vqx_index(dir, list, "3", 1, r.ext);
    ASSERT_NE(index, nullptr) << r.ext;
    ASSERT_EQ(index->docs->nb_vdocs, 2u) << r.ext;
    ASSERT_EQ(field_of_vdoc_vix_docs(index->docs, 0), 0u);  // body
    batch_own b(new_vix_context_batch());
    std::vector<std::string> contexts;
    for (uint32_t c = 0; c < 2 && read_vix_context_batch(b.get(), 0, c, index) == 1; ++c) {
      contexts.emplace_back();
      skips_text_vix_context_batch(contexts.back(), b.get(), index->dict);
    }
    EXPECT_EQ(contexts, (std::vector<std::string>{"john works\n/john/works",
                                                  "paris rests .\n/SKIP1/CITY_/paris/rests/."}))
        << r.ext;
    std::string lang = r.lang;
    EXPECT_NE(lookup_vix_alph(index->dict, lang.data(), 0, 0, 0, nullptr), MV_NONE) << r.ext;
    free_vix(index, 0);
  }
}

TEST(VixVqx, TextThatDoesNotReadStopsTheBuild) {
  mvix_test::scratch dir;
  dir.write("a.xml", "<doc><body>a/SKIP1/CITY_/b</body></doc>");
  dir.write("b.xml", "<doc><body>x/SKIP5/CITY_/y</body></doc>");
  const std::string list = dir.write("list", dir.path("a.xml") + "\n" + dir.path("b.xml") + "\n");
  vizev_testing::recording_handler rec;
  EXPECT_EQ(vqx_fixture::build_vqx_index(dir, list, "3"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "the vqx output is corrupted\n"));
  // No index is left behind.
  for (const char* ext : {".idx", ".toc", ".ctx", ".alph"})
    EXPECT_FALSE(std::ifstream(dir.path(std::string("c") + ext)).good()) << ext;
}

}  // namespace
