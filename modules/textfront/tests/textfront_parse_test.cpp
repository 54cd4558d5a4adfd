// The document parse of the text front over small resources built in the
// test with the engine's own builders.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_option_record.h"
#include "mvfs/at_l13.h"
#include "mvliti/liti.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvltk/sentence_token.h"
#include "mvmrph/mdic.h"
#include "mvstd/bin_io.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/tagdoc.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/cpset/concepts_build.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tests/cpset_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tests/tkzo_test_util.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"
#include "testing/mdic_pairs.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "tf_fixture.h"
#include "tf_resources.h"

namespace {

using tftest::dump;

const char kTaggerDic[] =
    "the,0:Det\n"
    "dogs,1:Npl\n"
    "dog,0:N\n"
    "barked,2:Vpt\n"
    "cats,1:Npl\n"
    "sleep,0:V\n"
    "big,0:A\n"
    "eol,0:newline\n"  // stands for the newline tokens of a line-aware tokenizer
    "haustuer,0:N\n"
    // Guessed lemmas of compounds, one letter short as the German tagger
    // gave "Zeichenkett" for "Zeichenkette".
    "haustuere,1:N\n"
    "hausbige,1:A\n";

// The state reached by text from state, or MV_NONE.
uint32_t walk(const AT_L13* aut, uint32_t state, const std::string& text) {
  for (char ch : text) {
    const atl13_trans* t = aut->state[state]->first;
    while (t && label_atl13_trans(t) != static_cast<uint8_t>(ch)) t = t->next;
    if (!t) return MV_NONE;
    state = arrival_atl13_trans(t);
  }
  return state;
}

// A German dictionary whose nouns combine into compounds: every noun is a
// word; "!" from the start enters the tail dictionary and "#" after a noun
// marks a boundary leading there. Each of `linking` (a noun with its linking
// letter, "hauss") is a first part only, which no word ends.
mdic* german_dictionary(const std::vector<std::string>& nouns,
                        const std::vector<std::string>& linking = {}) {
  std::string cod = std::to_string(nouns.size() + 1) + "\n100\n";
  for (size_t i = 0; i < nouns.size(); ++i) cod += ":N\n";
  cod += ":N\n";
  FILE* f = stream_bytes::stream_of(cod);
  AT_L13* aut = init_at_l13(100);
  add_state_atl13(aut);
  for (const auto& n : nouns) add_path_tree_atl13(aut, 0, n.c_str(), 1);
  const uint32_t tail = add_state_atl13(aut) - 1;
  add_trans_atl13(aut, 0, '!', tail);
  for (const auto& n : nouns)
    add_path_tree_atl13(aut, tail, n.c_str(), static_cast<uint32_t>(nouns.size() + 1));
  for (const uint32_t from : {uint32_t{0}, tail})
    for (const auto& n : nouns) add_trans_atl13(aut, walk(aut, from, n), '#', tail);
  for (const auto& l : linking) {
    add_path_tree_atl13(aut, 0, l.c_str(), 0);
    add_trans_atl13(aut, walk(aut, 0, l), '#', tail);
  }
  mdic* d = build_mdic(aut, f, nullptr);
  std::fclose(f);
  if (d) d->compounds = 1;
  return d;
}

struct TextfrontParse : tftest::tf_session {
  vizev_testing::recording_handler rec;
  engine_option_record options{};
  parser_table table{};
  std::unique_ptr<tf_resources::english_resources> res;

  void SetUp() override {
    tf_session::SetUp();
    res = std::make_unique<tf_resources::english_resources>(dir.path(), kTaggerDic);
    ASSERT_TRUE(res->ok);
    engine_option_record_init(&options);
    table.sentence_tokenizer_path = res->stkzo.c_str();
    table.tagger_path = res->tagger.c_str();
    table.dictionary_path = res->dic.c_str();
    table.case_mapping_path = res->casemap.c_str();
    table.option_record = &options;
  }
  void TearDown() override { textfront_terminate(0); }

