#include "mvstd/d_string.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvstd/array_grow.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/host_fmt.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

using mvstd_detail::new_elements;

namespace {

// Capacities above this are stored with the long-size marker.
constexpr uint64_t kLongCapacity = 99999999;
// Slack added by every growth through reserve_d_string.
constexpr uint64_t kReserveSlack = 1000;

// Saturating size arithmetic: a saturated request fails as an allocation.
uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t r;
  return mv_checked_add(a, b, &r) ? r : UINT64_MAX;
}
uint64_t sat_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return mv_checked_mul(a, b, &r) ? r : UINT64_MAX;
}

// Where `p` lies inside s's buffer, as an offset; -1 when it does not. Lets
// an operation whose source is the string's own buffer survive a growth.
int64_t offset_in(const d_string* s, const void* p) {
  auto b = reinterpret_cast<uintptr_t>(s->buf);
  auto q = reinterpret_cast<uintptr_t>(p);
  return q >= b && q < b + s->capacity ? static_cast<int64_t>(q - b) : -1;
}

// strncpy that tolerates overlap: at most n bytes of text, zero-padded to n.
void copy_padded(char* dst, const char* text, uint64_t n) {
  uint64_t k = strnlen(text, n);
  std::memmove(dst, text, k);
  if (n > k) std::memset(dst + k, 0, n - k);
}

// Position of the first zero byte of the buffer (the end of the text).
uint64_t text_end(const d_string* s) { return strnlen(s->buf, s->capacity); }

int is_space(char c) { return std::isspace(static_cast<unsigned char>(c)); }

}  // namespace

// ---- Construction and access ----

d_string* new_d_string(uint64_t n) {
  auto* s = static_cast<d_string*>(mem_calloc(sizeof(d_string)));
  if (s == nullptr) return nullptr;
  uint64_t capacity = sat_add(n, 1);
  s->buf = static_cast<char*>(new_elements(capacity, 1, nullptr));
  if (s->buf == nullptr) {
    mem_free(s);
    return nullptr;
  }
  s->capacity = capacity;
  s->valid = 1;
  return s;
}

d_string* new_d_string_in_plmr(uint64_t n, plmr* pool) {
  if (pool == nullptr) return new_d_string(n);
  if (n == 0) n = 1;  // room for the terminating zero byte
  auto* s = static_cast<d_string*>(plmr_alloc(pool, sizeof(d_string)));
  if (s == nullptr) return nullptr;
  std::memset(s, 0, sizeof *s);
  s->buf = static_cast<char*>(new_elements(n, 1, pool));
  if (s->buf == nullptr) return nullptr;
  s->capacity = n;
  s->valid = 1;
  s->pool = pool;
  return s;
}

d_string* new_copy_d_string(const char* text) {
  d_string* s = new_d_string(std::strlen(text));
  if (s == nullptr) return nullptr;
  copy_d_string(s, text);
  return s;
}

void free_d_string(d_string* s) {
  if (s == nullptr || s->pool != nullptr) return;
  mem_free(s->buf);
  mem_free(s);
}

void clear_d_string(d_string* s) {
  s->length = 0;
  if (s->capacity) s->buf[0] = '\0';
}

int clear_resize_d_string(d_string* s, uint64_t n) {
  clear_d_string(s);
  return resize_d_string(s, n);
}

char* get_d_string(const d_string* s) { return s->buf; }
uint64_t length_d_string(const d_string* s) { return s->length; }
uint64_t get_length_d_string(const d_string* s) { return s->length; }
void set_length_d_string(d_string* s, uint64_t n) { s->length = n; }

char char_at_d_string(const d_string* s, uint64_t position) {
  return position < s->capacity ? s->buf[position] : '\0';
}

int check_d_string(const d_string* s) {
  MV_ASSERT(s->buf != nullptr && s->capacity > 0);
  if (s->pool) check_plmr(s->pool);
  return 1;
}

// ---- Capacity ----

