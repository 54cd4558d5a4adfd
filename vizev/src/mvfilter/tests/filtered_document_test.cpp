// The filtered document: exact renderings of a fresh document, escaping
// checked by libxml2's parsers, the reset of every field, the output formats.
#include "mvfilter/filtered_document.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "mvstd/d_string.h"

namespace {

// Owns one document for the length of a test. ASSERT_ macros return from the test body at once, so
// the destructor is what frees the document when such a check fails.
struct doc_owner {
  filtered_document* d = filtered_document_new();
  ~doc_owner() { filtered_document_free(d, 0); }
};

TEST(FilteredDocument, FreshDocumentRendersEmptyElements) {
  doc_owner o;
  EXPECT_STREQ(filtered_document_xml(o.d),
               "<?xml version=\"1.0\" ?>\n<filtered-document>\n<title />\n<author />\n"
               "<subject />\n<keywords />\n<creator />\n<producer />\n<creation-date />\n"
               "<modification-date />\n<num-pages />\n<body />\n</filtered-document>\n");
  EXPECT_STREQ(filtered_document_html(o.d),
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
               "\"http://www.w3.org/TR/html4/strict.dtd\">\n<html>\n<head>\n</head>\n<body>\n"
               "<pre>\n\n</pre>\n</body>\n</html>\n");
  // A text rendering with nothing in it is an empty string, not null: EXPECT_STREQ would fail on a
  // null pointer.
  EXPECT_STREQ(filtered_document_output(o.d, "txt"), "");
}

TEST(FilteredDocument, FieldsDatesAndReset) {
  // Pins the zone that the expected date strings are written for; tzset makes the C library take
  // up the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  doc_owner o;
  doc_meta* m = o.d->meta;
  doc_meta_set_title(m, "T");
  doc_meta_set_author(m, "A");
  doc_meta_set_title(m, nullptr);  // ignored
  // Three days and 3661 seconds (1 h, 1 min, 1 s) after Thursday 1 January 1970, hence Sunday 4
  // January, 01:01:01.
  doc_meta_set_creation_date(m, 86400 * 3 + 3661);
  doc_meta_set_page_count(m, 12);
  copy_d_string(o.d->text, "body");
  const std::string xml = filtered_document_xml(o.d);
  EXPECT_NE(xml.find("<title>T</title>\n<author>A</author>\n"), std::string::npos) << xml;
  // The line break before the closing tag belongs to the date text itself; the HTML date attribute
  // below carries it too.
  EXPECT_NE(xml.find("<creation-date>Sun Jan 04 01:01:01 1970\n</creation-date>\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<num-pages>12</num-pages>\n<body>body\n</body>\n"), std::string::npos);
  const std::string html = filtered_document_html(o.d);
  // Unlike the XML, which writes an empty element for an unset field, the HTML leaves it out:
  // nothing stands between author and page count, although subject and keywords are unset.
  EXPECT_NE(html.find("<title>T</title>\n<meta name=\"author\" content=\"A\">\n"
                      "<meta name=\"page-count\" content=\"12\">\n"
                      "<meta name=\"date\" content=\"Sun Jan 04 01:01:01 1970\n\">\n</head>"),
            std::string::npos)
      << html;
  // A cached rendering stays until rebuilt.
  copy_d_string(o.d->text, "changed");
  EXPECT_EQ(std::string(filtered_document_xml(o.d)), xml);
  // Only this call picks up the changed text; the getter by itself went on returning the earlier
  // rendering.
  ASSERT_EQ(filtered_document_write_xml(o.d), 1);
  EXPECT_NE(std::string(filtered_document_xml(o.d)).find("changed"), std::string::npos);
  // A reset clears every field, dates and page count included.
  filtered_document_reset(o.d);
  // The pointer m was taken before the reset and is still used, so the reset must clear the
  // metadata in place, not replace it.
  EXPECT_EQ(doc_meta_get_creation_date(m), 0);
  EXPECT_EQ(doc_meta_get_page_count(m), 0u);
  EXPECT_STREQ(doc_meta_get_title(m), "");
  // Equal to the rendering of a fresh document, so the cached XML holding "changed" has to go with
  // the fields.
  EXPECT_STREQ(filtered_document_output(o.d, "xml"),
               "<?xml version=\"1.0\" ?>\n<filtered-document>\n<title />\n<author />\n"
               "<subject />\n<keywords />\n<creator />\n<producer />\n<creation-date />\n"
               "<modification-date />\n<num-pages />\n<body />\n</filtered-document>\n");
  unsetenv("TZ");
  tzset();
}

// Text of a node with its references decoded. libxml2 allocates the string and the caller frees
// it; a null node gives an empty string, so a missing element shows up as a failed comparison.
std::string content(xmlNode* n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

// Depth-first search through n, its descendants and its following siblings. It returns the first
// match in document order, or null.
xmlNode* find(xmlNode* n, const char* name) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
      return n;
    if (xmlNode* c = find(n->children, name)) return c;
  }
  return nullptr;
}

