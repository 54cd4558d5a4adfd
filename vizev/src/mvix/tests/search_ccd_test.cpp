// Concordance lines: sentence pieces and text lines over an index built with
// a concordance, the settings of the request, and the lines a ranked search
// stores with its hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "mvix/search/concordance_lines.h"
#include "mvix/search/ranked_search.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

using search_request_test::harness;
using search_test::collection;

std::vector<std::string> split(const std::string& words) {
  std::istringstream in(words);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// doc0: title "alpha beta", body of one sentence and a short one;
// doc1: "x" twice in one sentence; doc2: "rep" five times, 25 words apart.
collection& ccd_collection() {
  static mvix_test::scratch* dir = new mvix_test::scratch;
  static collection* c = [] {
    auto* col = new collection;
    col->docs.resize(3);
    col->docs[0] = {
        20200101,
        {{split("alpha beta")},
         {split("one two three target four five six seven eight nine ."), split("ten target")}},
        {}};
    col->docs[1] = {20200102, {{}, {split("x a b c d e f g h i x")}}, {}};
    std::string rep;
    for (int i = 0; i < 5; ++i) {
      rep += "rep";
      for (int k = 0; k < 25; ++k) rep += " f" + std::to_string(10 + k);
      rep += ' ';
    }
    col->docs[2] = {20200103, {{}, {split(rep)}}, {}};
    search_test::build(*col, *dir, "ccd", "1", "1");
    return col;
  }();
  return *c;
}

std::string fsearch(const std::string& query, const std::string& options = "",
                    const std::string& types = "TYPE=\"body\"") {
  return "FSEARCH " + options + "FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 " + types +
         " QUERY=\"" + query + "\" ENDTYPE ENDRQ";
}

TEST(SearchCcd, LinesFollowTheSettings) {
  collection& col = ccd_collection();
  ASSERT_NE(col.index, nullptr);
  ASSERT_TRUE(wants_ccd_lines(harness().q(), col.index.get()));
  struct ccd_case {
    const char* name;
    std::string request;
    uint32_t document;
    std::string expected;
  } cases[] = {
      {"three words before, to the fifth after", fsearch("target"), 0,
       " ... one two three <b>target</b> four five six seven eight ...  ten <b>target</b> ... "},
      {"a first word starts at the sentence start", fsearch("one"), 0,
       " ... <b>one</b> two three target four five ... "},
      {"two words three apart share a piece", fsearch("two six"), 0,
       " ... one <b>two</b> three target four five <b>six</b> ... "},
      {"a phrase is one match", fsearch("^three target^"), 0,
       " ... one two <b>three target</b> four five six seven eight ... "},
      {"CCD_NB_SHOWN 1 shows the first match only", fsearch("target", "CCD_NB_SHOWN=1 "), 0,
       " ... one two three <b>target</b> four five six seven eight ... "},
      {"a match past five words opens its own piece", fsearch("x"), 1,
       " ... <b>x</b> a b c d e ... g h i <b>x</b> ... "},
      {"the query's field only", fsearch("target", "", "TYPE=\"title\""), 0, ""},
      {"both fields' texts, read together, in field order",
       fsearch("target", "", "TYPE=\"title\" QUERY=\"alpha\" ENDTYPE TYPE=\"body\""), 0,
       " ... <b>alpha</b> beta ... one two three <b>target</b> four five six seven eight ...  ten "
       "<b>target</b> ... "},
      {"CCD_DISP 0", fsearch("target", "CCD_DISP=0 "), 0, ""},
      {"a word the text lacks", fsearch("alpha"), 1, ""},
      {"text lines", fsearch("target", "CCD_DISP=2 "), 0,
       "ccdline=one two three <b>target</b> four five six seven eight nine . ten <b>target</b>\n"
       " ... "},
  };
  for (const ccd_case& k : cases) {
    SCOPED_TRACE(k.name);
    harness h;
    ASSERT_EQ(h.read(k.request, col.index.get()), 1);
    std::string out = "stale";
    EXPECT_EQ(build_ccd_line(out, k.document, col.index.get(), h.q()), k.expected.size());
    EXPECT_EQ(out, k.expected);
    // The same lines from the query's sequences loaded once.
    load_concordance_trie_vix(h.q(), col.index.get(), h.c);
    ASSERT_NE(h.q()->ccd_trie, nullptr);
    EXPECT_EQ(build_ccd_line(out, k.document, col.index.get(), h.q()), k.expected.size());
    EXPECT_EQ(out, k.expected);
  }
}

// Sentences and texts where a query word's letters stand only inside other
// words, or stand nowhere, give nothing, and the lines after them are those
// of the sentences that hold the word, in any case.
TEST(SearchCcd, LinesSkipSentencesWithoutTheQueryWords) {
  static mvix_test::scratch dir;
  collection col;
  col.docs.resize(3);
  col.docs[0] = {20200101,
                 {{},
                  {split("subtargets and targets ! none here . a b TARGET c d e f g h ? "
                         "one target")}},
                 {}};
  col.docs[1] = {20200102, {{}, {split("nothing of it here . nor here")}}, {}};
  col.docs[2] = {20200103, {{}, {split("subtarget . Target")}}, {}};
  search_test::build(col, dir, "sccd", "1", "1");
  ASSERT_NE(col.index, nullptr);
  struct skip_case {
    const char* name;
    std::string options;
    uint32_t document;
    std::string expected;
  } cases[] = {
      {"sentence lines", "", 0, " ...  a b <b>TARGET</b> c d e f g ...  one <b>target</b> ... "},
      {"the first shown only", "CCD_NB_SHOWN=1 ", 0, " ...  a b <b>TARGET</b> c d e f g ... "},
      {"no sentence holds the word", "", 1, ""},
      {"the last sentence", "", 2, " ...  <b>Target</b> ... "},
      {"text lines", "CCD_DISP=2 ", 2, "ccdline=subtarget . <b>Target</b>\n ... "},
      {"text lines of a text without the word", "CCD_DISP=2 ", 1, ""},
  };
  for (const skip_case& k : cases) {
    SCOPED_TRACE(k.name);
    harness h;
    ASSERT_EQ(h.read(fsearch("target", k.options), col.index.get()), 1);
    load_concordance_trie_vix(h.q(), col.index.get(), h.c);
    std::string out = "stale";
    EXPECT_EQ(build_ccd_line(out, k.document, col.index.get(), h.q()), k.expected.size());
    EXPECT_EQ(out, k.expected);
  }
}

// Words in capitals beyond ASCII are the query's words, as the dictionary
// folds them: their lines show them marked as written.
TEST(SearchCcd, CapitalsBeyondAsciiAreMarked) {
  static mvix_test::scratch dir;
  collection col;
  col.docs.resize(2);
  col.docs[0] = {20200101, {{}, {split("die ÜBERSICHT zeigt . nichts hier . eine Übersicht")}}, {}};
  col.docs[1] = {20200102, {{}, {split("ФАЙЛ открыт . файл")}}, {}};
  search_test::build(col, dir, "uccd", "1", "1");
  ASSERT_NE(col.index, nullptr);
  vix* index = col.index.get();
  // The lines are read with a tokenizer whose words take UTF-8 bytes.
  tokenizer_o* built = index->tokenizer;
  std::unique_ptr<tokenizer_o, void (*)(tokenizer_o*)> utf8(
      new_from_charset_tokenizer_o("[A-Za-z0-9\x80-\xff]"),
      [](tokenizer_o* t) { free_tokenizer_o(t, 0); });
  ASSERT_NE(utf8, nullptr);
  const struct {
    const char* query;
    uint32_t document;
    std::string expected;
  } cases[] = {
      {"übersicht", 0, " ... die <b>ÜBERSICHT</b> zeigt ...  eine <b>Übersicht</b> ... "},
      {"ÜBERSICHT", 0, " ... die <b>ÜBERSICHT</b> zeigt ...  eine <b>Übersicht</b> ... "},
      {"Файл", 1, " ... <b>ФАЙЛ</b> открыт ...  <b>файл</b> ... "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.query);
    harness h;
    ASSERT_EQ(h.read(std::string("FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 "
                                 "BLNDISP=0 TYPE=\"body\" SQUERY={") +
                         k.query + "} ENDTYPE ENDRQ",
                     index),
              1);
    for (bool loaded : {false, true}) {
      if (loaded) load_concordance_trie_vix(h.q(), index, h.c);
      std::string out;
      index->tokenizer = utf8.get();
      build_ccd_line(out, k.document, index, h.q());
      index->tokenizer = built;
      EXPECT_EQ(out, k.expected) << loaded;
    }
  }
}

// A word in five places gives four text lines when CCD_MAX_LINES_PER_WORD
// is 4, and CCD_MAX_LINES cuts before that; each line keeps to the width.
TEST(SearchCcd, TextLinesPerWordAndInAll) {
  collection& col = ccd_collection();
  struct limit_case {
    std::string options;
    size_t lines;
  } cases[] = {{"CCD_DISP=2 ", 4},
               {"CCD_DISP=2 CCD_MAX_LINES_PER_WORD=9 ", 5},
               {"CCD_DISP=2 CCD_MAX_LINES=2 ", 2}};
  for (const limit_case& k : cases) {
    SCOPED_TRACE(k.options);
    harness h;
    ASSERT_EQ(h.read(fsearch("rep", k.options), col.index.get()), 1);
    std::string out;
    build_ccd_line(out, 2, col.index.get(), h.q());
    std::istringstream in(out);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
      if (line == " ... ") continue;
      ASSERT_EQ(line.rfind("ccdline=", 0), 0u) << line;
      EXPECT_NE(line.find("<b>rep</b>"), std::string::npos) << line;
      std::string plain = line.substr(8);
      for (const char* tag : {"<b>", "</b>"})
        for (size_t at; (at = plain.find(tag)) != std::string::npos;)
          plain.erase(at, std::string(tag).size());
      EXPECT_LE(plain.size(), 72u) << line;
      ++lines;
    }
    EXPECT_EQ(lines, k.lines);
  }
}

