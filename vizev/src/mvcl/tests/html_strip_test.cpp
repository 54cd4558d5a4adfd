// HTML stripping: the reference forms, markup removal and the 16-bit
// operations, as rows of input and expected output.
#include "mvcl/html_strip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"

namespace {

// Converts one C string with a fresh flag set and returns exactly length bytes. Conversion stops
// at the first zero byte of the input, so a row cannot test text behind one.
std::string latin1(const std::string& in, bool all_flags = false) {
  html_ref_flags* f = new_html_ref_flags();
  if (all_flags) std::memset(f->space, 1, sizeof f->space);
  d_string* out = new_d_string(4);
  html_to_latin1_d_string(out, in.c_str(), f);
  std::string s(out->buf, out->length);
  // The returned string is built from the length alone, so the terminating zero needs its own
  // check.
  EXPECT_EQ(out->buf[out->length], 0);
  free_d_string(out);
  mem_free(f);
  return s;
}

std::u16string wide(void (*op)(d_ustring*, const uint16_t*), const std::u16string& in) {
  d_ustring* out = new_d_ustring(4);
  copy_d_ustring(out, reinterpret_cast<const uint16_t*>(in.c_str()));  // something to empty
  op(out, reinterpret_cast<const uint16_t*>(in.c_str()));
  std::u16string s(reinterpret_cast<char16_t*>(out->buf), out->length);
  free_d_ustring(out);
  return s;
}

// A row whose output equals its input states that the reference is refused and comes through byte
// for byte. Named forms work with or without the semicolon. Decimal forms need three digits and
// the semicolon: 065 gives 'A' and 255 gives 0xFF, while 008, 031 and 256 stay as text.
TEST(HtmlStripTest, References) {
  struct row {
    const char* in;
    std::string out;
  } rows[] = {
      {"&amp;", "&"},
      {"&amp x", "& x"},
      {"&AMP;", "&AMP;"},  // case-sensitive
      {"&eacute;t\xC3\xA9", "\xE9t\xC3\xA9"},
      {"&#65;", "&#65;"},  // two digits
      {"&#x41;", "&#x41;"},
      {"&#065;", "A"},
      {"&#065", "&#065"},  // no semicolon
      {"&#009;&#010;&#013;", "\t\n\r"},
      {"&#008;&#031;&#256;", "&#008;&#031;&#256;"},
      {"&#255;", "\xFF"},
      {"&notin;", "\xACin;"},  // the bare form of not
      {"&nbsp;", " "},         // flag of 160 set by default
      {"&copy;", "\xA9"},
      {"&lt;b&gt;", "<b>"},
      {"a & b", "a & b"},
  };
  for (const row& r : rows) EXPECT_EQ(latin1(r.in), r.out) << r.in;
  // With each flag set, a decoded character comes out as a space, and the last reference counts
  // even without its semicolon. The plain x stays, since the flags act on references only.
  EXPECT_EQ(latin1("&Agrave;&Aacute;x&yuml", true), "  x ");
}

// Script content goes with its tags when the name is all lower or all upper case; in mixed case
// only the tags go and x stays. Style content stays here. An unclosed tag or script drops the rest
// of the text.
TEST(HtmlStripTest, Markup) {
  struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"a<b>c</b>d", "acd"},
      {"a<script>x</script>b", "ab"},
      {"a<SCRIPT>x<b></SCRIPT>b", "ab"},
      {"a<!-- x -->b", "ab"},
      {"a<style>x</style>b", "axb"},
      {"a<Script>x</Script>b", "axb"},
      {"a<b", "a"},
      {"a<script>x", "a"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(latin1(r.in), r.out) << r.in;
}

// Unlike the 8-bit conversion, dropping tags here removes style content too. Dropping entities
// deletes lt, gt, copy and amp but leaves &eacute; as text, whereas strip_html_d_ustring turns
// that one into a space.
TEST(HtmlStripTest, SixteenBitOperations) {
  EXPECT_EQ(wide(drop_html_tags_d_ustring, u"a<script>x</script>b<i>c</i>"), u"abc");
  EXPECT_EQ(wide(drop_html_tags_d_ustring, u"a<STYLE>p{}</STYLE>b<!-- c -->d"), u"abd");
  EXPECT_EQ(wide(drop_html_tags_d_ustring, u"\u4e2d<b"), u"\u4e2d");
  EXPECT_EQ(wide(drop_html_entities_d_ustring, u"x&lt;y&gt"), u"xy");
  EXPECT_EQ(wide(drop_html_entities_d_ustring, u"&copy 2020 &amp;&eacute;"), u" 2020 &eacute;");
  // References become spaces; other characters survive the UTF-8 round.
  EXPECT_EQ(wide(strip_html_d_ustring, u"\u4e2d&eacute;<b>\u00e9</b>&#065;"), u"\u4e2d \u00e9 ");
  // The byte 0xE9 has to be widened as unsigned to equal the unit 0x00E9; sign extension would
  // give 0xFFE9.
  const uint16_t units[] = {'a', 0xE9, 0};
  EXPECT_EQ(equal_wide_bytes(units, "a\xE9", 2), 1);
  EXPECT_EQ(equal_wide_bytes(units, "ab", 2), 0);
}

}  // namespace
