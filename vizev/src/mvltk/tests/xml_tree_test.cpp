/*
 * Checks the element tree and the two parsers that fill it: the own scanner behind xml_tree_parse
 * and libxml2 behind xml_tree_parse_libxml. Most tests parse a text into a Tree and compare its
 * canonical dump, where "-" stands for no root. The parsers differ on purpose in trimming, entity
 * decoding and the order of the node list, so expected strings belong to one of them. The last
 * test covers documents on which they agree. Parsing again replaces the content of a tree, so node
 * pointers must be fetched anew.
 */
#include "mvltk/xml_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "mvltk/xml_filter.h"
#include "mvltk/xml_scanner.h"
#include "mvstd/d_string.h"
#include "mvstd/os_util.h"
#include "testing/temp_path.h"
#include "xml_test_util.h"

namespace {

// Owns a tree for one scope, so it is freed even when an ASSERT leaves the test early. It is used
// as a local and not copied, since two owners would free the same tree.
struct Tree {
  xml_tree* t = xml_tree_new();
  ~Tree() { xml_tree_free(t); }
  std::string root(bool trim = false) const { return dump_xml_node(xml_tree_root(t), trim); }
};

// The same ownership for an output string; str() hands out a copy that outlives later changes to
// the buffer.
struct DString {
  d_string* s = new_d_string(16);
  ~DString() { free_d_string(s); }
  std::string str() const { return get_d_string(s); }
};

// Collects what the engine log receives while it lives.
class LogCapture {
 public:
  LogCapture() {
    // mkstemp writes the final name into path_ and creates the file; its descriptor is not needed,
    // because the log opens the file by name.
    path_ = vizev_testing::temp_path("xml_tree_test_log_XXXXXX");
    const int fd = mkstemp(path_.data());
    if (fd >= 0) close(fd);
    open_log_file(path_.c_str());
  }
  ~LogCapture() {
    // The log is closed before its file is removed, so the engine does not go on writing to a file
    // without a name.
    close_log_file();
    unlink(path_.c_str());
  }
  std::string text() {
    // Closing the log first makes sure that what was written has reached the file. It is opened
    // again before returning, so that the destructor finds it open.
    close_log_file();
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    open_log_file(path_.c_str());
    return ss.str();
  }

 private:
  std::string path_;
};

// xml_tree_parse refuses a text without this header, so doc() puts it before each body.
constexpr const char* kHeader = "<?xml version=\"1.0\"?>";

std::string doc(const std::string& body) { return kHeader + body; }

TEST(XmlOwnScanner, PlainTextWrapperKeepsTheTextUnchanged) {
  Tree tree;
  for (const std::string text : {"a < b & c > d", "<3 love", "  lead\nand trail  "}) {
    // A header without a version is enough for the own scanner. Inside the CDATA section the
    // characters <, & and > need no escaping, and leading blanks survive, which they would not as
    // ordinary character data.
    const std::string wrapped = "<?xml?><body><![CDATA[" + text + "]]></body>";
    ASSERT_EQ(xml_tree_parse(tree.t, wrapped.c_str()), 1) << text;
    EXPECT_EQ(tree.root(), "body('" + text + "')");
  }
  // An empty section gives no text node.
  ASSERT_EQ(xml_tree_parse(tree.t, "<?xml?><body><![CDATA[]]></body>"), 1);
  EXPECT_EQ(tree.root(), "body");
}

TEST(XmlOwnScanner, CharacterDataRules) {
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<a>  hi </a>", "a('hi ')"},       // leading white space dropped, trailing kept
      {"<a>x</a>tail", "a('x')"},         // data after the last tag dropped
      {"<a>x > y</a>", "a('y')"},         // a '>' drops what came before it
      {"<a><!-- c --></a>", "a"},         // comment only
      {"<a><!-- c --><b/></a>", "a(b)"},  // comment and an empty-element tag
      {"<a>1<!-- c! -->2<b>3</b></a>", "a('1','2',b('3'))"},  // a '!' inside a comment
      {"<a B=\"x\" c=\"  y z\">t</a>",
       "a[b=x c=y z]('t')"},  // names lower-cased, leading blanks of a value dropped
      {"<a x=\"\"/>", "a[x=]"},
      {"<a>&amp;&lt;</a>", "a('&amp;&lt;')"},  // entities are not decoded
      {"<a><b>x</a>", "-"},                    // mismatched end tag
  };
  Tree tree;
  for (const Case& c : cases) {
    // The return value is not checked, because a failed parse shows as "-" in the dump. The string
    // from doc() is gone after this statement, so the tree read on the next line cannot rely on
    // it.
    xml_tree_parse(tree.t, doc(c.body).c_str());
    EXPECT_EQ(tree.root(), c.expected) << c.body;
  }
}

