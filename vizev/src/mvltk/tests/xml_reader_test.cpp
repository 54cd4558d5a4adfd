/*
 * Checks the grammar-driven XML reader from parsing through lookups to event callbacks. Most tests
 * send a text through the fixture's parse(), which fills the shared reader with the help of the
 * shared builder and returns the tree as one canonical string, or FAIL. Node pointers and
 * declaration values are then read from that reader, so they belong to the latest parse, while
 * error text comes from the builder. The event test goes another way: its callbacks append to the
 * vector behind g_events, which must be set before parsing starts.
 */
#include "mvltk/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvltk/ty.h"
#include "mvltk/xml_events.h"
#include "mvltk/xml_filter.h"
#include "mvltk/xml_tree.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "xml_test_util.h"

namespace {

// The same canonical form as for the element tree: name[attr=value](children),
// text nodes quoted.
std::string dump(const xml_reader* r, const xml_reader_node* n) {
  // A null node gives "-", which no element dump can equal, as an element's dump starts with its
  // name.
  if (n == nullptr) return "-";
  std::string s = n->name;
  if (!n->attributes.empty()) {
    s += "[";
    for (size_t i = 0; i < n->attributes.size(); ++i)
      s += std::string(i ? " " : "") + n->attributes[i].first + "=" + n->attributes[i].second;
    s += "]";
  }
  const uint32_t count = child_count_xml_reader(r, n);
  if (count > 0) {
    s += "(";
    d_string* t = new_d_string(16);
    uint32_t e = 0;
    // Two counters run here. i counts children of both kinds and is what the text calls take,
    // while e counts elements alone. For t<b/>u, i goes 0, 1, 2, yet b is fetched as element 0.
    for (uint32_t i = 0; i < count; ++i) {
      if (i) s += ",";
      if (child_class_xml_reader(r, n, i) == 1) {
        child_text_at_xml_reader(t, r, n, i);
        s += "'" + std::string(get_d_string(t)) + "'";
      } else {
        s += dump(r, element_child_xml_reader(r, n, e++));
      }
    }
    free_d_string(t);
    s += ")";
  }
  return s;
}

class XmlReaderTest : public XmlGrammarTest {
 protected:
  std::string parse(const std::string& text) {
    // A failed parse becomes the word FAIL, so one table of expected strings can hold good and bad
    // documents side by side.
    if (!parse_xml_reader(reader, text.c_str(), builder)) return "FAIL";
    return dump(reader, root_xml_reader(reader));
  }
  // Reads the message of the last parse from the builder. The text is copied into a std::string
  // before the buffer is freed, because get_d_string points into that buffer.
  std::string error() {
    d_string* s = new_d_string(16);
    parse_error_xml_reader(s, builder);
    std::string e = get_d_string(s);
    free_d_string(s);
    return e;
  }
};

// The cases fix what may stand before the root: a byte order mark, blanks, comments and processing
// instructions, even ahead of the XML declaration. Entities stay as written, so &amp; is not
// decoded. In x]]]> the last three characters close the section and x] remains. The blank between
// two CDATA sections becomes a text child of its own. Names are case-sensitive, version must
// precede encoding, and an attribute needs a value.
TEST_F(XmlReaderTest, ParsesDocumentsAndSkipsPrologParts) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"<a/>", "a"},
      {"<a>t</a>", "a('t')"},
      {"<a x=\"1\" y='2' z=\"\">t<b/>u</a>",
       "a[x=1 y=2 z=]("
       "'t',b,'u')"},
      {"\xef\xbb\xbf  <!-- c --><?pi x?><?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\"?>"
       "<!-- d --><!DOCTYPE a [<!ELEMENT a ANY>]><?pi?>\n<a>&amp;&#65;</a>",
       "a('&amp;&#65;')"},
      {"\xef\xbb\xbf  <?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\"?>"
       "<!-- d --><!DOCTYPE a [<!ELEMENT a ANY>]><?pi?>\n<a>&amp;&#65;<!-- in --><?p q?></a>",
       "a('&amp;&#65;')"},
      {"<A><b>1</b><B>2</B></A>", "A(b('1'),B('2'))"},
      {"<a><![CDATA[x]y]]></a>", "a('x]y')"},
      {"<a><![CDATA[x]]]></a>", "a('x]')"},
      {"<a><![CDATA[p]q]]> <![CDATA[r]]s]]></a>", "a('p]q',' ','r]]s')"},
      {"<a><b></B></a>", "FAIL"},
      {"<?xml encoding=\"UTF-8\" version=\"1.0\"?><a/>", "FAIL"},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", "FAIL"},
      {"<a x>t</a>", "FAIL"},
      {"<a>t</a><b/>", "FAIL"},
      {"", "FAIL"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST_F(XmlReaderTest, DeclarationValuesOffsetsAndErrors) {
  ASSERT_EQ(parse("<?xml version='1.0' encoding=\"latin1\"?><r>ab<![CDATA[c]d]]></r>"),
            "r('ab','c]d')");
  d_string* s = new_d_string(16);
  // The getters return 1 when the declaration has the value and 0 when it does not, as for
  // standalone here.
  EXPECT_EQ(get_version_xml_reader(s, reader), 1);
  EXPECT_STREQ(get_d_string(s), "1.0");
  EXPECT_EQ(get_encoding_xml_reader(s, reader), 1);
  EXPECT_STREQ(get_d_string(s), "latin1");
  EXPECT_EQ(get_standalone_xml_reader(s, reader), 0);
  const xml_reader_node* root = root_xml_reader(reader);
  // Must repeat the parsed text exactly, since the offsets below are positions in it. The
  // declaration takes 39 bytes and <r> three more, so ab is at 42. The CDATA child starts at 53,
  // behind the nine characters that open the section, not at its '<'.
  const std::string text = "<?xml version='1.0' encoding=\"latin1\"?><r>ab<![CDATA[c]d]]></r>";
  EXPECT_EQ(child_offset_xml_reader(reader, root, 0), text.find("ab"));
  EXPECT_EQ(child_offset_xml_reader(reader, root, 1), text.find("c]d"));
  // The root has two children, so index 2 is one past the end and gives the "none" value rather
  // than an offset.
  EXPECT_EQ(child_offset_xml_reader(reader, root, 2), XML_READER_NONE);
  EXPECT_EQ(text_count_xml_reader(reader, root), 2u);
  EXPECT_EQ(element_count_xml_reader(reader, root), 0u);

  // A failed parse also drops the earlier tree: the reader has no root afterwards, so the node
  // pointer taken above must not be used from here on.
  EXPECT_EQ(parse("<a><b>x</B></a>"), "FAIL");
  EXPECT_NE(error().find("Start tag b doesn't match end tag B.\n"), std::string::npos) << error();
  EXPECT_EQ(root_xml_reader(reader), nullptr);
  free_d_string(s);
}

TEST_F(XmlReaderTest, AttributesAndLookups) {
  // The repeated k keeps its first place but takes the later value, hence k=2 ahead of e and a
  // count of two attributes below.
  ASSERT_EQ(parse("<r k=\"1\" k=\"2\" e=\"\"><c n=\"x\"/><d/><c n=\"y\">t</c></r>"),
            "r[k=2 e=](c[n=x],d,c[n=y]('t'))");
  const xml_reader_node* root = root_xml_reader(reader);
  d_string* s = new_d_string(16);
  // The return value tells an empty attribute from an absent one: e gives 1 with an empty string,
  // while K gives 0 because names are case-sensitive.
  EXPECT_EQ(get_attribute_xml_reader(s, root, "e"), 1);
  EXPECT_STREQ(get_d_string(s), "");
  EXPECT_EQ(get_attribute_xml_reader(s, root, "K"), 0);
  EXPECT_EQ(attribute_count_xml_reader(root), 2u);
  // Stored order is reverse document order: the last c first.
  const xml_reader_node* c = child_by_name_xml_reader(reader, root, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(get_attribute_xml_reader(s, c, "n"), 1);
  EXPECT_STREQ(get_d_string(s), "y");
  EXPECT_EQ(parent_xml_reader(reader, c), root);
  // Index 1 is the middle of the three child elements, so it names d whichever end the counting
  // starts from.
  EXPECT_EQ(element_name_at_xml_reader(s, reader, root, 1), 1);
  EXPECT_STREQ(get_d_string(s), "d");
  free_d_string(s);
}

// The three readers on a table of well-formed documents: the same tree
// (libxml2 and the own scanner trim or drop white space, so the documents
// here have none around their texts).
TEST_F(XmlReaderTest, AllThreeReadersGiveTheSameTree) {
  // The parentheses in the table mark two adjacent literals as one entry; a comma between them
  // would make two broken documents.
  const char* docs[] = {
      "<?xml version=\"1.0\"?><a/>",
      ("<?xml version=\"1.0\"?><doc><title lang=\"en\">Hello</title><p>one<b>two</b>"
       "three</p></doc>"),
      "<?xml version=\"1.0\"?><r><x a=\"1\" b=\"2\"><y/><y>z</y></x></r>",
      "<?xml version=\"1.0\"?><r><c>d</c><!-- note --><s>caf\xc3\xa9</s></r>",
      "<?xml version=\"1.0\"?><r><![CDATA[a]b]]><c>d</c></r>",
  };
  xml_tree* tree = xml_tree_new();
  xml_filter* filter = xml_filter_new();
  for (const char* d : docs) {
    // The result is a string of its own, so it can be compared with both trees. The one xml_tree
    // is refilled by the second parser, which is why each comparison comes directly after its
    // parse.
    const std::string mine = parse(d);
    ASSERT_EQ(xml_tree_parse(tree, d), 1) << d;
    EXPECT_EQ(mine, dump_xml_node(xml_tree_root(tree))) << d;
    ASSERT_EQ(xml_tree_parse_libxml(tree, d, filter), 1) << d;
    EXPECT_EQ(mine, dump_xml_node(xml_tree_root(tree))) << d;
  }
  xml_filter_free(filter);
  xml_tree_free(tree);
}

TEST_F(XmlReaderTest, GrammarsAreBuiltOncePerProcess) {
  xml_grammar_set* set = get_xml_grammar_set();
  ASSERT_NE(set, nullptr);
  ty* grammar = set->tree_grammar;
  ASSERT_NE(grammar, nullptr);
  ASSERT_NE(set->event_grammar, nullptr);
  // Taken before the three parses and compared after them: an unchanged count shows that a parse
  // gives back whatever references to the grammar it takes.
  const int32_t refs = grammar->refcount;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(parse("<a>t</a>"), "a('t')");
  EXPECT_EQ(get_xml_grammar_set(), set);
  EXPECT_EQ(set->tree_grammar, grammar);
  EXPECT_EQ(grammar->refcount, refs);
  // A second user shares the set; only the last fini frees it.
  EXPECT_EQ(init_xml_grammar(), 1);
  EXPECT_EQ(get_xml_grammar_set(), set);
  // Balances the extra init above. The suite's own init still holds the set, so the pointer must
  // be the same afterwards.
  EXPECT_EQ(fini_xml_grammar(), 1);
  EXPECT_EQ(get_xml_grammar_set(), set);
}

// Where the callbacks below record what they receive. It points to a vector local to the test, so
// it is null outside of it.
std::vector<std::string>* g_events = nullptr;
void on_declaration(double v, int32_t sa, int32_t enc, void*) {
  // std::to_string(1.0) gives "1.000000"; the first three characters leave "1.0".
  g_events->push_back("decl " + std::to_string(v).substr(0, 3) + " " + std::to_string(sa) + " " +
                      std::to_string(enc));
}
void on_start(const char* name, const d_strings* attributes, uint32_t count, void*) {
  std::string e = std::string("start ") + name;
  d_string* v = new_d_string(8);
  for (uint32_t i = 0; i < count; ++i) {
    // Names sit at the even places of the flat attribute list. The value is fetched by name
    // through find_xml_attribute instead of from the list, so that lookup is tested too.
    e += std::string(" ") + get_d_strings(nullptr, attributes, 2 * i) + "=";
    find_xml_attribute(attributes, count, get_d_strings(nullptr, attributes, 2 * i), v);
    e += get_d_string(v);
  }
  free_d_string(v);
  g_events->push_back(e);
}
void on_end(const char* name, void*) { g_events->push_back(std::string("end ") + name); }
void on_chars(const char* t, uint32_t n, void*) {
  // Built from pointer and length, so the test does not count on a terminating null at the end of
  // the piece.
  g_events->push_back("chars " + std::string(t, n));
}
void on_cdata(const char* t, uint32_t n, void*) {
  g_events->push_back("cdata " + std::string(t, n));
}
void on_end_document(void*) { g_events->push_back("done"); }

TEST_F(XmlReaderTest, EventsInReductionOrder) {
  std::vector<std::string> events;
  g_events = &events;
  xml_handlers* h = new_xml_handlers(nullptr, nullptr, on_declaration, on_end_document, on_start,
                                     on_end, on_chars, on_cdata);
  // The word precedes <b> in the document but is reported after "end b": text arrives when it is
  // reduced, not when it is read. Without a declaration the handler still gets one call, with
  // version 1.0 and 1 for standalone.
  ASSERT_EQ(parse_xml_events("<a>word<b x=\"1\" y=\"\"/></a>", h, reader, nullptr), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"decl 1.0 1 85", "start a", "start b x=1 y=", "end b",
                                              "chars word", "end a", "done"}));
  events.clear();
  ASSERT_EQ(
      parse_xml_events(
          "<?xml version=\"1.1\" encoding=\"utf-8\" standalone=\"no\"?><a><![CDATA[p]]q]]></a>", h,
          reader, nullptr),
      1);
  // One section can arrive in several calls: p]]q comes as p, ]] and q, so a handler has to join
  // the pieces itself.
  EXPECT_EQ(events, (std::vector<std::string>{"decl 1.1 0 85", "start a", "cdata p", "cdata ]]",
                                              "cdata q", "end a", "done"}));
  events.clear();
  EXPECT_EQ(parse_xml_events("<a><b></a>", h, reader, nullptr), 0);
  // Events sent before the error stay sent. A handler sees the two starts but no "done", so the
  // return value has to decide whether the events count.
  EXPECT_EQ(events, (std::vector<std::string>{"decl 1.0 1 85", "start a", "start b"}));
  free_xml_handlers(h, nullptr, nullptr, nullptr);
  // The vector goes out of scope here, so the global must not keep its address.
  g_events = nullptr;
}

}  // namespace
