/*
 * Checks the character-set tokenizer from building its byte table or automaton through scanning,
 * saving and relocating. Tokenizers come from bracket descriptions, character files or the default
 * table, and their tokens are compared as strings with literal results or with a simple reference
 * split. The storage tests send the same tokenizer through an object file, a memory image or a
 * stream and expect the same tokens from the rebuilt one. Relocation needs the address the image
 * was made for as well as the one it lies at now, and objects rebuilt from images are released
 * through their own free_mapped slot.
 */
#include "mvtkzo/charset_tkize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../mvfs/tests/fso_test_files.h"
#include "mvstd/mmap_image.h"
#include "mvstd/options.h"
#include "mvstd/plmr.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/image_checks.h"
#include "testing/recording_handler.h"
#include "tkzo_test_util.h"

using fso_test::scratch_dir;
using tkzo_test::dump;
using tkzo_test::texts;
using tkzo_test::tokenizer_own;

namespace {

// Reference split of the table scan: maximal runs of bytes in the set or
// at/above 0x80.
std::string reference_split(const uint8_t* table, const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    auto in = [&](size_t k) {
      // The cast comes first because plain char may be signed: byte 0xC3 would otherwise become a
      // negative index.
      uint8_t b = static_cast<uint8_t>(s[k]);
      return b >= 0x80 || table[b] != 0;
    };
    if (!in(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && in(j)) ++j;
    // Runs are never empty, so an empty out means that no run has been added yet. With letters in
    // the table, "ab, c" gives "ab|c", with no bar at either end.
    if (!out.empty()) out += "|";
    out += s.substr(i, j - i);
    i = j;
  }
  return out;
}

TEST(CharsetTkize, SplitsOnTheTable) {
  tokenizer_own t(new_from_charset_tokenizer_o("[A-Za-z0-9]"));
  ASSERT_TRUE(t);
  // Offsets are inclusive byte positions: "cd9" fills bytes 4 to 6. The w number counts tokens, so
  // the dropped comma and blank leave no gap in it.
  EXPECT_EQ(dump(t.get(), "ab, cd9"), "ab 0-1 w0 t0 c0\ncd9 4-6 w1 t0 c0\n");
  // Bytes of 0x80 and above belong to tokens whatever the table says.
  EXPECT_EQ(texts(t.get(), "caf\xC3\xA9, na\xC3\xAFve!"), "caf\xC3\xA9|na\xC3\xAFve");
  EXPECT_EQ(texts(t.get(), ""), "");
  EXPECT_EQ(texts(t.get(), ",,, "), "");
}

TEST(CharsetTkize, AgreesWithTheReferenceOnRandomTexts) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(117);
  for (const char* description : {"[A-Za-z0-9]", "[^ ,.]", "[a-c\\x80-\\xff]", "[\\w]"}) {
    tokenizer_own t(new_from_charset_tokenizer_o(description));
    ASSERT_TRUE(t);
    // The reference uses the tokenizer's own table, so this test compares the scanning alone; how
    // a description becomes a table is not judged here.
    const uint8_t* table = static_cast<charset_tkize*>(t->impl)->table;
    for (int round = 0; round < 300; ++round) {
      std::string s;
      // Lengths run from 0 to 29, so empty texts occur too. Byte values run from 1 to 255: a NUL
      // would end a C string early, while reference_split goes by size().
      for (int n = rng() % 30; n > 0; --n) s += static_cast<char>(1 + rng() % 255);
      EXPECT_EQ(texts(t.get(), s), reference_split(table, s)) << description;
    }
  }
}