  std::string parse(const std::string& text, uint32_t flags) {
    term_record* t = table.parse_stemmed_tagged(text.c_str(), static_cast<int32_t>(text.size()),
                                                "english", "utf-8", flags);
    std::string d = dump(t);
    table.free_terms(t);
    return d;
  }
};

TEST_F(TextfrontParse, EnglishSetUpFillsTheTable) {
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  EXPECT_EQ(table.parse_stemmed_tagged, &textfront_parse_doc);
  EXPECT_EQ(table.parse_stemmed, &textfront_parse_doc);
  EXPECT_EQ(table.parse_tagged, &textfront_parse_doc);
  EXPECT_EQ(table.parse_plain, &textfront_parse_doc);
  EXPECT_EQ(table.role_map, &pos_map_lookup);
  EXPECT_EQ(table.free_terms, &textfront_free_terms);
  EXPECT_EQ(table.terminate, &textfront_terminate);
  EXPECT_NE(table.tagger, nullptr);
}

TEST_F(TextfrontParse, DocumentParseTable) {
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  const uint32_t all = kOptTagging | kOptStemming | kOptSentences;
  const std::string x300(300, 'x'), x256(256, 'x');
  struct parse_case {
    std::string text;
    uint32_t flags;
    std::string expected;
  } cases[] = {
      {"The dogs barked. Cats sleep.", all,
       "The/Det/The@0#1 dogs/Noun/dog@4#1 barked/Verb/bark@9#1 ./Punct/.@15#1 "
       "Cats/Noun/Cat@17#2 sleep/Verb/sleep@22#2 ./Punct/.@27#2"},
      // Without ADDSENTENCE the sentence number stays 0; without stemming no
      // parent; without tagging no role.
      {"The dogs barked. Cats sleep.", kOptTagging,
       "The/Det@0 dogs/Noun@4 barked/Verb@9 ./Punct@15 Cats/Noun@17 "
       "sleep/Verb@22 ./Punct@27"},
      {"dogs barked", kOptStemming, "dogs/dog@0 barked/bark@5"},
      {"big dog", kOptPosFilterNoTagging, "big/Adj@0 dog/Noun@4"},
      // The newline tag gives "<EOL>", its own lemma.
      {"dogs eol cats", all, "dogs/Noun/dog@0#1 <EOL>/Newline/<EOL>@5#1 cats/Noun/cat@9#1"},
      // A 300-byte token is cut to 256 bytes and is its own lemma.
      {x300 + " dog", all, x256 + "/Noun/" + x256 + "@0#1 dog/Noun/dog@301#1"},
      // HTML is reduced to text first; offsets are in the reduced text, where
      // each block tag became a line feed and "<b>" vanished.
      {"<html><body>big <b>dogs</b></body></html>", kOptStemming, "big/big@2 dogs/dog@6"},
      // Script, style and comments leave nothing, references are decoded, an
      // inline tag is one blank: " \n\ndogs cats birds ".
      {"<!DOCTYPE html><head><script>var big;</script><style>p{x}</style></head>"
       "<!-- big -->dogs&#32;cats <i>birds</i>",
       kOptStemming, "dogs/dog@3 cats/cat@8 birds/birds@13"},
      {std::string(600, ' ') + "<html>big", kOptStemming, "html/html@601 big/big@606"},
      {"", all, ""},
  };
  for (const parse_case& c : cases)
    EXPECT_EQ(parse(c.text, c.flags), c.expected) << c.text.substr(0, 60);
}

TEST_F(TextfrontParse, CutKeepsUtf8CharactersWhole) {
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  // 255 letters and a two-byte letter across the 256-byte cut.
  const std::string word = std::string(255, 'a') + "\xC3\xA9" + std::string(50, 'a');
  term_record* t =
      textfront_parse_doc(word.c_str(), static_cast<int32_t>(word.size()), "english", "utf-8", 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->term_length, 255);
  textfront_free_terms(t);
}

TEST_F(TextfrontParse, MissingOrCorruptResourcesEndTheSetUpCleanly) {
  const std::string garbage =
      dir.write("garbage.bin", std::string("\x01\x00\x00\x00\xA0\x90\x06\x00junk", 12));
  struct setup_case {
    const char* name;
    std::string tagger, casemap;
    uint32_t result;
  } cases[] = {
      {"missing case mapping", res->tagger, dir.file("none.bin"), kTextfrontNoMemory},
      {"missing tagger", dir.file("none.htagger"), res->casemap, kTextfrontNoEngine},
      {"corrupt tagger", garbage, res->casemap, kTextfrontNoEngine},
      {"case mapping that is a tagger", res->tagger, res->tagger, kTextfrontNoMemory},
  };
  vizev_testing::failing_allocator counter(0);
  const uint64_t engine_blocks = counter.live_blocks();
  const uint64_t pool_blocks = s.pool().live_blocks();
  for (const setup_case& c : cases) {
    parser_table t{};
    t.sentence_tokenizer_path = res->stkzo.c_str();
    t.tagger_path = c.tagger.c_str();
    t.dictionary_path = res->dic.c_str();
    t.case_mapping_path = c.casemap.c_str();
    rec.clear();
    EXPECT_EQ(textfront_engine_setup(&t, &options), c.result) << c.name;
    EXPECT_GT(rec.count(), 0u) << c.name;  // the loader said why
    EXPECT_EQ(t.terminate, nullptr) << c.name;
    EXPECT_EQ(t.parse_plain, nullptr) << c.name;
    // Everything loaded before the failure is released again.
    EXPECT_EQ(counter.live_blocks(), engine_blocks) << c.name;
    EXPECT_EQ(s.pool().live_blocks(), pool_blocks) << c.name;
  }
}

TEST_F(TextfrontParse, MemoryStaysFlatOverManyDocuments) {
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  vizev_testing::failing_allocator counter(0);
  const uint32_t all = kOptTagging | kOptStemming | kOptSentences;
  const std::string docs[] = {"The dogs barked. Cats sleep.", "big  dog eol cats",
                              "<html>The big dogs</html>"};
  auto run = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const std::string& d = docs[i % 3];
      term_record* t = table.parse_stemmed_tagged(d.c_str(), static_cast<int32_t>(d.size()),
                                                  "english", "utf-8", all);
      ASSERT_NE(t, nullptr);
      table.free_terms(t);
    }
  };
  run(300);
  const uint64_t engine_blocks = counter.live_blocks();
  const uint64_t pool_blocks = s.pool().live_blocks();
  run(10000);
  EXPECT_EQ(counter.live_blocks(), engine_blocks);
  EXPECT_EQ(s.pool().live_blocks(), pool_blocks);
}

