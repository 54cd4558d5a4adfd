// The Unicode character database: every code against an independent reading
// of UnicodeData.txt, the documented facts, write and load, the build-time
// file, damaged files and the \u escapes.
#include "mvuni/unicode_db.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvuni/lltab.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

const char kData[] = "/usr/share/unicode/UnicodeData.txt";

// Frees under owner 0, so it suits databases that were built or loaded, as in these tests.
struct db_del {
  void operator()(unicode_db* d) const { free_unicode_db(d, 0); }
};
using db_own = std::unique_ptr<unicode_db, db_del>;

// What the data file says about one code.
struct entry {
  // The defaults describe a code that the data file does not list: category XX, class 0 and no
  // mappings.
  std::string cat = "XX";
  int ccc = 0;
  uint16_t upper = 0, lower = 0, title = 0;
  std::vector<uint16_t> decomposition;  // canonical only
};

// Reads the file the plain way: split on ';', fill First/Last ranges.
std::vector<entry> reference() {
  std::vector<entry> ref(65536);
  std::ifstream in(kData);
  std::string line;
  long first = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, ';')) f.push_back(x);
    while (f.size() < 15) f.push_back("");
    long code = std::stol(f[0], nullptr, 16);
    // The database covers 16-bit codes, and a larger one would also index past the end of ref.
    if (code > 0xFFFF) continue;
    entry& e = ref[code];
    e.cat = f[2];
    e.ccc = std::stoi(f[3]);
    if (!f[12].empty()) e.upper = static_cast<uint16_t>(std::stol(f[12], nullptr, 16));
    if (!f[13].empty()) e.lower = static_cast<uint16_t>(std::stol(f[13], nullptr, 16));
    if (!f[14].empty()) e.title = static_cast<uint16_t>(std::stol(f[14], nullptr, 16));
    // A leading < opens a tag such as <noBreak>, which marks a compatibility decomposition. Those
    // are left out.
    if (!f[5].empty() && f[5][0] != '<') {
      std::stringstream ds(f[5]);
      std::string d;
      // A code beyond the plane ends the list (the database holds 16-bit codes).
      while (ds >> d && d.size() == 4)
        e.decomposition.push_back(static_cast<uint16_t>(std::stol(d, nullptr, 16)));
    }
    if (f[1].find(", First>") != std::string::npos) first = code;
    // A range is given as two rows, such as D800 for First and DB7F for Last. Both ends were
    // filled from their own rows, so only the codes between them are set here, with category and
    // class but no mappings.
    if (f[1].find(", Last>") != std::string::npos && first >= 0) {
      for (long k = first + 1; k < code; k++) ref[k].cat = e.cat, ref[k].ccc = e.ccc;
      first = -1;
    }
  }
  return ref;
}

// Follows the index of c into the shared store and collects codes up to the terminating 0. Having
// no decomposition shows as 0 when the index page is absent and as LLTAB_ABSENT when the page
// exists but the entry is unset, so both must be tested. Position 0 can therefore not be the start
// of a real entry.
std::vector<uint16_t> decomposition_of(const unicode_db* db, uint32_t c) {
  std::vector<uint16_t> out;
  uint32_t at = get_lltab(c, db->decomp_index);
  if (at == 0 || at == LLTAB_ABSENT) return out;
  for (uint32_t i = at; i < db->decomp_length && db->decomp_store[i]; i++)
    out.push_back(db->decomp_store[i]);
  return out;
}

