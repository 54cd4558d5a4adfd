// Text items: words and word items from the rule object's tokenizers, the
// label and boundary indexes against their invariants, blocking, unique
// entry, deletion, the walks and the relation table.
#include "mvliti/ti.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mvdt/alph_o.h"
#include "mvliti/liti.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/tagdoc.h"
#include "mvtag/tests/tagger_test_util.h"

using namespace liti_fixture;

namespace {

struct ti_deleter {
  void operator()(ti* t) const { free_ti(t, nullptr, t->owner); }
};
using ti_own = std::unique_ptr<ti, ti_deleter>;

// Checks the invariants of every live, not deleted item against the label
// lists, the boundary lists and the graph, by brute force.
void check_invariants(const ti* t) {
  for (uint32_t id = 0; id < t->item_count; ++id) {
    const ti_item* item = t->items[id];
    const bool alive = item->live != 0 && (id >= t->deleted.size() || t->deleted[id] == 0);
    size_t in_label = 0;
    for (const auto& list : t->label_items) in_label += std::count(list.begin(), list.end(), id);
    EXPECT_EQ(in_label, alive ? 1u : 0u) << id;
    for (uint32_t b = 0; b < t->boundary_items.size(); ++b) {
      const auto& list = t->boundary_items[b];
      const bool covers = alive && b >= item->start && b <= item->end;
      EXPECT_EQ(std::count(list.begin(), list.end(), id), covers ? 1 : 0) << id << " at " << b;
    }
    size_t arcs = 0;
    const ti_graph& g = t->graph;
    for (uint32_t s = 0; s < g.state_count; ++s) {
      uint32_t counted = 0;
      for (uint32_t a = g.first_arc[s]; a != MV_NONE; a = g.arcs[a + 3], ++counted)
        if (g.arcs[a + 4] == id) {
          ++arcs;
          EXPECT_EQ(s, t->boundary_states[item->start]);
          EXPECT_EQ(g.arcs[a + 1], t->boundary_states[item->end]);
        }
      EXPECT_EQ(counted, g.arc_count[s]);
    }
    EXPECT_EQ(arcs, alive ? 1u : 0u) << id;
  }
}

struct text_fixture {
  liti_own rules{assembled_liti()};
  ti_own t{new_ti()};
  void fill(const char* text) {
    reset_ti(t.get());
    set_text_ti(t.get(), text);
    sync_alph_ti(t.get(), rules->alphabet);
    tokenize_ti(t.get(), rules.get());
  }
  std::string label(uint32_t id) {
    d_string* s = new_d_string(32);
    label_text_ti(s, t.get(), id);
    std::string out = get_d_string(s);
    free_d_string(s);
    return out;
  }
};

}  // namespace