TEST(XmlOwnScanner, DeclarationsAreSkippedNotSwallowingTheDocument) {
  Tree tree;
  // The end of a declaration is not simply the next '>': the second text has ]]> inside a quoted
  // entity value, and the third has a '>' in the quoted system name.
  const char* texts[] = {
      "<?xml version=\"1.0\"?><!DOCTYPE a><a>t</a>",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"]]>\"><!ELEMENT a (#PCDATA)>]><a>t</a>",
      "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"a>b.dtd\"><a>t</a>",
  };
  for (const char* text : texts) {
    ASSERT_EQ(xml_tree_parse(tree.t, text), 1) << text;
    EXPECT_EQ(tree.root(), "a('t')") << text;
  }
  // A mismatched end tag after a declaration is still seen.
  EXPECT_EQ(xml_tree_parse(tree.t, "<?xml?><!DOCTYPE a><a>t</b>"), 0);
}

TEST(XmlOwnScanner, FilterTurnsTagsOfExcludedElementsIntoText) {
  xml_filter* f = xml_filter_new();
  xml_filter_add_name(f, "title");
  // Mode 0 accepts a text without an XML header, as the next call needs.
  xml_filter_set_mode(f, 0);
  Tree tree;
  ASSERT_EQ(xml_tree_parse_filtered(tree.t, "<doc><title>word1 <i>word2</i></title></doc>", f), 1);
  // The selected title becomes the root and doc is gone. The tags of <i> are kept as text nodes,
  // so the element has four texts and no child element.
  EXPECT_EQ(tree.root(), "title('word1 ','<i>','word2','</i>')");
  DString out;
  // The name is matched without regard to case, and the pieces are joined with nothing between
  // them, which restores the inner markup.
  xml_tree_get_text(out.s, tree.t, "TITLE");
  EXPECT_EQ(out.str(), "word1 <i>word2</i>");
  // With header mode 1 the header is required.
  xml_filter_set_mode(f, 1);
  EXPECT_EQ(xml_tree_parse_filtered(tree.t, "<doc><title>w</title></doc>", f), 0);
  xml_filter_free(f);
}

TEST(XmlOwnScanner, FailuresLogTheirMessagesAndEmptyTheTree) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"<a>x</b>", "XML PARSING ERROR: CLOSING TAG DOES NOT MATCH, TAG IS SHOWN ON NEXT LINE\nb\n"},
      {"</a>", "XML PARSING ERROR: CLOSING TAG DOES NOT MATCH, TAG IS SHOWN ON NEXT LINE\na\n"},
      {"<a x='1'>t</a>", "ERROR: string literal without beginning quote\n<a x='1'>\n"},
      {"<a x = \"1\">t</a>", "ERROR: string literal without beginning quote\n"},
      {"<a x=\"1 />", "ERROR: string literal not closed\n<a x=\"1 />\n"},
  };
  Tree tree;
  for (const Case& c : cases) {
    // Declared inside the loop, so each case starts with its own log file and cannot match a
    // message of the case before.
    LogCapture log;
    EXPECT_EQ(xml_tree_parse(tree.t, doc(c.text).c_str()), 0) << c.text;
    EXPECT_EQ(xml_tree_root(tree.t), nullptr);
    EXPECT_EQ(xml_tree_node_count(tree.t), 0u);
    // parsed says that a parse has been run, not that it succeeded: it is 1 after this failure and
    // goes back to 0 when the tree is cleared, at the end of this test.
    EXPECT_EQ(tree.t->parsed, 1);
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.text << ": " << log.text();
  }
  {
    LogCapture log;
    EXPECT_EQ(xml_tree_parse(tree.t, "<a>t</a>"), 0);
    EXPECT_EQ(log.text(), "Invalid XML Header\n");
  }
  {
    // A header with a single-quoted value counts as missing; the attributes
    // read before the bad one stay.
    LogCapture log;
    EXPECT_EQ(xml_tree_parse(tree.t, "<?xml version=\"1.0\" encoding='x'?><a/>"), 0);
    EXPECT_EQ(
        log.text(),
        "ERROR: String literal without beginning quote\n<?xml version=\"1.0\" encoding='x'?>\n"
        "Invalid XML Header\n");
    // The version was read before the single-quoted encoding stopped the header, hence one
    // attribute although the parse failed.
    EXPECT_EQ(xml_tree_header_attribute_count(tree.t), 1u);
  }
  // Empty or blank texts: no tokens, failure without a message.
  LogCapture log;
  EXPECT_EQ(xml_tree_parse(tree.t, ""), 0);
  EXPECT_EQ(xml_tree_parse(tree.t, " \n<!-- only -->\n"), 0);
  EXPECT_EQ(log.text(), "");
  xml_tree_clear(tree.t);
  EXPECT_EQ(tree.t->parsed, 0);
}

