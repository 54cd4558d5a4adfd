#include "mvltk/xml_reader_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvltk/xml_filter.h"
#include "mvltk/xml_reader.h"
#include "mvltk/xml_tree.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "xml_test_util.h"

namespace {

class XmlReaderText : public XmlGrammarTest {
 protected:
  void SetUp() override {
    XmlGrammarTest::SetUp();
    out = new_d_string(16);
    map = new_d_int(16);
  }
  void TearDown() override {
    free_d_int(map);
    free_d_string(out);
    XmlGrammarTest::TearDown();
  }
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
  EXPECT_EQ(str(), "one two three four");
  EXPECT_EQ(get_text_with_attribute_xml_reader(out, reader, "p", "k", "2"), 1);
  EXPECT_EQ(str(), "four");
  EXPECT_EQ(get_text_in_container_xml_reader(out, reader, "p", "s"), 1);
  EXPECT_EQ(str(), "three");
  EXPECT_EQ(get_text_xml_reader(out, reader, "none"), 0);
  EXPECT_EQ(str(), "");
  d_strings* list = new_d_strings(4);
  EXPECT_EQ(get_text_list_xml_reader(list, reader, "p", nullptr), 4);
  EXPECT_STREQ(get_d_strings(nullptr, list, 3), "four");
  free_d_strings(list, 0);
  EXPECT_EQ(has_element_xml_reader(reader, "b", nullptr, nullptr), 1);
  EXPECT_EQ(has_element_xml_reader(reader, "p", "k", "2"), 1);
  EXPECT_EQ(has_element_xml_reader(reader, "p", "k", "3"), 0);
  EXPECT_EQ(has_element_xml_reader(reader, "p", "x", nullptr), 1);
  EXPECT_EQ(has_element_xml_reader(reader, "d", nullptr, nullptr), 1);
  EXPECT_EQ(has_element_xml_reader(reader, "B", nullptr, nullptr), 0);
}

TEST_F(XmlReaderText, AllWithAndWithoutFallBackAndTaggedElements) {
  parse("<d><p>one<b>bold</b>two</p><q>  three  </q></d>");
  uint32_t count = 0;
  EXPECT_EQ(extract_text_xml_reader(out, reader, "all", nullptr, nullptr, &count, map, nullptr, 0),
            0);
  EXPECT_EQ(str(), "");
  ASSERT_EQ(extract_text_xml_reader(out, reader, "all", nullptr, nullptr, &count, map, nullptr, 1),
            1);
  EXPECT_EQ(str(), "one bold two   three  ");
  ASSERT_EQ(count, str().size());
  // Every byte maps into the document; the text's bytes map onto themselves.
  EXPECT_EQ(get_d_int(map, 0), static_cast<int32_t>(doc.find("one")));
  const size_t three = str().find("three");
  EXPECT_EQ(get_d_int(map, static_cast<uint32_t>(three)), static_cast<int32_t>(doc.find("three")));
  // Trailing white space maps to the last non-white byte.
  EXPECT_EQ(get_d_int(map, count - 1), static_cast<int32_t>(doc.find("three") + 4));

  hash_string* tags = new_hash_string(11, 1);
  add_hash_string(tags, "b", 1);
  ASSERT_EQ(extract_text_xml_reader(out, reader, "p", nullptr, nullptr, &count, map, tags, 0), 1);
  EXPECT_EQ(str(), "one <b> bold </b> two");
  copy_d_string(out, "kept");
  EXPECT_EQ(extract_text_xml_reader(out, reader, "b", nullptr, nullptr, &count, map, tags, 1), 0);
  EXPECT_EQ(str(), "kept");
  free_hash_string(tags);
}

TEST_F(XmlReaderText, MarkersBeforePieces) {
  parse("<d><p>one</p><p>  two</p></d>");
  uint32_t count = 0;
  ASSERT_EQ(extract_double_marked_text_xml_reader(out, reader, "p", nullptr, nullptr, &count, map,
                                                  nullptr, 0, "B", "A"),
            1);
  EXPECT_EQ(str(), "one A B   two");
  // Marker B maps to the first non-white byte of the piece it precedes.
  EXPECT_EQ(get_d_int(map, static_cast<uint32_t>(str().find('B'))),
            static_cast<int32_t>(doc.find("two")));
  ASSERT_EQ(extract_marked_text_xml_reader(out, reader, "p", nullptr, nullptr, &count, map, nullptr,
                                           0, "A"),
            1);
  EXPECT_EQ(str(), "one A   two");
}

TEST_F(XmlReaderText, WrittenElementsReadBackToTheSameContent) {
  parse("<r a=\"x &amp; y\" e=\"\" q='say \"hi\"'>t &lt; u<![CDATA[<raw> & ]]]]><c/></r>");
  d_string* written = new_d_string(64);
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
  EXPECT_STREQ(xml_node_text(xml_node_child(r, 0)), "t < u\n<raw> & ]]");
  // Read back by the grammar reader: the same attributes (as written in the
  // source) and texts up to the line breaks the writer adds.
  ASSERT_EQ(parse_xml_reader(reader, get_d_string(written), builder), 1);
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

}  // namespace
