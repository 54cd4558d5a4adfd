// The small HTML converter and its blank table, as one table of cases.
#include "mvfilter/html_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// Which bytes the blank table marks: none, those of the default table, or two accented letters.
enum table_kind { zero, nbsp, letters };

std::string convert(const std::string& text, table_kind t = zero, int32_t meta = 0) {
  html_text_state* state = new_html_text_state();
  html_text_state table{};
  // Copies the whole struct, so the table does not depend on the state that is freed at the end.
  if (t == nbsp) table = *state;
  // 192 and 199 are the Latin-1 codes of the letters that &Agrave; and &Ccedil; decode to. With
  // them marked, the pair comes out as two blanks, so the table applies to decoded references of
  // every kind, not just to spaces.
  if (t == letters) table.space[192] = table.space[199] = 1;
  d_string* out = new_d_string(0);
  html_to_text(out, text.c_str(), 1, &table, meta);
  std::string s(out->buf, out->length);
  EXPECT_EQ(out->buf[out->length], '\0');
  free_d_string(out);
  mem_free(state);
  return s;
}

TEST(HtmlText, DefaultTableBlanksOnlyTheNoBreakSpace) {
  html_text_state* state = new_html_text_state();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(state->space[i], i == 160 ? 1 : 0) << i;
  mem_free(state);
}

