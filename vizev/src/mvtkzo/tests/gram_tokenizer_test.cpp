#include "mvtkzo/gram_tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../mvfs/tests/fso_test_files.h"
#include "mvstd/options.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "tkzo_test_util.h"

using fso_test::scratch_dir;
using tkzo_test::dump;
using tkzo_test::texts;
using tkzo_test::tokenizer_own;

namespace {

constexpr const char* kCases =
    "CASE_STANDARD\n"
    "Aa\n"
    "Bb\nCc\nDd\nEe\nFf\nGg\nHh\nIi\nJj\nKk\nLl\nMm\nNn\nOo\nPp\nQq\nRr\nSs\nTt\nUu\nVv\nWw\nXx\n"
    "Yy\nZz\n"
    "\n"
    "FIRST_WORD START_UPPER:[START_UPPER,LOWER];PN\n";

// The configuration of the grammar tokenizer's reference cases.
class GramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(tkzo_test::save_word_list(dir.path() + "/abbrev.fso", {"Mr.", "Dr."}));
    dir.file("cases.txt", kCases);
  }
  tokenizer_own make(const std::string& language = "ENGLISH", bool hyphen = false) {
    std::string config = dir.file("gram.cfg",
                                  "ALPHABETIC=[a-zA-Z]\n"
                                  "SEPERATOR=[.,;:!?'()]\n"
                                  "DIGIT=[0-9]\n"
                                  "ABREV=" +
                                      dir.path() + "/abbrev.fso\n" + "CASE_SEMANTIC=" + dir.path() +
                                      "/cases.txt\n" + "LANGUAGE=" + language + "\n");
    FILE* f = fopen(config.c_str(), "r");
    gram_tokenizer* g = read_text_gram_tokenizer(f);
    fclose(f);
    if (g == nullptr) return nullptr;
    if (hyphen) set_hyphen_mode_gram_tokenizer(g);
    return tokenizer_own(wrap_gram_tokenizer(g));
  }
  scratch_dir dir;
};

struct scan_case {
  const char* text;
  const char* language;
  bool hyphen;
  const char* expected;  // the dump
};

const scan_case kScanCases[] = {
    {"Mr. Smith", "ENGLISH", false, "Mr. 0-2 w0 t1 c1\nSmith 4-8 w1 t1 c1\n"},
    {"U.S.A. is", "ENGLISH", false, "U.S.A. 0-5 w0 t1 c1\nis 7-8 w1 t1 c2\n"},
    {"don't", "ENGLISH", false, "don't 0-4 w0 t1 c2\n"},
    // Apostrophe endings only for languages 2 and 4.
    {"don't", "FRENCH", false, "don 0-2 w0 t1 c2\n' 3-3 w1 t1 c5\nt 4-4 w2 t1 c2\n"},
    {"John's", "ENGLISH", false, "John 0-3 w0 t1 c1\n's 4-5 w1 t1 c5\n"},
    {"1,000.50", "ENGLISH", false, "1,000.50 0-7 w0 t1 c3\n"},
    {"1990's", "ENGLISH", false, "1990' 0-4 w0 t1 c3\ns 5-5 w1 t1 c2\n"},
    {"the 1990s", "ENGLISH", false, "the 0-2 w0 t1 c2\n1990 4-7 w1 t1 c3\ns 8-8 w2 t1 c2\n"},
    {"Stop... now!", "ENGLISH", false,
     "Stop 0-3 w0 t1 c1\n... 4-6 w1 t1 c5 se\nnow 8-10 w2 t1 c2\n! 11-11 w3 t1 c5 se\n"},
    {"well-known", "ENGLISH", false, "well 0-3 w0 t1 c2\n- 4-4 w1 t1 c5\nknown 5-9 w2 t1 c2\n"},
    {"well-known", "ENGLISH", true, "well-known 0-9 w0 t1 c2 h\n"},
    {"a--b", "ENGLISH", true, "a 0-0 w0 t1 c2\n-- 1-2 w1 t1 c5\nb 3-3 w2 t1 c2\n"},
    {"httpq:a/b?c=d_e#f", "ENGLISH", false, "httpq:a/b?c=d_e#f 0-16 w0 t8 c2\n"},
    {"www.example.com", "ENGLISH", false, "www.example.com 0-14 w0 t1 c2\n"},
    {"w/o", "ENGLISH", false, "w/ 0-1 w0 t1 c2\no 2-2 w1 t1 c2\n"},
    {"a|b", "ENGLISH", false, "a 0-0 w0 t1 c2\n| 1-1 w1 t1 c5\nb 2-2 w2 t1 c2\n"},
    {"and/or", "ENGLISH", false, "and/or 0-5 w0 t1 c2\n"},
    {"Is it?", "ENGLISH", false, "Is 0-1 w0 t1 c1\nit 3-4 w1 t1 c2\n? 5-5 w2 t1 c5 se\n"},
    {"", "ENGLISH", false, ""},
    {"  \t ", "ENGLISH", false, ""},
    // Bytes of no class are skipped, UTF-8 letters among them.
    {"caf\xC3\xA9 ok", "ENGLISH", false, "caf 0-2 w0 t1 c2\nok 6-7 w1 t1 c2\n"},
};

TEST_F(GramFixture, ScansTheReferenceCases) {
  for (const scan_case& c : kScanCases) {
    tokenizer_own t = make(c.language, c.hyphen);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(dump(t.get(), c.text), c.expected) << c.text;
  }
}

TEST_F(GramFixture, SaveAndLoadGiveIdenticalTokens) {
  vizev_testing::recording_handler rec;
  for (bool hyphen : {false, true}) {
    tokenizer_own t = make("ENGLISH", hyphen);
    ASSERT_TRUE(t);
    std::string path = dir.path() + "/gram.tkzo";
    ASSERT_EQ(save_tokenizer_o(path.c_str(), t.get()), 1);
    tokenizer_own back(load_tokenizer_o(path.c_str()));
    ASSERT_TRUE(back) << rec.last().message;
    EXPECT_EQ(back->kind, GRAM_TOKENIZER_KIND);
    for (const scan_case& c : kScanCases) {
      if (std::strcmp(c.language, "ENGLISH") != 0) continue;
      EXPECT_EQ(dump(back.get(), c.text), dump(t.get(), c.text)) << c.text;
    }
  }
  EXPECT_EQ(rec.count(), 0u);
}

