#include "mvix/vix/vix_intake.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>

#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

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
  EXPECT_EQ(out, "<?xml?><body></body>");
  wrap_html_vix(out, metas, "<html>a\nb</html>");
  EXPECT_EQ(out, "<?xml?><body>a . b</body>");
  wrap_html_vix(out, metas,
                "<HTML lang=en><meta content=\"x\"><meta name=\"kw\" content=\"a&b\">"
                "<!-- c --><script type=x>s</script>A &amp; <b>B</b> &lt;url&gt;</html>");
  EXPECT_EQ(metas, "<kw>a&amp;b</kw>");
  out.replace(0, 7, "<?xml version=\"1.0\"?>");
  EXPECT_EQ(count_elements(out, "url"), 0);
  EXPECT_NE(body_text(out).find("A &amp; "), std::string::npos) << out;
}

TEST(VixIntake, PhraseIndexFailsPlainly) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(build_phrase_index_vix("in", "out", "c", "l", "t", "s", "p"), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

}  // namespace