TEST(Ti, TokenizesSentencesIntoWordItems) {
  text_fixture fx;
  fx.fill("John Smith lives in Paris. He works.");
  ti* t = fx.t.get();
  const std::vector<std::string> words{"John", "Smith", "lives", "in", "Paris", "He", "works"};
  ASSERT_EQ(t->word_count, words.size());
  EXPECT_EQ(t->word_texts, words);
  EXPECT_EQ(t->word_sentence, (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(t->word_start[5], 27u);
  EXPECT_EQ(t->word_end[6], 34u);
  EXPECT_EQ(t->text.substr(t->word_start[4], t->word_end[4] - t->word_start[4] + 1), "Paris");
  // One word item per word, over that word, kind 0, rank 10.
  std::vector<uint32_t> word_items;
  for (uint32_t id = 0; id < t->item_count; ++id) {
    const ti_item* item = item_ti(t, id);
    if (item->label != t->word_label[item->start]) continue;
    EXPECT_EQ(item->end, item->start + 1);
    EXPECT_EQ(item->kind, 0u);
    EXPECT_EQ(item->rank, 10u);
    EXPECT_EQ(item->sentence, t->word_sentence[item->start]);
    word_items.push_back(item->start);
  }
  EXPECT_EQ(word_items, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  // Words the rule alphabet lacks get private ids and are never seen labels.
  EXPECT_GE(t->word_label[0], t->rule_alphabet_size);
  EXPECT_EQ(fx.label(t->word_label[0]), "John");
  EXPECT_EQ(t->graph.state_count, 8u);
  check_invariants(t);
  // An emptied graph numbers its states from 0 again.
  const uint32_t arcs = t->graph.arc_words;
  EXPECT_GT(arcs, 0u);
  ti_graph copy = t->graph;
  clear_ti_graph(&copy);
  EXPECT_EQ(copy.state_count, 0u);
  EXPECT_EQ(copy.arc_words, 0u);
  EXPECT_EQ(t->graph.arc_words, arcs);
}

TEST(Ti, SeenLabelsOnceAndTextsChangeWithTheRuleAlphabetKept) {
  text_fixture fx;
  fx.fill("A B A. C A");
  ti* t = fx.t.get();
  // A, B and C are rule labels 43, 44, 45; each is seen once, in order.
  uint32_t cursor = 0;
  std::vector<uint32_t> seen;
  for (uint32_t l = first_seen_label_ti(t, &cursor); l != MV_NONE;
       l = next_seen_label_ti(t, &cursor))
    seen.push_back(l);
  EXPECT_EQ(seen, (std::vector<uint32_t>{43, 44, 45}));
  EXPECT_EQ(t->word_label[0], t->word_label[2]);
  // A second text keeps the rule alphabet and drops the first text's words.
  fx.fill("Zed");
  EXPECT_EQ(sync_alph_ti(t, fx.rules->alphabet), 1);
  EXPECT_EQ(t->word_label[0], t->rule_alphabet_size);
  EXPECT_EQ(first_seen_label_ti(t, &cursor), MV_NONE);
  // No words: one graph state, no items.
  fx.fill("");
  EXPECT_EQ(t->word_count, 0u);
  EXPECT_EQ(t->item_count, 0u);
  EXPECT_EQ(t->graph.state_count, 1u);
}

TEST(Ti, BlockingUniqueEntryAndDeletion) {
  text_fixture fx;
  fx.fill("John Smith lives in Paris. He works.");
  ti* t = fx.t.get();
  auto concept_item = [&](uint32_t start, uint32_t end, uint32_t rank) {
    ti_item* item = new_item_ti(t);
    item->label = 46;  // PERSON
    item->start = start;
    item->end = end;
    item->kind = 1;
    item->rank = rank;
    return item;
  };
  // An item whose end word is blocked is refused although it does not
  // cover that word.
  block_word_ti(t, 2);
  const uint32_t before = t->graph.arc_count[t->boundary_states[0]];
  EXPECT_EQ(add_item_ti(t, concept_item(0, 2, 20)), 0);
  EXPECT_EQ(t->graph.arc_count[t->boundary_states[0]], before);
  t->blocked[2] = 0;
  ti_item* person = concept_item(0, 2, 20);
  ASSERT_EQ(add_item_ti(t, person), 1);
  // The same span and rank is found; another rank is a new item.
  EXPECT_EQ(add_unique_item_ti(t, concept_item(0, 2, 20)), person->id);
  const uint32_t other = add_unique_item_ti(t, concept_item(0, 2, 30));
  EXPECT_NE(other, person->id);
  check_invariants(t);
  // Walks from the start state find both; after deletion, only the other.
  ti_position p;
  init_position_ti(&p);
  p.state = t->boundary_states[0];
  ti_walk w;
  std::set<uint32_t> found;
  for (uint32_t id = first_item_after_ti(t, &w, &p, 46); id != MV_NONE;
       id = next_item_after_ti(t, &w))
    found.insert(id);
  EXPECT_EQ(found, (std::set<uint32_t>{person->id, other}));
  const uint32_t arcs = count_arcs_ti(t, &p);
  delete_item_ti(t, person->id, nullptr);
  EXPECT_EQ(count_arcs_ti(t, &p), arcs - 1);
  EXPECT_EQ(first_item_after_ti(t, &w, &p, 46), other);
  EXPECT_EQ(next_item_after_ti(t, &w), MV_NONE);
  check_invariants(t);
  // Anywhere at a word: the label list or the boundary list, whichever is
  // shorter; a word no PERSON item starts at gives none.
  ti_position anywhere;
  init_position_ti(&anywhere);
  EXPECT_EQ(first_item_at_ti(t, &w, &anywhere, 46, 0), other);
  EXPECT_EQ(first_item_at_ti(t, &w, &anywhere, 46, 3), MV_NONE);
  // After an item: items following it.
  ti_position after;
  init_position_ti(&after);
  after.item = other;
  EXPECT_EQ(first_item_after_ti(t, &w, &after, t->word_label[2]), 2u);
  // Relations of a fact item to its arguments.
  add_relation_ti(t, TI_REL_PREDICATE_ARG, other, 0);
  std::vector<uint32_t> list;
  EXPECT_EQ(out_relations_ti(&list, other, t), 1u);
  EXPECT_EQ(list, (std::vector<uint32_t>{0, MV_END}));
  EXPECT_EQ(out_relations_ti(&list, 5, t), 0u);
  EXPECT_EQ(list, (std::vector<uint32_t>{MV_END}));
}

TEST(Ti, TextViews) {
  text_fixture fx;
  fx.fill("a/b cd");
  ti* t = fx.t.get();
  d_string* out = new_d_string(16);
  EXPECT_EQ(span_text_ti(out, 3, 2, t), 0);
  EXPECT_STREQ(get_d_string(out), "");
  EXPECT_EQ(words_text_ti(out, 0, t->word_count, t), 1);
  EXPECT_STREQ(get_d_string(out), "a/b cd");
  free_d_string(out);
  // A hand-made word holding '/': written as " s", the map covering both.
  t->word_texts = {"a/b", "cd"};
  t->word_count = 2;
  t->word_start = {0, 4};
  t->word_end = {2, 5};
  std::string joined;
  std::vector<uint32_t> char_map, joined_map;
  joined_text_ti(t, fx.rules.get(), &joined, nullptr, &char_map, &joined_map, nullptr);
  EXPECT_EQ(joined, "a sb/cd");
  EXPECT_EQ(joined_map, (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(char_map, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1}));
}

TEST(Ti, TaggingWithoutATaggerGivesNoWords) {
  text_fixture fx;
  fx.fill("John Smith lives in Paris.");
  liti_store* store = liti_store_new();
  reset_ti(fx.t.get());
  set_text_ti(fx.t.get(), "John Smith lives in Paris.");
  sync_alph_ti(fx.t.get(), fx.rules->alphabet);
  EXPECT_EQ(tag_ti(fx.t.get(), fx.rules.get(), store), 1);
  EXPECT_EQ(fx.t->word_count, 0u);
  EXPECT_EQ(fx.t->graph.state_count, 1u);
  // Without a tagged document the items get one empty sentence record, once.
  ASSERT_EQ(fx.t->tagged, nullptr);
  EXPECT_EQ(new_sentence_ti(fx.t.get()), 1);
  sentence* first = fx.t->sentence_record;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(new_sentence_ti(fx.t.get()), 1);
  EXPECT_EQ(fx.t->sentence_record, first);
  liti_store_free(store, fx.rules.get(), 0);
}

// Through a small rule-based tagger: words, their tags as items labelled
// ":" and the tag, and sentence numbers.
TEST(Ti, TaggingGivesTagItems) {
  const std::string dic = tagger_test::temp_file("john,0:NP\nparis,0:NP\nlives,0:VBZ\nin,0:IN\n");
  hntagger_build_config config;
  config.dic = dic.c_str();
  hntagger_dic* d = build_hntagger_build(config);
  std::remove(dic.c_str());
  ASSERT_NE(d, nullptr);
  hntagger* rules = new_hntagger();
  rules->dic = d;
  ++d->refcount;
  set_tokenizer_hntagger(rules, tagger_test::make_tokenizer());
  text_fixture fx;
  fx.rules->classifier->tagger = new_htagger_of_hntagger(rules);
  fx.rules->tokenization_mode = 0;
  liti_store* store = liti_store_new();
  reset_ti(fx.t.get());
  set_text_ti(fx.t.get(), "John lives in Paris");
  sync_alph_ti(fx.t.get(), fx.rules->alphabet);
  ASSERT_EQ(tag_ti(fx.t.get(), fx.rules.get(), store), 1);
  ti* t = fx.t.get();
  ASSERT_EQ(t->word_count, 4u);
  EXPECT_EQ(t->word_texts[3], "Paris");
  EXPECT_EQ(t->word_start[3], 14u);
  EXPECT_EQ(t->word_end[3], 18u);
  ASSERT_EQ(t->word_tags.size(), 4u);
  EXPECT_EQ(t->word_tags[1], "VBZ");
  // Each word has its word item and its tag item.
  std::vector<std::string> tags;
  for (uint32_t id = 0; id < t->item_count; ++id) {
    const std::string label = fx.label(item_ti(t, id)->label);
    if (label[0] == ':') tags.push_back(label);
  }
  // Each tag item carries its word's tag (the tagger may give a capitalized
  // word its proper-noun tag).
  std::vector<std::string> expected;
  for (const std::string& tag : t->word_tags) expected.push_back(":" + tag);
  EXPECT_EQ(tags, expected);
  EXPECT_EQ(tags[0], ":NP");
  check_invariants(t);
  liti_store_free(store, fx.rules.get(), 0);
}
