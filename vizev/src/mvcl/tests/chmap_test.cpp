// Character-set maps: the text definition, byte maps, dispatch by encoding
// id, positions, conversions between encodings, the file form, and the
// buffer, direct and mapped images (which must convert exactly as the file
// form does).
#include "mvcl/chmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvcl/chmap_build.h"
#include "mvcl/chmap_image.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

using us_own = std::unique_ptr<d_ustring, free_fn<free_d_ustring>>;
using ds_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using di_own = std::unique_ptr<d_int, free_fn<free_d_int>>;
// unique_ptr calls its deleter with the pointer alone, while free_chmap also wants an owner. The 0
// given here frees built and loaded maps; a mapped one, whose owner is -1, needs free_mmap_chmap
// instead.
struct chmap_free {
  void operator()(chmap* m) const { free_chmap(m, 0); }
};
using chmap_own = std::unique_ptr<chmap, chmap_free>;
using u16s = std::vector<uint16_t>;

// Writes a code page definition in the text form that load_txt_byte_map reads. The pair {0x80,
// 0x20AC} becomes "0x80", tab, "0x20AC", and an unmapped 0x81 becomes "0x81", tab, "#UNDEFINED".
// The padded formats matter, because the reader reports shorter numbers as badly formed.
std::string cp_file(const std::vector<std::pair<int, int>>& pairs,
                    const std::vector<int>& unmapped = {}) {
  std::string s = "#\n# test code page\n#\n";
  char line[64];
  for (auto [b, u] : pairs) {
    std::snprintf(line, sizeof line, "0x%02X\t0x%04X\t# x\n", b, u);
    s += line;
  }
  for (int b : unmapped) {
    std::snprintf(line, sizeof line, "0x%02X\t#UNDEFINED\n", b);
    s += line;
  }
  return s;
}

// A small chmap: ISO 8859-1 (the first 256 units), cp1252 with its euro and
// undefined bytes, KOI8-R with two letters, and the Japanese tables from a
// few rows.
class SmallChmap : public ::testing::Test {
 protected:
  // The tables are written first and the definition last, since build_chmap opens the files that
  // the definition names.
  void SetUp() override {
    std::vector<std::pair<int, int>> latin1;
    for (int b = 0; b < 256; b++) latin1.push_back({b, b});
    write("iso1.txt", cp_file(latin1));
    std::vector<std::pair<int, int>> cp1252;
    for (int b = 0; b < 128; b++) cp1252.push_back({b, b});
    cp1252.push_back({0x80, 0x20AC});
    // Bytes 0x82 to 0x9F get no mapping here; five bytes in the range 0x81 to 0x9D are also marked
    // undefined explicitly, and the dispatch test relies on 0x81.
    for (int b = 0xA0; b < 256; b++) cp1252.push_back({b, b});
    write("cp1252.txt", cp_file(cp1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}));
    // Three distant units are enough to give the map a wide span, from 0x41 to 0x430, with large
    // gaps.
    write("koi8r.txt", cp_file({{0x41, 0x41}, {0xC1, 0x0430}, {0xE1, 0x0410}}));
    // The columns are the Shift-JIS code, the JIS code and the UTF-16 unit of one character, so a
    // single file can serve all ten keys below.
    write("jis2.tab", "0x82A0\t0x2422\t0x3042\t#\n0x88EA\t0x3021\t0x4E9C\t#\n");
    write("sjs.tab", "0x82A0\t0x3042\t#\n0x88EA\t0x4E9C\t#\n");
    // The pair 0x8740 appears in this table only, so converting it proves that the second
    // Shift-JIS table is consulted.
    write("cp932.tab", "0x82A0\t0x3042\t#\n0x8740\t0x2460\t#\n");
    std::string def;
    for (const char* k :
         {"EUC_TO_UNI=", "JIS_TO_UNI=", "UNI_TO_EUC=", "UNI_TO_JIS=", "EUC_TO_JIS=", "EUC_TO_SJS=",
          "JIS_TO_EUC=", "JIS_TO_SJS=", "SJS_TO_EUC=", "SJS_TO_JIS="})
      def += std::string(k) + dir.file("jis2.tab") + "\n";
    // This key takes two file names separated by a comma; with one name the table is not built, as
    // DefinitionBuild checks.
    def += "SJS_TO_UNI=" + dir.file("sjs.tab") + "," + dir.file("cp932.tab") + "\n";
    def += "UNI_TO_SJS=" + dir.file("sjs.tab") + "\n";
    def += "ISO_8859_1=" + dir.file("iso1.txt") + "\n";
    def += "CP1252=" + dir.file("cp1252.txt") + "\n";
    def += "KOI8-R=" + dir.file("koi8r.txt") + "\n";
    def += "KOI8-Rx" + dir.file("koi8r.txt") + "\n";  // no '=' right after: ignored
    def += "an ignored line\n";
    write("def.txt", def);
    m.reset(build_chmap(dir.file("def.txt").c_str()));
    ASSERT_NE(m, nullptr);
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // anything reads it.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir.file(name)) << text;
  }
  enc_test::scratch_dir dir;
  chmap_own m;
};

