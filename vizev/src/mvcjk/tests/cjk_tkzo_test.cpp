// The CJK tokenizer adapter and the universal tokenizer: byte offsets,
// record layouts by compatibility date, shared records, refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/mvdic_build.h"
#include "mvcjk/mvdic_seg.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcjk/unitok.h"
#include "mvcl/chmap.h"
#include "mvfs/at_l13_lines.h"
#include "mvstd/bin_io.h"
#include "mvstd/options.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Both ends are inclusive byte offsets, so a one-byte token has start equal to end, and the six
// bytes of "中国" at the front of a text give {0, 5}. The defaulted equality is what lets whole
// vectors of spans be compared in one EXPECT_EQ.
struct span {
  uint32_t start;
  uint32_t end;
  std::string text;
  bool operator==(const span&) const = default;
};
// gtest picks this operator up to print a span when a comparison fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& o, const span& s) {
  return o << "{" << s.start << "," << s.end << "," << s.text << "}";
}

// Collects a whole walk: first_token starts it, next_token continues it, and a zero return ends
// it, so a text without tokens gives an empty vector. The one token object is reused throughout,
// which is why its offsets and text are copied out before the next call. It is allocated and
// released through the same tokenizer.
std::vector<span> spans(tokenizer_o* t, const std::string& text) {
  std::vector<span> out;
  token* k = new_token_tokenizer_o(t);
  for (int got = first_token_tokenizer_o(t, k, text.c_str()); got;
       got = next_token_tokenizer_o(t, k, text.c_str()))
    out.push_back({k->char_start, k->char_end, get_text_token(k)});
  free_token_tokenizer_o(t, k, 0);
  return out;
}

class CjkTkzoTest : public ::testing::Test {
 protected:
  // The steps build on one another: the ASCII tokenizer must be on disk before the segmenter
  // build, which takes its path, and the segmenter must be saved before adapter() can load it. A
  // skip or a failed assertion returns early, leaving map null and the test body unrun.
  void SetUp() override {
    set_quiet_atl13_dic(1);
    ASSERT_FALSE(dir.path.empty());
    std::string chmap_path = enc_test::resource("chmap.bin");
    if (!enc_test::exists(chmap_path)) GTEST_SKIP() << "resource not built: " << chmap_path;
    tokenizer_o* ascii = new_from_charset_tokenizer_o("[A-Za-z0-9]");
    ascii_path = dir.file("ascii.tkzo");
    ASSERT_TRUE(save_tokenizer_o(ascii_path.c_str(), ascii));
    free_tokenizer_o(ascii, 0);
    const std::string dic = dir.file("dic.txt");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the builder opens the dictionary by path.
    std::ofstream(dic) << "中国,NN\n";
    mvdic_seg_data* d = build_u_tokenizer_mvdic_new(dic.c_str(), nullptr, nullptr,
                                                    ascii_path.c_str(), dir.path.c_str());
    ASSERT_NE(d, nullptr);
    seg_path = dir.file("zh.seg");
    u_tokenizer_o* s = u_tokenizer_new_mvdic_with(d);
    ASSERT_TRUE(save_u_tokenizer_o(seg_path.c_str(), s));
    free_u_tokenizer_o(s, 0);
    map = load_chmap(chmap_path.c_str());
    ASSERT_NE(map, nullptr);
  }
  void TearDown() override {
    // gtest runs TearDown even after SetUp has skipped or failed, so map may still be null here.
    if (map != nullptr) free_chmap(map, 0);
    // The date is process-wide state. Resetting it here also covers a test that stops at a failed
    // assertion while an older date is set.
    set_compatibility_date(0);
  }
  // A tokenizer over a fresh copy of the segmenter and the chmap.
  tokenizer_o* adapter() {
    // The record is assembled by hand: its count is set to one for the tokenizer that receives it,
    // then the segmenter and the normalizer are attached. Both are loaded anew on each call, so
    // freeing one adapter leaves other adapters and the fixture's map alone.
    chinese_tkzo* r = chinese_tkzo_alloc();
    r->refcount = 1;
    chinese_tkzo_set_segmenter(r, load_u_tokenizer_o(seg_path.c_str()));
    chinese_tkzo_set_normalizer(r, load_chmap(enc_test::resource("chmap.bin").c_str()));
    return chinese_tkzo_new_with(r);
  }
  enc_test::scratch_dir dir;
  std::string ascii_path, seg_path;
  // Stays null when SetUp returns before loading it, which TearDown relies on.
  chmap* map = nullptr;
};

