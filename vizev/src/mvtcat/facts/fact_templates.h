// Templates of fact automata: an automaton whose band-0 labels may name an
// argument of a fact ("$PERSON"); instantiating it with an assignment
// ("$PERSON=John/Smith|$COMP=Acme") replaces each such step by the chain of
// the value's tokens. The question-answering subsystem turns a fact into a
// query automaton this way.
//
// Thread safety: no shared state.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_string;

// The assignment is a list of "key=value" entries separated by "|": the
// value of the first entry whose key equals `label` exactly goes to out
// (up to the next "|" or the end). Returns 1 when found, else 0 (out
// untouched).
int find_template_value_lei(d_string* out, const char* label, const char* assignment);

// Copies the template into the empty target (same state numbers and final
// values, labels mapped through their texts into the target's alphabets),
// except transitions whose band-0 text is a key of the assignment: an empty
// value drops the transition; otherwise each slash-separated piece of the
// value becomes one step of a chain through new states from the
// transition's source to its target, the other bands keeping the template's
// labels. With case variants, a piece beginning with a lower-case ASCII
// letter also gets a step with that letter upper-cased and, for a piece of
// more than one character, one with all its ASCII letters upper-cased.
// Returns 0 (target untouched) for a template of more than 9 bands, else 1.
int instantiate_fso_template_lei(FSOBJECT* target, FSOBJECT* templ, const char* assignment,
                                 int case_variants);
