// The compiled English resources: lemmas through the morphological
// dictionary, sentence and token boundaries on hard cases, tagging output,
// and a byte-identical rebuild.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "en_corpus.h"
#include "en_tagging.h"
#include "mvliti/liti.h"
#include "mvliti/liti_apply.h"
#include "mvliti/liti_state.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvstd/d_string.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

extern char** environ;

namespace {

const std::string kDir = EN_RESOURCE_DIR;

std::string join(const std::vector<std::string>& v, const char* sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? sep : "") + v[i];
  return out;
}

TEST(EnglishResources, LemmasOfIrregularAndRegularFormsThroughTheDictionary) {
  mdic* d = load_mdic((kDir + "/en.utf8.AnaInfTagFas.mdic").c_str());
  ASSERT_NE(d, nullptr);
  mdic_context* c = new_mdic_context();
  d_string* out = new_d_string(32);
  struct row {
    const char* query;  // word ":" tag
    const char* lemma;
  };
  const row rows[] = {
      {"mice:Npl", "mouse"},         {"went:Vpt", "go"},
      {"better:Acomp", "good"},      {"best:Asup", "good"},
      {"running:Ving", "run"},       {"stopped:Vpt", "stop"},
      {"dogs:Npl", "dog"},           {"walks:V3sg", "walk"},
      {"studies:Npl", "study"},      {"taken:Vpp", "take"},
      {"criteria:Npl", "criterion"}, {"phenomena:Npl", "phenomenon"},
      {"alumni:Npl", "alumnus"},     {"cacti:Npl", "cactus"},
      {"analyses:Npl", "analysis"},  {"theses:Npl", "thesis"},
      {"children:Npl", "child"},     {"was:BEpt", "be"},
  };
  for (const row& r : rows) {
    EXPECT_GE(lookup_lemmas_with_tag_mdic(out, r.query, d, c), 1u) << r.query;
    // The first lemma of the answer (several are joined by ",").
    std::string got = get_d_string(out);
    EXPECT_EQ(got.substr(0, got.find(',')), r.lemma) << r.query;
  }
  // "better" read as an adverb is the comparative of "well".
  EXPECT_GE(lookup_lemmas_with_tag_mdic(out, "better:Advcomp", d, c), 1u);
  EXPECT_STREQ(get_d_string(out), "well");
  free_d_string(out);
  free_mdic_context(c, 0);
  free_mdic(d, 0);
}

