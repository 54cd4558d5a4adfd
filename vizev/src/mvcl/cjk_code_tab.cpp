// Chinese and Korean code tables: see cjk_code_tab.h and
// doc/formats/cjk_code_tab.md.
#include "mvcl/cjk_code_tab.h"

#include <cstring>
#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/typed_file.h"

namespace {

// What differs between the three encodings, so that one set of functions can serve them all. The
// type numbers are used in the stand-alone form only.
struct member {
  uint32_t lead_min;  // first byte that starts a pair
  uint32_t not_lead;  // a byte from lead_min up that stays single (256: none)
  uint32_t text_add;  // added to a text-form code
  uint32_t file_type, table_type, uni2code_type, code2uni_type;
};
// With not_lead 256, which no byte equals, every byte from 0xA0 up starts a pair.
constexpr member kBig5{
    0xA0, 256, 0, BIG5_FILE_TYPE, BIG5_TABLE_TYPE, BIG5_UNI2CODE_TYPE, BIG5_CODE2UNI_TYPE};
// Text files give the code without the high bits: 0x3021 + 0x8080 = 0xB0A1, the pair as it appears
// in GB text. Byte 0xA0 stays single although it lies above lead_min.
constexpr member kGb{
    0x81, 0xA0, 0x8080, GB_FILE_TYPE, GB_TABLE_TYPE, GB_UNI2CODE_TYPE, GB_CODE2UNI_TYPE};
// The stand-alone functions at the end of the file are defined for big5 and gb, so the type
// numbers here are not used.
constexpr member kKsc{0x81, 0xA0, 0, 0, 0, 0, 0};

// One entry for each 16-bit value, so in a table of this size any code or unit is a valid index.
constexpr uint32_t kEntries = 65536;

// Also releases tables whose construction stopped halfway, through tab_own. For heap tables only:
// in a wrapped table the two arrays belong to the image.
void free_tab(cjk_code_tab* t) {
  if (!t) return;
  mem_free(t->uni_to_code);
  mem_free(t->code_to_uni);
  mem_free(t);
}
using tab_own = std::unique_ptr<cjk_code_tab, free_fn<free_tab>>;

cjk_code_tab* new_tab(uint32_t n) {
  auto* t = static_cast<cjk_code_tab*>(mem_calloc(sizeof(cjk_code_tab)));
  if (!t) return nullptr;
  tab_own own(t);
  t->count = n;
  // Widening first avoids a 32-bit overflow: 4 * 0x40000000 would become 0. The extra entry keeps
  // the request above zero bytes when n is 0.
  t->uni_to_code = static_cast<uint32_t*>(mem_calloc(4 * static_cast<uint64_t>(n) + 4));
  t->code_to_uni = static_cast<uint16_t*>(mem_calloc(2 * static_cast<uint64_t>(n) + 2));
  if (!t->uni_to_code || !t->code_to_uni) return nullptr;
  return own.release();
}

// Accepts capital letters only, unlike many hex readers; read_text skips a line whose digits are
// in lower case.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Reads exactly four characters, which the caller must know to exist. On false, *v holds a partial
// value that must not be used.
bool hex4(const char* s, uint32_t* v) {
  *v = 0;
  for (int i = 0; i < 4; i++) {
    int d = hex_digit(s[i]);
    if (d < 0) return false;
    *v = *v * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

cjk_code_tab* read_text(FILE* f, const member& m) {
  tab_own t(new_tab(kEntries));
  if (!t) return nullptr;
  for (uint32_t i = 0; i < kEntries; i++) {
    // Starts as the identity, so codes that the file doesn't mention, such as 0x41, convert to
    // themselves in both directions.
    t->uni_to_code[i] = i;
    t->code_to_uni[i] = static_cast<uint16_t>(i);
  }
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    // Code in columns 1-6 ("0x" and four digits), one separator, unit in
    // columns 8-13; lines outside this form are skipped.
    if (std::strlen(line) < 13 || line[0] != '0' || line[1] != 'x' || line[7] != '0' ||
        line[8] != 'x')
      continue;
    uint32_t code, unit;
    // Both fields are parsed before either table changes, so a line with one bad field has no
    // effect.
    if (!hex4(line + 2, &code) || !hex4(line + 9, &unit)) continue;
    // The mask keeps the sum within 16 bits and so within the table.
    code = (code + m.text_add) & 0xFFFF;
    // The two directions are set separately. If two codes name the same unit, both convert to it,
    // and the unit converts back to the code on the later line.
    t->code_to_uni[code] = static_cast<uint16_t>(unit);
    t->uni_to_code[unit] = code;
  }
  return t.release();
}

// The form has no header and a fixed size, 65536 pairs of 8 bytes or 524288 bytes. A shorter table
// is filled up with zeros, so its own count isn't kept.
int write_pairs(FILE* f, const cjk_code_tab* t) {
  for (uint32_t i = 0; i < kEntries; i++) {
    write_u32(f, i < t->count ? t->code_to_uni[i] : 0);
    write_u32(f, i < t->count ? t->uni_to_code[i] : 0);
  }
  return !std::ferror(f);
}

cjk_code_tab* read_pairs(FILE* f) {
  stream_reader r = make_stream_reader(f);
  tab_own t(new_tab(kEntries));
  if (!t) return nullptr;
  // Holds 4096 pairs, so the file is read in 16 blocks.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[8 * 4096]);
  for (uint32_t i = 0; i < kEntries; i += 4096) {
    if (!sr_read_bytes(&r, buf.get(), 8 * 4096)) {
      // The number in the message is the index of the first pair in the block that couldn't be
      // read, for instance 4096 when the second block is short.
      P_THROWF(MV_ERROR, "Incorrect file type (%u)\n", i);  // pair form cut short
      return nullptr;
    }
    for (uint32_t j = 0; j < 4096; j++) {
      // Stored in 32 bits but kept in 16. The order of the two words must match write_pairs.
      t->code_to_uni[i + j] = static_cast<uint16_t>(load_u32(buf.get() + 8 * j));
      t->uni_to_code[i + j] = load_u32(buf.get() + 8 * j + 4);
    }
  }
  return t.release();
}

inline uint16_t code_to_uni(const cjk_code_tab* t, uint32_t code) {
  // U+FFFD is the Unicode replacement character. Tables may have fewer than 65536 entries, so the
  // bound is needed even for 16-bit codes.
  return code < t->count ? t->code_to_uni[code] : 0xFFFD;
}
inline uint32_t uni_to_code(const cjk_code_tab* t, uint32_t unit) {
  return unit < t->count ? t->uni_to_code[unit] : '?';
}

// Length 0 means that text ends at its NUL. Conversion goes from left to right: the bytes A4 40 41
// in Big5 are looked up as 0xA440 and 0x41 and give two units.
int to_ustring(d_ustring* out, const char* text, uint32_t length, const cjk_code_tab* t,
               const member& m) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint64_t n = length > 0 ? length : std::strlen(text);
  if (out->capacity > 0) clear_d_ustring(out);
  // Each byte yields at most one unit, so n units and a terminator always suffice. The first test
  // keeps that size within the 32-bit capacity.
  if (n + 1 >= UINT32_MAX ||
      (out->capacity < n + 1 && !resize_d_ustring(out, static_cast<uint32_t>(n + 1))))
    return 0;
  uint16_t* o = out->buf;
  uint32_t k = 0;
  for (uint64_t i = 0; i < n;) {
    uint32_t b = p[i];
    if (b >= m.lead_min && b != m.not_lead) {
      if (i + 1 >= n) break;  // a lead byte that ends the input is dropped
      // The second byte isn't range-checked; a pair the table doesn't know gives whatever the
      // table holds for it.
      o[k++] = code_to_uni(t, (b << 8) | p[i + 1]);
      i += 2;
    } else {
      // Single bytes go through the table too, so a table may map them to something other than
      // themselves.
      o[k++] = code_to_uni(t, b);
      i++;
    }
  }
  o[k] = 0;
  out->length = k;
  return 1;
}

int from_ustring(d_string* out, const uint16_t* units, uint32_t count, const cjk_code_tab* t) {
  uint64_t n = count;
  // Count 0 asks for the length to be found from the terminator. With an explicit count, zero
  // units inside the text are converted like others.
  if (n == 0)
    while (units[n]) n++;
  if (out->capacity > 0) clear_d_string(out);
  // Room for two bytes per unit and the closing NUL.
  if (out->capacity < 2 * n + 1 && !resize_d_string(out, 2 * n + 1)) return 0;
  uint8_t* o = reinterpret_cast<uint8_t*>(out->buf);
  uint64_t k = 0;
  for (uint64_t i = 0; i < n; i++) {
    // Units are looked up one by one, so the halves of a surrogate pair are converted separately.
    uint32_t v = uni_to_code(t, units[i]);
    // A code above 255 takes two bytes with the high one first: 0xA440 becomes A4 40, while 0x41
    // stays one byte.
    if (v > 255) o[k++] = static_cast<uint8_t>(v >> 8);
    o[k++] = static_cast<uint8_t>(v);
  }
  o[k] = 0;
  out->length = k;
  return 1;
}

// Reads one character as a number, or gives -1 at the end of the file. The first byte read decides
// whether a pair follows, whatever the order; the order only says which byte becomes the high one.
int getc_member(FILE* f, int order, const member& m) {
  int a = std::fgetc(f);
  if (a == EOF) return -1;
  if (static_cast<uint32_t>(a) < m.lead_min || static_cast<uint32_t>(a) == m.not_lead) return a;
  int b = std::fgetc(f);
  // A lead byte with nothing after it has been consumed and is reported as the end of the file.
  if (b == EOF) return -1;
  // The bytes A4 40 give 0xA440 with order 0 and 0x40A4 with any other order.
  return order == 0 ? a * 256 + b : b * 256 + a;
}

// Counterpart of getc_member: with the same order, 0xA440 or 0x40A4 goes out as A4 40 again.
// Returns the value, or -1 if a byte couldn't be written.
int putc_any(FILE* f, int value, int order) {
  if (value >= 256) {
    int first = order == 0 ? (value >> 8) & 0xFF : value & 0xFF;
    int second = order == 0 ? value & 0xFF : (value >> 8) & 0xFF;
    if (std::fputc(first, f) == EOF || std::fputc(second, f) == EOF) return -1;
  } else if (std::fputc(value, f) == EOF) {
    return -1;
  }
  return value;
}

// ---- stand-alone form ----

int write_u2c(FILE* f, const uint32_t* a, uint32_t n, const member& m) {
  // Type and version precede the array but the entry count does not, so a reader has to be given
  // the same n.
  write_u32(f, m.uni2code_type);
  write_u32(f, 1);
  for (uint32_t i = 0; i < n; i++) write_u32(f, a[i]);
  return !std::ferror(f);
}
int write_c2u(FILE* f, const uint16_t* a, uint32_t n, const member& m) {
  write_u32(f, m.code2uni_type);
  write_u32(f, 1);
  for (uint32_t i = 0; i < n; i++) write_u16(f, a[i]);
  return !std::ferror(f);
}

// Reads a (type, version 1) header; a header cut short is refused like a
// wrong one.
bool check_header(stream_reader* r, uint32_t want_type, const char* bad_type_format) {
  uint32_t version = 0;
  return read_typed_header(r, want_type, 1, 1, &version, bad_type_format) != 0;
}

// Starts at the array's own header. Every failure after the header check is reported with the
// expected type number.
uint32_t* read_u2c(stream_reader* r, uint32_t n, const member& m) {
  if (!check_header(r, m.uni2code_type, "Incorrect file type (%u)\n")) return nullptr;
  // Compares n with what the stream can still supply before allocating, so a wrong count can't
  // cause a huge request.
  if (!sr_check_count(r, n, 4)) {
    P_THROWF(MV_ERROR, "Incorrect file type (%u)\n", m.uni2code_type);
    return nullptr;
  }
  // The spare entry keeps the size above zero for n = 0, so null means only that the allocation
  // failed.
  auto* a = static_cast<uint32_t*>(mem_alloc(4 * static_cast<uint64_t>(n) + 4));
  if (!a) return nullptr;
  if (!sr_read_u32_array(r, a, n)) {
    mem_free(a);
    P_THROWF(MV_ERROR, "Incorrect file type (%u)\n", m.uni2code_type);
    return nullptr;
  }
  return a;
}

uint16_t* read_c2u(stream_reader* r, uint32_t n, const member& m) {
  if (!check_header(r, m.code2uni_type, "Incorrect file type (%u)\n")) return nullptr;
  if (!sr_check_count(r, n, 2)) {
    P_THROWF(MV_ERROR, "Incorrect file type (%u)\n", m.code2uni_type);
    return nullptr;
  }
  auto* a = static_cast<uint16_t*>(mem_alloc(2 * static_cast<uint64_t>(n) + 2));
  if (!a) return nullptr;
  if (!sr_read_u16_array(r, a, n)) {
    // The array isn't attached to any table yet, so it has to be released here.
    mem_free(a);
    P_THROWF(MV_ERROR, "Incorrect file type (%u)\n", m.code2uni_type);
    return nullptr;
  }
  return a;
}

// For an array that stands alone in a stream; read_standalone uses the other overload so that both
// arrays share one reader.
uint32_t* read_u2c(FILE* f, uint32_t n, const member& m) {
  stream_reader r = make_stream_reader(f);
  return read_u2c(&r, n, m);
}

uint16_t* read_c2u(FILE* f, uint32_t n, const member& m) {
  stream_reader r = make_stream_reader(f);
  return read_c2u(&r, n, m);
}

// Five 32-bit words come first, then each array with its own 8-byte header. That makes 36 + 6 *
// count bytes, or 393252 for a full table.
int write_standalone(FILE* f, const cjk_code_tab* t, const member& m) {
  write_u32(f, m.file_type);
  write_u32(f, 1);
  write_u32(f, m.table_type);
  write_u32(f, 1);
  write_u32(f, t->count);
  int ok = write_u2c(f, t->uni_to_code, t->count, m);
  // The second array is written even if the first failed, and the result is 1 only when both
  // succeeded.
  ok &= write_c2u(f, t->code_to_uni, t->count, m);
  return ok;
}

cjk_code_tab* read_standalone(FILE* f, const member& m) {
  stream_reader r = make_stream_reader(f);
  if (!check_header(&r, m.file_type, "Incorrect file type (%u)\n")) return nullptr;
  // The inner header has its own message format, which tells a wrong table type from a wrong file
  // type.
  if (!check_header(&r, m.table_type, "Unknown file type (%u)\n")) return nullptr;
  uint32_t n = 0;
  // Each entry needs 6 bytes of array data plus the two array headers.
  if (!sr_read_u32(&r, &n) || !sr_check_count(&r, n, 6) ||
      sr_remaining(&r) - 6 * uint64_t{n} < 16) {
    // For 65536 entries at least 393232 bytes must remain: 393216 of data and two headers of 8.
    P_THROWF(MV_ERROR, "Incorrect file type (%u)\n", m.table_type);
    return nullptr;
  }
  // new_tab isn't used because the array readers allocate their own memory. The zeroed record lets
  // tab_own free it with either array still null.
  auto* t = static_cast<cjk_code_tab*>(mem_calloc(sizeof(cjk_code_tab)));
  if (!t) return nullptr;
  tab_own own(t);
  t->count = n;
  // The arrays must be read in the order write_standalone wrote them, as each check expects its
  // own type.
  t->uni_to_code = read_u2c(&r, n, m);
  if (!t->uni_to_code) return nullptr;
  t->code_to_uni = read_c2u(&r, n, m);
  if (!t->code_to_uni) return nullptr;
  return own.release();
}

// ---- images ----

uint64_t image_size(const cjk_code_tab* t) {
  // Must agree with image_copy, part by part. A full table needs 262144 and 131072 bytes for its
  // arrays besides the record.
  uint64_t n = align8(sizeof(cjk_code_tab));
  if (t->uni_to_code) n += align8(4 * static_cast<uint64_t>(t->count));
  if (t->code_to_uni) n += align8(2 * static_cast<uint64_t>(t->count));
  return n;
}

uint64_t image_copy(void* buffer, const cjk_code_tab* t) {
  char* b = static_cast<char*>(buffer);
  cjk_code_tab rec = *t;
  // Readers subtract this address from the stored pointers, which are also addresses in this
  // buffer.
  rec.image_base = reinterpret_cast<uintptr_t>(b);
  uint64_t off = align8(sizeof rec);
  if (t->uni_to_code) {
    std::memcpy(b + off, t->uni_to_code, 4 * static_cast<uint64_t>(t->count));
    rec.uni_to_code = reinterpret_cast<uint32_t*>(b + off);
    off += align8(4 * static_cast<uint64_t>(t->count));
  }
  if (t->code_to_uni) {
    std::memcpy(b + off, t->code_to_uni, 2 * static_cast<uint64_t>(t->count));
    rec.code_to_uni = reinterpret_cast<uint16_t*>(b + off);
    off += align8(2 * static_cast<uint64_t>(t->count));
  }
  // Written last, because the pointers in rec are settled only after both arrays have been placed.
  std::memcpy(b, &rec, sizeof rec);
  return off;
}

// Writes the record, then the arrays, then patches the two pointers with file offsets. Returns the
// length, or 0 on failure.
uint64_t image_write(FILE* f, const cjk_code_tab* t) {
  long start = std::ftell(f);
  // The offsets are padded relative to the file, so the start must be 8-aligned for the record and
  // arrays to be aligned when mapped.
  if (start < 0 || start % 8 != 0 || start > INT32_MAX) return 0;
  cjk_code_tab rec = *t;
  rec.image_base = 0;
  rec.uni_to_code = nullptr;
  rec.code_to_uni = nullptr;
  if (std::fwrite(&rec, sizeof rec, 1, f) != 1) return 0;
  pad_file_align8(f);
  uint64_t u2c = 0, c2u = 0;
  if (t->uni_to_code) {
    u2c = static_cast<uint64_t>(std::ftell(f));
    // The result isn't tested here; a stream error remains set and is picked up by ferror at the
    // end.
    fwrite_big(t->uni_to_code, 4, t->count, f);
    pad_file_align8(f);
  }
  if (t->code_to_uni) {
    c2u = static_cast<uint64_t>(std::ftell(f));
    fwrite_big(t->code_to_uni, 2, t->count, f);
    pad_file_align8(f);
  }
  long end = std::ftell(f);
  if (end < 0 || end > INT32_MAX) return 0;
  // 48 and 56 are the places of uni_to_code and code_to_uni in the record and must follow any
  // change to its layout.
  write_u64_at(f, static_cast<uint32_t>(start) + 48, u2c);
  write_u64_at(f, static_cast<uint32_t>(start) + 56, c2u);
  return std::ferror(f) ? 0 : static_cast<uint64_t>(end - start);
}

// Copies the record out of the image, checks both arrays against the image's bounds and points the
// copy at them. The arrays stay in the image, which must outlive the table.
cjk_code_tab* image_wrap(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(cjk_code_tab), 8)) return image_refuse(), nullptr;
  cjk_code_tab rec;
  std::memcpy(&rec, image, sizeof rec);
  const void* u2c;
  const void* c2u;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.uni_to_code), rec.count, 4, 4, &u2c) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.code_to_uni), rec.count, 2, 2, &c2u) ||
      !u2c || !c2u)  // both arrays are needed by every lookup
    return image_refuse(), nullptr;
  auto* t = static_cast<cjk_code_tab*>(pool ? plmr_alloc(pool, sizeof(cjk_code_tab))
                                            : mem_alloc(sizeof(cjk_code_tab)));
  if (!t) return nullptr;
  *t = rec;
  t->marker = -1;
  // Tells free_mapped whether the record must be freed by itself or goes with a pool.
  t->heap_wrapper = pool ? 0 : 1;
  t->uni_to_code = const_cast<uint32_t*>(static_cast<const uint32_t*>(u2c));
  t->code_to_uni = const_cast<uint16_t*>(static_cast<const uint16_t*>(c2u));
  // Stored values of the written object mean nothing here; map_file and map_file_own_pool set them
  // afterwards.
  t->view = nullptr;
  t->view_length = 0;
  t->pool = nullptr;
  return t;
}

