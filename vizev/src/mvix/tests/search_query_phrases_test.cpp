// Phrase matchers of a query service: plain query texts gain the
// multi-word expressions the language's matcher finds, as quoted phrases;
// the languages of the matchers are the index's language table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/named_tree.h"
#include "mvdt/string_pair_table.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/query_phrases.h"
#include "mvix/tests/program_run.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "mvix/vix/vix.h"
#include "mvstd/base.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "testing/recording_handler.h"

namespace {

// A concept set whose terms are the given classifier lines, saved at path.
void save_phrase_set(const std::string& path, const std::string& lines) {
  concepts* set = concepts_fixture::classifier_set({"Phrase"}, {lines});
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(save_concepts(path.c_str(), set), 1);
  free_concepts(set, 0);
}

struct phrase_index {
  mvix_test::scratch dir;
  search_test::collection col;
  std::string prefix, english, french;
  phrase_index() {
    const std::vector<std::vector<std::string>> texts = {
        {"machine", "learning", "courses", "in", "new", "york"},
        {"learning", "new", "machine", "skills", "in", "york"},
        {"machine", "learning", "at", "home"},
        {"a", "quiet", "garden"}};
    col.docs = search_test::body_docs(texts);
    search_test::build(col, dir, "phrases");
    prefix = dir.path("phrases");
    english = dir.path("en.cpt");
    french = dir.path("fr.cpt");
    save_phrase_set(english, "machine/learning,\nnew/york,\nyork,\n");
    save_phrase_set(french, "new/machine,\n");
  }
};

std::string phrase_squery(const std::string& text) {
  return "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 TYPE=\"body\" SQUERY={" +
         text + "} ENDTYPE ENDRQ";
}

// The values of the answer's lines that begin with key, in its order.
std::vector<std::string> phrase_answer_values(const std::string& answer, const std::string& key) {
  std::vector<std::string> out;
  for (size_t at = 0; at < answer.size();) {
    const size_t end = std::min(answer.find('\n', at), answer.size());
    if (answer.compare(at, key.size(), key) == 0)
      out.push_back(answer.substr(at + key.size(), end - at - key.size()));
    at = end + 1;
  }
  return out;
}
std::vector<std::string> phrase_answer_urls(const std::string& answer) {
  return phrase_answer_values(answer, "url=");
}

using phrase_description_own = std::unique_ptr<vix_index_spec, void (*)(vix_index_spec*)>;
void free_phrase_description(vix_index_spec* s) { free_vix_index_spec(s, 0); }

// An index description of prefix with the -phrase_recognizer entries
// (language, file) as the option store writes them.
phrase_description_own phrase_description(
    const std::string& prefix,
    const std::vector<std::pair<std::string, std::string>>& recognizers) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"-prefix", prefix}};
  pairs.emplace_back("number_of_phrase_recognizers", std::to_string(recognizers.size()));
  for (size_t k = 0; k < recognizers.size(); ++k) {
    pairs.emplace_back("phrase_recognizer_language_" + std::to_string(k), recognizers[k].first);
    pairs.emplace_back("phrase_recognizer_filename_" + std::to_string(k), recognizers[k].second);
  }
  string_pair_table* t = new_string_pair_table();
  for (const auto& [k, v] : pairs) string_pair_set(t, k.c_str(), v.c_str());
  phrase_description_own s(read_options_vix_index_spec(t, nullptr), free_phrase_description);
  free_string_pair_table(t, 0);
  return s;
}

