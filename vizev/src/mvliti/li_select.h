// Result selection: which concept and fact items of a chunk's text items
// become results, written into the chunk's liti_state.
//
// Mode 0 takes every live, not deleted concept and fact item in item order.
// Modes 1 to 3 sort the candidates (1: longest first, 2: highest rank then
// longest, 3: highest rank then shortest) and take those whose words are not
// yet covered; the equal-span flag also takes a candidate over exactly the
// span of the one taken before it (with its rank in modes 2 and 3). A
// candidate that the rule object's output filter drops leaves its words
// free in modes 1 and 2 and still covers them in mode 3.
#pragma once

#include <cstdint>

struct liti;
struct liti_options;
struct liti_state;
struct liti_store;
struct ti;

// 1; 0 in modes 1 to 3 when there is no candidate (nothing is selected for
// a mode above 3).
int collect_results_liti(liti_state* chunk, ti* items, const liti* rules,
                         const liti_options* options, liti_store* store);
