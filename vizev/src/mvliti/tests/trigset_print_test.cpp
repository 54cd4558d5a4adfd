// The debugging printers of the LI chart matcher on a three-state LI and a
// two-node table, against texts written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvliti/li.h"
#include "mvliti/li_match.h"
#include "mvliti/li_trigset_print.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvstd/base.h"
#include "testing/stream_bytes.h"

namespace li_trigset_print_test {

using liti_fixture::aut_own;
using liti_fixture::build_li_of;
using liti_fixture::li_own;

// State 0 has arrival label 0 and the transitions "dog" -> 1 and 17 -> 2;
// state 1 has arrival label 5 and none; state 2 arrival label 7 and "cat"
// -> 1.
TEST(LiTrigsetPrint, StatesAndTransitionsWithLabelNames) {
  alph_o* alphabet = new_string_alph_o(8);
  ASSERT_NE(alphabet, nullptr);
  const uint32_t dog = find_or_add_alph_o(alphabet, "dog");
  const uint32_t cat = find_or_add_alph_o(alphabet, "cat");
  ASSERT_NE(dog, cat);
  ASSERT_NE(dog, LI_TRIGSET);
  ASSERT_NE(cat, LI_TRIGSET);
  aut_own a(new_at_l44(3));
  for (int i = 0; i < 3; ++i) add_state_at_l44(a.get());
  a->state[1]->type = 5;
  a->state[2]->type = 7;
  add_trans_at_l44(a.get(), 0, dog, 1);
  add_trans_at_l44(a.get(), 0, LI_TRIGSET, 2);
  add_trans_at_l44(a.get(), 2, cat, 1);
  li_own x(build_li_of(a.get()));
  ASSERT_TRUE(x);
  // The transitions of state 0 in the order of its transition list.
  std::string first;
  std::string first_plain;
  for (uint32_t k = x->trans_offset[0]; x->trans[k] != MV_END; k += 2) {
    const uint32_t label = x->trans[k];
    const std::string name = label == dog ? "dog" : "";
    first += "-  " + name + "(" + std::to_string(label) + ") -> " +
             std::to_string(x->trans[k + 1]) + ",";
    first_plain += "-  (" + std::to_string(label) + ") -> " + std::to_string(x->trans[k + 1]) + ",";
  }
  const std::string named = stream_bytes::written(
      [&](FILE* f) { EXPECT_EQ(print_li_trigsets(f, x.get(), alphabet), 1); });
  EXPECT_EQ(named, "TRIGSET 3 states\n[0,0(out=2)]:" + first +
                       "\n[1,5(out=0)]:\n[2,7(out=1)]:-  cat(" + std::to_string(cat) + ") -> 1,\n");
  // Without an alphabet the names are empty.
  const std::string plain =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(print_li_trigsets(f, x.get(), nullptr), 1); });
  EXPECT_EQ(plain, "TRIGSET 3 states\n[0,0(out=2)]:" + first_plain +
                       "\n[1,5(out=0)]:\n[2,7(out=1)]:-  (" + std::to_string(cat) + ") -> 1,\n");
  release_alph_o(alphabet, 0);
}

// Node 0: at (4, 7), operator IN_MATCH with the own operator entry 1, no
// previous nodes, one pair. Node 15 (after the 15 integers of node 0): at
// (5, 8), operator IN_MATCH_PUSH over node 0 with own entries 2 and 9, two
// memory entries, one constraint entry, registers 11 to 13, two pairs
// starting at pair index 3 (after node 0's pair and its end mark).
struct two_nodes {
  trigset_table table;
  trigset_node first, second;
  uint32_t ids[2];
  two_nodes() {
    clear_trigset_node(&first);
    first.header[0] = 4;
    first.header[1] = 7;
    first.header[3] = LI_OP_IN_MATCH;
    first.ops = {1};
    first.pairs = {3, 0};
    clear_trigset_node(&second);
    second.header[0] = 5;
    second.header[1] = 8;
    second.header[3] = LI_OP_IN_MATCH_PUSH;
    second.header[4] = 0;
    second.header[10] = 1;
    second.header[11] = 11;
    second.header[12] = 12;
    second.header[13] = 13;
    second.ops = {2, 9};
    second.mem = {LI_CAPTURE_MARK, 6};
    second.con = {LI_CON_SENT_OPEN};
    second.pairs = {4, 0, 5, 0};
    ids[0] = add_trigset_node(&table, &first);
    ids[1] = add_trigset_node(&table, &second);
  }
};