// Converts into a fresh buffer, so a refused text comes back as an empty vector. Pass result to
// tell a refusal (0) from a conversion that succeeded.
u16s to16(const chmap* m, const std::string& bytes, int32_t enc, int* result = nullptr) {
  us_own out(new_d_ustring(1));
  int r = to_utf16_chmap(out.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), enc, m);
  if (result) *result = r;
  return {out->buf, out->buf + out->length};
}
// The units are taken by value so that the terminator can be appended: from_utf16_chmap gets no
// length and stops at 0. A zero unit inside the input would therefore cut the text short.
std::string from16(const chmap* m, u16s units, int32_t enc, int* result = nullptr) {
  units.push_back(0);
  ds_own out(new_d_string(1));
  int r = from_utf16_chmap(out.get(), units.data(), enc, m);
  if (result) *result = r;
  return {out->buf, out->length};
}

TEST_F(SmallChmap, DefinitionBuild) {
  // The array is indexed by the ISO 8859 part number, so part 1 alone needs two slots, with slot 0
  // left null.
  EXPECT_EQ(m->iso_count, 2u);
  ASSERT_NE(m->iso_maps[1], nullptr);
  EXPECT_EQ(m->iso_maps[0], nullptr);
  ASSERT_NE(m->cp_maps[12], nullptr);  // 1252
  // A byte marked undefined is stored as 0, the same value a mapping to U+0000 would have.
  EXPECT_EQ(m->cp_maps[12]->to_unicode[0x81], 0);
  EXPECT_EQ(m->cp_maps[12]->to_unicode[0x80], 0x20AC);
  ASSERT_NE(m->koi8r_map, nullptr);
  EXPECT_EQ(m->koi8r_map->min_code, 0x41u);
  EXPECT_EQ(m->koi8r_map->max_code, 0x430u);
  // The span counts both ends: 0x430 - 0x41 + 1 is 1008 units.
  EXPECT_EQ(m->koi8r_map->span, 0x430u - 0x41 + 1);
  EXPECT_NE(m->sjs_to_uni->table2, nullptr);
  EXPECT_EQ(m->big5, nullptr);

  // Two bytes mapping to one value: from_unicode keeps the later line.
  write("dup.txt", cp_file({{0xA0, 0x00A0}, {0xFF, 0x00A0}}));
  byte_map* d = load_txt_byte_map(dir.file("dup.txt").c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->to_unicode[0xA0], 0xA0);
  EXPECT_EQ(d->to_unicode[0xFF], 0xA0);
  // from_unicode is indexed by the unit less min_code. Both lines map to 0xA0, which is also the
  // minimum, so the shared entry is at index 0.
  EXPECT_EQ(d->from_unicode[0], 0xFF);
  free_byte_map(d, 0);

  enc_test::recording_handler rec;
  // The first line has a byte with one digit, the second a unit with two, so there are two
  // messages. Neither stops the load.
  write("bad.txt", "0x4\t0x0041\n0x42\t0x41\n");
  byte_map* bad = load_txt_byte_map(dir.file("bad.txt").c_str());
  ASSERT_NE(bad, nullptr);
  ASSERT_EQ(rec.list().size(), 2u);
  EXPECT_EQ(rec.list()[0].message, "Incorrect format in 0x4.");
  EXPECT_EQ(bad->min_code, 0u);  // the bad value counts as 0
  free_byte_map(bad, 0);
  // Part 5 comes before part 2, so the array has to keep its larger size when the lower part
  // arrives. The unpadded CP37 draws no message, and the BIG5 file does not exist.
  write("def2.txt", "ISO_8859_5=" + dir.file("iso1.txt") + "\nISO_8859_2=" + dir.file("iso1.txt") +
                        "\nCP37=" + dir.file("iso1.txt") + "\nCP037=" + dir.file("iso1.txt") +
                        "\nSJS_TO_UNI=" + dir.file("sjs.tab") + "\nBIG5=" + dir.file("missing") +
                        "\n");
  chmap_own two(build_chmap(dir.file("def2.txt").c_str()));
  ASSERT_NE(two, nullptr);
  // Highest part 5 plus one gives six slots; only 2 and 5 are filled.
  EXPECT_EQ(two->iso_count, 6u);
  EXPECT_TRUE(two->iso_maps[0] == nullptr && two->iso_maps[1] == nullptr &&
              two->iso_maps[3] == nullptr && two->iso_maps[4] == nullptr);
  EXPECT_NE(two->cp_maps[0], nullptr);  // 037
  EXPECT_EQ(two->sjs_to_uni, nullptr);
  // The recorder still holds the two messages from bad.txt, so this build's messages start at
  // index 2.
  EXPECT_EQ(rec.list()[2].message, "Insufficient file names\n");
  EXPECT_EQ(rec.list()[3].message, dir.file("missing") + ": cannot open file\n");
  // A missing definition file fails the whole build, whereas the missing BIG5 table above was only
  // reported.
  EXPECT_EQ(build_chmap(dir.file("nodef").c_str()), nullptr);
}

