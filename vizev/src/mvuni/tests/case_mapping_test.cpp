// Case mapping: the text build, mapping rules, the file round trip, refusals
// with the system's messages, the memory image, and a check of the compiled
// "case_mapping.bin" against the Unicode data it was built from.
#include "mvuni/case_mapping.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvuni/tests/encoding_test_util.h"
#include "mvuni/utf8_utf16.h"

namespace {

using ds_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
// Passes the record's own owner id, so the owner check in free_case_mapping matches whoever holds
// the record.
struct cm_free {
  void operator()(case_mapping* m) const { free_case_mapping(m, m->owner); }
};
using cm_own = std::unique_ptr<case_mapping, cm_free>;

// Each full row is in the layout of UnicodeData.txt, split at semicolons and counted from 0: field
// 0 is the code, 12 the uppercase, 13 the lowercase and 14 the titlecase. In the row of 0041, 0061
// is field 13 and field 14 is empty. The last rows carry no mapping at all, and the build has to
// get past them.
const char kFixture[] =
    "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
    "0061;LATIN SMALL LETTER A;Ll;0;L;;;;;N;;;0041;;0041\n"
    "00C0;LATIN CAPITAL LETTER A WITH GRAVE;Lu;0;L;0041 0300;;;;N;;;;00E0;\n"
    "00C9;LATIN CAPITAL LETTER E WITH ACUTE;Lu;0;L;0045 0301;;;;N;;;;00E9;\n"
    "0042;LATIN CAPITAL LETTER B;Lu;0;L;;;;;N;;;;0062;\n"
    "0130;LATIN CAPITAL LETTER I WITH DOT ABOVE;Lu;0;L;0049 0307;;;;N;;;;0069;\n"
    "00F0;LATIN SMALL LETTER ETH;Ll;0;L;;;;;N;;;00D0;;00D0\n"
    "01C6;LATIN SMALL LETTER DZ WITH CARON;Ll;0;L;<compat> 0064 017E;;;;N;;;01C4;01C6;01C5\n"
    "1F600;GRINNING FACE;So;0;ON;;;;;N;;;;;\n"
    "\n"
    "no semicolon here\n";

// The stream is a temporary that is destroyed at the end of its statement, so the file is flushed
// and closed before the path is returned. Binary mode and the string's own length keep zero bytes
// intact.
std::string write_text(const enc_test::scratch_dir& d, const std::string& name,
                       const std::string& text) {
  std::string p = d.file(name);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// The result is built from buf and length rather than up to the terminator, so a wrong length
// fails the comparison too. The input goes in as a C string and ends at its first zero byte.
std::string lower(const case_mapping* m, const std::string& in) {
  ds_own s(new_d_string(1));
  EXPECT_EQ(map_utf8_case_mapping(s.get(), in.c_str(), m), 1);
  return {s->buf, s->length};
}
std::string title(const case_mapping* m, const std::string& in) {
  ds_own s(new_d_string(1));
  EXPECT_EQ(map_utf8_title_case_mapping(s.get(), in.c_str(), m), 1);
  return {s->buf, s->length};
}

// Builds a fresh mapping from kFixture for each test. A fatal failure in SetUp keeps the test body
// from running, so the tests may use m without checking it.
class CaseMappingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    path = write_text(dir, "UnicodeData.txt", kFixture);
    m.reset(load_from_txt_case_mapping(path.c_str()));
    ASSERT_NE(m, nullptr);
  }
  enc_test::scratch_dir dir;
  std::string path;
  cm_own m;
};