// The ranked search stores each hit's sentence pieces; an index without a
// concordance gives none.
TEST(SearchCcd, RankedHitsCarryTheirLines) {
  collection& col = ccd_collection();
  harness h;
  ASSERT_EQ(h.read(fsearch("target x"), col.index.get()), 1);
  ASSERT_EQ(evaluate_query_vix(h.c->result, h.c->request, col.index.get(), h.c), 1);
  const vix_result* r = h.c->result;
  ASSERT_EQ(r->document_count, 2u);
  for (uint32_t i = 0; i < r->document_count; ++i) {
    std::string want;
    build_ccd_line(want, r->documents[i], col.index.get(), h.q());
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(r->concordances[i], want);
  }

  static mvix_test::scratch dir;
  collection plain;
  plain.docs = col.docs;
  search_test::build(plain, dir, "plain", "1", "0");
  harness p;
  ASSERT_EQ(p.read(fsearch("target"), plain.index.get()), 1);
  EXPECT_FALSE(wants_ccd_lines(p.q(), plain.index.get()));
  ASSERT_EQ(evaluate_query_vix(p.c->result, p.c->request, plain.index.get(), p.c), 1);
  ASSERT_EQ(p.c->result->document_count, 1u);
  EXPECT_EQ(p.c->result->concordances[0], "");
}

