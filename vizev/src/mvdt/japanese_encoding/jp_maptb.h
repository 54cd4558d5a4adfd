// Japanese conversion tables.
//
// A jp_maptb is the lookup table behind one direction of conversion between
// Shift-JIS, EUC-JP, JIS (7-bit ISO-2022) and Unicode, named by its
// conversion type (contype):
//   0 SJIS->EUC   1 SJIS->JIS   2 SJIS->Unicode (with the cp932 table)
//   3 EUC->SJIS   4 EUC->JIS    5 EUC->Unicode
//   6 JIS->EUC    7 JIS->SJIS   8 JIS->Unicode
//   10 Unicode->SJIS   11 Unicode->EUC   12 Unicode->JIS
// (9 builds an empty table; 13 asks the one-call converter to detect the
// encoding and has no table.)
//
// A maptable is a two-level code table: 256 row pointers, row r holding the
// 256 16-bit values of the keys (r << 8) + c; keys below 256 live in row 0.
// A value of 0 is a miss. A table built in memory holds its 65,536 values in
// one block (row r at r * 256, so rows[0] is the block); a table wrapped from
// a memory image may have null rows.
//
// Tables are built from TAB-separated text tables ("jpconv_jis2.tab":
// Shift-JIS, JIS X 0208, Unicode; "jpconv_sjs.tab": Shift-JIS, Unicode;
// "cp932.tab": cp932, Unicode), and stored in a binary form inside the
// character-set map (doc/formats/jp_maptb.md).
//
// Ownership: a built or read jp_maptb owns its record and tables; the chmap
// that holds it frees it with free_jp_maptb. Tables wrapped from an image are
// released with free_mmap_jp_maptb (jp_maptb_image.h), never free_jp_maptb.
//
// Thread-safety: read-only after construction; lookups may run concurrently.
#ifndef MVDT_JAPANESE_ENCODING_JP_MAPTB_H
#define MVDT_JAPANESE_ENCODING_JP_MAPTB_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct plmr;

// Type codes of the binary forms.
inline constexpr uint32_t JP_MAPTB_TYPE = 2398378;
inline constexpr uint32_t JP_MAPTB_VERSION = 1;
inline constexpr uint32_t MAPTABLE_TYPE = 77723743;
inline constexpr uint32_t MAPTABLE_VERSION = 1;

// Conversion types.
enum jp_contype : int {
  JP_SJS_TO_EUC = 0,
  JP_SJS_TO_JIS = 1,
  JP_SJS_TO_UNI = 2,
  JP_EUC_TO_SJS = 3,
  JP_EUC_TO_JIS = 4,
  JP_EUC_TO_UNI = 5,
  JP_JIS_TO_EUC = 6,
  JP_JIS_TO_SJS = 7,
  JP_JIS_TO_UNI = 8,
  JP_UNUSED_9 = 9,
  JP_UNI_TO_SJS = 10,
  JP_UNI_TO_EUC = 11,
  JP_UNI_TO_JIS = 12,
  JP_DETECT = 13,
};

struct maptable {
  uint16_t* rows[256];  // row r: values of keys (r << 8) + 0..255; null = absent row
};
static_assert(sizeof(maptable) == 2048);

struct jp_maptb {
  uint64_t image_base;   // address the image was laid out for (0 for a direct image)
  void* view;            // mapping of a mapped table, else null
  uint64_t view_length;  // its length
  plmr* pool;            // pool owning the wrapper records of a mapped table
  maptable* table1;      // primary table
  maptable* table2;      // cp932 table of contype 2, else null
};
static_assert(sizeof(jp_maptb) == 48);
static_assert(offsetof(jp_maptb, table1) == 32 && offsetof(jp_maptb, table2) == 40);

// The value of key in the table, 0 when absent or when the row is absent.
inline uint16_t maptable_get(const maptable* t, uint32_t key) {
  const uint16_t* row = t->rows[(key >> 8) & 0xFF];
  return row ? row[key & 0xFF] : 0;
}

// A table of 65,536 zero values. Null when no memory.
maptable* new_maptable();
// Frees the value block (rows[0]) and the table. REQUIRES: a built table.
void free_maptable(maptable* t);
// A zeroed record with a primary table, and a secondary one for contype 2.
jp_maptb* new_jp_maptb(int contype);
// Frees both tables and the record. Null is allowed.
void free_jp_maptb(jp_maptb* t);

// Builds the table of contype from the open text file(s); the second file is
// read only for contype 2 (the cp932 table). For contype 2 without a second
// file writes "Can't open mapping table.\n" on standard error and builds the
// primary table only. Returns the table, null when no memory.
jp_maptb* build_jp_maptb(int contype, FILE* main_file, FILE* second_file);
// Opens the text table(s) of contype in folder and builds the table. Raises
// code 0 "%s: cannot open file\n" and returns null when a file is missing;
// writes "Unknown contype.\n" on standard error and returns null for a type
// without a table.
jp_maptb* load_jp_maptb(const char* folder, int contype);

// Binary forms. Writers return 1, or 0 on a write error.
int write_bin_maptable(FILE* f, const maptable* t);
int write_bin_jp_map(FILE* f, const jp_maptb* t);
// Readers return a new table, or null after raising code 0: for a maptable
// "incorrect file type (%u)\n" (wrong type, or a value block cut short) or
// "unknown version (%u)\n"; for a jp_maptb "unknown file type (%u)\n" or
// "unknown version (%u)\n", or the maptable messages. Nothing is allocated
// before a header is accepted.
maptable* read_bin_maptable(FILE* f);
jp_maptb* read_bin_jp_map(FILE* f);

#endif  // MVDT_JAPANESE_ENCODING_JP_MAPTB_H
