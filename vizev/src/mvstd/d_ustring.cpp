// Growable UTF-16 strings, UTF-16 stream readers and writers, and the
// d_ustring recycling pool.
#include "mvstd/d_ustring.h"

#include <cstring>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

// Counts units up to the first zero unit, so the input must be zero-terminated.
uint32_t unit_len(const uint16_t* u) {
  uint32_t n = 0;
  while (u[n]) n++;
  return n;
}

// Grows to at least n units (the caller has chosen n by its own rule).
bool ensure_units(d_ustring* s, uint64_t n) {
  // Nothing shrinks here: a request at or below the present capacity succeeds without touching the
  // buffer. The count is 64-bit so that callers can add or double without wrapping before the
  // limit check below.
  if (n <= s->capacity) return true;
  if (n > UINT32_MAX) {
    mem_throw(MV_MEMORY, "Unable to allocate a d_ustring of more than 4294967295 units");
    return false;
  }
  return resize_d_ustring(s, static_cast<uint32_t>(n)) == 1;
}

// Growth rule of set_char_d_ustring for index i.
bool grow_for_index(d_ustring* s, uint32_t i) {
  // Takes the larger of double the capacity and i + 1. With capacity 100, index 100 grows to 200,
  // while index 500 grows to 501.
  if (i < s->capacity) return true;
  uint64_t twice = 2 * static_cast<uint64_t>(s->capacity);
  uint64_t need = static_cast<uint64_t>(i) + 1;
  return ensure_units(s, twice > need ? twice : need);
}

}  // namespace

d_ustring* new_d_ustring(uint32_t n) {
  // At least one unit is kept, because clear_d_ustring writes buf[0] unconditionally and doubling
  // a capacity of 0 would never grow.
  if (n == 0) n = 1;
  d_ustring* s = static_cast<d_ustring*>(mem_alloc(sizeof(d_ustring)));
  if (!s) return nullptr;
  s->buf = static_cast<uint16_t*>(mem_calloc(static_cast<uint64_t>(n) * 2));
  if (!s->buf) {
    mem_free(s);
    return nullptr;
  }
  s->valid = 1;
  s->length = 0;
  s->capacity = n;
  return s;
}

void free_d_ustring(d_ustring* s) {
  if (!s) return;
  mem_free(s->buf);
  mem_free(s);
}

uint16_t* get_d_ustring(const d_ustring* s) { return s->buf; }
uint32_t length_d_ustring(const d_ustring* s) { return s->length; }
uint16_t char_at_d_ustring(const d_ustring* s, uint32_t i) {
  return i < s->capacity ? s->buf[i] : 0;
}

void clear_d_ustring(d_ustring* s) {
  s->length = 0;
  s->buf[0] = 0;
}

int resize_d_ustring(d_ustring* s, uint32_t n) {
  if (s->capacity >= n) return 1;
  // The new block is obtained before the old one is freed, so a failed allocation leaves the
  // string as it was. After success, pointers previously taken from get_d_ustring are stale.
  uint16_t* b = static_cast<uint16_t*>(mem_calloc(static_cast<uint64_t>(n) * 2));
  if (!b) return 0;
  std::memcpy(b, s->buf, static_cast<size_t>(s->capacity) * 2);
  mem_free(s->buf);
  s->buf = b;
  s->capacity = n;
  return 1;
}

int reserve_d_ustring(d_ustring* s, uint32_t n) {
  if (s->capacity >= n) return 1;
  // The extra 1000 units are added only when growth is needed: at capacity 100, asking for 101
  // gives 1101, so repeated small appends seldom reallocate.
  return ensure_units(s, static_cast<uint64_t>(n) + 1000) ? 1 : 0;
}

int reserve_more_d_ustring(d_ustring* s, uint32_t n) {
  uint64_t want = static_cast<uint64_t>(s->length) + n;
  if (want > UINT32_MAX)
    return mem_throw(MV_MEMORY, "Unable to allocate a d_ustring of more than 4294967295 units"), 0;
  return reserve_d_ustring(s, static_cast<uint32_t>(want));
}

