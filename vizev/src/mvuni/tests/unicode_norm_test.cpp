// Canonical normalization: the documented cases, and agreement with the
// composed form (NFC column) of the Unicode normalization test file for
// every line the simplified form covers.
#include "mvuni/unicode_norm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvstd/d_ustring.h"
#include "mvuni/lltab.h"
#include "mvuni/tests/encoding_test_util.h"
#include "mvuni/unicode_db.h"

namespace {

using unit_vec = std::vector<uint16_t>;

class UnicodeNormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (enc_test::exists("/usr/share/unicode/UnicodeData.txt"))
      db_ = load_from_txt_unicode_db("/usr/share/unicode/UnicodeData.txt");
  }
  static void TearDownTestSuite() {
    free_unicode_db(db_, 0);
    db_ = nullptr;
  }
  void SetUp() override {
    if (!db_) GTEST_SKIP() << "no Unicode data";
    out_ = new_d_ustring(16);
  }
  void TearDown() override { free_d_ustring(out_); }

  using op = void (*)(d_ustring*, const uint16_t*, const unicode_db*);
  unit_vec run(op f, unit_vec in) {
    in.push_back(0);
    f(out_, in.data(), db_);
    return unit_vec(out_->buf, out_->buf + out_->length);
  }
  unit_vec norm(const unit_vec& in) { return run(normalize_unicode_db, in); }
  static const uint16_t* z(unit_vec& u) {
    if (u.empty() || u.back() != 0) u.push_back(0);
    return u.data();
  }

  static unicode_db* db_;
  d_ustring* out_ = nullptr;
};
unicode_db* UnicodeNormTest::db_ = nullptr;

TEST_F(UnicodeNormTest, DocumentedCases) {
  EXPECT_EQ(norm({0x41, 0x300}), unit_vec{0xC0});
  EXPECT_EQ(norm({0xC0}), unit_vec{0xC0});
  EXPECT_EQ(run(decompose_unicode_db, {0xC0, 'x'}), (unit_vec{0x41, 0x300, 'x'}));
  // a, acute, cedilla: ordered by class; nothing composes across the cedilla.
  EXPECT_EQ(run(canonical_order_unicode_db, {0x61, 0x301, 0x327}), (unit_vec{0x61, 0x327, 0x301}));
  EXPECT_EQ(norm({0x61, 0x301, 0x327}), (unit_vec{0x61, 0x327, 0x301}));
  // Three marks of falling classes, each kept once.
  EXPECT_EQ(run(canonical_order_unicode_db, {'x', 0x301, 0x316, 0x327}),
            (unit_vec{'x', 0x327, 0x316, 0x301}));
  EXPECT_EQ(run(canonical_order_unicode_db, {}), unit_vec{});
  // Chained composition: omega, psili, varia, ypogegrammeni.
  EXPECT_EQ(norm({0x3C9, 0x313, 0x300, 0x345}), unit_vec{0x1FA2});
}

TEST_F(UnicodeNormTest, CompareAndFind) {
  unit_vec e1{0xE9}, e2{0x65, 0x301}, ab{'a', 'b'}, abc{'a', 'b', 'c'}, ac{'a', 'c'}, lf{'\n'},
      up{'A', 'B', 'C'};
  EXPECT_EQ(compare_unicode_db(z(e1), z(e2), db_), 0);
  EXPECT_EQ(compare_unicode_db(z(ab), z(abc), db_), 0);
  EXPECT_EQ(compare_unicode_db(z(abc), z(ab), db_), 1);
  EXPECT_EQ(compare_unicode_db(z(ab), z(ac), db_), -1);
  EXPECT_EQ(compare_unicode_db(z(lf), z(abc), db_), 0);
  EXPECT_EQ(compare_upper_unicode_db(z(abc), z(up), db_), 0);
  unit_vec a_grave{0x41, 0x300};
  EXPECT_EQ(find_unit_unicode_db(z(a_grave), 0xC0, db_), 0);
  EXPECT_EQ(find_unit_unicode_db(z(a_grave), 0x300, db_), -1);
  unit_vec t{'x', 0xE9, 'y', 0x65, 0x301};
  EXPECT_EQ(find_last_unit_unicode_db(z(t), 0xE9, db_), 3);
  unit_vec text{'a', '\n', 'a', 'b', 0x65, 0x301}, pat{'a', 'b', 0xE9}, missing{'b', 'a'}, empty{};
  EXPECT_EQ(find_text_unicode_db(z(text), z(pat), db_), 2);
  EXPECT_EQ(find_text_unicode_db(z(text), z(missing), db_), -1);
  EXPECT_EQ(find_text_unicode_db(z(text), z(empty), db_), -1);
}