TEST_F(CjkTkzoTest, ByteOffsetsOverTheSegmenter) {
  tokenizer_o* t = adapter();
  // Two 3-byte characters forming one word, then an ASCII word, then an
  // unknown character whose word takes in its trailing bytes.
  EXPECT_EQ(spans(t, "中国ab我"), (std::vector<span>{{0, 5, "中国"}, {6, 7, "ab"}, {8, 10, "我"}}));
  EXPECT_TRUE(spans(t, "").empty());
  // A walk abandoned mid-text leaves its state to the next first_token or
  // to free_token (checked by the sanitizer build).
  token* k = new_token_tokenizer_o(t);
  ASSERT_TRUE(first_token_tokenizer_o(t, k, "中国ab"));
  ASSERT_TRUE(first_token_tokenizer_o(t, k, "我中国"));
  free_token_tokenizer_o(t, k, 0);
  free_tokenizer_o(t, 0);
}

TEST_F(CjkTkzoTest, LayoutsByCompatibilityDateReadBack) {
  // The first two dates are neighbours on either side of the layout change: 20080128 still writes
  // the old form and 20080129 the new one. Zero, the value TearDown restores, must give the new
  // form too.
  for (uint32_t date : {20080128u, 20080129u, 0u}) {
    set_compatibility_date(date);
    tokenizer_o* t = adapter();
    const std::string bytes = stream_bytes::written([&](FILE* f) { write_tokenizer_o(t, f); });
    // The copy below reads bytes 8 to 11, so a shorter stream has to stop the test first.
    ASSERT_GE(bytes.size(), 12u);
    uint32_t third;
    std::memcpy(&third, bytes.data() + 8, 4);
    // Old layout: the record begins with its encoding id; v1 with its type.
    EXPECT_EQ(third, date == 20080128u ? 85u : CHINESE_TKZO_KIND) << date;
    FILE* f = stream_bytes::stream_of(bytes);
    tokenizer_o* back = read_any_tokenizer_o(f);
    fclose_file(f);
    ASSERT_NE(back, nullptr) << date;
    EXPECT_EQ(spans(back, "中国ab"), spans(t, "中国ab"));
    free_tokenizer_o(back, 0);
    free_tokenizer_o(t, 0);
  }
}

TEST_F(CjkTkzoTest, SharedRecordWrittenOnceAndTokenizerFile) {
  tokenizer_o* t = adapter();
  // The same tokenizer goes into one stream twice, so the second write can refer back to the
  // record of the first. Both reads must come from that one stream, in order, for the reference to
  // resolve.
  const std::string bytes = stream_bytes::written([&](FILE* f) {
    write_tokenizer_o(t, f);
    write_tokenizer_o(t, f);
  });
  FILE* f = stream_bytes::stream_of(bytes);
  tokenizer_o* a = read_any_tokenizer_o(f);
  tokenizer_o* b = read_any_tokenizer_o(f);
  fclose_file(f);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->impl, b->impl);
  // Freeing the first reader's result before using the second shows that the shared record is
  // counted: b must still tokenize after a has dropped its hold.
  free_tokenizer_o(a, 0);
  EXPECT_EQ(spans(b, "中国"), (std::vector<span>{{0, 5, "中国"}}));
  free_tokenizer_o(b, 0);
  free_tokenizer_o(t, 0);
  const std::string path = dir.file("zh.tkzo");
  ASSERT_TRUE(write_tkzo_file(path.c_str(), seg_path.c_str(), map));
  tokenizer_o* loaded = load_cjk_tokenizer_o(path.c_str());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(spans(loaded, "中国"), (std::vector<span>{{0, 5, "中国"}}));
  free_tokenizer_o(loaded, 0);
}