TEST(EnglishResources, SentenceAndTokenBoundariesOnHardCases) {
  en_resources::english_tagger t(kDir);
  ASSERT_TRUE(t.ok());
  tokenizer_o* tk = load_tokenizer_o((kDir + "/en.utf8.tkzo").c_str());
  ASSERT_NE(tk, nullptr);
  struct row {
    const char* text;
    const char* sentences;  // joined by " | "
    const char* tokens;     // of the first sentence, joined by " "
  };
  const row rows[] = {
      // Listed abbreviations and initials do not end a sentence.
      {"Mr. Smith met Dr. Jones. They left.", "Mr. Smith met Dr. Jones. | They left.",
       "Mr. Smith met Dr. Jones ."},
      {"J. F. Kennedy spoke. Then he left.", "J. F. Kennedy spoke. | Then he left.",
       "J. F. Kennedy spoke ."},
      // Dotted abbreviations stay one token.
      {"The U.S. Army won.", "The U.S. Army won.", "The U.S. Army won ."},
      // Decimals and grouped numbers.
      {"It cost 3.50 or 1,000.5 dollars.", "It cost 3.50 or 1,000.5 dollars.",
       "It cost 3.50 or 1,000.5 dollars ."},
      // Web and e-mail addresses are one token; their dots end nothing.
      {"See http://www.example.com/a.html now. Mail bob@example.org today.",
       "See http://www.example.com/a.html now. | Mail bob@example.org today.",
       "See http://www.example.com/a.html now ."},
      // A quote after the full stop belongs to the sentence it closes.
      {"He said \"Stop.\" She left.", "He said \"Stop.\" | She left.", "He said \" Stop . \""},
      // An ellipsis is one token and ends the sentence.
      {"Wait... Then go!", "Wait... | Then go!", "Wait ..."},
      // Contractions and the possessive ending.
      {"I don't know John's dog.", "I don't know John's dog.", "I don't know John 's dog ."},
      // Typographic quotes, dashes and the ellipsis are tokens as their
      // ASCII marks are; the typographic apostrophe stays in its word.
      {"He said \u201cStop.\u201d She left.", "He said \u201cStop.\u201d | She left.",
       "He said \u201c Stop . \u201d"},
      {"Wait\u2026 Then go!", "Wait\u2026 | Then go!", "Wait \u2026"},
      {"It was\u2014as I said\u2013late. I don\u2019t know.",
       "It was\u2014as I said\u2013late. | I don\u2019t know.",
       "It was \u2014 as I said \u2013 late ."},
      // A bullet is a mark of its own, as a dash is.
      {"Pros: \u2022fast \u2022 small.", "Pros: \u2022fast \u2022 small.",
       "Pros : \u2022 fast \u2022 small ."},
      // The angle brackets of a rendered manual page's address are marks
      // ("\u27e8John\u27e9" was one token).
      {"Mail \u27e8John\u27e9 now.", "Mail \u27e8John\u27e9 now.", "Mail \u27e8 John \u27e9 now ."},
      // The Greek ano teleia, and the middle dot written for it, is a mark
      // of its own that ends no sentence ("άλλαξε\u00b7" was one token).
      {"Η τιμή άλλαξε\u00b7 αυτή μένει\u0387 όχι.", "Η τιμή άλλαξε\u00b7 αυτή μένει\u0387 όχι.",
       "Η τιμή άλλαξε \u00b7 αυτή μένει \u0387 όχι ."},
      // The apostrophe of Ukrainian spelling, ASCII or typographic, stays
      // in its word ("м'ята" was three tokens).
      {"Це м'ята й п\u2019ять.", "Це м'ята й п\u2019ять.", "Це м'ята й п\u2019ять ."},
  };
  for (const row& r : rows) {
    const std::vector<std::string> s = t.sentences(r.text);
    std::vector<std::string> trimmed;
    for (std::string x : s) {
      while (!x.empty() && x.front() == ' ') x.erase(0, 1);
      while (!x.empty() && x.back() == ' ') x.pop_back();
      trimmed.push_back(x);
    }
    EXPECT_EQ(join(trimmed, " | "), r.sentences) << r.text;
    if (!s.empty()) {
      EXPECT_EQ(join(en_resources::tokenize(tk, s[0]), " "), r.tokens) << r.text;
    }
  }
  free_tokenizer_o(tk, 0);
}

// The word tokenizer carries the English case semantics: case classes of
// ASCII words, and the lookup orders of a capitalised word. It reads UTF-8,
// so bytes of Latin-1 capitals ("\xC9" of "\xC9T\xC9") are no letters of
// its case mapping: a lead byte of a UTF-8 letter is never lower-cased as
// one ("\xC3\x89" of "École" stays as it is).
TEST(EnglishResources, WordTokenizerGivesCaseClasses) {
  tokenizer_o* tk = load_tokenizer_o((kDir + "/en.utf8.tkzo").c_str());
  ASSERT_NE(tk, nullptr);
  const char text[] = "Paris NASA dog Dogs DOGS 42";
  const uint32_t expected[] = {CASE_STR_FIRST_UPPER, CASE_STR_UPPER, CASE_STR_LOWER,
                               CASE_STR_FIRST_UPPER, CASE_STR_UPPER};
  token* t = new_token_tokenizer_o(tk);
  size_t i = 0;
  for (int ok = first_token_tokenizer_o(tk, t, text); ok && i < 5;
       ok = next_token_tokenizer_o(tk, t, text), ++i)
    EXPECT_EQ(t->case_class, expected[i]) << get_text_token(t);
  EXPECT_EQ(i, 5u);
  free_token_tokenizer_o(tk, t, 0);
  const case_semantic* cs = tk->get_case_semantic(tk);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->case_type, CASE_STANDARD);
  // A capitalised first word is tried in lower case first.
  const uint32_t* first = lookup_order_case_semantic(cs, CASE_STR_FIRST_UPPER, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[0], CASE_STR_LOWER);
  const uint32_t* any = lookup_order_case_semantic(cs, CASE_STR_FIRST_UPPER, 1);
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any[0], CASE_STR_FIRST_UPPER);
  free_tokenizer_o(tk, 0);
}

