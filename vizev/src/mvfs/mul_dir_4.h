// MUL_DIR_4: the read-only direct-access form of a finite-state object of
// any number of bands.
//
// All transitions sit in one overlaid table of cells addressed by a state's
// base plus its label on the primary (row) band: the row-displacement
// packing of the transition matrix. A state is identified by its base (the
// start state has base 0). The cell base + l belongs to the state's
// transition with row label l exactly when the row band's array holds l
// there; the other bands' arrays hold that transition's labels and the
// target array the base of its arrival. A final state owns the cell
// base + g (the type label), whose row value is g and whose target is the
// state's type. Cells that belong to no state hold f (the empty label) on
// the row band. Following a row label is one array read and one compare.
//
// Each band's array uses 1, 2 or 4 bytes per cell (the smallest that holds
// its largest label); targets use 2 or 4 bytes.
//
// File body (write_mul_dir_4 / read_mul_dir_4; doc/formats/mul_dir_4.md):
// 2039843, version 1, bands, row band, alphabets, largest labels,
// properties, counts, f, g, table length, widths, the arrays, the target
// width and the targets.
//   v1: the only version.
//
// References: created with count 0 and owner 0; holders raise the count
// when the owner is 0 and release with free_mul_dir_4. Owner -1 marks a
// record relocated out of a memory image (its arrays belong to the image).
//
// Thread safety: read-only after packing or reading; lookups keep their
// position in the caller's transition buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "mvstd/ref_count.h"

struct FSOBJECT;
struct alph_o;
struct d_int;
struct fso_props;

inline constexpr uint32_t MUL_DIR_4_TAG = 2039843;
inline constexpr uint32_t MUL_DIR_4_VERSION = 1;
inline constexpr uint32_t MUL_DIR_4_MIN_VERSION = 1;
// Presence word written before a band alphabet.
inline constexpr uint32_t MUL_DIR_4_ALPH_PRESENT = 8533;

struct MUL_DIR_4 {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_bands;
  alph_o** alphs;  // nb_bands entries, null where none is stored
  fso_props* props;
  uint32_t nb_states;  // counts only: states are bases
  uint32_t nb_transitions;
  uint32_t primary;       // row band; 100000000 in a new record
  uint32_t empty;         // f: the row value of cells owned by no state
  uint32_t type_label;    // g: the row value of a final state's type cell
  void** labels;          // nb_bands arrays of `size` cells
  uint32_t* widths;       // bytes per cell of each band: 1, 2 or 4
  uint32_t* max_labels;   // largest label of each band
  void* targets;          // `size` cells of target_width bytes, or null
  uint32_t target_width;  // 2 or 4 (anything else: no targets)
  uint32_t size;          // table length in cells
};
static_assert(sizeof(MUL_DIR_4) == 96);
static_assert(offsetof(MUL_DIR_4, alphs) == 16 && offsetof(MUL_DIR_4, props) == 24 &&
              offsetof(MUL_DIR_4, nb_states) == 32 && offsetof(MUL_DIR_4, primary) == 40 &&
              offsetof(MUL_DIR_4, type_label) == 48 && offsetof(MUL_DIR_4, labels) == 56 &&
              offsetof(MUL_DIR_4, widths) == 64 && offsetof(MUL_DIR_4, max_labels) == 72 &&
              offsetof(MUL_DIR_4, targets) == 80 && offsetof(MUL_DIR_4, target_width) == 88 &&
              offsetof(MUL_DIR_4, size) == 92);

// The label of `band` in cell i, read at the band's width.
// REQUIRES: band < nb_bands, i < size.
inline uint32_t cell_label_mul_dir_4(const MUL_DIR_4* m, uint32_t band, uint32_t i) {
  const void* a = m->labels[band];
  switch (m->widths[band]) {
    case 1:
      return static_cast<const uint8_t*>(a)[i];
    case 2:
      return static_cast<const uint16_t*>(a)[i];
    default:
      return static_cast<const uint32_t*>(a)[i];
  }
}
// The target of cell i, or 100000000 without targets. REQUIRES: i < size.
inline uint32_t cell_target_mul_dir_4(const MUL_DIR_4* m, uint32_t i) {
  if (m->targets == nullptr) return 100000000u;
  if (m->target_width == 2) return static_cast<const uint16_t*>(m->targets)[i];
  return static_cast<const uint32_t*>(m->targets)[i];
}

