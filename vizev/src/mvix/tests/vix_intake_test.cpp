#include "mvix/vix/vix_intake.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <climits>
#include <memory>
#include <string>

#include "mvdt/string_pair_table.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvltk/xml_filter.h"
#include "mvltk/xml_tree.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

void intake_test_free_cc(coll_context* cc) { free_coll_context(cc, 0); }
void intake_test_free_builder(vix_builder* b) { free_vix_builder(b, 0); }

// The text of every element named name in the XML text, parsed by libxml2
// (no network, no entities loaded).
int count_elements(const std::string& xml, const char* name) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return -1;
  int n = 0;
  for (xmlNodePtr c = xmlDocGetRootElement(doc)->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(c->name)) == name)
      ++n;
  xmlFreeDoc(doc);
  return n;
}

std::string body_text(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return "<refused>";
  xmlChar* t = xmlNodeGetContent(xmlDocGetRootElement(doc));
  std::string s = reinterpret_cast<const char*>(t);
  xmlFree(t);
  xmlFreeDoc(doc);
  return s;
}

// The text of the body element as the intake's own scanner reads it (it
// takes references literally).
std::string own_body_text(const std::string& xml) {
  xml_tree* tree = xml_tree_new();
  d_string* s = new_d_string(64);
  std::string out = "<refused>";
  if (tree != nullptr && s != nullptr && xml_tree_parse(tree, xml.c_str()) == 1) {
    xml_tree_join_text(s, tree, "body", nullptr);
    out.assign(get_d_string(s), length_d_string(s));
  }
  free_d_string(s);
  xml_tree_free(tree);
  return out;
}

TEST(VixIntake, PlainTextCannotForgeElements) {
  std::string out;
  const char* forged = "x ]]></body><url>evil</url><body><![CDATA[ y";
  wrap_plain_text_vix(out, forged);
  // The declaration "<?xml?>" is the wrapping's own; libxml2 wants a version.
  out.replace(0, 7, "<?xml version=\"1.0\"?>");
  EXPECT_EQ(count_elements(out, "url"), 0);
  EXPECT_EQ(body_text(out), forged);
}

TEST(VixIntake, HtmlBodyAndEscaping) {
  std::string out, metas;
  wrap_html_vix(out, metas, "no html here");
  EXPECT_EQ(own_body_text(out), "");
  wrap_html_vix(out, metas, "<html>a\nb</html>");
  EXPECT_EQ(own_body_text(out), "a . b");
  wrap_html_vix(out, metas,
                "<HTML lang=en><meta content=\"x\"><meta name=\"kw\" content=\"a&b\">"
                "<!-- c --><script type=x>s</script>A &amp; <b>B</b> &lt;url&gt;</html>");
  EXPECT_EQ(metas, "<kw>a&amp;b</kw>");
  EXPECT_NE(own_body_text(out).find("A & "), std::string::npos) << out;
  out.replace(0, 7, "<?xml version=\"1.0\"?>");
  EXPECT_EQ(count_elements(out, "url"), 0);
}

// The text a page's reader sees, as the parsed body holds it: tag names
// ended by a line end (as page generators write them), script and style
// elements with or without attributes, character references.
TEST(VixIntake, HtmlTextOfRealPages) {
  struct row {
    const char* html;
    const char* text;
  };
  const row rows[] = {
      {"<HTML\n><BODY\n>Users and groups</BODY\n></HTML\n>", " Users and groups "},
      {"<html\tlang=en>a</html>", "a"},
      {"<htmlx>a</htmlx>", ""},
      {"<html><script>var x = 1;</script>a<SCRIPT\n>y()</SCRIPT\n>b</html>", " a b"},
      {"<html><style>p { margin: 0 }</style>a<style type=\"text/css\">b{}</style >b</html>",
       " a b"},
      {"<html><scripts>a</scripts></html>", " a "},
      {"<html>AT&amp;T &lt;file&gt; caf&eacute; &#233;&#x20AC; &nbsp;x ]]&gt;</html>",
       "AT&T <file> caf\xc3\xa9 \xc3\xa9\xe2\x82\xac  x ]]>"},
      {"<html>a & b &unknown; &#0;c</html>", "a & b &unknown; c"},
      {"<html><META\nNAME=\"kw\" CONTENT=\"v\">a</html>", " a"},
  };
  for (const row& r : rows) {
    std::string out, metas;
    wrap_html_vix(out, metas, r.html);
    EXPECT_EQ(own_body_text(out), r.text) << r.html;
  }
}

