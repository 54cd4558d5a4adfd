// The classic tagging layout: dictionary analyses, fallback rules, phrase
// matches, tag map, the file body, the tool entry points.
#include "mvtag/classic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvtag/tagdoc.h"
#include "mvtag/tests/tagger_test_util.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/mdic_pairs.h"
#include "testing/recording_handler.h"

namespace {

using tagger_test::temp_file;

// An automaton over names, with one path per entry ("/"-separated names)
// whose final output is the entry's number plus one.
FSOBJECT* name_automaton(const std::vector<std::string>& paths) {
  // The alphabet is built over a name table with reverse lookup, so names can be found by id as
  // well as ids by name.
  hash_string* names = new_hash_string(31, 0);
  enable_reverse_hash_string(names);
  alph_o* alph = new_alph_o_of_hash_string(names);
  FSOBJECT* a = new_at_l44_fso_with_capacity(16, alph);
  auto* aut = static_cast<AT_L44*>(a->underlying);
  // State 0 has to exist before the paths are added, since each of them starts there. An empty
  // list of paths leaves an automaton with just this state, which the lattice test uses as its
  // empty target.
  add_state_at_l44(aut);
  for (size_t i = 0; i < paths.size(); ++i)
    add_path_text_at_l44(aut, 0, paths[i].c_str(), '/', static_cast<uint32_t>(i + 1));
  // The caller gets the automaton with one reference already counted, to be handed to a tagger or
  // given back with release.
  ++a->refcount;
  return a;
}

// A classic tagger: "runs" is ambiguous; the phrase ":DT/:NNS" (priority
// 100) makes it a plural after a determiner.
htagger* classic_tagger() {
  // A null argument makes a tagger without the rule-based part, so the classic fields are filled
  // in by hand below.
  htagger* t = new_htagger_of_hntagger(nullptr);
  t->tokenizer = tagger_test::make_tokenizer();
  incref_tokenizer_o(t->tokenizer);
  t->dictionary = mdic_pairs::build({{"the", "the:DT"},
                                     {"cat", "cat:NN"},
                                     {"runs", "run:VBZ"},
                                     {"runs", "runs:NNS"},
                                     {"went", "go:VBD"}});
  // The dictionary may have failed to build. The tests check for null before they tag.
  if (t->dictionary != nullptr) ++t->dictionary->refcount;
  t->unit_classifier = new_classifier();
  ++t->unit_classifier->refcount;
  // The path's final output is 1, which is the number of the phrase entry below, 0, plus one.
  t->phrase_automaton = name_automaton({":DT/:NNS"});
  // Phrases, tags and priorities are parallel columns that share an index. They are filled
  // directly here, so count has to be set by hand to match.
  t->phrases = new_phrase_table();
  add_d_strings(t->phrases->phrases, "the runs");
  add_d_strings(t->phrases->tags, "DT/NNS");
  set_d_int(t->phrases->priorities, 0, 100);
  t->phrases->count = 1;
  return t;
}

using htagger_own = std::unique_ptr<htagger, free_fn<[](htagger* x) { free_htagger(x, 0); }>>;
using htagger_context_own =
    std::unique_ptr<htagger_context,
                    free_fn<[](htagger_context* x) { free_htagger_context(x, 0); }>>;

// "word/tag/lemma start-end" per token.
std::string tag_line(const htagger* t, const char* text) {
  // The context belongs to this call and is freed on return, while the tagger is only read.
  htagger_context_own c(new_htagger_context());
  tagdoc* d = tagdoc_new(t);
  const uint32_t n = tagdoc_tag_text(d, text, nullptr, t, c.get(), nullptr, nullptr);
  EXPECT_EQ(n, tagdoc_count(d));
  std::string out;
  d_string* lemma = new_d_string(16);
  for (uint32_t i = 0; i < n; ++i) {
    // The lemma is written into one buffer that is used again for each token. The call returns 1
    // for a token of the document and 0 past the end. End offsets name the last byte, so "the" at
    // the start is 0-2.
    EXPECT_EQ(tagdoc_token_lemma(lemma, d, i), 1);
    if (i) out += ' ';
    out += std::string(tagdoc_token_text(d, i)) + "/" + tagdoc_token_tag(d, i) + "/" +
           get_d_string(lemma) + " " + std::to_string(tagdoc_token_offset(d, i)) + "-" +
           std::to_string(tagdoc_token_end(d, i));
  }
  // Past the end.
  EXPECT_EQ(tagdoc_token_lemma(lemma, d, n), 0);
  EXPECT_EQ(tagdoc_token_text(d, n), nullptr);
  EXPECT_EQ(tagdoc_token_tag(d, n), nullptr);
  EXPECT_EQ(tagdoc_token_offset(d, n), 0u);
  free_d_string(lemma);
  tagdoc_release(d, 0);
  return out;
}

std::string write_to_string(htagger* t) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  const int ok = write_htagger(f, t);
  // The buffer and its size are valid only once the memory stream has been flushed or closed, so
  // the string is made after this line. A refused write gives an empty string.
  fclose_file(f);
  std::string out = ok ? std::string(buf, size) : std::string();
  std::free(buf);
  return out;
}