TEST_F(SmallChmap, ByteMapsAndDispatch) {
  // Ids used in these tests: 3 is ISO 8859-1, 4 cp1252, 54 KOI8-R, 67 ISO-2022-JP, 75 EUC-JP, 76
  // Shift-JIS and 85 UTF-8.
  EXPECT_EQ(to16(m.get(), "a\xE9", 3), (u16s{'a', 0xE9}));
  EXPECT_EQ(to16(m.get(), "\x80", 4), (u16s{0x20AC}));
  // One byte a code page does not map no longer cuts the text: it becomes
  // U+FFFD and the rest of the document follows.
  EXPECT_EQ(to16(m.get(),
                 "ab\x1F"
                 "cd",
                 54),
            (u16s{0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}));
  // Only 0x42 lacks a mapping, so the characters around it must survive.
  EXPECT_EQ(to16(m.get(),
                 "A\xC1\x42"
                 "A",
                 54),
            (u16s{'A', 0x430, 0xFFFD, 'A'}));
  int r;
  EXPECT_EQ(to16(m.get(), "x\x81y", 4, &r), u16s{});  // cp1252 check refuses the text
  EXPECT_EQ(r, 0);
  // A reused buffer shows what a fresh one cannot: a refused conversion must leave the earlier
  // text in place.
  us_own keep(new_d_ustring(1));
  to_utf16_chmap(keep.get(), "q", 1, 3, m.get());
  EXPECT_EQ(to_utf16_chmap(keep.get(), "x\x81y", 3, 4, m.get()), 0);
  EXPECT_EQ(keep->buf[0], 'q');                                       // output untouched
  EXPECT_EQ(to_utf16_chmap(keep.get(), "x\x81y", 0, 4, m.get()), 1);  // length 0: not examined
  // Towards a code page, an unmapped unit becomes a space: U+4E00 gives 0x20, while the control
  // 0x10 maps to itself and is kept.
  EXPECT_EQ(from16(m.get(), {0x20AC, 0x41, 0x4E00, 0x10}, 4),
            "\x80"
            "A \x10");
  EXPECT_EQ(from16(m.get(), {0x430, 0x3F}, 54), "\xC1 ");  // below min_code or unmapped: space
  // ascii converts to UTF-16 only; ids without a table give 0 both ways.
  EXPECT_EQ(to16(m.get(), "hi", 1, &r), (u16s{'h', 'i'}));
  from16(m.get(), {'h'}, 1, &r);
  EXPECT_EQ(r, 0);
  // Some of these ids are known encodings whose tables this small map lacks, such as 58 (Big5), 59
  // (GB) and 79 (EUC-KR). They must fail with 0, just like the unknown id 1000.
  for (int32_t id : {23, 63, 77, 84, 58, 59, 79, 2, 1000}) {
    to16(m.get(), "hi", id, &r);
    EXPECT_EQ(r, 0) << id;
    from16(m.get(), {'h'}, id, &r);
    EXPECT_EQ(r, 0) << id;
  }
  EXPECT_EQ(to16(m.get(), "\xE4\xB8\xAD", 85), (u16s{0x4E2D}));
  EXPECT_EQ(from16(m.get(), {0x4E2D}, 85), "\xE4\xB8\xAD");
  // The first pair is in both Shift-JIS tables, the second only in cp932.tab.
  EXPECT_EQ(to16(m.get(), "\x82\xA0\x87\x40", 76), (u16s{0x3042, 0x2460}));
  // JIS code 0x2422 with the high bit set in both bytes gives A4 A2 in EUC-JP.
  EXPECT_EQ(from16(m.get(), {0x3042}, 75), "\xA4\xA2");
  // ISO-2022-JP writes the bare pair after ESC $ B, and the expected text ends there, without a
  // return to ASCII.
  EXPECT_EQ(from16(m.get(), {0x3042}, 67), "\x1B$B\x24\x22");
}