TEST_F(GramFixture, LoadingUnderFailingAllocationsLeaksNothing) {
  tokenizer_own t = make("ENGLISH", true);
  ASSERT_TRUE(t);
  std::string path = dir.path() + "/oom.tkzo";
  ASSERT_EQ(save_tokenizer_o(path.c_str(), t.get()), 1);
  std::string config = dir.path() + "/gram.cfg";
  vizev_testing::recording_handler rec;
  for (bool persistent : {false, true}) {
    for (uint64_t n = 1;; ++n) {
      vizev_testing::failing_allocator fa(n, persistent);
      tokenizer_o* back = load_tokenizer_o(path.c_str());
      if (!fa.failed()) {
        ASSERT_NE(back, nullptr);
        free_tokenizer_o(back, 0);
        EXPECT_EQ(fa.live_blocks(), 0);
        break;
      }
      free_tokenizer_o(back, 0);  // a failure may be absorbed by a growing buffer
      EXPECT_TRUE(rec.saw(MV_MEMORY)) << n;
      EXPECT_EQ(fa.live_blocks(), 0) << n;
      rec.clear();
    }
    for (uint64_t n = 1;; ++n) {
      vizev_testing::failing_allocator fa(n, persistent);
      tokenizer_o* built = get_specified_tokenizer_o_of_string(("GRAM=" + config).c_str());
      if (!fa.failed()) {
        ASSERT_NE(built, nullptr);
        free_tokenizer_o(built, 0);
        EXPECT_EQ(fa.live_blocks(), 0);
        break;
      }
      free_tokenizer_o(built, 0);
      EXPECT_EQ(fa.live_blocks(), 0) << n;
      rec.clear();
    }
  }
}

// Listed abbreviations that begin with a digit: taken where a number starts
// when they reach further than the number; a walk that stops short of a
// listed end, or a longer number, leaves the number as the reference rules
// give it.
TEST_F(GramFixture, ListedAbbreviationsThatBeginWithADigit) {
  ASSERT_TRUE(tkzo_test::save_word_list(dir.path() + "/abbrev.fso", {"Mr.", "1.o", "2.a", "2."}));
  tokenizer_own t = make();
  ASSERT_TRUE(t);
  const std::pair<const char*, const char*> cases[] = {
      {"the 1.o one", "the 0-2 w0 t1 c2\n1.o 4-6 w1 t1 c3\none 8-10 w2 t1 c2\n"},
      {"1.ox", "1.o 0-2 w0 t1 c3\nx 3-3 w1 t1 c2\n"},
      {"2.a 2. 2.50", "2.a 0-2 w0 t1 c3\n2. 4-5 w1 t1 c3\n2.50 7-10 w2 t1 c3\n"},
      {"1.b", "1 0-0 w0 t1 c3\n. 1-1 w1 t1 c5 se\nb 2-2 w2 t1 c2\n"},
      {"1,000.50 31.", "1,000.50 0-7 w0 t1 c3\n31 9-10 w1 t1 c3\n. 11-11 w2 t1 c5 se\n"},
      {"Mr. 1.o", "Mr. 0-2 w0 t1 c1\n1.o 4-6 w1 t1 c3\n"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(dump(t.get(), text), expected) << text;
}

TEST_F(GramFixture, OldVersionDropsTheHyphenMode) {
  tokenizer_own t = make("ENGLISH", true);
  ASSERT_TRUE(t);
  std::string path = dir.path() + "/old.tkzo";
  set_compatibility_date(20040101);
  int saved = save_tokenizer_o(path.c_str(), t.get());
  set_compatibility_date(0);
  ASSERT_EQ(saved, 1);
  tokenizer_own back(load_tokenizer_o(path.c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(static_cast<gram_tokenizer*>(back->impl)->hyphen_mode, 0u);
  EXPECT_EQ(texts(back.get(), "well-known"), "well|-|known");
}

TEST_F(GramFixture, TablesHoldExactlyTheConfiguredBytes) {
  tokenizer_own t = make();
  ASSERT_TRUE(t);
  const auto* g = static_cast<const gram_tokenizer*>(t->impl);
  std::string seps = ".,;:!?'()";
  for (int b = 0; b < 256; ++b) {
    bool alpha = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    EXPECT_EQ(g->alphabetic[b] != 0, alpha) << b;
    EXPECT_EQ(g->digit[b] != 0, b >= '0' && b <= '9') << b;
    EXPECT_EQ(g->separator[b] != 0, b != 0 && seps.find(static_cast<char>(b)) != std::string::npos)
        << b;
  }
  EXPECT_EQ(g->language, 2u);
  EXPECT_NE(g->abbreviations, nullptr);
  EXPECT_NE(g->cases, nullptr);
}

TEST_F(GramFixture, KeysMatchAtLineStartOnly) {
  std::string config = dir.file("keys.cfg", "SEPARATOR=[,]\n ALPHABETIC=[a]\nDIGIT=[0-9]\n");
  FILE* f = fopen(config.c_str(), "r");
  gram_tokenizer* g = read_text_gram_tokenizer(f);
  fclose(f);
  ASSERT_NE(g, nullptr);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(g->separator[b], 0) << b;
    EXPECT_EQ(g->alphabetic[b], 0) << b;
  }
  // Without abbreviations and case semantics words are still found, their
  // case class left unknown.
  tokenizer_own t(wrap_gram_tokenizer(g));
  EXPECT_EQ(dump(t.get(), "12"), "12 0-1 w0 t1 c3\n");
}

TEST_F(GramFixture, ConfigurationErrorsAreRaised) {
  vizev_testing::recording_handler rec;
  std::string missing = dir.file("missing.cfg", "ABREV=" + dir.path() + "/none.fso\n");
  FILE* f = fopen(missing.c_str(), "r");
  EXPECT_EQ(read_text_gram_tokenizer(f), nullptr);
  fclose(f);
  EXPECT_NE(rec.last().message.find("I can't open " + dir.path() + "/none.fso."),
            std::string::npos);
  EXPECT_EQ(rec.last().message.rfind("[gram_tokenizer,", 0), 0u);

  std::string bogus = dir.file("bogus.bin", std::string("\x01\0\0\0\x07\0\0\0", 8));
  std::string wrong = dir.file("wrong.cfg", "ABREV=" + bogus + "\n");
  f = fopen(wrong.c_str(), "r");
  EXPECT_EQ(read_text_gram_tokenizer(f), nullptr);
  fclose(f);
  EXPECT_NE(rec.last().message.find("Unknown file type in " + bogus), std::string::npos);

  // A description naming a byte above 255 is refused, not written past the
  // table.
  std::string big = dir.file("big.cfg", "ALPHABETIC=[\\x1234]\n");
  f = fopen(big.c_str(), "r");
  EXPECT_EQ(read_text_gram_tokenizer(f), nullptr);
  fclose(f);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid character-set description: [\\x1234]"));
}

TEST_F(GramFixture, ThreadsShareOneTokenizer) {
  tokenizer_own t = make("ENGLISH", true);
  ASSERT_TRUE(t);
  std::string text;
  for (const scan_case& c : kScanCases) text += std::string(c.text) + " ";
  const std::string expected = dump(t.get(), text);
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) got[i] = dump(t.get(), text);
    });
  for (std::thread& th : threads) th.join();
  for (const std::string& g : got) EXPECT_EQ(g, expected);
}

