// fso_set: several finite-state objects of one band structure kept as one
// combined object.
//
// The combined object's start state 0 has one transition per member, labelled
// (index, 0, ...) with the member's slot index on band 0, leading to the first
// state of a copy of that member; the member's states follow one another and
// their count is recorded per slot, so a member is extracted exactly. Slots
// may be empty. The word tagger keeps its lists of sub-automata this way.
//
// File form (doc/formats/fso_set.md): 2389343, version 1, member count, slot
// count, one state count per slot, then the combined object as its write
// slot writes it (kind tag and body).
//   v1: the layout above.
//
// References: a set starts with count 0 and owner 0 and holds one reference
// on its combined object. Release with release_fso_set.
//
// Thread safety: a built set is read-only; extraction writes only into the
// caller's result object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;

inline constexpr uint32_t FSO_SET_TYPE = 2389343;
inline constexpr uint32_t FSO_SET_VERSION = 1;

struct fso_set {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_members;     // members entered
  uint32_t nb_slots;       // member slots 0 .. nb_slots - 1
  uint32_t* state_counts;  // per slot, the member's states in the combined object
  FSOBJECT* combined;      // the combined object (one reference held)
};
static_assert(sizeof(fso_set) == 32);
static_assert(offsetof(fso_set, state_counts) == 16 && offsetof(fso_set, combined) == 24);

// A new set of nb_slots slots from objects[0 .. nb_slots) (null for an empty
// slot). The combined object suits the first member's band alphabets
// (new_fso_of_alphabets); labels are copied as they are, so members share
// the first member's alphabets or use CHAR / INT bands. Null after raising
// code 0 when members differ in band count, an index does not fit the
// combined object's band 0 (256 slots with a byte band), there is no member,
// or no combined object can be made. Caller owns it (release_fso_set).
fso_set* new_fso_set(uint32_t nb_slots, FSOBJECT** objects);

// Copies member `index` into result (cleared first and given the combined
// object's alphabets). Returns 1, or 0 with result untouched when the slot is
// empty or out of range; 0 after raising code 0 ("Incorrect fso_set
// member\n") when the stored member does not lie where its count says.
int get_fso_set(FSOBJECT* result, fso_set* set, uint32_t index);

// When the count is below 2 frees the counts, releases the combined object
// with owner 0 and frees the record, whatever the owner; otherwise
// decrements the count when owner matches.
void release_fso_set(fso_set* set, int32_t owner);

// Writes the file form. Returns the combined object's write result.
int write_fso_set(FILE* file, const fso_set* set);
// Reads the file form (the first word is not compared). Null after raising
// code 0: "Unknown version" for a version other than 1, "Incorrect fso_set
// body\n" for counts the stream or the combined object cannot hold, or the
// combined object's reader message.
fso_set* read_fso_set(FILE* file);
