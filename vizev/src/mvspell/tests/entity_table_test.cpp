// Tests of the entity table: the file's lines, the longest match within the
// look-ahead, and decoding and encoding against a plain map of the same
// entries.
#include "mvspell/entity_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "mvstd/d_string.h"
#include "testing/stream_bytes.h"

namespace {

struct table_free {
  void operator()(entity_table* t) const { free_entity_table(t); }
};
using table_own = std::unique_ptr<entity_table, table_free>;

table_own load_text(const std::string& text) {
  FILE* f = stream_bytes::stream_of(text);
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return table_own();
  table_own t(load_entity_table(f));
  fclose(f);
  return t;
}

const char kLines[] =
    "34:&quot;\n"
    "38:&amp;\n"
    "60:&lt;\n"
    "62:&gt;\n"
    "233:&eacute;\r\n"
    "160:&nbsp;\n"
    "169:&copy\n"  // no ';': encoding adds one
    "65:&A;\n"
    "66:&AB;\n"    // longer than &A; and sharing its start
    "300:&big;\n"  // not a byte
    "0:&zero;\n"   // no byte 0
    "77 &m;\n"     // no colon
    "78:n;\n"      // no '&'
    ":&x;\n"       // no value
    "\n";

std::string decoded(const char* text, const entity_table* t) {
  d_string* out = new_d_string(10);
  EXPECT_EQ(decode_entities(out, text, t), 1);
  std::string s(get_d_string(out), length_d_string(out));
  free_d_string(out);
  return s;
}

std::string encoded(const std::string& text, const entity_table* t) {
  d_string* out = new_d_string(10);
  EXPECT_EQ(encode_entities(out, text.c_str(), t), 1);
  std::string s(get_d_string(out), length_d_string(out));
  free_d_string(out);
  return s;
}

TEST(EntityTable, LinesMatchesAndLookAhead) {
  table_own t = load_text(kLines);
  ASSERT_NE(t, nullptr);
  struct row {
    const char* text;
    int byte;
    uint32_t length;
  } rows[] = {
      {"&amp;rest", '&', 5}, {"&eacute;", 233, 8}, {"&eacute", 0, 0}, {"&copy and", 169, 5},
      {"&AB;", 'B', 4},      {"&A;B;", 'A', 3},    {"&big;", 0, 0},   {"&zero;", 0, 0},
      {"&m;", 0, 0},         {"&x;", 0, 0},        {"&", 0, 0},       {"amp;", 0, 0},
  };
  for (const row& r : rows) {
    uint32_t n = 99;
    EXPECT_EQ(match_entity(r.text, t.get(), &n), r.byte) << r.text;
    EXPECT_EQ(n, r.length) << r.text;
  }
  // An entity one byte longer than the look-ahead is not found.
  table_own longer = load_text("200:&abcdefgh;\n201:&abcdef;\n");
  uint32_t n = 0;
  EXPECT_EQ(match_entity("&abcdefgh;", longer.get(), &n), 0);
  EXPECT_EQ(match_entity("&abcdef;", longer.get(), &n), 201);
  EXPECT_EQ(n, 8u);
}

TEST(EntityTable, DecodeAndEncodeAgreeWithAPlainMap) {
  table_own t = load_text(kLines);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(decoded("caf&eacute; &lt;b&gt; &amp;amp; &unknown; &", t.get()),
            "caf\xE9 <b> &amp; &unknown; &");
  EXPECT_EQ(encoded("a<b> \"&\" \xE9\xA9\xA0 x;y \xFF", t.get()),
            "a&lt;b&gt; &quot;&amp;&quot; &eacute;&copy;&nbsp; x;y \xFF");

  // Random texts over the encoded bytes and a few plain ones: encoding
  // follows a plain map, and decoding gives the text back (169's entity has
  // no ';' in the file, so it is left out here: "&copy;" decodes to 169 ';').
  const std::map<unsigned char, std::string> plain = {
      {'"', "&quot;"}, {'&', "&amp;"},    {'<', "&lt;"},
      {'>', "&gt;"},   {233, "&eacute;"}, {160, "&nbsp;"},
  };
  const unsigned char alphabet[] = {'"', '&', '<', '>', 233, 160, 'a', ' ', ';', 0xE8};
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    std::string expect;
    const int len = static_cast<int>(rng() % 20);
    for (int k = 0; k < len; ++k) {
      const unsigned char c = alphabet[rng() % sizeof alphabet];
      text += static_cast<char>(c);
      auto it = plain.find(c);
      expect += it != plain.end() ? it->second : std::string(1, static_cast<char>(c));
    }
    const std::string enc = encoded(text, t.get());
    ASSERT_EQ(enc, expect) << text;
    ASSERT_EQ(decoded(enc.c_str(), t.get()), text);
  }
}

}  // namespace