TEST(EnglishResources, TaggerGivesTagsAndLemmas) {
  en_resources::english_tagger t(kDir);
  ASSERT_TRUE(t.ok());
  const auto out = t.tag_text("The mice were running. She went home.");
  ASSERT_EQ(out.size(), 2u);
  std::string line;
  for (const auto& s : out)
    for (const auto& w : s) line += w.text + "/" + w.tag + "/" + w.lemma + " ";
  EXPECT_EQ(line,
            "The/Det/The mice/Npl/mouse were/BEpt/be running/Ving/run ./sep/. "
            "She/Pro/She went/Vpt/go home/N/home ./sep/. ");
  // The typographic marks are punctuation, not unknown words (nouns).
  line.clear();
  for (const auto& s : t.tag_text("\u2022 Fast \u2013 \u201csmall\u201d \u00abtools\u00bb."))
    for (const auto& w : s)
      if (static_cast<unsigned char>(w.text[0]) >= 0x80) line += w.text + "/" + w.tag + " ";
  EXPECT_EQ(line, "\u2022/sep \u2013/sep \u201c/sep \u201d/sep \u00ab/sep \u00bb/sep ");
  // A UTF-8 letter keeps its bytes, first in a sentence and inside it (the
  // tagger once lower-cased a lead byte as a Latin-1 capital).
  for (const auto& s : t.tag_text("Émile saw the École. ÉTÉ came."))
    for (const auto& w : s)
      if (static_cast<unsigned char>(w.text[0]) >= 0x80) {
        EXPECT_EQ(w.lemma.substr(0, 2), "É") << w.text << " " << w.lemma;
      }
}

std::string make_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/en_resources_XXXXXX";
  return mkdtemp(dir.data()) != nullptr ? dir : std::string();
}

// The exit status of the program args[0] run with the arguments.
int run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int run_builder(const std::string& corpus, const std::string& out) {
  return run_program(
      {EN_BUILDER, corpus, EN_WORDNET_DIR, EN_WORD_LIST, EN_STOPWORDS, EN_UNICODE_DATA, out});
}

const char* const kOutputs[] = {"en.utf8.tkzo",        "en.utf8.stkzo",
                                "en.utf8.std.htagger", "en.utf8.AnaInfTagFas.mdic",
                                "en.stoplist.txt",     "en.stoplist.csv"};

// Two runs of the builder over the same data write the same bytes. The runs
// read the first twelve corpus documents, which keeps them short; every
// output (tagger, rules, dictionaries, tokenizers, stop lists) is built.
TEST(EnglishResources, RebuildIsByteIdentical) {
  const std::string corpus = make_temp_dir(), a = make_temp_dir(), b = make_temp_dir();
  ASSERT_FALSE(corpus.empty() || a.empty() || b.empty());
  std::vector<std::string> links;
  for (const char* name : {"ca01", "ca02", "ca03", "ca04", "ca05", "ca06", "ca07", "ca08", "ca09",
                           "ca10", "ca11", "ca12"}) {
    links.push_back(corpus + "/" + name);
    ASSERT_EQ(symlink((std::string(EN_BROWN_DIR) + "/" + name).c_str(), links.back().c_str()), 0);
  }
  EXPECT_EQ(run_builder(corpus, a), 0);
  EXPECT_EQ(run_builder(corpus, b), 0);
  for (const char* name : kOutputs) {
    const std::string x = en_resources::read_all(a + "/" + name),
                      y = en_resources::read_all(b + "/" + name);
    EXPECT_FALSE(x.empty()) << name;
    EXPECT_TRUE(x == y) << name;
    std::remove((a + "/" + name).c_str());
    std::remove((b + "/" + name).c_str());
  }
  for (const std::string& l : links) std::remove(l.c_str());
  for (const std::string& d : {corpus, a, b}) EXPECT_EQ(rmdir(d.c_str()), 0) << d;
}

// The built English rule file with the text front's match objects (mode 2,
// equal spans kept).
struct front_rules {
  liti* rules = load_liti((kDir + "/en-liti-ne.li").c_str());
  liti_store* store = liti_store_new();
  liti_options* options = liti_options_new();
  liti_state* state = liti_state_new();
  front_rules() {
    liti_store_set_owner(store, 1);
    liti_options_set_a(options, 2);
    liti_options_set_b(options, 1);
  }
  ~front_rules() {
    liti_state_free(state, 0);
    liti_options_free(options, 0);
    liti_store_free(store, rules, 1);
    liti_free(rules, 0);
  }
};