int create_file(const cjk_code_tab* t, const char* path, uint64_t* size_out) {
  uint64_t size = image_size(t);
  if (size_out) *size_out = size;
  // No spare word is needed, since image_size adds up multiples of 8.
  std::unique_ptr<uint64_t[]> buf(new (std::nothrow) uint64_t[size / 8]());
  if (!buf) return 0;
  uint64_t used = image_copy(buf.get(), t);
  return save_image_buffer(path, buf.get(), used);
}

int create_direct(const cjk_code_tab* t, const char* path) {
  FILE* f = std::fopen(path, "w+b");
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  uint64_t n = image_write(f, t);
  // A failure while flushing on close turns the result into 0 as well.
  if (fclose_file(f) != 0) n = 0;
  return n != 0;
}

// With a null pool the record comes from the heap and free_mapped releases it, unlike the chmap's
// version, which makes a pool.
cjk_code_tab* map_file(const char* path, plmr* pool) {
  uint64_t len;
  void* view = map_image_file(path, &len);
  if (!view) return nullptr;
  // Bytes 8 to 15 of the record hold image_base, put together here from two 32-bit halves. A
  // shorter file gets 0 and is then refused by image_wrap for its length.
  uint64_t base = len >= 16
                      ? load_u32(static_cast<char*>(view) + 8) |
                            (static_cast<uint64_t>(load_u32(static_cast<char*>(view) + 12)) << 32)
                      : 0;
  image_reloc r = make_image_reloc(view, len, base);
  cjk_code_tab* t = image_wrap(view, &r, pool);
  if (!t) {
    munmap_file(view, len);
    return nullptr;
  }
  t->view = view;
  t->view_length = len;
  return t;
}

