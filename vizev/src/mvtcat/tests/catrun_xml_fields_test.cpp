// XML documents at categorization: each field of the rule set is matched
// over the text of the document's elements of that name (an attribute
// qualifier choosing among them), the default field "all" over the whole
// text, and a field-existence term holds when the element is there. Match
// spans are offsets in the document text. A text that does not parse is
// categorized as plain text.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvltk/xml_reader.h"
#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtcat/tests/concepts_fixture.h"

namespace {

const std::vector<std::string> kDefinitions = {
    "1:t_dog:(OR,_title:\"dog\")",
    "2:b_dog:(OR,_body:\"dog\")",
    "3:any_cat:(OR,\"cat\")",
    "4:en_dog:(OR,_body\\lang=\"en\":\"dog\")",
    "5:noted_cat:(AND,_note:1,\"cat\")",
    "6:t_hue:(OR,_title:\"[hue]\")",
    "7:b_sent:(SENT,_body:\"cat\",_body:\"dog\")",
};

struct catrun_xml_fields : catrules_test::files {
  mcatobj_result_own result{new_mcatobj_result()};
  mcatobj_context_own context{new_mcatobj_context()};
  concepts* set = nullptr;
  mcatobj_own object;

  void SetUp() override {
    catrules_test::files::SetUp();
    // "hue" is found in "colour" and "hue".
    set = concepts_fixture::classifier_set({"hue"}, {"colour,\nhue,\n"});
    ASSERT_NE(set, nullptr);
    ref_take(set->refcount);
    const std::string base = write("defs.txt", kDefinitions);
    const std::string sentences = separator_tokenizer("ends.stkz", {"."});
    object.reset(build_mcatobj(base.c_str(), tokenizer_path.c_str(), sentences.c_str(), nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr,
                               nullptr, nullptr, nullptr, 1, nullptr, nullptr, set, "*", 0, nullptr,
                               nullptr, nullptr, 0, nullptr));
    ASSERT_TRUE(object);
  }
  void TearDown() override {
    object.reset();
    free_concepts(set, 0);
  }