TEST_F(CaseMappingFixture, BuildAndMap) {
  EXPECT_EQ(m->lower->data[0x41], 0x61);
  // An entry of 0 means there is no mapping. Row 0041 has an empty titlecase field, so its title
  // entry stays 0 and the character passes through unchanged.
  EXPECT_EQ(m->title->data[0x41], 0);
  EXPECT_EQ(m->title->data[0x1C6], 0x1C5);
  EXPECT_EQ(m->title->data[0x61], 0x41);
  // The table covers the whole range of 16-bit codes, although the fixture fills only a few
  // entries.
  EXPECT_EQ(m->lower->capacity, CASE_MAPPING_TABLE_SIZE);
  // Literals are split before a following A, B or b because a hex escape takes in every hex digit
  // after it. To trace one row, C4 B0 decodes to 4 * 64 + 0x30 = 0x130, whose lowercase is 0x69,
  // the single byte i. The title mapping applies to every character and not just the first: a, C7
  // 86 (U+01C6) gives A, C7 85 (U+01C5).
  struct row {
    std::string in, low, tit;
  } rows[] = {
      {"\xC3\x80"
       "B",
       "\xC3\xA0"
       "b",
       "\xC3\x80"
       "B"},
      {"\xC4\xB0", "i", "\xC4\xB0"},  // two bytes become one
      {"", "", ""},
      {"xyz", "xyz", "xyz"},  // no entries: unchanged
      {"\xC9"
       "A",
       "\xC3\xA9"
       "a",
       "\xC9"
       "A"},  // stray Latin-1 byte is looked up
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80",
       "\xC3\x90\x9F\x98\x80"},  // F0 is U+00F0 for the title table
      {"a\xC7\x86", "a\xC7\x86", "A\xC7\x85"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(lower(m.get(), r.in), r.low) << r.in;
    EXPECT_EQ(title(m.get(), r.in), r.tit) << r.in;
  }
}

