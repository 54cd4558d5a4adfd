// Rule actions over text items: the outputs that match_li collected in a
// match context are carried out on the text items. Concept (29), fact (28,
// 33), remove (30), block (31), concept-span (34) and group-concept (35)
// actions add, delete and block items, record fact values and references
// between items, and add learned rules (paths of the run-time automaton of
// the match context), which the applying code then runs over the same text
// items. Other codes are ignored.
#pragma once

#include <cstdint>
#include <vector>

struct li;
struct li_run;
struct liti;
struct liti_options;
struct liti_store;
struct ti;

// 1 when any action returned 1, else 0.
int apply_actions_ti(li_run* run, ti* items, const liti* rules, const liti_options* options,
                     liti_store* store);

// Learned rules: one path each in the run-time automaton of the li (given
// its initial state first when it has none).
// 2, 4, the word labels, 5, label, 3, 7, 29, rank, the codes.
int add_learned_rule_li(li* dynamic, const uint32_t* words, uint32_t count, const uint32_t* codes,
                        uint32_t code_count, uint32_t rank, uint32_t label, liti_store* store);
// 27, label, 21, 2, 4, label, 5, label, 3, 2, the word labels, 3, 22, 7,
// 30, 10.
int add_learned_removal_li(li* dynamic, const uint32_t* words, uint32_t count, uint32_t label,
                           liti_store* store);
