/*
 * Checks what is built on a parsed document: pulling out text by element, attribute or container,
 * mapping each byte of that text back to the source, writing elements out again and renaming them
 * by a mapping file. The fixture's parse() fills the reader and keeps the source in doc. The
 * extraction calls then write to the shared out and map, and the tests compare the map entries
 * with positions found in doc. A later parse replaces both the document and doc, so offsets are
 * valid for the latest one.
 */
#include "mvltk/xml_reader_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvltk/xml_filter.h"
#include "mvltk/xml_reader.h"
#include "mvltk/xml_tree.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/temp_path.h"
#include "xml_test_util.h"

namespace {

// Adds to the base fixture the output string and the offset map that the extraction calls fill.
// Both are reused within a test, so a result must be checked before the next call.
class XmlReaderText : public XmlGrammarTest {
 protected:
  void SetUp() override {
    // The base part runs first here and last in TearDown, so reader and builder outlive the
    // buffers made on top of them.
    XmlGrammarTest::SetUp();
    out = new_d_string(16);
    map = new_d_int(16);
  }
  void TearDown() override {
    free_d_int(map);
    free_d_string(out);
    XmlGrammarTest::TearDown();
  }
  // Returns void because ASSERT_EQ needs that. On failure it leaves this helper alone, and the
  // calling test goes on.
  void parse(const std::string& text) {
    doc = text;
    ASSERT_EQ(parse_xml_reader(reader, text.c_str(), builder), 1) << text;
  }
  std::string str() const { return get_d_string(out); }
  d_string* out = nullptr;
  d_int* map = nullptr;
  std::string doc;
};

TEST_F(XmlReaderText, TextOfNamedElementsAttributesAndContainers) {
  parse("<d><p k=\"1\">one<b>bold</b>two</p><s><p>three</p></s><p k=\"2\">four</p></d>");
  EXPECT_EQ(get_text_xml_reader(out, reader, "p"), 1);
  // A p gives its own text and not that of its child, so bold is missing. The pieces on either
  // side of <b> count separately and are joined by one blank.
  EXPECT_EQ(str(), "one two three four");
  EXPECT_EQ(get_text_with_attribute_xml_reader(out, reader, "p", "k", "2"), 1);
  EXPECT_EQ(str(), "four");
  EXPECT_EQ(get_text_in_container_xml_reader(out, reader, "p", "s"), 1);
  EXPECT_EQ(str(), "three");
  EXPECT_EQ(get_text_xml_reader(out, reader, "none"), 0);
  EXPECT_EQ(str(), "");
  d_strings* list = new_d_strings(4);
  // The list takes one entry for each piece, not for each element: the first p gives one and two,
  // hence four entries from three elements.
  EXPECT_EQ(get_text_list_xml_reader(list, reader, "p", nullptr), 4);
  EXPECT_STREQ(get_d_strings(nullptr, list, 3), "four");
  free_d_strings(list, 0);
  EXPECT_EQ(has_element_xml_reader(reader, "b", nullptr, nullptr), 1);
  EXPECT_EQ(has_element_xml_reader(reader, "p", "k", "2"), 1);
  EXPECT_EQ(has_element_xml_reader(reader, "p", "k", "3"), 0);
  // No p has an attribute x, yet the answer is 1: with a null value the attribute name is not
  // checked.
  EXPECT_EQ(has_element_xml_reader(reader, "p", "x", nullptr), 1);
  EXPECT_EQ(has_element_xml_reader(reader, "d", nullptr, nullptr), 1);
  EXPECT_EQ(has_element_xml_reader(reader, "B", nullptr, nullptr), 0);
}

TEST_F(XmlReaderText, AllWithAndWithoutFallBackAndTaggedElements) {
  parse("<d><p>one<b>bold</b>two</p><q>  three  </q></d>");
  uint32_t count = 0;
  // The last argument decides what "all" means. With 0 it is an ordinary name, which this document
  // lacks; with 1, in the next call, it falls back to the text of the whole document.
  EXPECT_EQ(extract_text_xml_reader(out, reader, "all", nullptr, nullptr, nullptr, nullptr, &count,
                                    map, nullptr, nullptr, 0),
            0);
  EXPECT_EQ(str(), "");
  ASSERT_EQ(extract_text_xml_reader(out, reader, "all", nullptr, nullptr, nullptr, nullptr, &count,
                                    map, nullptr, nullptr, 1),
            1);
  // Three blanks stand before three: one separator and the two that belong to q. White space
  // inside a piece is kept, which makes 22 bytes.
  EXPECT_EQ(str(), "one bold two   three  ");
  ASSERT_EQ(count, str().size());
  // Every byte maps into the document; the text's bytes map onto themselves.
  EXPECT_EQ(get_d_int(map, 0), static_cast<int32_t>(doc.find("one")));
  // Worked out, three is at byte 15 of the text and at byte 32 of the document, and the last text
  // byte, 21, maps to 36, the final e.
  const size_t three = str().find("three");
  EXPECT_EQ(get_d_int(map, static_cast<uint32_t>(three)), static_cast<int32_t>(doc.find("three")));
  // Trailing white space maps to the last non-white byte.
  EXPECT_EQ(get_d_int(map, count - 1), static_cast<int32_t>(doc.find("three") + 4));

  hash_string* tags = new_hash_string(11, 1);
  add_hash_string(tags, "b", 1);
  ASSERT_EQ(extract_text_xml_reader(out, reader, "p", nullptr, nullptr, nullptr, nullptr, &count,
                                    map, nullptr, tags, 0),
            1);
  // An element listed in tags is no longer left out: its text comes along between its tags, each
  // set off by blanks.
  EXPECT_EQ(str(), "one <b> bold </b> two");
  // Filled beforehand to show that asking for an element that is itself in tags returns 0 without
  // touching the output, whereas a name that is not found empties it.
  copy_d_string(out, "kept");
  EXPECT_EQ(extract_text_xml_reader(out, reader, "b", nullptr, nullptr, nullptr, nullptr, &count,
                                    map, nullptr, tags, 1),
            0);
  EXPECT_EQ(str(), "kept");
  free_hash_string(tags);
}

TEST_F(XmlReaderText, MarkersBeforePieces) {
  parse("<d><p>one</p><p>  two</p></d>");
  uint32_t count = 0;
  ASSERT_EQ(
      extract_double_marked_text_xml_reader(out, reader, "p", nullptr, nullptr, nullptr, nullptr,
                                            &count, map, nullptr, nullptr, 0, "B", "A"),
      1);
  // The call passes B before A, but A is written first. The first piece gets no marker. B is at
  // byte 6 of this text and maps to byte 18 of the document.
  EXPECT_EQ(str(), "one A B   two");
  // Marker B maps to the first non-white byte of the piece it precedes.
  EXPECT_EQ(get_d_int(map, static_cast<uint32_t>(str().find('B'))),
            static_cast<int32_t>(doc.find("two")));
  ASSERT_EQ(extract_marked_text_xml_reader(out, reader, "p", nullptr, nullptr, nullptr, nullptr,
                                           &count, map, nullptr, nullptr, 0, "A"),
            1);
  EXPECT_EQ(str(), "one A   two");
}

TEST_F(XmlReaderText, WrittenElementsReadBackToTheSameContent) {
  parse("<r a=\"x &amp; y\" e=\"\" q='say \"hi\"'>t &lt; u<![CDATA[<raw> & ]]]]><c/></r>");
  d_string* written = new_d_string(64);
  // Ordinary text and attribute values are held as in the source, so &amp; is written as it stands
  // and not escaped twice. CDATA content is held raw and must be escaped now, and a quote from a
  // single-quoted value becomes &quot; because the writer uses double quotes.
  write_element_xml_reader(written, reader, root_xml_reader(reader), nullptr, nullptr);
  EXPECT_EQ(std::string(get_d_string(written)),
            "<r a=\"x &amp; y\" e=\"\" q=\"say &quot;hi&quot;\">\nt &lt; u\n&lt;raw&gt; &amp; "
            "]]\n<c>\n</c>\n</r>\n");
  // libxml2 reads what was written as the decoded original.
  xml_tree* tree = xml_tree_new();
  xml_filter* filter = xml_filter_new();
  ASSERT_EQ(xml_tree_parse_libxml(tree, get_d_string(written), filter), 1);
  const xml_node* r = xml_tree_root(tree);
  EXPECT_STREQ(xml_attribute_value(xml_node_attribute_by_name(r, "a")), "x & y");
  EXPECT_STREQ(xml_attribute_value(xml_node_attribute_by_name(r, "q")), "say \"hi\"");
  // Two pieces in the first document, but one text node here: once the CDATA section is written as
  // plain text, just a line break parts them.
  EXPECT_STREQ(xml_node_text(xml_node_child(r, 0)), "t < u\n<raw> & ]]");
  // Read back by the grammar reader: the same attributes (as written in the
  // source) and texts up to the line breaks the writer adds.
  ASSERT_EQ(parse_xml_reader(reader, get_d_string(written), builder), 1);
  // The reader now holds the written document, so the root has to be fetched again; one from the
  // first parse no longer applies.
  const xml_reader_node* back = root_xml_reader(reader);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->attributes, (std::vector<std::pair<std::string, std::string>>{
                                  {"a", "x &amp; y"}, {"e", ""}, {"q", "say &quot;hi&quot;"}}));
  ASSERT_EQ(get_text_xml_reader(out, reader, "r"), 1);
  EXPECT_EQ(str(), "\nt &lt; u\n&lt;raw&gt; &amp; ]]\n");
  d_string* again = new_d_string(64);
  clear_d_string(again);
  EXPECT_EQ(write_elements_xml_reader(again, reader, "c"), 1);
  EXPECT_STREQ(get_d_string(again), "<c>\n\n\n</c>\n");  // c now holds a line break
  free_d_string(again);
  xml_filter_free(filter);
  xml_tree_free(tree);
  free_d_string(written);
}