TEST_F(GramFixture, CountedScansStopAtTheLimit) {
  tokenizer_own t = make();
  ASSERT_TRUE(t);
  tkzo_test::walk_token k(t.get());
  const char* text = "Hello world, again";
  std::string got;
  for (int found = first_token_count_tokenizer_o(t.get(), k.get(), text, 8); found;
       found = next_token_count_tokenizer_o(t.get(), k.get(), text, 8)) {
    got += std::string(get_text_token(k.get())) + "|";
    EXPECT_LT(k.get()->char_end, 8u);
  }
  EXPECT_EQ(got, "Hello|wo|");
}

TEST_F(GramFixture, SlotsOfTheKind) {
  tokenizer_own t = make();
  ASSERT_TRUE(t);
  case_semantic* cs = t->get_case_semantic(t.get());
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(t->has_case_classifier(t.get()), 0);
  EXPECT_EQ(t->check(t.get()), 1);
  // Without case semantics words stay unclassified; putting them back
  // classifies again.
  ++cs->refcount;
  t->set_case_semantic(t.get(), nullptr);
  EXPECT_EQ(dump(t.get(), "Word"), "Word 0-3 w0 t1 c7\n");
  --cs->refcount;
  t->set_case_semantic(t.get(), cs);
  EXPECT_EQ(dump(t.get(), "Word"), "Word 0-3 w0 t1 c1\n");
  t->set_owner(t.get(), 7, 0);
  EXPECT_EQ(t->owner, 7);
  EXPECT_EQ(static_cast<gram_tokenizer*>(t->impl)->owner, 7);
  t->set_owner(t.get(), 9, 0);  // already owned: unchanged
  EXPECT_EQ(t->owner, 7);
  t->set_owner(t.get(), 0, 1);
  EXPECT_EQ(t->owner, 0);
  tkzo_test::walk_token k(t.get());
  ASSERT_EQ(token_at_gram_tokenizer(t.get(), k.get(), "ab cd ef", 3, 100), 1);
  EXPECT_STREQ(get_text_token(k.get()), "cd");
  EXPECT_EQ(k.get()->word_start, 1u);
}

TEST_F(GramFixture, RandomTextsStayInsideTheirBuffers) {
  // Exact-size heap copies: an overrun past the NUL or the limit is caught
  // under the address sanitizer.
  tokenizer_own t = make("ENGLISH", true);
  ASSERT_TRUE(t);
  std::mt19937 rng(21);
  const std::string alphabet = "aZ0.,'-/|:?!w h\xC3\xA9tp";
  tkzo_test::walk_token k(t.get());
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    for (int n = rng() % 24; n > 0; --n) s += alphabet[rng() % alphabet.size()];
    std::unique_ptr<char[]> text(new char[s.size() + 1]);
    std::memcpy(text.get(), s.c_str(), s.size() + 1);
    uint32_t limit = static_cast<uint32_t>(rng() % (s.size() + 2));
    uint32_t last_end = 0;
    bool any = false;
    for (int found = first_token_count_tokenizer_o(t.get(), k.get(), text.get(), limit); found;
         found = next_token_count_tokenizer_o(t.get(), k.get(), text.get(), limit)) {
      const token* x = k.get();
      ASSERT_LT(x->char_end, limit);
      ASSERT_LE(x->char_start, x->char_end);
      ASSERT_TRUE(!any || x->char_start > last_end);
      ASSERT_EQ(std::string(get_text_token(x)),
                s.substr(x->char_start, x->char_end - x->char_start + 1));
      last_end = x->char_end;
      any = true;
    }
  }
}

// The furthest byte a scan looked at bounds what its token depends on: for
// every token of random texts (abbreviations, numbers, web addresses,
// hyphen runs, endings) and every cut of the text at or after that byte,
// the scan from the token's start gives the same token; some marks lie past
// the byte after their token (the abbreviation walks look further).
TEST_F(GramFixture, TokensDependOnNoByteAfterTheirFurthestRead) {
  ASSERT_TRUE(tkzo_test::save_word_list(dir.path() + "/abbrev.fso",
                                        {"Mr.", "Dr.", "e.g.", "e. g.", "1.o", "2."}));
  const char* bits[] = {"Mr", ".",   " ",    "e", "g", "1", "2", "o", "'", "s",  "t",
                        "-",  "www", "http", ":", "/", "a", "Z", ",", "!", "ll", "w"};
  std::mt19937 rng(5);
  bool mark_beyond_end = false;
  for (bool hyphen : {false, true}) {
    tokenizer_own t = make("ENGLISH", hyphen);
    ASSERT_TRUE(t);
    tkzo_test::walk_token k(t.get());
    tkzo_test::walk_token cut(t.get());
    for (int round = 0; round < 600; ++round) {
      std::string s;
      for (int n = 1 + rng() % 12; n > 0; --n) s += bits[rng() % std::size(bits)];
      const auto len = static_cast<uint32_t>(s.size());
      for (int found = first_token_gram_tokenizer(t.get(), k.get(), s.c_str()); found;
           found = next_token_gram_tokenizer(t.get(), k.get(), s.c_str())) {
        const token* x = k.get();
        const uint32_t far = x->kind_words[kGramFurthestRead];
        ASSERT_GE(far, x->char_end) << s;
        ASSERT_LE(far, len) << s;
        mark_beyond_end = mark_beyond_end || far > x->char_end + 1;
        for (uint32_t limit = far + 1; limit <= len + 1; ++limit) {
          ASSERT_EQ(token_at_gram_tokenizer(t.get(), cut.get(), s.c_str(), x->char_start, limit), 1)
              << s << " cut at " << limit;
          EXPECT_EQ(cut.get()->char_start, x->char_start) << s << " cut at " << limit;
          EXPECT_EQ(cut.get()->char_end, x->char_end) << s << " cut at " << limit;
          EXPECT_EQ(cut.get()->sentence_end, x->sentence_end) << s;
          EXPECT_EQ(cut.get()->case_class, x->case_class) << s;
          EXPECT_EQ(cut.get()->type_id, x->type_id) << s;
        }
      }
    }
  }
  EXPECT_TRUE(mark_beyond_end);
}

