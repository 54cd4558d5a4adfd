// Tagging through the tagged document with a small dictionary and a grammar
// tokenizer; the file forms; shared taggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "mvcl/chmap.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_long.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvltk/aut_tokenizer.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/encoding.h"
#include "mvstd/host_fmt.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvtag/multiterm_tokenizer.h"
#include "mvtag/tag_map.h"
#include "mvtag/tagdoc.h"
#include "mvtag/tests/tagger_test_util.h"
#include "mvtkzo/case.h"
#include "mvtkzo/case_semantic_ext.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/host_capture.h"
#include "testing/latin1_semantic.h"
#include "testing/recording_handler.h"

namespace {

// A line is a word and its analyses. An analysis is the number of bytes to cut from the end, the
// text to add and the tag. "went,4go:VBD" cuts four bytes and adds "go". In "limões" the cut of 3
// takes "es" and the second byte of the accented letter, and the added byte completes another
// letter: "limão".
const char kDic[] =
    "the,0:DT\n"
    "a,0:DT\n"
    "cat,0:NN\n"
    "chats,1:NNS,0:VBZ\n"
    "runs,1:VBZ\n"
    "dogs,1:NNS\n"
    "went,4go:VBD\n"
    "lim\u00f5es,3\xa3o:NNS\n"
    "to,0:TO\n"
    "paris,0:NP\n"
    "in,0:IN\n"
    "see,0:VB\n";

// With suffix mode on, the entries serve as word endings. A word that equals an entry is still
// found, which is how "the" gets its tag although it has only three bytes.
const char kSuffixDic[] =
    "the,0:DT\n"
    "ness,0:NN\n"
    "ing,0:VBG\n"
    "ation,0:NN\n"
    "ed,0:VBD;1\n";

using tagger_test::make_tokenizer;
using tagger_test::temp_file;

// Builds a rule-based tagger from dictionary text. The tagger stays null when the dictionary
// cannot be built, so the tests check it before anything else.
struct tagger_fixture {
  explicit tagger_fixture(const char* dic_text, int suffix = 0) {
    const std::string path = temp_file(dic_text);
    hntagger_build_config config;
    // The configuration keeps a pointer into path, so path has to live until the build is done.
    config.dic = path.c_str();
    config.suffix_dic = suffix;
    hntagger_dic* dic = build_hntagger_build(config);
    std::remove(path.c_str());
    if (dic == nullptr) return;
    hntagger* rules = new_hntagger();
    rules->dic = dic;
    // Counts the reference that the rules now hold on the dictionary.
    ++dic->refcount;
    tokenizer_o* tk = make_tokenizer();
    set_tokenizer_hntagger(rules, tk);
    tagger = new_htagger_of_hntagger(rules);
  }
  ~tagger_fixture() { free_htagger(tagger, 0); }
  htagger* tagger = nullptr;
};

// "word/tag/lemma" per token, separated by blanks.
std::string tag_line(const htagger* t, const char* text, htagger_context* c = nullptr) {
  // Owns a context only when the caller gave none. A context that was passed in is left alone, so
  // it can serve several calls.
  std::unique_ptr<htagger_context, free_fn<[](htagger_context* x) { free_htagger_context(x, 0); }>>
      own;
  if (c == nullptr) {
    own.reset(new_htagger_context());
    c = own.get();
  }
  tagdoc* d = tagdoc_new(t);
  const uint32_t n = tagdoc_tag_text(d, text, nullptr, t, c, nullptr, nullptr);
  std::string out;
  d_string* lemma = new_d_string(16);
  for (uint32_t i = 0; i < n; ++i) {
    tagdoc_token_lemma(lemma, d, i);
    if (i) out += ' ';
    // Output tags come without the colon that the tags carry in the dictionary's alphabet: the
    // symbol ":NN" is printed as NN.
    out += std::string(tagdoc_token_text(d, i)) + "/" + tagdoc_token_tag(d, i) + "/" +
           get_d_string(lemma);
  }
  free_d_string(lemma);
  tagdoc_release(d, 0);
  return out;
}

struct tag_case {
  const char* text;
  const char* expected;
};

TEST(Tagger, TagsATableOfSentences) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  // Lemmas show the dictionary rule at work: "runs" with cut 1 gives "run", and "went" gives "go".
  // Words without an analysis keep their own text as lemma.
  const tag_case cases[] = {
      {"the cat runs", "the/DT/the cat/NN/cat runs/VBZ/run"},
      // Several analyses, all of weight 0: the first dictionary tag.
      {"the chats", "the/DT/the chats/NNS/chat"},
      // Capitalised first word goes through the dictionary.
      {"The dogs went", "The/DT/The dogs/NNS/dog went/VBD/go"},
      // Capitalised unknown word mid-sentence: proper noun; known lower-case
      // form mid-sentence also proper noun (no sentence start).
      {"to Zork", "to/TO/to Zork/PN/Zork"},
      {"Zork runs", "Zork/PN/Zork runs/VBZ/run"},
      // Unknown lower-case word: inc; single separators; "=" is inc.
      {"the blorb ; =", "the/DT/the blorb/inc/blorb ;/sep/; =/inc/="},
  };
  for (const tag_case& c : cases) EXPECT_EQ(tag_line(fx.tagger, c.text), c.expected) << c.text;
}

TEST(TaggedDocument, AccessorsPastTheEndAndEmptyText) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  htagger_context* c = new_htagger_context();
  tagdoc* d = tagdoc_new(fx.tagger);
  // The words are at bytes 0-2, 4-6 and 8-8, with inclusive ends, so a one-byte word has equal
  // offsets.
  EXPECT_EQ(tagdoc_tag_text(d, "the cat a", nullptr, fx.tagger, c, nullptr, nullptr), 3u);
  EXPECT_EQ(tagdoc_token_offset(d, 1), 4u);
  EXPECT_EQ(tagdoc_token_end(d, 1), 6u);
  EXPECT_EQ(tagdoc_token_offset(d, 2), tagdoc_token_end(d, 2));  // one byte
  // A second text replaces the first.
  EXPECT_EQ(tagdoc_tag_text(d, "", nullptr, fx.tagger, c, nullptr, nullptr), 0u);
  EXPECT_EQ(tagdoc_count(d), 0u);
  d_string* lemma = new_d_string(8);
  // The buffer is filled first, so the empty string read back below proves that the call cleared
  // it.
  copy_d_string(lemma, "x");
  EXPECT_EQ(tagdoc_token_offset(d, 0), 0u);
  EXPECT_EQ(tagdoc_token_end(d, 0), 0u);
  EXPECT_EQ(tagdoc_token_text(d, 0), nullptr);
  EXPECT_EQ(tagdoc_token_tag(d, 0), nullptr);
  tagdoc_token_lemma(lemma, d, 0);
  EXPECT_STREQ(get_d_string(lemma), "");
  free_d_string(lemma);
  tagdoc_release(d, 0);
  free_htagger_context(c, 0);
}

TEST(Tagger, NumbersUrlsAndShapes) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  EXPECT_EQ(get_encoding_htagger(fx.tagger), 3u);
  EXPECT_EQ(get_first_member_htagger(fx.tagger), fx.tagger->rules);
  // Any tokenizer kind serves as the word tokenizer: a character-set one
  // that keeps "12abc" whole (digit first, then letters: inc).
  htagger_context* c = new_htagger_context();
  // This tokenizer is handed to the one call that follows and is used there in place of the
  // tagger's own. The test keeps it and frees it.
  tokenizer_o* charset = new_from_charset_tokenizer_o("[a-z0-9.,]");
  ASSERT_NE(charset, nullptr);
  tagdoc* d = tagdoc_new(fx.tagger);
  // A blank is not in the character set and ends a token. Comma and full stop are in it, so
  // "1,000.5" stays one token.
  ASSERT_EQ(tagdoc_tag_text(d, "see 1,000.5 12abc", nullptr, fx.tagger, c, charset, nullptr), 3u);
  EXPECT_STREQ(tagdoc_token_tag(d, 1), "digit");
  EXPECT_STREQ(tagdoc_token_tag(d, 2), "inc");
  tagdoc_release(d, 0);
  free_htagger_context(c, 0);
  free_tokenizer_o(charset, 0);
  // Grammar-tokenizer tokens are type 1 (words) or 8 (web addresses).
  EXPECT_EQ(tag_line(fx.tagger, "see 1000"), "see/VB/see 1000/digit/1000");
  EXPECT_EQ(tag_line(fx.tagger, "see http://a.b/c"), "see/VB/see http://a.b/c/url/http://a.b/c");
}

TEST(TagDictionary, SuffixGuessingUsesEndingsOfFourBytesOrMore) {
  tagger_fixture fx(kSuffixDic, 1);
  ASSERT_NE(fx.tagger, nullptr);
  // The length that counts is that of the ending in the dictionary, not of the word: "creation"
  // matches "ation", five bytes. The rules that apply cut 0 bytes, so the lemma is the word
  // itself.
  const tag_case cases[] = {
      {"the kindness", "the/DT/the kindness/NN/kindness"},  // "ness": 4 bytes, used
      {"the running", "the/DT/the running/inc/running"},    // "ing": 3 bytes, not used
      {"the creation", "the/DT/the creation/NN/creation"},
      {"the walked", "the/DT/the walked/inc/walked"},  // 2-byte ending: dropped
  };
  for (const tag_case& c : cases) EXPECT_EQ(tag_line(fx.tagger, c.text), c.expected) << c.text;
}