// Derives the composition pairs and second-code flags from the reference and then compares every
// code. A failed ASSERT leaves only this function, so the calling test carries on after it.
void expect_matches(const unicode_db* db, const std::vector<entry>& ref) {
  std::map<std::pair<uint16_t, uint16_t>, uint16_t> pairs;
  std::vector<uint8_t> second(65536);
  for (uint32_t c = 0; c < 65536; c++) {
    // Only decompositions of exactly two codes form a pair. For U+00C0 the pair (0x41, 0x300)
    // leads to 0xC0 and flags 0x300 as a possible second code.
    if (ref[c].decomposition.size() == 2) {
      pairs[{ref[c].decomposition[0], ref[c].decomposition[1]}] = static_cast<uint16_t>(c);
      second[ref[c].decomposition[1]] = 1;
    }
  }
  for (uint32_t c = 0; c < 65536; c++) {
    const entry& e = ref[c];
    // Takes exactly two characters from the returned pointer, so no terminator after them is
    // relied on.
    ASSERT_EQ(std::string(category_unicode_db(c, db), 2), e.cat) << std::hex << c;
    ASSERT_EQ(db->classes[c], e.ccc) << std::hex << c;
    ASSERT_EQ(upper_unicode_db(c, db), e.upper) << std::hex << c;
    ASSERT_EQ(lower_unicode_db(c, db), e.lower) << std::hex << c;
    ASSERT_EQ(db->title[c], e.title) << std::hex << c;
    ASSERT_EQ(decomposition_of(db, c), e.decomposition) << std::hex << c;
    ASSERT_EQ(db->second_flags[c], second[c]) << std::hex << c;
    // Predicates agree with the letters.
    ASSERT_EQ(is_letter_unicode_db(c, db), e.cat[0] == 'L' ? 1 : 0);
    ASSERT_EQ(is_punctuation_unicode_db(c, db), e.cat[0] == 'P' ? 1 : 0);
    ASSERT_EQ(is_uppercase_letter_unicode_db(c, db), e.cat == "Lu" ? 1 : 0);
    ASSERT_EQ(is_other_unicode_db(c, db), e.cat[0] == 'C' && e.cat != "XX" ? 1 : 0);
  }
  for (auto& [k, v] : pairs) ASSERT_EQ(get_ddim_lltab(k.first, k.second, db->pairs), v);
}

// The database and its reference are built once and shared by the tests of this suite, so a test
// that changes the database must restore it before it ends.
class UnicodeDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (enc_test::exists(kData)) {
      db_ = load_from_txt_unicode_db(kData);
      ref_ = new std::vector<entry>(reference());
    }
  }
  static void TearDownTestSuite() {
    free_unicode_db(db_, 0);
    delete ref_;
    db_ = nullptr;
    ref_ = nullptr;
  }
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the tests may use db_ and ref_
    // unchecked.
    if (!db_) GTEST_SKIP() << "no " << kData;
  }
  static unicode_db* db_;
  static std::vector<entry>* ref_;
};
unicode_db* UnicodeDbTest::db_ = nullptr;
std::vector<entry>* UnicodeDbTest::ref_ = nullptr;

TEST_F(UnicodeDbTest, EveryCodeMatchesTheDataFile) { expect_matches(db_, *ref_); }

TEST_F(UnicodeDbTest, DocumentedFacts) {
  const unicode_db* d = db_;
  EXPECT_TRUE(is_uppercase_letter_unicode_db(0x41, d) && is_letter_unicode_db(0x41, d));
  EXPECT_TRUE(is_lowercase_letter_unicode_db(0x61, d));
  EXPECT_TRUE(is_nonspacing_mark_unicode_db(0x300, d));
  EXPECT_EQ(d->classes[0x300], 230);
  EXPECT_TRUE(is_format_unicode_db(0xAD, d));
  // U+02C6 is a modifier letter and so not a symbol, while U+00B4 is a modifier symbol and
  // satisfies both predicates.
  EXPECT_TRUE(is_modifier_unicode_db(0x2C6, d));
  EXPECT_FALSE(is_symbol_unicode_db(0x2C6, d));
  EXPECT_TRUE(is_modifier_unicode_db(0xB4, d) && is_symbol_unicode_db(0xB4, d));
  EXPECT_EQ(decomposition_of(d, 0xC0), (std::vector<uint16_t>{0x41, 0x300}));
  EXPECT_EQ(d->second_flags[0x300], 1);
  EXPECT_EQ(get_ddim_lltab(0x41, 0x300, d->pairs), 0xC0);
  // Unlisted code: category XX, every predicate and mapping 0.
  EXPECT_EQ(std::string(category_unicode_db(0x378, d), 2), "XX");
  EXPECT_FALSE(is_letter_unicode_db(0x378, d) || is_other_unicode_db(0x378, d) ||
               is_symbol_unicode_db(0x378, d) || is_number_unicode_db(0x378, d));
  EXPECT_EQ(upper_unicode_db(0x378, d), 0);
  // Inside ranges: a CJK ideograph is a letter, a high surrogate a surrogate.
  EXPECT_TRUE(is_other_letter_unicode_db(0x4E2D, d));
  EXPECT_TRUE(is_surrogate_unicode_db(0xD900, d));
  // A code without a lowercase gives 0 and not itself, so callers must handle 0 as unchanged.
  EXPECT_EQ(lower_unicode_db(0x30, d), 0);
  // The first decomposition in the file (U+00A0 is compatibility; U+00C0 is
  // the first canonical one) is found.
  EXPECT_NE(get_lltab(0xC0, d->decomp_index), 0u);
  d_ustring* out = new_d_ustring(8);
  const uint16_t abc1[] = {'a', 'b', 'c', '1', 0};
  // The digit has no uppercase entry, and the text function keeps it as it is instead of writing
  // the 0 of the lookup.
  upper_text_unicode_db(out, abc1, d);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out->buf)), u"ABC1");
  free_d_ustring(out);
}