int resize_d_string(d_string* s, uint64_t n) {
  if (s->capacity >= n) return 1;
  auto* buf = static_cast<char*>(new_elements(n, 1, s->pool));
  if (buf == nullptr) return 0;
  std::memcpy(buf, s->buf, s->capacity);
  if (s->pool == nullptr) mem_free(s->buf);
  s->buf = buf;
  s->capacity = n;
  return 1;
}

int reserve_d_string(d_string* s, uint64_t n) {
  if (s->capacity >= n) return 1;
  return resize_d_string(s, sat_add(n, kReserveSlack));
}

int grow_by_d_string(d_string* s, uint64_t n) {
  return resize_d_string(s, sat_add(s->capacity, n));
}

int reserve_more_d_string(d_string* s, uint64_t n) {
  return reserve_d_string(s, sat_add(s->length, n));
}

int double_d_string(d_string* s) { return resize_d_string(s, sat_mul(s->capacity, 2)); }

int grow_d_string(d_string* s, uint64_t n, float factor) {
  if (s->capacity >= n) return 1;
  float grown = factor * static_cast<float>(s->capacity);
  uint64_t g = grown >= 1.8e19f ? UINT64_MAX : static_cast<uint64_t>(std::llroundf(grown));
  return resize_d_string(s, n > g ? n : g);
}

// ---- Setting the content ----

char* copy_d_string(d_string* s, const char* text) {
  uint64_t len = std::strlen(text);
  if (len >= s->capacity) {
    int64_t at = offset_in(s, text);
    if (!resize_d_string(s, sat_add(len, 1))) return nullptr;
    if (at >= 0) text = s->buf + at;
  }
  std::memmove(s->buf, text, len + 1);
  s->length = len;
  return s->buf;
}

char* ncopy_d_string(d_string* s, const char* text, uint64_t n) {
  int64_t at = offset_in(s, text);
  if (!resize_d_string(s, sat_add(n, 1))) return nullptr;
  if (at >= 0) text = s->buf + at;
  copy_padded(s->buf, text, n);
  s->buf[n] = '\0';
  s->length = n;
  return s->buf;
}

d_string* strncpy_d_string(d_string* s, const char* text, uint64_t n) {
  clear_d_string(s);
  if (!reserve_d_string(s, sat_add(n, 2))) return nullptr;
  copy_padded(s->buf, text, n);
  s->buf[n] = '\0';
  s->length = n;
  return s;
}

int set_bytes_d_string(d_string* s, const void* bytes, uint64_t n) {
  uint64_t need = sat_add(sat_add(n, s->length), 2);
  if (s->capacity < need) {
    int64_t at = offset_in(s, bytes);
    if (!reserve_d_string(s, sat_mul(need, 2))) return 0;
    if (at >= 0) bytes = s->buf + at;
  }
  if (n) std::memmove(s->buf, bytes, n);
  s->length = n;
  s->buf[n] = '\0';
  return 1;
}

int set_bytes_at_d_string(d_string* s, uint64_t offset, const void* bytes, uint64_t n) {
  int64_t at = offset_in(s, bytes);
  if (!resize_d_string(s, sat_add(sat_add(offset, n), 1))) return 0;
  if (at >= 0) bytes = s->buf + at;
  if (n) std::memmove(s->buf + offset, bytes, n);
  return 1;
}

int substring_d_string(d_string* s, const char* text, uint64_t first, uint64_t last) {
  uint64_t len = std::strlen(text);
  if (first >= len || last >= len) return 0;
  clear_d_string(s);
  for (uint64_t k = first; k <= last; ++k)
    if (add_char_d_string(s, text[k]) == 0) return 0;
  return 1;
}

char* set_char_d_string(d_string* s, uint64_t position, char c) {
  if (!s->valid) return nullptr;
  if (position >= s->capacity) {
    uint64_t twice = sat_mul(s->capacity, 2);
    uint64_t need = sat_add(position, 1);
    if (!resize_d_string(s, twice > need ? twice : need)) return nullptr;
  }
  s->buf[position] = c;
  if (position > s->length) s->length = position;
  return &s->buf[position];
}

