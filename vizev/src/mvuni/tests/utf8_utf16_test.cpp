// UTF-8 <-> UTF-16 helpers: the decoding and encoding rules, position maps,
// counted input, 16-bit files, and a round trip against a reference decoder.
#include "mvuni/utf8_utf16.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

using us_own = std::unique_ptr<d_ustring, free_fn<free_d_ustring>>;
using ds_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using di_own = std::unique_ptr<d_int, free_fn<free_d_int>>;

// Copies by length and not up to a terminating zero, so zero units inside a text show up in the
// comparisons.
std::vector<uint16_t> units_of(const d_ustring* s) { return {s->buf, s->buf + s->length}; }
// The caller gives the count because the maps hold one entry per unit or byte and often one more
// for the end; n must not exceed what was written.
std::vector<int32_t> ints_of(const d_int* a, uint32_t n) { return {a->data, a->data + n}; }
std::string bytes_of(const d_string* s) { return {s->buf, s->length}; }

// Each row that passes through here also checks that the returned count equals the stored length
// and that a zero follows the last unit. The units are copied out before the owner frees the
// string.
std::vector<uint16_t> decode(const std::string& text) {
  us_own out(new_d_ustring(1));
  uint32_t n = utf8_to_utf16_d_ushort(out.get(), text.c_str());
  EXPECT_EQ(n, out->length);
  EXPECT_EQ(out->buf[out->length], 0);
  return units_of(out.get());
}

