// Tag classes: exact tags and line-break tag starts.
#include "mvfilter/html_tag_class.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HtmlTagClass, ExactTags) {
  // The length runs through the '>', so 16 for "<center align=x>", or to the end of the text if
  // there is none, 7 for "<center". Most names must be followed directly by '>', as "<p class=x>"
  // shows. Case is not simply ignored: "<TBody>" matches and "<TBODy>" does not.
  struct row {
    const char* text;
    int result;
    uint32_t length;
  } rows[] = {
      {"<p>", 1, 3},
      {"<P>x", 1, 3},
      {"<p class=x>", 0, 0},
      {"<center align=x>", 1, 16},
      {"<code>", 1, 6},
      {"<Code>", 1, 6},
      {"<COLGROUP>", 1, 10},
      {"<tr>", 1, 4},
      {"<TR>", 1, 4},
      {"<Td>", 1, 4},
      {"</td>", 1, 5},
      {"<tfoot>", 0, 0},
      {"<br/>", 0, 0},
      {"<br />", 0, 0},
      {"<cite>", 0, 0},
      {"<span>", 0, 0},
      {"<center", 1, 7},
      {"<tABLE>", 0, 0},
      {"<TBODy>", 0, 0},
      {"<TBody>", 1, 7},
      {"<TextArea>", 1, 10},
      {"</BlockQuote>", 1, 13},
      {"<Br>", 1, 4},
      {"</br>", 0, 0},
      {"<Hr>", 1, 4},
      {"<h1>", 1, 4},
      {"<H1>", 1, 4},
      {"<Img>", 0, 0},
      {"<isindex prompt=x>", 1, 18},
      {"<tfooter>", 1, 9},
      {"p>", 0, 0},
      {"<>", 0, 0},
      {"</>", 0, 0},
  };
  for (const row& r : rows) {
    // Starts at 0 because rows without a match expect a length of 0.
    uint32_t length = 0;
    EXPECT_EQ(html_tag_kind(r.text, &length), r.result) << r.text;
    EXPECT_EQ(length, r.length) << r.text;
  }
}

TEST(HtmlTagClass, LineBreakTagStarts) {
  // Only the start of the tag counts here, so attributes do not matter and even "<Cx>" and
  // "<fieldsex>" break the line. "<hr/>" does so too, but "</hr>" does not.
  struct row {
    const char* text;
    int result;
  } rows[] = {
      {"<p class=x>", 1}, {"<br/>", 1},     {"<br />", 1},        {"<cite>", 1}, {"<IMG src=x>", 1},
      {"</img >", 1},     {"</IMG >", 1},   {"<H1 id=x>", 1},     {"<Td>", 1},   {"<span>", 0},
      {"<a href=x>", 0},  {"<tfoot>", 0},   {"<meta name=x>", 0}, {"<pre>", 1},  {"<param>", 1},
      {"<Cx>", 1},        {"<tABLE x>", 0}, {"<hr/>", 1},         {"</hr>", 0},  {"<fieldsex>", 1},
  };
  for (const row& r : rows) EXPECT_EQ(html_tag_breaks_line(r.text), r.result) << r.text;
}

}  // namespace
