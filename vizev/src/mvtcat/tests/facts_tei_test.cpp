// TEI state and graph: items as arcs, removal, relations, reset, the printer
// and walks through the finite-state view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/lei_rules.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_graph.h"
#include "testing/stream_bytes.h"

namespace {

struct fixture {
  tei* s = new_tei();
  alph_o* labels = nullptr;
  fixture() {
    hash_string* h = new_hash_string(101, 0);
    enable_reverse_hash_string(h);
    labels = new_alph_o_of_hash_string(h);
    ref_take(labels->refcount);  // the fixture's own hold
    set_alphabet_tei(s, labels);
  }
  ~fixture() {
    free_tei(s, 0);
    release_alph_o(labels, 0);
  }
  uint32_t item(const char* label, uint32_t first, uint32_t end, uint32_t kind = TEI_PLAIN) {
    tei_item* it = new_item_tei(s);
    it->label = find_or_add_alph_o(labels, label);
    it->kind = kind;
    set_span_tei_item(it, first, end);
    add_item_tei(s, it);
    return it->number;
  }
  // Every path from state 0 to `last` through the finite-state slots, as
  // the band-1 labels (item numbers) along it.
  std::vector<std::vector<uint32_t>> paths(uint32_t last) {
    FSOBJECT* v = s->view;
    std::vector<std::vector<uint32_t>> out;
    std::vector<uint32_t> path;
    struct frame {
      uint32_t state;
      fso_trans_buf* buf;
      bool started;
    };
    std::vector<frame> stack{{0, v->getTransX(v), false}};
    while (!stack.empty()) {
      frame& f = stack.back();
      fso_trans_buf* at = f.started ? v->nextTransX(v, f.buf) : v->firstTransX(v, f.buf, f.state);
      f.started = true;
      if (at == nullptr) {
        v->freeTransX(v, f.buf);
        stack.pop_back();
        if (!path.empty()) path.pop_back();
        continue;
      }
      const uint32_t to = v->arrStateX(v, at);
      path.push_back(v->labelX(v, at, 1));
      if (to == last) {
        out.push_back(path);
        path.pop_back();
        continue;
      }
      stack.push_back({to, v->getTransX(v), false});
    }
    return out;
  }
};

}  // namespace

TEST(FactsTei, ItemsAreArcsOfTheSentenceGraph) {
  fixture f;
  EXPECT_EQ(f.item("John", 0, 1), 0u);
  EXPECT_EQ(f.item("works", 1, 2), 1u);
  // A span beyond the current states adds the missing states first.
  EXPECT_EQ(f.item("PERSON", 0, 4), 2u);
  EXPECT_EQ(f.s->graph->nb_states, 5u);
  EXPECT_EQ(f.s->view->nb_states, 5u);
  EXPECT_EQ(f.item("for", 2, 3), 3u);
  EXPECT_EQ(f.item("Acme", 3, 4), 4u);
  EXPECT_EQ(f.paths(4), (std::vector<std::vector<uint32_t>>{{0, 1, 3, 4}, {2}}));
  // A bare arc carries the given label and no item.
  const uint32_t wp = find_or_add_alph_o(f.labels, "#wp");
  const uint32_t arc = add_arc_tei(f.s, 1, MV_NONE, 2, wp);
  EXPECT_EQ(f.s->graph->arcs[arc + 5], MV_NONE);
  // Removing the middle arc of state 0 links its neighbours; the item keeps
  // its number.
  EXPECT_EQ(f.item("X", 0, 2), 5u);
  EXPECT_EQ(arcs_of_state_tei_graph(f.s->graph, 0).size(), 3u);
  remove_item_tei(f.s, 2);
  const std::vector<uint32_t> left = arcs_of_state_tei_graph(f.s->graph, 0);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(f.s->graph->arcs[left[0] + 5], 0u);
  EXPECT_EQ(f.s->graph->arcs[left[1] + 5], 5u);
  EXPECT_EQ(f.s->graph->arcs[left[1] + 1], left[0]);  // previous arc relinked
  EXPECT_EQ(f.s->items[2]->active, 0u);
  // Removing the only arc of a state leaves it without arcs.
  remove_item_tei(f.s, 4);
  EXPECT_EQ(f.s->graph->first_arc[3], MV_NONE);
  EXPECT_EQ(f.s->graph->last_arc[3], MV_NONE);
  EXPECT_TRUE(f.paths(4).empty());
}

// Pruning to the best path by hand: the alternative of a path item goes,
// then whatever no chain of relations links to the path (either way);
// alternatives off the path on both sides stay.
TEST(FactsTei, PruningKeepsWhatTheBestPathReaches) {
  fixture f;
  const uint32_t a = f.item("A", 0, 1), b = f.item("B", 0, 1), c = f.item("C", 0, 1);
  const uint32_t d = f.item("D", 1, 2), e = f.item("E", 1, 2), g = f.item("G", 1, 2);
  const uint32_t x = f.item("X", 1, 2), y = f.item("Y", 1, 2);
  add_relation_tei(f.s, TREL_POS_ALT, b, a);   // b an alternative of the path's a
  add_relation_tei(f.s, TREL_POS, a, c);       // forward from a
  add_relation_tei(f.s, TREL_ROOT_POS, c, d);  // forward from c
  add_relation_tei(f.s, TREL_POS, e, a);       // backward from a
  add_relation_tei(f.s, TREL_POS, b, g);       // only through the removed b
  add_relation_tei(f.s, TREL_POS_ALT, x, y);   // both off the path
  std::vector<uint8_t> on(f.s->items.size(), 0);
  on[a] = 1;
  remove_exclusive_alternatives_tei(f.s, on);
  std::vector<uint32_t> active;
  for (const tei_item* it : f.s->items) active.push_back(it->active);
  EXPECT_EQ(active, (std::vector<uint32_t>{1, 0, 1, 1, 1, 1, 1, 1}));
  remove_unreached_items_tei(f.s, on);
  active.clear();
  for (const tei_item* it : f.s->items) active.push_back(it->active);
  EXPECT_EQ(active, (std::vector<uint32_t>{1, 0, 1, 1, 1, 0, 0, 0}));
}