// Words of letters that the abbreviation filter lets past the list walk
// tokenize as the walk does: for several lists (entries ending in "." or
// with blanks, a letters-only entry, which turns the filter off, entries
// of letters and digits) and random texts of their pieces, every token
// (its bytes, furthest read, case, type and sentence end) of a tokenizer
// with the filter is that of the same tokenizer walking every word.
TEST_F(GramFixture, AbbreviationFilterLeavesEveryTokenAsTheWalkMakesIt) {
  const std::vector<std::vector<std::string>> lists = {
      {"Mr.", "Dr.", "e.g.", "e. g.", "etc.", "vs.", "U.S.", "et al."},
      {"Mr.", "etc", "e.g."},
      {"Mr.", "a1.", "Zz-.", "1.o"},
  };
  const char* bits[] = {"Mr", ".", " ", "e",  "g",  "etc", "vs",  "U",     "S",   "a",
                        "1",  "Z", "z", "-",  "o",  ",",   "'",   "s",     "www", "D",
                        "r",  "!", "M", "et", "al", "a1",  "Zz-", "et al", "a1."};
  std::mt19937 rng(11);
  for (size_t l = 0; l < lists.size(); ++l) {
    ASSERT_TRUE(tkzo_test::save_word_list(dir.path() + "/abbrev.fso", lists[l]));
    for (bool hyphen : {false, true}) {
      tokenizer_own filtered = make("ENGLISH", hyphen);
      tokenizer_own walked = make("ENGLISH", hyphen);
      ASSERT_TRUE(filtered && walked);
      const auto* g = static_cast<const gram_tokenizer*>(filtered->impl);
      EXPECT_EQ(g->abbreviation_letters_filter, l == 1 ? 0u : 1u) << l;
      static_cast<gram_tokenizer*>(walked->impl)->abbreviation_letters_filter = 0;
      tkzo_test::walk_token a(filtered.get());
      tkzo_test::walk_token b(walked.get());
      for (int round = 0; round < 500; ++round) {
        std::string s;
        for (int n = 1 + rng() % 14; n > 0; --n) s += bits[rng() % std::size(bits)];
        int fa = first_token_gram_tokenizer(filtered.get(), a.get(), s.c_str());
        int fb = first_token_gram_tokenizer(walked.get(), b.get(), s.c_str());
        for (; fa && fb; fa = next_token_gram_tokenizer(filtered.get(), a.get(), s.c_str()),
                         fb = next_token_gram_tokenizer(walked.get(), b.get(), s.c_str())) {
          const token* x = a.get();
          const token* y = b.get();
          ASSERT_EQ(x->char_start, y->char_start) << s;
          ASSERT_EQ(x->char_end, y->char_end) << s;
          EXPECT_EQ(x->kind_words[kGramFurthestRead], y->kind_words[kGramFurthestRead]) << s;
          EXPECT_EQ(x->case_class, y->case_class) << s;
          EXPECT_EQ(x->type_id, y->type_id) << s;
          EXPECT_EQ(x->sentence_end, y->sentence_end) << s;
        }
        EXPECT_EQ(fa, fb) << s;
      }
    }
  }
}

// The same bound with blank sequences whose first bytes are alphabetic
// (every high byte is), in hyphen mode and without: random texts of the
// sequences, their broken fragments, hyphens, abbreviations and words; each
// token's scan, cut at or after its furthest read, gives the same token.
TEST_F(GramFixture, TokensWithBlankSequencesDependOnNoByteAfterTheirFurthestRead) {
  ASSERT_TRUE(tkzo_test::save_word_list(dir.path() + "/abbrev.fso", {"Mr.", "M.",
                                                                     "\xC3\xA9"
                                                                     "d."}));
  const char* bits[] = {
      "\xC2\xA0", "\xE2\x80\xAF", "\xC2", "\xA0", "\xE2\x80", "\xC3\xA9", "M",  "r", ".", "d",
      "-",        "--",           " ",    "a",    "1",        "'",        "ll", "w", "/"};
  std::mt19937 rng(17);
  for (bool hyphen : {false, true}) {
    tokenizer_own t = make("ENGLISH", hyphen);
    ASSERT_TRUE(t);
    auto* g = static_cast<gram_tokenizer*>(t->impl);
    set_high_bytes_alphabetic_gram_tokenizer(g);
    ASSERT_EQ(add_blank_sequence_gram_tokenizer(g, "\xC2\xA0"), 1);
    ASSERT_EQ(add_blank_sequence_gram_tokenizer(g, "\xE2\x80\xAF"), 1);
    tkzo_test::walk_token k(t.get());
    tkzo_test::walk_token cut(t.get());
    int tokens = 0;
    for (int round = 0; round < 600; ++round) {
      std::string s;
      for (int n = 1 + rng() % 12; n > 0; --n) s += bits[rng() % std::size(bits)];
      const auto len = static_cast<uint32_t>(s.size());
      for (int found = first_token_gram_tokenizer(t.get(), k.get(), s.c_str()); found;
           found = next_token_gram_tokenizer(t.get(), k.get(), s.c_str())) {
        const token* x = k.get();
        ++tokens;
        const uint32_t far = x->kind_words[kGramFurthestRead];
        ASSERT_GE(far, x->char_end) << s;
        ASSERT_LE(far, len) << s;
        for (uint32_t limit = far + 1; limit <= len + 1; ++limit) {
          ASSERT_EQ(token_at_gram_tokenizer(t.get(), cut.get(), s.c_str(), x->char_start, limit), 1)
              << s << " cut at " << limit;
          EXPECT_EQ(cut.get()->char_start, x->char_start) << s << " cut at " << limit;
          EXPECT_EQ(cut.get()->char_end, x->char_end) << s << " cut at " << limit;
          EXPECT_EQ(cut.get()->case_class, x->case_class) << s;
          EXPECT_EQ(cut.get()->type_id, x->type_id) << s;
        }
      }
    }
    EXPECT_GT(tokens, 1000);
  }
}

