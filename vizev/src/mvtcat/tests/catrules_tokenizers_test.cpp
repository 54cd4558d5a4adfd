// Sentence and paragraph rules of category objects against a reference: the
// texts are made from known paragraphs and sentences of known words, so
// (SENT,a,b) must hold exactly when one sentence has both words and
// (PAR,a,b) when one paragraph has. Two set-ups: sentences of a separator
// tokenizer with paragraphs from a separator list, and sentences of a
// grammar word tokenizer with paragraphs from a pattern-list file. Objects
// saved and loaded, and rule sets written and read back (also from the
// form that held a bare tokenizer object), categorize the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvltk/sentence_token.h"
#include "mvstd/bin_io.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/catrun/mcatrules_io.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// The offset of the first byte where two writings differ (npos when equal),
// so that a failure names a place instead of printing the bytes.
size_t first_difference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return a.size() == b.size() ? std::string::npos : n;
}

const std::vector<std::string> kWords = {"red", "fox", "big", "dog", "cat", "sun"};

// A text as its paragraphs, each a list of sentences, each a list of words.
using sentence = std::vector<std::string>;
using paragraph = std::vector<sentence>;
using document = std::vector<paragraph>;

bool has(const sentence& s, const std::string& w) {
  for (const std::string& x : s)
    if (x == w) return true;
  return false;
}

// The categories that must hold: "s_a_b" when a sentence has a and b,
// "p_a_b" when a paragraph has.
std::set<std::string> reference(const document& d, bool sentences, bool paragraphs) {
  std::set<std::string> out;
  for (size_t i = 0; i < kWords.size(); ++i)
    for (size_t j = i + 1; j < kWords.size(); ++j) {
      const std::string& a = kWords[i];
      const std::string& b = kWords[j];
      for (const paragraph& p : d) {
        bool pa = false, pb = false;
        for (const sentence& s : p) {
          if (sentences && has(s, a) && has(s, b)) out.insert("s_" + a + "_" + b);
          pa = pa || has(s, a);
          pb = pb || has(s, b);
        }
        if (paragraphs && pa && pb) out.insert("p_" + a + "_" + b);
      }
    }
  return out;
}

struct setup {
  const char* name;
  std::vector<std::string> ends;  // sentence ends written into texts
  std::string paragraph_break;    // written between paragraphs
};

// A random document and its text. Paragraphs are separated by the break;
// now and then an empty paragraph (two breaks) stands between them.
std::string random_text(std::mt19937* rng, const setup& s, document* d) {
  auto pick = [&](size_t n) { return static_cast<size_t>((*rng)() % n); };
  d->clear();
  std::string text;
  const size_t paragraphs = 1 + pick(4);
  for (size_t p = 0; p < paragraphs; ++p) {
    if (p > 0) {
      text += s.paragraph_break;
      if (pick(5) == 0) text += s.paragraph_break;
    }
    d->emplace_back();
    const size_t sentences = 1 + pick(4);
    for (size_t k = 0; k < sentences; ++k) {
      d->back().emplace_back();
      if (k > 0) text += " ";
      const size_t words = 1 + pick(5);
      for (size_t w = 0; w < words; ++w) {
        const std::string word = pick(4) == 0 ? "the" : kWords[pick(kWords.size())];
        if (word != "the") d->back().back().push_back(word);
        text += (w > 0 ? " " : "") + word;
      }
      text += s.ends[pick(s.ends.size())];
    }
  }
  return text;
}

// The category definitions: one SENT and/or one PAR category per pair.
std::vector<std::string> definitions(bool sentences, bool paragraphs) {
  std::vector<std::string> lines;
  int number = 1;
  for (size_t i = 0; i < kWords.size(); ++i)
    for (size_t j = i + 1; j < kWords.size(); ++j) {
      const std::string& a = kWords[i];
      const std::string& b = kWords[j];
      const std::string terms = "\"" + a + "\",\"" + b + "\")";
      if (sentences)
        lines.push_back(std::to_string(number++) + ":s_" + a + "_" + b + ":(SENT," + terms);
      if (paragraphs)
        lines.push_back(std::to_string(number++) + ":p_" + a + "_" + b + ":(PAR," + terms);
    }
  return lines;
}

tokenizer_o* grammar_word_tokenizer() {
  const char config[] =
      "ALPHABETIC=[a-zA-Z]\nSEPERATOR=[.,;:!?'()=]\nDIGIT=[0-9]\nLANGUAGE=ENGLISH\n";
  FILE* f = fmemopen(const_cast<char*>(config), sizeof(config) - 1, "r");
  gram_tokenizer* g = f != nullptr ? read_text_gram_tokenizer(f) : nullptr;
  if (f != nullptr) std::fclose(f);
  return g != nullptr ? wrap_gram_tokenizer(g) : nullptr;
}