TEST(XmlOwnScanner, TopLevelElementsUnclosedElementsAndProcessingInstructions) {
  Tree tree;
  ASSERT_EQ(xml_tree_parse(tree.t, doc("<a>1</a><b>2</b>").c_str()), 1);
  // With several elements at the top level the last one is the root; the earlier ones can still be
  // reached through the node list.
  EXPECT_EQ(tree.root(), "b('2')");
  // Nodes are registered after their content: text 1, a, text 2, b. That makes a node 1, and the
  // indexes 4 and -1 lie outside and give null.
  EXPECT_EQ(xml_tree_node_count(tree.t), 4u);
  EXPECT_EQ(dump_xml_node(xml_tree_node(tree.t, 1)), "a('1')");
  EXPECT_EQ(xml_tree_node(tree.t, 4), nullptr);
  EXPECT_EQ(xml_tree_node(tree.t, -1), nullptr);

  // Elements left open at the end are accepted, unlike a mismatched end tag.
  ASSERT_EQ(xml_tree_parse(tree.t, doc("<a><b>x").c_str()), 1);
  EXPECT_EQ(tree.root(), "a(b)");  // the data after the last '>' is dropped

  ASSERT_EQ(xml_tree_parse(tree.t, doc("<?pi x?><a>t</a>").c_str()), 1);
  // The own scanner takes an instruction after the header for a start tag named ?pi. Nothing
  // closes it, so what follows becomes its child.
  EXPECT_EQ(tree.root(), "?pi(a('t'))");

  ASSERT_EQ(xml_tree_parse(tree.t, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><A Id=\"7\"/>"), 1);
  EXPECT_EQ(xml_tree_header_attribute_count(tree.t), 2u);
  EXPECT_STREQ(xml_attribute_value(xml_tree_header_attribute_by_name(tree.t, "encoding")), "UTF-8");
  const xml_node* root = xml_tree_root(tree.t);
  // Element names keep their case, while attribute names are stored in lower case and looked up
  // exactly: id is found and Id is not.
  EXPECT_STREQ(xml_node_name(root), "A");
  EXPECT_NE(xml_node_attribute_by_name(root, "id"), nullptr);
  EXPECT_EQ(xml_node_attribute_by_name(root, "Id"), nullptr);
}

TEST(XmlOwnScanner, DeepNestingDoesNotExhaustTheStack) {
  std::string text = kHeader;
  const int depth = 100000;
  for (int i = 0; i < depth; ++i) text += "<e>";
  text += "x";
  for (int i = 0; i < depth; ++i) text += "</e>";
  Tree tree;
  ASSERT_EQ(xml_tree_parse(tree.t, text.c_str()), 1);
  // One node for each e and one for the text. The count is checked instead of a dump, because
  // dump_xml_node calls itself for each level. Freeing the tree at the end of the scope has to
  // cope with the same depth.
  EXPECT_EQ(xml_tree_node_count(tree.t), static_cast<uint32_t>(depth + 1));
}

TEST(XmlTree, TextOfNamedElements) {
  Tree tree;
  // P and p are both found under the name p below, and each gives its own text alone, so the two
  // inside b does not show up in the text of p.
  ASSERT_EQ(xml_tree_parse(
                tree.t, doc("<all><p>one<b>two</b>three</p><P>four<p>five</p></P></all>").c_str()),
            1);
  DString out;
  xml_tree_get_text(out.s, tree.t, "p");
  // The own scanner registers an element after its content: the inner p first.
  EXPECT_EQ(out.str(), "onethreefivefour");
  // The separator goes between pieces, including two pieces of one element: one and three come
  // from the same p.
  xml_tree_join_text(out.s, tree.t, "p", " ");
  EXPECT_EQ(out.str(), "one three five four");
  xml_tree_get_text(out.s, tree.t, "b");
  EXPECT_EQ(out.str(), "two");
  xml_tree_get_text(out.s, tree.t, "all");
  // In lower case, all stands for the text of the whole tree, in the order in which the nodes were
  // registered and not in reading order.
  EXPECT_EQ(out.str(), "twoonethreefivefour");  // b is registered before p
  xml_tree_get_text(out.s, tree.t, "ALL");      // only elements named all: none holds text
  EXPECT_EQ(out.str(), "");
}

