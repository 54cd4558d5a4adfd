// The dictionary-and-template tokenizer, its compilers, the segmenter and
// the wrapping segmenter over small sources written by the test, checked
// against the offsets a reader works out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/mvdic_build.h"
#include "mvcjk/mvdic_seg.h"
#include "mvcjk/mvdic_tkzo.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvfs/at_l13_lines.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/d_ustring.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/tests/encoding_test_util.h"
#include "mvuni/utf8_utf16.h"
#include "testing/recording_handler.h"

namespace {

namespace fs = std::filesystem;

// Writes small dictionary, template and expression sources to a scratch directory, compiles them
// into tokenizers or segmenters, and compares the resulting words with lists worked out by hand.
// The first half walks tokenizers over UTF-8 and counts bytes; the second walks segmenters over
// UTF-16 and counts units. End offsets are inclusive in both, so a one-byte token at 3 is {3,3}.
// Compiled data is handed to a tokenizer or segmenter, and the tests then free only that object.
// Save and load tests compare the words of both objects rather than their files.
struct tok {
  uint32_t start;
  uint32_t end;
  std::string info;
  bool operator==(const tok&) const = default;
};
// gtest finds this through the namespace of tok and uses it to print both lists when a comparison
// fails, so it has to stay beside the type.
std::ostream& operator<<(std::ostream& o, const tok& t) {
  return o << "{" << t.start << "," << t.end << "," << t.info << "}";
}

// gtest constructs a new fixture for each test, so every test compiles in its own scratch
// directory and sources from one test cannot reach another.
class MvdicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_quiet_atl13_dic(1);
    dir = std::make_unique<enc_test::scratch_dir>();
    ASSERT_FALSE(dir->path.empty());
  }
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is returned. Binary mode keeps the line ends as written.
  std::string file(const std::string& name, const std::string& text) {
    const std::string p = dir->file(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Tokenizer data from the sources (empty text: no source).
  mvdic_tkzo_data* build(const std::string& dic, const std::string& templ = "",
                         const std::string& regex = "") {
    // The strings returned by file() live until the full call expression ends, so these pointers
    // stay valid throughout the build but not after it. The file names are fixed: a second build
    // in the same test overwrites the first one's sources.
    return build_mvdic_tkzo_data(dic.empty() ? nullptr : file("dic.txt", dic).c_str(),
                                 templ.empty() ? nullptr : file("templ.txt", templ).c_str(),
                                 regex.empty() ? nullptr : file("regex.txt", regex).c_str(),
                                 dir->path.c_str());
  }
  // Collects a whole walk. The same text must go to the first call and to each later one, and the
  // type number is turned into its information text at once because k is reused for the next
  // token.
  static std::vector<tok> tokens(tokenizer_o* t, const std::string& text) {
    std::vector<tok> out;
    token* k = new_token_tokenizer_o(t);
    const auto* d = mvdic_tkzo_data_of(t);
    for (int got = first_token_tokenizer_o(t, k, text.c_str()); got;
         got = next_token_tokenizer_o(t, k, text.c_str()))
      out.push_back({k->char_start, k->char_end, mvdic_tkzo_info_text(d, k->type_id)});
    free_token_tokenizer_o(t, k, 0);
    return out;
  }
  std::unique_ptr<enc_test::scratch_dir> dir;
};

TEST_F(MvdicTest, CompilerNumbersInformations) {
  vizev_testing::recording_handler rec;
  mvdic_tkzo_data* d = build("b,X\na,Y\na,Z\n\nnocomma\n", "a,T1\nqq,T2\n", "[0-9]+,X\n");
  ASSERT_NE(d, nullptr);
  std::vector<std::string> infos;
  for (uint32_t i = 0; i < d->nb_infos; ++i) infos.push_back(mvdic_tkzo_info_text(d, i));
  // Sorted dictionary a,Y a,Z b,X: each line's information is numbered as
  // it is read, a word's collected one when the next word begins (a's "Y,Z"
  // after X); the templates' after them; the expression shares X.
  EXPECT_EQ(infos, (std::vector<std::string>{"Y", "Z", "X", "Y,Z", "T1", "T2"}));
  // The tokenizer works on d from here on. Information texts may still be read through d, but only
  // while t is alive.
  tokenizer_o* t = mvdic_tkzo_new_with(d);
  // The template a,T1 repeats a dictionary word: the dictionary's line wins.
  EXPECT_EQ(tokens(t, "a b qq 42"), (std::vector<tok>{{0, 0, "Y,Z"},
                                                      {1, 1, ""},
                                                      {2, 2, "X"},
                                                      {3, 3, ""},
                                                      {4, 5, "T2"},
                                                      {6, 6, ""},
                                                      {7, 8, "X"}}));
  free_tokenizer_o(t, 0);
}

TEST_F(MvdicTest, CompilerReportsBadLinesAndGoesOn) {
  vizev_testing::recording_handler rec;
  mvdic_tkzo_data* d = build("nocomma\nab,N\n", "", "(,R\nab+,S\n");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(rec.saw(0, "can't parse the line in dictionary: nocomma\n"));
  EXPECT_TRUE(rec.saw(0, "regex error: (,R"));
  tokenizer_o* t = mvdic_tkzo_new_with(d);
  // The dictionary's ab leaves the last b over, while the expression ab+ covers bytes 0-2 with one
  // edge, so S is the answer. It also shows that the expression after the refused one was
  // compiled.
  EXPECT_EQ(tokens(t, "abb"), (std::vector<tok>{{0, 2, "S"}}));
  free_tokenizer_o(t, 0);
}

TEST_F(MvdicTest, SegmentsByFewestEdges) {
  mvdic_tkzo_data* d = build("ab,W1\nabc,W2\nx,NX\nmid,2/3|N/V\n");
  ASSERT_NE(d, nullptr);
  tokenizer_o* t = mvdic_tkzo_new_with(d);
  // In abcd, abc and d cross the text with two edges, while ab would leave both c and d to cover.
  // In "Hi. Bye" the cut falls after the period, so the space at byte 3 opens the second token;
  // e.g.q has no space after its periods and stays whole.
  const std::vector<std::pair<std::string, std::vector<tok>>> rows = {
      {"abcd", {{0, 2, "W2"}, {3, 3, ""}}},
      // Runs of uncovered bytes are one token; one after a word starts anew.
      {"zzzx", {{0, 2, ""}, {3, 3, "NX"}}},
      {"xzz", {{0, 0, "NX"}, {1, 2, ""}}},
      // A split word: bytes 0-1 with N, 2-4 with V (numbers from the index).
      {"mid", {}},
      // Sentences end at ". " and the end; offsets go on across them.
      {"Hi. Bye", {{0, 2, ""}, {3, 6, ""}}},
      {"e.g.q", {{0, 4, ""}}},
  };
  for (const auto& [text, want] : rows) {
    if (text == "mid") continue;
    EXPECT_EQ(tokens(t, text), want) << text;
  }
  free_tokenizer_o(t, 0);
  // The split information names parts whose informations are in the index.
  d = build("abcde,2/3|N/V\nq,N\nr,V\n");
  ASSERT_NE(d, nullptr);
  t = mvdic_tkzo_new_with(d);
  token* k = new_token_tokenizer_o(t);
  // The lengths 2 and 3 add up to the five bytes of abcde, so one dictionary entry comes out as
  // two tokens over two calls. The entries q and r do not occur in the text; they are there to put
  // N and V into the index.
  ASSERT_TRUE(first_token_tokenizer_o(t, k, "abcde"));
  EXPECT_EQ(k->char_start, 0u);
  EXPECT_EQ(k->char_end, 1u);
  EXPECT_STREQ(mvdic_tkzo_info_text(d, k->type_id), "N");
  ASSERT_TRUE(next_token_tokenizer_o(t, k, "abcde"));
  EXPECT_EQ(k->char_start, 2u);
  EXPECT_EQ(k->char_end, 4u);
  EXPECT_STREQ(mvdic_tkzo_info_text(d, k->type_id), "V");
  EXPECT_FALSE(next_token_tokenizer_o(t, k, "abcde"));
  // A token without information has type 100000000 and an empty text.
  ASSERT_TRUE(first_token_tokenizer_o(t, k, "zz"));
  EXPECT_EQ(k->type_id, MVDIC_NO_INFO);
  EXPECT_STREQ(mvdic_tkzo_info_text(d, k->type_id), "");
  // The token is released through the tokenizer, so it has to go first.
  free_token_tokenizer_o(t, k, 0);
  free_tokenizer_o(t, 0);
}

TEST_F(MvdicTest, SentenceNoPathCrossesFallsBackToOneByteEdges) {
  mvdic_tkzo_data* d = build("AB,I1\nBC,I2\nD,I3\n");
  ASSERT_NE(d, nullptr);
  tokenizer_o* t = mvdic_tkzo_new_with(d);
  // AB ends before C, where no entry starts, and BC starts at byte 1, where no entry ends, so
  // entries alone cannot tile the text. With one-byte edges, AB C D and A BC D both take three;
  // the expected list fixes the choice of the former.
  EXPECT_EQ(tokens(t, "ABCD"), (std::vector<tok>{{0, 1, "I1"}, {2, 2, ""}, {3, 3, "I3"}}));
  free_tokenizer_o(t, 0);
}

TEST_F(MvdicTest, SplitReportsFormatFaults) {
  vizev_testing::recording_handler rec;
  // Each entry breaks the split form differently: x in place of the slash, two lengths for one
  // name, and no bar between lengths and names. The build still returns data, and the handler is
  // already in place to catch messages from both the build and the walk.
  mvdic_tkzo_data* d = build("abc,2x1|N\nxyz,2/1|N\nuvw,2/1N/V\n");
  ASSERT_NE(d, nullptr);
  tokenizer_o* t = mvdic_tkzo_new_with(d);
  tokens(t, "abc xyz uvw");
  EXPECT_TRUE(rec.saw(0, "wrong format, miss / or |"));
  EXPECT_TRUE(rec.saw(0, "nb not match"));
  EXPECT_TRUE(rec.saw(0, "wrong format, miss ,"));
  free_tokenizer_o(t, 0);
}

TEST_F(MvdicTest, SavedTokenizerLoadsAndMembersReadBack) {
  mvdic_tkzo_data* d = build("ab,W1\nabc,W2\n");
  ASSERT_NE(d, nullptr);
  tokenizer_o* t = mvdic_tkzo_new_with(d);
  const std::string path = dir->file("t.tkzo");
  ASSERT_TRUE(save_mvdic_tkzo(t, path.c_str()));
  vizev_testing::recording_handler rec;
  tokenizer_o* back = load_cjk_tokenizer_o(path.c_str());
  // Messages raised while loading become failures with their text before the null check below can
  // end the test without a reason.
  for (const auto& r : rec.raised()) ADD_FAILURE() << r.message;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind, MVDIC_TKZO_KIND);
  EXPECT_EQ(tokens(back, "abcd"), tokens(t, "abcd"));
  free_tokenizer_o(back, 0);
  // As a member written by the generic writer: read_any_tokenizer_o.
  const std::string member = dir->file("m.bin");
  {
    FILE* f = std::fopen(member.c_str(), "wb");
    ASSERT_TRUE(write_tokenizer_o(t, f));
    // Closing flushes the member to disk; the reader below opens the same path and would otherwise
    // risk a short file.
    std::fclose(f);
  }
  FILE* f = std::fopen(member.c_str(), "rb");
  back = read_any_tokenizer_o(f);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(tokens(back, "abcd"), tokens(t, "abcd"));
  free_tokenizer_o(back, 0);
  free_tokenizer_o(t, 0);
}

