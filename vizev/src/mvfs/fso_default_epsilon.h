// Epsilon removal that honours a default symbol: on the default band named
// by the properties, a transition labelled with the band's default symbol
// stands for every symbol the state has no explicit transition for. When a
// state g takes over the transitions of its epsilon closure, the symbols
// that thereby become explicit at g must keep reaching what g's default
// transition reached, so g also gets them towards its default arrival.
//
// Works on any finite-state object through its slots (getTransX,
// firstTransX, nextTransX, labelsX, labelX, arrStateX, addTrans,
// deleteFirstTransX, deleteTransX, props).
//
// Thread safety: works on an object owned by the caller.
#pragma once

struct FSOBJECT;
struct fso_props;
struct hash_long;
struct plmr;

// Removes the epsilon transitions of a in place (see above); without a
// default band it is remove_epsilon_fso(a, pool). When some band has no
// epsilon symbol nothing is removed. Either way the epsilon and determinism
// flags and every band's subsequential entry become 0. State types are not
// changed. An epsilon cycle is walked once (each closure state is taken
// once). pool and labels are accepted for callers that pass work
// structures; the work lives in the call. Returns the property record.
fso_props* remove_epsilon_default_fso(FSOBJECT* a, plmr* pool, hash_long* labels);