TEST(TagDictionary, LemmaRulesAndSharedEntries) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  const hntagger_dic* d = fx.tagger->rules->dic;
  std::vector<uint32_t> tags;
  uint32_t entry = 0, entry_a = 0;
  ASSERT_EQ(lookup_hntagger_dic(tags, &entry, "chats", 0, "chats", "chats", 0, d), 2u);
  // The list of tags is closed by the mark 100000001, which the returned count of 2 leaves out.
  EXPECT_EQ(tags.back(), 100000001u);
  std::string lemma;
  // The entry stands for both analyses of "chats", and the tag picks the one whose rule is used:
  // for :NNS one byte is cut, for :VBZ none.
  EXPECT_EQ(lemma_hntagger_dic(lemma, "chats", entry, tag_id_hntagger_dic(d, ":NNS"), d), 1);
  EXPECT_EQ(lemma, "chat");
  EXPECT_EQ(lemma_hntagger_dic(lemma, "chats", entry, tag_id_hntagger_dic(d, ":VBZ"), d), 1);
  EXPECT_EQ(lemma, "chats");
  // A cut longer than the word leaves the word.
  lookup_hntagger_dic(tags, &entry, "went", 0, "went", "went", 0, d);
  // The entry of "went" cuts four bytes, but "we" has only two.
  EXPECT_EQ(lemma_hntagger_dic(lemma, "we", entry, tag_id_hntagger_dic(d, ":VBD"), d), 1);
  EXPECT_EQ(lemma, "we");
  // Cuts and endings are bytes: a cut that leaves half a character leaves
  // the word ("‘ent" once became the bytes E2 "go", not text), one at a
  // character boundary applies, and so does one whose ending finishes the
  // character it cut into ("limões" -> "limão").
  const struct {
    // The dictionary word whose entry supplies the cut and the ending. The rule is then applied to
    // the word field, which may be another word.
    const char* rule;
    const char* tag;
    const char* word;
    const char* lemma;
  } cuts[] = {
      {"went", ":VBD", "\u2018ent", "\u2018ent"},
      {"went", ":VBD", "\u00e9xyz", "\u00e9xyz"},
      {"went", ":VBD", "\u00e9went", "\u00e9go"},
      {"lim\u00f5es", ":NNS", "lim\u00f5es", "lim\u00e3o"},
      {"lim\u00f5es", ":NNS", "limxes", "limxes"},
  };
  // Byte counts decide these cases. The accented "xyz" word has 5 bytes, and a cut of 4 leaves
  // half a letter, so it stays. With "went" after the accent there are 6, the cut leaves the whole
  // letter and "go" is added. In "limxes" the cut of 3 leaves "lim", where the added byte has no
  // first half to complete, so the word stays.
  for (const auto& c : cuts) {
    ASSERT_EQ(lookup_hntagger_dic(tags, &entry, c.rule, 0, c.rule, c.rule, 0, d), 1u) << c.rule;
    EXPECT_EQ(lemma_hntagger_dic(lemma, c.word, entry, tag_id_hntagger_dic(d, c.tag), d), 1);
    EXPECT_EQ(lemma, c.lemma) << c.word;
  }
  // "the" and "a" have the same analyses: one entry.
  lookup_hntagger_dic(tags, &entry, "the", 0, "the", "the", 0, d);
  lookup_hntagger_dic(tags, &entry_a, "a", 0, "a", "a", 0, d);
  // Equal entry numbers show that words with the same analyses share their storage. A change to
  // the entry of one word would therefore show in the others.
  EXPECT_EQ(entry, entry_a);
}

// With twice set, the same tagger is written two times to one stream. The result is empty if a
// write was refused.
std::string write_to_string(htagger* t, int twice) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  int ok = write_htagger(f, t);
  if (twice) ok = ok && write_htagger(f, t);
  // fclose_file also ends the stream's record of shared objects, so the next stream starts afresh.
  fclose_file(f);
  std::string out = ok ? std::string(buf, size) : std::string();
  std::free(buf);
  return out;
}

// The tagger written with a compatibility date and read back; null when
// the write was refused or the read failed.
htagger* round_trip(htagger* t, uint32_t date) {
  set_compatibility_date(date);
  const std::string bytes = write_to_string(t, 0);
  // The date is reset before reading, so the reader has to recognise the layout from the bytes
  // alone.
  set_compatibility_date(0);
  if (bytes.empty()) return nullptr;
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  htagger* back = read_htagger(f);
  fclose_file(f);
  return back;
}

TEST(TaggerFile, EveryDateSelectedLayoutReadsBackWithIdenticalTagging) {
  tagger_fixture sfx(kSuffixDic, 1);
  tagger_fixture plain(kDic);
  ASSERT_NE(sfx.tagger, nullptr);
  ASSERT_NE(plain.tagger, nullptr);
  const char* text = "The kindness went to Paris ; the creation 12 chats";
  // Apart from the first and the final 0, the dates come in pairs of neighbouring days, so that
  // both sides of a change of layout are written. 0 stands for the newest layout.
  const uint32_t dates[] = {20030604, 20030610, 20030611, 20030624, 20030625, 20030730, 20030731,
                            20041226, 20041227, 20080408, 20080409, 20090728, 20090729, 0};
  for (uint32_t date : dates)
    for (htagger* t : {plain.tagger, sfx.tagger}) {
      // The first dictionary layout has no suffix mode.
      if (t == sfx.tagger && date != 0 && date < 20030611) continue;
      // The reference is taken from the tagger that is about to be written, so each of the two
      // taggers is compared with itself.
      const std::string expected = tag_line(t, text);
      set_compatibility_date(date);
      const std::string bytes = write_to_string(t, 0);
      set_compatibility_date(0);
      ASSERT_FALSE(bytes.empty()) << date;
      // Byte 4 holds the tagger's version. It tells only two layouts apart here, although the
      // dates also select among older forms of the parts inside.
      EXPECT_EQ(bytes[4], date != 0 && date < 20090729 ? 4 : 5) << date;
      FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
      htagger* back = read_htagger(f);
      fclose_file(f);
      ASSERT_NE(back, nullptr) << date;
      EXPECT_EQ(tag_line(back, text), expected) << date;
      free_htagger(back, 0);
    }
  // Before 20030604 the rule-based layout has no place in the file.
  vizev_testing::recording_handler rec;
  // The date before the first one in the list above. The write fails as a whole, and
  // write_to_string turns that into an empty string.
  set_compatibility_date(20030603);
  EXPECT_TRUE(write_to_string(plain.tagger, 0).empty());
  // Nor can the first dictionary layout keep a suffix dictionary.
  set_compatibility_date(20030610);
  EXPECT_TRUE(write_to_string(sfx.tagger, 0).empty());
  set_compatibility_date(0);
  // One error for each of the two refused writes.
  EXPECT_EQ(rec.count(0), 2u);
}

TEST(TaggerFile, SharedTaggerIsWrittenOnceAndReadAsOneObject) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  const std::string once = write_to_string(fx.tagger, 0);
  const std::string twice = write_to_string(fx.tagger, 1);
  // The second write adds four 32-bit numbers instead of the tagger's content: 4 times 4 bytes.
  EXPECT_EQ(twice.size(), once.size() + 16);  // type, version, flag 0, index
  FILE* f = fmemopen(const_cast<char*>(twice.data()), twice.size(), "r");
  htagger* a = read_htagger(f);
  // The reader remembers the objects of an open stream, so both reads have to come from the same
  // f, before it is closed.
  htagger* b = read_htagger(f);
  fclose_file(f);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // a and b are the same object, so it is freed once.
  free_htagger(a, 0);
}

TEST(TaggerFile, TruncatedAndInconsistentFilesAreRefused) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  const std::string bytes = write_to_string(fx.tagger, 0);
  vizev_testing::recording_handler rec;
  tagger_test::expect_every_cut_refused(bytes, 7);
  std::string wrong = bytes;
  // The first four bytes are the type and the next four the version. Each is spoilt in a fresh
  // copy, so that the error seen belongs to that field.
  wrong[0] = 1;
  FILE* f = fmemopen(wrong.data(), wrong.size(), "r");
  EXPECT_EQ(read_htagger(f), nullptr);
  fclose_file(f);
  EXPECT_TRUE(rec.saw(0, "Incorrect file type"));
  wrong = bytes;
  wrong[4] = 9;
  f = fmemopen(wrong.data(), wrong.size(), "r");
  EXPECT_EQ(read_htagger(f), nullptr);
  fclose_file(f);
  EXPECT_TRUE(rec.saw(0, "Unknown version"));
}

TEST(TaggerFile, LoadRefusesOtherFileTypes) {
  vizev_testing::recording_handler rec;
  // The length is given because the text contains zero bytes and would otherwise end after the
  // first one. The header starts with a valid 106, so the type that follows is what gets refused.
  const std::string path = temp_file(std::string("\x6a\0\0\0\x01\0\0\0", 8));
  EXPECT_EQ(load_htagger(path.c_str()), nullptr);
  std::remove(path.c_str());
  EXPECT_TRUE(rec.saw(0, "Unknown file type in " + path + "."));
  EXPECT_EQ(load_htagger("/nonexistent/x.tagger"), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unable to open /nonexistent/x.tagger."));
}

TEST(Tagger, FourThreadsShareOneTagger) {
  tagger_fixture fx(kSuffixDic, 1);
  ASSERT_NE(fx.tagger, nullptr);
  // The text is repeated 50 times so that the threads really overlap in their work.
  std::string text;
  for (int i = 0; i < 50; ++i) text += "The kindness went to Paris ; the creation 12 walked ";
  const std::string expected = tag_line(fx.tagger, text.c_str());
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      // The context holds the working memory of a tagging, so each thread makes its own. Sharing
      // one between threads would mix their charts, while the tagger itself is shared.
      htagger_context* c = new_htagger_context();
      for (int k = 0; k < 20; ++k) results[i] = tag_line(fx.tagger, text.c_str(), c);
      free_htagger_context(c, 0);
    });
  // The results are compared only after the threads have ended. Each thread writes to its own
  // element of the vector, which therefore must not be resized meanwhile.
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, expected);
}

