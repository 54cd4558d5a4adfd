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
#include "mvfs/alp_dic_d143.h"
#include "mvfs/alp_dic_mark.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/lingp_info.h"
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
// With digits in the charset, numbers are tokens, whose analysis adds
// their text to the alphabet.
tagger_own make_tagger(int noun, int verb, const char* charset = "[a-z]") {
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
  wdic* d = new_wdic(words, m, new_from_charset_tokenizer_o(charset), nullptr);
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

// The number of strings in the code dictionary's alphabet.
uint32_t alphabet_size(const wtagger* t) {
  alph_o* a = t->wdic->mrph_dic->alphabet;
  return a->size(a);
}

// Every text holds a number never seen before, whose analysis adds strings
// to the code dictionary's alphabet. Tagged through the entries, the
// alphabet is turned over at each call, so its size (and the memory) stops
// growing; tagging the sentences directly, with no turnover, shows the
// growth the entries prevent. The known words keep their tags throughout.
TEST(Wtagger, AlphabetStaysBoundedOverALongRun) {
  // A tagger as a user has it: saved and loaded (its labels are then the
  // alphabet's stored strings).
  tagger_own built = make_tagger(2, 5, "[a-z0-9]");
  vizev_testing::temp_dir dir{"wtagger_long"};
  ASSERT_EQ(save_wtagger(dir.path("t.wtg").c_str(), built.get()), 1);
  tagger_own t(load_wtagger(dir.path("t.wtg").c_str()));
  ASSERT_TRUE(t);
  context_own c(new_wtagger_context());
  sentence* s = new_sentence();
  sentence_tags* tags = new_sentence_tags();
  auto text_of = [](int i) { return "the run " + std::to_string(i); };
  // Without turnover: every new word stays in the alphabet.
  const uint32_t start = alphabet_size(t.get());
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(tokenize_sentence(s, text_of(i).c_str(), tokenizer_wtagger(t.get())), 3u);
    tag_sentence_wtagger(s, tags, t.get(), c.get());
  }
  EXPECT_GE(alphabet_size(t.get()), start + 50);
  const uint32_t grown = alphabet_size(t.get());
  // Through the entries.
  uint32_t size_at = 0;
  size_t memory_at = 0;
  for (int i = 0; i < 100000; ++i) {
    const std::string text = text_of(1000 + i);
    const int prepare_only = i % 7 == 3 ? 1 : 0;
    ASSERT_EQ(tag_text_pool_wtagger(s, tags, text.c_str(), t.get(), c.get(), prepare_only), 3u);
    if (i == 1000) {
      size_at = alphabet_size(t.get());
      memory_at = mallinfo2().uordblks;
    }
  }
  const uint32_t size_end = alphabet_size(t.get());
  EXPECT_EQ(size_end, size_at);
  EXPECT_LE(size_end, grown + 2) << start;
  const size_t memory_end = mallinfo2().uordblks;
  EXPECT_LT(memory_end, memory_at + 64 * 1024) << memory_at << " -> " << memory_end;
  // The sentences after the long run are tagged as before it.
  EXPECT_EQ(tagged(t.get(), c.get(), "the run"), "the/Det/the run/V/run");
  ASSERT_EQ(tag_text_pool_wtagger(s, tags, "the dog run", t.get(), c.get(), 0), 3u);
  d_string* name = new_d_string(16);
  const char* expect[] = {"Det", "N", "V"};
  for (uint32_t w = 0; w < 3; ++w) {
    string_of_id_alph_o(t->wdic->mrph_dic->alphabet, name, first_tag_sentence_tags(w, tags));
    EXPECT_STREQ(get_d_string(name), expect[w]) << w;
  }
  // Prepare only: the tags are reset, nothing tagged.
  ASSERT_EQ(tag_text_pool_wtagger(s, tags, "the dog", t.get(), c.get(), 1), 2u);
  EXPECT_EQ(first_tag_sentence_tags(0, tags), MV_NONE);
  free_d_string(name);
  free_sentence_tags(tags, 0);
  free_sentence(s, tokenizer_wtagger(t.get()), 0);
}

