// UTF-8 and ISO-8859-1 conversion: see latin1.h.
#include "mvuni/latin1.h"

#include <cstring>

#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"

namespace {

// One character of the loose reading; avail bytes are readable from p.
// Returns the code, or -1 (length 1) when the character is not convertible.
inline int read_one(const uint8_t* p, uint64_t avail, uint32_t* len) {
  uint8_t b0 = p[0];
  *len = 1;
  // A zero byte also returns here, as code 0 with length 1.
  if (b0 < 0x80) return b0;
  uint32_t code;
  if (b0 >= 0xC0 && b0 <= 0xDF) {
    // The count is tested before p[1] is read, so nothing past avail is touched. Each failure
    // leaves the length at 1, and the bytes that follow are then read as characters of their own.
    if (avail < 2 || p[1] == 0) return -1;
    // For C3 A9 this is (3 << 6) | 0x29 = 0xE9.
    code = ((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    if (code > 255) return -1;  // U+0100 does not fit one byte either
    *len = 2;
    return static_cast<int>(code);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3 || p[1] == 0 || p[2] == 0) return -1;
    // The shift leaves the marker bits of the lead byte above bit 15, and the mask removes them.
    // E2 82 AC gives 0x20AC, which is refused; E0 83 A9 gives 0xE9 and is accepted as three bytes.
    code = ((static_cast<uint32_t>(b0) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)) & 0xFFFF;
    if (code > 255) return -1;
    *len = 3;
    return static_cast<int>(code);
  }
  return -1;
}

uint64_t to_latin1(d_string* out, d_int* offsets, const uint8_t* text, uint64_t n) {
  if (out->capacity > 0) clear_d_string(out);
  // Each character consumes at least one byte and gives exactly one, so n bytes and the final zero
  // are enough.
  if (out->capacity < n + 1 && !resize_d_string(out, n + 1)) return 0;
  if (offsets && offsets->capacity < n + 1 &&
      (n + 1 > UINT32_MAX || !resize_d_int(offsets, static_cast<uint32_t>(n + 1))))
    return 0;
  // The data pointers are taken only after both arrays have their final size, since growing may
  // move them.
  uint8_t* o = reinterpret_cast<uint8_t*>(out->buf);
  int32_t* off = offsets ? offsets->data : nullptr;
  uint64_t i = 0, k = 0;
  while (i < n) {
    uint32_t len;
    int c = read_one(text + i, n - i, &len);
    // For the input C3 A9 41 the output is E9 41 and the offsets are 0, 2, and 3 for the end.
    if (off) off[k] = static_cast<int32_t>(i);
    o[k++] = c < 0 ? ' ' : static_cast<uint8_t>(c);
    i += len;
  }
  if (off) off[k] = static_cast<int32_t>(i);
  o[k] = 0;
  out->length = k;
  return k;
}

uint64_t to_utf8(d_string* out, d_int* map, const uint8_t* text, uint64_t n) {
  if (out->capacity > 0) clear_d_string(out);
  // The worst case is a text wholly of bytes from 0x80 up, each of which becomes two.
  if (out->capacity < 2 * n + 1 && !resize_d_string(out, 2 * n + 1)) return 0;
  // The map has no entry for the end, so it needs one place fewer than the text.
  if (map && map->capacity < 2 * n &&
      (2 * n > UINT32_MAX || !resize_d_int(map, static_cast<uint32_t>(2 * n))))
    return 0;
  uint8_t* o = reinterpret_cast<uint8_t*>(out->buf);
  int32_t* bm = map ? map->data : nullptr;
  uint64_t k = 0;
  for (uint64_t i = 0; i < n; i++) {
    uint8_t b = text[i];
    if (b < 0x80) {
      if (bm) bm[k] = static_cast<int32_t>(i);
      o[k++] = b;
    } else {
      if (bm) bm[k] = bm[k + 1] = static_cast<int32_t>(i);
      // E9 becomes C3 A9; as b is at least 0x80 here, the lead byte is C2 or C3.
      o[k++] = static_cast<uint8_t>(0xC0 | (b >> 6));
      o[k++] = static_cast<uint8_t>(0x80 | (b & 0x3F));
    }
  }
  o[k] = 0;
  out->length = k;
  return k;
}

}  // namespace

int utf8_char_to_latin1(uint32_t* length, const char* p) {
  uint32_t len;
  // A count of 3 is enough for the longest form read_one accepts. It stops at a zero p[1] before
  // looking at p[2], so the read does not pass the end of the text.
  int c = read_one(text_bytes(p), 3, &len);
  // The length is 0 here, not the 1 that read_one sets, so a caller stepping by it must advance by
  // itself or it stays on the same byte.
  if (c < 0) {
    *length = 0;
    return ' ';
  }
  *length = len;
  return c;
}

uint64_t utf8_to_latin1_d_string(d_string* out, const char* text) {
  return to_latin1(out, nullptr, text_bytes(text), std::strlen(text));
}

uint64_t utf8_to_latin1_offsets_d_string(d_string* out, d_int* offsets, const char* text) {
  return to_latin1(out, offsets, text_bytes(text), std::strlen(text));
}

uint64_t utf8_to_latin1_len_offsets_d_string(d_string* out, d_int* offsets, const char* text,
                                             uint32_t n) {
  return to_latin1(out, offsets, text_bytes(text), n > 0 ? n : std::strlen(text));
}

uint64_t utf8_to_latin1_buffer(char* buffer, const char* text) {
  const uint8_t* p = text_bytes(text);
  uint64_t n = std::strlen(text), i = 0, k = 0;
  while (i < n) {
    uint32_t len;
    int c = read_one(p + i, n - i, &len);
    // k never passes i, which is why the output needs no more room than the input and its zero.
    buffer[k++] = c < 0 ? ' ' : static_cast<char>(c);
    i += len;
  }
  buffer[k] = 0;
  return k;
}

uint64_t latin1_to_utf8_d_string(d_string* out, const char* text) {
  return to_utf8(out, nullptr, text_bytes(text), std::strlen(text));
}

uint64_t latin1_to_utf8_byte_map_d_string(d_string* out, d_int* map, const char* text) {
  return to_utf8(out, map, text_bytes(text), std::strlen(text));
}

uint64_t latin1_to_utf8_len_byte_map_d_string(d_string* out, d_int* map, const char* text,
                                              uint32_t n) {
  return to_utf8(out, map, text_bytes(text), n > 0 ? n : std::strlen(text));
}

const char* latin1_to_utf8_buffer(char* buffer, const char* text) {
  const uint8_t* p = text_bytes(text);
  uint8_t* o = reinterpret_cast<uint8_t*>(buffer);
  for (; *p; p++) {
    if (*p < 0x80) {
      *o++ = *p;
    } else {
      *o++ = static_cast<uint8_t>(0xC0 | (*p >> 6));
      *o++ = static_cast<uint8_t>(0x80 | (*p & 0x3F));
    }
  }
  *o = 0;
  // p stands on the terminating zero, so the result is the start of the next text when several are
  // stored back to back.
  return reinterpret_cast<const char*>(p + 1);
}

uint32_t cp1252_code_point(unsigned char c) {
  static const uint16_t k1252[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  // The table starts at 0x80: byte 0x80 gives 0x20AC, while 0xA0 is past it and gives 0xA0.
  return c >= 0x80 && c < 0xA0 ? k1252[c - 0x80] : c;
}