cjk_code_tab* map_file_own_pool(const char* path) {
  plmr* pool = new_plmr(65536);
  if (!pool) return nullptr;
  cjk_code_tab* t = map_file(path, pool);
  if (!t) {
    free_plmr(pool);
    return nullptr;
  }
  // Set only for a pool made here, since free_mapped frees whatever pool it finds in the table.
  t->pool = pool;
  return t;
}

void free_mapped(cjk_code_tab* t) {
  if (!t) return;
  if (t->view) unmap_image(t->view, t->view_length);
  // Both values are read before anything is freed, because the record lies either on the heap or
  // inside the pool. A table in a caller's pool has neither mark, so only its view is unmapped.
  plmr* pool = t->pool;
  bool heap = t->heap_wrapper != 0;
  if (heap) mem_free(t);
  if (pool) free_plmr(pool);
}

// Turns the common table into the encoding's own type. These types must add no data members,
// because the memory was allocated with the size of cjk_code_tab.
template <class T>
T* as(cjk_code_tab* t) {
  return static_cast<T*>(t);
}

}  // namespace

// Gives each encoding its own typed set of names over the shared functions. M matters only for
// reading text files, splitting bytes into characters and getc; the other functions work alike for
// all three. Lookup arguments are swapped on the way: big5_to_uni(code, t) calls code_to_uni(t,
// code).
#define MV_CJK_TAB_DEFINE(X, M)                                                                   \
  X##_tab* new_##X##_tab(uint32_t n) { return as<X##_tab>(new_tab(n)); }                          \
  X##_tab* read_text_##X##_tab(FILE* f) { return as<X##_tab>(read_text(f, M)); }                  \
  int write_##X##_tab(FILE* f, const X##_tab* t) { return write_pairs(f, t); }                    \
  X##_tab* read_##X##_tab(FILE* f) { return as<X##_tab>(read_pairs(f)); }                         \
  void free_##X##_tab(X##_tab* t) { free_tab(t); }                                                \
  uint32_t X##_to_uni(uint32_t code, const X##_tab* t) { return code_to_uni(t, code); }           \
  uint32_t uni_to_##X(uint32_t unit, const X##_tab* t) { return uni_to_code(t, unit); }           \
  int X##_to_ustring(d_ustring* out, const char* bytes, uint32_t length, const X##_tab* t) {      \
    return to_ustring(out, bytes, length, t, M);                                                  \
  }                                                                                               \
  int ustring_to_##X(d_string* out, const uint16_t* units, const X##_tab* t) {                    \
    return from_ustring(out, units, 0, t);                                                        \
  }                                                                                               \
  int ustring_to_##X##_with_len(d_string* out, const uint16_t* units, uint32_t count,             \
                                const X##_tab* t) {                                               \
    return from_ustring(out, units, count, t);                                                    \
  }                                                                                               \
  int getc_##X(FILE* f, int order) { return getc_member(f, order, M); }                           \
  int putc_##X(FILE* f, int value, int order) { return putc_any(f, value, order); }               \
  uint64_t size_##X##_tab_image(const X##_tab* t) { return image_size(t); }                       \
  uint64_t copy_##X##_tab_image(void* buffer, const X##_tab* t) { return image_copy(buffer, t); } \
  uint64_t write_##X##_tab_image_direct(FILE* f, const X##_tab* t) { return image_write(f, t); }  \
  X##_tab* offset_pointers_##X##_tab(const void* image, const image_reloc* r) {                   \
    return as<X##_tab>(image_wrap(image, r, nullptr));                                            \
  }                                                                                               \
  X##_tab* offset_pointers_##X##_tab_with_plmr(const void* image, const image_reloc* r,           \
                                               plmr* pool) {                                      \
    return as<X##_tab>(image_wrap(image, r, pool));                                               \
  }                                                                                               \
  int create_mmapfile_##X##_tab(const X##_tab* t, const char* path, uint64_t* size_out) {         \
    return create_file(t, path, size_out);                                                        \
  }                                                                                               \
  int create_mmapfile_direct_##X##_tab(const X##_tab* t, const char* path) {                      \
    return create_direct(t, path);                                                                \
  }                                                                                               \
  X##_tab* get_mmap_##X##_tab_with_plmr(const char* path, plmr* pool) {                           \
    return as<X##_tab>(map_file(path, pool));                                                     \
  }                                                                                               \
  X##_tab* get_mmap_##X##_tab(const char* path) { return as<X##_tab>(map_file_own_pool(path)); }  \
  void free_mmap_##X##_tab(X##_tab* t) { free_mapped(t); }