// On a random collection of words in mixed case, text lines wide enough for
// every match mark each word that is one of the query's words up to case
// and nothing else: their number, counted by brute force over the model, is
// the number of marks, and each marked text is a query word.
TEST(SearchCcd, TextLinesMarkEveryQueryWordOnARandomCollection) {
  static mvix_test::scratch dir;
  const std::vector<std::string> vocabulary = {"cat",  "Cat", "CAT", "dog",  "doG", "bird",
                                               "fish", "Fi",  "ca",  "cats", "tac", "cAt"};
  std::mt19937 rng(7);
  collection col;
  col.docs.resize(12);
  for (uint32_t d = 0; d < col.docs.size(); ++d) {
    std::vector<std::string> body;
    for (size_t k = 0, n = 5 + rng() % 20; k < n; ++k) body.push_back(vocabulary[rng() % 12]);
    col.docs[d] = {20200101 + d, {{}, {body}}, {}};
  }
  search_test::build(col, dir, "rccd", "1", "1");
  ASSERT_NE(col.index, nullptr);
  auto lower = [](std::string w) {
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
  };
  for (const std::string query : {"cat", "dog", "fi", "cat bird", "tac dog fish"}) {
    SCOPED_TRACE(query);
    const std::vector<std::string> words = split(query);
    harness h;
    ASSERT_EQ(h.read(fsearch(query,
                             "CCD_DISP=2 CCD_LINE_WIDTH=100000 CCD_MAX_LINES=100000 "
                             "CCD_MAX_LINES_PER_WORD=100000 "),
                     col.index.get()),
              1);
    for (uint32_t d = 0; d < col.docs.size(); ++d) {
      size_t expected = 0;
      for (const std::string& w : col.docs[d].fields[1][0])
        expected += std::count(words.begin(), words.end(), lower(w));
      std::string out;
      ASSERT_NE(build_ccd_line(out, d, col.index.get(), h.q()), MV_NONE);
      size_t marks = 0;
      for (size_t at = 0; (at = out.find("<b>", at)) != std::string::npos; ++marks) {
        const size_t end = out.find("</b>", at);
        ASSERT_NE(end, std::string::npos);
        const std::string marked = lower(out.substr(at + 3, end - at - 3));
        EXPECT_EQ(std::count(words.begin(), words.end(), marked), 1) << marked;
        at = end;
      }
      EXPECT_EQ(marks, expected) << "document " << d << ": " << out;
    }
  }
}

}  // namespace

