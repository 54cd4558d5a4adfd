// Differential test of the compiled character-set map ("chmap.bin", built
// from the C library's character maps) against iconv, in both directions,
// for every character both map: every single byte and double-byte code to
// UTF-16, and every unit of the Basic Multilingual Plane from UTF-16.
//
// Where the chmap must differ, the exception says why:
// - Shift-JIS keeps the ASCII bytes 0x5C and 0x7E as ASCII (as cp932 does)
//   where iconv's SHIFT_JIS reads them as YEN SIGN and OVERLINE; those two
//   units have no Shift-JIS code of their own in the chmap and give the geta
//   mark.
// - The Japanese tables hold JIS X 0208: half-width katakana in EUC-JP
//   (SS2 0x8E) and JIS X 0212 (SS3 0x8F) give the geta mark, and JIS X 0201
//   Roman (ESC ( J) is not written.
// - Bytes that the byte classes make first bytes of pairs (0x7F-0xA0 in
//   Shift-JIS, 0x7F up in EUC-JP, 0x81 up in GB and EUC-KR) are dropped when
//   they stand alone, where iconv reads some as C1 controls; and a C1 control
//   unit gives the geta mark in EUC-JP rather than a byte that would start a
//   pair.
// The compiled map, its buffer image and its mapped direct image must give
// the same answers.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mvcl/chmap.h"
#include "mvcl/chmap_image.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

using us_own = std::unique_ptr<d_ustring, free_fn<free_d_ustring>>;
using ds_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

struct iconv_pair {
  iconv_t to16 = reinterpret_cast<iconv_t>(-1), from16 = reinterpret_cast<iconv_t>(-1);
  explicit iconv_pair(const char* name) {
    to16 = iconv_open("UTF-16LE", name);
    from16 = iconv_open(name, "UTF-16LE");
  }
  ~iconv_pair() {
    if (to16 != reinterpret_cast<iconv_t>(-1)) iconv_close(to16);
    if (from16 != reinterpret_cast<iconv_t>(-1)) iconv_close(from16);
  }
  bool ok() const {
    return to16 != reinterpret_cast<iconv_t>(-1) && from16 != reinterpret_cast<iconv_t>(-1);
  }
};

// Converts all of `in`; false when iconv refuses any of it.
bool run_iconv(iconv_t cd, const std::string& in, std::string* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buf[64];
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf;
  size_t ol = sizeof buf;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
  out->assign(buf, static_cast<size_t>(op - buf));
  return true;
}

struct encoding_case {
  int32_t id;
  const char* iconv_name;
  bool double_byte;  // enumerate lead 0x81-0xFE x trail 0x40-0xFE
  bool jis;          // ISO-2022-JP: pairs are written after ESC $ B
  // Codes (to UTF-16) and units (from UTF-16) where the chmap must differ.
  std::function<bool(const std::string& code, uint16_t iconv_unit)> to16_exception;
  std::function<bool(uint16_t unit, const std::string& iconv_bytes)> from16_exception;
};

std::string hex(const std::string& s) {
  std::ostringstream o;
  for (unsigned char c : s) o << std::hex << (c < 16 ? "0" : "") << static_cast<int>(c) << ' ';
  return o.str();
}