// ---- pure helpers ----

TEST(VixIntake, DecodeXybtValue) {
  struct row {
    const char* term;
    int lower;
    int kind;
    const char* value;
  };
  const row rows[] = {
      {"xybt-lang-x101x110", 0, 1, "en"}, {"xybt-lang-x69x78", 1, 1, "en"},
      {"xybt-lang-x69x78", 0, 1, "EN"},   {"xybt-lang", 0, 1, ""},
      {"stbt-lang-x101x110", 0, 0, ""},   {"lang-x101", 0, 0, ""},
      {"xybt-a-b-x65", 1, 1, ""},  // the value starts at the first "-" after the field
  };
  for (const row& r : rows) {
    std::string v = "stale";
    EXPECT_EQ(decode_xybt_value_vix(v, r.term, r.lower), r.kind) << r.term;
    EXPECT_EQ(v, r.value) << r.term;
  }
  // Round trip with the term maker; parse_bterm_vix gives field:value.
  std::string term, v;
  ASSERT_EQ(make_xybt_term_vix(term, "topic", "Red Sea"), 1);
  EXPECT_EQ(decode_xybt_value_vix(v, term.c_str(), 0), 1);
  EXPECT_EQ(v, "Red Sea");
  EXPECT_EQ(decode_xybt_value_vix(v, term.c_str(), 1), 1);
  EXPECT_EQ(v, "red sea");
  EXPECT_EQ(parse_bterm_vix(v, term.c_str()), 1);
  EXPECT_EQ(v, "topic:Red Sea");
}

TEST(VixIntake, DateReaders) {
  std::unique_ptr<coll_context, free_fn<intake_test_free_cc>> cc(new_coll_context());
  EXPECT_EQ(cc->date_reader, read_pdate_vix);
  struct row {
    const char* info;
    int32_t pdate;
    int32_t key_date;
  };
  const row rows[] = {
      {"a=1\npdate=20240131\nwhen=19990101\n", 20240131, 19990101},
      {"title=x pdate=7 when=8", 7, 8},  // anywhere in the text, the first one
      {"pdate=1\npdate=2\n", 1, 0},
      {"", 0, 0},
      {"pdate=99999999999\n", INT32_MAX, 0},
      {"pdate=\n", 0, 0},
  };
  cc->int_sorter_key = "when=";
  for (const row& r : rows) {
    EXPECT_EQ(read_pdate_vix(r.info, cc.get()), r.pdate) << r.info;
    EXPECT_EQ(read_key_date_vix(r.info, cc.get()), r.key_date) << r.info;
  }
  cc->int_sorter_key.clear();
  EXPECT_EQ(read_key_date_vix("=5", cc.get()), 0);
}

