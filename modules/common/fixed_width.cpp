#include "fixed_width.h"

#include <cstdarg>
#include <cstring>

namespace {

// The helpers of NUL-terminated strings and of plain runs come in a byte
// form and a 16-bit form that differ only in their unit; each is written
// once here. Units compare as unsigned; the byte forms use the C library.

template <typename Unit>
uint64_t units_before_nul(const Unit* text) {
  if (!text) return 0;
  if constexpr (sizeof(Unit) == 1) {
    return strlen(reinterpret_cast<const char*>(text));
  } else {
    uint64_t n = 0;
    while (text[n]) ++n;
    return n;
  }
}

template <typename Unit>
void copy_with_nul(const Unit* source, Unit* destination) {
  if (!destination) return;
  if (!source) {
    destination[0] = 0;
    return;
  }
  memmove(destination, source, (units_before_nul(source) + 1) * sizeof(Unit));
}

template <typename Unit>
int32_t all_equal(Unit v, const Unit* data, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if (data[i] != v) return 0;
  return 1;
}

template <typename Unit>
int32_t fill_units(Unit* buffer, Unit v, uint64_t n) {
  if (!buffer || !n) return -1;
  if constexpr (sizeof(Unit) == 1) {
    memset(buffer, static_cast<unsigned char>(v), n);
  } else {
    for (uint64_t i = 0; i < n; ++i) buffer[i] = v;
  }
  return -1;
}

template <typename Unit>
int32_t compare_units(const Unit* a, const Unit* b, uint64_t n) {
  static_assert(static_cast<Unit>(-1) > 0, "units compare as unsigned");
  if (n == 0) return 0;
  int r;
  if constexpr (sizeof(Unit) == 1) {
    r = memcmp(a, b, n);
  } else {
    r = 0;
    for (uint64_t i = 0; i < n && r == 0; ++i)
      if (a[i] != b[i]) r = a[i] < b[i] ? -1 : 1;
  }
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

template <typename Unit>
int32_t index_not(const Unit* data, int32_t n, Unit v) {
  if (!data || n <= 0) return -1;
  for (int32_t i = 0; i < n; ++i)
    if (data[i] != v) return i;
  return -1;
}

}  // namespace

int32_t bp_trimmed_length(const char* text, int32_t n) {
  if (!text || n <= 0) return 0;
  int32_t i = n;
  // Whole blocks of blanks first: a long field (a document text) is mostly
  // its padding.
  static constexpr char kBlankBlock[65] =
      "                                                                ";
  while (i >= 64 && memcmp(text + i - 64, kBlankBlock, 64) == 0) i -= 64;
  // Then whole words of blanks when the field is long.
  if (n >= 17) {
    constexpr uint64_t kBlanks = 0x2020202020202020ULL;
    while (i >= 8) {
      uint64_t w;
      memcpy(&w, text + i - 8, 8);
      if (w != kBlanks) break;
      i -= 8;
    }
  }
  while (i > 0 && text[i - 1] == ' ') --i;
  return i;
}

int32_t bp_trim_char(const char* text, int32_t n, char c) {
  if (!text || n <= 0) return 0;
  while (n > 0 && text[n - 1] == c) --n;
  return n;
}

void bp_copy(const char* source, int32_t source_length, char* destination, int32_t width) {
  if (width > 0) bp_copy_fill(source, source_length, destination, width);
}

int32_t bp_compare(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  if (!a || a_length < 0) a_length = 0;
  if (!b || b_length < 0) b_length = 0;
  int32_t n = a_length > b_length ? a_length : b_length;
  for (int32_t i = 0; i < n; ++i) {
    unsigned char x = i < a_length ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char y = i < b_length ? static_cast<unsigned char>(b[i]) : ' ';
    if (x != y) return x < y ? -(i + 1) : i + 1;
  }
  return 0;
}

int32_t bp_find_byte(const char* data, int32_t n, char c) {
  if (!data || n <= 0) return -1;
  const void* p = memchr(data, static_cast<unsigned char>(c), static_cast<size_t>(n));
  return p ? static_cast<int32_t>(static_cast<const char*>(p) - data) : -1;
}

int32_t bp_find(const char* data, int32_t n, const char* pattern, int32_t pattern_length) {
  if (!pattern) return 0;
  if (pattern_length < 0) pattern_length = static_cast<int32_t>(strlen(pattern));
  if (pattern_length == 0) return 0;
  if (!data || n <= 0 || pattern_length > n) return -1;
  for (int32_t i = 0; i + pattern_length <= n; ++i)
    if (memcmp(data + i, pattern, static_cast<size_t>(pattern_length)) == 0) return i;
  return -1;
}

int32_t bp_delete_chars(char* text, int32_t n, const char* set, int32_t set_length) {
  if (!text || n == 0) return 0;
  bool nul = n < 0;
  if (nul) n = static_cast<int32_t>(strlen(text));
  if (!set) set_length = 0;
  if (set_length < 0) set_length = static_cast<int32_t>(strlen(set));
  if (set_length == 0) return n;
  bool in_set[256] = {};
  for (int32_t i = 0; i < set_length; ++i) in_set[static_cast<unsigned char>(set[i])] = true;
  int32_t w = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!in_set[static_cast<unsigned char>(text[i])]) text[w++] = text[i];
  if (nul)
    text[w] = 0;
  else if (w < n)
    memset(text + w, ' ', static_cast<size_t>(n - w));
  return w;
}