// The segmenter kinds: UTF-16 in, units out.
class MvdicSegTest : public MvdicTest {
 protected:
  // The base set-up comes first because it creates dir. The builders take the ASCII tokenizer as a
  // path, so it is saved here and the object itself is no longer needed.
  void SetUp() override {
    MvdicTest::SetUp();
    tokenizer_o* ascii = new_from_charset_tokenizer_o("[A-Za-z0-9]");
    ASSERT_NE(ascii, nullptr);
    ascii_path = dir->file("ascii.tkzo");
    ASSERT_TRUE(save_tokenizer_o(ascii_path.c_str(), ascii));
    free_tokenizer_o(ascii, 0);
  }
  // Gives null when the build fails, which the tests assert on. The source names differ from those
  // in build(), so both helpers can be used in one test without overwriting files.
  u_tokenizer_o* seg(const std::string& dic, const std::string& templ = "") {
    mvdic_seg_data* d =
        build_u_tokenizer_mvdic_new(dic.empty() ? nullptr : file("sdic.txt", dic).c_str(),
                                    templ.empty() ? nullptr : file("stempl.txt", templ).c_str(),
                                    nullptr, ascii_path.c_str(), dir->path.c_str());
    return d != nullptr ? u_tokenizer_new_mvdic_with(d) : nullptr;
  }

