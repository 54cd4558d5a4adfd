// Union by pair construction that honours default symbols: where one
// operand's state has a default transition (its default band's default
// symbol) and the other's state names a symbol the first does not, the
// union also follows the default transition for that symbol.
//
// Pairs (state of a, state of b; a side 100000001 when absent) are numbered
// by first appearance, (0, 0) first; result state j is pair j.
//
// Thread safety: everything lives in the call; operands may get anchor
// loops.
#pragma once

struct FSOBJECT;
struct pair_lset;

// Clears result and builds in it the union of a and b (same number of
// bands). Before the construction each operand gets anchor loops where the
// other is anchored. Label tuples are merged in the order of their bytes in
// memory. b's state type wins when both sides are final. The result takes
// a's properties with determinism and subsequentiality unknown, tree 1 only
// when both are trees, and the anchors of either. pairs is cleared at the
// end.
void unify_default_fso(FSOBJECT* result, FSOBJECT* a, FSOBJECT* b, pair_lset* pairs);
