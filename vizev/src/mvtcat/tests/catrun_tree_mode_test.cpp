// Categorization in tree mode: a document whose element tree the caller
// filled has each field taken from the tree's elements of that name (their
// texts joined by blanks), normalized before matching, with match spans in
// offsets of that field text; an element without text counts as absent.
// The normalization itself is checked byte by byte against hand-made rows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mvltk/xml_tree.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/categorize_mcatrules.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcat_document.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/tests/catrules_fixture.h"

namespace {

struct tree_mode : catrules_test::files {
  mcatobj_result_own result{new_mcatobj_result()};
  mcatobj_context_own context{new_mcatobj_context()};
  mcatobj_own object;

  void SetUp() override {
    catrules_test::files::SetUp();
    const std::string base = write(
        "defs.txt", {"1:t_dog:(OR,_title:\"dog\")", "2:b_bird:(OR,_body:\"bird\")",
                     "3:en_dog:(OR,_body\\lang=\"en\":\"dog\")", "4:noted:(AND,_note:1,\"cat\")",
                     "5:b_sent:(SENT,_body:\"cat\",_body:\"dog\")"});
    const std::string sentences = separator_tokenizer("ends.stkz", {"."});
    object.reset(build_mcatobj(base.c_str(), tokenizer_path.c_str(), sentences.c_str(), nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr,
                               nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, "*", 0,
                               nullptr, nullptr, nullptr, 0, nullptr));
    ASSERT_TRUE(object);
  }

  // Category name to its match spans, the text parsed into the document's
  // tree (tree mode) or into its reader by the text entry.
  std::map<std::string, std::vector<std::pair<int32_t, int32_t>>> run(const std::string& text,
                                                                      bool tree) {
    set_scoring_method_mcatobj_options(context->options, 1);
    set_positions_and_details_mcatobj_options(context->options, 1);
    uint32_t n = 0;
    if (tree) {
      mcat_document_input* input = new_mcat_document_input();
      EXPECT_NE(input, nullptr);
      if (input == nullptr) return {};
      set_format_mcat_document_input(input, "xml");
      set_text_mcat_document_input(input, text.c_str());
      const std::string declared = "<?xml version=\"1.0\"?>" + text;
      EXPECT_EQ(xml_tree_parse(input->document->tree, declared.c_str()), 1) << text;
      n = categorize_mcatobj(result.get(), input, object.get(), context->options, context.get());
      free_mcat_document_input(input, 0);
    } else {
      n = categorize_text_mcatobj(result.get(), text.c_str(), object.get(), context->options,
                                  context.get());
    }
    std::map<std::string, std::vector<std::pair<int32_t, int32_t>>> out;
    for (uint32_t i = 0; i < n; ++i) {
      auto& spans = out[get_name_mcatobj_result(result.get(), i)];
      for (uint32_t j = 0; j < get_match_count_mcatobj_result(result.get(), i); ++j) {
        int32_t first = 0;
        int32_t last = 0;
        get_match_span_mcatobj_result(&first, &last, result.get(), i, j);
        spans.emplace_back(first, last);
      }
    }
    return out;
  }
};

using tree_spans = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(tree_mode, FieldsComeFromTheTreeWithOffsetsInTheFieldText) {
  const std::string doc =
      "<doc><title>A dog</title><body lang=\"en\">the cat, a dog &amp; a bird</body>"
      "<note/></doc>";
  const auto found = run(doc, true);
  // "A dog": the dog at 2..4 of the title's text. The body's text is
  // "the cat, a dog &amp; a bird"; normalized, "bird" stands at 19..22,
  // mapped back to 23..26 of the field text.
  ASSERT_EQ(found.count("t_dog"), 1u);
  EXPECT_EQ(found.at("t_dog"), (tree_spans{{2, 4}}));
  ASSERT_EQ(found.count("b_bird"), 1u);
  EXPECT_EQ(found.at("b_bird"), (tree_spans{{23, 26}}));
  EXPECT_EQ(found.count("en_dog"), 1u);
  // The empty note counts as absent in tree mode; the reader's parse of the
  // same text has the element, so there the rule holds.
  EXPECT_EQ(found.count("noted"), 0u);
  EXPECT_EQ(run(doc, false).count("noted"), 1u);
}

TEST_F(tree_mode, ElementsOfOneNameJoinAndQualifiersChoose) {
  // Two bodies: "cat" and "a dog" make one field text "cat a dog", one
  // sentence holding both words.
  const std::string doc = "<doc><body lang=\"fr\">cat</body><body>a dog</body></doc>";
  const auto found = run(doc, true);
  EXPECT_EQ(found.count("b_sent"), 1u);
  EXPECT_EQ(found.count("en_dog"), 0u);  // no English body
  const std::string en = "<doc><body lang=\"fr\">a dog</body><body lang=\"en\">dog</body></doc>";
  const auto qualified = run(en, true);
  ASSERT_EQ(qualified.count("en_dog"), 1u);
  EXPECT_EQ(qualified.at("en_dog"), (tree_spans{{0, 2}}));  // "dog" alone is the qualified field
}

TEST_F(tree_mode, QuestionMarkEndsASentenceUnlessEntitiesAreDecoded) {
  const std::string doc = "<doc><body>the cat? a dog</body></doc>";
  // Without decoding the question mark becomes a full stop: two sentences.
  EXPECT_EQ(run(doc, true).count("b_sent"), 0u);
  context->options->rules_context->decode_entities = 1;
  EXPECT_EQ(run(doc, true).count("b_sent"), 1u);
  context->options->rules_context->decode_entities = 0;
}

TEST(NormalizeXmlFieldText, EntitiesAndPunctuationByteByByte) {
  struct row {
    const char* in;
    int32_t decode;
    const char* out;
    std::vector<int32_t> map;  // input position of each output byte, then the length
  };
  const row rows[] = {
      {"a&amp;b", 0, "a&b", {0, 1, 6, 7}},
      {"&lt;x&gt;", 1, "<x>", {0, 4, 5, 9}},
      {"&quot;q&quot;", 0, "\"q\"", {0, 6, 7, 13}},
      {"it&apos;s", 0, "it s", {0, 1, 2, 8, 9}},
      {"it&apos;s", 1, "it's", {0, 1, 2, 8, 9}},
      {"don't", 0, "don t", {0, 1, 2, 3, 4, 5}},
      {"don't", 1, "don't", {0, 1, 2, 3, 4, 5}},
      {"a,b/c", 1, "a b c", {0, 1, 2, 3, 4, 5}},
      {"why?", 0, "why.", {0, 1, 2, 3, 4}},
      {"why?", 1, "why?", {0, 1, 2, 3, 4}},
      {"a\xC2\xA0"
       "b",
       0,
       "a  b",
       {0, 1, 2, 3, 4}},
      {"R&D &x", 0, "R&D &x", {0, 1, 2, 3, 4, 5, 6}},  // ampersands of no entity stay
      {"", 0, "", {0}},
  };
  d_string* out = new_d_string(16);
  for (const row& r : rows) {
    d_int* map = new_d_int(16);
    normalize_xml_field_text(out, r.in, r.decode, map);
    EXPECT_EQ(std::string(get_d_string(out), length_d_string(out)), r.out) << r.in;
    std::vector<int32_t> got;
    for (uint32_t k = 0; k < r.map.size(); ++k) got.push_back(get_d_int(map, k));
    EXPECT_EQ(got, r.map) << r.in;
    free_d_int(map);
  }
  free_d_string(out);
}

}  // namespace