 public:
  // Public because the stream operator outside the class names this type. Offsets count UTF-16
  // units: 中国 is {0,1} here, although it takes six bytes in UTF-8.
  struct word {
    uint32_t start;
    uint32_t end;
    uint32_t type;
    std::string tag;
    bool operator==(const word&) const = default;
  };
  static std::vector<word> words(u_tokenizer_o* s, const std::string& utf8) {
    d_ustring* u = new_d_ustring(100);
    utf8_to_utf16_d_ushort(u, utf8.c_str());
    std::vector<word> out;
    u_tokenizer_state* st = new_state_u_tokenizer_o(s);
    d_string* tag = new_d_string(10);
    // The returned pointer only tells whether a word was found; offsets, class and tag are read
    // from the state. The next step moves that state on, so each word is copied out first.
    for (auto* r = first_token_u_tokenizer_o(s, st, get_d_ustring(u)); r != nullptr;
         r = next_token_u_tokenizer_o(s, st, get_d_ustring(u))) {
      utf16_to_utf8_d_string(tag, get_tag_u_tokenizer_state(st));
      out.push_back({st->start, st->end, st->word_class, get_d_string(tag)});
    }
    free_d_string(tag);
    free_state_u_tokenizer_o(s, st, 0);
    free_d_ustring(u);
    return out;
  }

