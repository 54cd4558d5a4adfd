// Japanese conversion tables and converters: the text build per contype, the
// binary form, the converters' rules (misses, lone first bytes, JIS escapes)
// and the memory images of jp_maptb, maptable and jp_maptb3.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/japanese_encoding/jp_convert.h"
#include "mvdt/japanese_encoding/jp_maptb.h"
#include "mvdt/japanese_encoding/jp_maptb_image.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

using us_own = std::unique_ptr<d_ustring, free_fn<free_d_ustring>>;
using ds_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using jp_own = std::unique_ptr<jp_maptb, free_fn<free_jp_maptb>>;
using u16s = std::vector<uint16_t>;

// A few real rows of JIS X 0208: SJIS, JIS, Unicode.
const char kJis2[] =
    "# Shift-JIS\tJIS\tUnicode\n"
    "0x8140\t0x2121\t0x3000\t# ideographic space\n"
    "0x82A0\t0x2422\t0x3042\t# hiragana a\n"
    "# a comment between entries\n"
    "0x82A2\t0x2424\t0x3044\t# hiragana i\n"
    "0x88EA\t0x3021\t0x4E9C\t# kanji\n";
// 0xB1 is a one-byte code. The pair 0x8740 is absent here on purpose of the fallback test: only
// the cp932 rows have it.
const char kSjs[] =
    "0x82A0\t0x3042\t#\n"
    "0x82A2\t0x3044\t#\n"
    "0xB1\t0xFF71\t# half-width katakana a\n";
// 0x82A0 is repeated because a text that falls back to this table is converted with it as a whole;
// without the row the hiragana would become a miss.
const char kCp932[] =
    "0x82A0\t0x3042\t#\n"
    "0x8740\t0x2460\t# circled digit one (cp932 only)\n";

// Writes the three small table files into a scratch directory and gives the tests helpers that
// load a table, convert one text and return the result by value. GoogleTest makes a new fixture
// for each test, so a test may overwrite a table file without affecting the others. Tables are
// built from the files at each load call, so such a change must come before the load.
class JpTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each temporary stream is closed at the end of its statement, so the files are complete
    // before a test loads them.
    std::ofstream(dir.file("jpconv_jis2.tab")) << kJis2;
    std::ofstream(dir.file("jpconv_sjs.tab")) << kSjs;
    std::ofstream(dir.file("cp932.tab")) << kCp932;
  }
  // The returned pointer is borrowed: owned keeps the table until the fixture is destroyed. A
  // failed load records a test failure and still returns the null.
  jp_maptb* load(int contype) {
    jp_maptb* t = load_jp_maptb(dir.path.c_str(), contype);
    EXPECT_NE(t, nullptr) << contype;
    owned.emplace_back(t);
    return t;
  }
  // Input and output are counted, so zero units and zero bytes survive the comparison.
  std::string from_units(int contype, const u16s& units) {
    // The initial size of 1 makes the converter enlarge its output for nearly every text.
    ds_own out(new_d_string(1));
    EXPECT_EQ(uni2jp_with_len(out.get(), units.data(), static_cast<uint32_t>(units.size()), contype,
                              load(contype)),
              1);
    return {out->buf, out->length};
  }
  u16s to_units(int contype, const std::string& bytes) {
    us_own out(new_d_ustring(1));
    jp_maptb* t = load(contype);
    // Any contype other than the Shift-JIS and EUC-JP ones goes to the JIS converter.
    int r = contype == JP_SJS_TO_UNI
                ? sjs2uni_with_len(out.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), t)
            : contype == JP_EUC_TO_UNI
                ? euc2uni_with_len(out.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), t)
                : jis2uni_with_len(out.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), t);
    EXPECT_EQ(r, 1);
    // The terminating 0 unit lies just after the counted length and is not part of it.
    EXPECT_EQ(out->buf[out->length], 0);
    return {out->buf, out->buf + out->length};
  }
  std::string jp2jp_of(int contype, const std::string& bytes) {
    ds_own out(new_d_string(1));
    jp2jp_with_len(out.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), contype,
                   load(contype));
    return {out->buf, out->length};
  }
  enc_test::scratch_dir dir;
  std::vector<jp_own> owned;
};

