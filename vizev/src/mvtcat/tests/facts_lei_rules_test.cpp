// Lei rules: the rule language, compilation into arrays and a trie, and the
// rule pass over a sentence.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/named_tree.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fsobject.h"
#include "mvltk/tlex.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_rules.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_build.h"
#include "mvtcat/tests/facts_fixture.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/mdic_pairs.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using namespace facts_fixture;
using table_own = owner_ptr<lei_rule_table, free_lei_rule_table>;
using parser_own = std::unique_ptr<lei_rule_parser, free_fn<free_lei_rule_parser>>;

// "input/output/op/weight" per element, " " between elements, "|" between
// rules; "!" for a line that does not parse.
std::string parsed(const std::vector<std::string>& lines) {
  static parser_own p(new_lei_rule_parser());  // one parser serves every table
  table_own t(new_lei_rule_table());
  std::string out;
  for (const std::string& line : lines)
    if (!parse_lei_rule_line(p.get(), t.get(), line.c_str())) out += "!";
  for (const auto& rule : t->rules) {
    out += "|";
    for (const lei_rule_element& e : rule)
      out += e.input + "/" + e.output + "/" + std::to_string(e.op) + "/" +
             std::to_string(e.weight) + " ";
  }
  return out;
}

TEST(FactsLeiRules, RuleLines) {
  struct row {
    std::vector<std::string> lines;
    std::string expected;
  } rows[] = {
      {{"Smith/NAME/ADD/10"}, "|Smith/NAME/1/10 "},
      {{"Smith//[ADD/ Jones//ADD]/"}, "|Smith//2/0 Jones//3/0 "},
      {{"Smith/NAME"}, "!"},  // an input and an output only: no element form
      {{"Smith///5"}, "|Smith//0/5 "},
      {{"a//[ADDW]/", "b//[ADD]/"}, "|a//4/0 |b//0/0 "},
      {{"a", "b/", "c//ADD_FACTI/"}, "|a//0/0 |b//0/0 |c//7/0 "},
      // A line that fails after an element was read adds nothing.
      {{"a/x/ADD/1 b/y/ADD", "q/NAME", "c"}, "!!|c//0/0 "},
  };
  for (const row& r : rows) EXPECT_EQ(parsed(r.lines), r.expected) << r.lines[0];
  string_own name(new_d_string(8));
  EXPECT_EQ(lei_operator_name(name.get(), 8), 0);
  EXPECT_EQ(lei_operator_name(name.get(), 5), 1);
  EXPECT_STREQ(name->buf, "[ADDW");
}

TEST(FactsLeiRules, CompiledArraysAndTrie) {
  const std::string path = vizev_testing::temp_path("facts_rules.gram");
  {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("a/X/ADD/3 b\nnot/parsing\na/Y/ADD/4 b\na//ADDW/2\n", f);
    std::fclose(f);
  }
  data_own d(build_lei_data({{"GRAM", path}}));
  std::remove(path.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nb_rules, 3u);
  EXPECT_EQ(d->rule_first, (std::vector<uint32_t>{0, 3, 6}));
  EXPECT_EQ(d->rule_count, (std::vector<uint32_t>{2, 2, 1}));
  EXPECT_EQ(d->elt_input[2], MV_END);
  EXPECT_EQ(d->elt_output[1], MV_NONE);
  FSOBJECT* trie = d->rule_fso;
  // a, then b: the shared final state keeps the later rule.
  EXPECT_EQ(trie->nb_states, 3u);
  EXPECT_EQ(trie->stateType(trie, 2), 2u);
  EXPECT_EQ(trie->stateType(trie, 1), 3u);
  std::string printed = stream_bytes::written([&](FILE* f) { fprint_lei_rules(f, d.get()); });
  EXPECT_EQ(printed, "LEI_GRAM: 3 RULES\n a/X/ADD/3 b///0\n a/Y/ADD/4 b///0\n a//ADDW/2\n");
  // The compiled rules go through the file form.
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_lei_data(f, d.get()); });
  data_own back(stream_bytes::read_back(bytes, read_lei_data));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->elt_weight, d->elt_weight);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_lei_data(f, back.get()); }), bytes);

  vizev_testing::recording_handler h;
  data_own none(build_lei_data({{"GRAM", path}}));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->nb_rules, 0u);
  EXPECT_TRUE(h.saw(MV_ERROR, "Unable to open " + path + "."));
}

// Collects what the pass shows through the diagnostic route.
std::string shown;
void collect(const char* text) { shown += text; }