  // Category name to its match spans.
  std::map<std::string, std::vector<std::pair<int32_t, int32_t>>> run(const std::string& text) {
    set_scoring_method_mcatobj_options(context->options, 1);
    set_positions_and_details_mcatobj_options(context->options, 1);
    const uint32_t n = categorize_text_mcatobj(result.get(), text.c_str(), object.get(),
                                               context->options, context.get());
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
  std::set<std::string> names(const std::string& text) {
    std::set<std::string> out;
    for (const auto& [name, spans] : run(text)) out.insert(name);
    return out;
  }
};

// The span of the n-th (from 0) occurrence of a word in the text.
std::pair<int32_t, int32_t> span_of(const std::string& text, const std::string& word, int n = 0) {
  size_t at = text.find(word);
  while (n-- > 0) at = text.find(word, at + 1);
  return {static_cast<int32_t>(at), static_cast<int32_t>(at + word.size() - 1)};
}

TEST_F(catrun_xml_fields, FieldsAreTheTextsOfTheirElements) {
  const std::string a =
      "<doc><title>A dog</title><body lang=\"fr\">the cat. and a dog</body><note/></doc>";
  EXPECT_EQ(names(a), (std::set<std::string>{"t_dog", "b_dog", "any_cat", "noted_cat"}));
  const std::string b =
      "<doc><title>the colour</title><body lang=\"en\">a cat and a dog</body></doc>";
  EXPECT_EQ(names(b), (std::set<std::string>{"b_dog", "en_dog", "any_cat", "t_hue", "b_sent"}));
  // Two bodies: the English one alone is the qualified field.
  const std::string c =
      "<doc><body lang=\"fr\">cat</body><body lang=\"en\">the dog</body><title>hue</title></doc>";
  EXPECT_EQ(names(c), (std::set<std::string>{"b_dog", "en_dog", "any_cat", "t_hue"}));
}

TEST_F(catrun_xml_fields, MatchSpansAreOffsetsInTheDocument) {
  const std::string a = "<doc><title>A dog</title><body lang=\"en\">the cat and a dog</body></doc>";
  const auto found = run(a);
  ASSERT_EQ(found.count("t_dog"), 1u);
  EXPECT_EQ(found.at("t_dog"), (std::vector<std::pair<int32_t, int32_t>>{span_of(a, "dog", 0)}));
  ASSERT_EQ(found.count("en_dog"), 1u);
  EXPECT_EQ(found.at("en_dog"), (std::vector<std::pair<int32_t, int32_t>>{span_of(a, "dog", 1)}));
  ASSERT_EQ(found.count("any_cat"), 1u);
  EXPECT_EQ(found.at("any_cat"), (std::vector<std::pair<int32_t, int32_t>>{span_of(a, "cat")}));
}

// With each element's text enclosed in the marker bytes (which this
// tokenizer takes as letters, so the words are inside the elements'
// texts), the categories and the spans are the same.
TEST_F(catrun_xml_fields, EnclosedElementTextsGiveTheSameSpans) {
  const std::string a =
      "<doc><title>A dog here</title><body lang=\"en\">the cat is</body><body>a dog runs</body>"
      "</doc>";
  const auto joined = run(a);
  set_xml_text_variant_mcatobj_options(context->options, 1);
  const auto enclosed = run(a);
  EXPECT_EQ(enclosed, joined);
  ASSERT_EQ(enclosed.count("b_dog"), 1u);
  EXPECT_EQ(enclosed.at("b_dog"), (std::vector<std::pair<int32_t, int32_t>>{span_of(a, "dog", 1)}));
  EXPECT_EQ(enclosed.count("en_dog"), 0u);
}

TEST_F(catrun_xml_fields, ConceptTermsOfAFieldMatchAsSpanBySpan) {
  const std::string texts[] = {
      "<doc><title>the colour</title><body>colour</body></doc>",
      "<doc><body>hue</body><title>a dog. a hue</title><title>colour</title></doc>",
      "<doc><body>hue</body></doc>",
  };
  for (const std::string& text : texts) {
    const auto once = run(text);
    mcatrules* r = object->rules;
    mcat_concept_matcher* global = r->concept_matcher;
    r->concept_matcher = nullptr;
    const auto spans = run(text);
    r->concept_matcher = global;
    EXPECT_EQ(once, spans) << text;
    EXPECT_EQ(once.count("t_hue"), text.find("<title>") != std::string::npos ? 1u : 0u) << text;
  }
}

TEST_F(catrun_xml_fields, TextThatDoesNotParseIsPlainText) {
  // Only the default field "all" has a text: the whole of it.
  EXPECT_EQ(names("<doc><title>a dog</title> and a cat"), (std::set<std::string>{"any_cat"}));
  EXPECT_EQ(names("a dog and a cat"), (std::set<std::string>{"any_cat"}));
  // The plain texts before it change nothing for the next text: an XML one
  // has its fields.
  EXPECT_EQ(names("<doc><title>A dog</title><body>the cat. and a dog</body><note/></doc>"),
            (std::set<std::string>{"t_dog", "b_dog", "any_cat", "noted_cat"}));
}

// Several objects over one parsed document: their categories merged by
// score (method 2 sums the occurrences: 4 dogs, 2 cats in the body, 1 in
// the title), with each object's category ids and names.
TEST_F(catrun_xml_fields, SeveralObjectsMergeByScore) {
  const std::string a_base = write("a.txt", {"1:a_dog:(OR,_body:\"dog\")"});
  const std::string b_base =
      write("b.txt", {"1:b_cat:(OR,_body:\"cat\")", "2:b_title:(OR,_title:\"cat\")",
                      "3:b_bird:(OR,_body:\"bird\")"});
  auto make = [&](const std::string& base) {
    return build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, nullptr, nullptr, 1,
                         nullptr, nullptr, nullptr, "*", 0, nullptr, nullptr, nullptr, 0, nullptr);
  };
  mcatobj_own a(make(a_base));
  mcatobj_own b(make(b_base));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  const mcatobj* objects[] = {b.get(), a.get()};
  xml_reader* reader = new_xml_reader();
  xml_builder* builder = new_xml_builder();
  ASSERT_EQ(
      parse_xml_reader(reader, "<doc><title>cat</title><body>dog cat cat dog dog dog</body></doc>",
                       builder),
      1);
  const uint32_t n = categorize_with_mcatobjs(result.get(), reader, 2, 2, objects, context.get());
  ASSERT_EQ(n, 3u);
  const char* names[] = {"a_dog", "b_cat", "b_title"};
  const uint32_t ids[] = {1, 1, 2};
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_STREQ(get_name_mcatobj_result(result.get(), i), names[i]) << i;
    EXPECT_EQ(get_id_mcatobj_result(result.get(), i), ids[i]) << i;
  }
  // Without a parse there is no text.
  EXPECT_EQ(categorize_with_mcatobjs(result.get(), nullptr, 2, 2, objects, context.get()), 0u);
  // Method 0 keeps every category, in object order.
  ASSERT_EQ(categorize_with_mcatobjs(result.get(), reader, 0, 2, objects, context.get()), 3u);
  EXPECT_STREQ(get_name_mcatobj_result(result.get(), 0), "b_cat");
  EXPECT_STREQ(get_name_mcatobj_result(result.get(), 2), "a_dog");
  free_xml_builder(builder, 0);
  free_xml_reader(reader, 0);
}

}  // namespace