namespace {

// The sentence lines of one text of the model (the words joined by single
// spaces, a sentence ending after its first ".", "!" or "?", which is no
// word), in the
// order the search
// gives them: from `prev` words before a match to `next` words after it,
// the matches within those `next` words in the same line, at most *shown
// lines. Words match when they equal a query word up to case.
std::string model_sentence_lines(const std::vector<std::string>& words,
                                 const std::vector<std::string>& query, size_t prev, size_t next,
                                 uint32_t* shown) {
  std::string text, out;
  std::vector<std::pair<size_t, size_t>> span;
  for (const std::string& w : words) {
    if (!text.empty()) text += ' ';
    span.push_back({text.size(), text.size() + w.size()});
    text += w;
  }
  auto matches = [&](size_t i) {
    std::string w = words[i];
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(query.begin(), query.end(), w) != query.end();
  };
  size_t start = 0, i = 0;
  while (i < words.size() && *shown > 0) {
    // The words of the sentence from i: up to the next ".", which the
    // tokenizer gives no word.
    size_t j = i;
    while (j < words.size() && words[j] != "." && words[j] != "!" && words[j] != "?") ++j;
    const size_t last = j < words.size() ? j : words.size() - 1;
    std::vector<size_t> found;
    for (size_t x = i; x < j; ++x)
      if (matches(x)) found.push_back(x - i);
    auto at_word = [&](size_t x) { return span[i + x]; };
    size_t k = 0;
    while (k < found.size() && *shown > 0) {
      const size_t first_last = found[k];
      out += " ... ";
      const size_t from = found[k] >= prev ? at_word(found[k] - prev).first : start;
      out.append(text, from, at_word(found[k]).first - from);
      out += "<b>" + words[i + found[k]] + "</b>";
      size_t at = at_word(found[k]).second, end_word = found[k];
      for (++k; k < found.size() && found[k] <= first_last + next; ++k) {
        out.append(text, at, at_word(found[k]).first - at);
        out += "<b>" + words[i + found[k]] + "</b>";
        at = at_word(found[k]).second;
        end_word = found[k];
      }
      const size_t target = std::min(first_last + next, j - 1 - i);
      if (end_word < target) out.append(text, at, at_word(target).second - at);
      --*shown;
    }
    start = span[last].second;
    i = last + 1;
  }
  return out;
}

// On random texts of words in mixed case with sentences, sentence lines
// under several word counts before and after a match and numbers of lines
// are those of the model: every word of a line up to `next` words past its
// last match, also where the words after the last match are cut short.
TEST(SearchCcd, SentenceLinesMatchTheModelOnARandomCollection) {
  static mvix_test::scratch dir;
  const std::vector<std::string> vocabulary = {"cat", "Cat", "CAT",  "dog", "doG", "bird", "fish",
                                               "Fi",  "ca",  "cats", "tac", "cAt", ".",    "x",
                                               "yy",  "zzz", "w",    "v",   "u",   "t"};
  std::mt19937 rng(23);
  collection col;
  col.docs.resize(16);
  for (uint32_t d = 0; d < col.docs.size(); ++d) {
    std::vector<std::string> body;
    for (size_t k = 0, n = 3 + rng() % 40; k < n; ++k)
      body.push_back(vocabulary[rng() % vocabulary.size()]);
    if (body.front() == ".") body.front() = "x";
    col.docs[d] = {20200101 + d, {{}, {body}}, {}};
  }
  search_test::build(col, dir, "mccd", "1", "1");
  ASSERT_NE(col.index, nullptr);
  struct setting_case {
    size_t prev, next;
    uint32_t shown;
  } settings[] = {{0, 0, 100}, {3, 5, 3}, {1, 2, 100}, {2, 1, 1}, {0, 7, 2}, {5, 0, 100}};
  for (const char* query : {"cat", "dog fish", "fi tac", "bird cat dog"}) {
    const std::vector<std::string> words = split(query);
    for (const setting_case& s : settings) {
      SCOPED_TRACE(std::string(query) + " prev " + std::to_string(s.prev) + " next " +
                   std::to_string(s.next) + " shown " + std::to_string(s.shown));
      harness h;
      ASSERT_EQ(h.read(fsearch(query, "CCD_PREV_WORDS=" + std::to_string(s.prev) +
                                          " CCD_NEXT_WORDS=" + std::to_string(s.next) +
                                          " CCD_NB_SHOWN=" + std::to_string(s.shown) + " "),
                       col.index.get()),
                1);
      load_concordance_trie_vix(h.q(), col.index.get(), h.c);
      for (uint32_t d = 0; d < col.docs.size(); ++d) {
        uint32_t shown = s.shown;
        std::string expected =
            model_sentence_lines(col.docs[d].fields[1][0], words, s.prev, s.next, &shown);
        if (!expected.empty()) expected += " ... ";
        std::string out;
        ASSERT_NE(build_ccd_line(out, d, col.index.get(), h.q()), MV_NONE);
        EXPECT_EQ(out, expected) << "document " << d;
      }
      end_ccd_lines_vix(h.q());
    }
  }
}

// The same over long texts whose sentences end at ".", "!" or "?" at every
// distance from one another (sentence ends are looked for eight bytes at a
// time, forwards and backwards), with the lines of every sentence shown.
TEST(SearchCcd, SentenceEndsAtEveryDistanceMatchTheModel) {
  static mvix_test::scratch dir;
  const std::vector<std::string> vocabulary = {"cat",   "Cat", "dog", "a", "bb", "ccc", "dddd",
                                               "eeeee", "!",   "?",   ".", "x",  "yy"};
  std::mt19937 rng(29);
  collection col;
  col.docs.resize(24);
  for (uint32_t d = 0; d < col.docs.size(); ++d) {
    std::vector<std::string> body{"x"};
    for (size_t k = 0, n = 20 + rng() % 60; k < n; ++k)
      body.push_back(vocabulary[rng() % vocabulary.size()]);
    col.docs[d] = {20200101 + d, {{}, {body}}, {}};
  }
  search_test::build(col, dir, "eccd", "1", "1");
  ASSERT_NE(col.index, nullptr);
  uint32_t lines = 0;
  for (const char* query : {"cat", "dog cat"}) {
    const std::vector<std::string> words = split(query);
    harness h;
    ASSERT_EQ(h.read(fsearch(query, "CCD_PREV_WORDS=2 CCD_NEXT_WORDS=3 CCD_NB_SHOWN=1000 "),
                     col.index.get()),
              1);
    load_concordance_trie_vix(h.q(), col.index.get(), h.c);
    for (uint32_t d = 0; d < col.docs.size(); ++d) {
      uint32_t shown = 1000;
      std::string expected = model_sentence_lines(col.docs[d].fields[1][0], words, 2, 3, &shown);
      lines += 1000 - shown;
      if (!expected.empty()) expected += " ... ";
      std::string out;
      ASSERT_NE(build_ccd_line(out, d, col.index.get(), h.q()), MV_NONE);
      EXPECT_EQ(out, expected) << "document " << d;
    }
    end_ccd_lines_vix(h.q());
  }
  EXPECT_GT(lines, 60u);
}

}  // namespace