TEST_F(JpTables, TextBuildPerContype) {
  // An EUC-JP code is the JIS code plus 0x8080, so the row with JIS 0x2121 is found under 0xA1A1.
  EXPECT_EQ(maptable_get(load(JP_EUC_TO_UNI)->table1, 0xA1A1), 0x3000);
  EXPECT_EQ(maptable_get(load(JP_EUC_TO_SJS)->table1, 0xA1A1), 0x8140);
  EXPECT_EQ(maptable_get(load(JP_UNI_TO_JIS)->table1, 0x3000), 0x2121);
  EXPECT_EQ(maptable_get(load(JP_SJS_TO_JIS)->table1, 0x8140), 0x2121);
  // The value is derived from the JIS column: 0x2422 + 0x8080 = 0xA4A2.
  EXPECT_EQ(maptable_get(load(JP_SJS_TO_EUC)->table1, 0x82A0), 0xA4A2);
  EXPECT_EQ(maptable_get(load(JP_JIS_TO_UNI)->table1, 0x2422), 0x3042);
  jp_maptb* s = load(JP_SJS_TO_UNI);
  EXPECT_EQ(maptable_get(s->table1, 0xB1), 0xFF71);  // single byte in row 0
  // The secondary table holds the cp932 rows and is there for Shift-JIS to Unicode; the EUC-JP
  // table below has none.
  ASSERT_NE(s->table2, nullptr);
  EXPECT_EQ(maptable_get(s->table2, 0x8740), 0x2460);
  EXPECT_EQ(load(JP_EUC_TO_UNI)->table2, nullptr);
  FILE* f = std::fopen(dir.file("jpconv_jis2.tab").c_str(), "r");
  jp_own nine(build_jp_maptb(JP_UNUSED_9, f, nullptr));  // builds, but every lookup misses
  std::fclose(f);
  ASSERT_NE(nine, nullptr);
  EXPECT_EQ(maptable_get(nine->table1, 0xA1A1), 0);
}

TEST_F(JpTables, CodeParsing) {
  // Lower-case digits count as 0; the same key twice keeps the later value.
  std::ofstream(dir.file("jpconv_sjs.tab"))
      << "0x81a0\t0x1111\t#\n0x8100\t0x2222\t#\n0x8100\t0x3333\t#\n";
  // Read with its a as 0, 0x81a0 becomes 0x8100, so all three rows share one key and the last
  // value, 0x3333, stays.
  EXPECT_EQ(maptable_get(load(JP_SJS_TO_UNI)->table1, 0x8100), 0x3333);
  enc_test::recording_handler rec;
  EXPECT_EQ(load_jp_maptb(dir.file("nowhere").c_str(), JP_EUC_TO_UNI), nullptr);
  ASSERT_EQ(rec.list().size(), 1u);
  // The report names the full path of the file that could not be opened.
  EXPECT_EQ(rec.list()[0].message, dir.file("nowhere") + "/jpconv_jis2.tab: cannot open file\n");
  owned.pop_back();  // the failed load pushed a null
  // JP_DETECT names no pair of encodings, so there is no table to build even though the files
  // exist.
  EXPECT_EQ(load_jp_maptb(dir.path.c_str(), JP_DETECT), nullptr);
}