TEST(ClassicTagger, TagsWithDictionaryFallbacksAndPhrases) {
  htagger_own t(classic_tagger());
  ASSERT_NE(t->dictionary, nullptr);
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"the cat", "the/DT/the 0-2 cat/NN/cat 4-6"},
      // A capital first letter is looked up in lower case; the lemma then
      // differs from the word.
      {"The cat went", "The/DT/the 0-2 cat/NN/cat 4-6 went/VBD/go 8-11"},
      // A phrase match settles an ambiguous word.
      {"the runs", "the/DT/the 0-2 runs/NNS/runs 4-7"},
      // Without one, several analyses leave no tag.
      {"a runs", "a/inc/a 0-0 runs//runs 2-5"},
      {"Zork , 12 ;", "Zork/PN/Zork 0-3 ,/sep/, 5-5 12/digit/12 7-8 ;/inc/; 10-10"},
      {"", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(tag_line(t.get(), k.text), k.expected) << k.text;
  // The tag map replaces output names.
  hash_string* map = new_hash_string(73, 1);
  // Only names with an entry are replaced: NN becomes noun while DT, which has none, comes out
  // unchanged.
  set_value_hash_string(map, "NN", "noun");
  t->tag_map = hash_string_to_static(map);
  ++t->tag_map->refcount;
  // The tagger holds the static form made from this table, so the table itself can go.
  free_hash_string(map);
  EXPECT_EQ(tag_line(t.get(), "the cat"), "the/DT/the 0-2 cat/noun/cat 4-6");
}

TEST(ClassicTagger, CyclicPhraseAutomatonKeepsEachStateOnce) {
  htagger_own t(classic_tagger());
  ASSERT_NE(t->dictionary, nullptr);
  // State 1 loops on both the word "the" and its tag: every word would
  // double the walk's states if equal ones were not merged.
  FSOBJECT* a = t->phrase_automaton;
  // The phrase automaton is changed in place through its underlying table, after the tagger has
  // been built around it.
  auto* aut = static_cast<AT_L44*>(a->underlying);
  alph_o* names = a->getAlph(a, 0);
  const uint32_t dt = find_alph_o(names, ":DT");
  // ":DT" is already in the alphabet from the phrase path, but the plain word "the" is not, so it
  // may have to be added.
  const uint32_t the = find_or_add_alph_o(names, "the");
  const uint32_t s1 = 1;  // the state after ":DT" (the first state the path added)
  // In state 1 a word "the" tagged DT can follow two arcs, both back to state 1. Unmerged, the 79
  // words after the first could give 2 to the power of 79 copies of one state, and the test would
  // not finish.
  add_trans_at_l44(aut, s1, dt, s1);
  add_trans_at_l44(aut, s1, the, s1);
  std::string text, expected;
  for (int i = 0; i < 80; ++i) {
    text += i ? " the" : "the";
    // A word and its blank take four bytes, so word i spans 4i to 4i+2: word 2 is at 8-10.
    const std::string at = std::to_string(4 * i) + "-" + std::to_string(4 * i + 2);
    expected += (i ? " the/DT/the " : "the/DT/the ") + at;
  }
  EXPECT_EQ(tag_line(t.get(), text.c_str()), expected);
}