int put_char_d_string(d_string* s, char c, uint64_t position) {
  if (sat_add(position, 1) >= s->capacity) {
    uint64_t twice = sat_mul(s->capacity, 2);
    uint64_t target = twice <= position ? sat_add(position, 10) : twice;
    if (!resize_d_string(s, target)) {
      // Library code never ends the process: report and fail.
      mem_throw(MV_MEMORY, "I can't allocate more memory.\n");
      return 0;
    }
  }
  s->buf[position] = c;
  if (position > s->length) s->length = position;
  return 1;
}

int reverse_copy_d_string(d_string* s, const char* text, uint64_t n) {
  if (!s->valid) return 0;
  if (n > 0 && offset_in(s, text) >= 0) {
    // Reversing the string's own bytes: work from a copy.
    std::unique_ptr<char, mem_free_deleter> copy(static_cast<char*>(mem_alloc(n)));
    if (!copy) return 0;
    std::memcpy(copy.get(), text, n);
    return reverse_copy_d_string(s, copy.get(), n);
  }
  for (uint64_t k = 0; k < n; ++k)
    if (set_char_d_string(s, k, text[n - 1 - k]) == nullptr) return 0;
  return set_char_d_string(s, n, '\0') != nullptr;
}

int reverse_copy_cstr_d_string(d_string* s, const char* text) {
  return reverse_copy_d_string(s, text, std::strlen(text));
}

// ---- Appending ----

uint64_t add_char_d_string(d_string* s, char c) {
  if (s->length + 1 >= s->capacity) {
    if (!resize_d_string(s, sat_mul(s->capacity, 2))) return 0;
    // A length set beyond the buffer by hand still gets room.
    if (s->length + 1 >= s->capacity && !resize_d_string(s, sat_add(s->length, 2))) return 0;
  }
  s->buf[s->length++] = c;
  s->buf[s->length] = '\0';
  return s->length;
}

// The text appenders: the growth rule of the table, then (for strings whose
// first zero byte lies beyond `length`) room for n bytes and a zero byte at
// that first zero byte. Returns its position, or UINT64_MAX when no memory.
namespace {
uint64_t make_room_at_text_end(d_string* s, const char** text, uint64_t n) {
  int64_t at = offset_in(s, *text);
  uint64_t need = sat_add(sat_add(s->length, n), 2);
  if (s->capacity < need && !reserve_d_string(s, sat_mul(need, 2))) return UINT64_MAX;
  uint64_t pos = text_end(s);
  uint64_t fit = sat_add(sat_add(pos, n), 2);
  if (s->capacity < fit && !reserve_d_string(s, sat_mul(fit, 2))) return UINT64_MAX;
  if (at >= 0) *text = s->buf + at;
  return pos;
}
}  // namespace

char* cat_d_string(d_string* s, const char* text) {
  uint64_t n = std::strlen(text);
  uint64_t pos = make_room_at_text_end(s, &text, n);
  if (pos == UINT64_MAX) return nullptr;
  std::memmove(s->buf + pos, text, n);
  s->buf[pos + n] = '\0';
  s->length = pos + n;
  return s->buf + pos;
}

char* ncat_d_string(d_string* s, const char* text, uint64_t n) {
  uint64_t pos = make_room_at_text_end(s, &text, n);
  if (pos == UINT64_MAX) return nullptr;
  copy_padded(s->buf + pos, text, n);
  s->buf[pos + n] = '\0';
  s->length = pos + n;
  return s->buf;
}

int cat_bytes_d_string(d_string* s, const void* bytes, uint64_t n) {
  uint64_t need = sat_add(sat_add(s->length, n), 2);
  if (s->capacity < need) {
    int64_t at = offset_in(s, bytes);
    if (!reserve_d_string(s, sat_mul(need, 2))) return 0;
    if (at >= 0) bytes = s->buf + at;
  }
  if (n) std::memmove(s->buf + s->length, bytes, n);
  s->length += n;
  s->buf[s->length] = '\0';
  return 1;
}