TEST(XmlTree, WritesHeaderElementsAndText) {
  Tree tree;
  ASSERT_EQ(xml_tree_parse(tree.t, "<?xml version=\"1.0\"?><a k=\"v\"><b/>t</a>"), 1);
  DString out;
  xml_tree_write(tree.t, out.s);
  // Each level is indented by two blanks, and an element without children is written as an
  // empty-element tag.
  EXPECT_EQ(out.str(), "<?xml version=\"1.0\" ?>\n<a k=\"v\">\n  <b/>\n  t\n</a>\n");
  // Texts and values are escaped; the own scanner reads them back as written,
  // libxml2 decodes them.
  xml_filter* f = xml_filter_new();
  Tree special;
  ASSERT_EQ(xml_tree_parse_libxml(special.t, "<a k='&quot;x&lt;y&amp;'>1 &lt; 2 &gt; 0</a>", f), 1);
  DString written;
  xml_tree_write(special.t, written.s);
  // The source had no header, so the written one has no attributes.
  EXPECT_EQ(written.str(), "<?xml ?>\n<a k=\"&quot;x&lt;y&amp;\">\n  1 &lt; 2 &gt; 0\n</a>\n");
  ASSERT_EQ(xml_tree_parse(tree.t, written.str().c_str()), 1);
  // Compared trimmed, because the line break the writer puts after the text is kept by the own
  // scanner. The entities stay escaped, as this scanner does not decode them.
  EXPECT_EQ(tree.root(true), "a[k=&quot;x&lt;y&amp;]('1 &lt; 2 &gt; 0')");
  // (libxml2 wants a version in the header: read the element alone.)
  const std::string element = written.str().substr(written.str().find('\n') + 1);
  ASSERT_EQ(xml_tree_parse_libxml(tree.t, element.c_str(), f), 1);
  // No trimming is needed here: libxml2 decodes the entities again and this parser trims the text,
  // which undoes both effects of writing.
  EXPECT_EQ(tree.root(), special.root());
  xml_filter_free(f);
  // The tree was refilled by the two parses above, so the first document is loaded again.
  ASSERT_EQ(xml_tree_parse(tree.t, "<?xml version=\"1.0\"?><a k=\"v\"><b/>t</a>"), 1);
  clear_d_string(out.s);
  // Writes each entry of the node list as if it stood at the top, so b and t appear twice: once
  // alone and once inside a.
  xml_tree_write_all(tree.t, out.s);
  EXPECT_EQ(out.str(), "<?xml version=\"1.0\" ?>\n<b/>\nt\n<a k=\"v\">\n  <b/>\n  t\n</a>\n");
  xml_tree_add_text_element(tree.t, "c", "u");
  // The new element goes in as the last child of the root.
  EXPECT_EQ(tree.root(), "a[k=v](b,'t',c('u'))");
  // A null node or a null parent is refused with -1.
  EXPECT_EQ(xml_tree_add_node(tree.t, nullptr), -1);
  EXPECT_EQ(xml_node_add_child(nullptr, xml_tree_root(tree.t)), -1);
}

TEST(XmlLibxml, FilterSelectingAnInnerElement) {
  xml_filter* f = xml_filter_new();
  xml_filter_add_name(f, "b");
  Tree tree;
  ASSERT_EQ(xml_tree_parse_libxml(
                tree.t, "<a x=\"1\">text<c><b y=\"2\">in <i>b</i></b></c><b>two</b></a>", f),
            1);
  // The document element stays as the root but loses its attribute and its text. The chosen b
  // elements hang directly below it, so the c level is gone, while the content of each b is
  // complete.
  EXPECT_EQ(tree.root(), "a(b[y=2]('in',i('b')),b('two'))");
  // Selected document element: the whole document.
  ASSERT_EQ(xml_tree_parse_libxml(tree.t, "<b x=\"1\"><c>t</c></b>", f), 1);
  EXPECT_EQ(tree.root(), "b[x=1](c('t'))");
  xml_filter_free(f);
}

