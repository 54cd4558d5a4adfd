// Character references: every entity of libxml2's HTML 4 table in both
// forms and both output modes, then the numeric and ordering cases.
#include "mvfilter/html_entity.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <cstring>
#include <string>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// What one call yields: its return value, the bytes written and the number of input bytes used up.
struct decoded {
  int result;
  std::string bytes;
  uint32_t consumed;
};

// Runs the decoder on a new output string. The bytes are taken by length, not up to a NUL, because
// "&#0;" decodes to a NUL byte. A null blanks pointer means that no table is applied.
decoded decode(const std::string& text, int32_t utf8, const uint8_t* blanks = nullptr) {
  d_string* out = new_d_string(2);
  decoded d{};
  d.result = decode_html_entity(out, text.c_str(), &d.consumed, blanks, utf8);
  d.bytes.assign(out->buf, out->length);
  free_d_string(out);
  return d;
}

// Encodes a code point independently of the decoder, to give the expected bytes. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, so E2 82 AC.
std::string utf8_of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

TEST(HtmlEntity, EveryEntityOfLibxml2sTableInBothFormsAndModes) {
  uint8_t blanks[256] = {};
  // Marks only the no-break space, so that in single-byte mode the table may change this one
  // character and no other.
  blanks[160] = 1;
  int count = 0;
  for (unsigned cp = 1; cp < 0x10000; ++cp) {
    const htmlEntityDesc* e = htmlEntityValueLookup(cp);
    if (!e) continue;
    ++count;
    const std::string name = e->name;
    // Single-byte mode writes the Latin-1 byte, such as E9 for eacute (233), and a blank for a
    // code above 255, such as euro (8364).
    const std::string single = cp > 255 ? " " : std::string(1, static_cast<char>(cp));
    SCOPED_TRACE(name);
    const decoded with = decode("&" + name + ";x", 1);
    EXPECT_EQ(with.result, 1);
    EXPECT_EQ(with.bytes, utf8_of(cp));
    // The name plus '&' and ';': 5 for "&amp;". The 'x' after it must stay unread.
    EXPECT_EQ(with.consumed, name.size() + 2);
    const decoded without = decode("&" + name + " x", 1);
    EXPECT_EQ(without.result, 1);
    if (name == "notin") {  // the shorter "not" is tried first without ';'
      // "&notin x" therefore decodes as "&not" and leaves "in x" to be read as text.
      EXPECT_EQ(without.bytes, utf8_of(0xAC));
      EXPECT_EQ(without.consumed, 4u);
    } else {
      EXPECT_EQ(without.bytes, utf8_of(cp));
      EXPECT_EQ(without.consumed, name.size() + 1);
    }
    EXPECT_EQ(decode("&" + name + ";", 0).bytes, single);
    // A decoded character that the table marks is written as a plain blank.
    EXPECT_EQ(decode("&" + name + ";", 0, blanks).bytes, cp == 160 ? " " : single);
  }
  // Guards the loop itself: if the lookup found nothing, no check inside it would run and the test
  // would still pass.
  EXPECT_EQ(count, 253);  // the 252 entities of HTML 4.01 and apos
}

