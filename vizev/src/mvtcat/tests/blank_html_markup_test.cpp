// Blanking of HTML markup: a table of documents and their blanked forms
// (same length, same offsets).
#include "mvtcat/mcatrules/blank_html_markup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct markup_row {
  const char* html;
  int keep_meta;
  const char* text;
};

TEST(BlankHtmlMarkup, Table) {
  const markup_row rows[] = {
      {"<b>New</b> York", 0, "   New     York"},
      {"a&nbsp;b&amp;c&lt;", 0, "a      b     c&lt;"},
      {"x<script>if (a > b) y();</script>z", 0, "x                                z"},
      {"x<SCRIPT>1>2</SCRIPT >z", 0, "x                      "},  // no closing tag
      {"<script>a</Script>Hello <b>", 0, "                  Hello    "},
      {"<a href=x", 0, "         "},  // a tag open at the end
      {"<meta name=\"keywords\" content=\"red, blue\">Hi", 1,
       "                               red, blue  Hi"},
      {"<meta name=\"keywords\" content=\"red\">Hi", 0, "                                    Hi"},
      {"<meta name=\"author\" content=\"me\">Hi", 1, "                                 Hi"},
      {"<META NAME=\"Description\" CONTENT=\"d\"", 1, "                                  d "},
  };
  for (const markup_row& r : rows) {
    std::string t = r.html;
    blank_html_markup(t.data(), r.keep_meta);
    EXPECT_EQ(t, r.text) << r.html;
    EXPECT_EQ(t.size(), std::string(r.html).size());
  }
}

}  // namespace