// A document whose records fill many chunks of the parse's arena (they grow
// from 64 KB to 4 MB) gives the records of its sentences, in order, and
// gives every record back: a second parse of it takes no further memory.
TEST_F(TextfrontParse, LongDocumentSpansManyArenaChunks) {
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  const uint32_t all = kOptTagging | kOptStemming;
  using fields = std::vector<std::string>;
  auto texts = [](const term_record* t) {
    std::vector<fields> out;
    auto text = [](const char* p, int32_t n) { return p && n > 0 ? std::string(p, n) : ""; };
    for (; t; t = t->next)
      out.push_back({text(t->term, t->term_length), text(t->parent, t->parent_length),
                     text(t->role, t->role_length)});
    return out;
  };
  const std::string unit = "The dogs barked. Cats sleep. ";
  term_record* u = table.parse_stemmed_tagged(unit.c_str(), static_cast<int32_t>(unit.size()),
                                              "english", "utf-8", all);
  const std::vector<fields> one = texts(u);
  table.free_terms(u);
  ASSERT_FALSE(one.empty());
  std::string doc;
  const size_t repeats = 20000;  // about 100,000 records
  for (size_t i = 0; i < repeats; ++i) doc += unit;
  uint64_t pool_blocks = 0;
  for (int pass = 0; pass < 2; ++pass) {
    term_record* t = table.parse_stemmed_tagged(doc.c_str(), static_cast<int32_t>(doc.size()),
                                                "english", "utf-8", all);
    const std::vector<fields> got = texts(t);
    table.free_terms(t);
    ASSERT_EQ(got.size(), one.size() * repeats);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], one[i % one.size()]) << i;
    if (pass == 0)
      pool_blocks = s.pool().live_blocks();
    else
      EXPECT_EQ(s.pool().live_blocks(), pool_blocks);
  }
}