TEST(HtmlEntity, Cases) {
  uint8_t nbsp_blank[256] = {};
  nbsp_blank[160] = 1;
  // The expected bytes are a std::string so that the "&#0;" row can hold its NUL, built there with
  // an explicit length.
  struct row {
    const char* text;
    int32_t utf8;
    const uint8_t* blanks;
    int result;
    std::string bytes;
    uint32_t consumed;
  } rows[] = {
      {"&amp", 1, nullptr, 1, "&", 4},
      {"&lt", 1, nullptr, 1, "<", 3},
      {"&gt;", 1, nullptr, 1, ">", 4},
      {"&quot", 1, nullptr, 1, "\"", 5},
      {"&nbsp", 1, nullptr, 1, "\xC2\xA0", 5},
      {"&nbsp;", 0, nullptr, 1, "\xA0", 6},
      {"&nbsp;", 0, nbsp_blank, 1, " ", 6},
      {"&apos", 1, nullptr, 1, "'", 5},
      {"&eacute;x", 1, nullptr, 1, "\xC3\xA9", 8},
      {"&eacute;x", 0, nullptr, 1, "\xE9", 8},
      {"&sum", 1, nullptr, 1, "\xE2\x88\x91", 4},
      {"&prod;", 1, nullptr, 1, "\xE2\x88\x8F", 6},
      {"&sup2;", 1, nullptr, 1, "\xC2\xB2", 6},
      {"&sup2", 1, nullptr, 1, "\xC2\xB2", 5},
      {"&supe", 1, nullptr, 1, "\xE2\x8A\x87", 5},
      {"&sup", 1, nullptr, 1, "\xE2\x8A\x83", 4},
      {"&piv", 1, nullptr, 1, "\xCF\x96", 4},
      {"&thetasym", 1, nullptr, 1, "\xCF\x91", 9},
      {"&sigmaf", 1, nullptr, 1, "\xCF\x82", 7},
      {"&ordm", 1, nullptr, 1, "\xC2\xBA", 5},
      {"&notin", 1, nullptr, 1, "\xC2\xAC", 4},
      {"&notin;", 1, nullptr, 1, "\xE2\x88\x89", 7},
      {"&#65;", 1, nullptr, 1, "A", 5},
      {"&#x42;", 1, nullptr, 1, "B", 6},
      {"&#X43;", 1, nullptr, 1, "C", 6},
      {"&#65abc", 1, nullptr, 1, "A", 4},
      {"&#8364", 1, nullptr, 1, "\xE2\x82\xAC", 6},
      {"&#x20AC;", 1, nullptr, 1, "\xE2\x82\xAC", 8},
      {"&#8364;", 0, nullptr, 1, " ", 7},
      {"&#x1F600;", 1, nullptr, 1, "\xF0\x9F\x98\x80", 9},
      {"&#x10FFFF;", 1, nullptr, 1, "\xF4\x8F\xBF\xBF", 10},
      // No scalar value: U+FFFD (a blank in single-byte mode).
      {"&#2097152;", 1, nullptr, 1, "\xEF\xBF\xBD", 10},
      {"&#2097152;", 0, nullptr, 1, " ", 10},
      {"&#x110000;", 1, nullptr, 1, "\xEF\xBF\xBD", 10},
      {"&#xD800;", 1, nullptr, 1, "\xEF\xBF\xBD", 8},
      {"&#4294967361;", 1, nullptr, 1, "\xEF\xBF\xBD", 13},
      {"&#000000000000000000065;", 1, nullptr, 1, "A", 24},
      {"&#0;", 1, nullptr, 1, std::string(1, '\0'), 4},
      {"&unknown;", 1, nullptr, 0, "&", 1},
      {"& b", 1, nullptr, 0, "&", 1},
      {"&AMP;", 1, nullptr, 0, "&", 1},
      {"&#;", 1, nullptr, 0, "&", 1},
      {"&#x;", 1, nullptr, 0, "&", 1},
      {"&#xg", 1, nullptr, 0, "&", 1},
      {"&#g", 1, nullptr, 0, "&", 1},
      {"&1", 1, nullptr, 0, "&", 1},
      {"&", 1, nullptr, 0, "&", 1},
      {"&{", 1, nullptr, 0, "&", 1},
      {"x", 1, nullptr, 0, "x", 1},
  };
  // Input that is no reference gives result 0, but its first byte is still copied and counted as
  // consumed, so a calling loop moves on. The number 4294967361 is 2^32 + 65: a value wrapped to
  // 32 bits would come out as "A", while the row demands U+FFFD. Leading zeros do no harm, however
  // many digits there are, and digits end at the first other character, so "&#65abc" consumes 4
  // bytes.
  for (const row& r : rows) {
    const decoded d = decode(r.text, r.utf8, r.blanks);
    EXPECT_EQ(d.result, r.result) << r.text;
    EXPECT_EQ(d.bytes, r.bytes) << r.text;
    EXPECT_EQ(d.consumed, r.consumed) << r.text;
  }
  d_string* out = new_d_string(2);
  uint32_t consumed = 0;
  // This entry point takes no mode argument and writes single bytes: C0 here, where UTF-8 would
  // need two.
  EXPECT_EQ(decode_html_entity_latin1(out, "&Agrave;", &consumed, nullptr), 1);
  EXPECT_EQ(std::string(out->buf, out->length), "\xC0");
  free_d_string(out);
}

}  // namespace