// The entity rule file: persons and places of WordNet's instance nouns and
// noun groups over the tagger's tags, in the selection's order.
TEST(EnglishResources, EntityRulesFindNamesAndNounGroups) {
  front_rules f;
  ASSERT_NE(f.rules, nullptr);
  liti* rules = f.rules;
  liti_state* state = f.state;
  const char* text = "Albert Einstein left Germany. The big black dog slept in a dog house.";
  ASSERT_EQ(liti_apply(state, text, rules, f.options, f.store), 1);
  liti_state_sort(state);
  d_string* name = new_d_string(32);
  d_string* found = new_d_string(32);
  std::vector<std::string> got;
  for (uint32_t i = 0; i < liti_result_count(state); ++i) {
    uint32_t sb = 0, eb = 0, sw = 0, ew = 0;
    liti_result_concept(name, i, state, rules);
    liti_result_text(found, i, state, rules);
    liti_result_positions(&sb, &eb, &sw, &ew, i, state);
    got.push_back(std::string(get_d_string(name)) + ":" + get_d_string(found) + "@" +
                  std::to_string(sb));
  }
  EXPECT_EQ(join(got, " "),
            "PERSON:Albert Einstein@0 PLACE:Germany@21 NOUN_GROUP:big black dog@34 "
            "NOUN_GROUP:dog house@59");
  free_d_string(name);
  free_d_string(found);
}

// The concept and text of every match of the rules in text, in the
// state's order.
std::vector<std::string> concepts_in(front_rules& f, const std::string& text) {
  std::vector<std::string> got;
  liti_state_reset(f.state);
  if (liti_apply(f.state, text.c_str(), f.rules, f.options, f.store) != 1) return got;
  liti_state_sort(f.state);
  d_string* name = new_d_string(32);
  d_string* found = new_d_string(32);
  for (uint32_t i = 0; i < liti_result_count(f.state); ++i) {
    liti_result_concept(name, i, f.state, f.rules);
    liti_result_text(found, i, f.state, f.rules);
    got.push_back(std::string(get_d_string(name)) + ":" + get_d_string(found));
  }
  free_d_string(name);
  free_d_string(found);
  return got;
}

// Organizations are WordNet's groups below "organization" named by proper
// names, whole or abbreviated; a name WordNet also gives to a place, a
// building or a belief is not one ("Europe" is a place, "White House" a
// noun group), nor is a common noun's abbreviation ("Ltd.") or an acronym
// of two or three capitals ("UN", "CID": they stand for many things).
TEST(EnglishResources, EntityRulesFindOrganizations) {
  front_rules f;
  ASSERT_NE(f.rules, nullptr);
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"The United Nations and NATO met in Geneva.",
       "ORGANIZATION:United Nations ORGANIZATION:NATO PLACE:Geneva"},
      {"Greenpeace wrote to the Federal Bureau of Investigation.",
       "ORGANIZATION:Greenpeace ORGANIZATION:Federal Bureau of Investigation"},
      {"The Red Cross and the Church of England helped.",
       "ORGANIZATION:Red Cross ORGANIZATION:Church of England"},
      {"The UN asked the CID.", ""},
      // Nor are places of two or three capitals, which stand for many things
      // too ("ID", "CA", "OK" are states), but for the countries.
      {"Show your ID to the CA. OK, they left the US for the UK.", "PLACE:US PLACE:UK"},
      {"They flew from Europe to Africa.", "PLACE:Europe PLACE:Africa"},
      {"The White House sold it to Acme Ltd. in May.", "NOUN_GROUP:White House"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got = concepts_in(f, c.text);
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const std::string& g) {
                               return g.rfind("NOUN_GROUP:", 0) == 0 &&
                                      g != "NOUN_GROUP:White House";
                             }),
              got.end());
    EXPECT_EQ(join(got, " "), c.expected) << c.text;
  }
}