TEST_F(XmlReaderText, TokenSpansPointIntoTheDocument) {
  parse("<d><p>alpha beta</p><p>  gamma</p></d>");
  tokenizer_o* tk = new_from_charset_tokenizer_o("[a-zA-Z]");
  ASSERT_NE(tk, nullptr);
  d_int* spans = new_d_int(8);
  uint32_t count = 0, spans_n = 0;
  // spans receives two numbers per token, the first and the last byte in the document, both
  // inclusive. spans_n counts tokens, not numbers.
  ASSERT_EQ(extract_double_marked_text_xml_reader(out, reader, "p", nullptr, nullptr, &spans_n,
                                                  spans, &count, map, tk, nullptr, 0, "B", "A"),
            1);
  EXPECT_EQ(str(), "alpha beta A B   gamma");
  // alpha, beta, marker A (zero length at the end of beta), marker B (at
  // gamma's start), gamma.
  const int32_t a = static_cast<int32_t>(doc.find("alpha")),
                b = static_cast<int32_t>(doc.find("beta")),
                g = static_cast<int32_t>(doc.find("gamma"));
  // With this document the values are 6-10 for alpha, 12-15 for beta, 15-15 for A, 25-25 for B and
  // 25-29 for gamma.
  const std::vector<int32_t> want = {a, a + 4, b, b + 3, b + 3, b + 3, g, g, g, g + 4};
  ASSERT_EQ(spans_n, want.size() / 2);
  for (uint32_t i = 0; i < want.size(); ++i) EXPECT_EQ(get_d_int(spans, i), want[i]) << i;
  // Every span's text in the document is the token's text.
  EXPECT_EQ(doc.substr(static_cast<size_t>(want[8]), 5), "gamma");

  // Tags' tokens get (0, 0).
  hash_string* tags = new_hash_string(11, 1);
  add_hash_string(tags, "b", 1);
  parse("<d><p>one<b>two</b></p></d>");
  spans_n = 0;
  ASSERT_EQ(extract_text_xml_reader(out, reader, "p", nullptr, nullptr, &spans_n, spans, &count,
                                    map, tk, tags, 0),
            1);
  EXPECT_EQ(str(), "one <b> two </b>");
  ASSERT_EQ(spans_n, 4u);  // one, b, two, b
  // Entries 2 and 3 are the pair of the second token, the b of the opening tag. It has no text of
  // its own in the extraction, hence the zeros; entry 4 starts the pair of two.
  EXPECT_EQ(get_d_int(spans, 2), 0);
  EXPECT_EQ(get_d_int(spans, 3), 0);
  EXPECT_EQ(get_d_int(spans, 4), static_cast<int32_t>(doc.find("two")));
  free_hash_string(tags);
  free_d_int(spans);
  free_tokenizer_o(tk, 0);
}