TEST(ClassicTagger, EveryDateSelectedLayoutReadsBack) {
  htagger_own t(classic_tagger());
  ASSERT_NE(t->dictionary, nullptr);
  const char* text = "The cat went , the runs 12";
  // The tagging before any write is the reference for each layout read back.
  const std::string expected = tag_line(t.get(), text);
  const struct {
    uint32_t date;
    // The version number expected in the file for this compatibility date.
    int version;
  } cases[] = {{0, 5}, {20090728, 4}, {20030603, 3}};
  for (const auto& k : cases) {
    set_compatibility_date(k.date);
    const std::string bytes = write_to_string(t.get());
    // The compatibility date is a global setting. It is put back before any check can leave the
    // test, so that a failure does not change what later tests write.
    set_compatibility_date(0);
    ASSERT_FALSE(bytes.empty()) << k.date;
    EXPECT_EQ(bytes[4], k.version);
    // fmemopen wants a pointer to writable memory, hence the cast, but a stream opened with "r"
    // does not change the bytes.
    FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    htagger_own back(read_htagger(f));
    fclose_file(f);
    ASSERT_NE(back, nullptr) << k.date;
    EXPECT_EQ(back->rules, nullptr);
    // Version 3 reads back with encoding 0, versions 4 and 5 with 3. The tagging of this ASCII
    // text is the same in both cases.
    EXPECT_EQ(get_encoding_htagger(back.get()), k.version >= 4 ? 3u : 0u);
    EXPECT_EQ(tag_line(back.get(), text), expected) << k.date;
  }
  // The date is 0 again here, so the cuts are made in the newest layout.
  const std::string bytes = write_to_string(t.get());
  vizev_testing::recording_handler rec;
  tagger_test::expect_every_cut_refused(bytes, 11);
}

TEST(ClassicTagger, LatticeTextAndFileEntryPoints) {
  htagger_own t(classic_tagger());
  ASSERT_NE(t->dictionary, nullptr);
  // A line gives a tag and the classes it stands for. With this file a DT contributes the word
  // itself, an NN its canonical form followed by NN, and a digit token num.
  const std::string syntax = temp_file("DT WORD\nNN CAN/NN\ndigit num\n");
  set_syntax_htagger(t.get(), syntax.c_str());
  // The classes are read when they are set, so the file is no longer needed.
  std::remove(syntax.c_str());
  htagger_context_own c(new_htagger_context());

  // The lattice of "the cat 12": the, cat then NN, num and year.
  sentence* s = new_sentence();
  ASSERT_EQ(tokenize_sentence(s, "the cat 12", t->tokenizer), 3u);
  FSOBJECT* lattice = name_automaton({});
  add_tag_lattice(lattice, s, t.get(), c.get());
  alph_o* names = lattice->getAlph(lattice, 0);
  fso_trans_buf* tb = lattice->getTransX(lattice);
  // Follows one arc by name and gives the state it reaches. The value 100000000 means none, both
  // for a name that the alphabet does not hold and for a state without such an arc.
  auto step = [&](uint32_t from, const char* label) {
    const uint32_t id = find_alph_o(names, label);
    if (id == 100000000u) return 100000000u;
    fso_trans_buf* at = lattice->firstTransLetX(lattice, tb, from, id, 0);
    return at == nullptr ? 100000000u : lattice->arrStateX(lattice, at);
  };
  uint32_t state = 0;
  // These three labels follow one another: NN stands on an arc after "cat", not beside it.
  for (const char* label : {"the", "cat", "NN"}) {
    state = step(state, label);
    ASSERT_NE(state, 100000000u) << label;
  }
  const uint32_t num = step(state, "num");
  EXPECT_NE(num, 100000000u);
  // "12" can be read as num or as year. The two arcs are alternatives, so they have to end in the
  // same state.
  EXPECT_EQ(step(state, "year"), num);
  EXPECT_EQ(lattice->stateType(lattice, num), 5u);
  // The transition buffer came from this automaton and is given back through it, before the
  // automaton is released.
  lattice->freeTransX(lattice, tb);
  lattice->release(lattice, 0);

  // Text into a caller's record.
  classic_result r{new_sentence(), new_sentence_tags()};
  // The caller owns both records of the result and frees them itself. The sentence is freed with
  // the tokenizer that filled it.
  EXPECT_EQ(tag_text_classic(&r, "the runs", t.get(), c.get()), 2u);
  EXPECT_STREQ(first_name_sentence_tags(r.tags, 1), "NNS");
  free_sentence_tags(r.tags, 0);
  free_sentence(r.words, t->tokenizer, 0);
  free_sentence(s, t->tokenizer, 0);

  // Lines of a stream.
  const std::string in_text = "the cat\n\nThe runs went\n";
  FILE* in = fmemopen(const_cast<char*>(in_text.data()), in_text.size(), "r");
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  EXPECT_EQ(tag_file_classic(in, out, t.get()), 1);
  std::fclose(in);
  std::fclose(out);
  // The empty input line gives no output line. The word as written follows the lemma only where
  // the two differ: "the(DT,the)" but "The(DT,the,The)".
  EXPECT_EQ(std::string(buf, size),
            "the(DT,the) cat(NN,cat) \nThe(DT,the,The) runs(NNS,runs) went(VBD,go,went) \n");
  std::free(buf);
}

