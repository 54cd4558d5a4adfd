// Japanese encoding detection and one-call conversion: see jp_detect.h.
#include "mvdt/japanese_encoding/jp_detect.h"

#include <cstring>

#include "mvdt/japanese_encoding/jp_convert.h"
#include "mvdt/japanese_encoding/jp_maptb.h"
#include "mvstd/d_ustring.h"
#include "mvstd/p_catch.h"

namespace {

// Both bounds are inclusive. The scorers add the bool result to an int, so a matching trail byte
// counts 1 and any other counts 0.
inline bool in(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Length of a two-byte designation at p (after ESC), or 0.
size_t two_byte_designation(const uint8_t* p) {
  // Each test reads the next byte only after the one before it matched a nonzero value, so a text
  // cut off inside an escape is not read past its NUL. The longest form spans a second ESC: & @
  // ESC $ B is five bytes.
  if (p[0] == '$' && (p[1] == 'B' || p[1] == '@')) return 2;
  if (p[0] == '$' && p[1] == '(' && p[2] == 'D') return 3;
  if (p[0] == '&' && p[1] == '@' && p[2] == 0x1B && p[3] == '$' && p[4] == 'B') return 5;
  return 0;
}

}  // namespace

int score_sjs(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  int score = 0;
  while (*p) {
    uint8_t b = *p;
    if (b == 0x82 || b == 0x83 || in(b, 0x81, 0x9F) || in(b, 0xE0, 0xEF)) {
      uint8_t s = p[1];
      // A lead byte right before the terminator has no trail byte, and stepping by two would jump
      // over the NUL.
      if (s == 0) break;
      if (b == 0x82)
        score += in(s, 0x9F, 0xF1);
      else if (b == 0x83)
        score += in(s, 0x40, 0x96);
      else
        score += in(s, 0x40, 0x7E) || in(s, 0x80, 0xFC);
      // The pair is consumed even when its trail byte scores nothing, which keeps the following
      // pairs aligned. For 82 A0 the score is 1, while score_euc gives the same bytes 0.
      p += 2;
    } else {
      p++;
    }
  }
  return score;
}

int score_euc(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  int score = 0;
  while (*p) {
    uint8_t b = *p;
    if (in(b, 0xA1, 0xFE)) {
      uint8_t s = p[1];
      if (s == 0) break;
      if (b == 0xA4)
        score += in(s, 0xA1, 0xF3);
      else if (b == 0xA5)
        score += in(s, 0xA1, 0xF6);
      else if (b == 0xA3)
        score += in(s, 0xB0, 0xFA);
      else
        score += in(s, 0xA1, 0xFE);
      // Stepping two bytes keeps lead and trail bytes from swapping roles: A4 A2 A4 A4 scores 2,
      // read as A4 A2 and A4 A4.
      p += 2;
    } else {
      p++;
    }
  }
  return score;
}

int score_jis(const char* text) {
  if (!std::strchr(text, 0x1B)) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  int score = 0;
  bool two = false;
  while (*p) {
    if (*p == 0x1B) {
      size_t n = two_byte_designation(p + 1);
      if (n) {
        p += 1 + n;
        // A newline directly after the designation is swallowed and puts the scan back in one-byte
        // mode, so the bytes after it are not scored as pairs.
        if (*p == '\n') {
          p++;
          two = false;
        } else {
          two = true;
        }
        continue;
      }
      if (p[1] == '(' && (p[2] == 'B' || p[2] == 'H' || p[2] == 'I' || p[2] == 'J')) {
        p += 3;
        two = false;
        continue;
      }
      p++;          // another ESC goes alone
      // The check keeps p on the NUL when ESC is the last byte, so the loop still ends there.
      if (*p) p++;  // with the byte after it
      continue;
    }
    // These lead bytes are also the ASCII characters $, % and #, so they count only while a
    // two-byte designation is in force. ESC $ B 24 22 ESC ( B scores 1.
    if (two && (*p == 0x24 || *p == 0x25 || *p == 0x23)) {
      uint8_t s = p[1];
      if (s == 0) break;
      if (*p == 0x24)
        score += in(s, 0x21, 0x73);
      else if (*p == 0x25)
        score += in(s, 0x21, 0x76);
      else
        score += in(s, 0x30, 0x7A);
      p += 2;
      continue;
    }
    p++;
  }
  return score;
}

int score_utf16_kana(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  int score = 0;
  while (*p) {
    if (*p == 0x30 && in(p[1], 0x40, 0xFE)) {
      score++;
      p += 2;
    } else {
      p++;
    }
  }
  return score;
}

int is_ascii_text(const char* text) {
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; p++)
    if (*p >= 0x80) return 0;
  return 1;
}

int detect_jp_encoding(const char* text) {
  int best = JP_DETECTED_UNKNOWN;
  // The strict comparisons below give a tie to the earlier encoding, so the order of the calls is
  // part of the result.
  int top = score_sjs(text);
  if (top > 0) best = JP_DETECTED_SJIS;
  int s = score_euc(text);
  if (s > top) best = JP_DETECTED_EUC, top = s;
  s = score_jis(text);
  if (s > top) best = JP_DETECTED_JIS, top = s;
  s = score_utf16_kana(text);
  if (s > top) best = JP_DETECTED_UTF16, top = s;
  // Plain ASCII is tried last and only with every score at 0, because JIS text also consists of
  // bytes below 0x80.
  if (top == 0 && is_ascii_text(text)) best = JP_DETECTED_ASCII;
  return best;
}

void ascii_to_ustring(d_ustring* out, const char* text) {
  clear_d_ustring(out);
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; p++) add_char_d_ustring(out, *p);
}

void jp_to_unicode(d_ustring* out, const char* text, int contype, const char* folder) {
  clear_d_ustring(out);
  // Contypes start at 0, so -1 means that there is nothing to convert with a table.
  int convert_as = -1;
  if (contype == JP_DETECT) {
    switch (detect_jp_encoding(text)) {
      case JP_DETECTED_SJIS:
        convert_as = JP_SJS_TO_UNI;
        break;
      case JP_DETECTED_EUC:
        convert_as = JP_EUC_TO_UNI;
        break;
      case JP_DETECTED_JIS:
        convert_as = JP_JIS_TO_UNI;
        break;
      case JP_DETECTED_ASCII:
        ascii_to_ustring(out, text);
        break;
      case JP_DETECTED_UTF16:
        P_THROWF(MV_MESSAGE, "This input is already Unicode.\n");
        P_THROWF(MV_MESSAGE, "Invalid conversion type.\n");
        break;
      default:
        P_THROWF(MV_MESSAGE, "Invalid encoding.\n");
        break;
    }
  } else if (contype == JP_SJS_TO_UNI || contype == JP_EUC_TO_UNI || contype == JP_JIS_TO_UNI) {
    convert_as = contype;
  } else {
    P_THROWF(MV_MESSAGE, "Invalid conversion type.\n");
    P_THROWF(MV_MESSAGE, "Invalid encoding.\n");
  }
  if (convert_as >= 0) {
    // If the table cannot be loaded, out stays empty and still gets its closing unit below.
    if (jp_maptb* t = load_jp_maptb(folder, convert_as)) {
      jp2uni(out, text, convert_as, t);
      free_jp_maptb(t);
    }
  }
  // The first 0 is counted and the second terminates the string after it. Three converted units
  // give length 4, with zeros at indexes 3 and 4; an empty result gives length 1.
  uint32_t n = out->length;
  set_char_d_ustring(out, n, 0);
  set_char_d_ustring(out, n + 1, 0);
  out->length = n + 1;
}