// The untagged parse gives, sentence by sentence, the words the word
// tokenizer finds in the sentence's own text (as the sentence chunks cut
// it): the reference below cuts the sentences and scans each again. With
// the same tokenizer for sentences and words the parse takes the chunks'
// words where the sentence's text alone would give them, which the listed
// abbreviations make unlike at sentence ends ("ab" and "." in the whole text
// but "ab." in the sentence "See ab."; "e" reads on into the next sentence).
TEST_F(TextfrontParse, UntaggedWordsAreTheWordsOfEachSentencesOwnText) {
  const std::string abbreviations = dir.path() + "/abbrev.fso";
  ASSERT_TRUE(tkzo_test::save_word_list(abbreviations, {"Mr.", "ab.", "ab. c", "e. g.", "1.o"}));
  const std::string listed =
      std::string(tf_resources::kWordTokenizerConfig) + "ABREV=" + abbreviations + "\n";
  const std::string long_run = std::string(120, 'w').insert(0, " ") + " x";
  std::string over_limit;  // a chunk cut by length
  for (int i = 0; i < 150; ++i) over_limit += "word e ";
  const std::string texts[] = {
      "See ab. Cd is here.",
      "See ab. c now. And ab.",
      "Look at e. Go home. e. g. this.",
      "Mr. Smith left. Dr. Who? Yes! 1.o then 2. And",
      "He said \"stop.\" Then 'went.' `` it.'' Done",
      "It's 1,000.50. www.a.b/c?d. don't.",
      over_limit + "ab. c",
      long_run + long_run + ". e",
      "...",
  };
  struct setting {
    const char* name;
    std::string words, sentences;
  } settings[] = {
      {"one tokenizer", listed, listed},
      {"sentences without the list", listed, tf_resources::kWordTokenizerConfig},
      {"words without the list", tf_resources::kWordTokenizerConfig, listed},
  };
  bool abbreviation_at_end = false;
  for (const setting& c : settings) {
    textfront_terminate(0);
    res = std::make_unique<tf_resources::english_resources>(
        dir.path(), kTaggerDic, mdic_pairs::pair_list{{"dogs", "dog:N"}}, c.words, c.sentences);
    ASSERT_TRUE(res->ok);
    table.sentence_tokenizer_path = res->stkzo.c_str();
    table.tagger_path = res->tagger.c_str();
    table.dictionary_path = res->dic.c_str();
    table.case_mapping_path = res->casemap.c_str();
    ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << c.name << s.all_lines();
    tokenizer* st = load_tokenizer(res->stkzo.c_str());
    ASSERT_NE(st, nullptr);
    tkzo_test::tokenizer_own words(tf_resources::make_word_tokenizer(c.words));
    ASSERT_TRUE(words);
    tkzo_test::walk_token w(words.get());
    token_stream* stream = new_token_stream(st);
    for (const std::string& text : texts) {
      std::string expected;
      int sentence = 0;
      for (token_stream* x = first_token(stream, text.c_str(), st, nullptr); x;
           x = next_token(stream, text.c_str(), st, nullptr)) {
        ++sentence;
        const std::string own = token_text(stream);
        for (int more = first_token_tokenizer_o(words.get(), w.get(), own.c_str()); more;
             more = next_token_tokenizer_o(words.get(), w.get(), own.c_str())) {
          if (!expected.empty()) expected += ' ';
          const std::string word = get_text_token(w.get());
          abbreviation_at_end = abbreviation_at_end || word == "ab.";
          expected += word.substr(0, 256) + "@" +
                      std::to_string(token_start(stream) + get_char_start_token(w.get())) + "#" +
                      std::to_string(sentence);
        }
      }
      EXPECT_EQ(parse(text, kOptSentences), expected) << c.name << ": " << text.substr(0, 40);
    }
    free_token_stream(stream, st, 0);
    free_tokenizer(st, 0);
  }
  EXPECT_TRUE(abbreviation_at_end);
}

TEST_F(TextfrontParse, OtherLanguagesUseTheStemmedTaggedAndPlainCallbacks) {
  memcpy(options.language, "german ", 7);
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  EXPECT_EQ(table.parse_stemmed_tagged, &textfront_parse_stemmed);
  EXPECT_EQ(table.parse_stemmed, &textfront_parse_stemmed);
  EXPECT_EQ(table.parse_tagged, &textfront_parse_tagged);
  EXPECT_EQ(table.parse_plain, &textfront_parse_plain);
  EXPECT_EQ(table.role_map, &pos_map_german);
  const std::string d = "dogs eol";
  const auto run = [&](textfront_parse_fn fn, uint32_t flags) {
    term_record* t = fn(d.c_str(), static_cast<int32_t>(d.size()), "german", "utf-8", flags);
    std::string out;
    for (term_record* x = t; x; x = x->next)
      out += tftest::text_of(x->term, x->term_length) + ":" + std::to_string(x->role_length) + " ";
    textfront_free_terms(t);
    return out;
  };
  // Plain: role length -1 for terms and 0 for "<EOL>".
  EXPECT_EQ(run(textfront_parse_plain, 0), "dogs:-1 <EOL>:0 ");
  // Tagged: the German map on the tagger's tags ("Npl" -> Noun, "newline" -> Newline).
  EXPECT_EQ(run(textfront_parse_tagged, 0), "dogs:4 <EOL>:7 ");
}