TEST_F(JpTables, BinaryFormRoundTrip) {
  jp_maptb* t = load(JP_SJS_TO_UNI);
  std::string p = dir.file("t.bin");
  FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_EQ(write_bin_jp_map(f, t), 1);
  std::fclose(f);
  f = std::fopen(p.c_str(), "rb");
  jp_own back(read_bin_jp_map(f));
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  // 256 rows of 256 two-byte cells are 131072 bytes. Comparing them from rows[0] relies on the
  // rows lying one after another in a single block.
  EXPECT_EQ(0, std::memcmp(back->table1->rows[0], t->table1->rows[0], 131072));
  ASSERT_NE(back->table2, nullptr);
  EXPECT_EQ(0, std::memcmp(back->table2->rows[0], t->table2->rows[0], 131072));

  enc_test::recording_handler rec;
  std::ifstream in(p, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // The cuts run from an empty file to one that lacks only its last byte; each must give null, not
  // a partly filled table.
  for (size_t cut : {0ul, 6ul, 12ul, 1000ul, all.size() - 1}) {
    std::ofstream(p, std::ios::binary) << all.substr(0, cut);
    f = std::fopen(p.c_str(), "rb");
    EXPECT_EQ(read_bin_jp_map(f), nullptr) << cut;
    std::fclose(f);
  }
  // The empty file comes first, and its missing type word is reported as 0.
  EXPECT_EQ(rec.list()[0].message, "unknown file type (0)\n");
  // A flag word of 5 still announces the secondary table.
  all[8 + 8 + 131072] = 5;
  // The changed byte is at 8 + 8 + 131072 = 131088, right after the cells of the first table, so
  // the reader has to accept flag values other than 1.
  std::ofstream(p, std::ios::binary) << all;
  f = std::fopen(p.c_str(), "rb");
  jp_own five(read_bin_jp_map(f));
  std::fclose(f);
  ASSERT_NE(five, nullptr);
  EXPECT_NE(five->table2, nullptr);
}

TEST_F(JpTables, ShiftJisToUnicode) {
  EXPECT_EQ(to_units(JP_SJS_TO_UNI, "\x82\xA0"), (u16s{0x3042}));
  // 0xB1 is converted alone and does not take the z after it as a second byte.
  EXPECT_EQ(to_units(JP_SJS_TO_UNI, "a\xB1z"), (u16s{'a', 0xFF71, 'z'}));
  EXPECT_EQ(to_units(JP_SJS_TO_UNI, "\x88\xEB"), (u16s{0x3013}));  // a pair that misses: geta
  // One pair known only to the cp932 table: the whole text goes through it.
  EXPECT_EQ(to_units(JP_SJS_TO_UNI, "a\x82\xA0\x87\x40"), (u16s{'a', 0x3042, 0x2460}));
  // A lone first byte at the end is dropped; everything before stays.
  EXPECT_EQ(to_units(JP_SJS_TO_UNI, "ab\x82"), (u16s{'a', 'b'}));
  // Final bytes are kept, tab and line feed alike.
  EXPECT_EQ(to_units(JP_SJS_TO_UNI, "a\t"), (u16s{'a', '\t'}));
  EXPECT_EQ(to_units(JP_SJS_TO_UNI, "a\n"), (u16s{'a', '\n'}));
}

TEST_F(JpTables, EucJpToUnicode) {
  EXPECT_EQ(to_units(JP_EUC_TO_UNI, "\xA4\xA2"), (u16s{0x3042}));
  // The pair is consumed whole and gives one geta mark, not one for each byte.
  EXPECT_EQ(to_units(JP_EUC_TO_UNI, "\x8E\xB1"),
            (u16s{0x3013}));  // half-width kana: not in the tables
  EXPECT_EQ(to_units(JP_EUC_TO_UNI, "\x8F\xB0\xA1x"),
            (u16s{0x3013, 'x'}));  // three-byte JIS X 0212
  // The explicit length keeps the NUL inside the string; built from the literal alone it would end
  // after the a.
  EXPECT_EQ(to_units(JP_EUC_TO_UNI, std::string("a\0b", 3)), (u16s{'a', 0, 'b'}));
  EXPECT_EQ(to_units(JP_EUC_TO_UNI, "x\xA4"), (u16s{'x'}));
}

TEST_F(JpTables, JisToUnicode) {
  // ESC $ B starts two-byte mode, where 0x24 0x22 is looked up as 0x2422; ESC ( B returns to
  // one-byte mode for the a.
  EXPECT_EQ(to_units(JP_JIS_TO_UNI, "\x1B$B\x24\x22\x1B(Ba"), (u16s{0x3042, 'a'}));
  EXPECT_EQ(to_units(JP_JIS_TO_UNI, "\x1B$B\nab"),
            (u16s{'\n', 'a', 'b'}));  // stays in one-byte mode
  EXPECT_EQ(to_units(JP_JIS_TO_UNI, "\x1B(Bxy"), (u16s{'x', 'y'}));
  // 0x7E7E has no row, so it becomes 0x3013, and the pairs before it are unaffected.
  EXPECT_EQ(to_units(JP_JIS_TO_UNI, "\x1B$B\x24\x22\x24\x24\x7E\x7E"),
            (u16s{0x3042, 0x3044, 0x3013}));
  // ESC $ @ selects two-byte mode just as ESC $ B does.
  EXPECT_EQ(to_units(JP_JIS_TO_UNI, "\x1B$@\x24\x22"), (u16s{0x3042}));
  // ESC & @ is skipped without output, and the designation after it still takes effect.
  EXPECT_EQ(to_units(JP_JIS_TO_UNI, "\x1B&@\x1B$B\x24\x22"), (u16s{0x3042}));
  EXPECT_EQ(to_units(JP_JIS_TO_UNI, "a\x1Bzb"),
            (u16s{'a', 'z', 'b'}));  // unknown escape: ESC dropped
  // A NUL inside the counted text: unit 0 and a new segment in one-byte mode.
  EXPECT_EQ(to_units(JP_JIS_TO_UNI, std::string("\x1B$B\x24\x22\0a", 7)), (u16s{0x3042, 0, 'a'}));
}

TEST_F(JpTables, UnicodeToJapanese) {
  // A leading byte order mark is dropped; it does not become a geta mark.
  EXPECT_EQ(from_units(JP_UNI_TO_SJS, {0xFEFF, 0x3042}), "\x82\xA0");
  EXPECT_EQ(from_units(JP_UNI_TO_SJS, {'a', 0x4E02}), "a\x81\xAC");  // a miss: geta
  // Units whose low byte is 0, and Latin-1 units without a mapping, give the
  // geta mark too (a raw byte from 0x80 up would start a pair in the target).
  EXPECT_EQ(from_units(JP_UNI_TO_SJS, {0x3100}), "\x81\xAC");
  EXPECT_EQ(from_units(JP_UNI_TO_EUC, {0xE9, 'x'}),
            "\xA2\xAE"
            "x");
  EXPECT_EQ(from_units(JP_UNI_TO_EUC, {0x3042}), "\xA4\xA2");
  // Escapes are written where the mode changes: one before the kana and one before the b.
  EXPECT_EQ(from_units(JP_UNI_TO_JIS, {'a', 0x3042, 'b'}), "a\x1B$B\x24\x22\x1B(Bb");
  // The geta mark is 0x222E in JIS, which is 0xA2AE in EUC-JP after adding 0x8080. Text that ends
  // in two-byte mode gets no closing ESC ( B.
  EXPECT_EQ(from_units(JP_UNI_TO_JIS, {0x4E02}), "\x1B$B\x22\x2E");
  // Zero-terminated input stops at 0 or 0xFFFF.
  ds_own out(new_d_string(1));
  // 0x3044 has a mapping, so its absence from the output shows that 0xFFFF ended the input.
  const uint16_t z[] = {0x3042, 0xFFFF, 0x3044, 0};
  uni2sjs(out.get(), z, load(JP_UNI_TO_SJS));
  EXPECT_EQ(std::string(out->buf, out->length), "\x82\xA0");
}

TEST_F(JpTables, BetweenJapaneseEncodings) {
  EXPECT_EQ(jp2jp_of(JP_SJS_TO_EUC, "a\x82\xA0"), "a\xA4\xA2");
  EXPECT_EQ(jp2jp_of(JP_SJS_TO_EUC, "\x88\xEB"), "\xA2\xAE");
  EXPECT_EQ(jp2jp_of(JP_EUC_TO_SJS, "\xA4\xA2z"), "\x82\xA0z");
  // The replacement is the geta mark of the target encoding: 0x81AC for Shift-JIS, 0xA2AE for
  // EUC-JP.
  EXPECT_EQ(jp2jp_of(JP_EUC_TO_SJS, "\xA9\xA1"), "\x81\xAC");
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \xA0 escape.
  EXPECT_EQ(jp2jp_of(JP_SJS_TO_JIS,
                     "a\x82\xA0"
                     "b"),
            "a\x1B$B\x24\x22\x1B(Bb");
  EXPECT_EQ(jp2jp_of(JP_EUC_TO_JIS, "\xA4\xA2"), "\x1B$B\x24\x22");
  EXPECT_EQ(jp2jp_of(JP_JIS_TO_EUC, "\x1B$B\x24\x22\x1B(Ba"),
            "\xA4\xA2"
            "a");
  EXPECT_EQ(jp2jp_of(JP_JIS_TO_SJS, "\x1B$B\x24\x22\x7E\x7E"), "\x82\xA0\x81\xAC");
  ds_own out(new_d_string(1));
  EXPECT_EQ(jp2jp(out.get(), "abc", 99, load(JP_SJS_TO_EUC)), 1);  // unknown type: empty output
  EXPECT_EQ(out->length, 0u);
}

// A lone first byte before a NUL used to cut the output back to the last line
// feed; only the incomplete byte is dropped now.
TEST_F(JpTables, LoneLeadByteKeepsTheLine) {
  // The 13 bytes are nine up to the line feed, two letters, the lone 0x82 and the NUL; only 0x82
  // goes, which leaves 12.
  EXPECT_EQ(jp2jp_of(JP_SJS_TO_JIS, std::string("line one\nab\x82\0", 13)),
            std::string("line one\nab\0", 12));
  ds_own out(new_d_string(1));
  // The zero-terminated form meets the same case at the end of its text. The output object is used
  // again below, and each conversion replaces its old content.
  sjs2jis(out.get(), "keep this\x82", load(JP_SJS_TO_JIS));
  EXPECT_EQ(std::string(out->buf, out->length), "keep this");
  euc2jis(out.get(), "keep\xA4\xA2that\xA4", load(JP_EUC_TO_JIS));
  EXPECT_EQ(std::string(out->buf, out->length), "keep\x1B$B\x24\x22\x1B(Bthat");
}

TEST_F(JpTables, WriteJisEscape) {
  ds_own out(new_d_string(1));
  uint64_t pos = 0;
  // Mode 3 writes ESC $ B and mode 1 writes ESC ( B. Each adds three bytes and moves pos on by 3,
  // so two escapes end at 6.
  write_jis_escape(out.get(), &pos, 3);
  write_jis_escape(out.get(), &pos, 2);  // no escape for other modes
  write_jis_escape(out.get(), &pos, 1);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(std::string(out->buf, out->length), "\x1B$B\x1B(B");
}

TEST_F(JpTables, Images) {
  jp_maptb* t = load(JP_SJS_TO_UNI);
  std::string buf_path = dir.file("buf.img"), direct_path = dir.file("direct.img");
  uint64_t size = 0;
  ASSERT_EQ(create_mmapfile_jp_maptb(t, buf_path.c_str(), &size), 1);
  // A 48-byte head, then for each of the two tables 256 row pointers of 8 bytes (2048) and 256
  // rows of 512 bytes: 266288 in all.
  EXPECT_EQ(size, 48u + 2 * (2048u + 256 * 512));
  ASSERT_EQ(create_mmapfile_direct_jp_maptb(t, direct_path.c_str()), 1);
  for (const std::string& p : {buf_path, direct_path}) {
    jp_maptb* m = get_mmap_jp_maptb(p.c_str());
    ASSERT_NE(m, nullptr) << p;
    // The keys cover each case: 0x82A0 is in both tables, 0xB1 in the first only, 0x8740 in the
    // second only and 0x1234 in neither.
    for (uint32_t k : {0x82A0u, 0xB1u, 0x8740u, 0x1234u}) {
      EXPECT_EQ(maptable_get(m->table1, k), maptable_get(t->table1, k));
      EXPECT_EQ(maptable_get(m->table2, k), maptable_get(t->table2, k));
    }
    us_own out(new_d_ustring(1));
    // 0x8740 is found only in the second table, so this also checks that the converter reaches it
    // through the mapped image.
    sjs2uni(out.get(), "\x82\xA0\x87\x40", m);
    EXPECT_EQ(u16s(out->buf, out->buf + out->length), (u16s{0x3042, 0x2460}));
    free_mmap_jp_maptb(m);
  }
  // Without a secondary table; into a caller's pool.
  jp_maptb* e = load(JP_EUC_TO_UNI);
  // The size result is optional. The path can be written again because its earlier mapping was
  // released in the loop.
  ASSERT_EQ(create_mmapfile_jp_maptb(e, buf_path.c_str(), nullptr), 1);
  plmr* pool = new_plmr(4096);
  jp_maptb* m = get_mmap_jp_maptb_with_plmr(buf_path.c_str(), pool);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->table2, nullptr);
  EXPECT_EQ(maptable_get(m->table1, 0xA4A2), 0x3042);
  // Released before the pool, since m was created in the pool's memory.
  free_mmap_jp_maptb(m);
  free_plmr(pool);

  // Truncated and corrupt images are refused.
  enc_test::recording_handler rec;
  std::ifstream in(direct_path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // The cuts fall inside the 48-byte head, inside the 2048 bytes of row pointers after it, and
  // just before the last four cells.
  for (size_t cut : {40ul, 48ul + 2000, all.size() - 8}) {
    std::ofstream(buf_path, std::ios::binary) << all.substr(0, cut);
    EXPECT_EQ(get_mmap_jp_maptb(buf_path.c_str()), nullptr) << cut;
  }
  std::string bad = all;
  // Bytes 32 to 39 belong to the head; the new value names a place 4096 bytes past the end of the
  // image, which must not be followed.
  uint64_t far = all.size() + 4096;
  std::memcpy(&bad[32], &far, 8);
  std::ofstream(buf_path, std::ios::binary) << bad;
  EXPECT_EQ(get_mmap_jp_maptb(buf_path.c_str()), nullptr);
  EXPECT_EQ(get_mmap_jp_maptb(dir.file("missing").c_str()), nullptr);
  // Three cuts, the corrupt head and the missing file make five refusals, and the count expects no
  // fewer reports than that.
  EXPECT_GE(rec.list().size(), 5u);
}

TEST_F(JpTables, MaptableAndTriplet) {
  // A table with three present rows.
  maptable t{};
  // The table only points into this vector, so the vector must stay alive and keep its size while
  // t is in use.
  std::vector<uint16_t> rows(3 * 256);
  for (int i = 0; i < 3; i++) {
    t.rows[10 + i] = rows.data() + 256 * i;
    rows[256 * i + 5] = static_cast<uint16_t>(100 + i);
  }
  // Only present rows take space: 2048 bytes of row pointers and 3 * 512 of cells make 3584.
  EXPECT_EQ(size_maptable_image(&t), 2048u + 3 * 512);
  jp_maptb3 none{};
  EXPECT_EQ(size_jp_maptb3_image(&none), 24u);
  jp_maptb3 r{nullptr, &t, nullptr};
  // Three 8-byte pointers and the one table: 24 + 3584 = 3608. A null table adds nothing.
  EXPECT_EQ(size_jp_maptb3_image(&r), 3608u);

  // Vectors of 64-bit words keep the images aligned for the pointers stored in them; 3608 / 8 is
  // exactly 451.
  std::vector<uint64_t> a(3608 / 8), b(3608 / 8);
  ASSERT_EQ(copy_jp_maptb3_image(a.data(), &r), 3608u);
  std::memcpy(b.data(), a.data(), 3608);
  // The bytes now lie in b but hold pointers made for a, so the old base address is passed along
  // for the pointers to be moved.
  image_reloc rel = make_image_reloc(b.data(), 3608, reinterpret_cast<uintptr_t>(a.data()));
  jp_maptb3* w = offset_pointers_jp_maptb3(b.data(), &rel);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->table1, nullptr);
  // Key (11 << 8) + 5 means row 11, cell 5, which was set to 100 + 1.
  EXPECT_EQ(maptable_get(w->table2, (11 << 8) + 5), 101);
  EXPECT_EQ(maptable_get(w->table2, (12 << 8) + 6), 0);
  // The table goes first because its pointer is read from w.
  mem_free(w->table2);
  mem_free(w);

  std::string p = dir.file("t3.img");
  FILE* f = std::fopen(p.c_str(), "w+b");
  jp_maptb3 r1{&t, nullptr, nullptr};
  ASSERT_EQ(write_jp_maptb3_image(f, &r1), 0);
  std::fclose(f);
  std::ifstream in(p, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  uint64_t f0, f1;
  std::memcpy(&f0, all.data(), 8);
  std::memcpy(&f1, all.data() + 8, 8);
  // The first table starts right after the three 8-byte fields, at 24; an absent table is stored
  // as 0.
  EXPECT_EQ(f0, 24u);
  EXPECT_EQ(f1, 0u);
}

}  // namespace

