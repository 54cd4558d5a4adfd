// HTML stripping: see html_strip.h.
#include "mvcl/html_strip.h"

#include <cstring>
#include <memory>
#include <string>

#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvuni/utf8_utf16.h"

namespace {

// A reference name without '&' and ';', and the Latin-1 byte it stands for. Names are
// case-sensitive: Eacute is 201, eacute 233.
struct named_ref {
  const char* name;
  uint8_t code;
};

// HTML 4's Latin-1 entity set and the four markup characters.
constexpr named_ref kNamed[] = {
    {"Aacute", 193}, {"aacute", 225}, {"Acirc", 194},  {"acirc", 226},  {"acute", 180},
    {"AElig", 198},  {"aelig", 230},  {"Agrave", 192}, {"agrave", 224}, {"amp", 38},
    {"Aring", 197},  {"aring", 229},  {"Atilde", 195}, {"atilde", 227}, {"Auml", 196},
    {"auml", 228},   {"brvbar", 166}, {"Ccedil", 199}, {"ccedil", 231}, {"cedil", 184},
    {"cent", 162},   {"copy", 169},   {"curren", 164}, {"deg", 176},    {"divide", 247},
    {"Eacute", 201}, {"eacute", 233}, {"Ecirc", 202},  {"ecirc", 234},  {"Egrave", 200},
    {"egrave", 232}, {"ETH", 208},    {"eth", 240},    {"Euml", 203},   {"euml", 235},
    {"frac12", 189}, {"frac14", 188}, {"frac34", 190}, {"gt", 62},      {"Iacute", 205},
    {"iacute", 237}, {"Icirc", 206},  {"icirc", 238},  {"iexcl", 161},  {"Igrave", 204},
    {"igrave", 236}, {"iquest", 191}, {"Iuml", 207},   {"iuml", 239},   {"laquo", 171},
    {"lt", 60},      {"macr", 175},   {"micro", 181},  {"middot", 183}, {"nbsp", 160},
    {"not", 172},    {"Ntilde", 209}, {"ntilde", 241}, {"Oacute", 211}, {"oacute", 243},
    {"Ocirc", 212},  {"ocirc", 244},  {"Ograve", 210}, {"ograve", 242}, {"ordf", 170},
    {"ordm", 186},   {"Oslash", 216}, {"oslash", 248}, {"Otilde", 213}, {"otilde", 245},
    {"Ouml", 214},   {"ouml", 246},   {"para", 182},   {"plusmn", 177}, {"pound", 163},
    {"quot", 34},    {"raquo", 187},  {"reg", 174},    {"sect", 167},   {"shy", 173},
    {"sup1", 185},   {"sup2", 178},   {"sup3", 179},   {"szlig", 223},  {"THORN", 222},
    {"thorn", 254},  {"times", 215},  {"Uacute", 218}, {"uacute", 250}, {"Ucirc", 219},
    {"ucirc", 251},  {"Ugrave", 217}, {"ugrave", 249}, {"uml", 168},    {"Uuml", 220},
    {"uuml", 252},   {"Yacute", 221}, {"yacute", 253}, {"yen", 165},    {"yuml", 255},
};
// The 96 codes from 160 to 255 plus amp, lt, gt and quot make 100, so a lost or extra row stops
// the build.
static_assert(sizeof kNamed / sizeof kNamed[0] == 100);

bool starts_with(const char* p, const char* prefix) {
  return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// Position just after the first `a` or `b` at or after p, or null.
const char* after_either(const char* p, const char* a, const char* b) {
  const char* x = std::strstr(p, a);
  const char* y = b ? std::strstr(p, b) : nullptr;
  // The earlier of the two hits wins; when only one was found, it is taken. The pointer also tells
  // which needle's length to skip.
  const char* hit = !x ? y : !y ? x : (x < y ? x : y);
  if (!hit) return nullptr;
  return hit + std::strlen(hit == x ? a : b);
}

// 16-bit counterparts over a 0-terminated unit text.
bool wstarts(const uint16_t* p, const char* s) {
  for (; *s; p++, s++)
    if (*p != static_cast<unsigned char>(*s)) return false;  // also stops at the 0 unit
  return true;
}

// Tries each position up to the 0 unit, and wstarts cannot run past that unit, so the search stays
// inside the text.
const uint16_t* wsearch(const uint16_t* p, const char* needle) {
  for (; *p; p++)
    if (wstarts(p, needle)) return p;
  return nullptr;
}

const uint16_t* wafter_either(const uint16_t* p, const char* a, const char* b) {
  const uint16_t* x = wsearch(p, a);
  const uint16_t* y = wsearch(p, b);
  const uint16_t* hit = !x ? y : !y ? x : (x < y ? x : y);
  if (!hit) return nullptr;
  return hit + std::strlen(hit == x ? a : b);
}

}  // namespace

// p points just after the '&'. The code and length are set only when the result is 1, and the
// length leaves out the '&'.
int match_html_latin1_reference(const char* p, uint8_t* code, size_t* length) {
  if (p[0] == '#') {
    // Exactly three digits and a ';' are required: "#065;" gives 65, while "#65;" and "#300;" give
    // 0. The tests run left to right, so a short text stops them at its terminator.
    if (p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9' && p[3] >= '0' && p[3] <= '9' &&
        p[4] == ';') {
      int v = (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
      if (v == 9 || v == 10 || v == 13 || (v >= 32 && v <= 255)) {
        *code = static_cast<uint8_t>(v);
        *length = 5;
        return 1;
      }
    }
    return 0;
  }
  // Names closed by ';' are tried over the whole table first, and the length then includes the
  // ';': "eacute;" gives 233 and 7.
  for (const named_ref& r : kNamed) {
    size_t n = std::strlen(r.name);
    if (std::strncmp(p, r.name, n) == 0 && p[n] == ';') {
      *code = r.code;
      *length = n + 1;
      return 1;
    }
  }
  for (const named_ref& r : kNamed) {
    size_t n = std::strlen(r.name);
    if (std::strncmp(p, r.name, n) == 0) {
      *code = r.code;
      *length = n;
      return 1;
    }
  }
  return 0;
}

html_ref_flags* new_html_ref_flags() {
  auto* f = static_cast<html_ref_flags*>(mem_calloc(sizeof(html_ref_flags)));
  // By default only the no-break space turns into a plain space; the other codes keep their own
  // byte.
  if (f) f->space[160] = 1;
  return f;
}

// Copies the text byte by byte, leaving out tags and decoding references. Nothing is put in a
// tag's place, so "a<b>c" becomes "ac". An '&' that starts no known reference is copied as it is.
void html_to_latin1_d_string(d_string* out, const char* text, const html_ref_flags* state) {
  std::string o;
  const char* p = text;
  while (*p) {
    if (*p == '<') {
      const char* next;
      // Scripts and comments are tested before plain tags because they may contain '>' themselves,
      // and a plain tag ends at the first one.
      if (starts_with(p, "<script") || starts_with(p, "<SCRIPT"))
        next = after_either(p + 7, "</script>", "</SCRIPT>");
      else if (starts_with(p, "<!--"))
        next = after_either(p + 4, "-->", nullptr);
      else
        next = after_either(p + 1, ">", nullptr);
      if (!next) break;  // not closed: the output ends here
      p = next;
      continue;
    }
    if (*p == '&') {
      uint8_t code;
      size_t n;
      if (match_html_latin1_reference(p + 1, &code, &n)) {
        // With a null state each reference gives its own byte. Code 0 is refused by the matcher,
        // so no zero byte gets into the output this way.
        o.push_back(state && state->space[code] ? ' ' : static_cast<char>(code));
        p += 1 + n;
        continue;
      }
    }
    o.push_back(*p++);
  }
  set_bytes_d_string(out, o.data(), o.size());
}

// Goes through UTF-8 so that the byte version can do the stripping. When a buffer cannot be made,
// out is left as it was.
void strip_html_d_ustring(d_ustring* out, const uint16_t* text) {
  std::unique_ptr<d_string, free_fn<free_d_string>> a(new_d_string(256)), b(new_d_string(256));
  if (!a || !b) return;
  html_ref_flags all;
  // With every flag set each reference becomes a space. A decoded byte such as 233 would not be
  // valid UTF-8 on its own and would spoil the conversion back.
  std::memset(all.space, 1, sizeof all.space);
  utf16_to_utf8_d_string(a.get(), text);
  html_to_latin1_d_string(b.get(), a->buf, &all);
  utf8_to_utf16_d_ushort(out, b->buf);
}

// Works in one pass over the original units: "&amp;lt;" leaves "lt;", which is not looked at
// again. References not in the list stay whole.
void drop_html_entities_d_ustring(d_ustring* out, const uint16_t* text) {
  static const char* const kDropped[] = {"&nbsp", "&lt", "&gt", "&amp", "&quot", "&copy"};
  clear_d_ustring(out);
  const uint16_t* p = text;
  while (*p) {
    if (*p == '&') {
      bool dropped = false;
      for (const char* ref : kDropped) {
        if (wstarts(p, ref)) {
          p += std::strlen(ref);
          // The ';' is optional, so "&lt;b" and "&ltb" both leave "b".
          if (*p == ';') p++;
          dropped = true;
          break;
        }
      }
      if (dropped) continue;
    }
    add_char_d_ustring(out, *p++);
  }
}

// Cuts scripts, styles and comments with their contents, other tags alone. out is emptied before
// text is read, so text must not be out's own buffer.
void drop_html_tags_d_ustring(d_ustring* out, const uint16_t* text) {
  clear_d_ustring(out);
  const uint16_t* p = text;
  while (*p) {
    if (*p != '<') {
      add_char_d_ustring(out, *p++);
      continue;
    }
    const uint16_t* next;
    // The search starts behind the opening name: 7 units for "<SCRIPT", 6 for "<STYLE", 4 for
    // "<!--". The end tag may be in either case, whichever the start tag used.
    if (wstarts(p + 1, "SCRIPT") || wstarts(p + 1, "script"))
      next = wafter_either(p + 7, "</SCRIPT>", "</script>");
    else if (wstarts(p + 1, "STYLE") || wstarts(p + 1, "style"))
      next = wafter_either(p + 6, "</STYLE>", "</style>");
    else if (wstarts(p + 1, "!--"))
      next = wafter_either(p + 4, "-->", "-->");
    else
      next = wafter_either(p + 1, ">", ">");
    if (!next) return;  // not closed: the rest goes
    p = next;
  }
}

// The cast lets byte 233 equal unit 233 where char is signed. A zero does not end the comparison,
// so both sides must hold n elements; n = 0 gives 1.
int equal_wide_bytes(const uint16_t* units, const char* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; i++)
    if (units[i] != static_cast<unsigned char>(bytes[i])) return 0;
  return 1;
}