TEST_F(CjkTkzoTest, LoaderMessages) {
  vizev_testing::recording_handler rec;
  const std::string missing = dir.file("missing.tkzo");
  EXPECT_EQ(load_cjk_tokenizer_o(missing.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(0, "I can't open " + missing + "."));
  const std::string wrong = dir.file("wrong.tkzo");
  const uint32_t words[] = {1, 8872394, CHINESE_TKZO_KIND};
  ASSERT_TRUE(stream_bytes::write_file(
      wrong, std::string(reinterpret_cast<const char*>(words), sizeof words)));
  EXPECT_EQ(load_cjk_tokenizer_o(wrong.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unknown file type in " + wrong + "."));
}

TEST_F(CjkTkzoTest, ReaderRefusals) {
  vizev_testing::recording_handler rec;
  // Feeds raw 32-bit words straight to the record reader, so the lists start at the record's type,
  // without the two words that come before it in a full tokenizer stream.
  auto read = [](const std::vector<uint32_t>& words) {
    std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    FILE* f = stream_bytes::stream_of(bytes);
    chinese_tkzo* r = read_chinese_tkzo(f);
    fclose_file(f);
    return r;
  };
  EXPECT_EQ(read({CHINESE_TKZO_KIND, 2}), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unknown version (2)\n"));
  // A segmenter code no kind of this build reads (the Korean file magic,
  // which is no stored code).
  EXPECT_EQ(read({CHINESE_TKZO_KIND, 1, 1, 0, 85, U_TKZ_KOREAN_MAGIC}), nullptr);
  EXPECT_TRUE(rec.saw(0, "utkzo file is not supported\n"));
  EXPECT_EQ(read({9238743}), nullptr);
  EXPECT_TRUE(rec.saw(0, "Incorrect file type (9238743)\n"));
  // Truncated after the segmenter code, and a reference to nothing.
  rec.clear();
  EXPECT_EQ(read({CHINESE_TKZO_KIND, 1, 1, 0, 85, U_TKZ_MVDIC}), nullptr);
  EXPECT_EQ(read({CHINESE_TKZO_KIND, 1, 0, 3}), nullptr);
  EXPECT_GE(rec.count(0), 2u);
}

// Every segmenter the writer takes reads back as its own kind: the plain
// Chinese kind is no longer refused by the reader.
TEST_F(CjkTkzoTest, PlainChineseSegmenterReadsBackAsItself) {
  const std::string zh = enc_test::resource("zh.seg");
  if (!enc_test::exists(zh)) GTEST_SKIP() << "resource not built: " << zh;
  chinese_tkzo* r = chinese_tkzo_alloc();
  r->refcount = 1;
  chinese_tkzo_set_segmenter(r, load_u_tokenizer_o(zh.c_str()));
  chinese_tkzo_set_normalizer(r, load_chmap(enc_test::resource("chmap.bin").c_str()));
  tokenizer_o* t = chinese_tkzo_new_with(r);
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_tokenizer_o(t, f); });
  FILE* f = stream_bytes::stream_of(bytes);
  tokenizer_o* back = read_any_tokenizer_o(f);
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  auto* br = static_cast<chinese_tkzo*>(back->impl);
  EXPECT_EQ(br->segmenter->type, U_TKZ_CHINESE);
  // Comparing the function pointer as well as the type shows that the reader bound the same
  // tokenizing routine, not just the same code. r is still valid because t holds it until the end
  // of the test.
  EXPECT_EQ(br->segmenter->first_token, r->segmenter->first_token);
  EXPECT_EQ(spans(back, "中华人民共和国"), spans(t, "中华人民共和国"));
  // The segmenter given to an object of the kind that has no record yet.
  tokenizer_o* made = chinese_tkzo_new();
  // With no record present, setting the segmenter has to create one, which the next assertion
  // checks before the normalizer is attached through impl.
  ASSERT_EQ(set_segmenter_chinese_tkzo(made, load_u_tokenizer_o(zh.c_str())), 1);
  ASSERT_NE(made->impl, nullptr);
  chinese_tkzo_set_normalizer(static_cast<chinese_tkzo*>(made->impl),
                              load_chmap(enc_test::resource("chmap.bin").c_str()));
  EXPECT_EQ(spans(made, "中华人民共和国"), spans(t, "中华人民共和国"));
  tokenizer_o* other = new_from_charset_tokenizer_o("[a-z]");
  // A tokenizer of another kind is refused with 0. Passing null means there is no segmenter left
  // to release after the refusal.
  EXPECT_EQ(set_segmenter_chinese_tkzo(other, nullptr), 0);
  free_tokenizer_o(other, 0);
  free_tokenizer_o(made, 0);
  free_tokenizer_o(back, 0);
  free_tokenizer_o(t, 0);
}

// Offsets count bytes, not characters: in "ab 中c" the space is byte 2, the ideograph takes 3 to 5
// and c lands on 6. Three spaces come back as a single one placed at the last, {2, 2}. In the
// cut-short row, the lead byte E4 announces three bytes but two remain, so the token ends at 2.
TEST(UnitokTest, AsciiRunsAndCharacters) {
  tokenizer_o* u = unitok_tkzo_new();
  ASSERT_TRUE(unitok_set_base_of(u, new_from_charset_tokenizer_o("[A-Za-z0-9]")));
  const std::vector<std::pair<std::string, std::vector<span>>> rows = {
      {"ab 中c", {{0, 1, "ab"}, {2, 2, " "}, {3, 5, "中"}, {6, 6, "c"}}},
      {"   ", {{2, 2, " "}}},
      {"\xC3\xA9x", {{0, 1, "\xC3\xA9"}, {2, 2, "x"}}},
      {"x\xF0\x9F\x98\x80", {{0, 0, "x"}, {1, 4, "\xF0\x9F\x98\x80"}}},
      // A character cut short ends at the text's last byte.
      {"a\xE4\xB8", {{0, 0, "a"}, {1, 2, "\xE4\xB8"}}},
      {"", {}},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(spans(u, text), want) << text;
  // Written, read back by the reader of every kind.
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_tokenizer_o(u, f); });
  FILE* f = stream_bytes::stream_of(bytes);
  tokenizer_o* back = read_any_tokenizer_o(f);
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind, UNITOK_KIND);
  EXPECT_EQ(spans(back, "ab 中c"), spans(u, "ab 中c"));
  free_tokenizer_o(back, 0);
  // An unfinished walk releases its open run with the token.
  token* k = new_token_tokenizer_o(u);
  ASSERT_TRUE(first_token_tokenizer_o(u, k, "ab cd"));
  free_token_tokenizer_o(u, k, 0);
  free_tokenizer_o(u, 0);
}

TEST(UnitokTest, ReaderRefusals) {
  vizev_testing::recording_handler rec;
  auto read = [](const std::vector<uint32_t>& words) {
    std::string bytes(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    FILE* f = stream_bytes::stream_of(bytes);
    unitok* r = read_unitok(f);
    fclose_file(f);
    return r;
  };
  EXPECT_EQ(read({UNITOK_KIND, 2}), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unknown version (2)\n"));
  EXPECT_EQ(read({17}), nullptr);
  EXPECT_TRUE(rec.saw(0, "Incorrect file type (17)\n"));
  rec.clear();
  // The type and version are accepted here, so the refusal has to come from the words running out
  // after the third.
  EXPECT_EQ(read({UNITOK_KIND, 1, 0}), nullptr);
  EXPECT_GE(rec.count(0), 1u);
}

}  // namespace
