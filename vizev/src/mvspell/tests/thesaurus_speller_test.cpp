// Tests of the thesaurus speller: the variation check over a small
// synonym-set thesaurus and phrase list, the user additions, the file form
// and its refusals (including the term information table that shares its
// type code).
#include "mvspell/thesaurus_speller.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvqa/hterm_info.h"
#include "mvspell/multi_speller.h"
#include "mvspell/query_spelling.h"
#include "mvspell/thread_speller.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/ref_count.h"
#include "mvthsrs/thesaurus/thesaurus.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/prefix_cuts.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;
using vizev_testing::temp_path;

// ASSERT_TRUE leaves just this helper when it fails, so the calling test goes on and then fails
// again where it uses the file.
void write_text(const std::string& path, const std::string& text) {
  ASSERT_TRUE(stream_bytes::write_file(path, text)) << path;
}

// Synonym sets in the manner of a lexical database: each word lists the
// other members of its set.
thsrs_speller* fixture() {
  // Lookups go from the first word of a pair to its list and not back: "film" offers "movie", but
  // "movie" and "large" have no entry of their own here. The cases below therefore put the word
  // with an entry in the query and its synonym in the phrase list.
  const std::vector<std::pair<std::string, std::string>> entries = {{"automobile", "motorcar,car"},
                                                                    {"car", "automobile,motorcar"},
                                                                    {"big", "large,huge"},
                                                                    {"colour", "color"},
                                                                    {"film", "movie,picture"}};
  thesaurus* t = compile_thesaurus(entries, '|', '\n', nullptr);
  const std::string phrases = temp_path("thsp_phrases.txt");
  // The last two phrases differ by one leading word. With five neighbours on each side, a window
  // that ends at the checked token holds at most six words, so the six-word phrase can match there
  // and the seven-word one cannot.
  write_text(phrases,
             "car/park,1\nbig/apple,1\nlarge/apple,1\nmovie/star,1\n"
             "two/three/four/five/six/car,1\none/two/three/four/five/six/car,1\n");
  classifier* c = new_string_classifier(phrases.c_str(), ',', 1);
  // The classifier has been built by now and answers without the file, so the temporary file can
  // go at once.
  std::remove(phrases.c_str());
  // The speller takes one count of the thesaurus and one of the classifier, so freeing the speller
  // is the sole clean-up a test owes for this fixture.
  return new_thsrs_speller_from_parts(t, c);
}