TEST(LiTrigsetPrint, NodeTableNodesAndBuilder) {
  two_nodes t;
  ASSERT_EQ(t.ids[0], 0u);
  ASSERT_EQ(t.ids[1], 15u);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { EXPECT_EQ(print_trigset_table(f, &t.table), 1); }),
            "==========================================>\n"
            "node_id:ti/trans_pos/x2/type/prev_op/op_size/prev_mem/mem_size/prev_con/con_size/"
            "cons_size/reg1/reg2/reg3/[ops]/[mem]/[con]\n"
            "0:4 7 0 1 100000000 1 100000000 0 100000000 0 0 0 0 0 \tOP:1 \tMEM:\tCON:\n"
            "15:5 8 3 2 0 2 100000000 2 100000000 1 1 11 12 13 \tOP:2 9 \tMEM:100000100 6 "
            "\tCON:80089010 \n");
  struct row {
    uint32_t node;
    const char* text;
  };
  for (const row& r : {row{0,
                           "NODE: TI(last_item=4,graph_state=7) X2(0)\n"
                           "OPS\t\t[ tp=1(IN_MATCH) OUT]\n"},
                       row{15,
                           "NODE: TI(last_item=5,graph_state=8) X2(3)\n"
                           "OPS\t\t[ tp=2(IN_MATCH_PUSH) 0]\n"}})
    EXPECT_EQ(stream_bytes::written(
                  [&](FILE* f) { EXPECT_EQ(print_trigset_node(f, &t.table, r.node), 1); }),
              r.text);
  EXPECT_EQ(stream_bytes::written(
                [&](FILE* f) { EXPECT_EQ(print_trigset_node_stacks(f, &t.second), 1); }),
            "NODE: TI(last_item=5,graph_state=8) X2([li_state:4,trigset_node_id:0],"
            "[li_state:5,trigset_node_id:0],)\n"
            "OPS\t\t[ tp=(IN_MATCH_PUSH) prevop=(0) opst_len=(2) ]\n"
            "MSINFO\t\t[ prev=(OUT) memst_len=(2) ]\n"
            "OPSTACK\t\t[2,9]\n"
            "MEMSTACK\t[100000100,6]\n");
  EXPECT_EQ(
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(print_trigset_node_stacks(f, &t.first), 1); }),
      "NODE: TI(last_item=4,graph_state=7) X2([li_state:3,trigset_node_id:0],)\n"
      "OPS\t\t[ tp=(IN_MATCH) prevop=(OUT) opst_len=(1) ]\n"
      "MSINFO\t\t[ prev=(OUT) memst_len=(0) ]\n"
      "OPSTACK\t\t[1]\n"
      "MEMSTACK\t[]\n");
  // A node id past the table prints nothing.
  EXPECT_EQ(stream_bytes::written(
                [&](FILE* f) { EXPECT_EQ(print_trigset_node(f, &t.table, 100000), 0); }),
            "");
}

// An empty table prints the rule and the heading only.
TEST(LiTrigsetPrint, EmptyTable) {
  trigset_table table;
  const std::string text =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(print_trigset_table(f, &table), 1); });
  const std::string rule = "==========================================>\n";
  EXPECT_EQ(text.substr(0, rule.size()), rule);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

}  // namespace li_trigset_print_test