// The semicolon is left out because the macro expands to complete function definitions.
MV_CJK_TAB_DEFINE(big5, kBig5)
MV_CJK_TAB_DEFINE(gb, kGb)
MV_CJK_TAB_DEFINE(ksc, kKsc)

int write_bin_c_big5_maptb(FILE* f, const big5_tab* t) { return write_standalone(f, t, kBig5); }
big5_tab* read_bin_c_big5_maptb(FILE* f) { return as<big5_tab>(read_standalone(f, kBig5)); }
// The array alone doesn't store its length, so n must be the count it was written with.
uint32_t* read_bin_c_uni2big5(FILE* f, uint32_t n) { return read_u2c(f, n, kBig5); }
uint16_t* read_bin_c_big52uni(FILE* f, uint32_t n) { return read_c2u(f, n, kBig5); }
int write_bin_c_uni2big5(FILE* f, const uint32_t* a, uint32_t n) {
  return write_u2c(f, a, n, kBig5);
}
int write_bin_c_big52uni(FILE* f, const uint16_t* a, uint32_t n) {
  return write_c2u(f, a, n, kBig5);
}
// Readers expect the GB type numbers, so a Big5 file given to read_bin_c_gb_maptb fails at the
// first header if the two file types differ.
int write_bin_c_gb_maptb(FILE* f, const gb_tab* t) { return write_standalone(f, t, kGb); }
gb_tab* read_bin_c_gb_maptb(FILE* f) { return as<gb_tab>(read_standalone(f, kGb)); }
uint32_t* read_bin_c_uni2gb(FILE* f, uint32_t n) { return read_u2c(f, n, kGb); }
uint16_t* read_bin_c_gb2uni(FILE* f, uint32_t n) { return read_c2u(f, n, kGb); }
int write_bin_c_uni2gb(FILE* f, const uint32_t* a, uint32_t n) { return write_u2c(f, a, n, kGb); }
int write_bin_c_gb2uni(FILE* f, const uint16_t* a, uint32_t n) { return write_c2u(f, a, n, kGb); }
