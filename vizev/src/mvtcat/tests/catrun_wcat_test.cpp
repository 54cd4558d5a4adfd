// The weighted categorizer inside categorization: a category object built
// with a weights file reports, besides the categories of its rules, the
// threshold categories (rule (OR,"zqxTHRESHOLDzqx")) whose term weights in
// the text reach their thresholds, with the summed weight as score, ranked
// with the others.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/tests/catrules_fixture.h"

namespace {

struct catrun_wcat : catrules_test::files {
  mcatobj_result_own result{new_mcatobj_result()};
  mcatobj_context_own context{new_mcatobj_context()};
  mcatobj_own object;

  void SetUp() override {
    catrules_test::files::SetUp();
    const std::string base =
        write("defs.txt", {"1:plain:(OR,\"ball\")", "2:sports:(OR,\"zqxTHRESHOLDzqx\")",
                           "3:music:(OR,\"zqxTHRESHOLDzqx\")"});
    const std::string cases = write("case.txt", {"CASE_STANDARD", "Aa"});
    const std::string weights =
        write("weights.txt", {"__threshold,sports:2", "goal,sports:1.5", "match,sports:0.25",
                              "__threshold,music:1", "song,music:1", "match,music:0.5"});
    object.reset(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, cases.c_str(),
                               nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr,
                               nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, "*", 0,
                               nullptr, nullptr, nullptr, 0, weights.c_str()));
    ASSERT_TRUE(object);
    ASSERT_NE(object->rules->wcat, nullptr);
  }
  // Name to score, and the names in rank order.
  std::map<std::string, float> run(const char* text, int32_t method, std::string* ranked) {
    set_scoring_method_mcatobj_options(context->options, method);
    const uint32_t n =
        categorize_text_mcatobj(result.get(), text, object.get(), context->options, context.get());
    std::map<std::string, float> out;
    ranked->clear();
    for (uint32_t i = 0; i < n; ++i) {
      const char* name = get_name_mcatobj_result(result.get(), i);
      out[name] = get_score_mcatobj_result(result.get(), i);
      *ranked += std::string(ranked->empty() ? "" : " ") + name;
    }
    return out;
  }
};

TEST_F(catrun_wcat, ThresholdCategoriesJoinTheRanking) {
  std::string ranked;
  // sports: 1.5 + 1.5 + 0.25 = 3.25 >= 2; music: 0.5 < 1.
  std::map<std::string, float> m = run("goal ball goal match", 1, &ranked);
  EXPECT_EQ(m, (std::map<std::string, float>{{"plain", 1.0F}, {"sports", 3.25F}}));
  EXPECT_EQ(ranked, "sports plain");
  // sports: 1.5 < 2; music: 1 + 0.5 = 1.5 >= 1.
  m = run("a song and a goal match", 1, &ranked);
  EXPECT_EQ(m, (std::map<std::string, float>{{"music", 1.5F}}));
  // Nothing weighs enough.
  EXPECT_TRUE(run("a ball and a goal", 1, &ranked).count("sports") == 0);
  // Method 0 keeps only what the rules match.
  m = run("goal ball goal match", 0, &ranked);
  EXPECT_EQ(ranked, "plain");
}

}  // namespace