TEST_F(UnicodeDbTest, SurvivesWriteAndLoad) {
  enc_test::scratch_dir dir;
  std::string path = dir.file("u.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  write_two_u32(f, BIN_OLD_HEADER, UNICODE_DB_TYPE);
  ASSERT_TRUE(write_unicode_db(f, db_));
  // Closing flushes the last bytes, so a failed write can still show up here, before the file is
  // loaded.
  ASSERT_EQ(std::fclose(f), 0);
  db_own back(load_unicode_db(path.c_str()));
  ASSERT_TRUE(back);
  expect_matches(back.get(), *ref_);
  // The database compiled at build time answers the same.
  std::string built = enc_test::resource("unicode_db.bin");
  // The test is reported as skipped if the built file is absent, although the round trip above has
  // already been checked.
  if (!enc_test::exists(built)) GTEST_SKIP() << "not built: " << built;
  db_own b(load_unicode_db(built.c_str()));
  ASSERT_TRUE(b);
  expect_matches(b.get(), *ref_);
}

TEST_F(UnicodeDbTest, DamagedFilesAreRefused) {
  enc_test::recording_handler h;
  char* buf = nullptr;
  size_t n = 0;
  FILE* m = open_memstream(&buf, &n);
  write_unicode_db(m, db_);
  std::fclose(m);
  std::vector<uint8_t> body(buf, buf + n);
  std::free(buf);
  // Takes its bytes by value so that it can append one. The stream is opened without that extra
  // byte, except for an empty body, where it gets the single 0 so that fmemopen has a buffer to
  // open.
  auto read_of = [](std::vector<uint8_t> bytes) {
    bytes.push_back(0);
    FILE* f = fmemopen(bytes.data(), bytes.size() - 1 ? bytes.size() - 1 : 1, "rb");
    unicode_db* d = read_unicode_db(f);
    std::fclose(f);
    return db_own(d);
  };
  // Truncated anywhere: the empty database, after a message.
  for (size_t cut : {size_t{0}, size_t{6}, size_t{1500}, n / 3, n / 2, n - 1}) {
    h.list();
    size_t before = h.list().size();
    db_own d = read_of(std::vector<uint8_t>(body.begin(), body.begin() + cut));
    // A refused body gives an empty database and not null, so the tests look at its contents and
    // at the recorded messages.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->decomp_length, 0u) << cut;
    EXPECT_FALSE(is_letter_unicode_db('A', d.get())) << cut;
    EXPECT_GT(h.list().size(), before) << cut;
  }
  auto v = body;
  // Byte 4 is the low byte of the version word behind the type word.
  v[4] = 2;
  read_of(v);
  EXPECT_EQ(h.list().back().message, "Unknown version");
  // A decomposition index past the store is refused, not followed.
  lltab* idx = db_->decomp_index;
  // U+00C0 already has an entry, so replacing its value adds no page to the shared index, and
  // putting the saved value back restores the table fully.
  uint32_t saved = get_lltab(0xC0, idx);
  set_lltab(idx, 0xC0, 0x7FFFFFF);
  m = open_memstream(&buf, &n);
  write_unicode_db(m, db_);
  std::fclose(m);
  // Restored as soon as the damaged body is written and before any check, so that the shared
  // database is whole again whatever the checks find.
  set_lltab(idx, 0xC0, saved);
  db_own d = read_of(std::vector<uint8_t>(buf, buf + n));
  std::free(buf);
  EXPECT_EQ(d->decomp_length, 0u);
  EXPECT_EQ(h.list().back().message, "Incorrect file type");
  // Wrong second word of a stand-alone file.
  enc_test::scratch_dir dir;
  std::string path = dir.file("bad.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  write_two_u32(f, BIN_OLD_HEADER, 5);
  std::fclose(f);
  // A stand-alone file with the wrong type word gives null, unlike a damaged body, which gives an
  // empty database.
  EXPECT_EQ(load_unicode_db(path.c_str()), nullptr);
  EXPECT_EQ(h.list().back().message, "Incorrect file type in " + path + ".\n");
  EXPECT_EQ(load_unicode_db(dir.file("none").c_str()), nullptr);
}

// A small text build shows the line rules without the real data.
TEST(UnicodeDbTextTest, LineRules) {
  enc_test::recording_handler h;
  enc_test::scratch_dir dir;
  std::string path = dir.file("ud.txt");
  std::ofstream(path) << "0041;A;Lu;0;L;;;;;N;;;;0061;\n"
                         "10400;X;Lu;0;L;;;;;N;;;;10428;\n"  // beyond the plane: skipped
                         "00C0;AG;Lu;0;L;0041 0300;;;;N;;;;00E0;\n"
                         "0300;G;Mn;230;NSM;;;;;N;;;;;\n"
                         "00g1;BAD;Lu;0;L;;;;;N;;;;;\n";
  db_own d(load_from_txt_unicode_db(path.c_str()));
  ASSERT_TRUE(d);
  EXPECT_EQ(lower_unicode_db(0x41, d.get()), 0x61);
  EXPECT_EQ(decomposition_of(d.get(), 0xC0), (std::vector<uint16_t>{0x41, 0x300}));
  EXPECT_EQ(d->classes[0x300], 230);
  // Cut to 16 bits, 0x10400 would be 0x0400 and would have received a lowercase here. The 0 shows
  // that the row was skipped and not folded into the plane.
  EXPECT_EQ(lower_unicode_db(0x0400, d.get()), 0);
  ASSERT_FALSE(h.list().empty());
  // The malformed row raises a message but does not end the build, since the rows before it are
  // present in the result.
  EXPECT_EQ(h.list().back().message, "Incorrect format in \"00g1\".");
  // A missing file: the empty database after a message.
  db_own e(load_from_txt_unicode_db(dir.file("none").c_str()));
  ASSERT_TRUE(e);
  EXPECT_EQ(h.list().back().message, "Unable to open " + dir.file("none") + ".\n");
}

TEST(UnicodeDbTextTest, Escapes) {
  d_ustring* u = new_d_ustring(4);
  unescape_u_to_d_ustring(u, "a\\u00E9b");
  // The output string is used again for the next call, so each call has to replace the earlier
  // content.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(u->buf)), u"a\u00e9b");
  unescape_u_to_d_ustring(u, "\\u4e2d");
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(u->buf)), u"e2d");
  free_d_ustring(u);
  d_string* s = new_d_string(4);
  const uint16_t t1[] = {0x4E2D, 0};
  escape_u_to_d_string(s, t1);
  EXPECT_EQ(std::string(s->buf), "\\u4e2d");
  // 0xE9 fits in one byte and is written as that single byte, neither escaped nor in UTF-8. 0x4E2D
  // above does not fit and becomes an escape with lowercase digits.
  const uint16_t t2[] = {0xE9, 0};
  escape_u_to_d_string(s, t2);
  EXPECT_EQ(std::string(s->buf), "\xE9");
  free_d_string(s);
}

}  // namespace