// Blank sequences (here the UTF-8 no-break and narrow no-break spaces, with
// every high byte alphabetic) read as blanks: a text gives the tokens, at
// the same offsets, of the text with each sequence replaced by as many
// ASCII spaces; without the setting they stay inside the words. Saved and
// loaded, the setting stays; a tokenizer without it is saved as version 2.
TEST_F(GramFixture, BlankSequencesReadAsSpaces) {
  const std::string nbsp = "\xC2\xA0", narrow = "\xE2\x80\xAF";
  auto with_spaces = [&](std::string s) {
    for (const std::string* blank : {&nbsp, &narrow})
      for (size_t at; (at = s.find(*blank)) != std::string::npos;)
        s.replace(at, blank->size(), std::string(blank->size(), ' '));
    return s;
  };
  tokenizer_own plain = make("FRENCH", true);
  tokenizer_own blanks = make("FRENCH", true);
  ASSERT_TRUE(plain && blanks);
  for (tokenizer_own* t : {&plain, &blanks})
    set_high_bytes_alphabetic_gram_tokenizer(static_cast<gram_tokenizer*>((*t)->impl));
  auto* g = static_cast<gram_tokenizer*>(blanks->impl);
  EXPECT_EQ(add_blank_sequence_gram_tokenizer(g, nbsp.c_str()), 1);
  EXPECT_EQ(add_blank_sequence_gram_tokenizer(g, narrow.c_str()), 1);
  EXPECT_EQ(add_blank_sequence_gram_tokenizer(g, nbsp.c_str()), 0);  // already there
  EXPECT_EQ(add_blank_sequence_gram_tokenizer(g, ""), 0);
  EXPECT_EQ(add_blank_sequence_gram_tokenizer(g, "abcde"), 0);
  const std::string cases[] = {
      "situation" + nbsp + ":",
      "Voulez-vous" + narrow + "?" + nbsp,
      nbsp + nbsp + "d\xC3\xA9j\xC3\xA0" + narrow + "!" + nbsp + "fin",
      "10" + nbsp + "000" + narrow + "Mr." + nbsp + "U.S.A." + nbsp,
      "www.exemple.fr" + nbsp + "et" + nbsp + "-" + nbsp + "\xC2\xA1" + "a",
      "\xC2\xA0",
  };
  for (const std::string& text : cases)
    EXPECT_EQ(dump(blanks.get(), text), dump(plain.get(), with_spaces(text))) << text;
  EXPECT_EQ(texts(plain.get(), "situation" + nbsp + ":"), "situation" + nbsp + "|:");
  // Random texts over the sequences' bytes.
  std::mt19937 rng(5);
  const std::string pieces[] = {nbsp, narrow, "\xC2", "\xA0", "\xE2\x80", "a", "-", ":", " ", "1"};
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int n = rng() % 12; n > 0; --n) text += pieces[rng() % std::size(pieces)];
    EXPECT_EQ(dump(blanks.get(), text), dump(plain.get(), with_spaces(text))) << text;
  }
  const std::string path = dir.path() + "/blanks.tkzo";
  ASSERT_EQ(save_tokenizer_o(path.c_str(), blanks.get()), 1);
  tokenizer_own back(load_tokenizer_o(path.c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(static_cast<gram_tokenizer*>(back->impl)->nb_blank_sequences, 2u);
  for (const std::string& text : cases)
    EXPECT_EQ(dump(back.get(), text), dump(blanks.get(), text)) << text;
  for (const auto& [t, version] : {std::pair{&blanks, 3u}, std::pair{&plain, 2u}}) {
    FILE* f = tmpfile();
    ASSERT_EQ(write_gram_tokenizer(f, static_cast<gram_tokenizer*>((*t)->impl)), 1);
    rewind(f);
    uint8_t head[8] = {};
    ASSERT_EQ(fread(head, 1, 8, f), 8u);
    fclose(f);
    EXPECT_EQ(head[4], version);
  }
}

namespace {

// The bytes that write_gram_tokenizer gives for g.
std::string section_bytes(const gram_tokenizer* g) {
  FILE* f = tmpfile();
  if (f == nullptr || write_gram_tokenizer(f, g) != 1) {
    ADD_FAILURE() << "cannot write the section";
    if (f != nullptr) fclose(f);
    return {};
  }
  std::string bytes(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) ADD_FAILURE() << "short read";
  fclose(f);
  return bytes;
}

// The section read back from bytes (null when refused).
gram_tokenizer* section_from(const std::string& bytes) {
  FILE* in = tmpfile();
  if (in == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
    ADD_FAILURE() << "cannot write the test file";
    if (in != nullptr) fclose(in);
    return nullptr;
  }
  rewind(in);
  gram_tokenizer* back = read_gram_tokenizer(in);
  fclose(in);
  return back;
}

}  // namespace

// A version 3 section whose blank sequences are damaged is refused.
TEST_F(GramFixture, DamagedBlankSequencesAreRefused) {
  tokenizer_own t = make("FRENCH");
  ASSERT_TRUE(t);
  auto* g = static_cast<gram_tokenizer*>(t->impl);
  ASSERT_EQ(add_blank_sequence_gram_tokenizer(g, "\xC2\xA0"), 1);
  ASSERT_EQ(add_blank_sequence_gram_tokenizer(g, "\xE2\x80\xAF"), 1);
  const std::string good = section_bytes(g);
  ASSERT_FALSE(good.empty());
  const size_t tail = good.size() - 11;  // count, then 1 + 2 and 1 + 3 bytes
  auto read = [](const std::string& bytes) {
    gram_tokenizer* back = section_from(bytes);
    const bool ok = back != nullptr;
    free_gram_tokenizer(back, 0);
    return ok;
  };
  EXPECT_TRUE(read(good));
  vizev_testing::recording_handler rec;
  const std::pair<size_t, char> damages[] = {
      {tail, 0},      // no sequence
      {tail, 9},      // more than can be set
      {tail, 3},      // more than the section holds
      {tail + 4, 0},  // an empty sequence
      {tail + 4, 5},  // a sequence too long
      {tail + 5, 0},  // a NUL inside a sequence
      {tail + 7, 2},  // the same sequence twice (\xC2\xA0 \xC2\xA0)
  };
  for (const auto& [at, value] : damages) {
    std::string bad = good;
    bad[at] = value;
    if (at == tail + 7) bad.replace(tail + 8, 3, "\xC2\xA0");
    if (at == tail + 7) bad.resize(tail + 10);
    EXPECT_FALSE(read(bad)) << at << " " << int(value);
  }
  for (size_t cut = tail; cut < good.size(); ++cut) EXPECT_FALSE(read(good.substr(0, cut))) << cut;
}

TEST(GramTokenizer, UnknownVersionIsRefused) {
  vizev_testing::recording_handler rec;
  FILE* f = tmpfile();
  uint8_t words[] = {0x1F, 0xB6, 0x03, 0x00, 9, 0, 0, 0};
  fwrite(words, 1, sizeof words, f);
  rewind(f);
  EXPECT_EQ(read_gram_tokenizer(f), nullptr);
  fclose(f);
  EXPECT_NE(rec.last().message.find("Unknown input version.\n"), std::string::npos);
  EXPECT_EQ(rec.last().message.rfind("[gram_tokenizer,", 0), 0u);
}

TEST(CountedTokenizing, OtherKindsAreRefused) {
  vizev_testing::recording_handler rec;
  tokenizer_own t(new_gram_tokenizer());
  ASSERT_TRUE(t);
  t->kind = LANG_TOKENIZER_KIND;
  tkzo_test::walk_token k(t.get());
  EXPECT_EQ(first_token_count_tokenizer_o(t.get(), k.get(), "abc", 3), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect tokenizer type"));
  rec.clear();
  FILE* in = tmpfile();
  fputs("one\ntwo\nthree\n", in);
  rewind(in);
  FILE* out = tmpfile();
  print_tokens_count_tokenizer_o(out, in, t.get(), 0, 100);
  EXPECT_EQ(rec.count(MV_ERROR), 3u);  // once per line
  EXPECT_EQ(ftell(out), 0);
  fclose(in);
  fclose(out);
  t->kind = GRAM_TOKENIZER_KIND;
}

// ---- character-set descriptions against a reference built by hand ----

struct description_case {
  const char* description;
  std::set<int> expected;  // empty with count -1: refused
  int count;
};

std::set<int> range(int a, int b) {
  std::set<int> s;
  for (int i = a; i <= b; ++i) s.insert(i);
  return s;
}
std::set<int> operator+(std::set<int> a, const std::set<int>& b) {
  a.insert(b.begin(), b.end());
  return a;
}
std::set<int> negated(const std::set<int>& in) {
  std::set<int> s;
  for (int i = 1; i <= 252; ++i)
    if (!in.count(i)) s.insert(i);
  return s;
}

TEST(CharsetDescription, MatchesTheReferenceSets) {
  std::set<int> word = range('a', 'z') + range('A', 'Z') + range('0', '9') + std::set<int>{'_'};
  std::set<int> space = {32, 9, 10, 13, 12};
  const description_case cases[] = {
      {"[A-Za-z0-9]", range('A', 'Z') + range('a', 'z') + range('0', '9'), 62},
      {"[^a]", negated({'a'}), 251},
      {"[a-\\r]", {}, 0},
      {"[\\t-\\r]", range(9, 13), 5},
      {"[a-]", {}, 0},
      {"x", {'x'}, 1},
      {"[\\d]", range('0', '9'), 10},
      {"[\\w]", word, 63},
      {"[\\s]", space, 5},
      {"[\\D]", negated(range('0', '9')), 242},
      {"[\\S]", negated(space), 247},
      {"[\\W]", negated(word), 252 - 63},
      {"[\\101\\x42\\0]", {0, 'A', 'B'}, 3},
      {"[\\a\\e\\f\\n\\r\\t\\]\\^\\[\\q]", {7, 27, 12, 10, 13, 9, ']', '^', '[', 'q'}, 10},
      {"[\\xfd-\\xff]", range(253, 255), 3},
      {"[^\\xfd-\\xff]", range(1, 252), 252},
      {"[\\d-z]", range('0', '9'), 10},  // a class cannot start a range
      {"[ab", {'a', 'b'}, 2},            // unterminated: ends at the string's end
      {"", {}, 0},
  };
  for (const description_case& c : cases) {
    uint8_t table[256];
    EXPECT_EQ(parse_charset_description(table, c.description), c.count) << c.description;
    std::set<int> got;
    for (int b = 0; b < 256; ++b)
      if (table[b]) got.insert(b);
    EXPECT_EQ(got, c.expected) << c.description;
  }
}

TEST(CharsetDescription, ValuesAbove255AreRefused) {
  vizev_testing::recording_handler rec;
  for (const char* d :
       {"[\\x100]", "[\\0777]", "[a-\\x1ff]", "[\\xffffffffffffff]", "[\\1777777]"}) {
    uint8_t table[256];
    std::memset(table, 9, sizeof table);
    EXPECT_EQ(parse_charset_description(table, d), -1) << d;
    for (int b = 0; b < 256; ++b) ASSERT_EQ(table[b], 0) << d;
  }
  EXPECT_EQ(rec.count(MV_ERROR), 5u);
  uint8_t table[256];
  EXPECT_EQ(parse_charset_description(table, "[\\xff]"), 1);  // 255 itself is fine
}

}  // namespace

// ---- separator sequences ----

namespace {

// The typographic marks as the resources set them, with the ASCII mark each
// stands for.
const std::pair<const char*, char> kTypographic[] = {
    {"\u201c", '"'}, {"\u201d", '"'}, {"\u201e", '"'}, {"\u201f", '"'},
    {"\u00ab", '"'}, {"\u00bb", '"'}, {"\u2039", '"'}, {"\u203a", '"'},
    {"\u2014", '-'}, {"\u2013", '-'}, {"\u2026", '.'}};

// High bytes alphabetic and '"' a separator, as the resources' word
// tokenizers have them; with the marks and the no-break space when marks.
void set_typographic(tokenizer_o* t, bool marks) {
  auto* g = static_cast<gram_tokenizer*>(t->impl);
  set_high_bytes_alphabetic_gram_tokenizer(g);
  g->separator['"'] = 1;
  if (!marks) return;
  for (const auto& [bytes, ascii] : kTypographic)
    EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, bytes, ascii), 1) << bytes;
  EXPECT_EQ(add_blank_sequence_gram_tokenizer(g, "\u00a0"), 1);
}