// The result of one text: tokens, offsets, tags, classes, emptied matches.
TEST(Wtagger, ResultOfOneText) {
  tagger_own t = make_tagger(5, 2);
  context_own c(new_wtagger_context());
  wtagger_result* r = new_wtagger_result(t.get());
  ASSERT_NE(r, nullptr);
  r->match_count = 1;  // a user's match from an earlier text
  ASSERT_EQ(tag_text_wtagger(r, "the run  dog", t.get(), c.get()), 3u);
  EXPECT_EQ(match_count_wtagger_result(r), 0u);
  EXPECT_EQ(token_count_wtagger_result(r), 3u);
  struct row {
    const char* text;
    uint32_t start, end;
    const char* tag;
    uint32_t klass;
  } rows[] = {{"the", 0, 2, "Det", 0}, {"run", 4, 6, "N", 3}, {"dog", 9, 11, "N", 3}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(token_text_wtagger_result(r, i), rows[i].text) << i;
    EXPECT_EQ(token_start_wtagger_result(r, i), rows[i].start) << i;
    EXPECT_EQ(token_end_wtagger_result(r, i), rows[i].end) << i;
    EXPECT_STREQ(tag_wtagger_result(r, i), rows[i].tag) << i;
    EXPECT_EQ(class_wtagger_result(r, i), rows[i].klass) << i;
  }
  EXPECT_EQ(token_text_wtagger_result(r, 3), nullptr);
  EXPECT_EQ(tag_wtagger_result(r, 3), nullptr);
  EXPECT_EQ(class_wtagger_result(r, 3), 0u);
  // A match its user filled, read back; nothing beyond the count.
  set_d_int(r->token_pairs, 0, 1);
  set_d_int(r->token_pairs, 1, 2);
  set_d_int(r->byte_pairs, 0, 4);
  set_d_int(r->byte_pairs, 1, 11);
  set_d_int(r->name_offsets, 0, 0);
  copy_d_string(r->names, "RUNDOG");
  r->match_count = 1;
  int32_t p[4] = {};
  ASSERT_EQ(match_positions_wtagger_result(r, 0, &p[0], &p[1], &p[2], &p[3]), 1);
  EXPECT_EQ(std::vector<int32_t>(p, p + 4), (std::vector<int32_t>{1, 2, 4, 11}));
  EXPECT_EQ(match_positions_wtagger_result(r, 1, &p[0], &p[1], &p[2], &p[3]), 0);
  d_string* name = new_d_string(8);
  ASSERT_EQ(match_name_wtagger_result(r, 0, name), 1);
  EXPECT_STREQ(get_d_string(name), "RUNDOG");
  EXPECT_EQ(match_name_wtagger_result(r, 1, name), 0);
  // The next text: classes computed afresh.
  ASSERT_EQ(tag_text_wtagger(r, "run", t.get(), c.get()), 1u);
  EXPECT_EQ(class_wtagger_result(r, 0), 3u);
  EXPECT_EQ(match_count_wtagger_result(r), 0u);
  free_d_string(name);
  free_wtagger_result(r, 0);
}

// The tagger named by -set_wtagger, and the three refusals.
TEST(Wtagger, ReadFromLinguisticParameters) {
  tagger_own t = make_tagger(2, 5);
  vizev_testing::temp_dir dir{"wtagger_lingp"};
  const std::string good = dir.path("good.wtg");
  const std::string wrong = dir.path("wrong.wtg");
  const std::string missing = dir.path("missing.wtg");
  ASSERT_EQ(save_wtagger(good.c_str(), t.get()), 1);
  {
    std::ofstream out(wrong, std::ios::binary);
    const uint32_t words[2] = {1, 430239};
    out.write(reinterpret_cast<const char*>(words), sizeof(words));
  }
  lingp_info* info = new_lingp_info();
  ASSERT_NE(info, nullptr);
  context_own c(new_wtagger_context());
  set_wtagger_lingp_info(info, good.c_str());
  tagger_own loaded(read_wdic_lingp_info(info));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(tagged(loaded.get(), c.get(), "the run"), "the/Det/the run/V/run");
  struct row {
    const char* path;  // null: the parameter unset
    std::string message;
  } rows[] = {{nullptr, "No wtagger specified."},
              {missing.c_str(), "I can't open the wtagger " + missing + "."},
              {wrong.c_str(), "Unknown wtagger file type in " + wrong + "."}};
  for (const row& r : rows) {
    lingp_info* one = new_lingp_info();
    if (r.path != nullptr) set_wtagger_lingp_info(one, r.path);
    vizev_testing::recording_handler rec;
    EXPECT_EQ(read_wdic_lingp_info(one), nullptr) << r.message;
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << r.message;
    free_lingp_info(one, 0);
  }
  free_lingp_info(info, 0);
}

