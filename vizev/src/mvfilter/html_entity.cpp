// HTML character references: see html_entity.h.
#include "mvfilter/html_entity.h"

#include <cstring>

#include "mvstd/d_string.h"
#include "mvuni/utf8_utf16.h"

namespace {

// Decodes the character reference at an '&' into one byte or a UTF-8 sequence.
// decode_html_entity_bytes filters on the byte after the '&', lets numeric_reference or
// named_reference find the code point and length, and passes the code point to encode. Name lookup
// scans just the rows that kRanges gives for the first letter; kRanges is computed from kEntities
// at compile time, so the two cannot drift apart. The d_string entry points build on the byte
// version and copy a single byte when nothing decodes.
struct entity_row {
  const char* name;
  // Must equal the length of `name`: that many bytes are compared, and the semicolon is looked for
  // right after them.
  uint8_t length;
  uint32_t code;
};

// Grouped by first letter; inside a group, longer names first, "not" before
// "notin" (the order in which the forms without semicolon are tried).
constexpr entity_row kEntities[] = {
    {"Aacute", 6, 0xC1},   {"Agrave", 6, 0xC0},   {"Atilde", 6, 0xC3},   {"AElig", 5, 0xC6},
    {"Acirc", 5, 0xC2},    {"Alpha", 5, 0x391},   {"Aring", 5, 0xC5},    {"Auml", 4, 0xC4},
    {"Beta", 4, 0x392},    {"Ccedil", 6, 0xC7},   {"Chi", 3, 0x3A7},     {"Dagger", 6, 0x2021},
    {"Delta", 5, 0x394},   {"Epsilon", 7, 0x395}, {"Eacute", 6, 0xC9},   {"Egrave", 6, 0xC8},
    {"Ecirc", 5, 0xCA},    {"Euml", 4, 0xCB},     {"ETH", 3, 0xD0},      {"Eta", 3, 0x397},
    {"Gamma", 5, 0x393},   {"Iacute", 6, 0xCD},   {"Igrave", 6, 0xCC},   {"Icirc", 5, 0xCE},
    {"Iota", 4, 0x399},    {"Iuml", 4, 0xCF},     {"Kappa", 5, 0x39A},   {"Lambda", 6, 0x39B},
    {"Mu", 2, 0x39C},      {"Ntilde", 6, 0xD1},   {"Nu", 2, 0x39D},      {"Omicron", 7, 0x39F},
    {"Oacute", 6, 0xD3},   {"Ograve", 6, 0xD2},   {"Oslash", 6, 0xD8},   {"Otilde", 6, 0xD5},
    {"OElig", 5, 0x152},   {"Ocirc", 5, 0xD4},    {"Omega", 5, 0x3A9},   {"Ouml", 4, 0xD6},
    {"Prime", 5, 0x2033},  {"Phi", 3, 0x3A6},     {"Psi", 3, 0x3A8},     {"Pi", 2, 0x3A0},
    {"Rho", 3, 0x3A1},     {"Scaron", 6, 0x160},  {"Sigma", 5, 0x3A3},   {"THORN", 5, 0xDE},
    {"Theta", 5, 0x398},   {"Tau", 3, 0x3A4},     {"Upsilon", 7, 0x3A5}, {"Uacute", 6, 0xDA},
    {"Ugrave", 6, 0xD9},   {"Ucirc", 5, 0xDB},    {"Uuml", 4, 0xDC},     {"Xi", 2, 0x39E},
    {"Yacute", 6, 0xDD},   {"Yuml", 4, 0x178},    {"Zeta", 4, 0x396},    {"alefsym", 7, 0x2135},
    {"aacute", 6, 0xE1},   {"agrave", 6, 0xE0},   {"atilde", 6, 0xE3},   {"acirc", 5, 0xE2},
    {"acute", 5, 0xB4},    {"aelig", 5, 0xE6},    {"alpha", 5, 0x3B1},   {"aring", 5, 0xE5},
    {"asymp", 5, 0x2248},  {"apos", 4, 0x27},     {"auml", 4, 0xE4},     {"amp", 3, 0x26},
    {"and", 3, 0x2227},    {"ang", 3, 0x2220},    {"brvbar", 6, 0xA6},   {"bdquo", 5, 0x201E},
    {"beta", 4, 0x3B2},    {"bull", 4, 0x2022},   {"ccedil", 6, 0xE7},   {"curren", 6, 0xA4},
    {"cedil", 5, 0xB8},    {"clubs", 5, 0x2663},  {"crarr", 5, 0x21B5},  {"cent", 4, 0xA2},
    {"circ", 4, 0x2C6},    {"cong", 4, 0x2245},   {"copy", 4, 0xA9},     {"cap", 3, 0x2229},
    {"chi", 3, 0x3C7},     {"cup", 3, 0x222A},    {"dagger", 6, 0x2020}, {"divide", 6, 0xF7},
    {"delta", 5, 0x3B4},   {"diams", 5, 0x2666},  {"dArr", 4, 0x21D3},   {"darr", 4, 0x2193},
    {"deg", 3, 0xB0},      {"epsilon", 7, 0x3B5}, {"eacute", 6, 0xE9},   {"egrave", 6, 0xE8},
    {"ecirc", 5, 0xEA},    {"empty", 5, 0x2205},  {"equiv", 5, 0x2261},  {"exist", 5, 0x2203},
    {"emsp", 4, 0x2003},   {"ensp", 4, 0x2002},   {"euml", 4, 0xEB},     {"euro", 4, 0x20AC},
    {"eta", 3, 0x3B7},     {"eth", 3, 0xF0},      {"forall", 6, 0x2200}, {"frac12", 6, 0xBD},
    {"frac14", 6, 0xBC},   {"frac34", 6, 0xBE},   {"frasl", 5, 0x2044},  {"fnof", 4, 0x192},
    {"gamma", 5, 0x3B3},   {"ge", 2, 0x2265},     {"gt", 2, 0x3E},       {"hearts", 6, 0x2665},
    {"hellip", 6, 0x2026}, {"hArr", 4, 0x21D4},   {"harr", 4, 0x2194},   {"iacute", 6, 0xED},
    {"igrave", 6, 0xEC},   {"iquest", 6, 0xBF},   {"icirc", 5, 0xEE},    {"iexcl", 5, 0xA1},
    {"image", 5, 0x2111},  {"infin", 5, 0x221E},  {"iota", 4, 0x3B9},    {"isin", 4, 0x2208},
    {"iuml", 4, 0xEF},     {"int", 3, 0x222B},    {"kappa", 5, 0x3BA},   {"lambda", 6, 0x3BB},
    {"lfloor", 6, 0x230A}, {"lowast", 6, 0x2217}, {"lsaquo", 6, 0x2039}, {"laquo", 5, 0xAB},
    {"lceil", 5, 0x2308},  {"ldquo", 5, 0x201C},  {"lsquo", 5, 0x2018},  {"lArr", 4, 0x21D0},
    {"lang", 4, 0x2329},   {"larr", 4, 0x2190},   {"loz", 3, 0x25CA},    {"lrm", 3, 0x200E},
    {"le", 2, 0x2264},     {"lt", 2, 0x3C},       {"middot", 6, 0xB7},   {"mdash", 5, 0x2014},
    {"micro", 5, 0xB5},    {"minus", 5, 0x2212},  {"macr", 4, 0xAF},     {"mu", 2, 0x3BC},
    {"ntilde", 6, 0xF1},   {"nabla", 5, 0x2207},  {"ndash", 5, 0x2013},  {"not", 3, 0xAC},
    {"notin", 5, 0x2209},  {"nbsp", 4, 0xA0},     {"nsub", 4, 0x2284},   {"ne", 2, 0x2260},
    {"ni", 2, 0x220B},     {"nu", 2, 0x3BD},      {"omicron", 7, 0x3BF}, {"oacute", 6, 0xF3},
    {"ograve", 6, 0xF2},   {"oslash", 6, 0xF8},   {"otilde", 6, 0xF5},   {"otimes", 6, 0x2297},
    {"ocirc", 5, 0xF4},    {"oelig", 5, 0x153},   {"oline", 5, 0x203E},  {"omega", 5, 0x3C9},
    {"oplus", 5, 0x2295},  {"ordf", 4, 0xAA},     {"ordm", 4, 0xBA},     {"ouml", 4, 0xF6},
    {"or", 2, 0x2228},     {"permil", 6, 0x2030}, {"plusmn", 6, 0xB1},   {"pound", 5, 0xA3},
    {"prime", 5, 0x2032},  {"para", 4, 0xB6},     {"part", 4, 0x2202},   {"perp", 4, 0x22A5},
    {"prod", 4, 0x220F},   {"prop", 4, 0x221D},   {"phi", 3, 0x3C6},     {"piv", 3, 0x3D6},
    {"psi", 3, 0x3C8},     {"pi", 2, 0x3C0},      {"quot", 4, 0x22},     {"rfloor", 6, 0x230B},
    {"rsaquo", 6, 0x203A}, {"radic", 5, 0x221A},  {"raquo", 5, 0xBB},    {"rceil", 5, 0x2309},
    {"rdquo", 5, 0x201D},  {"rsquo", 5, 0x2019},  {"rArr", 4, 0x21D2},   {"rang", 4, 0x232A},
    {"rarr", 4, 0x2192},   {"real", 4, 0x211C},   {"reg", 3, 0xAE},      {"rho", 3, 0x3C1},
    {"rlm", 3, 0x200F},    {"scaron", 6, 0x161},  {"sigmaf", 6, 0x3C2},  {"spades", 6, 0x2660},
    {"sbquo", 5, 0x201A},  {"sigma", 5, 0x3C3},   {"szlig", 5, 0xDF},    {"sdot", 4, 0x22C5},
    {"sect", 4, 0xA7},     {"sube", 4, 0x2286},   {"sup1", 4, 0xB9},     {"sup2", 4, 0xB2},
    {"sup3", 4, 0xB3},     {"supe", 4, 0x2287},   {"shy", 3, 0xAD},      {"sim", 3, 0x223C},
    {"sub", 3, 0x2282},    {"sum", 3, 0x2211},    {"sup", 3, 0x2283},    {"thetasym", 8, 0x3D1},
    {"there4", 6, 0x2234}, {"thinsp", 6, 0x2009}, {"theta", 5, 0x3B8},   {"thorn", 5, 0xFE},
    {"tilde", 5, 0x2DC},   {"times", 5, 0xD7},    {"trade", 5, 0x2122},  {"tau", 3, 0x3C4},
    {"upsilon", 7, 0x3C5}, {"uacute", 6, 0xFA},   {"ugrave", 6, 0xF9},   {"ucirc", 5, 0xFB},
    {"upsih", 5, 0x3D2},   {"uArr", 4, 0x21D1},   {"uarr", 4, 0x2191},   {"uuml", 4, 0xFC},
    {"uml", 3, 0xA8},      {"weierp", 6, 0x2118}, {"xi", 2, 0x3BE},      {"yacute", 6, 0xFD},
    {"yuml", 4, 0xFF},     {"yen", 3, 0xA5},      {"zeta", 4, 0x3B6},    {"zwnj", 4, 0x200C},
    {"zwj", 3, 0x200D},
};
constexpr uint32_t kEntityCount = sizeof kEntities / sizeof kEntities[0];
// Row numbers and range ends go up to 253, so they fit the uint16_t fields of letter_ranges; a row
// added or dropped by mistake stops the build here.
static_assert(kEntityCount == 253);

// For each byte, the rows [first, end) whose names begin with it.
struct letter_ranges {
  // Means something only where `end` is non-zero. A byte that begins no name keeps 0 in both
  // arrays, which is an empty range.
  uint16_t first[256];
  uint16_t end[256];
};

constexpr letter_ranges make_ranges() {
  letter_ranges r{};
  for (uint32_t i = 0; i < kEntityCount; ++i) {
    const auto c = static_cast<unsigned char>(kEntities[i].name[0]);
    // `end` is at least 1 once a letter has been seen, so 0 can mark a letter not met yet, even
    // for row 0. The eight rows of 'A' give first 0 and end 8, and "Beta" then gives 8 and 9.
    if (r.end[c] == 0) r.first[c] = static_cast<uint16_t>(i);
    r.end[c] = static_cast<uint16_t>(i + 1);
  }
  return r;
}
constexpr letter_ranges kRanges = make_ranges();

// 1 when `text` begins with the `n` bytes of `name` (stops at the text's NUL).
inline bool begins(const char* text, const char* name, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (text[i] != name[i]) return false;
  return true;
}

// Gives -1 for a byte that is no digit in this base, the NUL included, which ends the digit loop
// of numeric_reference. 'b' and 'B' both give 11 in hexadecimal.
inline int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Used for surrogates and values above 0x10FFFF. In single-byte mode it is larger than 255 and so
// comes out as a blank.
constexpr uint32_t kReplacement = 0xFFFD;

// Numeric reference after "&#" at `p`: its code point and end, or false.
bool numeric_reference(const char* p, uint32_t* code, const char** end) {
  const bool hex = *p == 'x' || *p == 'X';
  if (hex) ++p;
  const uint32_t base = hex ? 16 : 10;
  uint32_t value = 0;
  bool too_large = false;
  const char* q = p;
  for (int d; (d = digit_value(*q, hex)) >= 0; ++q) {
    // Counting stops at the first value above 0x10FFFF, so the 32-bit value cannot wrap: the
    // largest step is 0x10FFFF * 16 + 15 = 0x10FFFFF. The loop still walks over the remaining
    // digits, so an overlong number is consumed whole.
    if (!too_large) {
      value = value * base + static_cast<uint32_t>(d);
      too_large = value > 0x10FFFF;
    }
  }
  // "&#;" and "&#x;" have no digit and are no reference; the outputs stay untouched.
  if (q == p) return false;
  if (*q == ';') ++q;
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  *code = too_large || surrogate ? kReplacement : value;
  *end = q;
  return true;
}

// Named reference whose name begins at `p`: its code point and length
// (name and semicolon), or false.
bool named_reference(const char* p, uint32_t* code, uint32_t* length) {
  const auto c = static_cast<unsigned char>(*p);
  const uint32_t first = kRanges.first[c], end = kRanges.end[c];
  // The pass with semicolons comes first, so for "&notin;" the row "not" fails because 'i'
  // follows, and "notin" matches. p[r.length] can be read because begins has found no NUL before
  // it.
  for (uint32_t i = first; i < end; ++i) {
    const entity_row& r = kEntities[i];
    if (begins(p, r.name, r.length) && p[r.length] == ';') {
      *code = r.code;
      *length = r.length + 1u;
      return true;
    }
  }
  for (uint32_t i = first; i < end; ++i) {
    const entity_row& r = kEntities[i];
    if (begins(p, r.name, r.length)) {
      *code = r.code;
      *length = r.length;
      return true;
    }
  }
  return false;
}

uint32_t encode(uint32_t code, char bytes[4], const uint8_t* blank_table, int32_t utf8) {
  if (!utf8) {
    // The test against 255 must come before the table lookup, as the table has 256 entries. The
    // euro sign, 0x20AC, becomes a blank; 0xE9 stays one byte unless its entry is set.
    bytes[0] = code > 255 || (blank_table && blank_table[code]) ? ' ' : static_cast<char>(code);
    return 1;
  }
  // The blank table is not consulted here. Four bytes are enough because numeric_reference lets
  // through no value above 0x10FFFF and the named rows are smaller; 0xE9 takes two bytes, C3 A9.
  return static_cast<uint32_t>(code_point_to_utf8_char(bytes, code));
}

}  // namespace