struct pass {
  data_own d;
  context_own c{new_lei_context()};
  explicit pass(const std::string& rules) {
    const std::string path = vizev_testing::temp_path("facts_pass.gram");
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(rules.c_str(), f);
    std::fclose(f);
    d.reset(build_lei_data({{"GRAM", path}}));
    std::remove(path.c_str());
    d->dictionary = mdic_pairs::build({{"john", "john:NP"}, {"runs", "run:V"}, {"runs", "run:N"}});
    adopt_ref(d->dictionary);
    d->tokenizer = new_from_charset_tokenizer_o("[a-z]");
    adopt_ref(d->tokenizer);
    shown.clear();
    set_p_diag(collect);
  }
  ~pass() { set_p_diag(nullptr); }
  std::vector<std::string> labels(const char* text) {
    set_text_tei(c->state, text);
    run_lei_rules(c->state, d.get(), c.get());
    std::vector<std::string> out;
    string_own t(new_d_string(8));
    for (const tei_item* it : c->state->items)
      if (it->active) {
        string_of_id_alph_o(c->state->alphabet, t.get(), it->label);
        out.push_back(t->buf);
      }
    return out;
  }
};

TEST(FactsLeiRules, PassAddsItemsAndKeepsTheBestPath) {
  vizev_testing::recording_handler quiet;
  // The :V reading of "runs" gets weight and the :N reading goes; PERSON
  // outweighs the analyses of "john", which are related to the path only
  // through their token (forward of a backward mark) and go too.
  pass p("john/PERSON/ADD/10\n:V//ADDW/5\n");
  using L = std::vector<std::string>;
  EXPECT_EQ(p.labels("john runs"), (L{"john", "runs", "r_run", ":V", "PERSON"}));
  EXPECT_NE(shown.find("RULE 0 MATCHED:\njohn/PERSON/[ADD]/10 \n"), std::string::npos);
  string_own root(new_d_string(8)), tag(new_d_string(8));
  ASSERT_EQ(get_token_analysis_tei(root.get(), tag.get(), 1, p.c->state), 1);
  EXPECT_STREQ(root->buf, "run");
  EXPECT_STREQ(tag->buf, ":V");
  // The next sentence numbers its items from 0 again and is matched anew.
  EXPECT_EQ(p.labels("john runs"), (L{"john", "runs", "r_run", ":V", "PERSON"}));
  const std::string listing =
      stream_bytes::written([&](FILE* f) { fprint_token_analyses_tei(f, p.c->state); });
  EXPECT_EQ(listing, "[0,3] /john/:  \n[5,8] /runs/: run :V\n");
}

TEST(FactsLeiRules, ARuleThatMatchesItsOwnOutputStops) {
  vizev_testing::recording_handler quiet;
  pass p("john/john/ADD/1\n");
  set_text_tei(p.c->state, "john");
  reset_tei(p.c->state);
  clear_seen_lei_rule_matches(p.c->rule_matches);
  build_tei_from_mdic(p.c->state, p.d.get(), p.c.get());
  EXPECT_EQ(apply_lei_rules(p.c->state, p.d.get(), p.c.get()), LEI_RULE_MAX_PASSES);
}

}  // namespace

namespace {

// A rule element's node: the four symbols' texts as attributes, an
// absent symbol as the empty text.
TEST(FactsLeiRules, ElementNodeCarriesTheSymbolTexts) {
  named_tree* tree = new_named_tree();
  ASSERT_NE(tree, nullptr);
  std::vector<tlex_token> tokens(3);
  const char* texts[] = {"PERSON", "[ADD", "5"};
  for (int i = 0; i < 3; ++i) {
    tokens[i] = tlex_token{};
    tokens[i].matched = new_d_string(8);
    copy_d_string(tokens[i].matched, texts[i]);
  }
  void* symbols[4] = {&tokens[0], nullptr, &tokens[1], &tokens[2]};
  named_node* node = lei_rule_element_node(tree, symbols);
  ASSERT_NE(node, nullptr);
  d_string* value = new_d_string(8);
  const std::pair<const char*, const char*> expected[] = {
      {"INPUT", "PERSON"}, {"OUTPUT", ""}, {"OPERATOR", "[ADD"}, {"WEIGHT", "5"}};
  for (const auto& [name, text] : expected) {
    ASSERT_NE(get_attribute_named_tree_node(value, name, node), 0) << name;
    EXPECT_STREQ(get_d_string(value), text) << name;
  }
  EXPECT_EQ(count_attributes_named_tree_node(node), 4u);
  EXPECT_EQ(lei_rule_element_node(nullptr, symbols), nullptr);
  free_d_string(value);
  for (tlex_token& t : tokens) free_d_string(t.matched);
  release_named_tree(tree, 0);
}

// The configuration record of KEY=value lines and its table.
TEST(FactsLeiRules, ConfigurationRecordTable) {
  const lei_configuration c = lei_configuration_of_lines(
      {"# comment", "GRAM=a.rules", "", "no equals sign", "SSEMDB=x=y.db", "GRAM=b.rules"});
  const std::map<std::string, std::string>& table = get_table_lei_configuration(c);
  EXPECT_EQ(table, (std::map<std::string, std::string>{{"GRAM", "b.rules"}, {"SSEMDB", "x=y.db"}}));
  EXPECT_EQ(&table, &c.table);
}

}  // namespace