TEST(Tagger, NormalizedTextKeepsOriginalOffsetsAndAnalysesListsEveryReading) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  tagging_context* c = new_tagging_context();
  tagger_state* s = new_tagger_state(fx.tagger->rules);
  // "\xc3\xa9" is one character (e acute): the offsets of later words move.
  const char text[] = "caf\xc3\xa9 the cat";
  // The accented letter is one character but two bytes, 3 and 4, so "the" starts at byte 6 and
  // "cat" at 10. Counted in characters they would be at 5 and 9.
  ASSERT_EQ(tag_normalized_hntagger(s, text, fx.tagger->rules, c, nullptr, nullptr), 3u);
  EXPECT_EQ(start_tagger_state(s, 0), 0u);
  // The test tokenizer's letters are ASCII: the accented letter ends "caf".
  EXPECT_EQ(end_tagger_state(s, 0), 2u);
  EXPECT_STREQ(word_tagger_state(s, 0), "caf");
  EXPECT_EQ(start_tagger_state(s, 1), 6u);
  EXPECT_EQ(start_tagger_state(s, 2), 10u);
  EXPECT_STREQ(word_tagger_state(s, 2), "cat");
  EXPECT_STREQ(tag_tagger_state(s, 2), "NN");
  std::string out;
  // An analysis is written as lemma, colon and tag with a comma after it, the last one included. A
  // word without analyses makes the call return 0.
  EXPECT_EQ(analyses_hntagger(out, "chats", fx.tagger->rules, c), 1);
  EXPECT_EQ(out, "chat:NNS,chats:VBZ,");
  EXPECT_EQ(analyses_hntagger(out, "zzz", fx.tagger->rules, c), 0);
  free_tagger_state(s, 0);
  free_tagging_context(c, 0);
}

// One grammatical rule "FIRST SECOND" (default "DT VBZ") of the given weight
// over a byte automaton (the test's tag ids are below 256).
void add_rule(hntagger* t, uint32_t weight, const char* first = ":DT",
              const char* second = ":VBZ") {
  const hntagger_dic* d = t->dic;
  const auto dt = static_cast<int32_t>(tag_id_hntagger_dic(d, first));
  const auto vbz = static_cast<int32_t>(tag_id_hntagger_dic(d, second));
  // The ids become bytes of a path that ends at a zero byte, so they have to lie between 1 and
  // 255.
  ASSERT_GT(dt, 0);
  ASSERT_LT(vbz, 256);
  AT_L13* aut = init_at_l13(16);
  add_state_atl13(aut);
  const char path[] = {static_cast<char>(dt), static_cast<char>(vbz), 0};
  add_path_tree_atl13(aut, 0, path, 1);  // final output: rule 0 plus one
  t->grammar = at_l13_fso_wrap(aut);
  ++t->grammar->refcount;
  // The same pair serves as the input that the rule matches and the output that it supports. The
  // rule therefore raises candidates that are already there and brings in no new tag.
  const int32_t row[] = {dt, vbz};
  t->rule_outputs = new_static_d_int2_builder(1);
  add_row_static_d_int2(t->rule_outputs, row, 2);
  finish_static_d_int2(t->rule_outputs);
  t->rule_inputs = new_static_d_int2_builder(1);
  add_row_static_d_int2(t->rule_inputs, row, 2);
  finish_static_d_int2(t->rule_inputs);
  // Weights, lengths, inputs and outputs are all looked up by rule number. The automaton's output
  // 1 stands for number 0, so each table has exactly one entry.
  t->rule_weights = {weight};
  t->rule_lengths = {2};
}

TEST(Tagger, GrammaticalRulesRaiseCandidateWeights) {
  tagger_fixture raised(kDic), forced(kDic);
  ASSERT_NE(raised.tagger, nullptr);
  add_rule(raised.tagger->rules, 10);
  add_rule(forced.tagger->rules, 50000);
  // Both candidates of "chats" start at weight 0, and the first one, NNS, would win. The rule
  // lifts VBZ to 10 after a DT.
  EXPECT_EQ(tag_line(raised.tagger, "the chats"), "the/DT/the chats/VBZ/chats");
  // The pair has to stand in the rule's order. Here DT comes second, so nothing is raised.
  EXPECT_EQ(tag_line(raised.tagger, "chats the"), "chats/NNS/chat the/DT/the");
  // A rule of the forcing weight changes nothing.
  EXPECT_EQ(tag_line(forced.tagger, "the chats"), "the/DT/the chats/NNS/chat");
  // This switch is global. It is put back right after the check so that the rest of this test and
  // later ones use the rules again.
  set_no_grammar_hntagger(1);
  EXPECT_EQ(tag_line(raised.tagger, "the chats"), "the/DT/the chats/NNS/chat");
  set_no_grammar_hntagger(0);
  // The rules survive the file.
  const std::string bytes = write_to_string(raised.tagger, 0);
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  htagger* back = read_htagger(f);
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(tag_line(back, "the chats"), "the/DT/the chats/VBZ/chats");
  free_htagger(back, 0);
}

// The flat grammar table walks the grammar as the automaton does: every
// three-word sentence of the dictionary's words tags the same with and
// without it, under rules of several weights and tag pairs.
TEST(Tagger, GrammarTableTagsAsTheAutomaton) {
  // Eleven words give 11 x 11 x 11 = 1331 sentences for each of the three rules. "zzz" is not in
  // the dictionary, so unknown words are walked too.
  const char* const words[] = {"the",  "a",  "cat",   "chats", "runs", "dogs",
                               "went", "to", "paris", "see",   "zzz"};
  struct rule_case {
    uint32_t weight;
    const char* first;
    const char* second;
  };
  for (const rule_case& r :
       {rule_case{10, ":DT", ":VBZ"}, rule_case{20, ":NNS", ":VBZ"}, rule_case{7, ":DT", ":NNS"}}) {
    tagger_fixture fx(kDic);
    ASSERT_NE(fx.tagger, nullptr);
    add_rule(fx.tagger->rules, r.weight, r.first, r.second);
    hntagger* h = fx.tagger->rules;
    for (const char* x : words)
      for (const char* y : words)
        for (const char* z : words) {
          const std::string text = std::string(x) + " " + y + " " + z;
          // An empty table makes the tagger walk the automaton itself. Without this line every
          // sentence after the first would compare the table with itself.
          h->grammar_table = fso_byte_table{};
          const std::string plain = tag_line(fx.tagger, text.c_str());
          build_grammar_table_hntagger(h);
          // The table remembers the grammar it was built from. This check shows that the second
          // tagging really has a table for the current grammar.
          ASSERT_EQ(h->grammar_table.source, h->grammar);
          ASSERT_EQ(tag_line(fx.tagger, text.c_str()), plain) << text;
        }
  }
}

TEST(TagMap, LongestTagPrefixGivesItsCode) {
  // The first file gives a number to each name, the second a name to each tag. The tags file is
  // the first argument of the build, the codes file the second.
  const std::string codes = temp_file("noun,10003\nverb,7\n");
  const std::string tags = temp_file("NN,noun\nNNS,noun\nVB,verb\n");
  tag_map* m = build_tag_map(tags.c_str(), codes.c_str());
  ASSERT_NE(m, nullptr);
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  ASSERT_EQ(write_tag_map(f, m), 1);
  std::fclose(f);
  f = fmemopen(buf, size, "r");
  tag_map* back = read_tag_map(f);
  std::fclose(f);
  std::free(buf);
  ASSERT_NE(back, nullptr);
  struct map_case {
    const char* text;
    // The number to be stored in code and the value that the call itself returns.
    uint32_t code, result;
  };
  // "NNx" is no listed tag but begins with NN. "JJ" has no listed prefix and still gets a code,
  // 16, so an unknown tag cannot be recognised by an unchanged variable.
  for (const map_case& c : {map_case{"NNS", 10003, 3}, map_case{"NNx", 10003, 3},
                            map_case{"VBZ", 7, 2}, map_case{"JJ", 16, 2}}) {
    // The map that was built and the one read from its own bytes have to answer alike.
    for (tag_map* x : {m, back}) {
      uint32_t code = 0;
      EXPECT_EQ(lookup_tag_map(&code, c.text, x), c.result) << c.text;
      EXPECT_EQ(code, c.code) << c.text;
    }
  }
  free_tag_map(back, 0);
  free_tag_map(m, 0);
  vizev_testing::recording_handler rec;
  // The name "adjective" has no line in the codes file, and this makes the whole build fail.
  const std::string bad = temp_file("JJ,adjective\n");
  EXPECT_EQ(build_tag_map(bad.c_str(), codes.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unknown tag code adjective in file " + bad));
  for (const std::string& p : {codes, tags, bad}) std::remove(p.c_str());
}

TEST(TaggerState, HolderKeepsTheTaggerAlive) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  hntagger* t = fx.tagger->rules;
  // The count is compared with its value before the holder, so the check does not depend on how
  // many references the fixture itself has.
  const int32_t before = t->refcount;
  hntagger_holder* h = new_hntagger_holder(t);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->tagger, t);
  EXPECT_EQ(t->refcount, before + 1);
  free_hntagger_holder(h, 0);
  EXPECT_EQ(t->refcount, before);
}