// The SQUERY text gains the two phrases; the search runs on the text so
// extended, ranking the document holding both phrases first, and answers
// as the same text written out by hand does on the index without matcher.
TEST(QueryPhrases, PlainQueriesGainTheMatchersPhrases) {
  phrase_index ix;
  phrase_description_own described = phrase_description(ix.prefix, {{"en", ix.english}});
  ASSERT_NE(described, nullptr);
  vix* index = open_listed_index_vix(described.get(), ix.prefix.c_str());
  ASSERT_NE(index, nullptr);
  ASSERT_NE(index->phrases, nullptr);
  vix* plain = load_vix_prefix(ix.prefix.c_str(), 0);
  ASSERT_NE(plain, nullptr);
  const std::string expanded = "machine learning in new york \"machine learning\" \"new york\"";
  {
    search_request_test::harness h;
    ASSERT_EQ(h.read(phrase_squery("machine learning in new york"), index), 1);
    EXPECT_EQ(h.q()->query_text, expanded);
    // The request text sent on to parts and servers carries it too.
    EXPECT_NE(h.q()->request_text.find("SQUERY={" + expanded + "}"), std::string::npos)
        << h.q()->request_text;
  }
  search_request_test::context_holder a, b;
  const std::string with =
      search_request_test::run_text(phrase_squery("machine learning in new york"), index, a);
  const std::string by_hand = search_request_test::run_text(phrase_squery(expanded), plain, b);
  EXPECT_EQ(with, by_hand);
  // Counted by hand: doc0 holds the five words and both phrases, doc1 the
  // five words only, doc2 two words and "machine learning".
  EXPECT_EQ(phrase_answer_urls(with), (std::vector<std::string>{"doc0", "doc1", "doc2"}));
  EXPECT_EQ(phrase_answer_values(with, "cnt="), (std::vector<std::string>{"7", "5", "3"}));
  // Without the phrases doc0 and doc1 hold the same words.
  search_request_test::context_holder c;
  const std::string words =
      search_request_test::run_text(phrase_squery("machine learning in new york"), plain, c);
  EXPECT_EQ(phrase_answer_values(words, "cnt="), (std::vector<std::string>{"5", "5", "2"}));
  // Texts with a plus, minus, double quote, star or backslash stay as
  // written, and so do texts in which the matcher finds no phrase of
  // several words ("york" alone is a one-word term).
  const char* const kKept[] = {"+machine learning new york",
                               "machine learning -new york",
                               "\"machine learning\" new york",
                               "machine learn* new york",
                               "machine learning new\\ york",
                               "old york",
                               "garden"};
  for (const char* text : kKept) {
    std::string kept = text;
    EXPECT_EQ(append_phrases_vix(&kept, index->phrases.get(), 0), 0u) << text;
    EXPECT_EQ(kept, text);
    // What the plain query language reads is read as written.
    search_request_test::harness h;
    if (h.read(phrase_squery(text), index) == 1) {
      EXPECT_EQ(h.q()->query_text, text);
    }
  }
  free_vix(plain, 0);
  free_vix(index, 0);
}

// The parts of a composite read the request again against themselves:
// each part expands the text as the composite does.
TEST(QueryPhrases, CompositePartsExpandAsTheComposite) {
  phrase_index ix;
  const std::string two = "2 " + ix.prefix + " " + ix.prefix;
  const auto composite = [&](bool with_matcher) {
    std::vector<std::pair<std::string, std::string>> pairs = {{"-multi_prefix", two}};
    if (with_matcher) {
      pairs.emplace_back("number_of_phrase_recognizers", "1");
      pairs.emplace_back("phrase_recognizer_language_0", "en");
      pairs.emplace_back("phrase_recognizer_filename_0", ix.english);
    }
    string_pair_table* t = new_string_pair_table();
    for (const auto& [k, v] : pairs) string_pair_set(t, k.c_str(), v.c_str());
    phrase_description_own s(read_options_vix_index_spec(t, nullptr), free_phrase_description);
    free_string_pair_table(t, 0);
    return s ? load_by_spec_vix(s.get(), nullptr, nullptr) : nullptr;
  };
  vix* with = composite(true);
  vix* without = composite(false);
  ASSERT_NE(with, nullptr);
  ASSERT_NE(without, nullptr);
  ASSERT_EQ(with->parts.size(), 2u);
  search_request_test::context_holder a, b, c;
  const std::string expanded =
      search_request_test::run_text(phrase_squery("machine learning in new york"), with, a);
  EXPECT_EQ(expanded,
            search_request_test::run_text(
                phrase_squery("machine learning in new york \"machine learning\" \"new york\""),
                without, b));
  EXPECT_NE(expanded, search_request_test::run_text(phrase_squery("machine learning in new york"),
                                                    without, c));
  free_vix(without, 0);
  free_vix(with, 0);
}

