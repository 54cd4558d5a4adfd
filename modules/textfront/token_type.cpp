// Token types of terms: Alpha, Num, Punct, Entity, Abbr, Mixed.
#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <string>

#include "binding.h"
#include "mvcjk/cjkseg.h"
#include "textfront.h"

namespace {

// Byte classes of the host's class table, each byte in one class.
// Bytes by class: the segmenter's counts (its "." and "," count unused here).
using class_counts = cjkseg_byte_counts;

// The C library's classes of Unicode characters (glibc's built-in C.UTF-8
// locale); null when the library has no such locale.
locale_t unicode_classes() {
  static const locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return l;
}

// A combining mark: part of the letter before it. Besides the combining
// blocks, the Arabic short vowels and the Thai vowel and tone marks.
bool combining_mark(uint32_t cp) {
  return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0x610 && cp <= 0x61A) ||
         (cp >= 0x64B && cp <= 0x65F) || cp == 0x670 || cp == 0xE31 ||
         (cp >= 0xE34 && cp <= 0xE3A) || (cp >= 0xE47 && cp <= 0xE4E);
}

// A digit of the scripts of the text front's languages beyond ASCII, which
// the C library's classes count as letters: Arabic-Indic (both forms), Thai
// and full-width.
bool script_digit(uint32_t cp) {
  return (cp >= 0x660 && cp <= 0x669) || (cp >= 0x6F0 && cp <= 0x6F9) ||
         (cp >= 0xE50 && cp <= 0xE59) || (cp >= 0xFF10 && cp <= 0xFF19);
}