TEST(TaggerState, SpansAndAppendedSentences) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  tagging_context* c = new_tagging_context();
  tagger_state* first = new_tagger_state(fx.tagger->rules);
  tagger_state* all = new_tagger_state(fx.tagger->rules);
  // The text is an array because tag_sentence_htagger takes a pointer to writable characters.
  char text[] = "the cat runs";
  ASSERT_EQ(tag_sentence_htagger(first, text, fx.tagger->rules, c, nullptr, nullptr), 3u);
  // A span is given by its first and last token, both included. The sentence has tokens 0 to 2, so
  // the next call, which asks for 2 to 3, gets 100000000 instead of a span number.
  const uint32_t span = add_span_tagger_state(first, 1, 2);
  EXPECT_EQ(add_span_tagger_state(first, 2, 3), 100000000u);
  uint32_t a = 0, b = 0;
  ASSERT_EQ(get_span_tokens_tagger_state(&a, &b, first, span), 1);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  ASSERT_EQ(get_span_offsets_tagger_state(&a, &b, first, span), 1);
  // Offsets count bytes, and the end is the last byte: "cat" starts at 4 and "runs" covers 8 to
  // 11.
  EXPECT_EQ(a, 4u);
  EXPECT_EQ(b, 11u);
  std::string out;
  ASSERT_EQ(get_span_text_tagger_state(out, first, span), 1);
  EXPECT_EQ(out, "cat runs");
  // Two sentences appended as if they stood at offsets 0 and 100.
  append_tagger_state(all, first, 0, 0);
  append_tagger_state(all, first, 100, 1);
  ASSERT_EQ(all->count, 6u);
  // Token 4 is the second token of the second copy: 4 plus the shift of 100. Texts and tags are
  // copied along, and the token record inside is shifted too.
  EXPECT_EQ(start_tagger_state(all, 4), 104u);
  EXPECT_EQ(end_tagger_state(all, 5), 111u);
  EXPECT_STREQ(tag_tagger_state(all, 5), "VBZ");
  EXPECT_STREQ(info_tagger_state(all, 5), "run");
  EXPECT_EQ(token_char_start_sentence(all->tokens, 4), 104u);
  free_tagger_state(all, 0);
  free_tagger_state(first, 0);
  free_tagging_context(c, 0);
}

// A sentence splitter on ". " for the tagger of a fixture.
void give_sentence_tokenizer(htagger* t) {
  // The pattern itself is taken out of the text: neither the full stop nor the blank becomes a
  // token of a sentence.
  tokenizer* st = new_tokenizer_from_fpat(new_fpat_from_string(". "));
  t->rules->sentence_tokenizer = st;
  // Counts the reference that the tagger's rules hold on the splitter.
  ++st->refcount;
}

// A token as plain values, detached from the tagger state, so that lists made at different times
// can be compared with a single ==.
struct token_view {
  std::string word, tag;
  uint32_t start, end, sentence;
  bool operator==(const token_view&) const = default;
};

std::vector<token_view> tokens_of(const tagger_state* s) {
  std::vector<token_view> out;
  for (uint32_t i = 0; i < s->count; ++i)
    out.push_back({word_tagger_state(s, i), tag_tagger_state(s, i), start_tagger_state(s, i),
                   end_tagger_state(s, i), s->sentence_numbers[i]});
  return out;
}

// Reference: every sentence tagged on its own, offsets shifted by where it
// starts in the whole text.
std::vector<token_view> tag_by_hand(const hntagger* t,
                                    const std::vector<std::pair<std::string, uint32_t>>& parts) {
  std::vector<token_view> out;
  tagging_context* c = new_tagging_context();
  tagger_state* s = new_tagger_state(t);
  for (uint32_t k = 0; k < parts.size(); ++k) {
    // A copy of its own for each part, since the tagging call gets a writable pointer.
    std::string text = parts[k].first;
    // Copying the struct copies pointers, not the objects behind them, and no reference is
    // counted. Clearing the splitter in the copy leaves the tagger itself as it was, and the copy
    // is dropped after the call.
    hntagger view = *t;  // the same objects, without the sentence splitter
    view.sentence_tokenizer = nullptr;
    tag_sentence_htagger(s, text.data(), &view, c, nullptr, nullptr);
    for (token_view v : tokens_of(s)) {
      v.start += parts[k].second;
      v.end += parts[k].second;
      // Tagged alone, a part does not know its place in the text, so the sentence number is set
      // here along with the shifted offsets.
      v.sentence = k;
      out.push_back(v);
    }
  }
  free_tagger_state(s, 0);
  free_tagging_context(c, 0);
  return out;
}

TEST(Tagger, SentenceTokenizerTagsSentenceBySentence) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  const std::string text = "The cat runs. Paris went to the cat. ; chats";
  // Without a splitter "Paris" stands mid-sentence: a proper noun.
  EXPECT_EQ(tag_line(fx.tagger, text.c_str()),
            "The/DT/The cat/NN/cat runs/VBZ/run ./sep/. Paris/PN/Paris went/VBD/go to/TO/to "
            "the/DT/the cat/NN/cat ./sep/. ;/sep/; chats/NNS/chat");
  give_sentence_tokenizer(fx.tagger);
  // The parts start where the text resumes after each ". ": the first has 12 bytes, so the second
  // starts at 12 + 2 = 14. It has 21, so the third starts at 14 + 21 + 2 = 37. They have 3, 5 and
  // 2 tokens, 10 in all.
  const auto expected = tag_by_hand(
      fx.tagger->rules, {{"The cat runs", 0}, {"Paris went to the cat", 14}, {"; chats", 37}});
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(expected[3].tag, "NP");  // at a sentence start the dictionary knows it
  tagging_context* c = new_tagging_context();
  tagger_state* s = new_tagger_state(fx.tagger->rules);
  for (int round = 0; round < 2; ++round) {  // the second call reuses the walk
    std::string copy = text;
    ASSERT_EQ(tag_sentence_htagger(s, copy.data(), fx.tagger->rules, c, nullptr, nullptr), 10u);
    EXPECT_EQ(tokens_of(s), expected);
    // The offsets must point into the text as the caller gave it. The end is inclusive, so the
    // length needs the plus one.
    for (uint32_t i = 0; i < s->count; ++i)
      EXPECT_EQ(text.substr(start_tagger_state(s, i),
                            end_tagger_state(s, i) - start_tagger_state(s, i) + 1),
                word_tagger_state(s, i));
    // Token 3 is "Paris". The token record inside the state has to agree with the state's own
    // offsets.
    EXPECT_EQ(token_char_start_sentence(s->tokens, 3), 14u);
  }
  // A splitter given by the caller wins over none; one that never splits
  // leaves a single sentence.
  tokenizer* never = new_tokenizer_from_fpat(new_fpat_from_string("@@@"));
  std::string copy = text;
  tag_sentence_htagger(s, copy.data(), fx.tagger->rules, c, nullptr, never);
  EXPECT_EQ(std::string(tag_tagger_state(s, 4)), "PN");
  free_tokenizer(never, 0);
  free_tagger_state(s, 0);
  free_tagging_context(c, 0);
}

using vizev_testing::host_capture;

TEST(TaggerState, PrintGoesThroughTheHostTraceRoute) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  std::string printed;
  tagging_context* c = new_tagging_context();
  tagger_state* s = new_tagger_state(fx.tagger->rules);
  char text[] = "the dogs went";
  tag_sentence_htagger(s, text, fx.tagger->rules, c, nullptr, nullptr);
  {
    // The capture lasts until the end of the block, so the text is copied out before the closing
    // brace.
    host_capture capture;
    print_tagger_state(s);
    printed = host_capture::text();
  }
  EXPECT_EQ(printed,
            "[0(0-2)] the:DT (ROOT=the)\n[1(4-7)] dogs:NNS (ROOT=dog)\n"
            "[2(9-12)] went:VBD (ROOT=go)\n");
  free_tagger_state(s, 0);
  free_tagging_context(c, 0);
}

// Tag classes ":N" = {:NN, :NNS} and ":V" = {:VBZ}; the alphabet also holds
// "##", "WORD" and "CAN".
void give_class_map(htagger* t) {
  hntagger_dic* d = t->rules->dic;
  // The names are added to the dictionary's own alphabet, so the dictionary is finished again on
  // the next line, before any id is looked up.
  for (const char* name : {":N", ":V", "##", "WORD", "CAN"}) find_or_add_alph_o(d->tags, name);
  finish_hntagger_dic(d);
  const uint32_t nn = tag_id_hntagger_dic(d, ":NN"), nns = tag_id_hntagger_dic(d, ":NNS"),
                 vbz = tag_id_hntagger_dic(d, ":VBZ");
  // The member lists stand one after the other, each closed by 100000000. The list of ":N" starts
  // at index 0, and the list of ":V" at index 3, after two members and their end mark.
  const int32_t members[] = {static_cast<int32_t>(nn), static_cast<int32_t>(nns), 100000000,
                             static_cast<int32_t>(vbz), 100000000};
  t->rules->class_members = new_d_int(5);
  set_range_d_int(t->rules->class_members, 0, 5, members);
  hash_long* map = new_hash_long(11);
  // The map leads from the id of a class to the index where its list starts in class_members. A
  // change to the members above has to be followed here.
  add_hash_long(map, tag_id_hntagger_dic(d, ":N"), 0);
  add_hash_long(map, tag_id_hntagger_dic(d, ":V"), 3);
  t->rules->class_map = hash_long_to_static(map);
  ++t->rules->class_map->refcount;
  // The tagger keeps the static table made from this one, so the builder can be freed.
  free_hash_long(map);
}

// Gives the members of a class as text. The tagger writes them between two marks of 100000001,
// which are checked or skipped here. Ids belong to the given alphabet or, without one, to the tags
// of the dictionary.
std::vector<std::string> class_of(const char* name, const htagger* t, alph_o* names = nullptr) {
  d_int* out = new_d_int(4);
  add_tag_htagger(out, name, t);
  std::vector<std::string> ids;
  EXPECT_EQ(get_d_int(out, 0), 100000001);
  for (uint32_t i = 1; get_d_int(out, i) != 100000001; ++i) {
    const auto id = static_cast<uint32_t>(get_d_int(out, i));
    if (names != nullptr) {
      d_string* text = new_d_string(8);
      string_of_id_alph_o(names, text, id);
      ids.emplace_back(get_d_string(text));
      free_d_string(text);
    } else {
      ids.push_back(tag_name_hntagger_dic(t->rules->dic, id));
    }
  }
  free_d_int(out);
  return ids;
}

using names = std::vector<std::string>;