int decode_html_entity_bytes(const char* text, char bytes[4], uint32_t* written, uint32_t* consumed,
                             const uint8_t* blank_table, int32_t utf8) {
  // A cheap filter before any lookup: NUL, blank, '!' and '"' lie below '#', and bytes above 127
  // fail one of the two bounds whether char is signed or not.
  if (text[0] != '&' || text[1] < '#' || text[1] > 'z') return 0;
  uint32_t code = 0;
  if (text[1] == '#') {
    const char* end = nullptr;
    if (!numeric_reference(text + 2, &code, &end)) return 0;
    *consumed = static_cast<uint32_t>(end - text);
  } else {
    uint32_t length = 0;
    if (!named_reference(text + 1, &code, &length)) return 0;
    *consumed = length + 1;
  }
  *written = encode(code, bytes, blank_table, utf8);
  return 1;
}

int decode_html_entity(d_string* out, const char* text, uint32_t* consumed,
                       const uint8_t* blank_table, int32_t utf8) {
  clear_d_string(out);
  char bytes[4];
  uint32_t n = 0;
  if (decode_html_entity_bytes(text, bytes, &n, consumed, blank_table, utf8)) {
    // The count is passed because `bytes` has no terminator and may itself hold a NUL, as for
    // "&#0;".
    set_bytes_d_string(out, bytes, n);
    return 1;
  }
  // Taking one byte lets a caller's loop move on past an '&' that begins nothing. At the end of
  // the text that byte would be the NUL, so the caller must test for the end first.
  set_bytes_d_string(out, text, 1);
  *consumed = 1;
  return 0;
}

int decode_html_entity_latin1(d_string* out, const char* text, uint32_t* consumed,
                              const uint8_t* blank_table) {
  return decode_html_entity(out, text, consumed, blank_table, 0);
}