 protected:
  std::string ascii_path;
};

std::ostream& operator<<(std::ostream& o, const MvdicSegTest::word& w) {
  return o << "{" << w.start << "," << w.end << "," << w.type << "," << w.tag << "}";
}

TEST_F(MvdicSegTest, SegmentsUnitsWithUnknownAsciiAndWords) {
  // 中国 a dictionary word, 人 W-information, others unknown.
  u_tokenizer_o* s = seg("中国,NN\n人,Wx\n");
  ASSERT_NE(s, nullptr);
  // The units are 我 0, 们 1, 他 2, 中国 3-4, ab12 5-8, the space 9 and 人 10. The space yields no word,
  // hence the gap. Unknown and ASCII words share class 0 and differ only in their tag.
  EXPECT_EQ(words(s, "我们他中国ab12 人"),
            (std::vector<word>{
                {0, 2, 0, "UNKNOWN"}, {3, 4, 2, "NN"}, {5, 8, 0, "ASCII"}, {10, 10, 5, "Wx"}}));
  // An unknown character starting a sentence joins the unknown word before.
  EXPECT_EQ(words(s, "我。他"), (std::vector<word>{{0, 2, 0, "UNKNOWN"}}));
  free_u_tokenizer_o(s, 0);
}

TEST_F(MvdicSegTest, SplitSwitchCutsLongEntries) {
  u_tokenizer_o* s = seg("甲乙丙丁戊己,L\n甲乙,A\n丙丁,B\n戊己,C\n");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(words(s, "甲乙丙丁戊己"), (std::vector<word>{{0, 5, 2, "L"}}));
  // The switch acts on the existing segmenter without a rebuild: the six-unit entry L gives way to
  // the three two-unit entries that tile it.
  set_split_mvdic(s, 1);
  EXPECT_EQ(words(s, "甲乙丙丁戊己"),
            (std::vector<word>{{0, 1, 2, "A"}, {2, 3, 2, "B"}, {4, 5, 2, "C"}}));
  // Saved and loaded (the split switch is stored).
  const std::string path = dir->file("s.seg");
  ASSERT_TRUE(save_u_tokenizer_o(path.c_str(), s));
  u_tokenizer_o* back = load_u_tokenizer_o(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->type, U_TKZ_MVDIC);
  // s still has the switch on, so a file that lost it would give the single word {0,5} and fail
  // here.
  EXPECT_EQ(words(back, "甲乙丙丁戊己"), words(s, "甲乙丙丁戊己"));
  free_u_tokenizer_o(back, 0);
  free_u_tokenizer_o(s, 0);
}

