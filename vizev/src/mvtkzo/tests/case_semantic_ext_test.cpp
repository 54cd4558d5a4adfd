// Extended lower-casing across encodings, compared with iconv, and the file
// form of the record.
#include "mvtkzo/case_semantic_ext.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <string>

#include "mvcl/chmap.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/encoding.h"
#include "mvstd/mem.h"
#include "mvtkzo/case.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/latin1_semantic.h"
#include "testing/recording_handler.h"

namespace {

using vizev_testing::latin1_semantic;

// iconv conversion of a whole text (the reference for the encodings).
std::string iconv_text(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no iconv>";
  // Four output bytes for each input byte, plus four, cover the conversions used here. "\xC9T\xC9"
  // has 3 bytes, so out gets 16 and its 5 bytes of UTF-8 fit.
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size(), dst_left = out.size();
  char* dst = out.data();
  const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  // The descriptor is closed before the result is tested, so a failed conversion releases it too.
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "<iconv failed>";
  // iconv lowers dst_left by the bytes it wrote, so the difference is the length of the result: 16
  // - 11 = 5 for the example above.
  out.resize(out.size() - dst_left);
  return out;
}

// Runs the call that takes the encoding as an argument, with a second buffer as its work space.
// The result is copied into r before both buffers are freed, since get_d_string only lends its
// text.
std::string lower(const case_semantic_ext* x, const std::string& text, uint32_t encoding) {
  d_string* out = new_d_string(8);
  d_string* work = new_d_string(8);
  tolower_all_brute_case_semantic_ext(out, text.c_str(), encoding, x, work);
  std::string r = get_d_string(out);
  free_d_string(out);
  free_d_string(work);
  return r;
}

using ext_own =
    std::unique_ptr<case_semantic_ext,
                    free_fn<[](case_semantic_ext* x) { free_case_semantic_ext(x, 0); }>>;

// Pairs of Latin-1 texts and their lower-case forms.
const struct {
  // Both columns are Latin-1 bytes. Literals such as "\xC7" "A VA" are split because a hex escape
  // would otherwise take the following A as another digit.
  const char* text;
  const char* lower;
} kLatin1Cases[] = {
    {"\xC9T\xC9", "\xE9t\xE9"},
    {"\xC7"
     "A VA",
     "\xE7"
     "a va"},
    {"d\xE9j\xE0 \xC0 12,5", "d\xE9j\xE0 \xE0 12,5"},
    {"", ""},
};

TEST(CaseSemanticExt, SameEncodingMapsBytesWithoutTheMap) {
  case_semantic* cs = latin1_semantic();
  ASSERT_NE(cs, nullptr);
  ext_own x(new_case_semantic_ext(cs, nullptr, ENCODING_LATIN1, ENCODING_LATIN1));
  for (const auto& k : kLatin1Cases) {
    EXPECT_EQ(lower(x.get(), k.text, ENCODING_LATIN1), k.lower) << k.text;
    d_string* out = new_d_string(8);
    d_string* work = new_d_string(8);
    // This call is given no encoding. It must give the same bytes as the explicit call above.
    tolower_case_semantic_ext(out, k.text, x.get(), work);
    EXPECT_STREQ(get_d_string(out), k.lower);
    free_d_string(out);
    free_d_string(work);
  }
}

TEST(CaseSemanticExt, Utf8TextIsLowerCasedThroughTheLatin1Table) {
  case_semantic* cs = latin1_semantic();
  ASSERT_NE(cs, nullptr);
  // Latin-1 <-> UTF-8 needs no character-set map.
  ext_own x(new_case_semantic_ext(cs, nullptr, ENCODING_LATIN1, ENCODING_UTF8));
  // Input and expected text are both converted from the Latin-1 rows. C9 54 C9 becomes C3 89 54 C3
  // 89, and the expected result is C3 A9 74 C3 A9.
  for (const auto& k : kLatin1Cases) {
    const std::string text = iconv_text(k.text, "UTF-8", "ISO-8859-1");
    EXPECT_EQ(lower(x.get(), text, ENCODING_UTF8), iconv_text(k.lower, "UTF-8", "ISO-8859-1"))
        << k.text;
  }
}

class CaseSemanticExtChmap : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = enc_test::resource("chmap.bin");
    // A missing resource skips the tests of this fixture instead of failing them.
    if (!enc_test::exists(path)) GTEST_SKIP() << "resource not built: " << path;
    map = load_chmap(path.c_str());
    ASSERT_NE(map, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed load, when map is still null. After a full run
    // the record made in the test body is already gone, so this call drops the reference that the
    // fixture kept.
    if (map != nullptr) free_chmap(map, 0);
  }
  chmap* map = nullptr;
};