TEST(FactsTei, RelationsPrinterAndReset) {
  fixture f;
  const uint32_t tok = f.item("flies", 0, 1);
  const uint32_t root = f.item("r_fly", 0, 1);
  const uint32_t pos1 = f.item(":N", 0, 1);
  const uint32_t pos2 = f.item(":V", 0, 1);
  add_relation_tei(f.s, TREL_ROOT, tok, root);
  const uint32_t both[] = {tok, root};
  add_relations_to_item_tei(f.s, TREL_POS, 2, both, pos2);
  add_relation_tei(f.s, TREL_POS_ALT, pos2, pos1);
  std::vector<uint32_t> list;
  EXPECT_EQ(get_out_relations_tei(&list, tok, f.s), 2u);
  EXPECT_EQ(list, (std::vector<uint32_t>{0, 1, MV_END}));
  EXPECT_EQ(get_in_relations_tei(&list, pos2, f.s), 2u);
  uint32_t a = 0, b = 0, type = 0;
  ASSERT_EQ(get_relation_tei(&a, &b, &type, 3, f.s), 1);
  EXPECT_EQ(type, static_cast<uint32_t>(TREL_POS_ALT));
  d_string* name = new_d_string(16);
  relation_type_name_tei(name, TREL_POS_ALT);
  EXPECT_STREQ(get_d_string(name), "UNKNOWN TYPE");
  free_d_string(name);
  remove_item_tei(f.s, pos1);
  EXPECT_EQ(stream_bytes::written([&](FILE* out) { fprint_tei(out, f.s); }),
            "TEI: 4 ITEMS\n"
            "0 [flies (0), <0-1> 0]\n"
            "1 [r_fly (1), <0-1> 0]\n"
            "3 [:V (3), <0-1> 0]\n"
            "TEI GRAPH: 2 STATES\n"
            "[0,0]:- flies,0 -> 1,- r_fly,1 -> 1,- :V,3 -> 1,\n"
            "[1,0]:\n"
            "RELATIONS: 4\n"
            "0: <0(flies),1(r_fly)> type=ROOT(word-root)\n"
            "1: <0(flies),3(:V)> type=POS(word-pos)\n"
            "2: <1(r_fly),3(:V)> type=POS(word-pos)\n"
            "3: <3(:V),2(:N)> type=UNKNOWN TYPE\n"
            "STARTING RELATIONS\n"
            "0 [flies (0), <0-1> 0] :  --[[ <0,1> type=ROOT(word-root)]]--  --[[ <0,3> "
            "type=POS(word-pos)]]-- \n"
            "1 [r_fly (1), <0-1> 0] :  --[[ <1,3> type=POS(word-pos)]]-- \n"
            "3 [:V (3), <0-1> 0] :  --[[ <3,2> type=UNKNOWN TYPE]]-- \n");
  // After a reset everything starts again at 0.
  set_text_tei(f.s, "John works for Acme.");
  EXPECT_EQ(f.s->items.size(), 0u);
  EXPECT_EQ(f.s->relations.size(), 0u);
  EXPECT_EQ(f.s->graph->nb_states, 0u);
  EXPECT_EQ(f.s->graph->arcs.size(), 0u);
  EXPECT_EQ(f.item("John", 0, 1), 0u);
  EXPECT_EQ(f.s->graph->arcs.size(), 6u);
  EXPECT_STREQ(get_text_tei(f.s), "John works for Acme.");
  d_string* t = new_d_string(8);
  copy_text_tei(t, 5, 9, f.s);
  EXPECT_STREQ(get_d_string(t), "works");
  copy_text_tei(t, 15, 400, f.s);
  EXPECT_STREQ(get_d_string(t), "Acme.");
  free_d_string(t);
}

TEST(FactsTei, TokenOffsets) {
  fixture f;
  set_text_tei(f.s, "One. John works.");
  f.s->sentence = {{"John", 0, 3}, {"works", 5, 9}};
  f.s->sentence_token_offset = 2;
  f.s->sentence_byte_offset = 5;
  EXPECT_EQ(token_start_tei(3, f.s), 10u);
  EXPECT_EQ(token_end_tei(3, f.s), 14u);
  EXPECT_EQ(token_start_tei(1, f.s), 0u);  // before the sentence
  f.s->offsets_from_lists = 1;
  f.s->first_offsets = {0, 5};
  f.s->last_offsets = {3, 9};
  EXPECT_EQ(token_end_tei(1, f.s), 9u);
}