// A front over a query server that has no matcher: the request it sends
// carries the expanded text, so the server answers as for that text.
TEST(QueryPhrases, RemotePartsSearchTheExpandedText) {
  phrase_index ix;
  vix_protocol* protocol = new_vix_request_protocol();
  vix_index_spec* served = new_vix_index_spec();
  set_prefix_vix_index_spec(served, ix.prefix.c_str());
  vix_query_server_options o;
  o.threads = 1;
  vix_query_server* server =
      start_vix_query_server(o, protocol, load_vix_prefix(ix.prefix.c_str(), 0), served);
  ASSERT_NE(server, nullptr);
  const std::string servers = "1 127.0.0.1 " + std::to_string(vix_query_server_port(server));
  string_pair_table* t = new_string_pair_table();
  string_pair_set(t, "-vsvr", servers.c_str());
  string_pair_set(t, "number_of_phrase_recognizers", "1");
  string_pair_set(t, "phrase_recognizer_language_0", "en");
  string_pair_set(t, "phrase_recognizer_filename_0", ix.english.c_str());
  phrase_description_own front_spec(read_options_vix_index_spec(t, nullptr),
                                    free_phrase_description);
  free_string_pair_table(t, 0);
  ASSERT_NE(front_spec, nullptr);
  vix* front = load_by_spec_vix(front_spec.get(), nullptr, nullptr);
  ASSERT_NE(front, nullptr);
  vix* plain = load_vix_prefix(ix.prefix.c_str(), 0);
  search_request_test::context_holder a, b;
  EXPECT_EQ(search_request_test::run_text(phrase_squery("machine learning in new york"), front, a),
            search_request_test::run_text(
                phrase_squery("machine learning in new york \"machine learning\" \"new york\""),
                plain, b));
  free_vix(plain, 0);
  free_vix(front, 0);
  free_vix_query_server(server);
  free_vix_index_spec(served, 0);
  free_vix_protocol(protocol, 0);
}

// The language table: each matcher's language by name or code, in the
// order given; each language's own matcher; an unknown language none.
TEST(QueryPhrases, LanguageTableSelectsTheMatcher) {
  phrase_index ix;
  std::string failed;
  std::shared_ptr<const vix_phrase_matchers> m =
      load_vix_phrase_matchers({"en", "FRENCH"}, {ix.english, ix.french}, &failed);
  ASSERT_NE(m, nullptr) << failed;
  const struct {
    const char* name;
    uint32_t id;
  } kIds[] = {{"en", 0},     {"EN", 0},       {"english", 0}, {"fr", 1},
              {"French", 1}, {"de", MV_NONE}, {"", MV_NONE},  {"klingon", MV_NONE}};
  for (const auto& c : kIds) EXPECT_EQ(language_id_vix_phrase_matchers(m.get(), c.name), c.id);
  const struct {
    uint32_t language;
    const char* text;
    const char* expected;
  } kTexts[] = {
      {0, "Machine Learning and new machine",
       "Machine Learning and new machine \"Machine Learning\""},
      {1, "Machine Learning and new machine", "Machine Learning and new machine \"new machine\""},
      {MV_NONE, "machine learning", "machine learning"},
      {2, "machine learning", "machine learning"},
  };
  for (const auto& c : kTexts) {
    std::string text = c.text;
    append_phrases_vix(&text, m.get(), c.language);
    EXPECT_EQ(text, c.expected);
  }
  // A file that is not a concept set is named.
  vizev_testing::recording_handler rec;
  const std::string bad = ix.dir.write("bad.cpt", "not a concept set\n");
  EXPECT_EQ(load_vix_phrase_matchers({"en", "fr"}, {ix.english, bad}, &failed), nullptr);
  EXPECT_EQ(failed, bad);
}