int32_t bp_all_equal(char c, const char* data, int32_t n) {
  return n <= 0 ? 1 : all_equal(c, data, static_cast<uint64_t>(n));
}

int32_t bp_int_to_text(int32_t value, char* out) {
  char tmp[12];
  int32_t len = 0;
  int64_t v = value;
  bool neg = v < 0;
  uint64_t u = static_cast<uint64_t>(neg ? -v : v);
  do {
    tmp[len++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  int32_t k = 0;
  if (neg) out[k++] = '-';
  while (len) out[k++] = tmp[--len];
  return k;
}

uint32_t bp_int_to_field(int32_t value, char* field, int32_t width) {
  if (!field || width < 1) return 0x8000200D;
  char text[12];
  int32_t len = bp_int_to_text(value, text);
  if (len > width) {
    memset(field, '*', static_cast<size_t>(width));
    return 0x8000200D;
  }
  memset(field, ' ', static_cast<size_t>(width - len));
  memcpy(field + width - len, text, static_cast<size_t>(len));
  return 0;
}

uint64_t cstr_length(const char* text) { return units_before_nul(text); }

uint64_t wcstr_length(const uint16_t* text) { return units_before_nul(text); }

void cstr_copy(const char* source, char* destination) { copy_with_nul(source, destination); }

void wcstr_copy(const uint16_t* source, uint16_t* destination) {
  copy_with_nul(source, destination);
}

int32_t bp_upcase_ascii(char* buffer, uint64_t n) {
  for (uint64_t i = 0; buffer && i < n; ++i)
    if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = static_cast<char>(buffer[i] - 32);
  return -1;
}

int32_t bp_downcase_ascii(char* buffer, uint64_t n) {
  for (uint64_t i = 0; buffer && i < n; ++i)
    if (buffer[i] >= 'A' && buffer[i] <= 'Z') buffer[i] = static_cast<char>(buffer[i] + 32);
  return -1;
}

int32_t bp_all_equal_n(char c, const char* data, uint64_t n) { return all_equal(c, data, n); }

int32_t bp_all_equal16(uint16_t v, const uint16_t* data, uint64_t n) {
  return all_equal(v, data, n);
}

int32_t bp_fill(char* buffer, char c, uint64_t n) { return fill_units(buffer, c, n); }

int32_t bp_fill16(uint16_t* buffer, uint16_t v, uint64_t n) { return fill_units(buffer, v, n); }

int32_t bp_cmp_bytes(const void* a, const void* b, uint64_t n) {
  return compare_units(static_cast<const unsigned char*>(a), static_cast<const unsigned char*>(b),
                       n);
}

int32_t bp_cmp16(const uint16_t* a, const uint16_t* b, uint64_t n) {
  return compare_units(a, b, n);
}

void bp_copy_forward(const void* source, void* destination, uint64_t n) {
  const char* s = static_cast<const char*>(source);
  char* d = static_cast<char*>(destination);
  if (n > 3201 && (d + n <= s || s + n <= d)) {
    memcpy(d, s, n);
    return;
  }
  for (uint64_t i = 0; i < n; ++i) d[i] = s[i];
}

void bp_move(const void* source, void* destination, uint64_t n) {
  if (n) memmove(destination, source, n);
}

void* bp_dup_with_allocator(const void* data, uint64_t n, void* allocator, uint32_t flags) {
  if (!allocator || !data) return nullptr;
  auto alloc =
      reinterpret_cast<qel::pool_alloc3_fn>(static_cast<qel::pool*>(allocator)->ops->alloc3);
  if (!alloc) return nullptr;
  void* block = alloc(static_cast<qel::pool*>(allocator), n, 0, flags);
  if (!block) return nullptr;
  if (n) memcpy(block, data, n);
  return block;
}

// bp_find_byte already answers -1 for a null pointer or an empty run.
int32_t bp_index_of(const char* data, int32_t n, char c) { return bp_find_byte(data, n, c); }

int32_t bp_index_not(const char* data, int32_t n, char c) { return index_not(data, n, c); }

int32_t bp_index_not16(const uint16_t* data, int32_t n, uint16_t v) {
  return index_not(data, n, v);
}

int32_t any_top_bits_ones(const uint64_t* values, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if ((values[i] >> 48) == 0xFFFF) return 1;
  return 0;
}

uint32_t bp_unsupported_rc() { return 0x803FC004; }

void* termsift_pool_alloc(qel::pool* pool, uint64_t size) {
  return pool ? pool->ops->alloc(pool, size, 0x2002) : nullptr;
}

uint32_t termsift_pool_free(qel::pool* pool, void* block, uint64_t size) {
  if (pool) pool->ops->free(pool, block, size, 0);
  return 0;
}

int32_t any_not_finite(const double* values, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t bits;
    memcpy(&bits, &values[i], 8);
    if (((bits >> 52) & 0x7FF) == 0x7FF) return 1;
  }
  return 0;
}

int32_t bp_copy_fill(const char* source, int32_t source_length, char* destination, int32_t width) {
  if (!destination || width == 0) return 0;
  if (width < 0) {
    int32_t room = -width - 1;
    if (room < 0) room = 0;
    int32_t n = source && source_length > 0 ? (source_length < room ? source_length : room) : 0;
    if (n) memmove(destination, source, static_cast<size_t>(n));
    destination[n] = 0;
    return n;
  }
  int32_t n = source && source_length > 0 ? (source_length < width ? source_length : width) : 0;
  if (n) memmove(destination, source, static_cast<size_t>(n));
  if (n < width) memset(destination + n, ' ', static_cast<size_t>(width - n));
  return n;
}

int32_t bp_concat_pieces(char* destination, int32_t width, int32_t separator, int32_t count, ...) {
  if (!destination || width == 0) return 0;
  bool nul = width < 0;
  int32_t room = nul ? -width - 1 : width;
  if (room < 0) room = 0;
  int32_t w = 0;
  va_list ap;
  va_start(ap, count);
  for (int32_t i = 0; i < count; ++i) {
    const char* text = va_arg(ap, const char*);
    uint32_t len = va_arg(ap, uint32_t);
    if (i > 0 && separator >= 0) {
      if (w >= room) break;
      destination[w++] = static_cast<char>(separator);
    }
    if (w >= room) break;
    int32_t n = text ? static_cast<int32_t>(len) : 0;
    if (n > room - w) n = room - w;
    if (n > 0) memmove(destination + w, text, static_cast<size_t>(n));
    w += n;
  }
  va_end(ap);
  if (nul)
    destination[w] = 0;
  else if (w < width)
    memset(destination + w, ' ', static_cast<size_t>(width - w));
  return w;
}

int32_t bp_find_byte_n(const char* data, int32_t n, char c) { return bp_find_byte(data, n, c); }
