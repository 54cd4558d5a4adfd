// Chinese and Korean code tables: Big5 (big5_tab), GB2312 in its EUC form
// (gb_tab) and EUC-KR (ksc_tab), three tables of one design that convert
// between UTF-16 and the double-byte encodings.
//
// A table holds two arrays of `count` entries (65,536 for every table built
// or read here): Unicode-to-code (u32, indexed by a UTF-16 unit) and
// code-to-Unicode (u16, indexed by a single byte or lead * 256 + trail). A
// pair starts at a lead byte: 0xA0-0xFF for Big5, 0x81-0xFF except 0xA0 for
// GB and EUC-KR.
//
// Forms (doc/formats/cjk_code_tab.md): the text form ("0xCCCC?0xUUUU" lines;
// GB codes are row/column codes, stored + 0x8080), the pair form (for each
// entry, code-to-Unicode then Unicode-to-code as two u32; no header; the
// form inside the character-set map), the stand-alone binary form (Big5 and
// GB), and the relocatable memory image.
//
// Conversion: bytes to UTF-16 append the table's value for each character
// (no replacement of their own); a lead byte that ends the input is dropped.
// UTF-16 to bytes writes the high byte of the table's value when it is above
// 255, then its low byte. Indexes beyond a table's count read as U+FFFD and
// '?'.
//
// Ownership: a table owns its arrays and is freed with free_X_tab; a table
// wrapped from an image (marker -1) is released with free_mmap_X_tab.
//
// Thread-safety: read-only after construction.
#ifndef MVCL_CJK_CODE_TAB_H
#define MVCL_CJK_CODE_TAB_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct d_string;
struct d_ustring;
struct plmr;
struct image_reloc;

// The common record (64 bytes, also the image record).
struct cjk_code_tab {
  int32_t marker;         // -1 in a table wrapped from an image, else 0
  uint32_t heap_wrapper;  // 1 when an image wrapper's record is on the heap
  uint64_t image_base;    // address the image was laid out for (0: direct image)
  void* view;             // mapping of a mapped table, else null
  uint64_t view_length;
  plmr* pool;      // pool owning a mapped table's record, else null
  uint32_t count;  // entries of each array
  uint32_t pad;
  uint32_t* uni_to_code;  // indexed by a UTF-16 unit
  uint16_t* code_to_uni;  // indexed by a code
};
static_assert(sizeof(cjk_code_tab) == 64);
static_assert(offsetof(cjk_code_tab, count) == 40 && offsetof(cjk_code_tab, uni_to_code) == 48 &&
              offsetof(cjk_code_tab, code_to_uni) == 56);

struct big5_tab : cjk_code_tab {};
struct gb_tab : cjk_code_tab {};
struct ksc_tab : cjk_code_tab {};
static_assert(sizeof(big5_tab) == 64 && sizeof(gb_tab) == 64 && sizeof(ksc_tab) == 64);

// Stand-alone binary form codes.
inline constexpr uint32_t BIG5_FILE_TYPE = 38920819, BIG5_TABLE_TYPE = 28948909,
                          BIG5_UNI2CODE_TYPE = 18925890, BIG5_CODE2UNI_TYPE = 28930593;
inline constexpr uint32_t GB_FILE_TYPE = 34891098, GB_TABLE_TYPE = 18948909,
                          GB_UNI2CODE_TYPE = 28957189, GB_CODE2UNI_TYPE = 12789178;