struct separator_case {
  const char* language;
  const char* text;
  const char* expected;  // the dump, written by hand
};

const separator_case kSeparatorCases[] = {
    {"ENGLISH", "He said \u201chello\u201d ok.",
     "He 0-1 w0 t1 c1\nsaid 3-6 w1 t1 c2\n\u201c 8-10 w2 t1 c5\nhello 11-15 w3 t1 c2\n"
     "\u201d 16-18 w4 t1 c5\nok 20-21 w5 t1 c2\n. 22-22 w6 t1 c5 se\n"},
    {"GERMAN", "\u201eWort\u201c und \u201fja\u201d",
     "\u201e 0-2 w0 t1 c5\nWort 3-6 w1 t1 c1\n\u201c 7-9 w2 t1 c5\nund 11-13 w3 t1 c2\n"
     "\u201f 15-17 w4 t1 c5\nja 18-19 w5 t1 c2\n\u201d 20-22 w6 t1 c5\n"},
    {"FRENCH", "\u00abbonjour\u00bb et \u00ab oui \u00bb\u2026",
     "\u00ab 0-1 w0 t1 c5\nbonjour 2-8 w1 t1 c2\n\u00bb 9-10 w2 t1 c5\net 12-13 w3 t1 c2\n"
     "\u00ab 15-16 w4 t1 c5\noui 18-20 w5 t1 c2\n\u00bb 22-23 w6 t1 c5\n"
     "\u2026 24-26 w7 t1 c5 se\n"},
    // The no-break space and the guillemets begin with the same byte.
    {"FRENCH", "\u00ab\u00a0oui\u00a0\u00bb",
     "\u00ab 0-1 w0 t1 c5\noui 4-6 w1 t1 c2\n\u00bb 9-10 w2 t1 c5\n"},
    {"SPANISH", "Dijo \u2014claro\u2014 y\u2039no\u203a",
     "Dijo 0-3 w0 t1 c1\n\u2014 5-7 w1 t1 c5\nclaro 8-12 w2 t1 c2\n\u2014 13-15 w3 t1 c5\n"
     "y 17-17 w4 t1 c2\n\u2039 18-20 w5 t1 c5\nno 21-22 w6 t1 c2\n\u203a 23-25 w7 t1 c5\n"},
    {"ENGLISH", "pages 10\u201320, wait\u2026",
     "pages 0-4 w0 t1 c2\n10 6-7 w1 t1 c3\n\u2013 8-10 w2 t1 c5\n20 11-12 w3 t1 c3\n"
     ", 13-13 w4 t1 c5\nwait 15-18 w5 t1 c2\n\u2026 19-21 w6 t1 c5 se\n"},
    // A dash ends a hyphenated word; an ellipsis ends a sentence.
    {"ENGLISH", "well-known\u2014really Ab\u2026Cd",
     "well-known 0-9 w0 t1 c2 h\n\u2014 10-12 w1 t1 c5\nreally 13-18 w2 t1 c2\n"
     "Ab 20-21 w3 t1 c1\n\u2026 22-24 w4 t1 c5 se\nCd 25-26 w5 t1 c1\n"},
    // The English endings and abbreviations before a mark.
    {"ENGLISH", "\u201cdon't\u201d Mr.\u2014",
     "\u201c 0-2 w0 t1 c5\ndon't 3-7 w1 t1 c2\n\u201d 8-10 w2 t1 c5\nMr. 12-14 w3 t1 c1\n"
     "\u2014 15-17 w4 t1 c5\n"},
};

}  // namespace

