// UTF-8 and UTF-16 text helpers: see utf8_utf16.h.
#include "mvuni/utf8_utf16.h"

#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"

namespace {

// Matches bytes 80 to BF. The terminating zero does not match, which is what stops multi-byte
// reads at the end of a zero-terminated text.
inline bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one character of the rule in the header. `avail` is the number of
// readable bytes from p (at least 1); for zero-terminated input the caller
// passes a large value, the continuation test then stopping at the zero.
inline uint16_t decode_one(const uint8_t* p, uint64_t avail, uint32_t* len) {
  // For example, C3 A9 gives (3 << 6) | 0x29 = 0xE9 with length 2, and E2 82 AC gives 0x2000 |
  // 0x80 | 0x2C = 0x20AC with length 3. The length is at least 1 on every path, so the callers'
  // loops always advance.
  uint8_t b0 = p[0];
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  }
  if (b0 >= 0xC0 && b0 <= 0xDF) {
    // The count is tested before the byte is read, so a character cut off by the end of counted
    // input falls through to the last rule.
    if (avail >= 2 && is_cont(p[1])) {
      *len = 2;
      return static_cast<uint16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The order of the tests matters: p[2] is read only once p[1] is known to be a continuation
    // byte and therefore not the terminator.
    if (avail >= 3 && is_cont(p[1]) && is_cont(p[2])) {
      *len = 3;
      return static_cast<uint16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    }
  }
  *len = 1;
  // Stray continuation bytes, F0 to FF and broken sequences end here. Only the lead byte is
  // consumed, so the bytes after it are decoded afresh: F0 9F 98 80 gives the four units F0, 9F,
  // 98 and 80.
  return b0;
}

// The inverse of decode_one's valid forms: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC. Writes
// at most three bytes, the bound by which encode_text sizes its output.
inline int encode_one(uint8_t* o, uint16_t u) {
  if (u < 0x80) {
    o[0] = static_cast<uint8_t>(u);
    return 1;
  }
  if (u < 0x800) {
    o[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
    o[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    return 2;
  }
  o[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
  o[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
  o[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
  return 3;
}

// Makes room for n units plus the terminator and empties the output.
bool prepare_units(d_ustring* out, uint64_t n) {
  // The sum is taken in 64 bits and checked first, so the cast to the 32-bit size below cannot cut
  // it.
  if (n + 1 > UINT32_MAX) return false;
  if (out->capacity < n + 1 && !resize_d_ustring(out, static_cast<uint32_t>(n + 1))) return false;
  return true;
}

// n is the worst-case byte count without the terminator, which is added here.
bool prepare_bytes(d_string* out, uint64_t n) {
  if (out->capacity < n + 1 && !resize_d_string(out, n + 1)) return false;
  return true;
}

bool prepare_map(d_int* map, uint64_t n) {
  // A map that was not asked for counts as prepared, so callers can pass their optional maps
  // straight through.
  if (map == nullptr) return true;
  if (n > UINT32_MAX) return false;
  return map->capacity >= n || resize_d_int(map, static_cast<uint32_t>(n));
}

// The shared decoder: n bytes at text. offsets / byte_map may be null.
uint32_t decode_text(d_ustring* out, d_int* offsets, d_int* byte_map, const uint8_t* text,
                     uint64_t n) {
  if (out->capacity > 0) clear_d_ustring(out);
  // No character yields more units than it has bytes, so n units are enough. The maps take one
  // entry more, for the closing entry stored after the last character.
  if (!prepare_units(out, n) || !prepare_map(offsets, n + 1) || !prepare_map(byte_map, n + 1))
    return 0;
  // The raw pointers are taken only after all growing is done, because growing may replace the
  // arrays.
  uint16_t* o = out->buf;
  int32_t* off = offsets ? offsets->data : nullptr;
  int32_t* bm = byte_map ? byte_map->data : nullptr;
  uint64_t i = 0;
  uint32_t k = 0;
  // The fast path records no positions, so it is used only when neither map is wanted. Both
  // branches must produce the same units.
  if (!off && !bm) {
    while (i < n) {
      // ASCII runs go through without the branchy decoder, eight bytes at a
      // time while they last.
      while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        // One set high bit means a non-ASCII byte among the eight. Nothing has been stored yet, so
        // the byte loop below copies the ASCII bytes in front of it: seven letters and then C3 A9
        // take seven single steps and one decode_one call.
        if (w & 0x8080808080808080ull) break;
        // Taking the lowest byte first matches the text order on a little-endian machine.
        for (int j = 0; j < 8; j++) o[k + j] = static_cast<uint16_t>((w >> (8 * j)) & 0xFF);
        i += 8;
        k += 8;
      }
      while (i < n && text[i] < 0x80) o[k++] = text[i++];
      // The ASCII run may have used up the input, and decode_one needs at least one readable byte.
      if (i >= n) break;
      uint32_t len;
      o[k++] = decode_one(text + i, n - i, &len);
      i += len;
    }
  } else {
    while (i < n) {
      uint32_t len;
      uint16_t u = decode_one(text + i, n - i, &len);
      // For the bytes 61 C3 A9 the offsets become 0, 1, 3 and the byte map 0, 1, 1, 2, the last
      // entry of each being the closing one.
      if (off) off[k] = static_cast<int32_t>(i);
      if (bm)
        for (uint32_t j = 0; j < len; j++) bm[i + j] = static_cast<int32_t>(k);
      o[k++] = u;
      i += len;
    }
    if (off) off[k] = static_cast<int32_t>(i);
    if (bm) bm[i] = static_cast<int32_t>(k);
  }
  o[k] = 0;
  out->length = k;
  return k;
}

// The shared encoder: n units. map may be null.
uint64_t encode_text(d_string* out, d_int* map, const uint16_t* units, uint64_t n) {
  if (out->capacity > 0) clear_d_string(out);
  // Three bytes per unit is the worst case, so the loops below store without further checks.
  if (!prepare_bytes(out, 3 * n) || !prepare_map(map, 3 * n)) return 0;
  uint8_t* o = reinterpret_cast<uint8_t*>(out->buf);
  int32_t* bm = map ? map->data : nullptr;
  uint64_t k = 0;
  if (!bm) {
    for (uint64_t i = 0; i < n;) {
      // Runs of four units below 0x80 at a time.
      if (i + 4 <= n) {
        // The test above guarantees four whole units, so the eight-byte copy stays inside the
        // input.
        uint64_t w;
        std::memcpy(&w, units + i, 8);
        // The mask covers bits 7 to 15 of each unit, so the result is zero only when all four
        // units are below 0x80.
        if (!(w & 0xFF80FF80FF80FF80ull)) {
          for (int j = 0; j < 4; j++) o[k + j] = static_cast<uint8_t>(w >> (16 * j));
          i += 4;
          k += 4;
          continue;
        }
      }
      uint16_t u = units[i++];
      if (u < 0x80)
        o[k++] = static_cast<uint8_t>(u);
      else
        k += static_cast<uint64_t>(encode_one(o + k, u));
    }
  } else {
    for (uint64_t i = 0; i < n; i++) {
      int len = encode_one(o + k, units[i]);
      // Every byte of a character gets the index of its unit: the units E9, 61 become three bytes
      // with the map 0, 0, 1.
      for (int j = 0; j < len; j++) bm[k + static_cast<uint64_t>(j)] = static_cast<int32_t>(i);
      k += static_cast<uint64_t>(len);
    }
  }
  o[k] = 0;
  out->length = k;
  return k;
}

}  // namespace

uint16_t utf8_char_to_ucs2(uint32_t* length, const char* p) {
  // Three is the longest form, so this count never limits the decoder; the terminating zero does.
  return decode_one(reinterpret_cast<const uint8_t*>(p), 3, length);
}

int ucs2_to_utf8_char(char* buffer, uint16_t u) {
  return encode_one(reinterpret_cast<uint8_t*>(buffer), u);
}

int code_point_to_utf8_char(char* buffer, uint32_t cp) {
  // Surrogate values also take this branch and come out as three bytes. Above it, 0x1F600 becomes
  // F0 9F 98 80.
  if (cp < 0x10000)
    return encode_one(reinterpret_cast<uint8_t*>(buffer), static_cast<uint16_t>(cp));
  buffer[0] = static_cast<char>(0xF0 | (cp >> 18));
  buffer[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  buffer[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  buffer[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

int utf8_length_of_ucs2(uint16_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

int hexa_digit_value(int byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

uint32_t utf8_to_utf16_d_ushort(d_ustring* out, const char* text) {
  return decode_text(out, nullptr, nullptr, reinterpret_cast<const uint8_t*>(text),
                     std::strlen(text));
}

uint32_t utf8_to_utf16_offsets_d_ushort(d_ustring* out, d_int* offsets, const char* text) {
  return decode_text(out, offsets, nullptr, reinterpret_cast<const uint8_t*>(text),
                     std::strlen(text));
}

uint32_t utf8_to_utf16_len_offsets_d_ushort(d_ustring* out, d_int* offsets, const char* text,
                                            uint32_t n) {
  // A count of 0 stands for "up to the zero byte", so a caller cannot use it to ask for an empty
  // decode.
  uint64_t len = n > 0 ? n : std::strlen(text);
  return decode_text(out, offsets, nullptr, reinterpret_cast<const uint8_t*>(text), len);
}

uint32_t utf8_to_utf16_byte_map_d_ushort(d_ustring* out, d_int* map, const char* text) {
  return decode_text(out, nullptr, map, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

int utf8_to_utf16_buffer(uint16_t* buffer, const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint64_t n = std::strlen(text), i = 0, k = 0;
  while (i < n) {
    uint32_t len;
    buffer[k++] = decode_one(p + i, n - i, &len);
    i += len;
  }
  buffer[k] = 0;
  return 0;
}

uint64_t utf16_to_utf8_d_string(d_string* out, const uint16_t* units) {
  return encode_text(out, nullptr, units, wide_text_length(units));
}

uint64_t utf16_to_utf8_len_d_string(d_string* out, const uint16_t* units, uint32_t n) {
  return encode_text(out, nullptr, units, n > 0 ? n : wide_text_length(units));
}

uint64_t utf16_to_utf8_paired_d_string(d_string* out, const uint16_t* units, uint32_t n) {
  const uint64_t count = n > 0 ? n : wide_text_length(units);
  if (out->capacity > 0) clear_d_string(out);
  if (!prepare_bytes(out, 3 * count)) return 0;
  uint8_t* o = reinterpret_cast<uint8_t*>(out->buf);
  uint64_t k = 0;
  for (uint64_t i = 0; i < count; i++) {
    const uint16_t u = units[i];
    // The bound on i + 1 comes before the read of the next unit, so a high surrogate at the very
    // end is encoded alone.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Four bytes for the pair's six: the room for two units suffices.
      const uint32_t c = 0x10000u + ((u - 0xD800u) << 10) + (units[++i] - 0xDC00u);
      o[k++] = static_cast<uint8_t>(0xF0 | (c >> 18));
      o[k++] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      o[k++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      o[k++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
      k += static_cast<uint64_t>(encode_one(o + k, u));
    }
  }
  o[k] = 0;
  out->length = k;
  return k;
}

uint64_t utf16_to_utf8_byte_map_d_string(d_int* map, d_string* out, const uint16_t* units) {
  return encode_text(out, map, units, wide_text_length(units));
}

uint64_t utf16_to_utf8_len_byte_map_d_string(d_int* map, d_string* out, const uint16_t* units,
                                             uint32_t n) {
  return encode_text(out, map, units, n > 0 ? n : wide_text_length(units));
}

const uint16_t* utf16_to_utf8_buffer(char* buffer, const uint16_t* units) {
  uint8_t* o = reinterpret_cast<uint8_t*>(buffer);
  const uint16_t* p = units;
  while (*p) o += encode_one(o, *p++);
  *o = 0;
  return p + 1;
}

uint16_t read_utf16_unit(FILE* stream, int* order) {
  for (;;) {
    int b1 = std::fgetc(stream);
    if (b1 == EOF) return 0xFFFF;
    int b2 = std::fgetc(stream);
    if (b2 == EOF) return 0xFFFF;
    uint16_t u =
        *order ? static_cast<uint16_t>(b1 | (b2 << 8)) : static_cast<uint16_t>(b2 | (b1 << 8));
    // With *order 0 the bytes FF FE read as 0xFFFE, so the order flips to 1 and a following 41 00
    // reads as 0x0041. The caller keeps *order between calls so that the flip lasts.
    if (u == 0xFFFE) {
      *order = *order ? 0 : 1;
      continue;
    }
    if (u == 0xFEFF) continue;
    return u;
  }
}

uint32_t write_utf16_unit(uint16_t u, FILE* stream, int order) {
  int first = order ? (u & 0xFF) : (u >> 8);
  int second = order ? (u >> 8) : (u & 0xFF);
  if (std::fputc(first, stream) == EOF) return 0xFFFF;
  if (std::fputc(second, stream) == EOF) return 0xFFFF;
  return u;
}

int write_utf16_string(const uint16_t* text, FILE* stream, int order) {
  int last = order;
  for (const uint16_t* p = text; *p; p++) {
    int first = order ? (*p & 0xFF) : (*p >> 8);
    int second = order ? (*p >> 8) : (*p & 0xFF);
    last = std::fputc(first, stream);
    last = std::fputc(second, stream);
  }
  return last;
}

uint32_t wide_text_length(const uint16_t* text) {
  uint32_t n = 0;
  while (text[n]) n++;
  return n;
}

int wide_text_copy(uint16_t* destination, const uint16_t* source) {
  uint32_t i = 0;
  // The test follows the copy, so the 0 unit is copied too, even for an empty source.
  do {
    destination[i] = source[i];
  } while (source[i++]);
  return 0;
}

uint16_t* wide_text_append(uint16_t* destination, const uint16_t* source) {
  // The destination needs room for both texts, and they must not overlap: the first unit copied
  // replaces the destination's 0 unit, which source could otherwise still need as its end.
  wide_text_copy(destination + wide_text_length(destination), source);
  return destination;
}

uint16_t* wide_text_of_bytes(const char* bytes) {
  size_t n = std::strlen(bytes);
  auto* w = static_cast<uint16_t*>(mem_alloc(2 * static_cast<uint64_t>(n) + 2));
  if (!w) return nullptr;
  // The cast keeps bytes from 0x80 up at 0x80 to 0xFF where char is signed. UTF-8 sequences are
  // not decoded here.
  for (size_t i = 0; i < n; i++) w[i] = static_cast<uint8_t>(bytes[i]);
  w[n] = 0;
  return w;
}