TEST_F(TextfrontParse, GermanCompoundsGivePartTermsFirst) {
  mdic* m = german_dictionary({"haus", "tuer", "bahn", "tuere", "bige", "namen", "amen"},
                              {"hauss", "wohns", "bahnn"});
  ASSERT_NE(m, nullptr);
  const std::string path = dir.file("de.mdic");
  ASSERT_TRUE(
      tf_resources::save_with_header(path, 90532, [&](FILE* f) { return write_mdic(f, m) != 0; }));
  free_mdic(m, 0);
  table.dictionary_path = path.c_str();
  memcpy(options.language, "german ", 7);
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  const std::string d = "dogs haustuer";
  term_record* t = table.parse_stemmed_tagged(d.c_str(), static_cast<int32_t>(d.size()), "german",
                                              "utf-8", kOptTagging | kOptStemming);
  EXPECT_EQ(dump(t), "dogs/Noun/dog@0 haus/Noun/haus@5 tuer/Noun/tuer@9 haustuer/Noun/haus#tuer@5");
  textfront_free_terms(t);
  // A noun's parts are the dictionary's lemmas whatever the tagger guessed
  // for the whole word (the last part was once "tuer"); an adjective's last
  // part is what the tagger's lemma holds after the first part.
  const struct {
    const char* text;
    const char* terms;
  } cases[] = {
      {"haustuere", "haus/Noun/haus@0 tuere/Noun/tuere@4 haustuere/Noun/haus#tuere@0"},
      {"hausbige", "haus/Adj/haus@0 big/Adj/big@4 hausbige/Adj/haus#big@0"},
      // A first part with its linking "s" is the word without it, when the
      // dictionary knows that word (the part was once "hauss"), and the next
      // part starts where it is written (it was once at 4).
      {"hausstuer", "haus/Noun/haus@0 tuer/Noun/tuer@5 hausstuer/Noun/haus#tuer@0"},
      {"wohnstuer", "wohns/Noun/wohns@0 tuer/Noun/tuer@5 wohnstuer/Noun/wohns#tuer@0"},
      // A split one letter early ("bahnn" + "amen", as "Dateinamen" was read
      // "datein" + "amen") moves the letter to the next part.
      {"bahnnamen", "bahn/Noun/bahn@0 namen/Noun/namen@4 bahnnamen/Noun/bahn#namen@0"},
  };
  for (const auto& c : cases) {
    term_record* x = table.parse_stemmed_tagged(c.text, static_cast<int32_t>(strlen(c.text)),
                                                "german", "utf-8", kOptTagging | kOptStemming);
    EXPECT_EQ(dump(x), c.terms) << c.text;
    textfront_free_terms(x);
  }
}

TEST_F(TextfrontParse, CjkLanguagesReportTheMissingTokenizerSet) {
  // The tagger path of these languages names a tokenizer set: a tagger file
  // is refused by its loader, and nothing is left to parse with.
  for (const char* language : {"simplified-chinese", "japanese", "korean", "arabic"}) {
    engine_option_record o{};
    engine_option_record_init(&o);
    memcpy(o.language, language, strlen(language));
    parser_table t{};
    t.sentence_tokenizer_path = res->stkzo.c_str();
    t.tagger_path = res->tagger.c_str();
    t.case_mapping_path = res->casemap.c_str();
    rec.clear();
    EXPECT_EQ(textfront_engine_setup(&t, &o), kTextfrontNoEngine) << language;
    EXPECT_TRUE(rec.saw(0)) << language;
    EXPECT_EQ(t.parse_plain, nullptr) << language;
    EXPECT_EQ(t.tokenizer_set, nullptr) << language;
  }
}

// A rule file over the words "big", "dogs", "Rex" and a 300-letter word:
// PERSON = Rex or the long word, NOUN_GROUP = big dogs (learned-rule paths
// built with build_li).
std::string save_rules(const std::string& path) {
  using namespace liti_fixture;
  liti_own x(assembled_liti());
  release_alph_o(x->alphabet, 0);
  x->alphabet =
      rule_alphabet({"big", "dogs", "Rex", "PERSON", "NOUN_GROUP", std::string(300, 'x')});
  ref_take(x->alphabet->refcount);
  for (li* r : x->lis) free_li(r, 0);
  free_li(x->final_li, 0);
  x->final_li = nullptr;
  x->lis = {rule_li({45}, 46, 20), rule_li({43, 44}, 47, 20), rule_li({48}, 46, 20)};
  x->li_count = 3;
  x->output_filter_flag = 0;
  EXPECT_EQ(save_liti(path.c_str(), x.get()), 1);
  return path;
}