struct catrules_tokenizers : catrules_test::files {
  mcatobj_result_own result{new_mcatobj_result()};
  mcatobj_context_own context{new_mcatobj_context()};
  std::string sentence_file;  // sentence tokenizer of the set-up
  const char* pattern_file = nullptr;
  const char* separators = nullptr;
  std::string pattern_path;

  void use(int which) {
    if (which == 0) {
      sentence_file = separator_tokenizer("ends.stkz", {".", "!", "?"});
      separators = "\\n\\n";
      pattern_file = nullptr;
      return;
    }
    tokenizer_o* words = grammar_word_tokenizer();
    ASSERT_NE(words, nullptr);
    tokenizer* t = new_tokenizer_from_tokenizer_o(words);
    sentence_file = dir.file("grammar.stkz");
    ASSERT_EQ(save_tokenizer(sentence_file.c_str(), t), 1);
    free_tokenizer(t, 0);
    pattern_path = write("paragraphs.lst", {"<p>,1"});
    pattern_file = pattern_path.c_str();
    separators = nullptr;
  }

  mcatobj* build(bool sentences, bool paragraphs) {
    const std::string base = write("defs.txt", definitions(sentences, paragraphs));
    return build_mcatobj(base.c_str(), tokenizer_path.c_str(), sentence_file.c_str(), nullptr,
                         nullptr, pattern_file, separators, nullptr, nullptr, 0, 2, 0, nullptr,
                         nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, "*", 0, nullptr,
                         nullptr, nullptr, 0, nullptr);
  }

  std::set<std::string> run(const mcatobj* o, const std::string& text) {
    set_scoring_method_mcatobj_options(context->options, 0);
    const uint32_t n =
        categorize_text_mcatobj(result.get(), text.c_str(), o, context->options, context.get());
    std::set<std::string> out;
    for (uint32_t i = 0; i < n; ++i) out.insert(get_name_mcatobj_result(result.get(), i));
    return out;
  }
};

const setup kSetups[] = {
    {"separator sentences, paragraph separator list", {".", "!", "?"}, "\n\n"},
    {"grammar sentences, paragraph pattern list", {".", "!", "?"}, " <p> "},
};

TEST_F(catrules_tokenizers, SentenceAndParagraphRulesMatchTheReference) {
  const uint32_t seed = 20261219;
  // Both paragraph matchers are of the kind the paragraph markers need:
  // nothing is raised.
  vizev_testing::recording_handler handler;
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(kSetups[which].name);
    use(which);
    for (const auto& [sentences, paragraphs] :
         {std::pair{true, true}, std::pair{true, false}, std::pair{false, true}}) {
      SCOPED_TRACE(std::string(sentences ? "SENT " : "") + (paragraphs ? "PAR" : ""));
      mcatobj_own o(build(sentences, paragraphs));
      ASSERT_TRUE(o);
      ASSERT_NE(o->rules->sentence_tokenizer, nullptr);
      ASSERT_NE(o->rules->paragraph_tokenizer, nullptr);
      EXPECT_EQ(o->rules->uses_sentences, sentences ? 1u : 0u);
      EXPECT_EQ(o->rules->uses_paragraphs, paragraphs ? 1u : 0u);
      // The object saved and loaded.
      const std::string path = dir.file("defs.mco");
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(save_mcatobj(f, o.get()), 1);
      ASSERT_EQ(fclose_file(f), 0);
      mcatobj_own loaded(load_mcatobj(path.c_str()));
      ASSERT_TRUE(loaded);
      std::mt19937 rng(seed);
      document d;
      for (int k = 0; k < 150; ++k) {
        const std::string text = random_text(&rng, kSetups[which], &d);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", text " + std::to_string(k) + ": " + text);
        const std::set<std::string> want = reference(d, sentences, paragraphs);
        EXPECT_EQ(run(o.get(), text), want);
        EXPECT_EQ(run(loaded.get(), text), want);
      }
    }
  }
  EXPECT_EQ(handler.count(), 0u);
}

