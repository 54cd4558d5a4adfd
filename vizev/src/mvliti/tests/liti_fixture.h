// Fixtures of the entity-rule tests: random rule automata and a rule object
// assembled from every kind of member, with the system's own builders.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvliti/li.h"
#include "mvliti/li_classifier.h"
#include "mvliti/liti.h"
#include "mvliti/pli_program.h"
#include "mvliti/pli_sytb.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvstd/d_strings.h"
#include "mvstd/regex_matcher.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace liti_fixture {

struct at_l44_deleter {
  void operator()(AT_L44* a) const { free_at_l44(a, 0); }
};
using aut_own = std::unique_ptr<AT_L44, at_l44_deleter>;
struct li_deleter {
  void operator()(li* x) const { free_li(x, 0); }
};
using li_own = std::unique_ptr<li, li_deleter>;
struct liti_deleter {
  void operator()(liti* x) const { liti_free(x, 0); }
};
using liti_own = std::unique_ptr<liti, liti_deleter>;

// A tree of `paths` random label paths (labels below `labels`, lengths 1 to
// 8), with the trigger code 17 among the labels; final states get type 5.
inline AT_L44* random_automaton(uint32_t seed, uint32_t paths, uint32_t labels = 60) {
  std::mt19937 rng(seed);
  AT_L44* a = new_at_l44(paths * 4 + 1);
  add_state_at_l44(a);
  std::vector<uint32_t> path;
  for (uint32_t p = 0; p < paths; ++p) {
    path.clear();
    const uint32_t n = 1 + rng() % 8;
    for (uint32_t k = 0; k < n; ++k) path.push_back(rng() % 5 == 0 ? 17 : rng() % labels);
    path.push_back(MV_END);
    add_path_tree_at_l44(a, 0, path.data(), AT_L44_LIST_TYPE);
  }
  return a;
}

// build_li over an AT_L44 automaton.
inline li* build_li_of(AT_L44* a) {
  FSOBJECT* f = at_l44_fso_wrap(a);
  li* x = build_li(f);
  free_fso_surface(&f);
  return x;
}

// One learned-rule path: 2, 4, the words, 5, the label, 3, 7, 29, rank,
// 100000001 (the words and label as rule-alphabet ids).
inline li* rule_li(const std::vector<uint32_t>& words, uint32_t label, uint32_t rank) {
  aut_own a(new_at_l44(16));
  add_state_at_l44(a.get());
  std::vector<uint32_t> path{2, 4};
  path.insert(path.end(), words.begin(), words.end());
  path.insert(path.end(), {5, label, 3, 7, 29, rank, MV_END});
  add_path_tree_at_l44(a.get(), 0, path.data(), AT_L44_LIST_TYPE);
  return build_li_of(a.get());
}

inline static_d_strings* strings_of(const std::vector<std::string>& list) {
  return static_strings_of(list, list.size());
}

// A rule alphabet holding the rule-language codes 0..42 as placeholders and
// then the given labels (ids 43 on).
inline alph_o* rule_alphabet(const std::vector<std::string>& labels) {
  hash_string* h = new_hash_string(100, 0);
  enable_reverse_hash_string(h);
  for (uint32_t code = 0; code < 43; ++code)
    find_or_add_hash_string(("#" + std::to_string(code)).c_str(), h);
  for (const std::string& l : labels) find_or_add_hash_string(l.c_str(), h);
  alph_o* a = new_alph_o_of_hash_string(h);
  return a;
}

// A PLI program with a class of two members and one pattern, finalized.
inline pli_program* small_program() {
  pli_program* p = new_pli_program();
  add_instruction_pli_program(p, 1, 2, 3, 4, 5, 6, 7);
  add_code_pli_program(p, 3, std::vector<int32_t>{8, 9, 10}.data());
  const int32_t table[] = {42};
  set_instruction_table_pli_program(p, 1, table);
  add_data_pli_program(p, "data", 5);
  add_name_pli_program(p, "main");
  uint32_t id = 0;
  add_class_pli_program(&id, p, 0, "Person");
  int32_t offset = 0;
  add_member_pli_program(&offset, p, id, "first", 1, 4);
  add_member_pli_program(&offset, p, id, "last", 1, 8);
  add_object_pli_program(p, "main", "text of main", nullptr);
  regex_matcher* m = regex_new("([A-Z])[a-z]+");
  add_pattern_pli_dyn_sytb(p->builder->symbols, "([A-Z])[a-z]+", m);
  finalize_pli_program(p);
  regex_free(m);  // the compiled table keeps the text only
  p->symbols->patterns.assign(p->symbols->nb_patterns, nullptr);
  return p;
}

// The assembled rule object of the round-trip tests: alphabet, a classifier
// stage with one token pattern, two LIs, a final LI, one PLI program, an
// output filter and a class table.
inline liti* assembled_liti() {
  liti* x = liti_alloc();
  x->alphabet = rule_alphabet({"A", "B", "C", "PERSON", "PLACE"});
  ref_take(x->alphabet->refcount);
  li_classifier* c = li_classifier_alloc();
  c->word_tokenizer = new_from_charset_tokenizer_o("[A-Za-z]");
  c->sentence_tokenizer = new_tokenizer_from_fpat(new_fpat_from_string(". "));
  c->token1 = new_fpat_from_string("/Smith/");
  c->class_count = 1;
  c->class_names = strings_of({"PERSON"});
  c->token1_classes.present = true;
  c->token1_classes.values = {0};
  x->classifier = c;
  x->lis.push_back(rule_li({43, 44}, 46, 20));
  x->lis.push_back(rule_li({45}, 47, 10));
  x->li_count = 2;
  x->final_li = rule_li({46, 47}, 46, 30);
  x->programs.push_back(small_program());
  x->program_count = 1;
  x->program_names = strings_of({"main"});
  hash_string* names = new_hash_string(10, 0);
  add_hash_string(names, "main", 0);
  x->program_index = hash_string_to_static(names);
  free_hash_string(names);
  x->output_filter = new_hash_long(10);
  add_hash_long(x->output_filter, 46, 1);
  x->output_filter_flag = 1;
  x->class_table_size = 2;
  x->class_labels = {46, 47};
  x->classes = {101, 102};
  x->tokenization_mode = 1;
  return x;
}

// The assembled rule object with no rule automata and no output filter:
// what it finds comes from the concept set it is given (its reference).
inline liti* concepts_only_liti(concepts* set) {
  liti* x = assembled_liti();
  for (li* r : x->lis) free_li(r, 0);
  x->lis.clear();
  x->li_count = 0;
  free_li(x->final_li, 0);
  x->final_li = nullptr;
  x->output_filter_flag = 0;
  x->concept_set = set;
  return x;
}

}  // namespace liti_fixture
