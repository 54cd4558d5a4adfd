// hash_alph: an extendable copy of another alphabet.
//
// Its base part holds the symbols of the alphabet it was copied from with
// their own ids (0 .. base count - 1); new symbols go to the extension part
// and get the following ids. clear_ext_hash_alph drops the extension, so a
// cached copy can be handed to the next user with only the base symbols. A
// locked copy refuses every add. Wrapped as an alph_o of tag 2873843, which
// has no file form.
//
// Thread-safety: one thread at a time while symbols are added.
#ifndef MVDT_HASH_ALPH_H
#define MVDT_HASH_ALPH_H

#include <cstdint>

struct alph_o;
struct d_int;
struct d_string;
struct hash_string;

// One part (base or extension) of a hash_alph.
struct hash_alph_part {
  hash_string* table;  // text -> id
  uint32_t count;      // symbols in the part
  uint32_t len;        // bytes of keys in use
  d_int* offsets;      // offsets[i]: position in keys of the part's i-th text
  d_string* keys;      // texts, NUL-terminated one after the other
};

struct hash_alph {
  int32_t refcount;    // 0 at creation
  int32_t owner;       // 0 at creation
  uint32_t locked;     // nonzero: every add is refused
  uint32_t extending;  // 0 while the base is filled, 1 once adds go to the extension
  hash_alph_part base;
  hash_alph_part ext;
};

// An empty copy (tables of requested size 1237, 1861 buckets). Null when
// memory ran out. Release with free_hash_alph(ha, ha->owner).
hash_alph* new_hash_alph();
// The id of text from the base part, else from the extension, else MV_NONE.
uint32_t find_hash_alph(const char* text, const hash_alph* ha);
// Adds text -> id to the extension part when extending, else to the base.
// When locked raises code 0 "Operation not permitted, alphabet locked." and
// adds nothing.
void add_elt_hash_alph(hash_alph* ha, const char* text, uint32_t id);
// Sets out to the text of id (base part below the base count, else the
// extension's text number id - base count) and returns 0; MV_NONE (out
// emptied) when id is beyond both parts.
uint32_t string_of_id_hash_alph(d_string* out, uint32_t id, const hash_alph* ha);
// Empties the extension part; the base is untouched.
void clear_ext_hash_alph(hash_alph* ha);
// Nothing when owner differs from the stored owner; else frees everything
// when refcount <= 1, and otherwise decrements it.
void free_hash_alph(hash_alph* ha, int32_t owner);

// An alph_o (tag 2873843) over ha; takes a reference on ha when its owner
// is 0. Null when memory ran out.
alph_o* new_alph_o_of_hash_alph(hash_alph* ha);
// A hash_alph alphabet holding every symbol of a with its own id, extending
// set, source = a (not referenced). Null when memory ran out.
alph_o* extendable_copy_alph_o(alph_o* a);

#endif  // MVDT_HASH_ALPH_H