// A default variation stands for "nothing found". The check leaves its outputs alone when it
// returns 0, so the zeros and the empty text set here are what such a case compares equal to.
struct variation {
  int found = 0;
  std::string text;
  uint32_t first = 0, last = 0;
  bool operator==(const variation&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints both sides of a failed
// EXPECT_EQ with it, so it has to live in the same namespace as the type.
std::ostream& operator<<(std::ostream& os, const variation& v) {
  return os << v.found << " '" << v.text << "' " << v.first << "-" << v.last;
}

variation check(const char* query, const thsrs_speller* ts) {
  // Only ASCII letters form tokens; blanks and punctuation separate them. The positions expected
  // below count these tokens from 0.
  tokenizer_o* tk = new_from_charset_tokenizer_o("[A-Za-z]");
  sentence* s = new_sentence();
  tokenize_sentence(s, query, tk);
  variation v;
  v.found = find_variation_thsrs_speller(&v.text, &v.first, &v.last, s, ts);
  // The sentence is released before the tokenizer because its release still takes the tokenizer as
  // an argument.
  free_sentence(s, tk, 0);
  free_tokenizer_o(tk, 0);
  return v;
}

void expect_cases(const thsrs_speller* ts) {
  // Each row gives the result, the phrase and the first and last token, both inclusive. In "where
  // is the automobile park" the token is number 3 and its window starts at 0, so the text tried is
  // "where/is/the/car/park" and words 3 to 4 match. In the seven-word query the token is number 6
  // and the window starts at 1, so the match on window words 0 to 5 is reported as tokens 1 to 6.
  const std::vector<std::pair<const char*, variation>> cases = {
      {"where is the automobile park", {1, "car park", 3, 4}},
      // First token: the candidate begins with the token itself.
      {"automobile park", {1, "car park", 0, 1}},
      {"famous film star", {1, "movie star", 1, 2}},
      // "big apple" is itself a phrase: no variation although "large apple" is one too.
      {"the big apple", {0, "", 0, 0}},
      // Five neighbours on the left take part ...
      {"two three four five six automobile", {1, "two three four five six car", 0, 5}},
      // ... a phrase that needs a sixth is not found (the five-word one is).
      {"one two three four five six automobile", {1, "two three four five six car", 1, 6}},
      {"automobile repair", {0, "", 0, 0}},
      {"", {0, "", 0, 0}},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(check(query, ts), want) << query;
}

std::string written(const thsrs_speller* ts) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  EXPECT_EQ(write_thsrs_speller(f, ts), 1);
  // A memory stream sets buffer and size when it is flushed or closed, so they may be read from
  // here on and not before. The buffer then belongs to the caller and is freed below.
  fclose_file(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

thsrs_speller* read_bytes(const std::string& bytes) {
  // The stream is opened for reading alone, so dropping the const does not let the string be
  // changed. It reads straight from the string's storage and is closed before the function
  // returns.
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  thsrs_speller* ts = read_thsrs_speller(f);
  fclose_file(f);
  return ts;
}

// The four bytes of v in the order the host stores them, for building file headers by hand.
std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(ThesaurusSpeller, VariationsConfirmedByPhrases) {
  thsrs_speller* ts = fixture();
  ASSERT_NE(ts, nullptr);
  expect_cases(ts);
  free_thsrs_speller(ts, 0);
}

TEST(ThesaurusSpeller, TextFormGivesByteOffsets) {
  thsrs_speller* ts = fixture();
  tokenizer_o* tk = new_from_charset_tokenizer_o("[A-Za-z]");
  std::string out;
  uint32_t start = 0, end = 0;
  const char* text = "find  automobile  park!";
  // The two blanks between the words put "automobile" at bytes 6 to 15 and "park" at 18 to 21, so
  // start is 6 and end is 21. The sixteen bytes between them include the double blank, which the
  // proposed phrase does not keep.
  EXPECT_EQ(find_variation_text_thsrs_speller(&out, &start, &end, text, tk, ts), 1);
  EXPECT_EQ(out, "car park");
  // The end is the offset of the last byte, as for the sentence's tokens.
  EXPECT_EQ(std::string(text + start, end - start + 1), "automobile  park");
  free_tokenizer_o(tk, 0);
  free_thsrs_speller(ts, 0);
}

TEST(ThesaurusSpeller, UserVariationsAndPhrases) {
  thsrs_speller* ts = fixture();
  const std::string thes = temp_path("thsp_user.thes"), phr = temp_path("thsp_user.phr");
  write_text(thes, "lorry,truck\n");
  write_text(phr, "truck/stop,1\ncolor/tv,1\n");
  // The two queries lack different things: "lorry" has no thesaurus entry yet, while "colour"
  // already offers "color" but no phrase "color/tv" is known. The additions below supply one each,
  // so both files are shown to take effect.
  EXPECT_EQ(check("lorry stop", ts), variation{});
  EXPECT_EQ(check("colour tv", ts), variation{});
  EXPECT_EQ(add_user_thsrs_thsrs_speller(ts, thes.c_str()), 1);
  EXPECT_EQ(set_user_phrases_thsrs_speller(ts, phr.c_str()), 1);
  EXPECT_EQ(check("lorry stop", ts), (variation{1, "truck stop", 0, 1}));
  EXPECT_EQ(check("colour tv", ts), (variation{1, "color tv", 0, 1}));
  expect_cases(ts);  // the file's phrases are still there
  {
    recording_handler rec;
    const std::string missing = temp_path("thsp_missing");
    EXPECT_EQ(add_user_thsrs_thsrs_speller(ts, missing.c_str()), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open " + missing + ".\n"));
    EXPECT_EQ(set_user_phrases_thsrs_speller(ts, missing.c_str()), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, missing + ": cannot open file\n"));
    // The missing file is noticed before the stored classifier is touched, so a failed call does
    // not cost the speller its user phrases.
    EXPECT_NE(ts->user_phrases, nullptr);  // the earlier ones stay
  }
  std::remove(thes.c_str());
  std::remove(phr.c_str());
  free_thsrs_speller(ts, 0);
}

TEST(ThesaurusSpeller, FileRoundTripAndLoader) {
  thsrs_speller* ts = fixture();
  const std::string bytes = written(ts);
  thsrs_speller* back = read_bytes(bytes);
  ASSERT_NE(back, nullptr);
  expect_cases(back);
  free_thsrs_speller(back, 0);

  const std::string path = temp_path("thsp.bin");
  {
    checked_save save(path.c_str());
    ASSERT_NE(save.stream(), nullptr);
    // The prefix is followed by the form's own type word, so the type stands in this file twice,
    // at bytes 4 and 8.
    write_u32(save.stream(), 106);
    write_u32(save.stream(), THSRS_SPELLER_TYPE);
    ASSERT_EQ(write_thsrs_speller(save.stream(), ts), 1);
    ASSERT_EQ(save.commit(), 1);
  }
  thsrs_speller* loaded = load_thsrs_speller(path.c_str());
  ASSERT_NE(loaded, nullptr);
  expect_cases(loaded);
  free_thsrs_speller(loaded, 0);

  recording_handler rec;
  // The body is a valid thesaurus speller and just the prefix names another type, so the refusal
  // can come from the prefix check alone.
  write_text(path, u32(106) + u32(THREAD_SPELLER_TYPE) + bytes);
  EXPECT_EQ(load_thsrs_speller(path.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type in " + path + ".\n"));
  std::remove(path.c_str());
  EXPECT_EQ(load_thsrs_speller(path.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open " + path + ".\n"));
  free_thsrs_speller(ts, 0);
}

TEST(ThesaurusSpeller, RefusesOtherTypesVersionsAndTruncations) {
  thsrs_speller* ts = fixture();
  const std::string bytes = written(ts);
  {
    recording_handler rec;
    // Bytes 0 to 3 hold the type and bytes 4 to 7 the version. Each of the two calls replaces one
    // of them and leaves the rest intact, so each message has a single possible cause.
    EXPECT_EQ(read_bytes(u32(7) + bytes.substr(4)), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type.\n"));
    EXPECT_EQ(read_bytes(bytes.substr(0, 4) + u32(2) + bytes.substr(8)), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version.\n"));
  }
  auto r = prefix_cuts::check(
      bytes, [](FILE* f) { return read_thsrs_speller(f); },
      [](thsrs_speller* x) { free_thsrs_speller(x, 0); }, true, 60);
  // The complete form has to be accepted too; otherwise a reader that refuses everything would
  // pass the check on the shortened ones.
  EXPECT_TRUE(r.whole_accepted);
  prefix_cuts::expect_all_refused(r);
  free_thsrs_speller(ts, 0);
}

// The term information table of question answering has the same type code
// and version: each reader refuses the other's file.
TEST(ThesaurusSpeller, TermInformationTableCrossRefusal) {
  alph_o* a = new_string_alph_o(10);
  // The test's own count on the alphabet, given back by release_alph_o at the end.
  ++a->refcount;
  hterm_info* info = build_hterm_info(a);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  ASSERT_EQ(write_hterm_info(f, info), 1);
  fclose_file(f);
  const std::string table(buffer, size);
  std::free(buffer);
  thsrs_speller* ts = fixture();
  const std::string ours = written(ts);
  // With equal type and version words the header check cannot tell the two files apart. The
  // refusals below then depend on what follows byte 8, and the test would prove nothing if this
  // did not hold.
  ASSERT_EQ(table.substr(0, 8), ours.substr(0, 8));
  recording_handler rec;
  EXPECT_EQ(read_bytes(table), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type.\n"));
  // Without clearing, the error recorded for the first reader would satisfy the check on the
  // second.
  rec.clear();
  f = fmemopen(const_cast<char*>(ours.data()), ours.size(), "rb");
  EXPECT_EQ(read_hterm_info(f), nullptr);
  fclose_file(f);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  free_thsrs_speller(ts, 0);
  free_hterm_info(info, 0);
  release_alph_o(a, 0);
}

TEST(ThesaurusSpeller, CountsAndOwners) {
  thsrs_speller* ts = fixture();
  // Two holders are simulated by setting the count by hand. The call with owner 5 stops at the
  // owner test, before the count is touched; the next one takes it from 2 to 1 and the last one
  // frees the record.
  ts->refcount = 2;
  free_thsrs_speller(ts, 5);  // another owner: nothing
  EXPECT_EQ(ts->refcount, 2);
  free_thsrs_speller(ts, 0);
  EXPECT_EQ(ts->refcount, 1);
  free_thsrs_speller(ts, 0);
}

// A variation found by the thread speller's thesaurus speller is the
// multi speller's correction 0; the thread speller's corrections follow.
TEST(ThesaurusSpeller, LeadsTheMultiSpellersCorrections) {
  const std::string predefined = temp_path("thsp_predefined.txt");
  write_text(predefined, "teh,the\n");
  // With neither engine present, corrections can come from the predefined list or from the
  // thesaurus speller alone, which keeps the expected rows short.
  thread_speller* ts = new_thread_speller(nullptr, nullptr);
  ts->predefined = new_string_classifier(predefined.c_str(), ',', 0);
  // The thread speller's count on the classifier, which free_thread_speller gives back.
  ref_take(ts->predefined->refcount);
  std::remove(predefined.c_str());
  thread_speller* mains[] = {ts};
  const int32_t langs[] = {2};
  multi_speller* ms = new_multi_speller_from_parts(1, nullptr, mains, nullptr, langs, nullptr);
  tokenizer_o* tk = new_from_charset_tokenizer_o("[A-Za-z]");
  speller_check_context* ctx = new_speller_check_context();
  auto correct = [&](const char* text) {
    sentence* s = new_sentence();
    tokenize_sentence(s, text, tk);
    query_spelling out;
    // Words shorter than 100 bytes are accepted unless predefined.
    const uint32_t n =
        correct_multi_speller(&out, s, text, ms, 1, 2, nullptr, 1, 100, 0, 0, ctx, nullptr);
    free_sentence(s, tk, 0);
    EXPECT_EQ(n, out.nb_corrections);
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < out.nb_corrections; ++i) {
      // A row reads "first-last start-end suggestion", the first pair in tokens and the second in
      // bytes. For "teh automobile park", "automobile" starts at byte 4 and "park" ends at byte
      // 18, hence "4-18 car park".
      std::string first;
      suggestion_query_spelling(&first, i, 0, &out);
      rows.push_back(std::to_string(first_token_query_spelling(i, &out)) + "-" +
                     std::to_string(last_token_query_spelling(i, &out)) + " " +
                     std::to_string(start_query_spelling(i, &out)) + "-" +
                     std::to_string(end_query_spelling(i, &out)) + " " + first);
    }
    return rows;
  };
  using rows = std::vector<std::string>;
  // No thesaurus speller is attached yet, so the predefined "teh" is the one correction. The same
  // query is repeated below to show what attaching it adds.
  EXPECT_EQ(correct("teh automobile park"), (rows{"0-1 0-2 the"}));
  ts->thsrs = fixture();
  ref_take(ts->thsrs->refcount);
  EXPECT_EQ(correct("teh automobile park"), (rows{"1-2 4-18 car park", "0-1 0-2 the"}));
  // "big/apple" is a known phrase already, so the thesaurus speller stays silent and the
  // predefined correction moves back to index 0.
  EXPECT_EQ(correct("teh big apple"), (rows{"0-1 0-2 the"}));
  free_speller_check_context(ctx, 0);
  free_tokenizer_o(tk, 0);
  free_multi_speller(ms, 0);
}

}  // namespace
