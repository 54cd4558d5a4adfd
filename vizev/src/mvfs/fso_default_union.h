// Union by pair construction that honours default symbols. On the default
// band Z, a transition labelled with Z's default symbol stands for every
// symbol its state has no explicit transition for on Z; on another band i
// of such a transition, band i's default symbol stands for that same symbol.
//
// At a pair (p, q) the result names explicitly every symbol that p or q
// names. So where q names a symbol x that p does not, p's default
// transitions are instantiated for x (x on band Z, x on every band whose
// label is that band's default symbol) and take part in the pairing like
// explicit transitions; the same for q towards p's symbols. Symbols that
// neither names stay with the default transitions of both.
//
// Pairs (state of a, state of b; a side 100000001 when absent) are numbered
// by first appearance, (0, 0) first; result state j is pair j.
//
// Thread safety: everything lives in the call; operands may get anchor
// loops.
#pragma once

struct FSOBJECT;
struct pair_lset;

// Clears target and builds in it the union of a and b (same number of
// bands; without a default band on either it is the plain pair
// construction). Before the construction
// each operand gets anchor loops where the other is anchored. At each pair
// both transition lists (with the instantiated defaults) are taken in
// increasing label-vector order; equal vectors pair first with first, the
// rest go alone. The state type is a's when nonzero, else b's.
//
// The target's properties are a's with: the default band and default
// symbols of the operand that has them (a's when both do); b's labels that
// are b's default symbols are written as the target's; deterministic, tree
// and acyclic 1 when both operands have 1, else 3; every band's
// subsequential entry the determinism for one band, else 3; the anchors of
// either. pairs is cleared at the end.
//
// When both operands have a default band and the bands differ, raises code
// 0 ("The objects to be unified have different default bands") and the
// target stays empty. An operand without a default band whose labels happen
// to equal the target's default symbol on band Z reads them as defaults.
// REQUIRES: the target accepts arrivals not yet added as states.
void unify_into_default_fso(FSOBJECT* target, FSOBJECT* a, FSOBJECT* b, pair_lset* pairs);