// Checks one chmap against iconv for one encoding; returns the number of
// characters compared in each direction.
void check_encoding(const chmap* m, const encoding_case& e, size_t* compared_to,
                    size_t* compared_from) {
  iconv_pair ic(e.iconv_name);
  ASSERT_TRUE(ic.ok()) << e.iconv_name;
  us_own u(new_d_ustring(16));
  ds_own s(new_d_string(16));
  std::vector<std::string> mismatches;
  auto note = [&](const std::string& what) {
    if (mismatches.size() < 20)
      mismatches.push_back(what);
    else
      mismatches.back() = "... more";
  };

  std::vector<std::string> codes;
  for (int b = 1; b < 256; b++) {
    if (e.jis && (b == 0x1B || b == 0x0E || b == 0x0F || b >= 0x80)) continue;
    codes.push_back(std::string(1, static_cast<char>(b)));
  }
  if (e.double_byte)
    for (int l = 0x81; l <= 0xFE; l++)
      for (int t = 0x40; t <= 0xFE; t++)
        codes.push_back({static_cast<char>(l), static_cast<char>(t)});
  if (e.jis)
    for (int l = 0x21; l <= 0x7E; l++)
      for (int t = 0x21; t <= 0x7E; t++)
        codes.push_back({'\x1B', '$', 'B', static_cast<char>(l), static_cast<char>(t)});

  size_t n_to = 0;
  for (const std::string& code : codes) {
    std::string out;
    if (!run_iconv(ic.to16, code, &out) || out.size() != 2) continue;
    uint16_t want =
        static_cast<uint16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
    if (want >= 0xD800 && want <= 0xDFFF) continue;
    if (e.to16_exception && e.to16_exception(code, want)) continue;
    int r = to_utf16_chmap(u.get(), code.data(), static_cast<uint32_t>(code.size()), e.id, m);
    n_to++;
    if (r != 1 || u->length != 1 || u->buf[0] != want)
      note("to UTF-16 of " + hex(code) + ": iconv " + std::to_string(want) + ", chmap " +
           (u->length ? std::to_string(u->buf[0]) : std::string("nothing")) + " (result " +
           std::to_string(r) + ")");
  }

  size_t n_from = 0;
  for (uint32_t unit = 1; unit <= 0xFFFF; unit++) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    uint16_t w = static_cast<uint16_t>(unit);
    std::string in(reinterpret_cast<const char*>(&w), 2), want;
    if (!run_iconv(ic.from16, in, &want)) continue;
    // Only reversible mappings count: iconv's encoders also accept some units
    // as aliases of codes that decode to another character (U+FFE0 for the
    // code of U+00A2 in Shift-JIS, for one).
    std::string back;
    if (!run_iconv(ic.to16, want, &back) || back != in) continue;
    if (e.jis && want.size() >= 3 && want.compare(want.size() - 3, 3, "\x1B(B") == 0)
      want.resize(want.size() - 3);
    if (e.from16_exception && e.from16_exception(w, want)) continue;
    const uint16_t units[2] = {w, 0};
    int r = from_utf16_chmap(s.get(), units, e.id, m);
    n_from++;
    std::string got(s->buf, s->length);
    if (r != 1 || got != want)
      note("from UTF-16 of U+" + std::to_string(unit) + ": iconv " + hex(want) + ", chmap " +
           hex(got));
  }
  *compared_to = n_to;
  *compared_from = n_from;
  std::string all;
  for (const std::string& x : mismatches) all += x + "\n";
  EXPECT_TRUE(mismatches.empty()) << e.iconv_name << ":\n" << all;
}

std::vector<encoding_case> cases() {
  // SS2 / SS3 codes; and the C1 controls, which iconv writes as single bytes
  // that the engine's EUC-JP reads as first bytes of pairs: a unit without
  // a mapping from U+0080 up gives the geta mark instead.
  auto jp_from16 = [](uint16_t u, const std::string& b) {
    return (u >= 0x80 && u <= 0x9F) || (!b.empty() && (static_cast<uint8_t>(b[0]) == 0x8E ||
                                                       static_cast<uint8_t>(b[0]) == 0x8F));
  };
  // A byte the Part makes the first byte of a pair (0x81-0xFF but 0xA0 in GB
  // and EUC-KR, 0xA0-0xFF in Big5) is dropped when it stands alone, where
  // iconv may read it as a C1 control.
  auto lone_lead = [](const std::string& c, uint16_t) {
    return c.size() == 1 && static_cast<uint8_t>(c[0]) >= 0x81 &&
           static_cast<uint8_t>(c[0]) != 0xA0;
  };
  return {
      {3, "ISO-8859-1", false, false, nullptr, nullptr},
      {4, "CP1252", false, false, nullptr, nullptr},
      {54, "KOI8-R", false, false, nullptr, nullptr},
      {76, "SHIFT_JIS", true, false,
       [](const std::string& c, uint16_t) {
         uint8_t b = static_cast<uint8_t>(c[0]);
         return c == "\x5C" || c == "\x7E" || (c.size() == 1 && b >= 0x7F && b <= 0xA0);
       },
       [](uint16_t u, const std::string&) { return u == 0x00A5 || u == 0x203E; }},
      {75, "EUC-JP", true, false,
       [](const std::string& c, uint16_t) {
         return static_cast<uint8_t>(c[0]) == 0x8E ||
                (c.size() == 1 && static_cast<uint8_t>(c[0]) >= 0x7F);
       },
       jp_from16},
      {67, "ISO-2022-JP", false, true, nullptr,
       [](uint16_t, const std::string& b) { return b.find("\x1B(J") != std::string::npos; }},
      {58, "BIG5", true, false, nullptr, nullptr},
      {59, "GB2312", true, false, lone_lead, nullptr},
      {79, "EUC-KR", true, false, lone_lead, nullptr},
  };
}