std::string kinds(const term_record* t) {
  std::string out;
  for (; t; t = t->next) out += std::to_string(t->token_type) + " ";
  return out;
}

TEST_F(TextfrontParse, EntitiesAndNounGroupsFromTheRuleFile) {
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  const std::string rules = save_rules(dir.file("en-liti-ne.li"));
  table.liti_path = rules.c_str();
  options.flags |= kOptEntities | kOptNounGroups | kOptStemming;
  ASSERT_EQ(textfront_liti_setup(&table), 0) << s.all_lines();
  EXPECT_EQ(table.entities, &textfront_entities);
  const std::string doc = "Rex saw big  dogs. Rex";
  struct entity_case {
    uint32_t flags;
    std::string expected, types;
  } cases[] = {
      // Noun groups are compacted; with stemming their parent is the lemmas.
      // Results come in the selection's order (the front does not sort).
      {kOptEntities | kOptNounGroups | kOptStemming,
       "big dogs/NOUN_GROUP/big dog@8 Rex/PERSON@0 Rex/PERSON@19", "32 8 8 "},
      {kOptEntities | kOptNounGroups, "big dogs/NOUN_GROUP@8 Rex/PERSON@0 Rex/PERSON@19",
       "32 8 8 "},
      {kOptEntities, "Rex/PERSON@0 Rex/PERSON@19", "8 8 "},
      {kOptNounGroups | kOptStemming, "big dogs/NOUN_GROUP/big dog@8", "32 "},
  };
  for (const entity_case& c : cases) {
    // Twice: the match state starts empty for every document.
    for (int round = 0; round < 2; ++round) {
      term_record* t = table.entities(doc.c_str(), static_cast<int32_t>(doc.size()), "english",
                                      "utf-8", c.flags);
      EXPECT_EQ(dump(t), c.expected) << c.flags;
      EXPECT_EQ(kinds(t), c.types) << c.flags;
      textfront_free_terms(t);
    }
  }
  // An entity of 300 bytes gives a 256-byte term.
  const std::string x300(300, 'x');
  term_record* t =
      table.entities(x300.c_str(), 300, "english", "utf-8", kOptEntities | kOptStemming);
  EXPECT_EQ(dump(t), std::string(256, 'x') + "/PERSON@0");
  textfront_free_terms(t);
  EXPECT_EQ(table.entities("", 0, "english", "utf-8", kOptEntities), nullptr);
  textfront_liti_free(&table);
  EXPECT_EQ(table.entities, nullptr);
}

// A rule file that embeds a concept set (WordNet's location lemmas of
// letters, case folded, as the concept PLACE of the rule alphabet) gives
// its concepts as entities.
TEST_F(TextfrontParse, EmbeddedConceptSetGivesEntities) {
  std::ifstream in("/usr/share/wordnet/data.noun");
  if (!in) GTEST_SKIP() << "no WordNet data (Debian wordnet-base)";
  std::set<std::string> keys;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string offset, lexfile, type, word;
    if (line.empty() || line[0] == ' ' || !(f >> offset >> lexfile >> type >> std::hex)) continue;
    unsigned words = 0;
    if (lexfile != "15" || !(f >> words)) continue;
    for (unsigned k = 0; k < words && (f >> word); ++k) {
      std::string lex_id, key;
      f >> lex_id;
      bool letters = true;
      for (char c : word) {
        if (c == '_') {
          key += '/';
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
          key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
          letters = false;
        }
      }
      if (letters) keys.insert(key);
    }
  }
  ASSERT_GT(keys.size(), 1000u);
  std::string source;
  for (const std::string& k : keys) source += k + ",\n";
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  {
    using namespace liti_fixture;
    liti_own x(
        concepts_only_liti(concepts_fixture::classifier_set({"PLACE"}, {source}, "[a-zA-Z]")));
    concepts_context* ctx = new_concepts_context();
    set_match_type_concepts_context(ctx, 0);
    set_tx_option_concepts_context(ctx, 1);  // fold case
    set_context_concepts(x->concept_set, ctx);
    free_concepts_context(ctx, 0);
    ASSERT_EQ(save_liti(dir.file("concepts.li").c_str(), x.get()), 1);
  }
  const std::string rules = dir.file("concepts.li");
  table.liti_path = rules.c_str();
  options.flags |= kOptEntities;
  ASSERT_EQ(textfront_liti_setup(&table), 0) << s.all_lines();
  const std::string doc = "They sailed from Lisbon to New York.";
  term_record* t = table.entities(doc.c_str(), static_cast<int32_t>(doc.size()), "english", "utf-8",
                                  kOptEntities);
  EXPECT_EQ(dump(t), "New York/PLACE@27 Lisbon/PLACE@17");  // selection order
  EXPECT_EQ(kinds(t), "8 8 ");
  textfront_free_terms(t);
  textfront_liti_free(&table);
}

