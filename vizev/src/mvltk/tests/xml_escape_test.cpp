/*
 * Checks escaping and unescaping of XML text, and a name filter that decides which element names
 * are left out. The escape functions write into a caller's d_string: the plain forms replace its
 * contents and return the text, while the append form adds to it. The filter tests run one filter
 * through selecting, excluding and resetting, so their steps depend on order.
 */
#include "mvltk/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

#include "mvltk/xml_filter.h"
#include "mvstd/d_string.h"

namespace {

struct DString {
  d_string* s = new_d_string(4);
  ~DString() { free_d_string(s); }
  std::string str() const { return std::string(get_d_string(s), length_d_string(s)); }
};

TEST(XmlEscape, EscapesTheFourSignsAndOptionallyApostrophes) {
  struct Case {
    const char* text;
    const char* plain;
    const char* apos;
  } cases[] = {
      {"", "", ""},
      {"a<b & \"c\" > 'd'", "a&lt;b &amp; &quot;c&quot; &gt; 'd'",
       "a&lt;b &amp; &quot;c&quot; &gt; &apos;d&apos;"},
      {"caf\xc3\xa9 &amp;", "caf\xc3\xa9 &amp;amp;", "caf\xc3\xa9 &amp;amp;"},
      {"<<>>", "&lt;&lt;&gt;&gt;", "&lt;&lt;&gt;&gt;"},
  };
  // Both functions write to the same out in every case, so anything left from an earlier call
  // would break the comparison. An existing "&amp;" becomes "&amp;amp;", since each ampersand is
  // escaped whatever follows it.
  DString out;
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(xml_escape(c.text, out.s)), c.plain) << c.text;
    EXPECT_EQ(out.str(), c.plain);
    EXPECT_EQ(std::string(xml_escape_apos(c.text, out.s)), c.apos) << c.text;
  }
}

TEST(XmlEscape, AppendKeepsWhatOutHeldAndHonoursLength) {
  DString out;
  copy_d_string(out.s, "x");
  xml_escape_append("it's", -1, 0, out.s);
  EXPECT_EQ(out.str(), "xit's");
  xml_escape_append("it's", -1, 1, out.s);
  EXPECT_EQ(out.str(), "xit'sit&apos;s");
  // A length of -1 means up to the terminating null, 1 takes just the first sign, and 0 appends
  // nothing.
  xml_escape_append("<<<", 1, 0, out.s);
  EXPECT_EQ(out.str(), "xit'sit&apos;s&lt;");
  xml_escape_append("abc", 0, 0, out.s);
  xml_escape_append("", -1, 1, out.s);
  EXPECT_EQ(out.str(), "xit'sit&apos;s&lt;");
}

// Decoded output is not scanned again, so "&amp;lt;" stops at "&lt;". Apostrophe and numeric
// entities stay as they are, as do incomplete ones.
TEST(XmlEscape, UnescapeDecodesOneLevelOfTheFourEntities) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"&lt;a&gt; &amp; &quot;q&quot;", "<a> & \"q\""},
      {"&apos;&#65;&#x42;", "&apos;&#65;&#x42;"},
      {"&amp;lt;", "&lt;"},
      {"tail &", "tail &"},
      {"&am", "&am"},
      {"", ""},
  };
  DString out;
  for (const Case& c : cases)
    EXPECT_EQ(std::string(xml_unescape(c.text, out.s)), c.expected) << c.text;
  // Escaping then unescaping gives the text back (apostrophes not escaped).
  const char* text = "<p class=\"x\">Tom & Jerry's</p>";
  DString escaped;
  xml_escape(text, escaped.s);
  EXPECT_EQ(std::string(xml_unescape(get_d_string(escaped.s), out.s)), text);
}

TEST(XmlFilter, SelectedNamesExcludeEveryOtherNameIgnoringCase) {
  xml_filter* f = xml_filter_new();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(xml_filter_get_mode(f), 1);
  EXPECT_EQ(xml_filter_excludes(f, "p"), 0);
  EXPECT_EQ(xml_filter_excludes(f, ""), 0);
  xml_filter_add_name(f, "Title");
  xml_filter_add_name(f, "BODY");
  for (const char* kept : {"title", "TITLE", "body", "Body"})
    EXPECT_EQ(xml_filter_excludes(f, kept), 0) << kept;
  EXPECT_EQ(xml_filter_excludes(f, "p"), 1);
  EXPECT_EQ(xml_filter_excludes(f, ""), 1);
  // Excluded names are ignored once names are selected.
  xml_filter_add_excluded_name(f, "title");
  EXPECT_EQ(xml_filter_excludes(f, "title"), 0);
  xml_filter_set_mode(f, 0);
  EXPECT_EQ(xml_filter_get_mode(f), 0);
  // The reset drops both lists and restores mode 1, so "title", excluded above, passes again.
  xml_filter_reset(f);
  EXPECT_EQ(xml_filter_get_mode(f), 1);
  EXPECT_EQ(f->has_selected, 0);
  EXPECT_EQ(xml_filter_excludes(f, "p"), 0);
  EXPECT_EQ(xml_filter_excludes(f, "title"), 0);
  xml_filter_add_excluded_name(f, "Script");
  EXPECT_EQ(xml_filter_excludes(f, "SCRIPT"), 1);
  EXPECT_EQ(xml_filter_excludes(f, "p"), 0);
  // Bytes above 127 compare as they are.
  xml_filter_add_excluded_name(f, "\xc3\x89t\xc3\xa9");
  EXPECT_EQ(xml_filter_excludes(f, "\xc3\x89T\xc3\xa9"), 1);
  EXPECT_EQ(xml_filter_excludes(f, "\xc3\xa9t\xc3\xa9"), 0);
  xml_filter_free(f);

  // With a null filter the setters do nothing, no name is excluded, and the mode reads 0 rather
  // than a new filter's 1.
  xml_filter_set_mode(nullptr, 1);
  xml_filter_add_name(nullptr, "a");
  xml_filter_add_excluded_name(nullptr, "a");
  EXPECT_EQ(xml_filter_get_mode(nullptr), 0);
  EXPECT_EQ(xml_filter_excludes(nullptr, "a"), 0);
}

}  // namespace