int cat_len_d_string(d_string* s, const char* text, uint64_t n) {
  uint64_t need = sat_add(sat_add(s->length, n), 1);
  if (s->capacity < need) {
    int64_t at = offset_in(s, text);
    uint64_t target = need == UINT64_MAX ? UINT64_MAX : sat_mul(need, 4) / 3;
    if (!reserve_d_string(s, target)) return 0;
    if (at >= 0) text = s->buf + at;
  }
  copy_padded(s->buf + s->length, text, n);
  s->length += n;
  s->buf[s->length] = '\0';
  return 1;
}

int cat_cstr_d_string(d_string* s, const char* text) {
  return cat_len_d_string(s, text, std::strlen(text));
}

int cat_sep_d_string(d_string* s, const char* text) {
  uint64_t n = std::strlen(text);
  int64_t at = offset_in(s, text);
  if (!reserve_d_string(s, sat_add(sat_add(s->length, n), 2))) return 0;
  if (at >= 0) text = s->buf + at;
  if (s->length == 0) {
    std::memmove(s->buf, text, n);
    s->buf[n] = '\0';
    s->length = n;
  } else {
    std::memmove(s->buf + s->length + 1, text, n);
    s->buf[s->length + 1 + n] = '\0';
    s->length += n + 1;
  }
  return 1;
}

namespace {
constexpr size_t kNumberBuffer = 32;

int cat_number(d_string* s, const char* format, int64_t value, bool bounded) {
  char digits[kNumberBuffer];
  if (format[1] == 'u')
    host_sprintf(digits, sizeof digits, format, static_cast<uint32_t>(value));
  else
    host_sprintf(digits, sizeof digits, format, static_cast<int32_t>(value));
  if (bounded) return cat_cstr_d_string(s, digits);
  return cat_d_string(s, digits) != nullptr;
}
}  // namespace

int cat_int_d_string(d_string* s, int32_t value) { return cat_number(s, "%d", value, false); }
int cat_long_d_string(d_string* s, int32_t value) { return cat_number(s, "%d", value, false); }
int cat_uint_d_string(d_string* s, uint32_t value) { return cat_number(s, "%u", value, false); }
int cat_int_len_d_string(d_string* s, int32_t value) { return cat_number(s, "%d", value, true); }
int cat_long_len_d_string(d_string* s, int32_t value) { return cat_number(s, "%d", value, true); }
int cat_uint_len_d_string(d_string* s, uint32_t value) { return cat_number(s, "%u", value, true); }

// ---- Editing in place ----

uint64_t replace_char_d_string(d_string* s, char from, char to) {
  uint64_t n = 0;
  for (uint64_t k = 0; k < s->capacity && s->buf[k] != '\0'; ++k)
    if (s->buf[k] == from) {
      s->buf[k] = to;
      ++n;
    }
  return n;
}

void lowercase_d_string(d_string* s) {
  for (uint64_t k = 0; k < s->capacity && s->buf[k] != '\0'; ++k) {
    auto c = static_cast<unsigned char>(s->buf[k]);
    if (std::isalpha(c)) s->buf[k] = static_cast<char>(std::tolower(c));
  }
}

void trim_d_string(d_string* s) {
  uint64_t len = s->length < s->capacity ? s->length : s->capacity - 1;
  uint64_t first = 0;
  while (first < len && is_space(s->buf[first])) ++first;
  uint64_t end = len;
  while (end > first && is_space(s->buf[end - 1])) --end;
  if (first == 0 && end == len) return;
  std::memmove(s->buf, s->buf + first, end - first);
  s->length = end - first;
  s->buf[s->length] = '\0';
}