// The code point of the well-formed UTF-8 sequence at text[i] (lead byte
// 0xC2 or above) and its length; 0 when the bytes are not one.
int32_t utf8_sequence(const uint8_t* text, int32_t i, int32_t length, uint32_t* cp) {
  const uint8_t b = text[i];
  int32_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? (b <= 0xEF ? 3 : 0) : b >= 0xC2 ? 2 : 0;
  if (n == 0 || i + n > length) return 0;
  uint32_t v = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (int32_t k = 1; k < n; ++k) {
    if ((text[i + k] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (text[i + k] & 0x3F);
  }
  const uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// The session encoding of the texts that the token types read: UTF-8, or
// a single-byte encoding whose upper half is decoded by table.
enum class session_kind { utf8, latin1, cp1252 };
session_kind g_session = session_kind::utf8;

// Code points of bytes 0x80-0x9F in Windows-1252 (0 where it has none).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character at text[i] (a byte of 0x80 or above) in the session
// encoding and its length in bytes; 0 when the bytes are not one.
int32_t session_sequence(const uint8_t* text, int32_t i, int32_t length, uint32_t* cp) {
  switch (g_session) {
    case session_kind::utf8:
      return utf8_sequence(text, i, length, cp);
    case session_kind::latin1:
      *cp = text[i];
      return text[i] >= 0xA0 ? 1 : 0;
    case session_kind::cp1252:
      *cp = text[i] >= 0xA0 ? text[i] : kCp1252High[text[i] - 0x80];
      return *cp != 0 ? 1 : 0;
  }
  return 0;
}

// A letter of the Cyrillic block (U+0400-U+04FF, without its signs
// U+0482-U+0489).
bool cyrillic_letter(uint32_t cp) {
  return cp >= 0x400 && cp <= 0x4FF && (cp < 0x482 || cp > 0x489);
}

// Whether the apostrophe (' ’ ʼ) of n bytes at text[i] stands between two
// Cyrillic letters: in Ukrainian and Belarusian spelling it is a letter of
// the word ("м'ята", "п’ять", "об’єкт").
bool cyrillic_apostrophe(const uint8_t* text, int32_t i, int32_t n, int32_t length) {
  const uint8_t b = text[i];
  const bool apostrophe = (n == 0 && b == '\'') ||
                          (n == 3 && b == 0xE2 && text[i + 1] == 0x80 && text[i + 2] == 0x99) ||
                          (n == 2 && b == 0xCA && text[i + 1] == 0xBC);
  if (!apostrophe || i < 2 || i + (n == 0 ? 1 : n) + 2 > length) return false;
  uint32_t before = 0, after = 0;
  return utf8_sequence(text, i - 2, length, &before) == 2 && cyrillic_letter(before) &&
         utf8_sequence(text, i + (n == 0 ? 1 : n), length, &after) == 2 && cyrillic_letter(after);
}

// Counts by class: ASCII bytes (and bytes that are not UTF-8) by the host's
// class table, each other character by its Unicode class, so that letters
// of every script count as letters, and the apostrophe inside a Cyrillic
// word with them.
class_counts count_classes(const char* text, int32_t length) {
  const uint8_t* classes = qelmod::host_word<const uint8_t*>(qel::kWordClassTable);
  const auto* u = reinterpret_cast<const uint8_t*>(text);
  class_counts c;
  for (int32_t i = 0; i < length;) {
    uint32_t cp = 0;
    const int32_t n = u[i] >= 0x80 ? session_sequence(u, i, length, &cp) : 0;
    if (g_session == session_kind::utf8 && cyrillic_apostrophe(u, i, n, length)) {
      const int32_t bytes = n == 0 ? 1 : n;
      c.letters += bytes;
      i += bytes;
      continue;
    }
    if (n > 0) {
      // Bytes, as the callers compare counts with the length in bytes.
      const locale_t l = unicode_classes();
      if (script_digit(cp))
        c.digits += n;
      else if (!l || iswalpha_l(static_cast<wint_t>(cp), l) || combining_mark(cp))
        c.letters += n;
      else if (iswdigit_l(static_cast<wint_t>(cp), l))
        c.digits += n;
      else if (iswspace_l(static_cast<wint_t>(cp), l))
        c.spaces += n;
      else if (iswpunct_l(static_cast<wint_t>(cp), l))
        c.punct += n;
      i += n;
      continue;
    }
    cjkseg_count_byte(c, u[i], classes);
    ++i;
  }
  return c;
}

const char* label_of(int32_t code) {
  switch (code) {
    case 1:
      return "Alpha   ";
    case 2:
      return "Num     ";
    case 4:
      return "Punct   ";
    case 8:
      return "Entity  ";
    case 16:
      return "Abbr    ";
    case 32:
      return "Mixed   ";
    default:
      return "Unknown ";
  }
}

bool begins(const char* tag, int32_t length, const char* prefix) {
  const int32_t n = static_cast<int32_t>(strlen(prefix));
  return length >= n && memcmp(tag, prefix, static_cast<size_t>(n)) == 0;
}

// True when the text is marks of the punctuation blocks alone: Latin-1's,
// the Greek ano teleia (·), Arabic's (، ؛ ؟ ٪ ۔ and the ornate parentheses), General Punctuation,
// the mathematical angle brackets (⟨ ⟩), CJK Symbols and Punctuation, the
// CJK compatibility and small forms and the full-width ASCII marks (not
// symbols such as emoji, which stay Mixed).
bool punctuation_marks(const char* text, int32_t length) {
  const auto* u = reinterpret_cast<const uint8_t*>(text);
  const locale_t l = unicode_classes();
  bool any = false;
  for (int32_t i = 0; i < length;) {
    uint32_t cp = u[i];
    const int32_t n = cp >= 0x80 ? utf8_sequence(u, i, length, &cp) : 1;
    if (n <= 0) return false;
    const bool block = (cp >= 0xA1 && cp <= 0xBF) || cp == 0x0387 || cp == 0x060C || cp == 0x061B ||
                       cp == 0x061F || cp == 0x066A || cp == 0x06D4 || cp == 0xFD3E ||
                       cp == 0xFD3F || (cp >= 0x27E8 && cp <= 0x27EF) ||
                       (cp >= 0x2010 && cp <= 0x205E) || (cp >= 0x3001 && cp <= 0x303F) ||
                       (cp >= 0xFE30 && cp <= 0xFE6B) || (cp >= 0xFF01 && cp <= 0xFF65);
    if (!(block || cp < 0x80) || !l || !iswpunct_l(static_cast<wint_t>(cp), l)) return false;
    any = any || cp >= 0x80;
    i += n;
  }
  return any;
}

}  // namespace

void textfront_session_encoding(const char* name, uint32_t length) {
  std::string n;
  for (uint32_t i = 0; i < length && name[i]; ++i)
    if (name[i] != '-' && name[i] != '_' && name[i] != ' ')
      n.push_back(static_cast<char>(name[i] >= 'A' && name[i] <= 'Z' ? name[i] + 32 : name[i]));
  g_session = n == "iso88591" || n == "latin1"                        ? session_kind::latin1
              : n == "cp1252" || n == "windows1252" || n == "wlatin1" ? session_kind::cp1252
                                                                      : session_kind::utf8;
}

namespace {

// text in UTF-8 into out when the session encoding is a single-byte one
// and text has bytes beyond ASCII; false when text serves as it is.
bool session_text_as_utf8(const char* text, int32_t length, std::string& out) {
  if (g_session == session_kind::utf8 || length <= 0) return false;
  bool wide = false;
  for (int32_t i = 0; i < length && !wide; ++i) wide = static_cast<uint8_t>(text[i]) >= 0x80;
  if (!wide) return false;
  out.clear();
  for (int32_t i = 0; i < length; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    uint32_t cp = b;
    if (b >= 0x80 && b < 0xA0 && g_session == session_kind::cp1252 && kCp1252High[b - 0x80] != 0)
      cp = kCp1252High[b - 0x80];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

// Runs f over the text as UTF-8 (converted from a single-byte session).
template <typename F>
auto in_utf8(const char* text, int32_t length, F f) {
  // A UTF-8 session's text is used as it is (as session_text_as_utf8 says),
  // without the work space.
  if (g_session == session_kind::utf8 || length <= 0) return f(text, length);
  std::string utf8;
  if (!session_text_as_utf8(text, length, utf8)) return f(text, length);
  const session_kind saved = g_session;
  g_session = session_kind::utf8;
  auto r = f(utf8.c_str(), static_cast<int32_t>(utf8.size()));
  g_session = saved;
  return r;
}

int32_t token_type_code_utf8(const char* text, int32_t length);

}  // namespace

int32_t token_type_code(const char* text, int32_t length) {
  return in_utf8(text, length, token_type_code_utf8);
}

namespace {

int32_t token_type_code_utf8(const char* text, int32_t length) {
  // A word of letters beyond ASCII is Alpha whatever its script, a run of
  // punctuation beyond ASCII Punct; the
  // segmenter's byte classes know only single bytes.
  const uint8_t* classes = qelmod::host_word<const uint8_t*>(qel::kWordClassTable);
  if (length <= 0) return cjkseg_token_type(text, 0, classes);
  // An ASCII text (most words) is typed in the same pass that finds it
  // ASCII, by the segmenter's rules (cjkseg_token_type).
  const auto* u = reinterpret_cast<const uint8_t*>(text);
  // Most words are ASCII letters alone: Alpha, as their counts would say.
  int32_t letters = 0;
  while (letters < length && u[letters] < 0x80 && (classes[u[letters]] & 0x3) != 0) ++letters;
  if (letters == length) return 1;
  cjkseg_byte_counts ascii;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t b = u[i];
    if (b >= 0x80) {
      const class_counts c = count_classes(text, length);
      if (c.letters > 0 && c.letters + c.spaces == length) return 1;
      if (c.digits > 0 && c.digits == length) return 2;
      // Punctuation beyond ASCII (。，“） and the like) is Punct.
      if (punctuation_marks(text, length)) return 4;
      return cjkseg_token_type(text, length, classes);
    }
    cjkseg_count_byte(ascii, b, classes);
  }
  return cjkseg_type_of_counts(ascii, text, length);
}

}  // namespace

bool textfront_marks_only(const char* text, int32_t length) {
  return length > 0 && token_type_code_utf8(text, length) == 4;
}

uint32_t token_type_label(const char* text, int32_t length, char* output) {
  if (length < 0) length = 0;
  std::string utf8;
  const session_kind saved = g_session;
  if (session_text_as_utf8(text, length, utf8)) {
    text = utf8.c_str();
    length = static_cast<int32_t>(utf8.size());
    g_session = session_kind::utf8;
  }
  const class_counts c = count_classes(text, length);
  g_session = saved;
  int32_t code = 32;
  if (length == c.letters + c.spaces)
    code = 1;
  else if (length == c.punct + c.spaces)
    code = 4;
  else if (length == c.digits + c.spaces)
    code = 2;
  else if (c.letters > 1 && text[length - 1] == '.')
    code = 16;
  memcpy(output + 8, label_of(code), 8);
  return 0;
}

uint32_t termsift_token_type_name(int32_t code, char* output, const char*) {
  memcpy(output + 8, label_of(code), 8);
  return 0;
}

int32_t japanese_tag_type(const char* tag, int32_t k) {
  if (k >= 5 && begins(tag, k, "digit")) return 2;
  if (k >= 3) {
    if (begins(tag, k, "NUM")) return 2;
    if (begins(tag, k, "inc")) return 32;
    if (begins(tag, k, "SOP") || begins(tag, k, "SCP")) return 4;
  }
  if (k >= 2) {
    if (begins(tag, k, "SP") || begins(tag, k, "SC") || begins(tag, k, "SS") ||
        begins(tag, k, "SK"))
      return 4;
    if (begins(tag, k, "NN")) return 2;
  }
  return 1;
}

int32_t chinese_tag_type(const char* tag) {
  switch (tag ? tag[0] : 0) {
    case 'M':
      return 2;
    case 'E':
    case 'Y':
    case 'W':
      return 4;
    default:
      return 1;
  }
}