int grow_d_ustring(d_ustring* s, uint32_t n) {
  return ensure_units(s, static_cast<uint64_t>(s->capacity) + n) ? 1 : 0;
}

int double_d_ustring(d_ustring* s) {
  return ensure_units(s, 2 * static_cast<uint64_t>(s->capacity)) ? 1 : 0;
}

uint16_t* set_char_d_ustring(d_ustring* s, uint32_t i, uint16_t u) {
  if (!s->valid) return nullptr;
  if (!grow_for_index(s, i)) return nullptr;
  s->buf[i] = u;
  // The length becomes the index, not index + 1, and never drops. Storing two characters at 0 and
  // 1 leaves length 1; storing the terminator at 2 then makes it 2. Callers that build text this
  // way must therefore finish with a zero.
  if (i > s->length) s->length = i;
  return s->buf + i;
}

uint32_t add_char_d_ustring(d_ustring* s, uint16_t u) {
  // Keeps room for both the new unit and the terminator: at capacity 100 and length 99 the buffer
  // doubles to 200 first. On failure the unchanged length is returned, which is how a caller can
  // tell that nothing was added.
  if (s->length + 1 >= s->capacity && !double_d_ustring(s)) return s->length;
  s->buf[s->length++] = u;
  s->buf[s->length] = 0;
  return s->length;
}

int copy_d_ustring(d_ustring* s, const uint16_t* src) {
  uint32_t n = unit_len(src);
  if (!ensure_units(s, static_cast<uint64_t>(n) + 1)) return 0;
  // The source may lie inside this string's own buffer: its text and terminator then already fit,
  // so no reallocation occurs, and memmove copes with the overlap.
  std::memmove(s->buf, src, (static_cast<size_t>(n) + 1) * 2);
  s->length = n;
  return 1;
}

int cat_d_ustring(d_ustring* s, const uint16_t* src) {
  uint32_t n = unit_len(src);
  uint64_t need = static_cast<uint64_t>(s->length) + n + 2;
  if (need > UINT32_MAX || !reserve_d_ustring(s, static_cast<uint32_t>(need))) return 0;
  std::memmove(s->buf + s->length, src, (static_cast<size_t>(n) + 1) * 2);
  s->length += n;
  return 1;
}

void copy_bytes_d_ustring(d_ustring* s, const char* bytes) {
  if (!s->valid) return;
  uint32_t i = 0;
  for (; bytes[i]; i++)
    if (!set_char_d_ustring(s, i, static_cast<unsigned char>(bytes[i]))) return;
  set_char_d_ustring(s, i, 0);
}

void cat_bytes_d_ustring(d_ustring* s, const char* bytes) {
  // The cast stops sign extension where char is signed: byte 0xE9 becomes unit 0x00E9, not 0xFFE9.
  for (; *bytes; bytes++) add_char_d_ustring(s, static_cast<unsigned char>(*bytes));
}

// The source must be a different string, since units are overwritten before they are read:
// reversing "abc" onto itself would give "cbc".
uint32_t reverse_copy_d_ustring(d_ustring* s, const d_ustring* src) {
  if (!s->valid) return 0;
  const uint32_t n = src->length;
  for (uint32_t k = 0; k < n; k++)
    if (!set_char_d_ustring(s, k, src->buf[n - 1 - k])) return s->length;
  set_char_d_ustring(s, n, 0);
  return s->length;
}

int write_d_ustring(FILE* fp, const d_ustring* s) {
  write_u32(fp, s->capacity);
  write_u32(fp, s->length);
  // The whole capacity is stored, not just the text, low byte first; read_d_ustring expects
  // exactly that many units.
  for (uint32_t k = 0; k < s->capacity; k++) {
    unsigned char b[2] = {static_cast<unsigned char>(s->buf[k] & 0xFF),
                          static_cast<unsigned char>(s->buf[k] >> 8)};
    if (std::fwrite(b, 1, 2, fp) != 2) return 0;
  }
  return ferror(fp) ? 0 : 1;
}

