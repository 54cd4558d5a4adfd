// Compiling a two-band rule automaton for one predicate into the four-band
// form of the semantic fact rules: band 0 the TEI label read, band 1 the
// argument label ("CONCEPT|position|predicate") of a capturing step or the
// step's own text, band 2 its kind (7 capturing, else 0), band 3 its weight
// (100 capturing, else 0).
//
// Thread safety: no shared state.
#pragma once

struct FSOBJECT;

inline constexpr unsigned FSRULES_CAPTURE_KIND = 7;
inline constexpr unsigned FSRULES_CAPTURE_WEIGHT = 100;

// The four-band automaton of `source` for `predicate`: band 0 keeps the
// source's alphabet (the predicate name is added to it), band 1 gets a new
// string alphabet, bands 2 and 3 integer alphabets; states are copied one to
// one with their final values. A band-1 text made of a name, "-" and only
// digits (possibly none) becomes the argument label name|digits|predicate
// with kind 7 and weight 100; any other text stays, with kind and weight 0.
// Null when the source has not two bands or memory ran out. Caller owns the
// result; release with free_fso.
FSOBJECT* compile_rule_fso_fsrules(FSOBJECT* source, const char* predicate);