TEST_F(CaseSemanticExtChmap, ShiftJisTextThroughAUtf8TableAndTheFileForm) {
  case_semantic* cs = latin1_semantic();  // ASCII letters are the same in UTF-8
  ASSERT_NE(cs, nullptr);
  ++map->refcount;  // the fixture keeps its own reference
  ext_own x(new_case_semantic_ext(cs, map, ENCODING_UTF8, ENCODING_SJIS));
  // The six bytes between the words are two three-byte characters without case. They must survive
  // the way from Shift_JIS to the UTF-8 table and back, while the ASCII letters around them are
  // lowered.
  const std::string utf8 = "Tokyo \xE6\x9D\xB1\xE4\xBA\xAC ABC";
  const std::string sjis = iconv_text(utf8, "SHIFT_JIS", "UTF-8");
  const std::string expected =
      iconv_text("tokyo \xE6\x9D\xB1\xE4\xBA\xAC abc", "SHIFT_JIS", "UTF-8");
  EXPECT_EQ(lower(x.get(), sjis, ENCODING_SJIS), expected);

  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  ASSERT_EQ(write_case_semantic_ext(f, x.get()), 1);
  // buf and size can be relied on only once the stream is flushed or closed, so the bytes are
  // taken after this call. The buffer comes from malloc, hence the plain free.
  fclose_file(f);
  const std::string bytes(buf, size);
  std::free(buf);
  f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
  ext_own back(read_case_semantic_ext(f));
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->table_encoding, static_cast<uint32_t>(ENCODING_UTF8));
  EXPECT_EQ(back->text_encoding, static_cast<uint32_t>(ENCODING_SJIS));
  EXPECT_EQ(lower(back.get(), sjis, ENCODING_SJIS), expected);

  vizev_testing::recording_handler rec;
  // The step keeps the loop to at most 97 cuts whatever the size: 970 bytes give a step of 11 and
  // 89 cuts. The first cut is the empty file.
  for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 97) {
    const std::string part = bytes.substr(0, cut);
    // The extra byte is the terminating zero of the string. It keeps the size above zero at cut 0,
    // where fmemopen may refuse an empty buffer.
    f = fmemopen(const_cast<char*>(part.data()), part.size() + 1, "r");
    case_semantic_ext* t = read_case_semantic_ext(f);
    fclose_file(f);
    EXPECT_EQ(t, nullptr) << cut;
    free_case_semantic_ext(t, 0);
  }
}

TEST(CaseSemanticExt, ReaderRefusesOtherTypesAndVersions) {
  vizev_testing::recording_handler rec;
  // The first four bytes are the type and the next four the version. The lengths are passed
  // explicitly because the bytes contain zeros. A file that ends right after a correct type gets
  // the version message as well.
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {std::string("\x01\0\0\0\x01\0\0\0", 8), "Incorrect file type"},
      {std::string("\x53\xD0\xBF\x01\x02\0\0\0", 8), "Unknown version"},
      {std::string("\x53\xD0\xBF\x01", 4), "Unknown version"},
  };
  for (const auto& k : cases) {
    FILE* f = fmemopen(const_cast<char*>(k.bytes.data()), k.bytes.size(), "r");
    EXPECT_EQ(read_case_semantic_ext(f), nullptr);
    fclose_file(f);
    EXPECT_TRUE(rec.saw(0, k.message)) << k.message;
  }
  EXPECT_EQ(load_case_semantic_ext("/nonexistent/case.bin"), nullptr);
}

}  // namespace