TEST(TaggerFile, SentenceTokenizerAndClassMapSurviveTheFile) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  give_sentence_tokenizer(fx.tagger);
  give_class_map(fx.tagger);
  const char* text = "The cat runs. Paris went to the cat";
  const std::string expected = tag_line(fx.tagger, text);
  // Paris tagged as NP is the sign that the splitter works: only at the start of a sentence is the
  // capitalised word looked up in the dictionary.
  EXPECT_NE(expected.find("Paris/NP/"), std::string::npos);
  struct {
    uint32_t date;
    // Whether the splitter and the class map are expected to survive the layout of that date. The
    // splitter needs a later layout than the classes do.
    bool splits, classes;
  } cases[] = {{0, true, true},
               {20080409, true, true},
               {20080408, false, true},
               {20030730, false, true},
               {20030624, false, false}};
  for (const auto& k : cases) {
    htagger* back = round_trip(fx.tagger, k.date);
    ASSERT_NE(back, nullptr) << k.date;
    EXPECT_EQ(back->rules->sentence_tokenizer != nullptr, k.splits) << k.date;
    const std::string got = tag_line(back, text);
    // An older layout still reads back as a working tagger. It lacks the part that had no place in
    // the file, so the difference shows only in the tagging.
    EXPECT_EQ(got.find("Paris/NP/") != std::string::npos, k.splits) << k.date;
    if (k.splits) {
      EXPECT_EQ(got, expected) << k.date;
    }
    // A dropped class map shows as an empty class.
    EXPECT_EQ(class_of(":N", back), k.classes ? names({":NN", ":NNS"}) : names{}) << k.date;
    free_htagger(back, 0);
  }
  // Every cut of the full record is refused.
  const std::string bytes = write_to_string(fx.tagger, 0);
  vizev_testing::recording_handler rec;
  tagger_test::expect_every_cut_refused(bytes, 5);
}

TEST(TagClasses, ClassMapAndSyntaxClasses) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  // Without a class map a known tag stands for nothing, an unknown one too.
  EXPECT_EQ(class_of(":N", fx.tagger), names{});
  EXPECT_EQ(class_of("nothing", fx.tagger), names{});
  // From here on an unknown name no longer gives an empty list. It gets the three general symbols,
  // whereas a known tag without a class still gets nothing.
  give_class_map(fx.tagger);
  const struct {
    const char* name;
    names ids;
  } rule_cases[] = {
      {":N", {":NN", ":NNS"}},
      {":V", {":VBZ"}},
      {":DT", {}},                         // a tag without a class
      {"nothing", {"##", "WORD", "CAN"}},  // unknown name
      {"", {"##", "WORD", "CAN"}},         // empty stands for "inc": unknown here
      {"inc", {"##", "WORD", "CAN"}},
  };
  for (const auto& k : rule_cases) EXPECT_EQ(class_of(k.name, fx.tagger), k.ids) << k.name;

  // Syntax classes of a tagger without the rule-based layout.
  htagger* classic = new_htagger_of_hntagger(nullptr);
  // A line is a class name and its members separated by slashes. Empty lines and extra blanks do
  // no harm, and a member such as NN may belong to several classes.
  const std::string syntax = temp_file("NOUN NN/NNS\n\nVERB  VB/VBZ/NN\ninc inc\n");
  set_syntax_htagger(classic, syntax.c_str());
  ASSERT_NE(classic->syntax, nullptr);
  // The three general symbols take the ids 0, 1 and 2 before any name from the file.
  EXPECT_EQ(find_alph_o(classic->syntax, "##"), 0u);
  EXPECT_EQ(find_alph_o(classic->syntax, "WORD"), 1u);
  EXPECT_EQ(find_alph_o(classic->syntax, "CAN"), 2u);
  const struct {
    const char* name;
    names ids;
  } syntax_cases[] = {
      {"NOUN", {"NN", "NNS"}},
      {"VERB", {"VB", "VBZ", "NN"}},
      {"", {"inc"}},
      {"inc", {"inc"}},
      {"WORD", {}},
      {"unknown", {}},
  };
  // The ids are those of the syntax alphabet, so it has to be passed along: this tagger has no
  // dictionary of rules to name them. An empty name is looked up as "inc", and an unknown one
  // gives an empty list here.
  for (const auto& k : syntax_cases)
    EXPECT_EQ(class_of(k.name, classic, classic->syntax), k.ids) << k.name;
  // A redefined class or a missing file leaves the classes as they were.
  vizev_testing::recording_handler rec;
  // The third line defines A again. The file is refused as a whole, so its valid lines do not
  // replace the earlier classes either.
  const std::string twice = temp_file("A x\nB y\nA z\n");
  set_syntax_htagger(classic, twice.c_str());
  EXPECT_TRUE(rec.saw(0, "A redefined."));
  set_syntax_htagger(classic, "/nonexistent/syntax.txt");
  EXPECT_TRUE(rec.saw(0, "Unable to open /nonexistent/syntax.txt."));
  EXPECT_EQ(class_of("NOUN", classic, classic->syntax), names({"NN", "NNS"}));
  free_htagger(classic, 0);
  std::remove(syntax.c_str());
  std::remove(twice.c_str());
}

TEST(TaggerFile, LoadWithTagMap) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  const std::string body = write_to_string(fx.tagger, 0);
  // write_htagger writes only the tagger's record, so the eight header bytes that a loader expects
  // are put in front here. Their length is given because they contain zeros.
  const std::string tagger_path = temp_file(std::string("\x6a\0\0\0\xa0\x90\x06\0", 8) + body);
  // A line is cut at its first "=", so the value of VBZ keeps the second one. A line without "="
  // is left out, and an empty name before it is a valid key.
  const std::string map_path = temp_file("NN=noun\nno separator\nVBZ=verb=3rd\n=empty\n");
  htagger* t = load_tagmap_htagger(tagger_path.c_str(), map_path.c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->tag_map, nullptr);
  d_string* v = new_d_string(8);
  const struct {
    const char* key;
    const char* value;  // null: absent
  } cases[] = {{"NN", "noun"}, {"VBZ", "verb=3rd"}, {"", "empty"}, {"no separator", nullptr}};
  for (const auto& k : cases) {
    // The lookup returns 100000000 for an absent key.
    const uint32_t found = get_value_static_hash_string(v, k.key, t->tag_map);
    if (k.value == nullptr) {
      EXPECT_EQ(found, 100000000u) << k.key;
    } else {
      EXPECT_NE(found, 100000000u) << k.key;
      EXPECT_STREQ(get_d_string(v), k.value) << k.key;
    }
  }
  free_d_string(v);
  // In this rule-based tagger the map is loaded and kept but does not change the tags: "cat" is
  // still NN and not noun.
  EXPECT_EQ(tag_line(t, "the cat"), tag_line(fx.tagger, "the cat"));
  free_htagger(t, 0);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_tagmap_htagger(tagger_path.c_str(), "/nonexistent/map"), nullptr);
  EXPECT_TRUE(rec.saw(0, "Couldn't open /nonexistent/map"));
  EXPECT_EQ(load_tagmap_htagger("/nonexistent/tagger", map_path.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unable to open /nonexistent/tagger."));
  std::remove(tagger_path.c_str());
  std::remove(map_path.c_str());
}

using vizev_testing::latin1_semantic;

TEST(TagDictionary, ExtendedCaseSemanticLowerCasesWordsBeforeLookup) {
  // A UTF-8 dictionary: the byte table would break "ÉTÉ" apart.
  tagger_fixture fx("\xC3\xA9t\xC3\xA9,0:NN\nthe,0:DT\n");
  ASSERT_NE(fx.tagger, nullptr);
  // This tokenizer takes the place of the fixture's, so that a word with accented letters stays in
  // one piece.
  set_tokenizer_htagger(fx.tagger, make_tokenizer(true));
  const char* text = "\xC3\x89T\xC3\x89 the";
  // Without the case semantic the capitals are not brought to lower case, so the dictionary entry
  // is not found and the word passes for a proper noun.
  EXPECT_EQ(tag_line(fx.tagger, text), "\xC3\x89T\xC3\x89/PN/\xC3\x89T\xC3\x89 the/DT/the");
  hntagger_dic* d = fx.tagger->rules->dic;
  // The letters' case is defined in Latin-1 while the dictionary is in UTF-8, so both encodings
  // are named. The map may be null for tagging, as the next checks show.
  d->case_ext = new_case_semantic_ext(latin1_semantic(), nullptr, ENCODING_LATIN1, ENCODING_UTF8);
  ++d->case_ext->refcount;
  // The lower-case form is used for the lookup only. The rule cuts 0 bytes from the word as
  // written, so the lemma keeps its capitals.
  const std::string expected = "\xC3\x89T\xC3\x89/NN/\xC3\x89T\xC3\x89 the/DT/the";
  EXPECT_EQ(tag_line(fx.tagger, text), expected);
  EXPECT_EQ(get_chmap_htagger(fx.tagger), nullptr);

  // The file keeps it; storing needs a complete character-set map.
  const std::string path = enc_test::resource("chmap.bin");
  // The map is a built resource that may be absent. The checks above do not need it and have run
  // by now.
  if (!enc_test::exists(path)) GTEST_SKIP() << "resource not built: " << path;
  chmap* map = load_chmap(path.c_str());
  ASSERT_NE(map, nullptr);
  d->case_ext->map = map;
  // The semantic now shares the map, so its reference is counted.
  ++map->refcount;
  EXPECT_EQ(get_chmap_htagger(fx.tagger), map);
  const struct {
    uint32_t date;
    bool kept;
  } cases[] = {{0, true}, {20041226, true}, {20030714, false}};
  for (const auto& k : cases) {
    htagger* back = round_trip(fx.tagger, k.date);
    ASSERT_NE(back, nullptr) << k.date;
    EXPECT_EQ(back->rules->dic->case_ext != nullptr, k.kept) << k.date;
    // Where the layout has no place for the semantic, the tagger reads back without it and the
    // capitals are no proper match again. The comparison has to fail exactly in that case.
    EXPECT_EQ(tag_line(back, text) == expected, k.kept) << k.date;
    free_htagger(back, 0);
  }
}

TEST(TaggedDocument, TextInAnotherEncodingIsConvertedAndMappedBack) {
  // The tagger expects Latin-1; the text comes in UTF-8.
  tagger_fixture fx("\xE9t\xE9,0:NN\nthe,0:DT\ncaf\xE9,0:NN\n");
  ASSERT_NE(fx.tagger, nullptr);
  set_tokenizer_htagger(fx.tagger, make_tokenizer(true));
  ASSERT_EQ(get_encoding_htagger(fx.tagger), 3u);
  const std::string text = "the \xC3\xA9t\xC3\xA9, caf\xC3\xA9";
  htagger_context* c = new_htagger_context();
  tagdoc* d = tagdoc_new(fx.tagger);
  uint32_t* holder = new_tag_encoding();
  // A new holder starts at 0, which means that no encoding was chosen.
  EXPECT_EQ(get_tag_encoding(holder), 0u);
  // No encoding, or the tagger's own: the text is tagged as given.
  for (uint32_t e : {0u, 3u}) {
    set_tag_encoding(holder, e);
    ASSERT_EQ(
        tagdoc_tag_text_encoded(d, text.c_str(), nullptr, fx.tagger, holder, c, nullptr, nullptr),
        4u);
    // The byte table takes the lead byte of "é" for a capital letter.
    EXPECT_STREQ(tagdoc_token_tag(d, 1), "PN") << e;
  }
  // Now the text's encoding differs from the tagger's. The text is converted for the dictionary
  // lookup, but words and offsets have to come back in the caller's bytes.
  set_tag_encoding(holder, 85);
  ASSERT_EQ(
      tagdoc_tag_text_encoded(d, text.c_str(), nullptr, fx.tagger, holder, c, nullptr, nullptr),
      4u);
  const char* words[] = {"the", "\xC3\xA9t\xC3\xA9", ",", "caf\xC3\xA9"};
  const char* tags[] = {"DT", "NN", "sep", "NN"};
  size_t from = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // The expected offsets come from searching the original text. The accented word covers bytes 4
    // to 8 there, five bytes, whereas its Latin-1 form has only three. The comma is at 9 and the
    // last word at 11 to 15.
    const size_t at = text.find(words[i], from);  // the reference offsets
    EXPECT_EQ(tagdoc_token_offset(d, i), at) << i;
    EXPECT_EQ(tagdoc_token_end(d, i), at + std::strlen(words[i]) - 1) << i;
    EXPECT_STREQ(tagdoc_token_text(d, i), words[i]) << i;
    EXPECT_STREQ(tagdoc_token_tag(d, i), tags[i]) << i;
    // The next search starts after the current match, so a later word cannot be found at an
    // earlier place.
    from = at + 1;
  }
  free_tag_encoding(holder);
  tagdoc_release(d, 0);
  free_htagger_context(c, 0);
}