// ---- mark and restore of the string alphabet ----
// After a restore the alphabet holds exactly the strings it held at the
// mark (same ids and texts), the strings added since are gone, the store
// does not grow over many rounds, and the next string added takes the first
// id after the marked ones. Checked against a map of the marked strings,
// for alphabets whose extensible part is empty, holds only the empty
// string, or holds strings at the mark.

std::string mark_text_of(alph_o* a, uint32_t id) {
  d_string* s = new_d_string(16);
  string_of_id_alph_o(a, s, id);
  std::string out(get_d_string(s), length_d_string(s));
  free_d_string(s);
  return out;
}

TEST(AlpDicMark, RestoreGivesBackTheMarkedStrings) {
  struct row {
    const char* name;
    std::vector<std::string> before;  // added before the mark
  } rows[] = {
      {"nothing", {}},
      {"empty string", {""}},
      {"labels", {"<W>", "Det", "N", "", "V3s"}},
  };
  for (const row& r : rows) {
    alph_o* a = new_string_alph_o(16);
    ASSERT_NE(a, nullptr);
    ++a->refcount;
    auto* d = static_cast<ALP_DIC_D143*>(a->impl);
    for (const std::string& w : r.before) find_or_add_alph_o(a, w.c_str());
    std::map<uint32_t, std::string> marked;
    for (uint32_t id = 0; id < a->size(a); ++id) marked[id] = mark_text_of(a, id);
    restore_alp_dic(a);  // before the mark: nothing
    EXPECT_EQ(a->size(a), marked.size()) << r.name;
    mark_alp_dic(a);
    uint64_t store_after_first = 0;
    for (int round = 0; round < 50; ++round) {
      for (int k = 0; k < 20; ++k)
        find_or_add_alph_o(a, ("word" + std::to_string(round * 100 + k)).c_str());
      EXPECT_EQ(a->size(a), marked.size() + 20) << r.name;
      restore_alp_dic(a);
      mark_alp_dic(a);  // a second mark changes nothing
      ASSERT_EQ(a->size(a), marked.size()) << r.name << " round " << round;
      if (round == 0) store_after_first = d->store->length;
      EXPECT_EQ(d->store->length, store_after_first) << r.name;
    }
    for (const auto& [id, text] : marked) {
      EXPECT_EQ(mark_text_of(a, id), text) << r.name << " " << id;
      EXPECT_EQ(find_alph_o(a, text.c_str()), id) << r.name << " " << text;
    }
    EXPECT_EQ(find_alph_o(a, "word4910"), MV_NONE) << r.name;
    const auto next = static_cast<uint32_t>(marked.size());
    EXPECT_EQ(find_or_add_alph_o(a, "fresh"), next) << r.name;
    EXPECT_EQ(mark_text_of(a, next), "fresh") << r.name;
    EXPECT_EQ(assert_struct_alp_dic_d143(d), 1) << r.name;
    release_alph_o(a, 0);
  }
}

TEST(AlpDicMark, OtherAlphabetsAreLeftAlone) {
  mark_alp_dic(nullptr);
  restore_alp_dic(nullptr);
  alph_o* ints = init_alph_o_from_type(ALPH_TAG_INT);
  ASSERT_NE(ints, nullptr);
  mark_alp_dic(ints);
  restore_alp_dic(ints);
  EXPECT_EQ(ints->tag, ALPH_TAG_INT);
  release_alph_o(ints, 0);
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