// The CJK language map's file form: its size, header bytes and every value.
#include "mvdt/japanese_encoding/cjklang.h"

namespace {

TEST(CjkLangmap, WriterLayout) {
  std::vector<uint32_t> values(5 * 65536);
  // The multiplier is odd, so all 327680 products stay distinct in 32 bits and any misplaced cell
  // shows up.
  for (size_t i = 0; i < values.size(); i++) values[i] = static_cast<uint32_t>(i * 2654435761u);
  std::vector<uint32_t*> rows(5 * 256);
  cjk_langmap_tab tab;
  for (int t = 0; t < 5; t++) {
    // The map is reached through two levels of pointers into values and rows, so neither vector
    // may be resized before the file is written.
    for (int r = 0; r < 256; r++) rows[256 * t + r] = values.data() + 65536 * t + 256 * r;
    tab.tables[t] = rows.data() + 256 * t;
  }
  enc_test::scratch_dir d;
  std::string p = d.file("langmap.tab");
  FILE* f = std::fopen(p.c_str(), "wb");
  write_cjk_langmap_tab(f, &tab);
  std::fclose(f);
  std::ifstream in(p, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // 8 header bytes and 5 * 65536 values of 4 bytes: 8 + 1310720.
  ASSERT_EQ(all.size(), 1310728u);
  EXPECT_EQ(all.substr(0, 8), std::string("\xD7\x2B\x4C\x0E\x01\x00\x00\x00", 8));
  // Row b1 of T0..T4 in turn.
  size_t off = 8;
  // The file goes row by row across the tables, while values goes table by table. Row 0 of the
  // second table is at 8 + 1024 = 1032, and row 1 of the first at 8 + 5 * 1024 = 5128.
  for (int b1 = 0; b1 < 256; b1++)
    for (int t = 0; t < 5; t++)
      for (int b2 = 0; b2 < 256; b2++, off += 4) {
        uint32_t v;
        std::memcpy(&v, all.data() + off, 4);
        ASSERT_EQ(v, values[65536 * t + 256 * b1 + b2]);
      }
}

}  // namespace
