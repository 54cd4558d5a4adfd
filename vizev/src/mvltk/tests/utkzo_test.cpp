#include "mvltk/utkzo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mvstd/d_ustring.h"
#include "mvuni/utf8_utf16.h"
#include "testing/source_dir.h"

namespace {

using u16 = std::u16string;

struct iter_own {
  sentence_iter* s = new_sentence_iter_utkzo(nullptr);
  ~iter_own() { free_sentence_iter_utkzo(s, nullptr, 0); }
};

struct piece {
  u16 units;
  uint32_t start, end, consumed;
};

// Every sentence of the text by one pair of walks.
std::vector<piece> sentences(const u16& text, bool with_end) {
  iter_own it;
  std::vector<piece> out;
  const uint16_t* t = reinterpret_cast<const uint16_t*>(text.c_str());
  sentence_iter* s = with_end ? first_sentence_with_end_utkzo(it.s, t, nullptr)
                              : first_sentence_utkzo(it.s, t, nullptr);
  while (s != nullptr) {
    out.push_back({u16(reinterpret_cast<const char16_t*>(sentence_units_utkzo(s))),
                   sentence_start_utkzo(s), sentence_end_utkzo(s), s->consumed});
    s = with_end ? continue_sentence_with_end_utkzo(s, t, nullptr)
                 : continue_sentence_utkzo(s, t, nullptr);
  }
  return out;
}

TEST(Utkzo, SentenceWalks) {
  // A letter, a full stop, a blank and a letter.
  std::vector<piece> p = sentences(u"a. b", false);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].units, u"a");
  EXPECT_EQ(p[0].end, 0u);
  EXPECT_EQ(p[0].consumed, 3u);
  EXPECT_EQ(p[1].units, u"b");
  EXPECT_EQ(p[1].start, 3u);
  p = sentences(u"a. b", true);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].units, u"a. ");
  EXPECT_EQ(p[0].end, 2u);
  EXPECT_EQ(p[0].consumed, 3u);
  EXPECT_EQ(p[1].units, u"b");

  // A full stop at the end is an ordinary unit; one without white space
  // after it ends nothing.
  p = sentences(u"ab.", false);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].units, u"ab.");
  EXPECT_EQ(sentences(u"1.5 km", false).size(), 1u);
  // U+3002 and the other terminators end a sentence at once; U+FF0E needs
  // white space (here U+3000).
  p = sentences(u"\u4e00\u3002\u4e8c\uff01\u4e09\uff0e\u3000\u56db", false);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].units, u"\u4e00");
  EXPECT_EQ(p[2].units, u"\u4e09");
  EXPECT_EQ(p[2].consumed, 3u);
  EXPECT_TRUE(sentences(u"", false).empty());

  // 25,000 units without an end: 10,000, 10,000 and 5,000.
  p = sentences(u16(25000, u'x'), false);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].units.size(), 10000u);
  EXPECT_EQ(p[1].units.size(), 10000u);
  EXPECT_EQ(p[1].start, 10000u);
  EXPECT_EQ(p[2].units.size(), 5000u);
  EXPECT_EQ(p[2].end, 24999u);
}

// On every line of the Japanese and Chinese corpora, the sentences (and, in
// the plain walk, the consumed ends) join back to the line.
TEST(Utkzo, CorpusLinesRejoin) {
  const char* env = std::getenv("VIZEV_BENCH_CORPORA");
  std::string dir = env != nullptr ? env : vizev_testing::source_dir() + "/../shared/bench/corpora";
  int files = 0;
  for (const char* name : {"ja.txt", "zh.txt"}) {
    std::ifstream in(dir + "/" + name);
    if (!in) continue;
    ++files;
    d_ustring* w = new_d_ustring(1000);
    std::string line;
    size_t lines = 0, walked = 0;
    while (std::getline(in, line)) {
      ++lines;
      utf8_to_utf16_d_ushort(w, line.c_str());
      u16 text(reinterpret_cast<const char16_t*>(get_d_ustring(w)), length_d_ustring(w));
      for (bool with_end : {false, true}) {
        u16 joined;
        uint32_t next = 0;
        for (const piece& p : sentences(text, with_end)) {
          ASSERT_EQ(p.start, next) << name << ":" << lines;
          joined += p.units;
          if (!with_end)
            joined += text.substr(p.start + p.units.size(), p.consumed - p.units.size());
          next = p.start + p.consumed;
          ++walked;
        }
        ASSERT_EQ(joined, text) << name << ":" << lines;
      }
    }
    free_d_ustring(w);
    EXPECT_GT(walked, lines);
  }
  if (files == 0) GTEST_SKIP() << "no corpora in " << dir;
}

}  // namespace