TEST_F(XmlReaderText, WantedPieceAndNthText) {
  parse("<d><p>one<i>x</i>two<i>y</i>three</p><p>four</p></d>");
  // The braces zero the remaining fields, so the options that are not set below are null or 0.
  xml_text_request q{};
  q.out = out;
  q.name = "p";
  // Counts from 1 over the pieces of p alone: one, two, three, four. The texts of <i> do not
  // count, so piece 2 is two.
  q.wanted = 2;
  EXPECT_EQ(extract_text_full_xml_reader(&q, reader), 1);
  EXPECT_EQ(str(), "two");
  // Here the count runs over the texts of the whole document, <i> included, so text 2 is x and
  // text 3 is two. Both 0 and 7, one past the last, return 0 and empty the output.
  for (auto [n, want] : std::vector<std::pair<uint32_t, std::string>>{
           {1, "one"}, {2, "x"}, {3, "two"}, {6, "four"}, {7, ""}, {0, ""}}) {
    EXPECT_EQ(get_nth_text_xml_reader(out, reader, n), want.empty() ? 0 : 1) << n;
    EXPECT_EQ(str(), want) << n;
  }
}

TEST_F(XmlReaderText, MappingFileRenamesElements) {
  std::string path = vizev_testing::temp_path("xmlmapXXXXXX");
  // mkstemp replaces the X's in path itself, so path holds the real name from here on. The
  // descriptor is closed at once, as the stream below opens the file by name.
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner block ends the stream's life, which flushes the rules to disk before the mapping
    // call reads them.
    std::ofstream m(path);
    // A rule is an element name, optionally an attribute and a value, then the new names after the
    // colon. The title is written once under each of its two names. The book item matches the
    // volume and the other rule but comes out as volume alone; cd falls to other, and the item
    // without kind goes to __ABSENT__. The line without a colon has no effect.
    m << "title:headline,h1\n"
         "item,kind,book:volume\n"
         "item,kind,__ABSENT__:thing\n"
         "item,kind:other\n"
         "no colon line\n";
  }
  d_string* mapped = new_d_string(64);
  const char* text =
      "<doc><title>Big  news</title><item kind=\"book\">A</item><item>B<x/>C</item>"
      "<item kind=\"cd\">D</item></doc>";
  ASSERT_EQ(map_elements_xml_reader(mapped, text, path.c_str(), builder), 1);
  // Depth first with later siblings first.
  EXPECT_EQ(std::string(get_d_string(mapped)),
            "<xml>\n<other>D</other>\n<thing>B C</thing>\n<volume>A</volume>\n"
            "<headline>Big  news</headline>\n<h1>Big  news</h1>\n</xml>\n");
  clear_d_string(mapped);
  // A document that does not parse and a mapping file that cannot be opened both return 0.
  EXPECT_EQ(map_elements_xml_reader(mapped, "<doc><unclosed></doc>", path.c_str(), builder), 0);
  EXPECT_EQ(map_elements_xml_reader(mapped, text, (path + ".missing").c_str(), builder), 0);
  std::remove(path.c_str());
  free_d_string(mapped);
}