uint64_t replace_all_d_string(d_string* s, const char* pattern, const char* replacement) {
  uint64_t plen = std::strlen(pattern);
  if (plen == 0) return 0;
  uint64_t rlen = std::strlen(replacement);
  uint64_t len = text_end(s);
  uint64_t scratch_capacity = s->length + 3;
  if (rlen > plen) scratch_capacity *= 2;
  std::unique_ptr<d_string, free_fn<free_d_string>> out(new_d_string(scratch_capacity - 1));
  if (!out) return 0;
  uint64_t n = 0, k = 0;
  while (k < len) {
    const char* hit = static_cast<const char*>(memmem(s->buf + k, len - k, pattern, plen));
    uint64_t stop = hit ? static_cast<uint64_t>(hit - s->buf) : len;
    if (!cat_bytes_d_string(out.get(), s->buf + k, stop - k)) return 0;
    if (!hit) break;
    if (!cat_bytes_d_string(out.get(), replacement, rlen)) return 0;
    ++n;
    k = stop + plen;
  }
  if (n == 0) return 0;
  if (copy_d_string(s, out->buf) == nullptr) return 0;
  return n;
}

int insert_aligned_d_string(d_string* s, d_int* positions, int32_t first, const char* text) {
  if (first < 0) return 0;
  uint64_t j = static_cast<uint64_t>(first);
  while (j <= s->length && get_d_int(positions, static_cast<uint32_t>(j)) != first) {
    if (j >= UINT32_MAX) return 0;
    ++j;
  }
  if (j > s->length) return 0;
  uint64_t n = std::strlen(text);
  uint64_t need = sat_add(sat_add(s->length, n), 1);
  if (need > UINT32_MAX) return 0;
  int64_t at = offset_in(s, text);
  if (!reserve_d_string(s, need) || !ensure_d_int(positions, static_cast<uint32_t>(need))) return 0;
  if (at >= 0) text = s->buf + at;
  std::unique_ptr<char, mem_free_deleter> copy;
  if (at >= 0) {  // inserting the string's own bytes: keep them before moving
    copy.reset(static_cast<char*>(mem_alloc(n + 1)));
    if (!copy) return 0;
    std::memcpy(copy.get(), text, n);
    text = copy.get();
  }
  uint64_t tail = s->length - j + 1;  // bytes from j, the zero byte included
  std::memmove(s->buf + j + n, s->buf + j, tail);
  std::memmove(positions->data + j + n, positions->data + j, tail * sizeof(int32_t));
  std::memcpy(s->buf + j, text, n);
  for (uint64_t k = j; k < j + n; ++k) positions->data[k] = first;
  s->length += n;
  return 1;
}

// ---- Formatted text ----

uint64_t vprintf_len(const char* format, va_list args) {
  uint64_t n = 1;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      ++n;
      ++p;
      continue;
    }
    ++p;
    if (*p == '\0') break;  // a percent sign at the very end adds nothing
    if (*p == '%') {
      ++n;
      ++p;
      continue;
    }
    int longs = 0;  // 1: long, 2: long long
    bool long_double = false;
    bool done = false;
    bool after_point = false;
    int64_t precision = -1;  // bounds how much of a %s text is read
    while (*p && !done) {
      char c = *p;
      if (c >= '1' && c <= '9') {
        char* end;
        long v = std::strtol(p, &end, 10);
        n = sat_add(n, static_cast<uint64_t>(v));
        if (after_point) precision = v;
        p = end;
        continue;
      }
      ++p;
      switch (c) {
        case '.':
          after_point = true;
          precision = 0;
          break;
        case '*': {
          int v = va_arg(args, int);
          n = sat_add(n, static_cast<uint64_t>(v < 0 ? -int64_t{v} : int64_t{v}));
          if (after_point) precision = v;  // a negative precision means none
          break;
        }
        case 'h':
          break;
        case 'l':
          longs = longs ? 2 : 1;
          break;
        case 'L':
          longs = 2;
          long_double = true;
          break;
        case 'q':
        case 'j':
        case 'z':
        case 't':
          // 64-bit arguments (j, z and t are read as such, counted as 32).
          if (c == 'q')
            longs = 2;
          else if (longs == 0)
            longs = 1;
          break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
          if (longs == 2)
            (void)va_arg(args, long long);
          else if (longs == 1)
            (void)va_arg(args, long);
          else
            (void)va_arg(args, int);
          n = sat_add(n, longs == 2 ? 64 : 32);
          done = true;
          break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'F':
        case 'G':
        case 'a':
        case 'A':
          if (long_double)
            (void)va_arg(args, long double);
          else
            (void)va_arg(args, double);
          n = sat_add(n, longs == 2 ? 64 : 32);
          done = true;
          break;
        case 'D':
        case 'O':
        case 'U':
          (void)va_arg(args, long);
          n = sat_add(n, 32);
          done = true;
          break;
        case 'n':
        case 'p':
          (void)va_arg(args, void*);
          n = sat_add(n, 32);
          done = true;
          break;
        case 'c':
          (void)va_arg(args, int);
          n = sat_add(n, 1);
          done = true;
          break;
        case 's': {
          // With a precision the text need not end with a zero byte.
          const char* t = va_arg(args, const char*);
          uint64_t len = !t               ? 16
                         : precision >= 0 ? strnlen(t, static_cast<size_t>(precision))
                                          : std::strlen(t);
          n = sat_add(n, len);
          done = true;
          break;
        }
        default:
          break;  // flags, the point, blanks and other bytes
      }
    }
  }
  return n;
}

