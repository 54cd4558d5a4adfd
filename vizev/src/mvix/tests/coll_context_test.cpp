/*
 * Checks a field configuration from its text form through lookups, both written forms and later
 * additions. The first test parses one small text per row and compares the std field count and the
 * elements of field 0. The second parses one text with the other line kinds, writes it as
 * configuration text and as serialized names, and reads both back. The last covers loading from a
 * path, the adders, the date reader and the reference count.
 */
#include "mvix/coll_context/coll_context.h"

#include <gtest/gtest.h>

#include <string>

#include "mvix/tests/mvix_test_util.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// A context with a count above 0 only loses one reference here, so a test that raises the count
// must bring it back to 0 before the owner goes.
struct cc_deleter {
  void operator()(coll_context* c) const { free_coll_context(c, 0); }
};
using cc_own = std::unique_ptr<coll_context, cc_deleter>;

// Joins the elements of field f in order, so one string comparison covers their number, names and
// defaults: a, then b with default x, gives "a=;b=x;".
std::string elements(const coll_context* cc, uint32_t f) {
  std::string out, name, def;
  for (uint32_t e = 0; e < get_nb_elements_coll_context(cc, f); ++e) {
    get_element_name_coll_context(name, cc, f, e);
    get_element_default_coll_context(def, cc, f, e);
    out += name + "=" + def + ";";
  }
  return out;
}

TEST(CollContext, FieldTexts) {
  struct row {
    const char* text;
    uint32_t fields;
    const char* first;      // name of field 0
    const char* elements0;  // its elements as name=default;
  };
  // A DEFAULT belongs to the element just before its semicolon, and one without a closing quote
  // runs to the end of the text. A std line without a second colon still makes a field, without
  // elements, while the upper-case STD makes none.
  const row rows[] = {
      {"", 0, nullptr, ""},
      {"std:body:body\n", 1, "body", "body=;"},
      {"std:head:title;DEFAULT=\"none\",h1\r\n", 1, "head", "title=none;h1=;"},
      {"std:f:a,b;DEFAULT=\"x\",c", 1, "f", "a=;b=x;c=;"},
      {"std:f:a;DEFAULT=\"open ended", 1, "f", "a=open ended;"},
      {"vqx:v:a;b,c\n", 1, "v", "a=;b=;c=;"},
      {"std:nocolon\nstd:b:x\n", 2, "nocolon", ""},
      {"# comment\n\nSTD:x:y\n", 0, nullptr, ""},
      {"std:f:a;junk,b\n", 1, "f", "a=;b=;"},
      {"std:empty:\n", 1, "empty", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    cc_own cc(parse_config_coll_context(r.text));
    EXPECT_EQ(get_nb_std_fields_coll_context(cc.get()), r.fields);
    if (r.first != nullptr) {
      EXPECT_STREQ(get_std_field_name_coll_context(cc.get(), 0), r.first);
      EXPECT_EQ(elements(cc.get(), 0), r.elements0);
    }
  }
}

TEST(CollContext, OtherKindsWildcardsAndWriter) {
  const char* text =
      "wildcard:body\n"
      "std:body:body\n"
      "vqx:ana:a\n"
      "wildcard:body\n"
      "wildcard:nothing\n"
      "bol:kw;DEFAULT=\"k\"\n"
      "bol:plain\n"
      "info:lang\n"
      "info:title;DEFAULT=\"untitled\"\n"
      "int:rank;ignored\n"
      "url:first\n"
      "url:link\n";
  cc_own cc(parse_config_coll_context(text));
  EXPECT_EQ(is_wildcard_field_coll_context(cc.get(), 0), 1);
  EXPECT_EQ(is_wildcard_field_coll_context(cc.get(), 1), 0);
  EXPECT_EQ(is_wildcard_field_coll_context(cc.get(), 9), 0);
  // Three wildcard lines count once: body is repeated, and nothing names no std field. The first
  // body line comes before the field it marks.
  EXPECT_EQ(cc->nb_wildcard, 1u);
  EXPECT_EQ(cc->vqx_flags, "01");
  std::string s;
  EXPECT_EQ(get_bol_default_coll_context(s, cc.get(), 0), 1);
  EXPECT_EQ(s, "k");
  EXPECT_EQ(get_bol_default_coll_context(s, cc.get(), 1), 0);
  EXPECT_EQ(get_info_default_coll_context(s, cc.get(), 1), 1);
  EXPECT_EQ(s, "untitled");
  ASSERT_EQ(cc->nb_int, 1u);
  EXPECT_EQ(cc->int_names[0], "rank");
  // The later of two url lines wins.
  EXPECT_EQ(cc->url, "link");
  EXPECT_EQ(get_element_name_coll_context(s, cc.get(), 0, 5), 0);
  // The writer: vqx comes back as std; int and wildcard lines are not kept.
  const std::string written =
      stream_bytes::written([&](FILE* f) { coll_context_write(f, cc.get()); });
  EXPECT_EQ(written,
            "std:body:body\nstd:ana:a\nbol:kw;DEFAULT=\"k\"\nbol:plain\ninfo:lang\n"
            "info:title;DEFAULT=\"untitled\"\nurl:link\n");
  cc_own back(parse_config_coll_context(written.c_str()));
  EXPECT_EQ(back->vqx_flags, "00");
  EXPECT_STREQ(get_std_field_name_coll_context(back.get(), 1), "ana");
  // Serialized names.
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { write_coll_context(f, cc.get()); });
  FILE* f = stream_bytes::stream_of(bytes);
  cc_own names(read_coll_context(f));
  std::fclose(f);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->std_names, cc->std_names);
  vizev_testing::recording_handler rec;
  // Stops short of the full size, so each proper prefix, the empty one included, must be refused.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    FILE* g = stream_bytes::stream_of(bytes.substr(0, cut));
    EXPECT_EQ(read_coll_context(g), nullptr);
    std::fclose(g);
  }
}

TEST(CollContext, LoadErrorsAndAdders) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_config_coll_context("/nonexistent/fields.txt"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open /nonexistent/fields.txt."));
  mvix_test::scratch dir;
  cc_own cc(load_config_coll_context(dir.write("f.txt", "std:body:p,div\n").c_str()));
  ASSERT_TRUE(cc);
  // The loaded file already has body, so only title is new and the count ends at 2.
  add_std_field_coll_context(cc.get(), "body");
  add_std_field_coll_context(cc.get(), "title");
  add_info_field_coll_context(cc.get(), "lang");
  add_info_field_coll_context(cc.get(), "lang");
  EXPECT_EQ(cc->nb_std, 2u);
  EXPECT_EQ(cc->nb_info, 1u);
  EXPECT_EQ(cc->date_reader("a=b\npdate=20240131\n", cc.get()), 20240131);
  // With the count at 1 the explicit free leaves the object alive, so the count can still be read
  // and the owner's own free comes at 0.
  cc->refcount = 1;
  free_coll_context(cc.get(), 0);  // drops the count only
  EXPECT_EQ(cc->refcount, 0);
}

}  // namespace