TEST_F(XmlReaderText, DeepDocumentsWalkWithoutRecursion) {
  const int depth = 30000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e>";
  text += "deep";
  for (int i = 0; i < depth; ++i) text += "</e>";
  // The p stands behind the deep chain, so the search has to climb back out of 30000 levels to
  // find it.
  parse("<d>" + text + "<p>last</p></d>");
  EXPECT_EQ(get_text_xml_reader(out, reader, "p"), 1);
  EXPECT_EQ(str(), "last");
  uint32_t count = 0;
  EXPECT_EQ(extract_text_xml_reader(out, reader, "all", nullptr, nullptr, nullptr, nullptr, &count,
                                    map, nullptr, nullptr, 1),
            1);
  EXPECT_EQ(str(), "deep last");
  EXPECT_EQ(has_element_xml_reader(reader, "p", nullptr, nullptr), 1);
  d_string* written = new_d_string(64);
  write_element_xml_reader(written, reader, root_xml_reader(reader), nullptr, nullptr);
  // Each e costs 9 bytes, <e> and </e> with a line break each. The remaining 28 are d with 9, deep
  // with 5, p with 9 and last with 5. The sum holds because the writer does not indent;
  // indentation would make the length grow with the square of the depth.
  EXPECT_EQ(length_d_string(written), 9 * static_cast<uint64_t>(depth) + 28);
  free_d_string(written);
}

}  // namespace
