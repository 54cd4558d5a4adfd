// The categorizer against a plain evaluator written here: random boolean
// rules (AND, OR, NOT, MIN_n) over a small vocabulary, random texts; the
// categories kept under scoring method 0 and the scores under method 1 must
// agree with the plain evaluation of each rule over the words of the text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/tests/catrules_fixture.h"

namespace {

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "eps", "zeta", "eta", "theta"};

struct node {
  int op = 0;  // 0 leaf, 1 AND, 2 OR, 3 NOT, 4 MIN
  int min = 0;
  std::string word;
  std::vector<node> kids;
};

node random_node(std::mt19937& rng, int depth) {
  node n;
  if (depth >= 2 || rng() % 3 == 0) {
    n.word = kWords[rng() % 8];
    return n;
  }
  n.op = 1 + static_cast<int>(rng() % 3);
  if (n.op == 3) n.op = 4;
  const int k = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < k; ++i) n.kids.push_back(random_node(rng, depth + 1));
  if (n.op == 4) n.min = 1 + static_cast<int>(rng() % k);
  if (n.op == 1 && rng() % 3 == 0) {
    node neg;
    neg.op = 3;
    neg.kids.push_back(random_node(rng, 2));
    n.kids.push_back(neg);
  }
  return n;
}

std::string text_of(const node& n) {
  if (n.op == 0) return "\"" + n.word + "\"";
  std::string s = n.op == 1 ? "(AND" : n.op == 2 ? "(OR" : n.op == 3 ? "(NOT" : "(MIN_";
  if (n.op == 4) s += std::to_string(n.min);
  for (const node& k : n.kids) s += "," + text_of(k);
  return s + ")";
}

// Holds, and the score of scoring method 1.
bool evaluate(const node& n, const std::set<std::string>& words, float* score) {
  if (n.op == 0) {
    const bool hit = words.count(n.word) > 0;
    *score = hit ? 1.0F : 0.0F;
    return hit;
  }
  float sum = 0;
  int holding = 0;
  bool all = true;
  for (const node& k : n.kids) {
    float s = 0;
    const bool h = evaluate(k, words, &s);
    sum += s;
    holding += h ? 1 : 0;
    all = all && h;
  }
  const auto count = static_cast<float>(n.kids.size());
  switch (n.op) {
    case 1:
      *score = all ? sum / (count + 1) : 0;
      return all;
    case 2:
      *score = n.kids.size() < 2 ? 1.0F : (sum - 1) / count + 1;
      return holding > 0;
    case 3:
      *score = holding == 0 ? 1.0F : 0.0F;
      return holding == 0;
    default: {
      const bool h = holding >= n.min;
      float v = n.kids.size() < 2 ? 1.0F : sum / (count + 1) + 1;
      if (v <= 0) v = 0;
      *score = h ? v : 0;
      return h;
    }
  }
}

struct catobj_differential : catrules_test::files {};

TEST_F(catobj_differential, RandomRulesAgreeWithAPlainEvaluator) {
  uint32_t seed = 20261218;
  if (const char* s = std::getenv("VIZEV_TEST_SEED")) seed = static_cast<uint32_t>(std::atoi(s));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::vector<node> rules;
  std::vector<std::string> lines;
  for (int c = 0; c < 24; ++c) {
    node n = random_node(rng, 0);
    if (n.op == 0) {
      node wrap;
      wrap.op = 2;
      wrap.kids.push_back(n);
      n = wrap;
    }
    rules.push_back(n);
    lines.push_back(std::to_string(c + 1) + ":c" + std::to_string(c) + ":" + text_of(n));
  }
  std::string base = write("random.txt", lines);
  mcatobj_own o(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                              nullptr, nullptr, 1, nullptr, nullptr, nullptr, "*", 0, nullptr,
                              nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(o);
  ASSERT_EQ(o->category_count, 24u);
  mcatobj_result_own result(new_mcatobj_result());
  mcatobj_context_own context(new_mcatobj_context());
  for (int t = 0; t < 60; ++t) {
    std::set<std::string> words;
    std::string text;
    const int length = static_cast<int>(rng() % 6);
    for (int i = 0; i < length; ++i) {
      const char* w = kWords[rng() % 8];
      words.insert(w);
      text += std::string(w) + (i % 3 == 2 ? ". " : " ");
    }
    SCOPED_TRACE(text);
    std::map<std::string, float> want;
    for (size_t c = 0; c < rules.size(); ++c) {
      float score = 0;
      // A rule is looked at only when one of its terms occurs.
      if (evaluate(rules[c], words, &score) && !words.empty()) {
        const std::string name = "c" + std::to_string(c);
        bool any = false;
        for (const std::string& w : words)
          if (lines[c].find("\"" + w + "\"") != std::string::npos) any = true;
        if (any) want[name] = score;
      }
    }
    for (int32_t method : {0, 1}) {
      set_scoring_method_mcatobj_options(context->options, method);
      const uint32_t n = categorize_text_mcatobj(result.get(), text.c_str(), o.get(),
                                                 context->options, context.get());
      std::map<std::string, float> got;
      for (uint32_t i = 0; i < n; ++i)
        got[get_name_mcatobj_result(result.get(), i)] = get_score_mcatobj_result(result.get(), i);
      for (const auto& [name, score] : want)
        EXPECT_EQ(got.count(name), 1u) << "missing " << lines[std::stoul(name.substr(1))];
      for (const auto& [name, score] : got)
        EXPECT_EQ(want.count(name), 1u) << "extra " << lines[std::stoul(name.substr(1))];
      ASSERT_EQ(got.size(), want.size()) << "method " << method;
      for (const auto& [name, score] : want) {
        ASSERT_EQ(got.count(name), 1u) << name << " " << lines[std::stoul(name.substr(1))];
        if (method == 1) {
          EXPECT_NEAR(got[name], score, 1e-5) << lines[std::stoul(name.substr(1))];
        }
      }
    }
  }
}

}  // namespace