TEST(ClassicTagger, PipelineFromFilesAndPhraseTableText) {
  htagger_own model(classic_tagger());
  ASSERT_NE(model->dictionary, nullptr);
  // Writes a file of one object: the number 106, the type, then the object's body. The loaders
  // used below get paths, so the parts of the model have to pass through real files.
  auto file_of = [](uint32_t type, const std::function<int(FILE*)>& body) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    write_u32(f, 106);
    write_u32(f, type);
    EXPECT_EQ(body(f), 1);
    fclose_file(f);  // forgets the objects written to this stream
    const std::string path = temp_file(std::string(buf, size));
    std::free(buf);
    return path;
  };
  const std::string tokenizer_path = file_of(
      TOKENIZER_O_FILE_TYPE, [&](FILE* f) { return write_tokenizer_o(model->tokenizer, f); });
  const std::string dictionary_path =
      file_of(MDIC_TYPE, [&](FILE* f) { return write_mdic(f, model->dictionary); });
  // save_classifier takes a path rather than a stream, so an empty file is made first just to have
  // a name.
  const std::string classifier_path = temp_file("");
  ASSERT_EQ(save_classifier(classifier_path.c_str(), model->unit_classifier), 1);
  const std::string automaton_path = file_of(
      543, [&](FILE* f) { return model->phrase_automaton->write(model->phrase_automaton, f); });
  // A line is phrase, tags and priority, separated by dollar signs. The second line has no second
  // dollar sign and is dropped, and "-7x" is read up to the x as -7. "the runs" stays entry 0, as
  // the saved phrase automaton expects, and "big cat" becomes entry 1.
  const std::string phrases_path =
      temp_file("the runs$DT/NNS$100\nno second dollar$X\nbig cat$JJ/NN$-7x\n");
  const std::string syntax_path = temp_file("NN CAN/NN\n");
  htagger_own t(tagger_pipeline_new(tokenizer_path.c_str(), dictionary_path.c_str(),
                                    classifier_path.c_str(), phrases_path.c_str(),
                                    automaton_path.c_str(), syntax_path.c_str()));
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->phrases, nullptr);
  EXPECT_EQ(t->phrases->count, 2u);
  EXPECT_STREQ(get_d_strings(nullptr, t->phrases->tags, 1), "JJ/NN");
  EXPECT_EQ(get_d_int(t->phrases->priorities, 1), -7);
  // A tagger put together from files has encoding 0.
  EXPECT_EQ(get_encoding_htagger(t.get()), 0u);
  // The model tagger, built in memory from the same parts, is the reference.
  EXPECT_EQ(tag_line(t.get(), "The cat went , the runs"),
            tag_line(model.get(), "The cat went , the runs"));
  for (const std::string& p : {tokenizer_path, dictionary_path, classifier_path, automaton_path,
                               phrases_path, syntax_path})
    std::remove(p.c_str());
  EXPECT_EQ(read_text_phrase_table("/nonexistent/phrases"), nullptr);
}

}  // namespace