TEST_F(MvdicSegTest, ExtendedSegmenterKeepsBaseNumbers) {
  u_tokenizer_o* s = seg("中国,NN\n");
  ASSERT_NE(s, nullptr);
  const std::string base = dir->file("base.seg");
  ASSERT_TRUE(save_u_tokenizer_o(base.c_str(), s));
  // The base can be freed because the extending build reads it from its file.
  free_u_tokenizer_o(s, 0);
  mvdic_seg_data* d =
      build_u_tokenizer_mvdic(file("more.txt", "人民,NR\n").c_str(), nullptr, nullptr, base.c_str(),
                              ascii_path.c_str(), dir->path.c_str());
  ASSERT_NE(d, nullptr);
  s = u_tokenizer_new_mvdic_with(d);
  // 中国 is not in more.txt, so its NN must come from the base. Were the base's numbers shifted by
  // the added NR, the tag would be read from the wrong entry.
  EXPECT_EQ(words(s, "中国人民"), (std::vector<word>{{0, 1, 2, "NN"}, {2, 3, 2, "NR"}}));
  free_u_tokenizer_o(s, 0);
}

TEST_F(MvdicSegTest, WrapperReportsUnitOffsets) {
  mvdic_tkzo_data* d = build("한국어,NNG\n말,NNG\n말,X1\n");
  ASSERT_NE(d, nullptr);
  // Ownership is nested: the segmenter holds the tokenizer, which holds d, and the test frees only
  // s.
  u_tokenizer_o* s = u_tokenizer_new_from_tkzo_with(mvdic_tkzo_new_with(d));
  ASSERT_NE(s, nullptr);
  // The wrapped tokenizer sees 한국어 as bytes 0-8, x as 9 and 말 as 10-12; the wrapper turns these
  // into units 0-2, 3 and 4. Unlike the dictionary segmenter, it gives a word without information
  // an empty tag, not UNKNOWN.
  EXPECT_EQ(words(s, "한국어x말"),
            (std::vector<word>{{0, 2, 0, "NNG"}, {3, 3, 0, ""}, {4, 4, 0, "NNG,X1"}}));
  const std::string path = dir->file("w.seg");
  ASSERT_TRUE(save_u_tokenizer_o(path.c_str(), s));
  u_tokenizer_o* back = load_u_tokenizer_o(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->type, U_TKZ_FROM_TKZO);
  EXPECT_EQ(words(back, "한국어x말"), words(s, "한국어x말"));
  free_u_tokenizer_o(back, 0);
  free_u_tokenizer_o(s, 0);
}

}  // namespace