TEST(HtmlText, EdgeCases) {
  // Everything from the first marker through the line break after __CONTENT is dropped, and so is
  // the __ENDCONTENT line, which leaves "h", "body" and "t". Without that line break the rest of
  // the text is lost, as a later row shows.
  const std::string header = "h__KESTRUNE DOC 12 x\n__CONTENT\nbody__ENDCONTENT\nt";
  const std::string q = "\"";
  // Tags are matched by exact spelling: "<br>" gives a line break, while "<BR>" and "<br/>" give a
  // blank. A tag adds its blank only if the output does not already end in one, so "a<p><p>b" has
  // a single blank; white space in the text itself is kept as it is. A numeric reference needs
  // exactly three decimal digits and a ';', so "&#065;" is decoded and "&#65;" stays. Names need
  // no ';' and the shorter one wins: "&notin;" becomes the sign for "&not" followed by "in;".
  struct row {
    std::string text;
    table_kind t;
    int32_t meta;
    std::string out;
  } rows[] = {
      {"", zero, 0, ""},
      {"a<br>b", zero, 0, "a\nb"},
      {"a<\\td>b", zero, 0, "a\nb"},
      {"a<BR>b", zero, 0, "a b"},
      {"a<br/>b", zero, 0, "a b"},
      {"a</td>b", zero, 0, "a b"},
      {"<b>W</b>ord", zero, 0, "Word"},
      {"A<B>b</B>C", zero, 0, "A b C"},
      {"a <p> b", zero, 0, "a  b"},
      {"a<p><p>b", zero, 0, "a b"},
      {"<p>x", zero, 0, " x"},
      {"x<p>", zero, 0, "x "},
      {"a<x<y>z", zero, 0, "a z"},
      {"a>b", zero, 0, "a>b"},
      {"a<p x", zero, 0, "a"},
      {"a<", zero, 0, "a"},
      {"a<script>x</SCRIPT>b", zero, 0, "ab"},
      {"a<Script>x</Script>b", zero, 0, "a x b"},
      {"a<style>x</style >b", zero, 0, "a"},
      {"a<!-->b-->c", zero, 0, "ac"},
      {"a<!DOCTYPE html>b", zero, 0, "a b"},
      {"a\r\n\n  \tb", zero, 0, "a\r\n\n  \tb"},
      {"a&amp;lt;b", zero, 0, "a&lt;b"},
      {"a&nbsp;b", zero, 0,
       "a\xA0"
       "b"},
      {"a&nbsp;b", nbsp, 0, "a b"},
      {"a&#160;b", nbsp, 0, "a b"},
      {"&#065;", zero, 0, "A"},
      {"&#032;", zero, 0, " "},
      {"&#65;&#x41;&#0065;&#008;", zero, 0, "&#65;&#x41;&#0065;&#008;"},
      {"&notin;", zero, 0, "\xACin;"},
      {"&ampx", zero, 0, "&x"},
      {"&AMP;&euro;&apos;", zero, 0, "&AMP;&euro;&apos;"},
      {"&Agrave;&Ccedil;", zero, 0, "\xC0\xC7"},
      {"&Agrave;&Ccedil;", letters, 0, "  "},
      {header, zero, 0, "hbodyt"},
      {"h__KESTRUNE DOC 12 x\n__CONTENTbody", zero, 0, "h"},
      {"a__b_c", zero, 0, "a__b_c"},
      // "<META NAME=" with a keywords name: the rest of the tag unchanged.
      {"a<META NAME=keywords CONTENT=abc>b", zero, 0, "aabcb"},
      {"a<META NAME=keywords CONTENT=abc>b", zero, 1, "aabcb"},
      {"a<META NAME='keywords' CONTENT='x &amp; y'>b", zero, 0, "a'x &amp; y'b"},
      {"a<META NAME=" + q + "keywords" + q + " CONTENT=v", zero, 0, "av"},
      {"a<META NAME=description CONTENT=abc>b", zero, 0, "a b"},
      // Meta extraction.
      {"a<meta name=" + q + "keywords" + q + " content=" + q + "k1, k2" + q + ">b", zero, 1,
       "ak1, k2b"},
      {"a<meta name=" + q + "description" + q + " content=" + q + "Caf&eacute;" + q + ">b", zero, 1,
       "aCaf\xE9"
       "b"},
      {"a<meta name=keywords content=" + q + "x&#065;y" + q + ">b", zero, 1, "axAyb"},
      {"a<Meta name=keyword content=" + q + "v" + q + ">b", zero, 1, "avb"},
      {"a<meta charset=utf-8>b", zero, 1, "ab"},
      {"a<meta content=" + q + "v" + q + " name=keywords>b", zero, 1, "ab"},
      {"a<meta name=keywords Content=" + q + "v" + q + ">b", zero, 1, "ab"},
      {"a<meta name=keywords content=" + q + "v" + q + ">b", zero, 0, "a b"},
      {"a<meta name=keywords content=" + q + "v" + q, zero, 1, "av"},
      {"a<metadata>b", zero, 1, "ab"},
      {"<!DOCTYPE html><html><head><title>T</title></head><body><p>Hello&nbsp;world</p></body>"
       "</html>",
       nbsp, 0, " T Hello world "},
  };
  // With meta set, an extracted value joins the text without a separator ("avb"), and a meta tag
  // that yields no value leaves nothing ("ab"). With meta 0 a lower-case meta tag is like other
  // tags and leaves a blank ("a b").
  for (const row& r : rows) EXPECT_EQ(convert(r.text, r.t, r.meta), r.out) << r.text;
}

TEST(HtmlText, DecodeEntitiesWritesNoNul) {
  html_text_state table{};
  char buf[32];
  // Filled with a visible byte so that a NUL written after the result would show.
  std::memset(buf, 'z', sizeof buf);
  // The returned pointer is just past the last byte written and is the only sign of where the
  // result ends. The bare '<' passes through unchanged: 4 bytes in all.
  char* end = decode_html_entities(buf, "a<&lt;&#065;", &table);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(end - buf)), "a<<A");
  EXPECT_EQ(*end, 'z');
}

TEST(HtmlText, LengthBoundsTheConversion) {
  html_text_state table{};
  d_string* out = new_d_string(0);
  const char text[] = "abc<br>def";
  // The 3 ends the input just before "<br>", although the array goes on; reading further would add
  // a line break and "def".
  html_to_text_n(out, text, 3, 1, &table, 0);
  EXPECT_STREQ(out->buf, "abc");
  free_d_string(out);
}

}  // namespace