TEST(XmlLibxml, MirrorsTheDocumentTrimmingTextAndSkippingEntityReferences) {
  xml_filter* f = xml_filter_new();
  Tree tree;
  ASSERT_EQ(
      xml_tree_parse_libxml(tree.t,
                            "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'ENT'>]>"
                            "<r A='&lt;1&gt;' xmlns:n='urn:x'>\n  <n:p>  a &amp; b&#33;  </n:p>\n"
                            "  <q>&e;x</q><![CDATA[ <c> ]]><!-- c --><?pi d?></r>",
                            f),
      1);
  // Shows several rules at once: the prefix of n:p and the namespace declaration are dropped, the
  // attribute name is in lower case, and &#33; is decoded to an exclamation mark. The reference
  // &e; leaves nothing behind, so q holds just x. The CDATA text is trimmed as well, and the
  // blanks between elements give no nodes.
  EXPECT_EQ(tree.root(), "r[a=<1>](p('a & b!'),q('x'),'<c>')");
  // Node list in document order.
  EXPECT_STREQ(xml_node_name(xml_tree_node(tree.t, 0)), "r");
  EXPECT_STREQ(xml_node_name(xml_tree_node(tree.t, 1)), "p");
  EXPECT_EQ(xml_node_attribute_by_name(xml_tree_root(tree.t), "A"), nullptr);
  xml_filter_free(f);
}

TEST(XmlLibxml, MalformedDocumentsLeaveAnEmptyTree) {
  xml_filter* f = xml_filter_new();
  Tree tree;
  for (const char* text : {"", "<a>", "<a></b>", "<a>&undefined;</a>", "<a x=1/>", "text"}) {
    // Fills the tree before each bad text, so that the empty tree checked below proves that the
    // failed parse removed the old content.
    ASSERT_EQ(xml_tree_parse(tree.t, doc("<z>t</z>").c_str()), 1);
    EXPECT_EQ(xml_tree_parse_libxml(tree.t, text, f), 0) << text;
    EXPECT_EQ(xml_tree_root(tree.t), nullptr);
    EXPECT_EQ(xml_tree_node_count(tree.t), 0u);
    EXPECT_EQ(tree.t->parsed, 1);
  }
  xml_filter_free(f);
}

TEST(XmlLibxml, ExternalEntitiesAndDtdsAreNotLoaded) {
  std::string path = vizev_testing::temp_path("xml_entity_XXXXXX");
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  // The word is a marker: if it turns up in the tree, the parser has opened this file.
  ASSERT_EQ(write(fd, "SECRET", 6), 6);
  close(fd);
  const std::string text =
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + path + "\">]><a>&x;</a>";
  xml_filter* f = xml_filter_new();
  Tree tree;
  // The result is not checked, since the test accepts a refused document as well as one parsed
  // without the entity. What counts is that the text of the whole tree lacks the marker.
  xml_tree_parse_libxml(tree.t, text.c_str(), f);
  DString out;
  xml_tree_get_text(out.s, tree.t, "all");
  EXPECT_EQ(out.str().find("SECRET"), std::string::npos);
  xml_filter_free(f);
  unlink(path.c_str());
}

// Well-formed documents on which the own scanner and libxml2 agree (text
// compared trimmed: libxml2 trims, the own scanner keeps trailing blanks).
TEST(XmlReaders, OwnScannerAndLibxmlGiveTheSameTree) {
  // The list avoids what the parsers treat differently, such as entities. Attribute B may stay in
  // upper case, as both store it as b.
  const char* bodies[] = {
      "<a/>",
      "<a>t</a>",
      "<doc><title lang=\"en\">Hello</title><p>one <b>two</b> three</p></doc>",
      "<r><x a=\"1\" B=\"2\"><y/><y>z</y></x></r>",
      "<r><![CDATA[a<b]]><c>d</c></r>",
      "<r>\n  <s>caf\xc3\xa9</s>\n  <!-- note -->\n  <t>x</t>\n</r>",
      "<r><e1><e2><e3>deep</e3></e2></e1>tail</r>",
  };
  xml_filter* f = xml_filter_new();
  // Three trees, so that the own result is still there when the text written from it has been read
  // back.
  Tree own, lib, again;
  for (const char* body : bodies) {
    const std::string text = doc(body);
    ASSERT_EQ(xml_tree_parse(own.t, text.c_str()), 1) << body;
    ASSERT_EQ(xml_tree_parse_libxml(lib.t, text.c_str(), f), 1) << body;
    EXPECT_EQ(own.root(true), lib.root(true)) << body;
    // Written out and read again by both readers: the same tree.
    DString out;
    // The CDATA text a<b is the hard case here: without escaping in the writer, libxml2 would take
    // <b for the start of a tag and reject the text.
    xml_tree_write(own.t, out.s);
    ASSERT_EQ(xml_tree_parse_libxml(again.t, out.str().c_str(), f), 1) << out.str();
    // Trimmed again, because the writer's indentation is not part of the content.
    EXPECT_EQ(again.root(true), own.root(true)) << out.str();
  }
  xml_filter_free(f);
}

}  // namespace