TEST_F(SmallChmap, Positions) {
  us_own u(new_d_ustring(1));
  di_own pos(new_d_int(1));
  ASSERT_EQ(touni_map_chmap(u.get(), pos.get(), "a\xC3\xA9", 3, 85, m.get()), 1);
  // One start offset per unit and then the total length: the units begin at bytes 0 and 1, and the
  // text ends at 3.
  EXPECT_EQ(std::vector<int32_t>(pos->data, pos->data + 3), (std::vector<int32_t>{0, 1, 3}));
  {
    enc_test::recording_handler rec;
    // An encoding other than UTF-8 still converts and returns 1; only the positions are given up,
    // with a message.
    ASSERT_EQ(touni_map_chmap(u.get(), pos.get(), "ab", 2, 3, m.get()), 1);
    ASSERT_EQ(rec.list().size(), 1u);
    EXPECT_EQ(rec.list()[0].code, 1u);
    EXPECT_EQ(rec.list()[0].message,
              "Positions can only be returned for UTF-8. Source encoding is 'iso8859-1'");
  }
  ds_own s(new_d_string(1));
  const uint16_t units[] = {0x61, 0x4E2D, 0};
  fromuni_map_chmap(s.get(), pos.get(), units, 85, m.get());
  // In this direction an entry belongs to an output byte and names its source unit: one byte from
  // unit 0, then three from unit 1.
  EXPECT_EQ(std::vector<int32_t>(pos->data, pos->data + 4), (std::vector<int32_t>{0, 1, 1, 1}));
  // The length form takes the two units by count. U+4E2D has no Latin-1 byte and becomes a space
  // that keeps its position, 1.
  fromuni_map_chmap_with_len(s.get(), pos.get(), units, 2, 3, m.get());
  EXPECT_EQ(std::string(s->buf, s->length), "a ");
  EXPECT_EQ(std::vector<int32_t>(pos->data, pos->data + 2), (std::vector<int32_t>{0, 1}));

  // Between encodings with source positions.
  di_own p(new_d_int(1)), e(new_d_int(1)), w1(new_d_int(1)), w2(new_d_int(1));
  // The numbers after the text are the target and then the source encoding; here 3 is ISO 8859-1,
  // not a length.
  ASSERT_EQ(map_map_chmap_with_pos(s.get(), p.get(), e.get(), "a\xC3\xA9", 3, 85, m.get(), w1.get(),
                                   w2.get()),
            1);
  EXPECT_EQ(std::string(s->buf, s->length), "a\xE9");
  EXPECT_EQ(std::vector<int32_t>(p->data, p->data + 2), (std::vector<int32_t>{0, 1}));
  // End positions are inclusive: the last character covers source bytes 1 to 2, so its end is 2.
  EXPECT_EQ(std::vector<int32_t>(e->data, e->data + 2), (std::vector<int32_t>{0, 2}));
  // The direct Latin-1 pair, without end positions.
  ASSERT_EQ(
      map_map_chmap_with_pos(s.get(), p.get(), nullptr, "\xE9", 85, 3, m.get(), w1.get(), w2.get()),
      1);
  EXPECT_EQ(std::string(s->buf, s->length), "\xC3\xA9");
  // Both output bytes come from the single source byte 0.
  EXPECT_EQ(std::vector<int32_t>(p->data, p->data + 2), (std::vector<int32_t>{0, 0}));
  // Work arrays may be left to the call.
  ASSERT_EQ(map_map_chmap_with_len_pos(s.get(), p.get(), nullptr,
                                       "\xD0\xB0"
                                       "A",
                                       3, 54, 85, m.get(), nullptr, nullptr),
            1);
  EXPECT_EQ(std::string(s->buf, s->length),
            "\xC1"
            "A");
  // The two-byte character starts at 0, so the letter after it starts at 2.
  EXPECT_EQ(std::vector<int32_t>(p->data, p->data + 2), (std::vector<int32_t>{0, 2}));
}