d_ustring* read_d_ustring(FILE* fp) {
  stream_reader r = make_stream_reader(fp);
  uint32_t capacity = 0;
  uint32_t length = 0;
  if (!sr_read_u32(&r, &capacity) || !sr_read_u32(&r, &length)) return nullptr;
  // A length below the capacity leaves a unit for the terminator.
  if (capacity == 0 || length >= capacity) return nullptr;
  // A stream of known size must still hold the units.
  if (r.known_size && !sr_check_count(&r, capacity, 2)) return nullptr;
  // Unknown sizes are read in chunks, so a bad count cannot allocate much.
  const uint32_t chunk = 1u << 16;
  d_ustring* s = new_d_ustring(capacity < chunk ? capacity : chunk);
  if (!s) return nullptr;
  uint32_t done = 0;
  while (done < capacity) {
    uint32_t n = capacity - done < chunk ? capacity - done : chunk;
    uint64_t twice = 2 * static_cast<uint64_t>(s->capacity);
    uint32_t want = twice > capacity ? capacity : static_cast<uint32_t>(twice);
    // For capacity 200000 the buffer goes 65536, 131072, 200000, each step taken only after the
    // preceding units were really read. The resize must stay the left operand of the || below, so
    // that s->buf is read after it may have moved.
    if (want < done + n) want = done + n;
    if ((done + n > s->capacity && !resize_d_ustring(s, want)) ||
        !sr_read_u16_array(&r, s->buf + done, n)) {
      free_d_ustring(s);
      return nullptr;
    }
    done += n;
  }
  if (!resize_d_ustring(s, capacity)) {
    free_d_ustring(s);
    return nullptr;
  }
  s->length = length;
  return s;
}

uint16_t fgetc_utf16(FILE* fp, int* order) {
  for (;;) {
    int b1 = std::fgetc(fp);
    // An odd byte left at the end is dropped and reported as the end.
    if (b1 == EOF) return UTF16_EOF;
    int b2 = std::fgetc(fp);
    if (b2 == EOF) return UTF16_EOF;
    uint16_t u = *order ? static_cast<uint16_t>(b1 | b2 << 8) : static_cast<uint16_t>(b2 | b1 << 8);
    // A byte order mark read the wrong way round flips the caller's order and is skipped. With
    // order 0, bytes FF FE give 0xFFFE, order becomes 1, and 41 00 then reads as 0x0041.
    if (u == 0xFFFE) {
      *order = *order ? 0 : 1;
      continue;
    }
    if (u == 0xFEFF) continue;
    return u;
  }
}

int fgets_d_ustring(d_ustring* s, FILE* fp, int* order, int skip_newlines) {
  s->length = 0;
  s->buf[0] = 0;
  // A stream in error reads nothing more: a loop over its lines ends as at
  // the end instead of getting empty lines forever.
  const int at_end = std::feof(fp) || std::ferror(fp) ? 1 : 0;
  uint16_t u = fgetc_utf16(fp, order);
  if (skip_newlines)
    while (u == 13 || u == 10) u = fgetc_utf16(fp, order);
  // Either newline unit ends a line. Without skip_newlines, "a", CR, LF, "b" comes back as three
  // lines: "a" with CR, LF alone, then "b".
  while (u != 13 && u != 10 && u != UTF16_EOF) {
    add_char_d_ustring(s, u);
    u = fgetc_utf16(fp, order);
  }
  if (!skip_newlines && (u == 13 || u == 10)) add_char_d_ustring(s, u);
  // This zero is counted in the length, so a line "ab" without a stored newline has length 3.
  add_char_d_ustring(s, 0);
  // The end state was sampled before reading, so the call that runs into the end still returns 1
  // with what it got, and the next one returns 0.
  return at_end ? 0 : 1;
}

