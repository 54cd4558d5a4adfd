// alph_i: a term alphabet that shifts the ids of an inner string alphabet by
// a fixed offset and keeps the ids below it for concept terms, written
// "__c" followed by the id in decimal ("__c42" is id 42).
//
// Wrapped as an alph_o of tag 2349837. File form: (106, 2349837), 2349837,
// version 1, the offset, then the inner alphabet as write_alph_o writes it.
// read_alph_i reads an alphabet stream of this kind or of any kind the
// engine's alphabet reader knows.
//
// Thread safety: lookups of a finished alphabet may run on several threads;
// find_or_add is single-threaded.
#ifndef MVIDX_ALPH_I_H
#define MVIDX_ALPH_I_H
#include <cstdint>
#include <cstdio>

struct alph_o;

inline constexpr uint32_t ALPH_I_TAG = 2349837;
inline constexpr uint32_t ALPH_I_VERSION = 1;
inline constexpr int32_t ALPH_I_OFFSET = 1000000;

struct alph_i {
  int32_t refcount;
  int32_t owner;
  int32_t offset;
  alph_o* inner;
};

// An alph_i with offset 1000000 over a new hash_string of `buckets` buckets
// (flags: the table's value flag). Null when memory ran out. Release with
// free_alph_i, or through its wrapper.
alph_i* new_alph_i(uint32_t buckets, int flags);
// Nothing when owner differs; at a count of 1 or less releases the inner
// alphabet and the record; otherwise drops a reference.
void free_alph_i(alph_i* a, int32_t owner);
// The alph_o wrapper (a reference is taken when a's owner is 0). Null when
// memory ran out.
alph_o* alph_i_as_alph_o(alph_i* a);

// Reads rows 2 to 5 of the file form. Null after raising code 0 "Unknown
// file type\n" or "Unknown version\n", or the inner reader's message.
alph_i* read_alph_i_body(FILE* stream);
// For a stream placed after the marker 106: reads the kind tag and the body.
// Null after raising "Unknown file type\n" for another tag.
alph_o* read_alph_i_file(FILE* stream);
// Reads an alphabet written by write_alph_o, of this kind or of any kind of
// the engine's alphabet reader. Null after raising code 0.
alph_o* read_alph_i(FILE* stream);

#endif  // MVIDX_ALPH_I_H
