// Character-set maps: the engine's one object for converting text between
// the byte encodings it supports and UTF-16, and through UTF-16 between any
// two of them.
//
// A chmap bundles the single-byte code-page maps (byte_map: ISO 8859 parts,
// Windows, DOS/IBM and Mac code pages, KOI8-R), the twelve Japanese tables
// (jp_maptb) and the Big5, GB and KSC tables. UTF-8 needs no table.
// Encodings are the engine's integer ids (mvstd/encoding.h). A chmap is read
// from a compiled file (load_chmap), built from a text definition
// (build_chmap, chmap_build.h) or wrapped from a memory image
// (chmap_image.h); it is then shared read-only.
//
// Conversions return 1 on success and 0 when the encoding is not served, its
// table is missing, or the code page 1252 check refuses the text. Unmapped
// characters never fail a conversion: a byte a code page does not map gives
// U+FFFD (the text goes on), a unit a code page cannot represent gives a
// space, and the Japanese, Chinese and Korean converters apply their own
// replacement rules.
//
// Formats: doc/formats/chmap.md (stream body, version 2; version 1 is read).
//
// Ownership: count and owner (engine header order). free_chmap with the
// matching owner drops one reference and frees at the last; a chmap wrapped
// from an image has owner -1 and is released only by its image's release.
//
// Thread-safety: a loaded chmap is read-only; conversions may run on it
// concurrently with their own outputs and work arrays. Loading, release and
// counting are not synchronized.
#ifndef MVCL_CHMAP_H
#define MVCL_CHMAP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mvcl/cjk_code_tab.h"
#include "mvdt/japanese_encoding/jp_maptb.h"

struct d_string;
struct d_ustring;
struct d_int;
struct plmr;

inline constexpr uint32_t CHMAP_TYPE = 29347938;
inline constexpr uint32_t CHMAP_VERSION = 2;      // v2: adds the byte maps
inline constexpr uint32_t CHMAP_MIN_VERSION = 1;  // v1: Japanese, Big5, GB and KSC tables only
inline constexpr uint32_t BYTE_MAP_TYPE = 82793431;
inline constexpr uint32_t BYTE_MAP_VERSION = 1;
// Number of code-page maps and their code pages, in slot order.
inline constexpr int CHMAP_CP_COUNT = 40;
extern const char* const chmap_cp_names[CHMAP_CP_COUNT];

struct byte_map {
  int32_t refcount;
  int32_t owner;
  uint64_t image_base;  // memory images only
  void* image_region;
  uint64_t image_length;
  plmr* image_pool;
  uint16_t* to_unicode;  // 256 units; 0 = unmapped byte
  uint32_t min_code;     // lowest UTF-16 value the map produces
  uint32_t max_code;     // highest
  uint32_t span;         // max_code - min_code + 1: entries of from_unicode
  uint32_t pad;
  uint8_t* from_unicode;  // entry c - min_code: the byte of c, 0 = unmapped
};
static_assert(sizeof(byte_map) == 72);
static_assert(offsetof(byte_map, to_unicode) == 40 && offsetof(byte_map, min_code) == 48 &&
              offsetof(byte_map, span) == 56 && offsetof(byte_map, from_unicode) == 64);

struct chmap {
  int32_t refcount;
  int32_t owner;
  uint64_t image_base;
  void* image_region;
  uint64_t image_length;
  plmr* image_pool;
  jp_maptb* euc_to_uni;
  jp_maptb* jis_to_uni;
  jp_maptb* sjs_to_uni;
  jp_maptb* uni_to_euc;
  jp_maptb* uni_to_jis;
  jp_maptb* uni_to_sjs;
  jp_maptb* euc_to_sjs;
  jp_maptb* euc_to_jis;
  jp_maptb* jis_to_euc;
  jp_maptb* jis_to_sjs;
  jp_maptb* sjs_to_euc;
  jp_maptb* sjs_to_jis;
  big5_tab* big5;
  gb_tab* gb;
  ksc_tab* ksc;
  uint32_t iso_count;
  uint32_t pad;
  byte_map** iso_maps;  // indexed by ISO 8859 part number
  byte_map* cp_maps[CHMAP_CP_COUNT];
  byte_map* spare_map;
  byte_map* koi8r_map;
};
static_assert(sizeof(chmap) == 512);
static_assert(offsetof(chmap, euc_to_uni) == 40 && offsetof(chmap, sjs_to_jis) == 128 &&
              offsetof(chmap, big5) == 136 && offsetof(chmap, iso_count) == 160 &&
              offsetof(chmap, iso_maps) == 168 && offsetof(chmap, cp_maps) == 176 &&
              offsetof(chmap, spare_map) == 496 && offsetof(chmap, koi8r_map) == 504);

// ---- loading, storing, release ----

