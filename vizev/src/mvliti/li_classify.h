// The items that do not come from rules, added before the LI automata run
// over a chunk: the classes the rule object's li_classifiers find (with the
// learned rules of text-pattern entries, which become paths of the match
// context's run-time automaton), the matches of the rule object's concept
// set, and a word item ("_w") for every word plus a capital item ("_cap")
// for every word whose first byte is an ASCII capital.
#pragma once

#include <cstdint>

struct liti;
struct liti_options;
struct liti_store;
struct ti;

// 0.
int match_li_classifier_li(ti* items, const liti* rules, liti_options* options, liti_store* store);
// 0.
int add_concept_items_liti(ti* items, const liti* rules, liti_options* options, liti_store* store);
// The result of the last item addition (0 when there is no word).
int add_word_items_liti(ti* items);