// A person's name of one word beside proper nouns is a first or last name:
// the person is the whole name ("Simon" alone was the PERSON of "Simon
// McVittie"). A one-word name that is the plural or the verb form of a
// common word ("Marks", "Bridges") is no person, nor one that is also the
// name of a university ("Harvard" was a PERSON).
TEST(EnglishResources, EntityRulesFindPersons) {
  front_rules f;
  ASSERT_NE(f.rules, nullptr);
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Thanks to Simon McVittie for the hint.", "PERSON:Simon McVittie"},
      {"Update the policy (Neil Williams). Closes: #943666.", "PERSON:Neil Williams"},
      {"Copyright 1994 Andrew L. Moore and Paul Eggert.",
       "PERSON:Andrew L. Moore PERSON:Paul Eggert"},
      {"Thomas went home.", "PERSON:Thomas"},
      {"Marks the file system as stable. Bridges forward packets.", ""},
      {"She studied at Harvard, which John Harvard endowed.", "PERSON:John Harvard"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got = concepts_in(f, c.text);
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const std::string& g) { return g.rfind("NOUN_GROUP:", 0) == 0; }),
              got.end());
    EXPECT_EQ(join(got, " "), c.expected) << c.text;
  }
}

// Places that are names first are found, also those that are a WordNet
// person or a common noun too ("Paris", "Washington", "China"): at least
// 95 % of the countries and capitals of tests/data/places.txt, each alone
// in a sentence.
TEST(EnglishResources, EntityRulesFindCountriesAndCapitals) {
  front_rules f;
  ASSERT_NE(f.rules, nullptr);
  std::ifstream in(EN_TEST_DATA "/places.txt");
  ASSERT_TRUE(in);
  d_string* name = new_d_string(32);
  d_string* found = new_d_string(32);
  size_t total = 0, hits = 0;
  std::vector<std::string> missed;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string place = line.substr(line.find('\t') + 1);
    const std::string text = "They went to " + place + " last year.";
    ++total;
    bool hit = false;
    if (liti_apply(f.state, text.c_str(), f.rules, f.options, f.store) == 1)
      for (uint32_t i = 0; i < liti_result_count(f.state); ++i) {
        liti_result_concept(name, i, f.state, f.rules);
        liti_result_text(found, i, f.state, f.rules);
        hit = hit || (std::string(get_d_string(name)) == "PLACE" && place == get_d_string(found));
      }
    if (hit)
      ++hits;
    else
      missed.push_back(place);
  }
  EXPECT_GT(total, 400u);
  EXPECT_GE(hits * 100, total * 95)
      << hits << " of " << total << "; missed: " << join(missed, ", ");
  std::printf("%zu of %zu places found\n", hits, total);
  for (const char* p :
       {"Paris", "London", "Berlin", "Washington", "China", "Japan", "France", "Geneva"})
    EXPECT_EQ(std::find(missed.begin(), missed.end(), p), missed.end()) << p;
  free_d_string(name);
  free_d_string(found);
}