class ChmapIconv : public ::testing::Test {
 protected:
  void SetUp() override {
    path = enc_test::resource("chmap.bin");
    if (!enc_test::exists(path)) GTEST_SKIP() << "resource not built: " << path;
    m = load_chmap(path.c_str());
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override {
    if (m) free_chmap(m, 0);
  }
  std::string path;
  chmap* m = nullptr;
};

TEST_F(ChmapIconv, AgreesWithIconvEverywhereBothMap) {
  for (const encoding_case& e : cases()) {
    size_t to = 0, from = 0;
    check_encoding(m, e, &to, &from);
    // Every encoding must have been exercised over its whole repertoire.
    size_t min_to = e.double_byte || e.jis ? 5000 : 120,
           min_from = e.double_byte || e.jis ? 5000 : 120;
    EXPECT_GT(to, min_to) << e.iconv_name;
    EXPECT_GT(from, min_from) << e.iconv_name;
  }
}

// The same comparison through a buffer image moved to another address and a
// direct image mapped from a file.
TEST_F(ChmapIconv, ImagesAgreeToo) {
  enc_test::scratch_dir dir;
  std::string buf = dir.file("chmap.img"), direct = dir.file("chmap_direct.img");
  ASSERT_EQ(create_mmapfile_chmap(m, buf.c_str(), nullptr), 1);
  ASSERT_EQ(create_mmapfile_direct_chmap(m, direct.c_str()), 1);
  for (const std::string& p : {buf, direct}) {
    chmap* w = get_mmap_chmap(p.c_str());
    ASSERT_NE(w, nullptr);
    for (const encoding_case& e : cases()) {
      size_t to = 0, from = 0;
      check_encoding(w, e, &to, &from);
    }
    free_mmap_chmap(w);
  }
}

// The compiled file reads back, writes again byte for byte, and a truncated
// copy is refused.
TEST_F(ChmapIconv, FileRoundTrip) {
  enc_test::scratch_dir dir;
  std::string again = dir.file("again.bin");
  ASSERT_EQ(save_chmap(again.c_str(), m), 1);
  std::ifstream a(path, std::ios::binary), b(again, std::ios::binary);
  std::string x((std::istreambuf_iterator<char>(a)), {}),
      y((std::istreambuf_iterator<char>(b)), {});
  EXPECT_TRUE(x == y);
  enc_test::recording_handler rec;
  for (size_t cut : {8ul, 1000ul, x.size() / 2, x.size() - 3}) {
    std::ofstream(again, std::ios::binary) << x.substr(0, cut);
    EXPECT_EQ(load_chmap(again.c_str()), nullptr) << cut;
  }
}

// A version 1 file (CJK tables only) reads into a chmap without byte maps;
// writing it back gives version 2 with every byte-map slot marked absent.
TEST_F(ChmapIconv, VersionOneFile) {
  enc_test::scratch_dir dir;
  for (uint32_t i = 0; i < m->iso_count; i++) free_byte_map(m->iso_maps[i], 0);
  mem_free(m->iso_maps);
  m->iso_maps = nullptr;
  m->iso_count = 0;
  for (byte_map*& b : m->cp_maps) free_byte_map(b, 0), b = nullptr;
  free_byte_map(m->koi8r_map, 0);
  m->koi8r_map = nullptr;
  std::string v2 = dir.file("v2.bin");
  ASSERT_EQ(save_chmap(v2.c_str(), m), 1);
  std::ifstream in(v2, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // v1: the same without iso_count and the 41 absent markers.
  std::string v1 = bytes.substr(0, bytes.size() - 4 * 42);
  v1[8] = 1;
  std::ofstream(dir.file("v1.bin"), std::ios::binary) << v1;
  chmap* old = load_chmap(dir.file("v1.bin").c_str());
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->iso_count, 0u);
  EXPECT_EQ(old->cp_maps[12], nullptr);
  ASSERT_EQ(save_chmap(dir.file("again.bin").c_str(), old), 1);
  std::ifstream again(dir.file("again.bin"), std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(again)), {}) == bytes);
  free_chmap(old, 0);
}

// A compiled file behind the checksum header loads; a damaged one is
// reported as corrupted and refused.
TEST_F(ChmapIconv, ChecksumHeader) {
  enc_test::scratch_dir dir;
  std::string p = dir.file("sum.bin");
  ASSERT_EQ(save_chmap(p.c_str(), m), 1);
  ASSERT_EQ(mv_make_checksum(p.c_str()), 1);
  chmap* ok = load_chmap(p.c_str());
  ASSERT_NE(ok, nullptr);
  us_own u(new_d_ustring(1));
  EXPECT_EQ(to_utf16_chmap(u.get(), "\x82\xA0", 2, 76, ok), 1);
  EXPECT_EQ(u->buf[0], 0x3042);
  free_chmap(ok, 0);
  set_checksum_check(0);  // the header is skipped by its magic
  ok = load_chmap(p.c_str());
  set_checksum_check(1);
  ASSERT_NE(ok, nullptr);
  free_chmap(ok, 0);
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(100000);
  f.put('\x55');
  f.close();
  enc_test::recording_handler rec;
  EXPECT_EQ(load_chmap(p.c_str()), nullptr);
  ASSERT_FALSE(rec.list().empty());
  EXPECT_EQ(rec.list()[0].message, "Corrupted file: " + p + ".\n");
}

}  // namespace