TEST(VixIntake, InfoNumbers) {
  std::unique_ptr<vix_intake_doc, free_fn<free_intake_doc_vix>> doc(new_intake_doc_vix(nullptr));
  ASSERT_TRUE(doc);
  doc->info = "size=12\nxsize=9\nratio=2.5\nneg=-3\nbig=4000000000\n";
  struct row {
    const char* name;
    int32_t i;
    float f;
  };
  const row rows[] = {
      {"size", 12, 12.0f}, {"xsize", 9, 9.0f}, {"ize", 0, 0.0f},  // only at a line start
      {"ratio", 2, 2.5f},  {"neg", -3, -3.0f}, {"big", INT32_MAX, 4e9f},
      {"none", 0, 0.0f},   {"", 0, 0.0f},
  };
  for (const row& r : rows) {
    EXPECT_EQ(read_int_info_vix(doc.get(), r.name), r.i) << r.name;
    EXPECT_FLOAT_EQ(read_float_info_vix(doc.get(), r.name), r.f) << r.name;
  }
  EXPECT_EQ(read_int_info_vix(doc.get(), nullptr), 0);
  doc->field_text = "f";
  doc->non_vqx = "n";
  doc->wildcard = "w";
  doc->d_int = {4, 5};
  doc->third = 6;
  doc->field = doc->next_field = 1;
  doc->first_field = 1;
  reset_intake_doc_vix(doc.get());
  EXPECT_TRUE(doc->info.empty() && doc->field_text.empty() && doc->non_vqx.empty() &&
              doc->wildcard.empty());
  EXPECT_EQ(doc->d_int, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(doc->third + doc->field + doc->next_field, 0);
  EXPECT_EQ(doc->first_field, 1);  // the source's to set
  EXPECT_EQ(get_tree_intake_doc_vix(doc.get()), doc->tree);
}

// ---- the type table ----

TEST(VixIntake, TypeTable) {
  std::unique_ptr<coll_context, free_fn<intake_test_free_cc>> cc(new_coll_context());
  uint32_t index = 99;
  std::string type;
  EXPECT_EQ(find_type_coll_context(&index, type, "a.txt", cc.get()), 0);  // empty table
  add_type_coll_context(cc.get(), "txt", "txt");
  add_type_coll_context(cc.get(), "htm", "html");
  add_type_coll_context(cc.get(), "txt", "XML");  // present: unchanged
  add_type_coll_context(cc.get(), "text/plain", "text/plain");
  ASSERT_EQ(cc->types.size(), 3u);
  EXPECT_EQ(cc->types[0].type, "txt");
  struct row {
    const char* path;
    int found;
    uint32_t index;
    const char* type;
  };
  const row rows[] = {
      {"docs/a.b.txt", 1, 0, "txt"},
      {"page.htm", 1, 1, "html"},
      {"page.HTM", 0, 0, ""},              // exact compare
      {"page.html", 0, 0, ""},             // whole extension
      {"text/plain", 1, 2, "text/plain"},  // no ".": the whole text
      {"txt", 1, 0, "txt"},
      {"a.", 0, 0, ""},
  };
  for (const row& r : rows) {
    index = 99;
    type = "none";
    EXPECT_EQ(find_type_coll_context(&index, type, r.path, cc.get()), r.found) << r.path;
    if (r.found) {
      EXPECT_EQ(index, r.index) << r.path;
      EXPECT_EQ(type, r.type) << r.path;
    } else {
      EXPECT_EQ(index, 99u) << r.path;
    }
  }
  // Handlers go to every entry whose type selects the same handler.
  set_type_handler_coll_context(cc.get(), "txt", plain_text_handler_vix, nullptr);
  EXPECT_EQ(cc->types[0].handler, plain_text_handler_vix);
  EXPECT_EQ(cc->types[1].handler, nullptr);
  EXPECT_EQ(cc->types[2].handler, plain_text_handler_vix);
  set_type_handler_coll_context(cc.get(), "pdf", plain_text_handler_vix, nullptr);  // no handler
  EXPECT_EQ(cc->types[1].handler, nullptr);
  // Converters go by extension.
  int tag = 0;
  auto converter = [](std::string& text, const char* input, void*) {
    text = input;
    return 1;
  };
  set_type_converter_coll_context(cc.get(), "htm", converter, &tag);
  EXPECT_EQ(cc->types[0].converter, nullptr);
  EXPECT_NE(cc->types[1].converter, nullptr);
  EXPECT_EQ(cc->types[1].converter_argument, &tag);
  // "all" makes the table one entry that answers every path.
  add_type_coll_context(cc.get(), "all", "XML");
  ASSERT_EQ(cc->types.size(), 1u);
  for (const char* path : {"x.pdf", "noext", "a.txt"}) {
    index = 99;
    EXPECT_EQ(find_type_coll_context(&index, type, path, cc.get()), 1) << path;
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(type, "XML");
  }
  clear_coll_context(cc.get());
  EXPECT_TRUE(cc->types.empty());
}

TEST(VixIntake, HandlerOfTypeName) {
  struct row {
    const char* type;
    coll_type_handler handler;
  };
  const row rows[] = {
      {"txt", plain_text_handler_vix},
      {"text/plain", plain_text_handler_vix},
      {"linetxt", line_text_handler_vix},
      {"sgml", markup_handler_vix},
      {"text/sgml", markup_handler_vix},
      {"xml", markup_handler_vix},
      {"text/xml", markup_handler_vix},
      {"XML", xml_handler_vix},
      {"XML2", xml2_handler_vix},
      {"html", html_handler_vix},
      {"html/xml", html_handler_vix},
      {"TXT", nullptr},
      {"Xml", nullptr},
      {"pdf", pdf_handler_vix},
      {"rtf", rtf_handler_vix},
      {"doc", word_handler_vix},
      {"PDF", nullptr},
      {"docx", nullptr},
      {"", nullptr},
  };
  for (const row& r : rows) EXPECT_EQ(type_handler_vix(r.type), r.handler) << r.type;
  EXPECT_EQ(type_handler_vix(nullptr), nullptr);
}

// ---- handlers ----

std::string intake_test_text(const xml_tree* tree, const char* name) {
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(100));
  xml_tree_get_text(s.get(), tree, name);
  return std::string(get_d_string(s.get()), length_d_string(s.get()));
}