// Reads a compiled file (optionally behind the checksum header). Null after
// raising code 0: "Corrupted file: %s.\n" (then the type check fails),
// "Unable to open %s.", "Unknown file type in %s.", or read_chmap's.
chmap* load_chmap(const char* path);
// Reads a body at its type word: null after "Incorrect file type (%u)\n",
// "Unknown version (%u)\n", or a table's own message (a truncated or
// inconsistent table refuses the whole chmap).
chmap* read_chmap(FILE* f);
// Writes the body (version 2). All fifteen Japanese, Chinese and Korean
// tables are required by the format: a chmap without one of them raises code
// 0 "Cannot write a chmap without its %s table\n" and returns 0. Returns 1,
// or 0 on failure.
int write_chmap(FILE* f, const chmap* m);
// Writes a compiled file (106, 29347938, body). 1, or 0 after raising
// "Unable to open %s." or write_chmap's error.
int save_chmap(const char* path, const chmap* m);
// A zeroed chmap (count 0, owner 0). Null when no memory.
chmap* new_chmap();
// Drops one reference for owner (nothing for another owner); frees every
// part at the last.
void free_chmap(chmap* m, int32_t owner);

// One byte map's body: read (null after "Incorrect file type." or "Unknown
// version"; inconsistent counts are refused the same way), write, release.
byte_map* read_byte_map(FILE* f);
int write_byte_map(FILE* f, const byte_map* m);
void free_byte_map(byte_map* m, int32_t owner);

// ---- byte-map conversions (all return 1) ----
// length 0: up to the zero byte. A byte the map does not map gives U+FFFD
// (a zero byte gives the unit 0); the output has one unit per byte.
int touni_byte_map_with_len(d_ustring* out, const char* bytes, uint32_t length, const byte_map* m);
int touni_byte_map(d_ustring* out, const char* bytes, const byte_map* m);
// count 0: up to the zero unit. A unit the map cannot represent gives a
// space; the output has one byte per unit.
int fromuni_byte_map_with_len(d_string* out, const uint16_t* units, uint32_t count,
                              const byte_map* m);
int fromuni_byte_map(d_string* out, const uint16_t* units, const byte_map* m);
// 1 when none of the first length bytes is 0x81, 0x8D, 0x8F, 0x90 or 0x9D.
int check_cp1252_defined(const char* bytes, uint32_t length);

// ---- conversions through the chmap ----
// bytes of `encoding` to UTF-16 (length 0: up to the zero byte).
int to_utf16_chmap(d_ustring* out, const char* bytes, uint32_t length, int32_t encoding,
                   const chmap* m);
// The same, filling positions (may be null) for a UTF-8 source: for each
// unit the offset of its sequence, then the offset after the last one. For
// another source raises the warning (code 1) "Positions can only be returned
// for UTF-8. Source encoding is '%s'" and converts without positions.
int touni_map_chmap(d_ustring* out, d_int* positions, const char* bytes, uint32_t length,
                    int32_t encoding, const chmap* m);
// Zero-terminated UTF-16 to bytes of `encoding`.
int from_utf16_chmap(d_string* out, const uint16_t* units, int32_t encoding, const chmap* m);
// The same, filling positions (may be null) with the index of the unit each
// output byte came from, for byte-map and UTF-8 targets. count 0: up to the
// zero unit.
int fromuni_map_chmap(d_string* out, d_int* positions, const uint16_t* units, int32_t encoding,
                      const chmap* m);
int fromuni_map_chmap_with_len(d_string* out, d_int* positions, const uint16_t* units,
                               uint32_t count, int32_t encoding, const chmap* m);
// From one encoding to another (the target id comes first). length 0: up to
// the zero byte. Same ids raise the warning (code 1) "Source and target
// encodings are the same" and still convert. ISO-8859-1 <-> UTF-8 needs no
// chmap (m may be null); pairs of Japanese encodings convert directly;
// everything else goes through UTF-16.
int map_map_chmap_with_len(d_string* out, const char* bytes, uint32_t length, int32_t target,
                           int32_t source, const chmap* m);
int map_map_chmap(d_string* out, const char* bytes, int32_t target, int32_t source, const chmap* m);
// The same with source positions: positions[i] is the source offset of the
// character that produced output byte i; end_positions[n] (UTF-8 source) the
// offset of the last source byte of intermediate unit n. Either may be null.
// Positions are filled for a UTF-8 source with a byte-map or UTF-8 target,
// and for the direct ISO-8859-1 <-> UTF-8 pair (without end_positions);
// otherwise they are left alone. unit_starts and unit_of_byte are the
// caller's work arrays (null: temporary ones are used).
int map_map_chmap_with_pos(d_string* out, d_int* positions, d_int* end_positions, const char* bytes,
                           int32_t target, int32_t source, const chmap* m, d_int* unit_starts,
                           d_int* unit_of_byte);
int map_map_chmap_with_len_pos(d_string* out, d_int* positions, d_int* end_positions,
                               const char* bytes, uint32_t length, int32_t target, int32_t source,
                               const chmap* m, d_int* unit_starts, d_int* unit_of_byte);

#endif  // MVCL_CHMAP_H