// A line is the words, a comma, their tags, a weight and perhaps one tag for the whole phrase. A
// concept may follow after a semicolon. A weight of "-" forces the tags, and a line may have a
// concept without tags, as "dogs" does.
const char kLexicalRules[] =
    "the/chats,DT/VBZ:10\n"
    "to/paris,TO/NN:-\n"
    "new/york,NP/NP:0:NP\n"
    "cat,NN:3;animal\n"
    "dogs,;animal\n"
    "a line without a comma\n"
    "big/dogs,;animal\n";

// Gives null when the rules are refused. The result has no reference counted yet, so the caller
// counts one if a tagger is to hold it.
hntagger_lexical* build_lexical(htagger* t, const char* rules) {
  const std::string path = temp_file(rules);
  hntagger_lexical* x = build_hntagger_lexical(path.c_str(), t->rules, nullptr);
  std::remove(path.c_str());
  return x;
}

void give_lexical(htagger* t, const char* rules = kLexicalRules) {
  t->rules->lexical = build_lexical(t, rules);
  if (t->rules->lexical != nullptr) ++t->rules->lexical->refcount;
}

std::string print_rule(uint32_t r, const htagger* t) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  print_lexical_rule_hntagger(f, r, t->rules->lexical, t->rules);
  std::fclose(f);
  std::string out(buf, size);
  std::free(buf);
  return out;
}

TEST(LexicalRules, RaiseForceAndMarkCompounds) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  // The handler has to be in place before the rules are built, since the warning about the bad
  // line comes during the build.
  vizev_testing::recording_handler rec;
  give_lexical(fx.tagger);
  ASSERT_NE(fx.tagger->rules->lexical, nullptr);
  // A line without a comma is reported at level 1 and skipped. The lines after it are still read.
  EXPECT_TRUE(rec.saw(1, "Incorrect lexical line: [a line without a comma]\n"));
  const hntagger_lexical* x = fx.tagger->rules->lexical;
  // Five tag parts (two patterns share the last), four with tags.
  EXPECT_EQ(x->type_rules, (std::vector<uint32_t>{0, 1, 2, 3, 100000000}));
  EXPECT_EQ(x->type_concepts, (std::vector<uint32_t>{100000000, 100000000, 100000000, 0, 1}));
  // The "-" of the second line is stored as 50000, the forcing weight.
  EXPECT_EQ(x->weights, (std::vector<uint32_t>{10, 50000, 0, 3}));
  // Rule 2 is "new york". Its weight is 0, and what makes it a compound is the equivalent tag.
  EXPECT_EQ(
      print_rule(2, fx.tagger),
      "LEXICAL RULE 2. WEIGHT=0. LEN=2\n-- EQUIVALENT TAG: << :NP >> --\nOUTPUTS: /:NP/:NP\n");
  EXPECT_EQ(print_rule(0, fx.tagger),
            "LEXICAL RULE 0. WEIGHT=10. LEN=2\n-- NO EQUIVALENT TAG --\nOUTPUTS: /:DT/:VBZ\n");
  const tag_case cases[] = {
      // A raised candidate beats the first dictionary tag.
      {"the chats", "the/DT/the chats/VBZ/chats"},
      {"a chats", "a/DT/a chats/NNS/chat"},
      // Forced: the proper-noun rule is overridden.
      {"to Paris", "to/TO/to Paris/NN/Paris"},
      {"Zork Paris", "Zork/PN/Zork Paris/PN/Paris"},
      // A compound forces its words.
      {"new york runs", "new/NP/new york/NP/york runs/VBZ/run"},
      {"the cat", "the/DT/the cat/NN/cat"},
  };
  for (const tag_case& c : cases) EXPECT_EQ(tag_line(fx.tagger, c.text), c.expected) << c.text;
  // With the rules off, "the chats" and "to Paris" fall back to what the dictionary and the
  // proper-noun rule give. The switch is global and is put back below.
  set_no_lexical_hntagger(1);
  EXPECT_EQ(tag_line(fx.tagger, "the chats"), "the/DT/the chats/NNS/chat");
  EXPECT_EQ(tag_line(fx.tagger, "to Paris"), "to/TO/to Paris/PN/Paris");
  set_no_lexical_hntagger(0);
}

TEST(LexicalRules, CompoundIsOneSymbolForGrammaticalRulesAndConceptsAreRecorded) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  give_lexical(fx.tagger);
  add_rule(fx.tagger->rules, 10, ":NP", ":VBZ");
  // The rule has two symbols but the text three words. It matches because the compound counts as
  // one :NP, followed by the :VBZ reading of "chats", which is raised to 10.
  EXPECT_EQ(tag_line(fx.tagger, "new york chats"), "new/NP/new york/NP/york chats/VBZ/chats");
  set_no_lexical_hntagger(1);
  // Without the lexical rules there is no compound: "new" and "york" are unknown words, so the :NP
  // that the rule needs is missing.
  EXPECT_EQ(tag_line(fx.tagger, "new york chats"), "new/inc/new york/inc/york chats/NNS/chat");
  set_no_lexical_hntagger(0);

  // Concept matches: (value, first word, last word), listed under both ends.
  tagging_context* c = new_tagging_context();
  tagger_state* s = new_tagger_state(fx.tagger->rules);
  char text[] = "the big dogs see the cat";
  ASSERT_EQ(tag_sentence_htagger(s, text, fx.tagger->rules, c, nullptr, nullptr), 6u);
  // The matches are in the chart of the context, not in the tagger state, so they have to be read
  // before the next tagging with c and before c is freed.
  const tagging_chart& ch = c->chart;
  // A concept is a symbol of the tag alphabet, written with an underscore in front of its name.
  const uint32_t animal = tag_id_hntagger_dic(fx.tagger->rules->dic, "_animal");
  ASSERT_NE(animal, 100000000u);
  // The matches are collected in a set, so the check does not depend on the order in which they
  // were found.
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> got;
  for (uint32_t m = 0; m < ch.concept_count; ++m) {
    got.insert({ch.concept_value[m], ch.concept_first[m], ch.concept_last[m]});
    EXPECT_NE(std::find(ch.concepts_starting[ch.concept_first[m]].begin(),
                        ch.concepts_starting[ch.concept_first[m]].end(), m),
              ch.concepts_starting[ch.concept_first[m]].end());
    EXPECT_NE(std::find(ch.concepts_ending[ch.concept_last[m]].begin(),
                        ch.concepts_ending[ch.concept_last[m]].end(), m),
              ch.concepts_ending[ch.concept_last[m]].end());
  }
  // "big dogs" covers words 1 to 2 and "dogs" alone word 2: a longer match does not hide a shorter
  // one inside it. "cat" is word 5.
  EXPECT_EQ(got, (std::set<std::tuple<uint32_t, uint32_t, uint32_t>>{
                     {animal, 1, 2}, {animal, 2, 2}, {animal, 5, 5}}));
  free_tagger_state(s, 0);
  free_tagging_context(c, 0);
}