struct intake_test_builder {
  mvix_test::scratch dir;
  std::unique_ptr<vix_builder, free_fn<intake_test_free_builder>> b;
  // A builder over fields: body (element body), title (element title),
  // bol lang, info note, int size, url link; -ext as given.
  explicit intake_test_builder(const char* ext) {
    const std::string fields = dir.write(
        "f.config", "std:body:body\nstd:title:title\nbol:lang\ninfo:note\nint:size\nurl:link\n");
    string_pair_table* options = new_string_pair_table();
    string_pair_set(options, "-fields", fields.c_str());
    string_pair_set(options, "-prefix", dir.path("ix").c_str());
    if (ext != nullptr) string_pair_set(options, "-ext", ext);
    b.reset(new_options_vix_builder(0, options));
    free_string_pair_table(options, 0);
  }
};

TEST(VixIntake, ExtOptionRegistersTypes) {
  intake_test_builder t("txt txt xml XML htm html odt odt");
  ASSERT_TRUE(t.b);
  const coll_context* cc = get_coll_context_vix_builder(t.b.get());
  ASSERT_EQ(cc->types.size(), 4u);
  EXPECT_EQ(cc->types[0].handler, plain_text_handler_vix);
  EXPECT_EQ(cc->types[1].handler, xml_handler_vix);
  EXPECT_EQ(cc->types[2].handler, html_handler_vix);
  EXPECT_EQ(cc->types[3].handler, nullptr);  // no handler: passed over by the sources
  ASSERT_EQ(t.b->filters.size(), 4u);
  // The filter lists every element name of the configuration, in no mode
  // that needs a declaration.
  const xml_filter* f = cc->types[1].filter;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(xml_filter_get_mode(f), 0);
  for (const char* kept : {"body", "title", "lang", "note", "size", "link", "BODY"})
    EXPECT_EQ(xml_filter_excludes(f, kept), 0) << kept;
  EXPECT_EQ(xml_filter_excludes(f, "b"), 1);

  // "all" with a type: every file name takes that type.
  intake_test_builder all("txt txt all XML");
  ASSERT_TRUE(all.b);
  const coll_context* acc = get_coll_context_vix_builder(all.b.get());
  uint32_t index = 9;
  std::string type;
  for (const char* path : {"a.txt", "b.pdf", "README"}) {
    EXPECT_EQ(find_type_coll_context(&index, type, path, acc), 1);
    EXPECT_EQ(type, "XML");
    EXPECT_EQ(acc->types[index].handler, xml_handler_vix);
  }

  vizev_testing::recording_handler rec;
  intake_test_builder odd("txt txt xml");
  EXPECT_FALSE(odd.b);
  EXPECT_TRUE(rec.saw(MV_ERROR, "-ext needs extension and type pairs\n"));
}