// Typographic quotes, dashes and the ellipsis end a word and are tokens of
// their own, with the case class and sentence end of the ASCII mark each
// stands for.
TEST_F(GramFixture, SeparatorSequencesAreTokensOfTheirOwn) {
  for (const separator_case& c : kSeparatorCases) {
    tokenizer_own t = make(c.language, true);
    ASSERT_TRUE(t);
    set_typographic(t.get(), true);
    EXPECT_EQ(dump(t.get(), c.text), c.expected) << c.language << ": " << c.text;
  }
}

// The single quotes are no separator sequences: the apostrophe of "l’aide",
// "aujourd’hui" and "don’t" stays inside its word, as without any marks, and
// so do cut sequences and other letters; texts without the marks' bytes
// give the same tokens with and without them.
TEST_F(GramFixture, SeparatorSequencesLeaveOtherBytesAsTheyWere) {
  tokenizer_own plain = make("FRENCH", true);
  tokenizer_own marks = make("FRENCH", true);
  ASSERT_TRUE(plain && marks);
  set_typographic(plain.get(), false);
  set_typographic(marks.get(), true);
  EXPECT_EQ(texts(marks.get(), "l\u2019aide aujourd\u2019hui"), "l\u2019aide|aujourd\u2019hui");
  const std::string cases[] = {"l\u2019aide, aujourd\u2019hui",
                               "don\u2019t \u201aso\u2018",
                               "caf\u00e9 na\u00efve",
                               "ab\xE2\x80",
                               "x\xE2\x80",
                               "\xC2",
                               "\xE2\x80\x99\xE2\x80\x9A-\xE2\x80\x98"};
  for (const std::string& text : cases)
    EXPECT_EQ(dump(marks.get(), text), dump(plain.get(), text)) << text;
  // Random texts of letters, the marks' first and second bytes and other
  // sequences that begin as they do.
  std::mt19937 rng(11);
  const std::string pieces[] = {
      "\xE2", "\xE2\x80", "\xE2\x80\x99", "\xC2", "\xC2\xA9", "\u00e9", "a", "Z", "-", ".",
      " ",    "1"};
  for (int round = 0; round < 500; ++round) {
    std::string text;
    for (int n = rng() % 12; n > 0; --n) text += pieces[rng() % std::size(pieces)];
    EXPECT_EQ(dump(marks.get(), text), dump(plain.get(), text)) << text;
  }
}

// An ASCII apostrophe between two Cyrillic letters is a letter of the word
// (Ukrainian "м'ята", "об'єкт"); elsewhere it is the separator it was,
// between Latin letters, at a word's edge and before a sign of the Cyrillic
// block (U+0483) alike.
TEST_F(GramFixture, ApostropheInsideCyrillicWordsStaysInTheWord) {
  const struct {
    const char* language;
    const char* text;
    const char* expected;
  } cases[] = {
      {"ENGLISH", "м'ята п'ять об'єкт", "м'ята|п'ять|об'єкт"},
      {"FRENCH", "ім'я, з'єднання.", "ім'я|,|з'єднання|."},
      {"ENGLISH", "м' ята 'єкт ять'", "м|'|ята|'|єкт|ять|'"},
      {"FRENCH", "caf\u00e9'x don't", "caf\u00e9|'|x|don|'|t"},
      {"ENGLISH", "don't о'\u0483", "don't|о|'|\u0483"},
  };
  for (const auto& c : cases) {
    tokenizer_own t = make(c.language, true);
    ASSERT_TRUE(t);
    set_typographic(t.get(), false);
    EXPECT_EQ(texts(t.get(), c.text), c.expected) << c.language << ": " << c.text;
  }
}