// A rule file that embeds a concept set built from a configuration with a
// grammar level (PLACE: "to" before a City of the classifier level) gives
// the grammar's matches as entities.
TEST_F(TextfrontParse, EmbeddedGrammarConceptSetGivesEntities) {
  cpset_fixture::files f;
  const std::string cities = f.put("tf_cities.txt", "paris,\nrome,\n");
  const std::string place = f.put("tf_place.gram", "#ROOT *P\n*P = to !City\n");
  const std::string config =
      f.put("tf_grammar.cfg", "TAGGER=" + cpset_fixture::tagger_file(&f) +
                                  "\nLEXSYNTAX=" + cpset_fixture::lex_syntax_file(&f) +
                                  "\nCONCEPT=City:CLASSIFIER:" + cities +
                                  "\nCONCEPT=PLACE:GRAMMAR:" + place + "\n");
  const std::string prefix = f.path("tf_grammar");
  f.made.push_back(prefix + ".config");
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  {
    using namespace liti_fixture;
    liti_own x(concepts_only_liti(build_simple_concepts(config.c_str(), prefix.c_str())));
    ASSERT_NE(x->concept_set, nullptr);
    ASSERT_EQ(save_liti(dir.file("grammar.li").c_str(), x.get()), 1);
  }
  const std::string rules = dir.file("grammar.li");
  table.liti_path = rules.c_str();
  options.flags |= kOptEntities;
  ASSERT_EQ(textfront_liti_setup(&table), 0) << s.all_lines();
  const std::string doc = "we went to rome.";
  term_record* t = table.entities(doc.c_str(), static_cast<int32_t>(doc.size()), "english", "utf-8",
                                  kOptEntities);
  EXPECT_EQ(dump(t), "to rome/PLACE@8");
  textfront_free_terms(t);
  textfront_liti_free(&table);
}

// A relation grammar of the embedded concept set: its arguments are
// entities of their own names at their own bytes (the names the rule
// alphabet holds: City, which it does not hold, is not reported).
TEST_F(TextfrontParse, EmbeddedRelationGivesItsArgumentsAsEntities) {
  cpset_fixture::files f;
  const std::string cities = f.put("tf_rel_cities.txt", "paris,\nrome,\n");
  const std::string visit = f.put(
      "tf_visit.gram", "#ROOT *Visit\n*Visit = *Who visited *Where\n*Who = ?\n*Where = !City\n");
  const std::string config =
      f.put("tf_relation.cfg", "TAGGER=" + cpset_fixture::tagger_file(&f) +
                                   "\nLEXSYNTAX=" + cpset_fixture::lex_syntax_file(&f) +
                                   "\nCONCEPT=City:CLASSIFIER:" + cities +
                                   "\nRELATION=Visit:GRAMMAR:" + visit + ":Who,Where\n");
  const std::string prefix = f.path("tf_relation");
  f.made.push_back(prefix + ".config");
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  {
    using namespace liti_fixture;
    liti_own x(concepts_only_liti(build_simple_concepts(config.c_str(), prefix.c_str())));
    ASSERT_NE(x->concept_set, nullptr);
    release_alph_o(x->alphabet, 0);
    x->alphabet = rule_alphabet({"A", "Visit", "Who", "Where"});
    ref_take(x->alphabet->refcount);
    ASSERT_EQ(save_liti(dir.file("relation.li").c_str(), x.get()), 1);
  }
  const std::string rules = dir.file("relation.li");
  table.liti_path = rules.c_str();
  options.flags |= kOptEntities;
  ASSERT_EQ(textfront_liti_setup(&table), 0) << s.all_lines();
  // Offsets: 0   4       12
  const std::string doc = "sue visited paris.";
  term_record* t = table.entities(doc.c_str(), static_cast<int32_t>(doc.size()), "english", "utf-8",
                                  kOptEntities);
  EXPECT_EQ(dump(t), "sue visited paris/Visit@0 sue/Who@0 paris/Where@12");
  EXPECT_EQ(kinds(t), "8 8 8 ");
  textfront_free_terms(t);
  textfront_liti_free(&table);
}

