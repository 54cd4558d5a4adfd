// Query lists of a category object with at-sign references expanded, the
// selected categories' queries, and the thesaurus lookup of whole texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtcat/catmatch/category_thesaurus.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_query.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

struct catobj_query : catrules_test::files {
  mcatobj_own object;
  mcatobj_context_own context{new_mcatobj_context()};
  d_string* out = new_d_string(64);
  ~catobj_query() override { free_d_string(out); }
  void SetUp() override {
    catrules_test::files::SetUp();
    std::string base = write("q.txt", {"1:fruit:(OR,\"pear\",\"apple\")", "2:red:(OR,\"cherry\")",
                                       "3:basket:(AND,_vmac:\"@fruit\",\"basket\")",
                                       "4:shop:(AND,_vmac:\"@basket\",_vmac:\"@fruit\",\"till\")"});
    std::string queries = write("q.query", {"red:cherry,@fruit"});
    object.reset(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                               nullptr, queries.c_str(), 1, nullptr, nullptr, nullptr, "*", 0,
                               nullptr, nullptr, nullptr, 0, nullptr));
    ASSERT_TRUE(object);
    ASSERT_GT(object->rules->level_count, 1u);
  }
};

TEST_F(catobj_query, ExpandedOnceEach) {
  // The named category's own terms first, then those it refers to.
  EXPECT_EQ(expand_query_mcatobj(out, "basket", object.get(), context.get()), 0);
  EXPECT_STREQ(get_d_string(out), "basket,pear,apple");
  EXPECT_EQ(expand_query_mcatobj(out, "shop", object.get(), context.get()), 0);
  EXPECT_STREQ(get_d_string(out), "till,pear,apple,basket");
  // A list from the query file is copied as it stands.
  EXPECT_EQ(expand_query_mcatobj(out, "red", object.get(), context.get()), 1);
  EXPECT_STREQ(get_d_string(out), "cherry,@fruit");
  EXPECT_EQ(expand_query_mcatobj(out, "nosuch", object.get(), context.get()), 0);
  EXPECT_STREQ(get_d_string(out), "");
  // Selected categories: one behaves as expand_query_mcatobj; two expand
  // together, and a list from the query file is expanded like any other.
  mcatobj_options* options = context->options;
  ASSERT_EQ(select_by_name_mcatobj_options(options, "red", object.get()), 1);
  EXPECT_EQ(expand_selected_queries_mcatobj(out, object.get(), options, context.get()), 1);
  EXPECT_STREQ(get_d_string(out), "cherry,@fruit");
  ASSERT_EQ(select_by_name_mcatobj_options(options, "basket", object.get()), 1);
  EXPECT_EQ(expand_selected_queries_mcatobj(out, object.get(), options, context.get()), 0);
  EXPECT_STREQ(get_d_string(out), "basket,pear,apple,cherry");
}

TEST_F(catobj_query, ThesaurusOfWholeTexts) {
  // The thesaurus is built here over a tokenizer of the test.
  tokenizer_o* tokenizer = catmatch_test::word_tokenizer();
  hash_string* ids = new_hash_string(100, 0);
  add_hash_string(ids, "fruit", 0);
  add_hash_string(ids, "red", 1);
  std::string thesaurus = write("q.thsrs", {"fruit:pear, apple", "red:cherry, apple"});
  object->thesaurus =
      build_category_thesaurus_mcatrules(thesaurus.c_str(), ids, tokenizer, nullptr);
  ASSERT_NE(object->thesaurus, nullptr);
  d_int* spans = new_d_int(8);
  d_string* names = new_d_string(64);
  EXPECT_EQ(thesaurus_lookup_mcatobj(spans, names, "apple", object.get(), context.get()), 2u);
  const char* n = get_d_string(names);
  std::vector<std::string> found = {n, n + std::string(n).size() + 1};
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"fruit", "red"}));
  EXPECT_EQ(get_d_int(spans, 0), 0);
  EXPECT_EQ(get_d_int(spans, 1), 4);
  clear_d_string(names);
  EXPECT_EQ(thesaurus_lookup_mcatobj(spans, names, "an apple", object.get(), context.get()), 0u);
  free_d_int(spans);
  free_d_string(names);
  free_category_thesaurus(object->thesaurus, 0);
  object->thesaurus = nullptr;
  free_hash_string(ids);
  free_tokenizer_o(tokenizer, 0);
}

// The object build makes the thesaurus over the tokenizer it loads; the
// thesaurus keeps that tokenizer alive after the build has let it go.
TEST_F(catobj_query, ThesaurusBuiltWithTheObject) {
  std::string base = write("t.txt", {"1:fruit:(OR,\"pear\",\"apple\")", "2:red:(OR,\"cherry\")"});
  std::string thesaurus = write("t.thsrs", {"fruit:pear, apple", "red:cherry, apple"});
  mcatobj_own built(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                                  thesaurus.c_str(), nullptr, 0, nullptr, nullptr, nullptr, "*", 0,
                                  nullptr, nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(built);
  ASSERT_NE(built->thesaurus, nullptr);
  d_int* spans = new_d_int(8);
  d_string* names = new_d_string(64);
  EXPECT_EQ(thesaurus_lookup_mcatobj(spans, names, "apple", built.get(), context.get()), 2u);
  free_d_int(spans);
  free_d_string(names);
}

}  // namespace