TEST(FilteredDocument, MarkupInTextAndMetadataIsEscaped) {
  doc_owner o;
  const std::string nasty = "a < b & \"c\" ]]> d";
  doc_meta_set_title(o.d->meta, nasty.c_str());
  doc_meta_set_author(o.d->meta, nasty.c_str());
  copy_d_string(o.d->text, nasty.c_str());

  const std::string xml = filtered_document_xml(o.d);
  // Without the recover option libxml2 returns null for XML that is not well formed, so one
  // unescaped '<' or '&' already fails the assertion below.
  xmlDocPtr x = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_NE(x, nullptr) << xml;
  xmlNode* root = xmlDocGetRootElement(x);
  EXPECT_EQ(content(find(root, "title")), nasty);
  EXPECT_EQ(content(find(root, "author")), nasty);
  EXPECT_EQ(content(find(root, "body")), nasty + "\n");
  xmlFreeDoc(x);

  const std::string html = filtered_document_html(o.d);
  // The HTML parser repairs broken markup and still returns a tree, so a non-null result proves
  // little here; the comparisons of content carry the test.
  htmlDocPtr h = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  ASSERT_NE(h, nullptr);
  xmlNode* hroot = xmlDocGetRootElement(h);
  EXPECT_EQ(content(find(hroot, "title")), nasty);
  // The first meta element is the author's, since the title has its own element. An unescaped
  // quote would end the attribute after "a < b & ".
  xmlChar* author = xmlGetProp(find(hroot, "meta"), BAD_CAST "content");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(author)), nasty);
  xmlFree(author);
  const std::string pre = content(find(hroot, "pre"));
  EXPECT_NE(pre.find(nasty), std::string::npos) << pre;
  EXPECT_EQ(pre.find('<'), pre.find(nasty) + 2);  // the one '<' of the text
  xmlFreeDoc(h);
}

}  // namespace

#include "mvfilter/xml_text_filter.h"

namespace {

TEST(XmlTextFilter, ElementTextBeforeChildrenOneLineEach) {
  // An element's own text pieces come first, one per line, then its children: <a>x<b>y</b>z</a>
  // gives x, z, y. A line break inside a piece becomes a blank, and input that does not parse
  // gives no text.
  struct row {
    const char* xml;
    const char* out;
  } rows[] = {
      {"<a>x<b>y</b>z</a>", "x\nz\ny\n"},
      {"<?xml version=\"1.0\"?><a>one\ntwo &amp; &lt;3</a>", "one two & <3\n"},
      {"<a><b>p</b><c>q<d>r</d></c></a>", "p\nq\nr\n"},
      {"<a>x</b>", ""},
      {"not xml", ""},
  };
  for (const row& r : rows) {
    d_string* out = new_copy_d_string(">");
    // The result is the number of bytes added plus one, so 7 for "p\nq\nr\n" and 1 for malformed
    // input. The leading ">" shows that the output is appended to.
    EXPECT_EQ(convert_xml_buffer_to_text(out, r.xml, 0), std::strlen(r.out) + 1) << r.xml;
    EXPECT_EQ(std::string(out->buf), std::string(">") + r.out) << r.xml;
    free_d_string(out);
  }
  // The "<?xml" mark may stand after other text.
  EXPECT_EQ(is_xml_document("abc <?xml x"), 1);
  EXPECT_EQ(is_xml_document("<xml>"), 0);
  // Case is ignored and only the start is compared, so a longer extension such as ".xmlx" passes.
  EXPECT_EQ(is_xml_extension(".XmL"), 1);
  EXPECT_EQ(is_xml_extension(".xm"), 0);
  EXPECT_EQ(is_xml_extension(".xmlx"), 1);
}

}  // namespace