// A request tree whose "lang" node names a language before the type block
// (the in-process form of the request line's LANG= option): the
// language's matcher serves the SQUERY, an unknown language none.
TEST(QueryPhrases, LangNodeSelectsTheLanguagesMatcher) {
  phrase_index ix;
  phrase_description_own described =
      phrase_description(ix.prefix, {{"en", ix.english}, {"fr", ix.french}});
  ASSERT_NE(described, nullptr);
  vix* index = open_listed_index_vix(described.get(), ix.prefix.c_str());
  ASSERT_NE(index, nullptr);
  const std::string text = "learning new machine";
  const struct {
    const char* lang;  // null: no lang node
    uint32_t id;
    const char* expected;
  } kCases[] = {{nullptr, 0, "learning new machine"},
                {"fr", 1, "learning new machine \"new machine\""},
                {"FRENCH", 1, "learning new machine \"new machine\""},
                {"en", 0, "learning new machine"},
                {"de", MV_NONE, "learning new machine"}};
  for (const auto& c : kCases) {
    search_request_test::harness h;
    vix_search_context* ctx = h.c;
    ASSERT_EQ(
        parse_vix_protocol(ctx->parsed, phrase_squery(text).c_str(),
                           search_request_test::grammars()->request_parser, ctx->request_context),
        1);
    named_tree* tree = tree_vix_protocol_parsed_obj(ctx->parsed);
    const named_node* query = node_by_path_named_tree("Top/query", tree);
    ASSERT_NE(query, nullptr);
    const uint32_t qid = node_id_named_tree_node(query);
    if (c.lang != nullptr) {
      // The lang node first: the type blocks move after it.
      named_node* lang = new_named_tree_node(tree);
      ASSERT_NE(lang, nullptr);
      ASSERT_EQ(set_attribute_named_tree_node(lang, "LANG", c.lang), 1);
      add_named_tree_node(tree, qid, "lang", lang);
      std::vector<uint32_t> blocks;
      for (uint32_t i = 0; i < child_count_named_tree_node(qid, tree); ++i) {
        const named_node* k = child_node_named_tree(qid, i, tree);
        if (std::string(node_name_named_tree_node(k)) == "type_query")
          blocks.push_back(node_id_named_tree_node(k));
      }
      ASSERT_EQ(blocks.size(), 1u);
      copy_subtree_named_tree(tree, qid, blocks[0]);
      ASSERT_EQ(remove_child_named_tree(tree, qid, blocks[0]), 1);
    }
    ASSERT_EQ(read_vix_request(ctx, search_request_test::grammars(), index), 1);
    EXPECT_EQ(h.q()->lang, c.id) << (c.lang ? c.lang : "(none)");
    EXPECT_EQ(h.q()->query_text, c.expected) << (c.lang ? c.lang : "(none)");
  }
  free_vix(index, 0);
}