TEST(CharsetTkize, CharacterFiles) {
  scratch_dir dir;
  vizev_testing::recording_handler rec;
  // With a NOTALPHA header, each line removes a byte.
  charset_tkize* c = init_from_file_fcharset_tkize(dir.file("n.txt", "x NOTALPHA\n&32\n").c_str());
  ASSERT_NE(c, nullptr);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(c->table[b] != 0, b != 32) << b;
  free_charset_tkize(c, 0);
  // Any other header makes the lines add bytes to an empty set, and the header itself adds none.
  // "&66" names 'B' by its decimal value; "&999" fits no byte and is dropped without a message.
  c = init_from_file_fcharset_tkize(dir.file("a.txt", "letters\na\n&66\n&999\n").c_str());
  ASSERT_NE(c, nullptr);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(c->table[b] != 0, b == 'a' || b == 'B') << b;
  free_charset_tkize(c, 0);
  // This reader takes no header: the first byte of each line counts, the first line included, and
  // an empty line adds nothing.
  c = init_from_fcharset_tkize(dir.file("f.txt", "abc\n\nxyz\n").c_str());
  ASSERT_NE(c, nullptr);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(c->table[b] != 0, b == 'a' || b == 'x') << b;
  free_charset_tkize(c, 0);
  // Must stand before the missing file is tried, since that raises the first message.
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(init_from_fcharset_tkize((dir.path() + "/none").c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open " + dir.path() + "/none."));
}

TEST(CharsetTkize, Utf8CharacterFile) {
  scratch_dir dir;
  charset_tkize* c = init_from_file_charset_utf8_tkize(
      dir.file("u.txt", "# separators and own tokens\n20,0\n2c,1\n\nc2 a0,0\ne2 80 94,7\nzz\n")
          .c_str());
  ASSERT_NE(c, nullptr);
  tokenizer_own t(wrap_charset_tkize(c));
  // Unlike a plain table split, the comma listed with 1 comes out as token 1, while the blank
  // listed with 0 only separates.
  EXPECT_EQ(dump(t.get(), "ab, cd"), "ab 0-1 w0 t0 c0\n, 2-2 w1 t0 c0\ncd 4-5 w2 t0 c0\n");
  // A no-break space separates, an em dash is a token, other bytes join.
  EXPECT_EQ(texts(t.get(), "x\xC2\xA0y\xE2\x80\x94z!"), "x|y|\xE2\x80\x94|z!");
  // An incomplete listed character stays in the token.
  EXPECT_EQ(texts(t.get(), "\xC2q \xC2"), "\xC2q|\xC2");

  // Round trip through a tokenizer-object file keeps the automaton.
  std::string path = dir.path() + "/u.tkzo";
  ASSERT_EQ(save_tokenizer_o(path.c_str(), t.get()), 1);
  tokenizer_own back(load_tokenizer_o(path.c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(dump(back.get(), "ab, cd x\xC2\xA0y"), dump(t.get(), "ab, cd x\xC2\xA0y"));

  // Its image, made in memory and written to a stream, tokenizes alike from
  // anywhere, and passes the image checks.
  const std::vector<std::string> samples = {"ab, cd x\xC2\xA0y", "x\xC2\xA0y\xE2\x80\x94z!",
                                            "\xC2q \xC2", ""};
  auto all_texts = [&](tokenizer_o* x) {
    std::string out;
    // The "#" closes each sample, so a token that moved from one text to the next would change the
    // result, and the empty sample still leaves its mark.
    for (const std::string& s : samples) out += dump(x, s.c_str()) + "#";
    return out;
  };
  const std::string expect = all_texts(t.get());
  const uint64_t n = size_image_tokenizer_o(t.get());
  ASSERT_GT(n, 208u);
  // Words of 64 bits give the image 8-byte alignment. The division counts on n being a multiple of
  // 8.
  std::vector<uint64_t> laid(n / 8);
  ASSERT_EQ(copy_image_tokenizer_o(laid.data(), t.get()), n);
  image_checks::expect_sound(
      laid, n,
      [](const void* at, const image_reloc* r) { return offset_pointers_tokenizer_o(at, r); },
      all_texts, [](tokenizer_o* x) { x->free_mapped(x); }, expect);
  plmr* pool = new_plmr(1024);
  // The last argument is the address the image was made for. Here it is where the image still
  // lies, so nothing has moved.
  const image_reloc pr = make_image_reloc(laid.data(), n, reinterpret_cast<uint64_t>(laid.data()));
  tokenizer_o* pooled = offset_pointers_tokenizer_o_with_plmr(laid.data(), &pr, pool);
  ASSERT_NE(pooled, nullptr);
  EXPECT_EQ(all_texts(pooled), expect);
  // The object was built in the pool, so it is released while the pool still exists.
  pooled->free_mapped(pooled);
  free_plmr(pool);
  FILE* f = tmpfile();
  ASSERT_EQ(fwrite("12345678", 1, 8, f), 8u);  // the image starts at offset 8
  ASSERT_EQ(serialize_to_file_tokenizer_o(f, t.get()), n);
  std::vector<uint64_t> file(n / 8 + 1);
  rewind(f);
  ASSERT_EQ(fread(file.data(), 1, n + 8, f), n + 8);
  fclose(f);
  // Base 0 fits pointers stored as file offsets. The range therefore covers the whole file with
  // its 8 leading bytes, and the image itself begins at file[1].
  const image_reloc fr = make_image_reloc(file.data(), n + 8, 0);
  tokenizer_o* m = offset_pointers_tokenizer_o(&file[1], &fr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(all_texts(m), expect);
  m->free_mapped(m);
}

TEST(CharsetTkize, BinaryVersions) {
  scratch_dir dir;
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z]"));
  for (uint32_t date : {0u, 20050101u}) {
    set_compatibility_date(date);
    std::string path = dir.path() + "/c.tkzo";
    int saved = save_tokenizer_o(path.c_str(), t.get());
    // The date is a global setting. It is put back before the assertion, because a failing ASSERT
    // leaves the test at once and would keep the old date for later tests.
    set_compatibility_date(0);
    ASSERT_EQ(saved, 1);
    FILE* f = fopen(path.c_str(), "rb");
    uint8_t head[20];
    ASSERT_EQ(fread(head, 1, 20, f), 20u);
    fclose(f);
    const uint8_t expected[16] = {1,    0,    0,    0, 0xC9, 0x61, 0x87, 0,
                                  0x2B, 0x8E, 0x3A, 0, 0x2B, 0x8E, 0x3A, 0};
    EXPECT_EQ(std::memcmp(head, expected, 16), 0);
    // The version follows the section's type word, the same four bytes that ReaderRefusals feeds
    // to the reader. A compatibility date of 20050101 selects version 1, no date version 2.
    EXPECT_EQ(head[16], date == 0 ? 2 : 1);
    tokenizer_own back(load_tokenizer_o(path.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(texts(back.get(), "ab1cd"), "ab|cd");
  }
}

TEST(CharsetTkize, ReaderRefusals) {
  vizev_testing::recording_handler rec;
  auto read = [](const std::vector<uint8_t>& bytes) {
    FILE* f = tmpfile();
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda returns a
    // pointer.
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    rewind(f);
    charset_tkize* c = read_charset_tkize(f);
    fclose(f);
    return c;
  };
  EXPECT_EQ(read({1, 2, 3, 4}), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown type"));
  EXPECT_EQ(read({0x2B, 0x8E, 0x3A, 0, 3, 0, 0, 0}), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown object version."));
  // Truncated table, and neither table nor automaton.
  EXPECT_EQ(read({0x2B, 0x8E, 0x3A, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'a'}), nullptr);
  EXPECT_EQ(read({0x2B, 0x8E, 0x3A, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xE1, 0xF5, 0x05}), nullptr);
  EXPECT_EQ(rec.count(MV_ERROR), 4u);
}

TEST(CharsetTkize, ImagesRelocateAndRefuseBadOffsets) {
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z0-9]"));
  uint64_t n = size_image_tokenizer_o(t.get());
  ASSERT_EQ(n, 464u);
  std::vector<uint64_t> memory(n / 8 + 1);
  ASSERT_EQ(copy_image_tokenizer_o(memory.data(), t.get()), n);
  // Move the image and rebuild it from its new place.
  std::vector<uint64_t> moved(memory);
  image_reloc r = make_image_reloc(moved.data(), n, reinterpret_cast<uint64_t>(memory.data()));
  // Clearing the old place exposes a pointer that was not relocated: it would find a table of
  // zeros, and "ab, 9c!" would give no tokens. The size stays the same, so memory.data() remains
  // the address r was made with.
  memory.assign(memory.size(), 0);
  tokenizer_o* m = offset_pointers_tokenizer_o(moved.data(), &r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->owner, -1);
  EXPECT_EQ(texts(m, "ab, 9c!"), "ab|9c");
  free_tokenizer_o(m, 0);  // a mapped object ignores free
  m->free_mapped(m);

  // In a pool.
  plmr* pool = new_plmr(1024);
  // Uses moved and r a second time, which counts on the first rebuild having left the stored
  // pointers as they were.
  m = offset_pointers_tokenizer_o_with_plmr(moved.data(), &r, pool);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(texts(m, "x y"), "x|y");
  m->free_mapped(m);
  free_plmr(pool);

  // A table pointer outside the image is refused.
  vizev_testing::recording_handler rec;
  std::vector<uint64_t> bad(moved);
  // The table pointer lies at byte 184, word 23. Adding 4096 carries it past the end of the
  // 464-byte image.
  bad[(176 + 8) / 8] += 4096;
  const image_reloc rb = make_image_reloc(bad.data(), n, reinterpret_cast<uint64_t>(memory.data()));
  EXPECT_EQ(offset_pointers_tokenizer_o(bad.data(), &rb), nullptr);
  // So is a truncated image and a kind without images.
  image_reloc shorter =
      make_image_reloc(moved.data(), 300, reinterpret_cast<uint64_t>(memory.data()));
  EXPECT_EQ(offset_pointers_tokenizer_o(moved.data(), &shorter), nullptr);
  // Restores the good pointer so that only the kind is wrong. The vectors have equal sizes, so bad
  // keeps its buffer and rb still describes it.
  bad = moved;
  reinterpret_cast<tokenizer_o*>(bad.data())->kind = GRAM_TOKENIZER_KIND;
  EXPECT_EQ(offset_pointers_tokenizer_o(bad.data(), &rb), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unrecognized tokenizer type -- cannot offset pointers"));
  EXPECT_EQ(rec.count(MV_ERROR), 3u);
}

TEST(CharsetTkize, SerializedImageMapsBack) {
  tokenizer_own t(new_from_charset_tokenizer_o("[a-z]"));
  FILE* f = tmpfile();
  ASSERT_EQ(fwrite("12345678", 1, 8, f), 8u);  // the image starts at offset 8
  ASSERT_EQ(serialize_to_file_tokenizer_o(f, t.get()), 464u);
  // 8 leading bytes and 464 of image make 472, or 59 words.
  std::vector<uint64_t> file(472 / 8);
  rewind(f);
  ASSERT_EQ(fread(file.data(), 1, 472, f), 472u);
  fclose(f);
  image_reloc r = make_image_reloc(file.data(), 472, 0);
  tokenizer_o* m = offset_pointers_tokenizer_o(&file[1], &r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(texts(m, "hi there"), "hi|there");
  m->free_mapped(m);
}

TEST(CharsetTkize, DefaultTable) {
  charset_tkize* c = default_charset_tkize();
  int n = 0;
  for (int b = 0; b < 256; ++b) n += c->table[b] ? 1 : 0;
  // 62 is 26 + 26 + 10, as many as the ASCII letters and digits; 128 is the number of bytes from
  // 0x80 to 0xFF. Only the total is compared.
  EXPECT_EQ(n, 62 + 128);
  free_charset_tkize(c, 0);
}

}  // namespace