int vprintf_d_string(d_string* s, const char* format, va_list args) {
  va_list estimate_args;
  va_copy(estimate_args, args);
  uint64_t estimate = vprintf_len(format, estimate_args);
  va_end(estimate_args);
  uint64_t need = sat_add(sat_add(s->length, estimate), 2);
  if (s->length == 0) {
    if (!reserve_d_string(s, need)) return -1;
  } else if (s->capacity < need) {
    if (!reserve_d_string(s, sat_mul(need, 2))) return -1;
  }
  // The estimate does not bound every conversion: measure, and grow further
  // when it fell short, so the text always fits.
  va_list measure_args;
  va_copy(measure_args, args);
  int exact = std::vsnprintf(nullptr, 0, format, measure_args);
  va_end(measure_args);
  if (exact < 0) return -1;
  uint64_t fit = sat_add(sat_add(s->length, static_cast<uint64_t>(exact)), 2);
  if (s->capacity < fit && !reserve_d_string(s, sat_mul(fit, 2))) return -1;
  int written = host_vsprintf(s->buf + s->length, s->capacity - s->length, format, args);
  s->length += static_cast<uint64_t>(written);
  return written;
}

int printf_d_string(d_string* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintf_d_string(s, format, args);
  va_end(args);
  return n;
}

int vsprintf_d_string(d_string* s, const char* format, va_list args) {
  clear_d_string(s);
  return vprintf_d_string(s, format, args);
}

int sprintf_d_string(d_string* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsprintf_d_string(s, format, args);
  va_end(args);
  return n;
}

d_string* new_vprintf_d_string(const char* format, va_list args) {
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(100));
  if (!s || vprintf_d_string(s.get(), format, args) < 0) return nullptr;
  return s.release();
}

d_string* new_printf_d_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  d_string* s = new_vprintf_d_string(format, args);
  va_end(args);
  return s;
}

// ---- Escaping ----

char* escape_hex_len_d_string(const void* bytes, uint64_t n, d_string* s) {
  static const char hex[] = "0123456789ABCDEF";
  clear_d_string(s);
  const auto* b = static_cast<const unsigned char*>(bytes);
  for (uint64_t k = 0; k < n; ++k) {
    unsigned char c = b[k];
    char esc = 0;
    switch (c) {
      case 9:
        esc = 't';
        break;
      case 10:
        esc = 'n';
        break;
      case 12:
        esc = 'f';
        break;
      case 13:
        esc = 'r';
        break;
      case '"':
        esc = '"';
        break;
      case '\'':
        esc = '\'';
        break;
      case '\\':
        esc = '\\';
        break;
      default:
        break;
    }
    bool ok;
    if (esc)
      ok = add_char_d_string(s, '\\') && add_char_d_string(s, esc);
    else if (c < 32 || c >= 127)
      ok = add_char_d_string(s, '\\') && add_char_d_string(s, 'x') &&
           add_char_d_string(s, hex[c >> 4]) && add_char_d_string(s, hex[c & 15]);
    else
      ok = add_char_d_string(s, static_cast<char>(c)) != 0;
    if (!ok) return nullptr;
  }
  return s->buf;
}