// The exclusion table drops a character when it decomposes.
TEST_F(UnicodeNormTest, ExclusionTableDropsTheCharacter) {
  set_lltab(db_->exclusion, 0xC0, 1);
  unit_vec got = run(decompose_unicode_db, {'x', 0xC0, 'y'});
  set_lltab(db_->exclusion, 0xC0, 0);
  EXPECT_EQ(got, (unit_vec{'x', 'y'}));
}

unit_vec parse_column(const std::string& col) {
  unit_vec u;
  std::stringstream ss(col);
  std::string h;
  while (ss >> h) {
    unsigned long v = std::stoul(h, nullptr, 16);
    if (v > 0xFFFF) return {};  // beyond the plane
    u.push_back(static_cast<uint16_t>(v));
  }
  return u;
}

bool is_hangul(uint16_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
         (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF);
}

std::set<uint32_t> full_composition_exclusions() {
  std::set<uint32_t> s;
  std::ifstream in("/usr/share/unicode/DerivedNormalizationProps.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("; Full_Composition_Exclusion") == std::string::npos || line[0] == '#') continue;
    unsigned long a = std::stoul(line, nullptr, 16), b = a;
    if (auto dots = line.find(".."); dots != std::string::npos && dots < line.find(';'))
      b = std::stoul(line.substr(dots + 2), nullptr, 16);
    for (unsigned long c = a; c <= b; c++) s.insert(static_cast<uint32_t>(c));
  }
  return s;
}

// Every line of the normalization test file that the simplified form covers
// normalizes (from its source, composed and decomposed columns) to the
// composed column. Covered: all codes in the Basic Multilingual Plane, no
// Hangul, at most one combining mark after each base in the decomposed form
// (the simplified form composes only neighbours), and no neighbouring pair
// that composes to a character excluded from composition.
TEST_F(UnicodeNormTest, AgreesWithTheNormalizationTestFile) {
  std::string path = enc_test::resource("NormalizationTest.txt");
  if (!enc_test::exists(path)) GTEST_SKIP() << "not unpacked: " << path;
  auto excluded = full_composition_exclusions();
  ASSERT_FALSE(excluded.empty());
  std::ifstream in(path);
  std::string line;
  int covered = 0, lines = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    lines++;
    std::vector<std::string> col;
    std::stringstream ss(line);
    std::string c;
    for (int i = 0; i < 5 && std::getline(ss, c, ';'); i++) col.push_back(c);
    ASSERT_EQ(col.size(), 5u) << line;
    unit_vec src = parse_column(col[0]), nfc = parse_column(col[1]), nfd = parse_column(col[2]);
    if (src.empty() || nfc.empty() || nfd.empty()) continue;
    bool ok = true;
    for (uint16_t u : src) ok = ok && !is_hangul(u);
    for (uint16_t u : nfd) ok = ok && !is_hangul(u);
    for (size_t i = 0; ok && i + 1 < nfd.size(); i++) {
      if (db_->classes[nfd[i]] != 0 && db_->classes[nfd[i + 1]] != 0) ok = false;
      uint16_t p = get_ddim_lltab(nfd[i], nfd[i + 1], db_->pairs);
      if (p != 0 && excluded.count(p)) ok = false;
    }
    if (!ok) continue;
    covered++;
    ASSERT_EQ(norm(src), nfc) << line;
    ASSERT_EQ(norm(nfd), nfc) << line;
    ASSERT_EQ(norm(nfc), nfc) << line;
  }
  EXPECT_GT(lines, 15000);
  EXPECT_GT(covered, 3000) << "of " << lines;
}

}  // namespace