// Applying the rules document after document keeps the heap flat once every
// table has grown to its working size: after six warm-up passes over the
// glosses of the examples, further passes leave as many bytes in use.
TEST(EnglishResources, EntityRulesKeepMemoryFlatOverDocuments) {
  std::vector<std::string> docs;
  {
    std::ifstream in(QEL_EXAMPLES "/wordnet-glosses.csv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) docs.push_back(line);
  }
  ASSERT_GT(docs.size(), 300u);
  front_rules f;
  ASSERT_NE(f.rules, nullptr);
  liti* rules = f.rules;
  liti_state* state = f.state;
  size_t concepts = 0;
  auto pass = [&] {
    for (const std::string& d : docs) {
      liti_apply(state, d.c_str(), rules, f.options, f.store);
      concepts += liti_result_count(state);
      liti_state_reset(state);
    }
  };
  // Warm-up passes. Work buffers still grow by a kilobyte or so once, in the
  // third to eighth pass, depending on where the heap stands (the folder
  // names' lengths and the tests run before move it): a one-off growth, where
  // a leak of a few bytes per document grows the heap in every pass.
  for (int k = 0; k < 6; ++k) pass();
  // Eight more passes (3,200 documents), the heap read after each into a
  // ready array (a failed expectation allocates, so nothing is checked until
  // the end).
  std::array<size_t, 9> used{};
  used[0] = mallinfo2().uordblks;
  for (size_t k = 1; k < used.size(); ++k) {
    pass();
    used[k] = mallinfo2().uordblks;
  }
  int grown = 0;
  for (size_t k = 1; k < used.size(); ++k)
    if (used[k] > used[k - 1] + 256) ++grown;
  EXPECT_LE(grown, 2) << "the heap grew in " << grown << " of 8 passes, from " << used[0] << " to "
                      << used[8] << " bytes";
  EXPECT_LE(used[8], used[0] + 8192);
  EXPECT_GT(concepts, 1000u);
}

// Two runs of the rule builder write the bytes of the built rule file.
TEST(EnglishResources, EntityRulesRebuildIsByteIdentical) {
  const std::string a = make_temp_dir();
  ASSERT_FALSE(a.empty());
  const std::string x = a + "/x.li", y = a + "/y.li";
  EXPECT_EQ(run_program({EN_LITI_BUILDER, kDir, EN_WORDNET_DIR, x, EN_ISO_3166}), 0);
  EXPECT_EQ(run_program({EN_LITI_BUILDER, kDir, EN_WORDNET_DIR, y, EN_ISO_3166}), 0);
  const std::string bx = en_resources::read_all(x);
  EXPECT_FALSE(bx.empty());
  EXPECT_TRUE(bx == en_resources::read_all(y));
  EXPECT_TRUE(bx == en_resources::read_all(kDir + "/en-liti-ne.li"));
  std::remove(x.c_str());
  std::remove(y.c_str());
  EXPECT_EQ(rmdir(a.c_str()), 0);
}

}  // namespace

// ---- inflections of the WordNet nouns and verbs ----