char* escape_hex_d_string(const char* text, d_string* s) {
  return escape_hex_len_d_string(text, std::strlen(text), s);
}

namespace {
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

char* unescape_d_string(const char* text, d_string* s) {
  clear_d_string(s);
  const char* p = text;
  while (*p) {
    char out;
    if (*p != '\\') {
      out = *p++;
    } else if (p[1] == '\0') {
      out = '\\';
      ++p;
    } else {
      switch (p[1]) {
        case 'a':
          out = 7;
          p += 2;
          break;
        case 'b':
          out = 8;
          p += 2;
          break;
        case 'f':
          out = 12;
          p += 2;
          break;
        case 'n':
          out = 10;
          p += 2;
          break;
        case 'r':
          out = 13;
          p += 2;
          break;
        case 't':
          out = 9;
          p += 2;
          break;
        case 'v':
          out = 11;
          p += 2;
          break;
        case 'x': {
          // One or two hexadecimal digits, nothing else (no blank, no sign).
          unsigned v = 0;
          int used = 0;
          for (int d; used < 2 && (d = hex_digit_value(p[2 + used])) >= 0; ++used)
            v = v * 16 + static_cast<unsigned>(d);
          if (used > 0) {
            out = static_cast<char>(v);
            p += 2 + used;
          } else {
            out = 'x';
            p += 2;
          }
          break;
        }
        default: {
          // One to three octal digits, nothing else.
          unsigned v = 0;
          int used = 0;
          for (; used < 3 && p[1 + used] >= '0' && p[1 + used] <= '7'; ++used)
            v = v * 8 + static_cast<unsigned>(p[1 + used] - '0');
          if (used > 0) {
            out = static_cast<char>(v);
            p += 1 + used;
          } else {
            out = p[1];
            p += 2;
          }
          break;
        }
      }
    }
    if (add_char_d_string(s, out) == 0) return nullptr;
  }
  return s->buf;
}

// ---- Binary form ----

int write_d_string(FILE* stream, const d_string* s) {
  if (s->capacity > kLongCapacity) {
    write_u32(stream, MV_NONE);
    write_u64(stream, s->capacity);
    write_u64(stream, s->length);
  } else {
    write_u32(stream, static_cast<uint32_t>(s->capacity));
    write_u32(stream, static_cast<uint32_t>(s->length));
  }
  fwrite_big(s->buf, 1, s->capacity, stream);
  return std::ferror(stream) ? 0 : 1;
}

d_string* read_d_string(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t word;
  uint64_t capacity, length;
  if (!sr_read_u32(&r, &word)) return mvstd_detail::refuse_stored("d_string", "read_d_string");
  if (word == MV_NONE) {
    if (!sr_read_u64(&r, &capacity) || !sr_read_u64(&r, &length))
      return mvstd_detail::refuse_stored("d_string", "read_d_string");
  } else {
    uint32_t len32;
    if (!sr_read_u32(&r, &len32)) return mvstd_detail::refuse_stored("d_string", "read_d_string");
    capacity = word;
    length = len32;
  }
  if (length > capacity || capacity == UINT64_MAX || !sr_check_count(&r, capacity, 1))
    return mvstd_detail::refuse_stored("d_string", "read_d_string");
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(capacity));
  if (!s) return nullptr;
  if (!sr_read_bytes(&r, s->buf, capacity))
    return mvstd_detail::refuse_stored("d_string", "read_d_string");
  s->length = length;
  return s.release();
}

uint64_t fwrite_d_string(const d_string* s, FILE* stream) {
  return s->length ? fwrite_big(s->buf, 1, s->length, stream) : 0;
}

int64_t write_fd_d_string(int fd, const d_string* s) {
  uint64_t done = 0;
  while (done < s->length) {
    ssize_t w = ::write(fd, s->buf + done, s->length - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<uint64_t>(w);
  }
  return static_cast<int64_t>(done);
}