// Declares the family of one member. Readers return null after raising code
// 0 ("Incorrect file type (%u)\n" for a pair form cut short); text readers
// skip lines outside the form; getc gives -1 at the end of the stream, putc
// -1 when a byte cannot be written.
#define MV_CJK_TAB_FAMILY(X)                                                                \
  X##_tab* new_##X##_tab(uint32_t n);                                                       \
  X##_tab* read_text_##X##_tab(FILE* f);                                                    \
  int write_##X##_tab(FILE* f, const X##_tab* t);                                           \
  X##_tab* read_##X##_tab(FILE* f);                                                         \
  void free_##X##_tab(X##_tab* t);                                                          \
  uint32_t X##_to_uni(uint32_t code, const X##_tab* t);                                     \
  uint32_t uni_to_##X(uint32_t unit, const X##_tab* t);                                     \
  int X##_to_ustring(d_ustring* out, const char* bytes, uint32_t length, const X##_tab* t); \
  int ustring_to_##X(d_string* out, const uint16_t* units, const X##_tab* t);               \
  int ustring_to_##X##_with_len(d_string* out, const uint16_t* units, uint32_t count,       \
                                const X##_tab* t);                                          \
  int getc_##X(FILE* f, int order);                                                         \
  int putc_##X(FILE* f, int value, int order);                                              \
  uint64_t size_##X##_tab_image(const X##_tab* t);                                          \
  uint64_t copy_##X##_tab_image(void* buffer, const X##_tab* t);                            \
  uint64_t write_##X##_tab_image_direct(FILE* f, const X##_tab* t);                         \
  X##_tab* offset_pointers_##X##_tab(const void* image, const image_reloc* r);              \
  X##_tab* offset_pointers_##X##_tab_with_plmr(const void* image, const image_reloc* r,     \
                                               plmr* pool);                                 \
  int create_mmapfile_##X##_tab(const X##_tab* t, const char* path, uint64_t* size_out);    \
  int create_mmapfile_direct_##X##_tab(const X##_tab* t, const char* path);                 \
  X##_tab* get_mmap_##X##_tab_with_plmr(const char* path, plmr* pool);                      \
  X##_tab* get_mmap_##X##_tab(const char* path);                                            \
  void free_mmap_##X##_tab(X##_tab* t);

// Each member: new_X_tab(n) (both arrays allocated, zero), read_text_X_tab,
// write_X_tab / read_X_tab (pair form), free_X_tab, the single lookups
// X_to_uni and uni_to_X, the conversions X_to_ustring (length 0: up to the
// zero byte), ustring_to_X and ustring_to_X_with_len (count 0: up to the 0
// unit), the stream characters getc_X / putc_X (order 0: high byte first),
// and the image family: size, copy into a zeroed buffer (pointers are
// buffer addresses; returns the bytes used), direct write at an 8-aligned
// stream position (pointers are file positions; returns the bytes written,
// 0 on failure), wrap (checked against the reloc's bounds; null after
// raising "Invalid memory image.\n"), create the image file from memory or
// directly (1, or 0 after raising "%s: cannot open file for writing\n"), map
// a file (null after "%s: cannot open file\n" or "mmap() load error\n") and
// release a mapping ("Not a valid mmap()'ed object\n" when unmapping fails).
MV_CJK_TAB_FAMILY(big5)
MV_CJK_TAB_FAMILY(gb)
MV_CJK_TAB_FAMILY(ksc)
#undef MV_CJK_TAB_FAMILY

// Stand-alone binary forms (Big5 and GB). The table readers check each
// header word ("Incorrect file type (%u)\n", "Unknown version (%u)\n",
// "Unknown file type (%u)\n" for the table type) and that the stream holds
// the arrays the count announces; any failure gives null (no half-read
// table). The array readers return a new array of n entries or null.
int write_bin_c_big5_maptb(FILE* f, const big5_tab* t);
big5_tab* read_bin_c_big5_maptb(FILE* f);
uint32_t* read_bin_c_uni2big5(FILE* f, uint32_t n);
uint16_t* read_bin_c_big52uni(FILE* f, uint32_t n);
int write_bin_c_uni2big5(FILE* f, const uint32_t* a, uint32_t n);
int write_bin_c_big52uni(FILE* f, const uint16_t* a, uint32_t n);
int write_bin_c_gb_maptb(FILE* f, const gb_tab* t);
gb_tab* read_bin_c_gb_maptb(FILE* f);
uint32_t* read_bin_c_uni2gb(FILE* f, uint32_t n);
uint16_t* read_bin_c_gb2uni(FILE* f, uint32_t n);
int write_bin_c_uni2gb(FILE* f, const uint32_t* a, uint32_t n);
int write_bin_c_gb2uni(FILE* f, const uint16_t* a, uint32_t n);

#endif  // MVCL_CJK_CODE_TAB_H