namespace {
namespace wordnet_check {

// WordNet's morphology as its documentation gives it: the exception list of
// the part of speech, then its detachment rules, each base kept when it is
// a lemma of that part of speech.
struct pos_data {
  std::set<std::string> lemmas;
  std::multimap<std::string, std::string> exceptions;
};

pos_data read_pos(const std::string& pos) {
  pos_data p;
  std::ifstream index(std::string(EN_WORDNET_DIR) + "/index." + pos);
  std::ifstream exc(std::string(EN_WORDNET_DIR) + "/" + pos + ".exc");
  std::string line;
  while (std::getline(index, line))
    if (!line.empty() && line[0] != ' ') p.lemmas.insert(line.substr(0, line.find(' ')));
  while (std::getline(exc, line)) {
    std::istringstream in(line);
    std::string form, base;
    in >> form;
    while (in >> base) p.exceptions.emplace(form, base);
  }
  return p;
}

std::set<std::string> morphy(const pos_data& p, const std::string& form, bool noun) {
  std::set<std::string> out;
  for (auto [a, b] = p.exceptions.equal_range(form); a != b; ++a) out.insert(a->second);
  static const char* const kNoun[][2] = {{"s", ""},      {"ses", "s"},   {"xes", "x"},
                                         {"zes", "z"},   {"ches", "ch"}, {"shes", "sh"},
                                         {"men", "man"}, {"ies", "y"}};
  static const char* const kVerb[][2] = {{"s", ""},   {"ies", "y"}, {"es", "e"},  {"es", ""},
                                         {"ed", "e"}, {"ed", ""},   {"ing", "e"}, {"ing", ""}};
  const auto& rules = noun ? kNoun : kVerb;
  for (const auto& r : rules) {
    const std::string end = r[0];
    if (form.size() <= end.size() || form.compare(form.size() - end.size(), end.size(), end) != 0)
      continue;
    const std::string base = form.substr(0, form.size() - end.size()) + r[1];
    if (p.lemmas.count(base)) out.insert(base);
  }
  return out;
}

bool consonant_y(const std::string& w) {
  return w.size() > 1 && w.back() == 'y' &&
         std::string("aeiou").find(w[w.size() - 2]) == std::string::npos;
}
std::string plural(const std::string& w) {
  for (const char* e : {"s", "x", "z", "ch", "sh"}) {
    const std::string x = e;
    if (w.size() > x.size() && w.compare(w.size() - x.size(), x.size(), x) == 0) return w + "es";
  }
  return consonant_y(w) ? w.substr(0, w.size() - 1) + "ies" : w + "s";
}
std::string ing(const std::string& w) {
  if (w.size() > 2 && w.back() == 'e' &&
      std::string("eoy").find(w[w.size() - 2]) == std::string::npos)
    return w.substr(0, w.size() - 1) + "ing";
  return w + "ing";
}
std::string ed(const std::string& w) {
  if (w.back() == 'e') return w + "d";
  return consonant_y(w) ? w.substr(0, w.size() - 1) + "ied" : w + "ed";
}
bool letters(const std::string& w) {
  return w.size() >= 3 &&
         std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace wordnet_check

// The regular plurals and verb forms of the WordNet nouns and verbs (those
// that WordNet's own rules read back to the lemma), and the forms of its
// exception lists, fold to their lemma in a sentence: at least 99 % of
// every seventh lemma's forms, and a lemma that differs from its word is a
// WordNet lemma (no stem such as "volcanoe") but for a few forms.
TEST(EnglishResources, InflectionsOfWordNetNounsAndVerbsFoldToTheirLemma) {
  using namespace wordnet_check;
  const pos_data noun = read_pos("noun"), verb = read_pos("verb"), adj = read_pos("adj");
  ASSERT_GT(noun.lemmas.size(), 50000u);
  en_resources::english_tagger t(kDir);
  ASSERT_TRUE(t.ok());
  struct sample {
    std::string form, lemma, frame;  // the frame's "#" stands for the form
  };
  std::vector<sample> forms;
  size_t i = 0;
  for (const std::string& n : noun.lemmas)
    if (letters(n) && i++ % 7 == 0 && morphy(noun, plural(n), true).count(n))
      forms.push_back({plural(n), n, "the # are here ."});
  i = 0;
  for (const std::string& v : verb.lemmas) {
    if (!letters(v) || i++ % 7 != 0) continue;
    const std::pair<std::string, const char*> vf[] = {
        {plural(v), "she # it ."}, {ing(v), "they are # it ."}, {ed(v), "they have # it ."}};
    for (const auto& [f, frame] : vf)
      if (morphy(verb, f, false).count(v)) forms.push_back({f, v, frame});
  }
  i = 0;
  for (const auto& [f, base] : noun.exceptions)
    if (letters(f) && letters(base) && noun.lemmas.count(base) && i++ % 7 == 0)
      forms.push_back({f, base, "the # are here ."});
  ASSERT_GT(forms.size(), 8000u);
  size_t folded = 0;
  std::vector<std::string> missed, false_stems;
  for (const sample& s : forms) {
    std::string text = s.frame;
    text.replace(text.find('#'), 1, s.form);
    std::string lemma;
    for (const auto& w : t.tag_sentence(text))
      if (w.text == s.form) lemma = w.lemma;
    if (lemma == s.lemma || morphy(noun, s.form, true).count(lemma) ||
        morphy(verb, s.form, false).count(lemma))
      ++folded;
    else if (missed.size() < 30)
      missed.push_back(s.form + "->" + lemma);
    if (lemma != s.form && !noun.lemmas.count(lemma) && !verb.lemmas.count(lemma) &&
        !adj.lemmas.count(lemma))
      false_stems.push_back(s.form + "->" + lemma);
  }
  EXPECT_GE(folded * 100, forms.size() * 99)
      << folded << " of " << forms.size() << "; missed: " << join(missed, " ");
  std::printf("%zu of %zu forms fold to their lemma, %zu false stems\n", folded, forms.size(),
              false_stems.size());
  // A few forms are themselves guessing endings of the tagger ("purred",
  // whose analyses serve "spurred" too): at most one in a thousand.
  EXPECT_LE(false_stems.size() * 1000, forms.size())
      << false_stems.size() << ": " << join(false_stems, " ");
  // The forms the earlier guess got wrong.
  const char* known[][2] = {{"zebras", "zebra"},           {"giraffes", "giraffe"},
                            {"kangaroos", "kangaroo"},     {"penguins", "penguin"},
                            {"bagels", "bagel"},           {"volcanoes", "volcano"},
                            {"microfiches", "microfiche"}, {"groupies", "groupie"}};
  for (const auto& k : known) {
    std::string lemma;
    for (const auto& w : t.tag_sentence(std::string("the ") + k[0] + " are here ."))
      if (w.text == k[0]) lemma = w.lemma;
    EXPECT_EQ(lemma, k[1]) << k[0];
  }
}

}  // namespace