TEST_F(CaseMappingFixture, FileRoundTripAndRefusals) {
  std::string bin = dir.file("cm.bin");
  ASSERT_EQ(save_case_mapping(bin.c_str(), m.get()), 1);
  cm_own back(load_case_mapping(bin.c_str()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->owner, 0);
  EXPECT_EQ(back->refcount, 0u);
  EXPECT_EQ(0, std::memcmp(back->lower->data, m->lower->data, 4 * CASE_MAPPING_TABLE_SIZE));
  EXPECT_EQ(0, std::memcmp(back->title->data, m->title->data, 4 * CASE_MAPPING_TABLE_SIZE));

  // Installed after the successful load. Its constructor clears the shared list, so the counts
  // below start from 0, and the refusals are recorded instead of ending the process.
  enc_test::recording_handler rec;
  // The explicit length 8 is needed because the literal contains zero bytes. The first word is
  // 0x6A = 106, the same header word as in short.bin below, and only the type word is wrong.
  std::string wrong = write_text(dir, "wrong.bin", std::string("\x6A\0\0\0\x01\0\0\0", 8));
  EXPECT_EQ(load_case_mapping(wrong.c_str()), nullptr);
  ASSERT_EQ(rec.list().size(), 1u);
  EXPECT_EQ(rec.list()[0].code, 0u);
  EXPECT_EQ(rec.list()[0].message, "Incorrect file type in " + wrong + ".");

  std::string missing = dir.file("missing.bin");
  EXPECT_EQ(load_case_mapping(missing.c_str()), nullptr);
  EXPECT_EQ(rec.list().back().message, "Unable to open " + missing + ".");

  // Truncated at every tenth of the file: refused, never read past.
  std::ifstream in(bin, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // The small cuts fall after the header word, after the file's type word, after the body's type
  // word and inside the table data. The last one lacks a single byte.
  for (size_t cut : {4ul, 8ul, 12ul, 100ul, all.size() / 2, all.size() - 1}) {
    // The same path is written each round. Opening the stream truncates the file, so nothing of
    // the previous cut is left behind.
    std::string p = write_text(dir, "cut.bin", all.substr(0, cut));
    EXPECT_EQ(load_case_mapping(p.c_str()), nullptr) << cut;
  }
  // A table shorter than 65,536 entries is refused too.
  FILE* f = std::fopen(dir.file("short.bin").c_str(), "wb");
  // Writes a file that agrees with its own counts: header, type, the body's type, then two tables
  // of 3 entries each. Nothing is cut off, so the required table size is what refuses it.
  write_two_u32(f, 106, CASE_MAPPING_TYPE);
  write_u32(f, CASE_MAPPING_TYPE);
  for (int t = 0; t < 2; t++) {
    write_u32(f, 3);
    for (int i = 0; i < 3; i++) write_u32(f, 0);
  }
  std::fclose(f);
  size_t before = rec.list().size();
  EXPECT_EQ(load_case_mapping(dir.file("short.bin").c_str()), nullptr);
  ASSERT_GT(rec.list().size(), before);
  EXPECT_EQ(rec.list().back().message, "Incorrect file type.");
}

TEST_F(CaseMappingFixture, BadCodeFieldIsReported) {
  enc_test::recording_handler rec;
  // 00G1 is not a hexadecimal number and raises the one message expected, yet the row's lowercase
  // still lands at index 0. The five-digit row raises nothing, which is why the list stays at one
  // entry.
  std::string p = write_text(dir, "bad.txt",
                             "00G1;X;Lu;0;L;;;;;N;;;;0061;\n00412;five digits;;;;;;;;;;;;0062;\n");
  cm_own bad(load_from_txt_case_mapping(p.c_str()));
  ASSERT_NE(bad, nullptr);
  ASSERT_EQ(rec.list().size(), 1u);
  EXPECT_EQ(rec.list()[0].message, "Incorrect format in \"00G1\".");
  EXPECT_EQ(bad->lower->data[0], 0x61);  // the code counts as 0
  EXPECT_EQ(bad->lower->data[0x4121], 0);
  EXPECT_EQ(load_from_txt_case_mapping(dir.file("none.txt").c_str()), nullptr);
}

TEST_F(CaseMappingFixture, OwnerAndCount) {
  // With the count at 2, a matching free only lowers it to 1 and the record stays readable. The
  // fixture's deleter then gives up the remaining reference.
  m->refcount = 2;
  free_case_mapping(m.get(), 7);  // another owner: untouched
  EXPECT_EQ(m->refcount, 2u);
  free_case_mapping(m.get(), 0);
  EXPECT_EQ(m->refcount, 1u);
}

TEST_F(CaseMappingFixture, MemoryImages) {
  uint64_t size = size_case_mapping_image(m.get());
  // The record takes 24 bytes and each table a 32-byte header plus 4 * 65,536 = 262,144 bytes of
  // entries. That is 262,176 per table, already a multiple of 8, so the image is 24 + 524,352 =
  // 524,376 bytes.
  EXPECT_EQ(size, 24u + 2 * align8(32 + 4 * CASE_MAPPING_TABLE_SIZE));
  // Buffer form, then moved to another address.
  std::vector<uint64_t> a(size / 8 + 1), b(size / 8 + 1);
  ASSERT_EQ(copy_case_mapping_image(a.data(), m.get()), size);
  std::memcpy(b.data(), a.data(), size);
  // The last argument is the base from which the stored positions count. The copied form holds
  // addresses within a, so a's address is given here, while the file form below counts from 0.
  image_reloc r = make_image_reloc(b.data(), size, reinterpret_cast<uintptr_t>(a.data()));
  plmr* pool = new_plmr(4096);
  case_mapping* w = offset_pointers_case_mapping_with_plmr(b.data(), &r, pool);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->owner, -1);
  EXPECT_EQ(lower(w,
                  "\xC3\x80"
                  "B"),
            "\xC3\xA0"
            "b");
  // The record came from the pool, so it is not passed to free_case_mapping, and the pool may go
  // only after the last use of w.
  free_plmr(pool);

  // File form, mapped.
  std::string p = dir.file("cm.img");
  FILE* f = std::fopen(p.c_str(), "w+b");
  ASSERT_EQ(write_case_mapping_image(f, m.get()), size);
  // Closing flushes the buffered bytes. Mapped earlier, the file could still be short.
  std::fclose(f);
  uint64_t len;
  void* view = map_image_file(p.c_str(), &len);
  ASSERT_NE(view, nullptr);
  image_reloc fr = make_image_reloc(view, len, 0);
  case_mapping* fw = offset_pointers_case_mapping(view, &fr);
  ASSERT_NE(fw, nullptr);
  EXPECT_EQ(title(fw, "a\xC7\x86"), "A\xC7\x85");
  // Frees the record under owner -1, the id that wired records carry. The mapped bytes stay in
  // place and are read again below, so unmapping comes last.
  free_case_mapping(fw, -1);

  // Truncated or corrupt images are refused.
  enc_test::recording_handler rec;
  // The bytes are unchanged but declared 8 shorter, so the image no longer holds all its tables.
  image_reloc cut = make_image_reloc(view, len - 8, 0);
  EXPECT_EQ(offset_pointers_case_mapping(view, &cut), nullptr);
  std::vector<uint64_t> c(len / 8);
  std::memcpy(c.data(), view, len);
  // Word 1, at byte 8, is the position of the lower table. The damage is done in a private copy
  // and not in the mapped view.
  c[1] = len + 64;  // lower table beyond the end
  image_reloc cr = make_image_reloc(c.data(), len, 0);
  EXPECT_EQ(offset_pointers_case_mapping(c.data(), &cr), nullptr);
  c[1] = 0;  // absent lower table
  EXPECT_EQ(offset_pointers_case_mapping(c.data(), &cr), nullptr);
  EXPECT_GE(rec.list().size(), 3u);
  unmap_image(view, len);
}

// The compiled resource lowers and title-cases every character of the Basic
// Multilingual Plane as the Unicode data says.
TEST(CaseMappingResource, AgreesWithUnicodeData) {
  std::string bin = enc_test::resource("case_mapping.bin");
  const char* data = "/usr/share/unicode/UnicodeData.txt";
  if (!enc_test::exists(bin) || !enc_test::exists(data))
    GTEST_SKIP() << "resource not built: " << bin;
  cm_own m(load_case_mapping(bin.c_str()));
  ASSERT_NE(m, nullptr);
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> want;  // code -> (lower, title)
  std::ifstream in(data);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ';');) f.push_back(x);
    // Codes above the Basic Multilingual Plane have five or six digits in the data file, so four
    // digits select the 16-bit codes.
    if (f.empty() || f[0].size() != 4) continue;
    uint32_t c = std::stoul(f[0], nullptr, 16);
    // Splitting with getline yields no field after a final semicolon, so a row with an empty
    // titlecase has only 14 fields and the sizes must be tested first. Without a mapping the
    // character itself is expected, since the mapping leaves it unchanged.
    uint32_t lo = f.size() > 13 && !f[13].empty() ? std::stoul(f[13], nullptr, 16) : c;
    uint32_t ti = f.size() > 14 && !f[14].empty() ? std::stoul(f[14], nullptr, 16) : c;
    want[c] = {lo, ti};
  }
  ASSERT_GT(want.size(), 10000u);
  ds_own s(new_d_string(1));
  size_t checked = 0;
  for (const auto& [c, lt] : want) {
    // Surrogates are not characters and have no valid UTF-8 form of their own.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // A 16-bit code takes at most three bytes in UTF-8, so the fourth, zeroed here, remains as the
    // terminator.
    char in8[4] = {};
    ucs2_to_utf8_char(in8, static_cast<uint16_t>(c));
    char lo8[4] = {}, ti8[4] = {};
    ucs2_to_utf8_char(lo8, static_cast<uint16_t>(lt.first));
    ucs2_to_utf8_char(ti8, static_cast<uint16_t>(lt.second));
    map_utf8_case_mapping(s.get(), in8, m.get());
    ASSERT_STREQ(s->buf, lo8) << std::hex << c;
    map_utf8_title_case_mapping(s.get(), in8, m.get());
    ASSERT_STREQ(s->buf, ti8) << std::hex << c;
    checked++;
  }
  // Guards against a loop that passes because it compared almost nothing.
  EXPECT_GT(checked, 10000u);
  EXPECT_EQ(lower(m.get(), "\xC3\x80\xCE\xA3\xD0\x96 ABC"), "\xC3\xA0\xCF\x83\xD0\xB6 abc");  // ÀΣЖ
}

}  // namespace