// ---- record ----

// A zeroed record for b bands: fresh properties, null alphabets, primary
// band 100000000, no arrays. Null when memory ran out or b is 0. Caller owns
// it; release with free_mul_dir_4(m, 0).
MUL_DIR_4* new_mul_dir_4(uint32_t b);
// When the count is below 2: frees the properties, releases each alphabet
// (with the record's owner) and frees the arrays and the record; a record
// relocated out of an image (owner -1) frees only its own record, properties
// record, arrays of alphabet and label-array addresses, and releases its
// alphabets (fresh objects made by the relocation). Otherwise decrements the count
// when owner matches. Null is accepted.
void free_mul_dir_4(MUL_DIR_4* m, int32_t owner);
// Sole owner of a record that its maker still holds (freed with the
// record's own owner).
using mul_dir_4_own = std::unique_ptr<MUL_DIR_4, release_as_owner_fn<free_mul_dir_4>>;
// Checks the properties and the structure through a temporary wrapper (the
// transition count). Returns 1.
int assert_mul_dir_4(MUL_DIR_4* m);

// ---- packing ----

// Packs any finite-state object with `row` as the row band (first-fit
// placement in state order with a carried search start). The object is
// trimmed into a temporary copy first unless its accessible and trimmed
// properties are both 1; a deterministic one-band object gets its band 0
// subsequential property set to 1. With bases, its storage receives the base
// of every state of the packed object in state order. Returns a new record
// (count 0), or null after raising code 0 ("MUL_DIR_4: row band %u is not
// below %u bands\n", "MUL_DIR_4: the table would exceed 4294967295
// cells\n", "MUL_DIR_4: a row label collides with the empty or type label\n",
// "MUL_DIR_4: state %u has two transitions with row label %u\n": one cell
// holds one transition)
// or when memory ran out. Caller owns the result; release with
// free_mul_dir_4(m, 0).
MUL_DIR_4* fso_to_mul_dir_4(FSOBJECT* fso, uint32_t row, d_int* bases);
// fso_to_mul_dir_4 without the base array.
MUL_DIR_4* mul_dir_4_row(FSOBJECT* fso, uint32_t row);
// Switches the packer's progress lines on standard error. Process-wide.
void set_trace_mul_dir_4(int flag);

// ---- files ----

// Writes the body. Returns 1, or 0 when an alphabet could not be written.
int write_mul_dir_4(FILE* file, const MUL_DIR_4* m);
// Reads a body written by write_mul_dir_4. Returns a new record (count 0),
// or null after raising code 0: "Unknown version (%u)\n" for a version other
// than 1; "Incorrect MUL_DIR_4 body\n" for a truncated body, counts or sizes
// the stream cannot hold, a row band not below the band count, a band width
// other than 1, 2 or 4, a properties record of another band count, a row
// band whose largest label leaves no room in the table or lies below the
// empty or type label, or a transition
// whose target base lies outside the table; or the alphabet or properties
// reader's message. A target width other than 2 or 4 leaves the table
// without targets (state types 0, arrivals 100000000).
MUL_DIR_4* read_mul_dir_4(FILE* file);

// ---- as a finite-state object (kind 2039843) ----

// A new empty kind-2039843 object, ready for its read slot.
FSOBJECT* new_mul_dir_4_fso();
// Wraps a record (counts copied; its count raised when its owner is 0).
// Caller owns the wrapper; release with free_fso.
FSOBJECT* mul_dir_4_fso_wrap(MUL_DIR_4* m);
