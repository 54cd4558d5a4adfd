// Two-level lookup tables over 16-bit codes.
//
// An lltab maps one code to a 32-bit value; a ddim_lltab maps a pair of
// codes to a 16-bit value. Both are paged tries with 256-way levels: a page
// (block) of 256 entries is allocated only where an entry is set, so tables
// of a few thousand scattered codes stay small, and a lookup is two (lltab)
// or four (ddim_lltab) array reads. The Unicode character database keeps its
// decomposition index and exclusion table in lltabs and its composition
// pairs in a ddim_lltab.
//
// Codes are taken to 16 bits before use. LLTAB_ABSENT marks an absent page
// or block wherever an index is stored, and an unset entry of a present
// lltab page.
//
// File bodies (doc/formats/lltab.md): lltab 23847363 v1, ddim_lltab 99345 v1.
//
// Ownership: records carry a reference count and an owner id; free_ with the
// matching owner frees at a count of 0 or 1 and otherwise decrements.
//
// Thread-safety: a finished table is read-only; lookups may run in parallel.
#ifndef MVUNI_LLTAB_H
#define MVUNI_LLTAB_H

#include <cstdint>
#include <cstdio>

struct d_int;
struct d_ustring;

inline constexpr uint32_t LLTAB_TYPE = 23847363;
inline constexpr uint32_t DDIM_LLTAB_TYPE = 99345;
// v1: the only version.
inline constexpr uint32_t LLTAB_VERSION = 1;
inline constexpr uint32_t LLTAB_ABSENT = 100000000;

struct lltab {
  uint32_t refcount;
  int32_t owner;
  uint32_t reserved1;      // 0 here; kept through writing and reading
  uint32_t default_value;  // returned for a code whose page is absent
  uint32_t reserved2;
  d_int* directory;  // 256 entries: start of the page in `pages`, or LLTAB_ABSENT
  uint32_t used;     // entries of `pages` in use, a multiple of 256
  d_int* pages;
};

struct ddim_lltab {
  uint32_t refcount;
  int32_t owner;
  uint32_t dir1_size;  // 256
  d_int* dir1;         // by first >> 8: block start in pages1
  uint32_t used1;
  d_int* pages1;  // by first & 0xFF: block start in dir2
  uint32_t used2;
  d_int* dir2;  // by second >> 8: block start in values
  uint32_t used_values;
  d_ustring* values;  // by second & 0xFF; 0 means unset
};

// An empty table (every code gives the default 0). Null when no memory.
lltab* new_lltab();
// The value of code: the default when its page is absent, LLTAB_ABSENT for an
// unset code of a present page.
uint32_t get_lltab(uint32_t code, const lltab* table);
// Stores value for code, adding its page when absent. Returns 1, or 0 when
// the table cannot grow (memory handler returned).
int set_lltab(lltab* table, uint32_t code, uint32_t value);
// Reads a body at its type word. Returns a new table (owner 0), or null after
// raising code 0: "Incorrect file type" (wrong type, a truncated body, a page
// store that is not whole pages or a directory entry outside it) or
// "Unknown version".
lltab* read_lltab(FILE* stream);
// Writes the body. Returns 1, or 0 on a write error.
int write_lltab(FILE* stream, const lltab* table);
void free_lltab(lltab* table, int32_t owner);

ddim_lltab* new_ddim_lltab();
// The value of the pair, 0 when unset.
uint16_t get_ddim_lltab(uint32_t first, uint32_t second, const ddim_lltab* table);
// Stores value for the pair, creating the blocks on its path. 1, or 0 when
// the table cannot grow.
int set_ddim_lltab(ddim_lltab* table, uint32_t first, uint32_t second, uint32_t value);
// As read_lltab, for the ddim_lltab body (first directory size other than 256
// and block starts outside the next store are refused as "Incorrect file
// type").
ddim_lltab* read_ddim_lltab(FILE* stream);
int write_ddim_lltab(FILE* stream, const ddim_lltab* table);
void free_ddim_lltab(ddim_lltab* table, int32_t owner);

#endif  // MVUNI_LLTAB_H
