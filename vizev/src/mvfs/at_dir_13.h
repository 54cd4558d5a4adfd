// AT_DIR_13: the read-only packed form of an AT_L13 for run-time lookups.
//
// Every state is a base offset into one table of cells. The cell of a state
// with base b for label x is b + x, holding check byte x and the arrival's
// base; a final state's cell b + end holds the end byte and the state's type.
// Unused cells hold the filler byte (the smallest byte no transition uses)
// and 0. Following a byte is one comparison and one read.
//
// Lookup texts may not contain the filler or end byte: such a byte never
// matches (a text containing one is simply not found).
//
// Values are 16-bit when the table has fewer than 65,536 cells and the
// caller does not ask for 32 bits; else 32-bit.
//
// File body: 486949, version (1 for compatibility dates up to 20040816,
// else 2), [properties], counts, filler, end, size, check bytes, then 1 and
// the 32-bit values or 2 and the 16-bit values.
//
// References: owner -1 marks an automaton inside a memory image (its arrays
// belong to the image).
//
// Thread safety: read-only after construction; lookups keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct AT_L13;
struct FSOBJECT;
struct d_int;
struct fso_props;
struct plmr;

inline constexpr uint32_t AT_DIR_13_TAG = 486949;
inline constexpr uint32_t AT_DIR_13_VERSION = 2;
inline constexpr uint32_t AT_DIR_13_PROPS_DATE = 20040816;  // last date of version 1

struct AT_DIR_13 {
  uint32_t lead;  // 1 when made by the packer, 0 when read
  uint32_t refcount;
  int32_t owner;
  uint32_t nb_states;
  uint32_t nb_transitions;
  fso_props* props;
  uint8_t filler;
  uint8_t end;
  uint8_t* check;
  uint32_t* values32;  // exactly one of values32 / values16 is set
  uint16_t* values16;
  uint32_t size;  // cells: largest base + 256
};
static_assert(sizeof(AT_DIR_13) == 72);
static_assert(offsetof(AT_DIR_13, owner) == 8 && offsetof(AT_DIR_13, props) == 24 &&
              offsetof(AT_DIR_13, check) == 40 && offsetof(AT_DIR_13, values32) == 48 &&
              offsetof(AT_DIR_13, values16) == 56 && offsetof(AT_DIR_13, size) == 64);

// Packs an automaton (trimmed first unless it is pruned and accessible).
// bases, when given, receives each source state's base. wide = 1 forces
// 32-bit values. Null after raising "The input automaton should have at
// least one unused ASCII character\n" or when memory ran out.
AT_DIR_13* at_l13_to_at_dir_13(AT_L13* aut, d_int* bases, int wide);
// The packing of the AT_L13 inside a kind-24 object, as a kind-486949
// object; null for other kinds.
FSOBJECT* fso_at_l13_to_at_dir_13(FSOBJECT* fso);
void set_verbose_at_dir_13(int flag);

// The value of text from base 0 (or `base`), MV_NONE when not a key.
uint32_t lookup_at_dir_13(const char* text, const AT_DIR_13* dir);
uint32_t lookup_from_at_dir_13(const char* text, uint32_t base, const AT_DIR_13* dir);
// The longest prefix of text that is a key: its value and length, or MV_NONE
// and 0.
uint32_t longest_prefix_at_dir_13(uint32_t* length, const char* text, const AT_DIR_13* dir);
// The longest key read backwards from the end of text.
uint32_t longest_suffix_at_dir_13(uint32_t* length, const char* text, const AT_DIR_13* dir);

// The value of cell i (either layout). REQUIRES: i < dir->size.
inline uint32_t value_at_dir_13(const AT_DIR_13* dir, uint32_t i) {
  return dir->values32 != nullptr ? dir->values32[i] : dir->values16[i];
}

int write_at_dir_13(FILE* file, const AT_DIR_13* dir);
// Null after raising "Incorrect type (%u)\n", "Unknown version (%u)" or
// "Incorrect AT_DIR_13 body\n" (sizes the stream cannot hold, bases or
// values outside the table).
AT_DIR_13* read_at_dir_13(FILE* file);
AT_DIR_13* load_at_dir_13(const char* path);
AT_DIR_13* new_at_dir_13();
void free_at_dir_13(AT_DIR_13* dir, int32_t owner);
int check_at_dir_13(AT_DIR_13* dir);
void print_at_dir_13(AT_DIR_13* dir);

// As a finite-state object (kind 486949): states are bases.
FSOBJECT* new_at_dir_13_fso_in_plmr(plmr* pool);
FSOBJECT* new_at_dir_13_fso();
FSOBJECT* at_dir_13_fso_wrap(AT_DIR_13* dir);