// A sentence tokenizer file or a paragraph pattern list that cannot be read
// fails the build: no object comes out.
TEST_F(catrules_tokenizers, UnreadableTokenizersFailTheBuild) {
  vizev_testing::recording_handler handler;
  use(0);
  sentence_file = dir.file("missing.stkz");
  EXPECT_FALSE(mcatobj_own(build(true, true)));
  EXPECT_TRUE(handler.saw(0, ("Unable to open " + sentence_file + ".\n").c_str()));
  use(1);
  pattern_path = dir.file("missing.lst");
  pattern_file = pattern_path.c_str();
  EXPECT_FALSE(mcatobj_own(build(true, true)));
  EXPECT_TRUE(handler.saw(0));
}

// A rule set read back writes the bytes it reads as and categorizes like the
// built one; a rule set holding its sentence tokenizer as a bare
// tokenizer object after the marker (the form earlier builds wrote) is read
// as a tokenizer over that object.
TEST_F(catrules_tokenizers, RuleSetsWrittenAndReadBack) {
  use(1);
  mcatobj_own o(build(true, true));
  ASSERT_TRUE(o);
  auto write_of = [](const mcatrules* r) {
    return stream_bytes::written(
        [&](FILE* f) { EXPECT_EQ(write_mcatrules_with_concepts(f, r), 1); });
  };
  const std::string bytes = write_of(o->rules);
  mcatrules* back = stream_bytes::read_back(bytes, read_mcatrules);
  ASSERT_NE(back, nullptr);
  ++back->refcount;
  // A rule set read back writes what it reads as.
  const std::string again = write_of(back);
  mcatrules* twice = stream_bytes::read_back(again, read_mcatrules);
  ASSERT_NE(twice, nullptr);
  ++twice->refcount;
  EXPECT_EQ(first_difference(write_of(twice), again), std::string::npos);
  free_mcatrules(twice, 0);
  ASSERT_NE(back->sentence_tokenizer, nullptr);
  ASSERT_NE(back->paragraph_tokenizer, nullptr);
  EXPECT_NE(back->sentence_tokenizer->tkzo, nullptr);
  EXPECT_NE(back->paragraph_tokenizer->pattern, nullptr);

  // The sentence tokenizer's stored form: the marker, the tokenizer's type,
  // version 3, the object's marker, the object, no pattern, the flag.
  tokenizer* st = o->rules->sentence_tokenizer;
  const std::string object =
      stream_bytes::written([&](FILE* f) { write_tokenizer_o(st->tkzo, f); });
  const std::string stored = stream_bytes::written([&](FILE* f) {
    write_u32(f, TOKENIZER_FILE_TYPE);
    write_tokenizer(f, st);
  });
  const size_t at = bytes.find(stored);
  ASSERT_NE(at, std::string::npos);
  std::string legacy = bytes;
  legacy.replace(at, stored.size(), stored.substr(0, 4) + object);
  mcatrules* old = stream_bytes::read_back(legacy, read_mcatrules);
  ASSERT_NE(old, nullptr);
  ++old->refcount;
  ASSERT_NE(old->sentence_tokenizer, nullptr);
  EXPECT_NE(old->sentence_tokenizer->tkzo, nullptr);
  EXPECT_EQ(first_difference(write_of(old), again), std::string::npos);

  // Both categorize like the built rule set.
  std::mt19937 rng(7);
  document d;
  mcatrules* built = o->rules;
  for (int k = 0; k < 50; ++k) {
    const std::string text = random_text(&rng, kSetups[1], &d);
    SCOPED_TRACE(text);
    const std::set<std::string> want = run(o.get(), text);
    EXPECT_EQ(want, reference(d, true, true));
    for (mcatrules* r : {back, old}) {
      o->rules = r;
      EXPECT_EQ(run(o.get(), text), want);
      o->rules = built;
    }
  }
  free_mcatrules(back, 0);
  free_mcatrules(old, 0);
}

}  // namespace

namespace {

TEST(CatrulesParagraphSeparators, EscapesAndCommas) {
  using list = std::vector<std::string>;
  const struct {
    const char* text;
    list want;
  } rows[] = {
      {"\\n\\n,\\r\\n\\r\\n", {"\n\n", "\r\n\r\n"}},
      {"<p>,<br/>", {"<p>", "<br/>"}},
      {"\\a\\b\\f\\t", {"\a\b\f\t"}},
      {"a\\,b", {"a\\,b"}},         // an escaped comma stays in its separator
      {"\\q,x\\", {"\\q", "x\\"}},  // other escapes and a final backslash stay
      {",,a,,", {"a"}},             // empty pieces are dropped
      {"", {}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(split_paragraph_separators_mcatobj(r.text), r.want) << r.text;
}

}  // namespace