// The setting and its refusals: sequences of 2 to 4 bytes beginning beyond
// ASCII, standing for "-" or one of the tokenizer's separators.
TEST_F(GramFixture, SeparatorSequenceSettingRefusesOthers) {
  tokenizer_own t = make("ENGLISH");
  ASSERT_TRUE(t);
  auto* g = static_cast<gram_tokenizer*>(t->impl);
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "\u201c", '"'), 0);  // '"' not a separator
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "\u2026", '.'), 1);
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "\u2026", '.'), 0);  // already there
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "\u2014", '-'), 1);
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "\u2013", 'a'), 0);
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "\u2013", '\0'), 0);
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "\xC2", '.'), 0);  // one byte
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "ab", '.'), 0);    // ASCII
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "\xE2\x80\x9C\x80\x80", '.'), 0);
  EXPECT_EQ(g->nb_separator_sequences, 2u);
  for (char k = 0; g->nb_separator_sequences < GRAM_TOKENIZER_MAX_SEPARATORS; ++k)
    ASSERT_EQ(add_separator_sequence_gram_tokenizer(
                  g, (std::string("\xF0\x9F\x98") + static_cast<char>('\x80' + k)).c_str(), ','),
              1);
  EXPECT_EQ(add_separator_sequence_gram_tokenizer(g, "\u203a", ','), 0);  // full
}

// Saved and loaded, the sequences stay (version 4, with or without blank
// sequences); a tokenizer without separator sequences is written as before,
// byte for byte.
TEST_F(GramFixture, SeparatorSequencesRoundTrip) {
  tokenizer_own marks = make("FRENCH", true);
  tokenizer_own blanks = make("FRENCH", true);
  ASSERT_TRUE(marks && blanks);
  set_typographic(marks.get(), true);
  set_typographic(blanks.get(), false);
  ASSERT_EQ(add_blank_sequence_gram_tokenizer(static_cast<gram_tokenizer*>(blanks->impl), "\u00a0"),
            1);
  const std::string path = dir.path() + "/marks.tkzo";
  ASSERT_EQ(save_tokenizer_o(path.c_str(), marks.get()), 1);
  tokenizer_own back(load_tokenizer_o(path.c_str()));
  ASSERT_TRUE(back);
  const auto* g = static_cast<const gram_tokenizer*>(back->impl);
  EXPECT_EQ(g->nb_separator_sequences, std::size(kTypographic));
  EXPECT_EQ(g->nb_blank_sequences, 1u);
  for (const separator_case& c : kSeparatorCases)
    if (std::strcmp(c.language, "FRENCH") == 0) {
      EXPECT_EQ(dump(back.get(), c.text), c.expected) << c.text;
    }
  EXPECT_EQ(section_bytes(g), section_bytes(static_cast<gram_tokenizer*>(marks->impl)));
  // Separator sequences without blank sequences.
  tokenizer_own only = make("ENGLISH", true);
  ASSERT_TRUE(only);
  auto* o = static_cast<gram_tokenizer*>(only->impl);
  o->separator['"'] = 1;
  ASSERT_EQ(add_separator_sequence_gram_tokenizer(o, "\u201d", '"'), 1);
  gram_tokenizer* read = section_from(section_bytes(o));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->nb_blank_sequences, 0u);
  EXPECT_EQ(read->nb_separator_sequences, 1u);
  EXPECT_EQ(read->separator_for[0], '"');
  EXPECT_EQ(read->sequence_lead[0xE2], GRAM_LEADS_SEPARATOR);
  free_gram_tokenizer(read, 0);
  // The versions, and the bytes of a tokenizer without sequences.
  tokenizer_own plain = make("FRENCH", true);
  ASSERT_TRUE(plain);
  set_typographic(plain.get(), false);
  const std::string before = section_bytes(static_cast<gram_tokenizer*>(plain->impl));
  for (const auto& [t, version] : {std::pair{&marks, 4u}, std::pair{&blanks, 3u},
                                   std::pair{&only, 4u}, std::pair{&plain, 2u}}) {
    const std::string bytes = section_bytes(static_cast<gram_tokenizer*>((*t)->impl));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), version);
  }
  // The marks add only their tail to plain's bytes: the two counts, the
  // no-break space (1 + 2 bytes) and each mark (1 + its bytes + 1).
  const std::string with = section_bytes(static_cast<gram_tokenizer*>(marks->impl));
  EXPECT_EQ(with.size(), before.size() + 4 + 3 + 4 + 9 * 5 + 2 * 4);
  EXPECT_EQ(with.substr(8, before.size() - 8), before.substr(8));
}

// A version 4 section cut anywhere, or with damaged sequences, is refused;
// so is a version beyond 4.
TEST_F(GramFixture, DamagedSeparatorSequencesAreRefused) {
  tokenizer_own t = make("FRENCH");
  ASSERT_TRUE(t);
  auto* g = static_cast<gram_tokenizer*>(t->impl);
  g->separator['"'] = 1;
  ASSERT_EQ(add_separator_sequence_gram_tokenizer(g, "\u00bb", '"'), 1);
  ASSERT_EQ(add_separator_sequence_gram_tokenizer(g, "\u2026", '.'), 1);
  const std::string good = section_bytes(g);
  auto accepted = [](const std::string& bytes) {
    gram_tokenizer* back = section_from(bytes);
    const bool ok = back != nullptr;
    free_gram_tokenizer(back, 0);
    return ok;
  };
  ASSERT_TRUE(accepted(good));
  vizev_testing::recording_handler rec;
  // The tail: blank count 0, separator count 2, then 2 + "»" + '"' and
  // 3 + "…" + '.'.
  const size_t tail = good.size() - 4 - 4 - 4 - 5;
  ASSERT_EQ(good.substr(tail, 8), std::string("\0\0\0\0\2\0\0\0", 8));
  const std::pair<size_t, char> damages[] = {
      {tail + 4, 0},     // no separator sequence
      {tail + 4, 17},    // more than can be set
      {tail + 4, 3},     // more than the section holds
      {tail, 9},         // more blank sequences than can be set
      {tail, 1},         // a blank sequence that swallows the rest
      {tail + 8, 1},     // a sequence of one byte
      {tail + 8, 5},     // a sequence too long
      {tail + 9, 'a'},   // a sequence beginning in ASCII
      {tail + 10, 0},    // a NUL inside a sequence
      {tail + 11, 'x'},  // standing for a letter
      {tail + 11, 0},    // standing for nothing
      {tail + 16, '&'},  // standing for a byte that is no separator here
  };
  for (const auto& [at, value] : damages) {
    std::string bad = good;
    bad[at] = value;
    EXPECT_FALSE(accepted(bad)) << at << " " << int(value);
  }
  std::string twice = good;  // the same sequence twice
  twice.replace(tail + 12, 5, std::string("\2\xC2\xBB\"", 4));
  EXPECT_FALSE(accepted(twice));
  for (size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(accepted(good.substr(0, cut))) << cut;
  std::string later = good;
  later[4] = 5;
  rec.clear();
  EXPECT_FALSE(accepted(later));
  EXPECT_NE(rec.last().message.find("Unknown input version.\n"), std::string::npos);
}