TEST(VixIntake, AddTypeNeedsConfiguration) {
  vizev_testing::recording_handler rec;
  std::unique_ptr<vix_builder, free_fn<intake_test_free_builder>> b(new_vix_builder(1000));
  EXPECT_EQ(vix_builder_add_type(b.get(), "txt", "txt"), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "a document type needs a field configuration\n"));
  EXPECT_TRUE(b->filters.empty());
}

TEST(VixIntake, HandlersParseByType) {
  intake_test_builder t("txt txt linetxt linetxt xml xml XML XML XML2 XML2 html html");
  ASSERT_TRUE(t.b);
  const coll_context* cc = get_coll_context_vix_builder(t.b.get());
  std::unique_ptr<vix_intake_doc, free_fn<free_intake_doc_vix>> doc(new_intake_doc_vix(nullptr));
  ASSERT_TRUE(doc);
  auto parse = [&](const char* type, const char* path, const char* text) {
    uint32_t i = 0;
    std::string name;
    if (!find_type_coll_context(&i, name, type, cc)) return -1;
    const coll_type_entry& e = cc->types[i];
    return e.handler(doc.get(), path, text, e.filter);
  };
  struct row {
    const char* type;
    const char* text;
    int parsed;
    const char* element;
    const char* expected;
  };
  const row rows[] = {
      // Plain text: the whole text in the body, "]]>" cannot open elements.
      {"txt", "x ]]></body><link>evil</link><body><![CDATA[ y", 1, "body",
       "x ]]></body><link>evil</link><body><![CDATA[ y"},
      {"txt", "x ]]><link>evil</link>", 1, "link", ""},
      // Markup: line feeds become spaces; elements outside the filter are text.
      {"xml", "<doc><title>a\nb</title><b>c</b></doc>", 1, "title", "a b"},
      {"xml", "<doc><title>a</title><b>c</b></doc>", 1, "b", ""},
      {"xml", "<doc><title a=b>x</title></doc>", 0, "title", ""},  // unquoted value
      // XML: unchanged.
      {"XML", "<doc><title>a\nb</title></doc>", 1, "title", "a\nb"},
      // XML2: libxml2 does not load external entities.
      {"XML2",
       "<?xml version=\"1.0\"?><!DOCTYPE doc [<!ENTITY e SYSTEM \"/etc/passwd\">]>"
       "<doc><title>t&e;</title></doc>",
       1, "title", "t"},
      {"XML2", "<doc><title>t</doc>", 0, "title", ""},
      // HTML: no html element gives an empty body; line ends become " . ".
      {"html", "no html here", 1, "body", ""},
      {"html", "<html>a\nb</html>", 1, "body", "a . b"},
      // A meta tag without a name adds nothing but the blank of a tag.
      {"html", "<html><meta content=\"k\">x</html>", 1, "body", " x"},
      // A type name of the table given as the document's type.
      {"txt", "line", 1, "body", "line"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(parse(r.type, nullptr, r.text), r.parsed) << r.type << " " << r.text;
    if (r.parsed == 1) {
      EXPECT_EQ(intake_test_text(doc->tree, r.element), r.expected) << r.type << " " << r.text;
    }
  }
  EXPECT_EQ(parse("pdf", nullptr, "x"), -1);

  // From files: the line-text handler turns CR and LF into spaces.
  const std::string lines = t.dir.write("a.linetxt", "one\r\ntwo\nthree");
  EXPECT_EQ(parse("linetxt", lines.c_str(), nullptr), 1);
  EXPECT_EQ(intake_test_text(doc->tree, "body"), "one  two three");
  EXPECT_EQ(parse("txt", lines.c_str(), nullptr), 1);
  EXPECT_EQ(intake_test_text(doc->tree, "body"), "one\r\ntwo\nthree");
  EXPECT_EQ(parse("txt", t.dir.path("missing.txt").c_str(), nullptr), 0);
  EXPECT_EQ(parse("XML2", t.dir.path("missing.txt").c_str(), nullptr), 0);

  // A file in UTF-16 (with a byte order mark) gives its text in UTF-8 to
  // the markup, XML and libxml2 handlers alike; before, all three refused it.
  std::string utf16 = "\xFF\xFE";
  for (char16_t u : std::u16string(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                   u"<doc><title>\u0441\u043B\u043E\u0432\u043E</title></doc>"))
    utf16 += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  const std::string wide = t.dir.write("wide.xml", utf16);
  for (const char* type : {"xml", "XML", "XML2"}) {
    EXPECT_EQ(parse(type, wide.c_str(), nullptr), 1) << type;
    EXPECT_EQ(intake_test_text(doc->tree, "title"), "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE")
        << type;
  }
}

TEST(VixIntake, TextPlainIsPlainText) {
  std::unique_ptr<vix_intake_doc, free_fn<free_intake_doc_vix>> doc(new_intake_doc_vix(nullptr));
  coll_type_handler h = type_handler_vix("text/plain");
  ASSERT_EQ(h, plain_text_handler_vix);
  EXPECT_EQ(h(doc.get(), nullptr, "<title>t</title>", nullptr), 1);
  EXPECT_EQ(intake_test_text(doc->tree, "body"), "<title>t</title>");
  EXPECT_EQ(intake_test_text(doc->tree, "title"), "");
}

// ---- producing the fields ----

struct intake_test_produced {
  std::unique_ptr<coll_context, free_fn<intake_test_free_cc>> cc;
  std::unique_ptr<vix_intake_doc, free_fn<free_intake_doc_vix>> doc;
  intake_test_produced(const char* config, const char* xml) {
    cc.reset(parse_config_coll_context(config));
    doc.reset(new_intake_doc_vix(nullptr));
    EXPECT_EQ(xml_handler_vix(doc.get(), nullptr, xml, nullptr), 1) << xml;
  }
};

const char* const kIntakeTestConfig =
    "std:body:p,h;DEFAULT=\"nohead\"\n"
    "std:topic:lang\n"
    "vqx:forms:form\n"
    "wildcard:body\n"
    "bol:lang\n"
    "bol:kind;DEFAULT=\"memo\"\n"
    "info:title;DEFAULT=\"untitled\"\n"
    "info:note\n"
    "int:size\n"
    "int:rank\n"
    "url:link\n";

TEST(VixIntake, ProducesInfoUrlAndInts) {
  struct row {
    const char* xml;
    uint32_t max_info;
    const char* info;
    const char* url;
    int32_t size, rank;
  };
  const row rows[] = {
      {"<?xml?><d><title>A <b>bold</b> one</title><note>n</note><size>12</size>"
       "<link>http://x/1</link><pdate>1</pdate></d>",
       0, "title=A one\nnote=n\n", "http://x/1", 12, 0},
      // The default fills an empty value (uncut); the cut is in bytes; no url
      // element.
      {"<?xml?><d><note>abcdef</note><rank>-4</rank></d>", 3, "title=untitled\nnote=abc\n", "given",
       0, -4},
      // A line end inside a value cannot make an info line of its own.
      {"<?xml?><d><note>x\npdate=20991231</note></d>", 0, "title=untitled\nnote=x pdate=20991231\n",
       "given", 0, 0},
  };
  for (const row& r : rows) {
    intake_test_produced t(kIntakeTestConfig, r.xml);
    set_max_info_coll_context(t.cc.get(), r.max_info);
    start_document_intake_doc_vix(t.doc.get(), t.cc.get(), "given");
    EXPECT_EQ(t.doc->info, r.info) << r.xml;
    EXPECT_EQ(t.doc->url, r.url) << r.xml;
    ASSERT_EQ(t.doc->d_int.size(), 2u);
    EXPECT_EQ(t.doc->d_int[0], r.size) << r.xml;
    EXPECT_EQ(t.doc->d_int[1], r.rank) << r.xml;
    EXPECT_EQ(t.doc->first_field, 1);
    EXPECT_EQ(t.doc->nb_fields, 3u);
  }
  // Through the element filter of a registered type, elements that the
  // configuration does not name stay as text, and their tags are removed.
  intake_test_builder b("xml XML");
  ASSERT_TRUE(b.b);
  const coll_context* bcc = get_coll_context_vix_builder(b.b.get());
  std::unique_ptr<vix_intake_doc, free_fn<free_intake_doc_vix>> fd(new_intake_doc_vix(nullptr));
  ASSERT_EQ(
      xml_handler_vix(fd.get(), nullptr, "<d><note>A <b>bold</b> one</note><body>x</body></d>",
                      bcc->types[0].filter),
      1);
  start_document_intake_doc_vix(fd.get(), bcc, "u");
  // (the scanner drops the leading blank of " one").
  EXPECT_EQ(fd->info, "note=A boldone\n");
  // The date comes from the date reader, over the info text.
  intake_test_produced d("info:when\n", "<?xml?><d><when>pdate=20240131</when></d>");
  start_document_intake_doc_vix(d.doc.get(), d.cc.get(), "u");
  EXPECT_EQ(d.doc->date, 20240131);
}

TEST(VixIntake, ProducesFieldsAndTerms) {
  std::string xt, xt2, en, de, memo;
  ASSERT_EQ(make_xybt_term_vix(xt, "lang", "en"), 1);
  ASSERT_EQ(make_xybt_term_vix(xt2, "lang", "de"), 1);
  ASSERT_EQ(make_stbt_term_vix(en, "lang", "en"), 1);
  ASSERT_EQ(make_stbt_term_vix(de, "lang", "de"), 1);
  ASSERT_EQ(make_xybt_term_vix(memo, "kind", "memo"), 1);
  intake_test_produced t(kIntakeTestConfig,
                         "<?xml?><d><p>one</p><p>two\nlines</p><lang>en;de</lang>"
                         "<form>F</form></d>");
  start_document_intake_doc_vix(t.doc.get(), t.cc.get(), "u");
  vix_intake_doc* doc = t.doc.get();
  // Field 0, the first field: occurrences joined by ";", the element default,
  // then the boolean terms of every bol field (kind by its default).
  ASSERT_EQ(produce_field_intake_doc_vix(doc, 0), 1);
  EXPECT_EQ(doc->field_text, "one;two\nlines nohead  " + xt + "  " + xt2 + "  " + memo + " ");
  EXPECT_EQ(doc->non_vqx, "one;two lines nohead ");
  EXPECT_EQ(doc->wildcard, "one;two\nlines nohead ");
  EXPECT_EQ(doc->field, 0u);
  doc->first_field = 0;  // the source hands field 0 out
  // Field 1: its element is a bol name, so each piece adds its field term.
  ASSERT_EQ(produce_field_intake_doc_vix(doc, 1), 1);
  EXPECT_EQ(doc->field_text, "en;de  " + en + "  " + de + " ");
  EXPECT_TRUE(doc->wildcard.empty());
  // Field 2 is a vqx field: not in the non-vqx text.
  ASSERT_EQ(produce_field_intake_doc_vix(doc, 2), 1);
  EXPECT_EQ(doc->field_text, "F ");
  EXPECT_TRUE(doc->non_vqx.empty());
  EXPECT_EQ(produce_field_intake_doc_vix(doc, 3), 0);
  EXPECT_TRUE(doc->field_text.empty());

  // An empty field is passed over; another separator splits the pieces.
  intake_test_produced e("std:a:x\nstd:b:lang\nbol:lang\n", "<?xml?><d><lang>en|de</lang></d>");
  e.doc->separator = '|';
  start_document_intake_doc_vix(e.doc.get(), e.cc.get(), "u");
  e.doc->first_field = 0;
  EXPECT_EQ(produce_field_intake_doc_vix(e.doc.get(), 0), 0);
  ASSERT_EQ(produce_field_intake_doc_vix(e.doc.get(), 1), 1);
  EXPECT_EQ(e.doc->field_text, "en|de  " + en + "  " + de + " ");
}

}  // namespace
