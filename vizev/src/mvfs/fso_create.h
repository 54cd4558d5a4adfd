// Creating empty finite-state objects that suit a set of band alphabets or
// an existing object.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct alph_o;

// An empty object of the kind that suits n band alphabets: one CHAR band an
// AT_L13 (sharing the alphabet when share is set); one STRING or INT band an
// AT_L44; a CHAR band and a CHAR or INT band a TR_L143; anything else a
// MUL_L4. Null when memory ran out. Caller owns one reference; release
// with free_fso.
FSOBJECT* new_fso_of_alphabets(uint32_t n, alph_o** alphabets, int share);

// An empty object that can hold what fso holds (same kind for AT_L13,
// TR_L143 and AT_L44; otherwise by its alphabets), with fso's properties
// copied for the generic case. Null as new_fso_of_alphabets.
FSOBJECT* new_fso_like(FSOBJECT* fso, int with_alphabets);
