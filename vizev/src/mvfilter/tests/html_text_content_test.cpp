// HTML to text: the edge cases through both entry points, as one table.
#include "mvfilter/html_text_content.h"

#include <gtest/gtest.h>

#include <string>

#include "mvstd/d_string.h"
#include "mvtkzo/pool_set.h"

namespace {

// Selects the converter and its setup: the UTF-8 one without or with meta extraction, or the
// Latin-1 one without or with a blank table that marks byte 160.
enum entry { content, content_meta, latin1, latin1_blank160 };

// Converts with pools and an output string of its own, so no row depends on an earlier one. A
// limit of 0 means no limit. The result is copied out before the buffer is freed.
std::string convert(const std::string& text, entry e, uint32_t limit = 0) {
  uint8_t blanks[256] = {};
  blanks[160] = 1;
  pool_set* pools = new_pool_set();
  d_string* out = new_d_string(0);
  if (e == content || e == content_meta)
    html_to_text_content(out, text.c_str(), nullptr, e == content_meta, pools, limit, 1, 0);
  else
    html_to_text_latin1(out, text.c_str(), e == latin1_blank160 ? blanks : nullptr, 0, pools,
                        limit);
  std::string s(out->buf, out->length);
  // The terminating NUL is written but not counted in the length.
  EXPECT_EQ(out->buf[out->length], '\0');
  free_d_string(out);
  free_pool_set(pools, 0);
  return s;
}

TEST(HtmlTextContent, EdgeCases) {
  const std::string script_rest = "a<script>var x = 1; b";
  // In the Latin-1 converter a tag that html_tag_kind accepts adds a full stop before the line
  // break, while one that only html_tag_breaks_line accepts adds the break alone: "x<br>y" gives
  // "x.\ny" but "a<br/>b" gives "a\nb". Script blocks are dropped only for the lower-case opening
  // tag; "<Script>" is an ordinary tag whose content stays. Any script or style end tag closes a
  // block, so "</STYLE>" ends a script. In meta tags the name must precede the content, and the
  // value needs double quotes.
  struct row {
    std::string text;
    entry e;
    std::string out;
  } rows[] = {
      {"", content, ""},
      {"a<script>xx</script>b", content, "ab"},
      {"<style type=x>p{}</style>x", content, "x"},
      {"<script>a</STYLE>b", content, "b"},
      {script_rest, content, "a"},
      {"<Script>var a;</Script>y", content, " var a; y"},
      {"<scripted>x</script>y", content, "y"},
      {"<script>x</script >y</SCRIPT>z", content, "z"},
      {"<style</style>z", content, ""},
      {"a<style", content, "a"},
      {"<!-- c --> d", content, " d"},
      {"a<!-- c", content, "a"},
      {"a<!-->b-->c", content, "ac"},
      {"<!DOCTYPE html>t", content, " t"},
      {"<i>x</i>y", content, " x y"},
      {"<b>x</b>y", content, "xy"},
      {"<B>x</B>y", content, " x y"},
      {"a<\\b>b", content, "ab"},
      {"a < b and c > d", content, "a  d"},
      {"a<x<y>z", content, "a z"},
      {"a>b", content, "a>b"},
      {"a<p x", content, "a"},
      {"<a href=\"x>y\">link</a>", content, " y\">link "},
      {"x<br>y", content, "x\ny"},
      {"x<br>y", latin1, "x.\ny"},
      {"x<br><br>y", content, "x\n\ny"},
      {"x<br><br>y", latin1, "x.\n.\ny"},
      {"<td class=a>x", content, "\nx"},
      {"<td class=a>x", latin1, "\nx"},
      {"<title>T</title>", content, "\nT\n"},
      {"<title>T</title>", latin1, ".\nT.\n"},
      {"<tfoot>f", content, " f"},
      {"a<TR>b", content, "a\nb"},
      {"a<tr>b", latin1, "a.\nb"},
      {"a<br/>b", latin1, "a\nb"},
      {"a<img src=x>b", content, "a\nb"},
      {"a<span>b", content, "a b"},
      {"line1\r\nline2", content, "line1 line2"},
      {"a\n\nb", content, "a b"},
      {"a \nb", content, "a b"},
      {"a\n b", content, "a\n b"},
      {"a\n<p>b", content, "a\n\nb"},
      {"\nabc", content, " abc"},
      {"a&amp;b", content, "a&b"},
      {"a & b", content, "a & b"},
      {"&unknown;", content, "&unknown;"},
      {"a&nbsp;b", content,
       "a\xC2\xA0"
       "b"},
      {"a&nbsp;b", latin1,
       "a\xA0"
       "b"},
      {"a&nbsp;b", latin1_blank160, "a b"},
      {"a&#0;b", content, "ab"},
      {"a&amp;lt;b", content, "a&lt;b"},
      {"caf\xC3\xA9 &eacute;", content, "caf\xC3\xA9 \xC3\xA9"},
      {"<center align=x>c", latin1, ".\nc"},
      {"<code>f()</code>", content, "\nf()\n"},
      {"a<", content, "a"},
      // Meta tags.
      {"<meta name=\"keywords\" content=\"k1, k2 &amp; k3\">rest", content_meta,
       "k1, k2 & k3\nrest"},
      {"<META NAME=\"Description\" CONTENT=\"desc\">x", content_meta, "desc\nx"},
      {"<Meta name=KeyWords Contnet=\"zz\">", content_meta, "zz\n"},
      {"a<meta content=\"v\" name=\"keywords\">b", content_meta, "ab"},
      {"a<meta name=\"author\" content=\"v\">b", content_meta, "ab"},
      {"a<meta name=\"keywords\" content='v'>b", content_meta, "ab"},
      {"a<meta name=\"keywords\" content=\"v", content_meta, "av\n"},
      {"a<meta name=\"keywords\" content=\"v\">b", content, "a b"},
      {"a<meta", content_meta, "a"},
  };
  // The entry prints as its number, 0 for content to 3 for latin1_blank160, which tells apart rows
  // with the same text.
  for (const row& r : rows) EXPECT_EQ(convert(r.text, r.e), r.out) << r.text << " / " << r.e;
}

TEST(HtmlTextContent, LimitCompletesTheLastWord) {
  // The limit is a point after which the current word is still finished: byte 8 falls inside
  // "world", so the output has 11 bytes.
  EXPECT_EQ(convert("hello world foo", content, 8), "hello world");
  // "hello " fills the 6 bytes exactly, and the word that follows is still written.
  EXPECT_EQ(convert("hello world foo", content, 6), "hello world");
  // The decoded character is written whole, which makes 4 bytes, and "cd" after it is no longer
  // taken.
  EXPECT_EQ(convert("ab&eacute;cd ef", content, 3), "ab\xC3\xA9");
  EXPECT_EQ(convert("abc", content, 10), "abc");
  // A long last word grows the output past its reserve.
  const std::string word(5000, 'w');
  // The first 'w' reaches the limit of 3 and the other 4999 still follow, 5002 bytes in all.
  EXPECT_EQ(convert("x " + word + " y", content, 3), "x " + word);
}

TEST(HtmlTextContent, OutputStartsAtTheFirstByteAndKeepsALongerLength) {
  pool_set* pools = new_pool_set();
  d_string* out = new_copy_d_string("previous content");
  html_to_text_content(out, "<p>ab", nullptr, 0, pools, 0, 1, 0);
  // The new text overwrites the old from the first byte and ends with its own NUL, so reading as a
  // C string gives just the new text.
  EXPECT_STREQ(out->buf, "\nab");
  // The 16 bytes of "previous content" stay the length although only 3 were written. A caller that
  // reads by length has to start with an empty string, as convert does.
  EXPECT_EQ(out->length, 16u);
  free_d_string(out);
  free_pool_set(pools, 0);
}

}  // namespace