namespace {

// The index's tokenizer under another object whose scans call its own: the
// lines then cut their texts through the tokenizer's calls, not through its
// byte table.
tkzo_slot::first_token wrapped_first = nullptr;
tkzo_slot::next_token wrapped_next = nullptr;
int call_first(tokenizer_o* t, token* k, const char* text) { return wrapped_first(t, k, text); }
int call_next(tokenizer_o* t, token* k, const char* text) { return wrapped_next(t, k, text); }

// Words that stand inside longer runs, at sentence ends, next to bytes of
// UTF-8 and to bytes that one tokenizer counts in its words and the other
// not: the lines cut from the table's runs are those the tokenizer's own
// calls give, sentence and text lines, under several settings, with and
// without the query's sequences loaded.
TEST(SearchCcd, RunsOfTheTokenizersTableGiveItsLines) {
  static mvix_test::scratch dir;
  const std::vector<std::string> vocabulary = {"cat",
                                               "Cat.",
                                               "cat.dog",
                                               "xcat",
                                               "catx",
                                               "\xc3\xa9"
                                               "cat",
                                               "cat\xc3\xa9",
                                               "ca-t",
                                               "dog",
                                               "-dog",
                                               "dog-",
                                               "bird",
                                               ".",
                                               "!",
                                               "?",
                                               "a.b.cat",
                                               "cats",
                                               "x",
                                               "yy",
                                               "zzz",
                                               "w",
                                               "CAT?dog",
                                               "dog!cat",
                                               "cat.",
                                               "t",
                                               "fish",
                                               "u v",
                                               "\xe2\x80\x94",
                                               "dog--cat"};
  std::mt19937 rng(31);
  collection col;
  col.docs.resize(40);
  for (uint32_t d = 0; d < col.docs.size(); ++d) {
    std::vector<std::string> body;
    for (size_t k = 0, n = 1 + rng() % 60; k < n; ++k)
      body.push_back(vocabulary[rng() % vocabulary.size()]);
    col.docs[d] = {20200101 + d, {{}, {body}}, {}};
  }
  search_test::build(col, dir, "tccd", "1", "1");
  ASSERT_NE(col.index, nullptr);
  vix* index = col.index.get();
  tokenizer_o* built = index->tokenizer;
  std::unique_ptr<tokenizer_o, void (*)(tokenizer_o*)> dotted(
      new_from_charset_tokenizer_o("[A-Za-z0-9.!?-]"),
      [](tokenizer_o* t) { free_tokenizer_o(t, 0); });
  ASSERT_NE(dotted, nullptr);
  ASSERT_NE(run_table_charset_tkize(built), nullptr);
  ASSERT_NE(run_table_charset_tkize(dotted.get()), nullptr);
  const char* settings[] = {
      "",
      "CCD_PREV_WORDS=0 CCD_NEXT_WORDS=0 CCD_NB_SHOWN=100 ",
      "CCD_PREV_WORDS=2 CCD_NEXT_WORDS=9 CCD_NB_SHOWN=2 ",
      "CCD_PREV_WORDS=30 CCD_NEXT_WORDS=30 CCD_NB_SHOWN=1 ",
      "CCD_PREV_WORDS=1 CCD_NEXT_WORDS=1 CCD_NB_SHOWN=6 ",
      "CCD_DISP=2 ",
      "CCD_DISP=2 CCD_LINE_WIDTH=20 CCD_MAX_LINES=100 CCD_MAX_LINES_PER_WORD=100 ",
      "CCD_DISP=2 CCD_PREV_WORDS=0 CCD_LINE_WIDTH=2 CCD_MAX_LINES=3 ",
  };
  size_t marks = 0;
  for (tokenizer_o* tokenizer : {built, dotted.get()}) {
    tokenizer_o wrapped = *tokenizer;
    wrapped_first = tokenizer->first_token;
    wrapped_next = tokenizer->next_token;
    wrapped.first_token = call_first;
    wrapped.next_token = call_next;
    ASSERT_EQ(run_table_charset_tkize(&wrapped), nullptr);
    for (const char* query : {"cat", "dog cat", "^cat dog^", "fish -cat", "a b cat", "t u"}) {
      for (const char* options : settings) {
        SCOPED_TRACE(std::string(query) + " / " + options);
        harness h;
        ASSERT_EQ(h.read(fsearch(query, options), index), 1);
        for (bool loaded : {false, true}) {
          if (loaded) load_concordance_trie_vix(h.q(), index, h.c);
          for (uint32_t d = 0; d < col.docs.size(); ++d) {
            std::string want, got;
            index->tokenizer = &wrapped;
            const uint32_t n = build_ccd_line(want, d, index, h.q());
            index->tokenizer = tokenizer;
            EXPECT_EQ(build_ccd_line(got, d, index, h.q()), n);
            EXPECT_EQ(got, want) << "document " << d;
            for (size_t at = 0; (at = want.find("<b>", at)) != std::string::npos; ++at) ++marks;
          }
        }
      }
    }
  }
  index->tokenizer = built;
  EXPECT_GT(marks, 1000u);
}

}  // namespace