// The index tool's -query takes -phrase_recognizer: the answer is the one
// of the extended text; a file that is missing or no concept set ends the
// tool with status 1, naming it, before any answer.
TEST(QueryPhrases, IndexToolQueriesWithThePhraseRecognizer) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  phrase_index ix;
  const std::string request = phrase_squery("machine learning in new york") + "\n";
  const std::string by_hand =
      phrase_squery("machine learning in new york \"machine learning\" \"new york\"") + "\n";
  const mvix_test::program_run with = mvix_test::run_program(
      {VIX_TOOL_PATH, "-query", "-prefix", ix.prefix, "-phrase_recognizer", "en", ix.english},
      &request, true);
  EXPECT_EQ(with.status, 0) << with.err;
  const mvix_test::program_run expected =
      mvix_test::run_program({VIX_TOOL_PATH, "-query", "-prefix", ix.prefix}, &by_hand, true);
  EXPECT_EQ(expected.status, 0) << expected.err;
  EXPECT_EQ(with.out, expected.out);
  EXPECT_EQ(phrase_answer_urls(with.out).front(), "doc0") << with.out;
  const std::string damaged = ix.dir.write("damaged.cpt", "\x01\x02 not a concept set");
  for (const std::string& file : {ix.dir.path("missing.cpt"), damaged}) {
    const mvix_test::program_run refused = mvix_test::run_program(
        {VIX_TOOL_PATH, "-query", "-prefix", ix.prefix, "-phrase_recognizer", "en", file}, &request,
        true);
    EXPECT_EQ(refused.status, 1) << file;
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("\"" + file + "\""), std::string::npos) << refused.err;
  }
#endif
}

// LANG in the request line picks the language of the SQUERY text: its
// matcher's phrases, none for a language without a matcher; a name that is
// no language and a value the request language does not admit get error
// answers naming LANG, and the requests after them are answered as ever.
TEST(QueryPhrases, LangOptionOfTheRequestLine) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  phrase_index ix;
  const std::string text = "learning new machine";
  const auto with_lang = [&](const std::string& lang, const std::string& squery) {
    std::string line = phrase_squery(squery);
    line.insert(std::string("FSEARCH ").size(), "LANG=" + lang + " ");
    return line + "\n";
  };
  const auto refusal = [](const std::string& why) {
    return "NB_DOC=0\nALERT=ERROR\n" + why + "\nEND_ALERT\nOK\n\n";
  };
  // The answers of the same texts written by hand, without LANG.
  const std::string by_hand =
      phrase_squery(text + " \"new machine\"") + "\n" + phrase_squery(text) + "\n";
  const mvix_test::program_run plain =
      mvix_test::run_program({VIX_TOOL_PATH, "-query", "-prefix", ix.prefix}, &by_hand, true);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const size_t cut = plain.out.find("OK\n") + 4;
  ASSERT_LT(cut, plain.out.size()) << plain.out;
  const std::string phrased = plain.out.substr(0, cut), unphrased = plain.out.substr(cut);
  ASSERT_NE(phrased, unphrased);
  const struct {
    std::string lang;
    std::string expected;
  } kCases[] = {
      {"fr", phrased},
      {"French", phrased},
      {"UTF8_FRENCH", unphrased},  // another language of the numbering
      {"en", unphrased},           // English's matcher finds nothing here
      {"de", unphrased},           // no matcher for German
      {"klingon", refusal("request not run: LANG=klingon names no language")},
      {"12", refusal("request not understood at byte 13 (after \"FSEARCH LANG=\"): expected a "
                     "value of the form /[A-Za-z][A-Za-z0-9_\\-]*/")},
  };
  std::string input, expected;
  for (const auto& c : kCases) {
    input += with_lang(c.lang, text);
    expected += c.expected;
    // After every line the service goes on.
    input += with_lang("fr", text);
    expected += phrased;
  }
  const mvix_test::program_run run =
      mvix_test::run_program({VIX_TOOL_PATH, "-query", "-prefix", ix.prefix, "-phrase_recognizer",
                              "en", ix.english, "-phrase_recognizer", "fr", ix.french},
                             &input, true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  // Without a language table a known name leaves LANG 0; a bad one is
  // still refused.
  const std::string two = with_lang("de", text) + with_lang("xx-yy", text);
  const mvix_test::program_run bare =
      mvix_test::run_program({VIX_TOOL_PATH, "-query", "-prefix", ix.prefix}, &two, true);
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, unphrased + refusal("request not run: LANG=xx-yy names no language"));
#endif
}

}  // namespace