TEST(LexicalRules, BuildErrors) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  vizev_testing::recording_handler rec;
  const struct {
    const char* rules;
    const char* message;
  } cases[] = {
      {"the,XX:1\n", "error: tag \"XX\" does not occur in tagger dictionary"},
      {"the,DT/ZZ\n", "error: tag \"ZZ\" does not occur in tagger dictionary"},
      {"new/york,NP/NP:-:QQ\n", "Incorrect tag in lexical rules: QQ."},
  };
  // Unlike the line without a comma, an unknown tag stops the whole build. This holds for the tags
  // of the words as well as for the tag of the phrase.
  for (const auto& k : cases) {
    EXPECT_EQ(build_lexical(fx.tagger, k.rules), nullptr) << k.rules;
    EXPECT_TRUE(rec.saw(0, k.message)) << k.message;
  }
  EXPECT_EQ(build_hntagger_lexical("/nonexistent/rules", fx.tagger->rules, nullptr), nullptr);
  EXPECT_TRUE(rec.saw(0, "/nonexistent/rules: cannot open file\n"));
  // A tagger without a dictionary is refused before the file is opened: the path is the same
  // missing one, yet the message is about the dictionary.
  hntagger* bare = new_hntagger();
  EXPECT_EQ(build_hntagger_lexical("/nonexistent/rules", bare, nullptr), nullptr);
  EXPECT_TRUE(rec.saw(0, "The dictionary needs to be built before lexical rules"));
  free_hntagger(bare, 0);
  // A tag list without ":" gives weight 0 and no equivalent tag.
  hntagger_lexical* x = build_lexical(fx.tagger, "cat,NN\n");
  // x never becomes part of a tagger, so the test frees it itself.
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->weights, std::vector<uint32_t>{0});
  EXPECT_EQ(x->equivalents, std::vector<uint32_t>{100000000});
  free_hntagger_lexical(x, 0);
}

TEST(LexicalRules, RulesAndConceptMatchersSurviveTheFile) {
  tagger_fixture fx(kDic), plain(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  ASSERT_NE(plain.tagger, nullptr);
  give_lexical(fx.tagger);
  // These rules have no concepts, which is what lets this tagger be written in the older layout
  // that refuses the other one.
  give_lexical(plain.tagger, "the/chats,DT/VBZ:10\nto/paris,TO/NN:-\n");
  for (htagger* t : {fx.tagger, plain.tagger}) {
    // The matchers are put together by hand, with one reference counted for each object that
    // another one holds.
    auto* concept_rules = new hntagger_concept();
    concept_rules->main = new_fpat_from_string("zork");
    ++concept_rules->main->refcount;
    concept_rules->second = new_fpat_from_string("blorb");
    ++concept_rules->second->refcount;
    t->rules->concepts = concept_rules;
    ++concept_rules->refcount;
  }
  const char* text = "the chats went to Paris ; new york runs";
  struct {
    htagger* tagger;
    uint32_t date;
    // Whether the write succeeds at all, and whether the second matcher is still there after
    // reading.
    bool written, second_kept;
  } cases[] = {
      {fx.tagger, 0, true, true},
      {fx.tagger, 20041202, true, false},
      {fx.tagger, 20030620, false, false},  // concepts need the second version
      {plain.tagger, 20030620, true, false},
  };
  vizev_testing::recording_handler rec;
  for (const auto& k : cases) {
    const std::string expected = tag_line(k.tagger, text);
    set_compatibility_date(k.date);
    const std::string bytes = write_to_string(k.tagger, 0);
    set_compatibility_date(0);
    // The string is empty exactly when the write was refused, and then there is nothing to read
    // back.
    EXPECT_EQ(!bytes.empty(), k.written) << k.date;
    if (bytes.empty()) continue;
    FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    htagger* back = read_htagger(f);
    fclose_file(f);
    ASSERT_NE(back, nullptr) << k.date;
    EXPECT_EQ(tag_line(back, text), expected) << k.date;
    ASSERT_NE(back->rules->concepts, nullptr);
    d_int* pos = new_d_int(4);
    d_int* types = new_d_int(4);
    // The matcher is tried on a text of its own, because the tagging compared above would not show
    // whether it had been read.
    EXPECT_EQ(match_fpat(pos, nullptr, types, "a zork", back->rules->concepts->main, 0), 1);
    EXPECT_EQ(back->rules->concepts->second != nullptr, k.second_kept) << k.date;
    free_d_int(pos);
    free_d_int(types);
    free_htagger(back, 0);
  }
  EXPECT_TRUE(rec.saw(0, "Cannot write old version if any lexical concept is defined"));
  // Every cut of the record is refused.
  const std::string bytes = write_to_string(fx.tagger, 0);
  tagger_test::expect_every_cut_refused(bytes, 5);
}

TEST(LexicalRules, TraceShowsChartsRulesAndMatches) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  give_lexical(fx.tagger);
  add_rule(fx.tagger->rules, 10, ":NP", ":VBZ");
  std::string printed;
  {
    host_capture capture;
    // Tracing is a global switch, on for this one call. The output goes to the capture, which has
    // to exist before the call.
    set_trace_hntagger(1);
    tag_line(fx.tagger, "new york chats");
    set_trace_hntagger(0);
    printed = host_capture::text();
  }
  // The stages in the order in which the tagger goes through them: dictionary, lexical rules,
  // grammatical rules. The unknown words start as :inc with weight 0, the compound then forces :NP
  // at 50000, and the rule raises :VBZ of "chats" from 0 to 10.
  const char* parts[] = {
      "AFTER MORPHO:\nCURRENT INTERNAL: 3 words\n[0(0-2)] new:  (:inc,0)\n[1(4-7)] york:  "
      "(:inc,0)\n"
      "[2(9-13)] chats:  (:NNS,0) (:VBZ,0)\nEND OF INTERNAL\n\n",
      "APPLIED LEXICAL RULES:\n<0-1>:\nLEXICAL RULE 2. WEIGHT=0. LEN=2\n"
      "-- EQUIVALENT TAG: << :NP >> --\nOUTPUTS: /:NP/:NP\nEND OF APPLIED LEXICAL RULE\n",
      "AFTER LEXICAL:\nCURRENT INTERNAL: 3 words\n[0(0-2)] new:  (:NP,50000)\n",
      "TRACE: match rule 0\nRULE 0 weight=10 len=2\nOUTPUT: :NP/:NP :VBZ/:VBZ \n"
      "compound: no output\nINPUT:new(0)chats(2)\nEND OF RULE MATCH\n\n",
      "AFTER GRAMMATICAL RULES:\nCURRENT INTERNAL: 3 words\n",
      "[2(9-13)] chats:  (:NNS,0) (:VBZ,10)\nEND OF INTERNAL\n\n",
  };
  // Each search starts where the part before it was found, so the order is checked as well. A part
  // that is missing leaves the position as it was, and the later ones are still looked for.
  size_t at = 0;
  for (const char* part : parts) {
    const size_t found = printed.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\n--- in ---\n" << printed;
    if (found != std::string::npos) at = found;
  }
}

TEST(TagDictionary, OutputTagNamesAndTheirPrint) {
  tagger_fixture fx("the,0:DT\ncat,0:NN\n");
  ASSERT_NE(fx.tagger, nullptr);
  hntagger* t = fx.tagger->rules;
  auto printed = [&] {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    print_tagmap_hntagger_dic(f, t);
    std::fclose(f);
    std::string out(buf, size);
    std::free(buf);
    return out;
  };
  // The first nine tags are in the alphabet of any such dictionary, ahead of the two that the
  // dictionary text brings in.
  const std::vector<std::string> tags = {":inc",  ":PN",   ":sep",     ":digit", ":file", ":url",
                                         ":date", ":time", ":newline", ":DT",    ":NN"};
  std::string plain_list, mapped_list;
  for (const std::string& tag : tags) {
    plain_list += tag + "\n";
    mapped_list += "INTERNAL:" + tag + " EXTERNAL:" + (tag == ":NN" ? ":noun" : tag) + "\n";
  }
  EXPECT_EQ(printed(), plain_list);
  // Names are given without the colon. A single mapping changes the form of the whole print: tags
  // without one are then listed with their own name as the external one.
  ASSERT_EQ(add_tagmap_hntagger_dic(t->dic, "NN", "noun"), 1);
  EXPECT_EQ(printed(), mapped_list);
  // The set holds the names as the tagger gives them out: "noun" instead of "NN", and without
  // colons. The caller owns it.
  hash_string* set = tag_name_set_hntagger_dic(t);
  ASSERT_NE(set, nullptr);
  for (const char* name : {"inc", "DT", "noun", "newline"})
    EXPECT_EQ(find_hash_string(name, set), 1u) << name;
  for (const char* name : {"NN", ":DT", "cat"})
    EXPECT_EQ(find_hash_string(name, set), 100000000u) << name;
  free_hash_string(set);
}

}  // namespace