int read_line_d_ustring(d_ustring* s, FILE* fp, int* order) {
  return fgets_d_ustring(s, fp, order, 1);
}

uint16_t fputc_utf16(uint16_t u, FILE* fp, int little_endian) {
  int first = little_endian ? (u & 0xFF) : (u >> 8);
  int second = little_endian ? (u >> 8) : (u & 0xFF);
  if (std::fputc(first, fp) == EOF) return UTF16_EOF;
  if (std::fputc(second, fp) == EOF) return UTF16_EOF;
  return u;
}

uint32_t fput_d_ustring(const d_ustring* s, FILE* fp, int little_endian) {
  uint32_t k = 0;
  // Stops at the first zero unit, or at the capacity if there is none. The result counts only
  // units written completely.
  for (; k < s->capacity && s->buf[k]; k++) {
    int first = little_endian ? (s->buf[k] & 0xFF) : (s->buf[k] >> 8);
    if (std::fputc(first, fp) == EOF) break;
    int second = little_endian ? (s->buf[k] >> 8) : (s->buf[k] & 0xFF);
    if (std::fputc(second, fp) == EOF) break;
  }
  return k;
}

uint32_t utf16_to_int(const uint16_t* units) {
  uint32_t v = 0;
  for (; *units; units++) {
    unsigned b = *units & 0xFF;
    if (b < '0' || b > '9') break;
    // "12a" gives 12 and text without a leading digit gives 0; values beyond 32 bits wrap.
    v = 10 * v + (b - '0');
  }
  return v;
}

d_ustring_pool* new_d_ustring_pool() {
  d_ustring_pool* p = static_cast<d_ustring_pool*>(mem_calloc(sizeof(d_ustring_pool)));
  if (!p) return nullptr;
  p->items = new_d_ptr(20);
  // A null in_use stands for failure of either allocation, so one check below covers both.
  p->in_use = p->items ? new_d_string(20) : nullptr;
  if (!p->in_use) {
    if (p->items) free_d_ptr(p->items);
    mem_free(p);
    return nullptr;
  }
  return p;
}

d_ustring* get_d_ustring_from_pool(d_ustring_pool* p) {
  for (uint32_t i = 0; i < p->count; i++) {
    if (p->in_use->buf[i] == 0) {
      // A recycled string keeps its earlier text, length and capacity; a caller wanting an empty
      // one must clear it.
      p->in_use->buf[i] = 1;
      return static_cast<d_ustring*>(p->items->data[i]);
    }
  }
  d_ustring* s = new_d_ustring(100);
  if (!s) return nullptr;
  // items and in_use are parallel arrays. The count rises only after both are set, so if the
  // second store fails, the freed pointer left in items lies beyond the count and is never looked
  // at.
  if (!set_d_ptr(p->items, p->count, s) || !set_char_d_string(p->in_use, p->count, 1)) {
    free_d_ustring(s);
    return nullptr;
  }
  p->count++;
  return s;
}

uint32_t put_back_d_ustring_to_pool(d_ustring_pool* p, d_ustring* s) {
  for (uint32_t i = 0; i < p->count; i++) {
    // Matching is by address and only among strings marked in use; an unmatched pointer changes
    // nothing.
    if (p->in_use->buf[i] && p->items->data[i] == s) {
      p->in_use->buf[i] = 0;
      return i + 1;
    }
  }
  return p->count;
}

void free_d_ustring_pool(d_ustring_pool* p, int32_t owner) {
  if (!p) return;
  if (p->refcount < 2) {
    // Strings still handed out are freed as well, so no holder may use one afterwards.
    for (uint32_t i = 0; i < p->count; i++)
      free_d_ustring(static_cast<d_ustring*>(p->items->data[i]));
    free_d_ptr(p->items);
    free_d_string(p->in_use);
    mem_free(p);
  } else if (owner == p->owner) {
    ref_drop(p->refcount);
  }
}