TEST_F(TextfrontParse, RuleListGivesEachFilesEntities) {
  ASSERT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
  const std::string a = save_rules(dir.file("a.li")), b = save_rules(dir.file("b.li"));
  ASSERT_EQ(setenv("MV_LITILIST", (a + ";" + b).c_str(), 1), 0);
  uint32_t rc = 0;
  table.liti_list = textfront_litilist_name(&options, nullptr, kResLitiList, "MV_LITILIST", &rc);
  unsetenv("MV_LITILIST");
  ASSERT_NE(table.liti_list, nullptr);
  options.flags |= kOptEntities;
  ASSERT_EQ(textfront_liti_setup(&table), 0) << s.all_lines();
  const std::string doc = "Rex barked";
  term_record* t = table.entities_list(doc.c_str(), static_cast<int32_t>(doc.size()), "english",
                                       "utf-8", &table);
  EXPECT_EQ(dump(t), "Rex/PERSON@0 Rex/PERSON@0");
  textfront_free_terms(t);
  textfront_liti_free(&table);
  EXPECT_EQ(table.liti_list, nullptr);
}

TEST_F(TextfrontParse, RuleFilesThatDoNotLoadEndTheSetUp) {
  const std::string good = save_rules(dir.file("good.li"));
  std::string bytes;
  {
    FILE* f = std::fopen(good.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  const std::string broken = dir.file("broken.li");
  {
    FILE* f = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size() / 2, f), bytes.size() / 2);
    ASSERT_EQ(std::fclose(f), 0);
  }
  struct bad_case {
    std::string list, named;
  } cases[] = {
      {broken, broken},
      // The list is applied last given first: the first file loads, the
      // missing second one is named.
      {"/nowhere/second.li;" + good, "/nowhere/second.li"},
  };
  for (const bad_case& c : cases) {
    options.flags &= ~static_cast<uint32_t>(kOptStatusStored);
    parser_table t{};
    t.option_record = &options;
    if (c.list.find(';') == std::string::npos) {
      t.liti_path = c.list.c_str();
    } else {
      ASSERT_EQ(setenv("MV_LITILIST", c.list.c_str(), 1), 0);
      uint32_t rc = 0;
      t.liti_list = textfront_litilist_name(&options, nullptr, kResLitiList, "MV_LITILIST", &rc);
      unsetenv("MV_LITILIST");
      ASSERT_NE(t.liti_list, nullptr);
    }
    const int before = issued(710, 966);
    EXPECT_EQ(textfront_liti_setup(&t), -1) << c.list;
    EXPECT_EQ(issued(710, 966), before + 1) << c.list;
    EXPECT_TRUE(s.has_line("ERROR: The entity rule file " + c.named + " cannot be loaded."))
        << s.all_lines();
    EXPECT_TRUE(options.flags & kOptStatusStored);
    textfront_liti_free(&t);
    EXPECT_EQ(t.entities, nullptr);
  }
  // A language's own rule file that is not installed (the set-up names a
  // user's file only when it is there) is one warning: the step goes on,
  // and the entity pass finds nothing.
  options.flags &= ~static_cast<uint32_t>(kOptStatusStored);
  parser_table t{};
  t.option_record = &options;
  t.liti_path = "/nowhere/de-liti-ne.li";
  const int before = issued(710, 966);
  EXPECT_EQ(textfront_liti_setup(&t), 0);
  EXPECT_EQ(issued(710, 966), before);
  EXPECT_TRUE(s.has_line("the rule file /nowhere/de-liti-ne.li is not installed")) << s.all_lines();
  ASSERT_NE(t.entities, nullptr);
  EXPECT_EQ(t.entities("Paris", 5, "german", "utf-8", kOptEntities | kOptNounGroups), nullptr);
  textfront_liti_free(&t);
}

}  // namespace