namespace {

// The byte text of a sequence of tag-alphabet symbols.
std::string id_text(const hntagger* h, const std::vector<std::string>& symbols) {
  // Each symbol becomes one byte with the value of its id. The symbols have to be in the alphabet
  // with ids from 1 to 255, because a zero byte would end the text early when it is matched as a C
  // string.
  std::string out;
  for (const std::string& y : symbols)
    out.push_back(static_cast<char>(tag_id_hntagger_dic(h->dic, y)));
  return out;
}

// The places where the matcher finds something, as first and last position, both included. Two
// patterns that match at the same place give one pair.
std::set<std::pair<int, int>> spans(const fpat* p, const std::string& text) {
  d_int* pos = new_d_int(4);
  d_int* types = new_d_int(4);
  const int n = match_fpat(pos, nullptr, types, text.c_str(), p, 0);
  std::set<std::pair<int, int>> out;
  // The call returns the number of matches, and the positions stand in pairs: match i is at 2i and
  // 2i + 1.
  for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
    out.emplace(get_d_int(pos, 2 * i), get_d_int(pos, 2 * i + 1));
  free_d_int(pos);
  free_d_int(types);
  return out;
}

TEST(ConceptRules, BuiltOverTheTagAlphabetAndCarriedWithTheTagger) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  hntagger* h = fx.tagger->rules;
  // Tags are the alphabet's ":NN" symbols; "_animal" is unknown to it, so
  // its pattern never matches.
  const std::vector<std::vector<std::string>> patterns = {
      {":DT", ":NN"}, {":NN"}, {":DT", ":NNS", ":VBZ"}, {"_animal", ":NN"}};
  // The size is noted before the build. Comparing it afterwards shows that the unknown "_animal"
  // was not added to the alphabet, which would have changed the tagger's own symbols.
  const uint32_t symbols = h->dic->tags->size(h->dic->tags);
  std::string file;
  for (size_t i = 0; i < patterns.size(); ++i) {
    // Writes lines such as ":DT/:NN,0", the symbols of a pattern and then its number.
    for (size_t k = 0; k < patterns[i].size(); ++k) file += (k ? "/" : "") + patterns[i][k];
    file += "," + std::to_string(i) + "\n";
  }
  const std::string path = temp_file(file);
  hntagger_concept* x = build_hntagger_concept(path.c_str(), h);
  std::remove(path.c_str());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(h->dic->tags->size(h->dic->tags), symbols);
  // The matcher is attached before the tagger is written, so that the copy read back carries it
  // too.
  h->concepts = x;
  ++x->refcount;
  // Every occurrence of every pattern in random tag sequences, against a
  // brute-force search.
  const std::vector<std::string> tags = {":DT", ":NN", ":NNS", ":VBZ", ":IN", ":TO"};
  const std::string bytes = write_to_string(fx.tagger, 0);
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  htagger* back = read_htagger(f);
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->rules->concepts, nullptr);
  // The fixed seed gives the same sequences in each run, so a failing round can be repeated.
  std::mt19937 rng(7106);
  for (int round = 0; round < 100; ++round) {
    std::vector<std::string> seq;
    // Sequences have 0 to 8 symbols, so the empty text and texts shorter than the longest pattern
    // are tried as well.
    for (int i = 0, n = static_cast<int>(rng() % 9); i < n; ++i) seq.push_back(tags[rng() % 6]);
    std::set<std::pair<int, int>> want;
    for (const auto& pat : patterns)
      for (size_t at = 0; at + pat.size() <= seq.size(); ++at)
        if (std::equal(pat.begin(), pat.end(), seq.begin() + static_cast<long>(at)))
          want.emplace(static_cast<int>(at), static_cast<int>(at + pat.size() - 1));
    const std::string text = id_text(h, seq);
    ASSERT_EQ(spans(x->main, text), want) << round;
    // The text is made anew with the ids of the tagger read back, since the ids in its matcher
    // refer to its own alphabet.
    ASSERT_EQ(spans(back->rules->concepts->main, id_text(back->rules, seq)), want) << round;
  }
  free_htagger(back, 0);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(build_hntagger_concept("/nonexistent/concepts", h), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unable to open /nonexistent/concepts."));
  hntagger* bare = new_hntagger();
  // A tagger without a dictionary has no alphabet to build over, so the result is null here too.
  EXPECT_EQ(build_hntagger_concept("/nonexistent/concepts", bare), nullptr);
  free_hntagger(bare, 0);
}

TEST(Tagger, MultiWordTermFileGoesToAnAutomatonTokenizer) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  const std::string terms = temp_file("new york:3:NP\n");
  // A line is a pattern and the type of the tokens it makes: runs of letters are type 2, runs of
  // punctuation type 3.
  const std::string rules = temp_file("[a-zA-Z]+,2\n[.,;]+,3\n");
  aut_tokenizer* a = build_aut_tokenizer(nullptr, rules.c_str());
  std::remove(rules.c_str());
  ASSERT_NE(a, nullptr);
  tokenizer_o* tz = new_aut_tokenizer(a);
  ASSERT_EQ(set_tokenizer_htagger(fx.tagger, tz), 1);
  // Gives just the token texts, since the first checks are about where the text is cut and not
  // about tags.
  const auto texts = [&](const char* text) {
    tagdoc* d = tagdoc_new(fx.tagger);
    htagger_context* c = new_htagger_context();
    const uint32_t n = tagdoc_tag_text(d, text, nullptr, fx.tagger, c, nullptr, nullptr);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) out.emplace_back(tagdoc_token_text(d, i));
    free_htagger_context(c, 0);
    tagdoc_release(d, 0);
    return out;
  };
  EXPECT_EQ(texts("to new york ."), (std::vector<std::string>{"to", "new", "york", "."}));
  // The terms go into the tokenizer that the tagger already has, so the same text is cut
  // differently from now on.
  EXPECT_EQ(add_tokenizer_file_htagger(fx.tagger, terms.c_str()), 1);
  EXPECT_EQ(texts("to new york ."), (std::vector<std::string>{"to", "new york", "."}));
  // The term's tag is the word's tag.
  EXPECT_EQ(tag_line(fx.tagger, "to new york"), "to/TO/to new york/NP/new york");
  EXPECT_EQ(add_tokenizer_file_hntagger(fx.tagger->rules, "/nonexistent/terms"), 0);
  std::remove(terms.c_str());
  // The classic layout: its own tokenizer, here none.
  htagger* classic = new_htagger_of_hntagger(nullptr);
  EXPECT_EQ(add_tokenizer_file_htagger(classic, terms.c_str()), 0);
  free_htagger(classic, 0);
}

// A word tokenizer of another kind gets the multi-word term layer: each
// term of the list is one word with the list's tag (worked by hand from the
// list and the dictionary), the longest term wins, a prefix of a term that
// is no term stays words, and the bytes are the text's own.
TEST(Tagger, MultiWordTermsOverAnotherTokenizerKindAreOneWordWithTheirTag) {
  tagger_fixture fx(kDic);
  ASSERT_NE(fx.tagger, nullptr);
  // The list has a term that starts with another one, a repeated line, a term without a tag, a
  // single word and an empty line.
  const std::string terms = temp_file(
      "new york:3:NP\n"
      "new york city:0:NP\n"
      "machine learning:3:NN\n"
      "machine learning:3:NN\n"
      "red cat\n"
      "paris:3:NN\n"
      "\n");
  EXPECT_EQ(add_tokenizer_file_htagger(fx.tagger, (terms + ".missing").c_str()), 0);
  // The tokenizer is remembered so that the checks can show it is wrapped by the new layer and not
  // replaced.
  tokenizer_o* before = fx.tagger->rules->word_tokenizer;
  ASSERT_EQ(add_tokenizer_file_htagger(fx.tagger, terms.c_str()), 1);
  tokenizer_o* layer = fx.tagger->rules->word_tokenizer;
  ASSERT_EQ(layer->kind, MULTITERM_TOKENIZER_KIND);
  EXPECT_EQ(inner_multiterm_tokenizer(layer), before);
  // "paris" is one token and the blank line none; the two lines of
  // "machine learning" are one term: four terms.
  EXPECT_EQ(term_count_multiterm_tokenizer(layer), 4u);
  // In "new york york" the longer term fails at the third word, so the match falls back to "new
  // york" and the last word stands alone. In "new  york" two blanks still join the words, and the
  // token keeps them both. "paris" keeps the dictionary's NP, not the list's NN.
  const tag_case cases[] = {
      {"to new york", "to/TO/to new york/NP/new york"},
      {"new york city runs", "new york city/NP/new york city runs/VBZ/run"},
      {"new york york", "new york/NP/new york york/inc/york"},
      {"new jersey", "new/inc/new jersey/inc/jersey"},
      {"machine learning in paris", "machine learning/NN/machine learning in/IN/in paris/NP/paris"},
      // A term without a tag is one word that the dictionary does not know.
      {"the red cat", "the/DT/the red cat/inc/red cat"},
      {"new  york", "new  york/NP/new  york"},
      {"new", "new/inc/new"},
  };
  for (const tag_case& c : cases) EXPECT_EQ(tag_line(fx.tagger, c.text), c.expected) << c.text;
  htagger_context* c = new_htagger_context();
  tagdoc* d = tagdoc_new(fx.tagger);
  ASSERT_EQ(tagdoc_tag_text(d, "to new york city", nullptr, fx.tagger, c, nullptr, nullptr), 2u);
  EXPECT_EQ(tagdoc_token_offset(d, 1), 3u);
  // The term has 13 bytes and starts at byte 3, so its last byte is 3 + 13 - 1 = 15.
  EXPECT_EQ(tagdoc_token_end(d, 1), 15u);
  tagdoc_release(d, 0);
  free_htagger_context(c, 0);
  // A second list replaces the first in the same layer.
  const std::string other = temp_file("big apple:3:NP\n");
  ASSERT_EQ(add_tokenizer_file_htagger(fx.tagger, other.c_str()), 1);
  // The layer is the same object as before. A second layer around the first would have kept the
  // old terms, but "new york" is two words again.
  EXPECT_EQ(fx.tagger->rules->word_tokenizer, layer);
  EXPECT_EQ(tag_line(fx.tagger, "big apple to new york"),
            "big apple/NP/big apple to/TO/to new/inc/new york/inc/york");
  // The tagger's file holds the tokenizer under the layer, not the terms.
  char* bytes = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&bytes, &size);
  ASSERT_EQ(write_htagger(f, fx.tagger), 1);
  std::fclose(f);
  FILE* in = fmemopen(bytes, size, "r");
  htagger* back = read_htagger(in);
  std::fclose(in);
  std::free(bytes);
  ASSERT_NE(back, nullptr);
  // The tagger read back has the inner kind of tokenizer, so a term list has to be added again
  // after loading.
  EXPECT_EQ(back->rules->word_tokenizer->kind, before->kind);
  EXPECT_EQ(tag_line(back, "big apple"), "big/inc/big apple/inc/apple");
  free_htagger(back, 0);
  std::remove(terms.c_str());
  std::remove(other.c_str());
}

}  // namespace