TEST_F(SmallChmap, BetweenEncodings) {
  ds_own s(new_d_string(1));
  // Empty text succeeds and must also leave the output empty.
  EXPECT_EQ(map_map_chmap(s.get(), "", 76, 75, m.get()), 1);
  EXPECT_EQ(s->length, 0u);
  EXPECT_EQ(map_map_chmap(s.get(), "caf\xC3\xA9", 3, 85, nullptr), 1);  // no chmap needed
  EXPECT_EQ(std::string(s->buf, s->length), "caf\xE9");
  // cp1252 needs its table, so without a chmap this pair fails, unlike Latin-1 and UTF-8 above.
  EXPECT_EQ(map_map_chmap(s.get(), "x", 4, 3, nullptr), 0);
  // The target is UTF-8 and the source cp1252: 0xE9 becomes C3 A9, and 0x80 goes through U+20AC to
  // E2 82 AC.
  EXPECT_EQ(map_map_chmap(s.get(), "\xE9\x80", 85, 4, m.get()), 1);
  EXPECT_EQ(std::string(s->buf, s->length), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(map_map_chmap(s.get(), "\x82\xA0", 75, 76, m.get()),
            1);  // Japanese pairs convert directly
  EXPECT_EQ(std::string(s->buf, s->length), "\xA4\xA2");
  EXPECT_EQ(map_map_chmap(s.get(), "\xA4\xA2", 85, 75, m.get()), 1);
  EXPECT_EQ(std::string(s->buf, s->length), "\xE3\x81\x82");
  {
    enc_test::recording_handler rec;
    // With equal encodings the bytes are copied unchanged and the call still returns 1, but it
    // leaves a message.
    EXPECT_EQ(map_map_chmap_with_len(s.get(), "ab\xE9", 3, 3, 3, m.get()), 1);
    EXPECT_EQ(std::string(s->buf, s->length), "ab\xE9");
    ASSERT_EQ(rec.list().size(), 1u);
    EXPECT_EQ(rec.list()[0].message, "Source and target encodings are the same");
  }
  EXPECT_EQ(map_map_chmap(s.get(), "x", 4, 84, m.get()), 0);
}

// Converts a sample of texts in every served direction; the answers of two
// chmaps must be identical.
std::vector<std::string> conversions(const chmap* m) {
  std::vector<std::string> out;
  // The fixed seed gives every call the same inputs in the same order, which makes the returned
  // lists comparable entry by entry.
  std::mt19937 rng(3);
  us_own u(new_d_ustring(1));
  ds_own s(new_d_string(1));
  for (int32_t enc : {3, 4, 54, 67, 75, 76, 58, 59, 79, 85, 5, 11}) {
    for (int t = 0; t < 40; t++) {
      std::string bytes;
      // Values run from 1 to 255, so no zero byte occurs in the text.
      for (int i = 0; i < 12; i++) bytes.push_back(static_cast<char>(1 + rng() % 255));
      int r = to_utf16_chmap(u.get(), bytes.data(), 12, enc, m);
      // The result code is stored with the text because a refusal may leave the buffer as the
      // previous conversion filled it. The units are stored as raw bytes, two for each.
      out.push_back(std::to_string(r) + ":" +
                    std::string(reinterpret_cast<char*>(u->buf), 2 * u->length));
      std::vector<uint16_t> units;
      // Values run from 1 to 0x9FFF, which keeps out both the terminator and the surrogates from
      // 0xD800 up.
      for (int i = 0; i < 8; i++) units.push_back(static_cast<uint16_t>(1 + rng() % 0x9FFF));
      units.push_back(0);
      r = from_utf16_chmap(s.get(), units.data(), enc, m);
      out.push_back(std::to_string(r) + ":" + std::string(s->buf, s->length));
    }
  }
  return out;
}

TEST_F(SmallChmap, FileAndImagesConvertAlike) {
  enc_test::recording_handler rec;  // the small chmap lacks the Chinese and Korean tables
  // The file form insists on the BIG5 table, while the images below accept a map without it.
  EXPECT_EQ(save_chmap(dir.file("small.bin").c_str(), m.get()), 0);
  EXPECT_EQ(rec.list().back().message, "Cannot write a chmap without its BIG5 table\n");

  std::vector<std::string> want = conversions(m.get());
  std::string buf = dir.file("buf.img"), direct = dir.file("direct.img");
  uint64_t size = 0;
  ASSERT_EQ(create_mmapfile_chmap(m.get(), buf.c_str(), &size), 1);
  EXPECT_EQ(size, size_chmap_image(m.get()));
  ASSERT_EQ(create_mmapfile_direct_chmap(m.get(), direct.c_str()), 1);
  for (const std::string& p : {buf, direct}) {
    chmap* w = get_mmap_chmap(p.c_str());
    ASSERT_NE(w, nullptr) << p;
    EXPECT_EQ(w->owner, -1);
    EXPECT_EQ(conversions(w), want) << p;
    free_chmap(w, 0);  // another owner: nothing happens
    free_mmap_chmap(w);
  }
  // The two forms have the same length; their pointer words differ by the
  // buffer address.
  std::ifstream a(buf, std::ios::binary), b(direct, std::ios::binary);
  std::string ab((std::istreambuf_iterator<char>(a)), {}),
      db((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(ab.size(), db.size());
  uint64_t base;
  // The word at byte 8 of the buffer image is the address it was built for. The direct image
  // stores offsets from its own start, so taking that address from a buffer pointer must give the
  // direct one.
  std::memcpy(&base, ab.data() + 8, 8);
  uint64_t p1, p2;
  std::memcpy(&p1, ab.data() + 40, 8);
  std::memcpy(&p2, db.data() + 40, 8);
  EXPECT_EQ(p1 - base, p2);

  // A copy moved to another address, wrapped on the heap.
  std::vector<uint64_t> img(size / 8), moved(size / 8);
  ASSERT_EQ(copy_chmap_image(img.data(), m.get()), size);
  std::memcpy(moved.data(), img.data(), size);
  // The copied pointers still refer to img, so the relocation is given the old address along with
  // the new one.
  image_reloc r = make_image_reloc(moved.data(), size, reinterpret_cast<uintptr_t>(img.data()));
  chmap* heap = offset_pointers_chmap(moved.data(), &r);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(conversions(heap), want);
  // Only the wrapper is released here; the image bytes belong to the vector.
  free_wrapped_chmap(heap);
  // Mapped at the very address it was built for: distance 0.
  image_reloc same = make_image_reloc(img.data(), size, reinterpret_cast<uintptr_t>(img.data()));
  chmap* at_home = offset_pointers_chmap(img.data(), &same);
  ASSERT_NE(at_home, nullptr);
  const char* lo = reinterpret_cast<const char*>(img.data());
  const char* tu = reinterpret_cast<const char*>(at_home->koi8r_map->to_unicode);
  EXPECT_TRUE(tu >= lo && tu < lo + size);  // pointers left as stored
  EXPECT_EQ(conversions(at_home), want);
  free_wrapped_chmap(at_home);

  // The spare slot and a sparse ISO array travel like the other maps.
  {
    chmap_own sparse(new_chmap());
    sparse->spare_map = load_txt_byte_map(dir.file("koi8r.txt").c_str());
    sparse->iso_count = 3;
    // The zeroed array leaves slots 0 and 2 null. It comes from mem_calloc because free_chmap will
    // release it with the map.
    sparse->iso_maps = static_cast<byte_map**>(mem_calloc(3 * sizeof(byte_map*)));
    sparse->iso_maps[1] = load_txt_byte_map(dir.file("iso1.txt").c_str());
    std::string sp = dir.file("sparse.img");
    ASSERT_EQ(create_mmapfile_direct_chmap(sparse.get(), sp.c_str()), 1);
    std::ifstream si(sp, std::ios::binary);
    std::string sb((std::istreambuf_iterator<char>(si)), {});
    uint64_t arr, w0, w1, w2;
    // Byte 168 holds the position of the ISO array. In a direct image that is an offset from the
    // start, so it can index the file's bytes as it stands. Absent maps must stay 0 and not turn
    // into offsets.
    std::memcpy(&arr, sb.data() + 168, 8);
    std::memcpy(&w0, sb.data() + arr, 8);
    std::memcpy(&w1, sb.data() + arr + 8, 8);
    std::memcpy(&w2, sb.data() + arr + 16, 8);
    EXPECT_EQ(w0, 0u);
    EXPECT_NE(w1, 0u);
    EXPECT_EQ(w2, 0u);
    chmap* w = get_mmap_chmap(sp.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->spare_map, nullptr);
    EXPECT_EQ(w->spare_map->to_unicode[0xC1], 0x430);
    EXPECT_EQ(to16(w, "a\xE9", 3), (u16s{'a', 0xE9}));
    free_mmap_chmap(w);
  }

  // A byte map alone: without from_unicode it images as 584 bytes.
  byte_map lone = *m->koi8r_map;
  lone.from_unicode = nullptr;
  EXPECT_EQ(size_byte_map_image(&lone), 584u);
  ASSERT_EQ(create_mmapfile_direct_byte_map(m->koi8r_map, dir.file("bm.img").c_str()), 1);
  byte_map* bm = get_mmap_byte_map(dir.file("bm.img").c_str());
  ASSERT_NE(bm, nullptr);
  us_own u(new_d_ustring(1));
  touni_byte_map(u.get(), "\xC1", bm);
  EXPECT_EQ(u->buf[0], 0x430);
  free_mmap_byte_map(bm);

  // Truncated or corrupt images are refused.
  size_t refusals = rec.list().size();
  for (size_t cut : {100ul, 600ul, db.size() / 2, db.size() - 8}) {
    std::ofstream(dir.file("cut.img"), std::ios::binary) << db.substr(0, cut);
    EXPECT_EQ(get_mmap_chmap(dir.file("cut.img").c_str()), nullptr) << cut;
  }
  std::string bad = db;
  uint32_t huge = 100000;
  std::memcpy(&bad[160], &huge, 4);  // iso_count far beyond the array
  std::ofstream(dir.file("bad.img"), std::ios::binary) << bad;
  EXPECT_EQ(get_mmap_chmap(dir.file("bad.img").c_str()), nullptr);
  // Starting again from the intact image leaves the misaligned pointer as the only damage.
  bad = db;
  uint64_t wild = 3;  // misaligned record pointer
  std::memcpy(&bad[504], &wild, 8);
  std::ofstream(dir.file("bad.img"), std::ios::binary) << bad;
  EXPECT_EQ(get_mmap_chmap(dir.file("bad.img").c_str()), nullptr);
  // Four truncated and two corrupt images were tried, and a refusal must leave at least one
  // message: 4 + 2 = 6.
  EXPECT_GE(rec.list().size(), refusals + 6);
}

TEST_F(SmallChmap, StreamFormRefusals) {
  enc_test::recording_handler rec;
  std::string p = dir.file("x.bin");
  // The explicit length is needed because the text contains zero bytes; without it the string
  // would end after the first byte.
  std::ofstream(p, std::ios::binary) << std::string("\x6A\0\0\0\x01\0\0\0", 8);
  EXPECT_EQ(load_chmap(p.c_str()), nullptr);
  EXPECT_EQ(rec.list().back().message, "Unknown file type in " + p + ".");
  EXPECT_EQ(load_chmap(dir.file("none").c_str()), nullptr);
  EXPECT_EQ(rec.list().back().message, "Unable to open " + dir.file("none") + ".");
  FILE* f = std::fopen(p.c_str(), "wb");
  // The type is right this time, so the version 7 after it is what gets refused.
  write_u32(f, CHMAP_TYPE);
  write_u32(f, 7);
  std::fclose(f);
  f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(read_chmap(f), nullptr);
  std::fclose(f);
  EXPECT_EQ(rec.list().back().message, "Unknown version (7)\n");
  // A byte map with a marker and an inconsistent span.
  f = std::fopen(p.c_str(), "wb");
  write_u32(f, BYTE_MAP_TYPE);
  write_u32(f, 1);
  for (int i = 0; i < 256; i++) write_u16(f, i);
  // A valid map has a span of max_code - min_code + 1, and 10, 5 and 1000 cannot satisfy that in
  // any order.
  write_u32(f, 10);
  write_u32(f, 5);
  write_u32(f, 1000);
  std::fclose(f);
  f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(read_byte_map(f), nullptr);
  std::fclose(f);
  EXPECT_EQ(rec.list().back().message, "Incorrect file type.");
}

}  // namespace

// A file cut right after a map's marker list must not load with the maps
// that were cut off silently taken as absent.
TEST_F(SmallChmap, TruncatedMarkerListIsRefused) {
  enc_test::recording_handler rec;
  // save_chmap refuses a map without these tables, so zeroed ones stand in as empty tables. They
  // stay in the fixture's map and are released with it.
  for (auto** t :
       {reinterpret_cast<cjk_code_tab**>(&m->big5), reinterpret_cast<cjk_code_tab**>(&m->gb),
        reinterpret_cast<cjk_code_tab**>(&m->ksc)})
    *t = static_cast<cjk_code_tab*>(mem_calloc(sizeof(cjk_code_tab)));
  byte_map* koi8r = m->koi8r_map;  // absent: the file ends with an absent marker
  m->koi8r_map = nullptr;
  std::string p = dir.file("whole.bin");
  const int saved = save_chmap(p.c_str(), m.get());
  // Put back before the assertion, which leaves the test on failure; otherwise the byte map would
  // have no owner.
  m->koi8r_map = koi8r;
  ASSERT_EQ(saved, 1);
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 4u);
  chmap_own whole(load_chmap(p.c_str()));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->koi8r_map, nullptr);
  // Dropping the last four bytes removes exactly the KOI8-R marker, so what remains is well formed
  // up to the cut.
  std::ofstream(dir.file("cut.bin"), std::ios::binary) << bytes.substr(0, bytes.size() - 4);
  EXPECT_EQ(load_chmap(dir.file("cut.bin").c_str()), nullptr);
  std::string bad = bytes;
  // The marker is stored with its low byte first, so this changes its value to something other
  // than the two known markers.
  bad[bad.size() - 4] = 7;  // neither the absent nor the map marker
  std::ofstream(dir.file("bad.bin"), std::ios::binary) << bad;
  EXPECT_EQ(load_chmap(dir.file("bad.bin").c_str()), nullptr);
}