TEST(Utf8Utf16, DecodingRule) {
  // For a well-formed row the payload bits are joined: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  // Where no sequence of up to three bytes fits, the lead byte alone becomes one unit and decoding
  // resumes at the next byte.
  struct row {
    std::string in;
    std::vector<uint16_t> want;
  } rows[] = {
      {"\xC3\xA9", {0x00E9}},
      {"\xE4\xB8\xAD", {0x4E2D}},
      {"\xF0\x9F\x98\x80", {0x00F0, 0x009F, 0x0098, 0x0080}},  // no surrogate pairing
      {"\x80", {0x0080}},                                      // lone continuation byte
      {"\xC3\x41", {0x00C3, 0x0041}},                          // bad continuation
      {"\xE4\xB8", {0x00E4, 0x00B8}},                          // cut by the terminator
      {"\xC0\x80", {0x0000}},                                  // overlong zero accepted
      {"\xED\xA0\xBD", {0xD83D}},                              // surrogate taken as it comes
      {"", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(decode(r.in), r.want) << r.in;
}

// 0x07FF and 0x0800 sit on either side of the step from two to three bytes. 0xD83D splits into
// 0xD, 0x20 and 0x3D, giving ED A0 BD, so a surrogate is encoded like other units.
TEST(Utf8Utf16, EncodingRule) {
  struct row {
    uint16_t u;
    std::string want;
  } rows[] = {{0x41, "A"},
              {0xD83D, "\xED\xA0\xBD"},
              {0x07FF, "\xDF\xBF"},
              {0x0800, "\xE0\xA0\x80"},
              {0x00E9, "\xC3\xA9"}};
  for (const auto& r : rows) {
    char b[4] = {};
    int n = ucs2_to_utf8_char(b, r.u);
    // The string is built from the returned count, as the encoder is not relied on to write a
    // terminator. The count must also match the separate length function, which callers can use to
    // size a buffer.
    EXPECT_EQ(std::string(b, n), r.want);
    EXPECT_EQ(n, utf8_length_of_ucs2(r.u));
  }
}

TEST(Utf8Utf16, SingleCharacterAndHexDigits) {
  uint32_t len = 0;
  EXPECT_EQ(utf8_char_to_ucs2(&len, "\xE4\xB8\xAD"), 0x4E2D);
  EXPECT_EQ(len, 3u);
  // The byte after C3 is the literal's terminator, which is no continuation byte, so the lead byte
  // is returned as it is and the reported length is 1.
  EXPECT_EQ(utf8_char_to_ucs2(&len, "\xC3"), 0x00C3);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(hexa_digit_value('a'), -1);
  EXPECT_EQ(hexa_digit_value('F'), 15);
  EXPECT_EQ(hexa_digit_value('7'), 7);
}

TEST(Utf8Utf16, Offsets) {
  us_own out(new_d_ustring(1));
  di_own off(new_d_int(1));
  utf8_to_utf16_offsets_d_ushort(out.get(), off.get(), "a\xC3\xA9");
  EXPECT_EQ(units_of(out.get()), (std::vector<uint16_t>{0x61, 0xE9}));
  // One entry per unit gives its starting byte, and a last entry gives the total byte count: 'a'
  // at 0, the two-byte character at 1, the end at 3.
  EXPECT_EQ(ints_of(off.get(), 3), (std::vector<int32_t>{0, 1, 3}));

  // The count of 4 covers 'a' and the three-byte character and leaves out 'b'. The literal is
  // split because "\xADb" would be read as one longer hex escape.
  utf8_to_utf16_len_offsets_d_ushort(out.get(), off.get(),
                                     "a\xE4\xB8\xAD"
                                     "b",
                                     4);
  EXPECT_EQ(units_of(out.get()), (std::vector<uint16_t>{0x61, 0x4E2D}));
  EXPECT_EQ(ints_of(off.get(), 3), (std::vector<int32_t>{0, 1, 4}));

  const char zero_inside[] = {'a', 0, 'b', 0};
  // With a count, a zero byte is data and not the end, so two bytes give two units.
  utf8_to_utf16_len_offsets_d_ushort(out.get(), off.get(), zero_inside, 2);
  EXPECT_EQ(units_of(out.get()), (std::vector<uint16_t>{0x61, 0x00}));
}

TEST(Utf8Utf16, CountedDecoderNeverReadsPastCount) {
  // The three-byte character is cut by the count: its lead byte decodes by
  // the last rule and nothing beyond byte 2 is looked at.
  std::unique_ptr<char[]> buf(new char[2]);
  // The block holds exactly two bytes and no terminator, so a memory checker can notice a read
  // beyond the count.
  buf[0] = 'a';
  buf[1] = static_cast<char>(0xE4);
  us_own out(new_d_ustring(1));
  di_own off(new_d_int(1));
  utf8_to_utf16_len_offsets_d_ushort(out.get(), off.get(), buf.get(), 2);
  EXPECT_EQ(units_of(out.get()), (std::vector<uint16_t>{0x61, 0xE4}));
  EXPECT_EQ(ints_of(off.get(), 3), (std::vector<int32_t>{0, 1, 2}));
}

TEST(Utf8Utf16, ByteMaps) {
  us_own out(new_d_ustring(1));
  di_own map(new_d_int(1));
  utf8_to_utf16_byte_map_d_ushort(out.get(), map.get(), "a\xC3\xA9z");
  // This map runs from bytes to units: bytes 61 C3 A9 7A belong to units 0, 1, 1, 2, and the fifth
  // entry is the unit count, 3.
  EXPECT_EQ(ints_of(map.get(), 5), (std::vector<int32_t>{0, 1, 1, 2, 3}));

  const uint16_t units[] = {0x61, 0x4E2D, 0xE9, 0};
  ds_own s(new_d_string(1));
  // The map comes first here and the text second, the reverse of the call above. The entries are
  // still indexed by UTF-8 byte: the three bytes of 0x4E2D all carry unit index 1.
  utf16_to_utf8_byte_map_d_string(map.get(), s.get(), units);
  EXPECT_EQ(bytes_of(s.get()), "a\xE4\xB8\xAD\xC3\xA9");
  EXPECT_EQ(ints_of(map.get(), 6), (std::vector<int32_t>{0, 1, 1, 1, 2, 2}));
}

TEST(Utf8Utf16, CountedEncoderKeepsZeroUnits) {
  const uint16_t units[] = {0x61, 0, 0x62, 0};
  ds_own s(new_d_string(1));
  // The zero unit becomes a single zero byte, not C0 80, hence three bytes for three units. The
  // expected string needs its explicit length, or it would end after 'a'.
  EXPECT_EQ(utf16_to_utf8_len_d_string(s.get(), units, 3), 3u);
  EXPECT_EQ(bytes_of(s.get()), std::string("a\0b", 3));
}

TEST(Utf8Utf16, BufferForms) {
  uint16_t u[8];
  EXPECT_EQ(utf8_to_utf16_buffer(u, "a\xC3\xA9"), 0);
  EXPECT_EQ(u[0], 0x61);
  EXPECT_EQ(u[1], 0xE9);
  EXPECT_EQ(u[2], 0);
  char b[16];
  const uint16_t in[] = {0x4E2D, 0x41, 0};
  // The returned pointer stands just past the input's terminating zero: two units and the zero
  // make in + 3.
  EXPECT_EQ(utf16_to_utf8_buffer(b, in), in + 3);
  EXPECT_STREQ(b,
               "\xE4\xB8\xAD"
               "A");
}

// Every 16-bit text, surrogates included, survives UTF-8 and back; a stray
// byte 0x80 comes back as C2 80.
TEST(Utf8Utf16, RoundTripRandomUnits) {
  std::mt19937 rng(7);
  ds_own s(new_d_string(1));
  us_own u(new_d_ustring(1));
  for (int t = 0; t < 200; t++) {
    std::vector<uint16_t> units(rng() % 64);
    // Values run from 1 to 0xFFFF; a zero would end the text early, since both conversions here
    // stop at a terminator. The fixed seed makes a failure repeatable.
    for (auto& x : units) x = static_cast<uint16_t>(1 + rng() % 0xFFFF);
    units.push_back(0);
    utf16_to_utf8_d_string(s.get(), units.data());
    utf8_to_utf16_d_ushort(u.get(), s->buf);
    units.pop_back();
    ASSERT_EQ(units_of(u.get()), units);
  }
  utf8_to_utf16_d_ushort(u.get(), "\x80");
  utf16_to_utf8_d_string(s.get(), u->buf);
  EXPECT_EQ(bytes_of(s.get()), "\xC2\x80");
}

// UTF-8 of 16-bit units by iconv (little-endian UTF-16); empty when iconv
// refuses them.
std::string iconv_utf8_of(const std::vector<uint16_t>& units) {
  // Naming the byte order means no byte order mark is needed in the input, and it obliges the loop
  // below to push the low byte first.
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in;
  for (uint16_t u : units) {
    in.push_back(static_cast<char>(u & 0xFF));
    in.push_back(static_cast<char>(u >> 8));
  }
  // A unit needs at most three bytes, so four per unit is enough room, and the extra four keep the
  // buffer non-empty for an empty text.
  std::string out(4 * units.size() + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
  iconv_close(cd);
  // iconv lowers ol by the bytes it writes. For one unit 0x41 the buffer has 8 bytes and 7 remain,
  // so the result keeps 1.
  out.resize(ok ? out.size() - ol : 0);
  return out;
}

// The encoder for text leaving the engine writes a character beyond the
// Basic Multilingual Plane as one 4-byte sequence, as iconv does, over
// random valid texts of all planes; lone or reversed surrogates keep the 3
// bytes of the plain encoder; the plain encoder keeps its six bytes.
TEST(Utf8Utf16, PairedEncoderAgreesWithIconv) {
  std::mt19937 rng(11);
  ds_own s(new_d_string(1));
  for (int t = 0; t < 300; t++) {
    std::vector<uint16_t> units;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; i++) {
      uint32_t c = 1 + rng() % 0x10FFFF;
      // Moves the surrogate range down to 0xD000..0xD7FF, so that each generated code is a valid
      // character that iconv accepts.
      if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;
      if (c >= 0x10000) {
        // For 0x20000 the remainder is 0x10000; its upper bits are 0x40, giving 0xD840, and its
        // lower ten bits are 0, giving 0xDC00.
        units.push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<uint16_t>(c));
      }
    }
    const std::string want = iconv_utf8_of(units);
    // An empty result for a non-empty text means iconv could not be opened or refused it, so the
    // test stops here instead of comparing against nothing.
    ASSERT_TRUE(want.size() > 0 || units.empty());
    units.push_back(0);
    utf16_to_utf8_paired_d_string(s.get(), units.data(), 0);
    ASSERT_EQ(bytes_of(s.get()), want) << t;
    // Counted: the same bytes.
    utf16_to_utf8_paired_d_string(s.get(), units.data(), static_cast<uint32_t>(units.size() - 1));
    ASSERT_EQ(bytes_of(s.get()), want) << t;
  }
  struct row {
    std::vector<uint16_t> units;
    std::string want;
  } rows[] = {
      {{0xD840, 0xDC00, 0x4E2D}, "\xF0\xA0\x80\x80\xE4\xB8\xAD"},  // U+20000 中
      {{0xD834, 0xDD1E}, "\xF0\x9D\x84\x9E"},                      // U+1D11E
      {{0xD840}, "\xED\xA1\x80"},                                  // lone high
      {{0xDC00, 0x41},
       "\xED\xB0\x80"
       "A"},                                                       // lone low
      {{0xDC00, 0xD840}, "\xED\xB0\x80\xED\xA1\x80"},              // reversed
      {{0xD840, 0xD840, 0xDC00}, "\xED\xA1\x80\xF0\xA0\x80\x80"},  // high, then a pair
  };
  for (const auto& r : rows) {
    std::vector<uint16_t> z = r.units;
    z.push_back(0);
    utf16_to_utf8_paired_d_string(s.get(), z.data(), 0);
    EXPECT_EQ(bytes_of(s.get()), r.want);
  }
  const uint16_t pair[] = {0xD840, 0xDC00, 0};
  utf16_to_utf8_d_string(s.get(), pair);
  EXPECT_EQ(bytes_of(s.get()), "\xED\xA1\x80\xED\xB0\x80");
}

TEST(Utf8Utf16, Utf16Files) {
  enc_test::scratch_dir dir;
  std::string p = dir.file("u16");
  // Writes the bytes to the scratch file, then reads units until 0xFFFF, the end signal, so a text
  // used here must not contain that unit. The order goes in as a starting value and comes back as
  // the reader left it.
  auto read_all = [&](const std::string& bytes, int order0, int* order_out) {
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    f = std::fopen(p.c_str(), "rb");
    int order = order0;
    std::vector<uint16_t> got;
    for (uint16_t x; (x = read_utf16_unit(f, &order)) != 0xFFFF;) got.push_back(x);
    std::fclose(f);
    *order_out = order;
    return got;
  };
  int order;
  // The mark FF FE switches the order to 1, low byte first, and is not returned as a unit.
  // Explicit lengths keep the zero bytes of the literals.
  EXPECT_EQ(read_all(std::string("\xFF\xFE\x41\x00", 4), 0, &order), std::vector<uint16_t>{0x41});
  EXPECT_EQ(order, 1);
  EXPECT_EQ(read_all(std::string("\xFE\xFF\x00\x41", 4), 0, &order), std::vector<uint16_t>{0x41});
  EXPECT_EQ(order, 0);
  // Without a mark the given order 0 holds, high byte first, and the odd last byte yields no unit.
  EXPECT_EQ(read_all(std::string("\x00\x41\x00", 3), 0, &order), std::vector<uint16_t>{0x41});

  const uint16_t text[] = {0x41, 0x4E2D, 0};
  FILE* f;
  f = std::fopen(p.c_str(), "wb");
  write_utf16_string(text, f, 1);
  EXPECT_EQ(write_utf16_unit(0x42, f, 0), 0x42u);
  std::fclose(f);
  f = std::fopen(p.c_str(), "rb");
  char raw[8];
  // Asking for 8 bytes and getting 6 shows that neither a byte order mark nor the terminating zero
  // was written: two units low byte first, then one high byte first.
  ASSERT_EQ(std::fread(raw, 1, 8, f), 6u);
  std::fclose(f);
  EXPECT_EQ(std::string(raw, 6), std::string("\x41\x00\x2D\x4E\x00\x42", 6));
}

TEST(Utf8Utf16, WideTexts) {
  uint16_t buf[16];
  const uint16_t a[] = {'a', 'b', 0}, b[] = {'c', 0};
  wide_text_copy(buf, a);
  EXPECT_EQ(wide_text_length(buf), 2u);
  EXPECT_EQ(wide_text_append(buf, b), buf);
  EXPECT_EQ(wide_text_length(buf), 3u);
  EXPECT_EQ(buf[2], 'c');
  // Each byte becomes one unit without UTF-8 decoding, and E9 must widen to 0x00E9 without sign
  // extension. The caller owns the result and releases it with mem_free.
  uint16_t* w = wide_text_of_bytes("\xE9x");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], 0xE9);
  EXPECT_EQ(w[1], 'x');
  EXPECT_EQ(w[2], 0);
  mem_free(w);
}

}  // namespace
