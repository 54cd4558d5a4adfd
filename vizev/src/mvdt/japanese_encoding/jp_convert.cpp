// Japanese converters: see jp_convert.h.
#include "mvdt/japanese_encoding/jp_convert.h"

#include <cstring>

#include "mvdt/japanese_encoding/jp_maptb.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/p_catch.h"

namespace {

constexpr uint16_t kGetaUnit = 0x3013;
// The geta mark in each byte encoding.
constexpr uint16_t kGetaSjs = 0x81AC;
constexpr uint16_t kGetaEuc = 0xA2AE;
constexpr uint16_t kGetaJis = 0x222E;
constexpr uint8_t kEsc = 0x1B;

// Output of units: grows the d_ustring by doubling, terminates on finish.
struct unit_sink {
  d_ustring* s;
  uint32_t k = 0;
  bool ok = true;
  unit_sink(d_ustring* out, uint64_t hint) : s(out) {
    if (s->capacity > 0) clear_d_ustring(s);
    if (hint + 1 < UINT32_MAX && s->capacity < hint + 1)
      ok = resize_d_ustring(s, static_cast<uint32_t>(hint + 1));
  }
  void put(uint16_t u) {
    if (k + 1 >= s->capacity) {
      if (!ok || s->capacity >= UINT32_MAX / 2 || !resize_d_ustring(s, 2 * s->capacity + 2)) {
        ok = false;
        return;
      }
    }
    s->buf[k++] = u;
  }
  void finish() {
    if (k < s->capacity) s->buf[k] = 0;
    s->length = k;
  }
};

struct byte_sink {
  d_string* s;
  uint64_t k = 0;
  bool ok = true;
  byte_sink(d_string* out, uint64_t hint) : s(out) {
    if (s->capacity > 0) clear_d_string(s);
    if (s->capacity < hint + 1) ok = resize_d_string(s, hint + 1);
  }
  void put(uint8_t b) {
    if (k + 1 >= s->capacity) {
      if (!ok || !resize_d_string(s, 2 * s->capacity + 16)) {
        ok = false;
        return;
      }
    }
    s->buf[k++] = static_cast<char>(b);
  }
  void put2(uint16_t v) {  // high byte then low byte, each only when not 0
    if (v >> 8) put(static_cast<uint8_t>(v >> 8));
    if (v & 0xFF) put(static_cast<uint8_t>(v & 0xFF));
  }
  void put_pair(uint8_t a, uint8_t b) {
    put(a);
    put(b);
  }
  void finish() {
    if (k < s->capacity) s->buf[k] = 0;
    s->length = k;
  }
};

inline uint64_t input_length(const char* text, uint32_t length) {
  return length > 0 ? length : std::strlen(text);
}
// EUC-JP SS3 (0x8F) followed by two bytes of JIS X 0212: one character of
// three bytes, which the tables (JIS X 0208) do not hold.
inline bool euc_three_byte(const uint8_t* p, uint64_t i, uint64_t n) {
  return p[i] == 0x8F && i + 2 < n && p[i + 1] >= 0xA1 && p[i + 2] >= 0xA1;
}
inline uint16_t pair_key(uint8_t l, uint8_t t) { return static_cast<uint16_t>((l << 8) | t); }

uint64_t unit_count(const uint16_t* units, uint32_t count) {
  if (count > 0) return count;
  uint64_t n = 0;
  while (units[n] != 0 && units[n] != 0xFFFF) n++;
  return n;
}

// What one step of the Shift-JIS / EUC-JP character walk found.
enum class jp_kind { one, kana, three, pair };

// Walks Shift-JIS (sjs) or EUC-JP bytes one character at a time, calling
// f(kind, key): key is the byte of a one-byte or katakana character, the pair
// key of a pair, 0 for an EUC-JP three-byte character. A first byte without
// its second is dropped: at the end of the text the walk ends, before a NUL
// (inside a counted text) it goes on after the first byte.
template <class F>
void for_each_jp_char(const uint8_t* p, uint64_t n, bool sjs, F f) {
  for (uint64_t i = 0; i < n;) {
    uint8_t b = p[i];
    if (jp_is_one_byte(b)) {
      f(jp_kind::one, b);
      i++;
    } else if (sjs && sjs_is_kana(b)) {
      f(jp_kind::kana, b);
      i++;
    } else if (!sjs && euc_three_byte(p, i, n)) {
      f(jp_kind::three, 0);
      i += 3;
    } else {
      if (i + 1 >= n) break;
      if (p[i + 1] == 0) {
        i++;
        continue;
      }
      f(jp_kind::pair, pair_key(b, p[i + 1]));
      i += 2;
    }
  }
}

// Shift-JIS (sjs) or EUC-JP to units with one table.
void jp_decode(unit_sink& o, const uint8_t* p, uint64_t n, const maptable* t, bool sjs) {
  for_each_jp_char(p, n, sjs, [&](jp_kind k, uint16_t key) {
    uint16_t v = k == jp_kind::three ? 0 : maptable_get(t, key);
    if (k != jp_kind::one)
      o.put(v ? v : kGetaUnit);
    else if (v || key != 0 || !sjs)
      o.put(v ? v : key);  // a NUL byte gives nothing in Shift-JIS
  });
}

// True when some character of the text misses in the primary table but hits
// in the cp932 table. The walk uses the converter's byte classes.
bool needs_cp932(const uint8_t* p, uint64_t n, const jp_maptb* t) {
  if (!t->table2) return false;
  for (uint64_t i = 0; i < n;) {
    uint8_t b = p[i];
    uint32_t key;
    if (jp_is_one_byte(b) || sjs_is_kana(b)) {
      key = b;
      i++;
    } else {
      if (i + 1 >= n) break;
      key = pair_key(b, p[i + 1]);
      i += 2;
    }
    if (!maptable_get(t->table1, key) && maptable_get(t->table2, key)) return true;
  }
  return false;
}

// Length of a JIS escape sequence at p (p[0] == ESC) within n bytes, and its
// mode: 3 two-byte, 1 one-byte. 0 when unrecognized.
uint64_t jis_escape(const uint8_t* p, uint64_t n, int* mode) {
  if (n >= 3 && p[1] == '$' && (p[2] == '@' || p[2] == 'B')) {
    *mode = 3;
    return 3;
  }
  if (n >= 4 && p[1] == '$' && p[2] == '(' && p[3] == 'D') {
    *mode = 3;
    return 4;
  }
  if (n >= 6 && p[1] == '&' && p[2] == '@' && p[3] == kEsc && p[4] == '$' && p[5] == 'B') {
    *mode = 3;
    return 6;
  }
  if (n >= 3 && p[1] == '(' && (p[2] == 'B' || p[2] == 'H' || p[2] == 'I' || p[2] == 'J')) {
    *mode = 1;
    return 3;
  }
  return 0;
}

// Decodes one JIS segment (no NUL inside) through the emit callbacks.
template <class OneByte, class Pair, class LineFeed>
void jis_segment(const uint8_t* p, uint64_t n, OneByte one, Pair pair, LineFeed lf) {
  bool two = false;
  for (uint64_t i = 0; i < n;) {
    uint8_t b = p[i];
    if (b == kEsc) {
      int mode = 0;
      uint64_t len = jis_escape(p + i, n - i, &mode);
      if (len == 0) {  // unrecognized: the ESC alone is dropped
        i++;
        continue;
      }
      i += len;
      if (mode == 3) {
        if (i < n && p[i] == '\n') {  // a line feed right after: stays in one-byte mode
          lf();
          i++;
          two = false;
        } else {
          two = true;
        }
      } else {
        two = false;
      }
      continue;
    }
    if (!two) {
      if (b == '\n')
        lf();
      else
        one(b);
      i++;
    } else {
      if (i + 1 >= n) break;
      pair(b, p[i + 1]);
      i += 2;
    }
  }
}

// Splits a counted JIS text at NUL bytes.
template <class Seg, class Nul>
void jis_segments(const uint8_t* p, uint64_t n, Seg seg, Nul nul) {
  uint64_t start = 0;
  for (uint64_t i = 0; i <= n; i++) {
    if (i == n || p[i] == 0) {
      if (i > start) seg(p + start, i - start);
      if (i < n) nul();
      start = i + 1;
    }
  }
}

void uni_encode(byte_sink& o, const uint16_t* u, uint64_t n, const maptable* t, uint16_t geta,
                bool jis) {
  bool two = false;
  for (uint64_t i = 0; i < n; i++) {
    uint16_t x = u[i];
    if (x == 0xFEFF || x == 0xFFFE) continue;
    uint16_t v = maptable_get(t, x);
    bool two_bytes;
    if (v) {
      two_bytes = v > 0xFF;
    } else if (x < 0x80) {
      v = x;
      two_bytes = false;
    } else {  // no mapping: the geta mark (also for U+0080-U+00FF and units whose low byte is 0)
      v = geta;
      two_bytes = true;
    }
    if (jis) {
      if (two_bytes && !two) {
        o.put(kEsc), o.put('$'), o.put('B');
        two = true;
      } else if (!two_bytes && two) {
        o.put(kEsc), o.put('('), o.put('B');
        two = false;
      }
    }
    if (two_bytes)
      o.put_pair(static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
    else
      o.put(static_cast<uint8_t>(v));
  }
}

// Shift-JIS (sjs) or EUC-JP to another byte encoding with one table; geta is
// the target's geta mark. With jis, ESC $ B goes before each run of two-byte
// characters and ESC ( B before each run of one-byte ones.
void jp_recode(byte_sink& o, const uint8_t* p, uint64_t n, const maptable* t, bool sjs,
               uint16_t geta, bool jis) {
  bool two = false;
  for_each_jp_char(p, n, sjs, [&](jp_kind k, uint16_t key) {
    if (jis && (k == jp_kind::one) == two) {
      o.put(kEsc);
      o.put(two ? '(' : '$');
      o.put('B');
      two = !two;
    }
    uint16_t v = k == jp_kind::three ? 0 : maptable_get(t, key);
    if (k == jp_kind::one)
      o.put(static_cast<uint8_t>(v ? v : key));
    else if (k == jp_kind::kana)
      o.put2(v ? v : key);
    else if (v)
      o.put2(v);
    else
      o.put_pair(static_cast<uint8_t>(geta >> 8), static_cast<uint8_t>(geta));
  });
}

}  // namespace

int sjs2uni_cp932_with_len(d_ustring* out, const char* text, uint32_t length, const jp_maptb* t) {
  uint64_t n = input_length(text, length);
  unit_sink o(out, n);
  jp_decode(o, text_bytes(text), n, t->table2 ? t->table2 : t->table1, true);
  o.finish();
  return 1;
}

int sjs2uni_cp932(d_ustring* out, const char* text, const jp_maptb* t) {
  return sjs2uni_cp932_with_len(out, text, 0, t);
}

int sjs2uni_with_len(d_ustring* out, const char* text, uint32_t length, const jp_maptb* t) {
  uint64_t n = input_length(text, length);
  if (needs_cp932(text_bytes(text), n, t))
    return sjs2uni_cp932_with_len(out, text, static_cast<uint32_t>(n), t);
  unit_sink o(out, n);
  jp_decode(o, text_bytes(text), n, t->table1, true);
  o.finish();
  return 1;
}

int sjs2uni(d_ustring* out, const char* text, const jp_maptb* t) {
  return sjs2uni_with_len(out, text, 0, t);
}

int euc2uni_with_len(d_ustring* out, const char* text, uint32_t length, const jp_maptb* t) {
  uint64_t n = input_length(text, length);
  unit_sink o(out, n);
  jp_decode(o, text_bytes(text), n, t->table1, false);
  o.finish();
  return 1;
}

int euc2uni(d_ustring* out, const char* text, const jp_maptb* t) {
  return euc2uni_with_len(out, text, 0, t);
}

int jis2uni_with_len(d_ustring* out, const char* text, uint32_t length, const jp_maptb* t) {
  uint64_t n = input_length(text, length);
  unit_sink o(out, n);
  const maptable* m = t->table1;
  jis_segments(
      text_bytes(text), n,
      [&](const uint8_t* p, uint64_t len) {
        jis_segment(
            p, len,
            [&](uint8_t b) {
              uint16_t v = maptable_get(m, b);
              o.put(v ? v : b);
            },
            [&](uint8_t l, uint8_t r) {
              uint16_t v = maptable_get(m, pair_key(l, r));
              o.put(v ? v : kGetaUnit);
            },
            [&] { o.put(0x0A); });
      },
      [&] { o.put(0); });
  o.finish();
  return 1;
}

int jis2uni(d_ustring* out, const char* text, const jp_maptb* t) {
  return jis2uni_with_len(out, text, 0, t);
}

int jp2uni(d_ustring* out, const char* text, int contype, const jp_maptb* t) {
  switch (contype) {
    case JP_SJS_TO_UNI:
      return sjs2uni(out, text, t);
    case JP_EUC_TO_UNI:
      return euc2uni(out, text, t);
    case JP_JIS_TO_UNI:
      return jis2uni(out, text, t);
    default:
      p_diag("%s", "Invalid conversion type.\n");
      if (out->capacity > 0) clear_d_ustring(out);
      return 1;
  }
}

namespace {
// Units encoded through the table, `geta` for a unit it lacks; the JIS
// forms (to_jis) leave room for their escapes.
int encode_units(d_string* out, const uint16_t* units, uint32_t count, const jp_maptb* t,
                 uint16_t geta, bool to_jis) {
  uint64_t n = unit_count(units, count);
  byte_sink o(out, 2 * n + (to_jis ? 8 : 0));
  uni_encode(o, units, n, t->table1, geta, to_jis);
  o.finish();
  return 1;
}
}  // namespace

int uni2sjs_with_len(d_string* out, const uint16_t* units, uint32_t count, const jp_maptb* t) {
  return encode_units(out, units, count, t, kGetaSjs, false);
}
int uni2sjs(d_string* out, const uint16_t* units, const jp_maptb* t) {
  return uni2sjs_with_len(out, units, 0, t);
}

int uni2euc_with_len(d_string* out, const uint16_t* units, uint32_t count, const jp_maptb* t) {
  return encode_units(out, units, count, t, kGetaEuc, false);
}
int uni2euc(d_string* out, const uint16_t* units, const jp_maptb* t) {
  return uni2euc_with_len(out, units, 0, t);
}

int uni2jis_with_len(d_string* out, const uint16_t* units, uint32_t count, const jp_maptb* t) {
  return encode_units(out, units, count, t, kGetaJis, true);
}
int uni2jis(d_string* out, const uint16_t* units, const jp_maptb* t) {
  return uni2jis_with_len(out, units, 0, t);
}

int uni2jp_with_len(d_string* out, const uint16_t* units, uint32_t count, int contype,
                    const jp_maptb* t) {
  switch (contype) {
    case JP_UNI_TO_SJS:
      return uni2sjs_with_len(out, units, count, t);
    case JP_UNI_TO_EUC:
      return uni2euc_with_len(out, units, count, t);
    case JP_UNI_TO_JIS:
      return uni2jis_with_len(out, units, count, t);
    default:
      if (out->capacity > 0) clear_d_string(out);
      return 1;
  }
}
int uni2jp(d_string* out, const uint16_t* units, int contype, const jp_maptb* t) {
  return uni2jp_with_len(out, units, 0, contype, t);
}

namespace {
// A Shift JIS (from_sjs) or EUC-JP text recoded through the table, `geta`
// for a character it lacks; the JIS forms (to_jis) leave room for their
// escapes.
int recode_text(d_string* out, const char* text, uint32_t length, const jp_maptb* t, bool from_sjs,
                uint16_t geta, bool to_jis) {
  uint64_t n = input_length(text, length);
  byte_sink o(out, 2 * n + (to_jis ? 8 : 0));
  jp_recode(o, text_bytes(text), n, t->table1, from_sjs, geta, to_jis);
  o.finish();
  return 1;
}
}  // namespace

int sjs2euc_with_len(d_string* out, const char* text, uint32_t length, const jp_maptb* t) {
  return recode_text(out, text, length, t, true, kGetaEuc, false);
}
int sjs2euc(d_string* out, const char* text, const jp_maptb* t) {
  return sjs2euc_with_len(out, text, 0, t);
}

int euc2sjs_with_len(d_string* out, const char* text, uint32_t length, const jp_maptb* t) {
  return recode_text(out, text, length, t, false, kGetaSjs, false);
}
int euc2sjs(d_string* out, const char* text, const jp_maptb* t) {
  return euc2sjs_with_len(out, text, 0, t);
}

int sjs2jis_with_len(d_string* out, const char* text, uint32_t length, const jp_maptb* t) {
  return recode_text(out, text, length, t, true, kGetaJis, true);
}
int sjs2jis(d_string* out, const char* text, const jp_maptb* t) {
  return sjs2jis_with_len(out, text, 0, t);
}

int euc2jis_with_len(d_string* out, const char* text, uint32_t length, const jp_maptb* t) {
  return recode_text(out, text, length, t, false, kGetaJis, true);
}
int euc2jis(d_string* out, const char* text, const jp_maptb* t) {
  return euc2jis_with_len(out, text, 0, t);
}

int jis2jp_with_len(d_string* out, const char* text, uint32_t length, int contype,
                    const jp_maptb* t) {
  uint64_t n = input_length(text, length);
  byte_sink o(out, n);
  const maptable* m = t->table1;
  uint16_t geta = contype == JP_JIS_TO_SJS ? kGetaSjs : kGetaEuc;
  jis_segments(
      text_bytes(text), n,
      [&](const uint8_t* p, uint64_t len) {
        jis_segment(
            p, len,
            [&](uint8_t b) {
              uint16_t v = maptable_get(m, b);
              o.put(static_cast<uint8_t>(v ? v : b));
            },
            [&](uint8_t l, uint8_t r) {
              uint16_t v = maptable_get(m, pair_key(l, r));
              if (v)
                o.put2(v);
              else
                o.put_pair(static_cast<uint8_t>(geta >> 8), static_cast<uint8_t>(geta));
            },
            [&] { o.put(0x0A); });
      },
      [&] { o.put(0); });
  o.finish();
  return 1;
}
int jis2jp(d_string* out, const char* text, int contype, const jp_maptb* t) {
  return jis2jp_with_len(out, text, 0, contype, t);
}

int jp2jp_with_len(d_string* out, const char* text, uint32_t length, int contype,
                   const jp_maptb* t) {
  switch (contype) {
    case JP_SJS_TO_EUC:
      return sjs2euc_with_len(out, text, length, t);
    case JP_SJS_TO_JIS:
      return sjs2jis_with_len(out, text, length, t);
    case JP_EUC_TO_SJS:
      return euc2sjs_with_len(out, text, length, t);
    case JP_EUC_TO_JIS:
      return euc2jis_with_len(out, text, length, t);
    case JP_JIS_TO_EUC:
    case JP_JIS_TO_SJS:
      return jis2jp_with_len(out, text, length, contype, t);
    default:
      if (out->capacity > 0) clear_d_string(out);
      return 1;
  }
}
int jp2jp(d_string* out, const char* text, int contype, const jp_maptb* t) {
  return jp2jp_with_len(out, text, 0, contype, t);
}

void write_bytes_jp(FILE* stream, const char* text) {
  for (const char* p = text; *p; p++) std::fputc(static_cast<unsigned char>(*p), stream);
}

void write_jis_escape(d_string* out, uint64_t* position, int mode) {
  const char* seq = mode == 1 ? "\x1B(B" : mode == 3 ? "\x1B$B" : nullptr;
  if (!seq) return;
  if (set_bytes_at_d_string(out, *position, seq, 3)) {
    *position += 3;
    if (out->length < *position) out->length = *position;
    out->buf[out->length] = 0;
  }
}
