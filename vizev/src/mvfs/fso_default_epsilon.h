// Epsilon removal that honours a default symbol: on the default band Z
// named by the properties, a transition labelled with Z's default symbol
// stands for every symbol the state has no explicit transition for on Z
// (and on another band i, band i's default symbol stands for that same
// symbol).
//
// A state g takes over the transitions of every state u of its epsilon
// closure. The symbols that g then names explicitly are the symbols that
// any closure state names; so for each closure state u (g included) with a
// default transition, and each such symbol that u itself does not name, g
// also gets u's default transition instantiated for that symbol. Symbols
// that no closure state names stay with the default transitions that g
// took over.
//
// Works on any finite-state object through its slots (getTransX,
// firstTransX, nextTransX, labelsX, arrStateX, stateType, setStateType,
// addTrans, deleteFirstTransX, deleteTransX, props).
//
// Thread safety: works on an object owned by the caller.
#pragma once

struct FSOBJECT;
struct fso_props;
struct hash_long;
struct plmr;

// Removes the epsilon transitions of a in place (see above); without a
// default band it is remove_epsilon_fso(a, pool). When some band has no
// epsilon symbol nothing is removed. Each state takes the type of the first
// accepting state of its closure (itself first, then in depth-first order).
// Either way the epsilon and determinism flags and every band's
// subsequential entry become 0. An epsilon cycle is walked once. pool and
// labels are accepted for callers that pass work structures; the work
// lives in the call. Returns the property record.
// REQUIRES: a has deleteFirstTransX and deleteTransX.
fso_props* remove_epsilon_default_fso(FSOBJECT* a, plmr* pool, hash_long* labels);
