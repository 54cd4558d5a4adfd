/*
 * Turns a bracket expression into a 256-entry membership table and counts the bytes in it.
 * parse_regex_charset clears the table, walks the description once, adding single bytes, ranges
 * and class escapes, and only then applies a leading ^ to the finished set. one_byte_escape
 * decodes the escapes and leaves class letters to add_class_escape_regex_charset, which only ever
 * adds to the table.
 */
#include "mvltk/regex_charset.h"

#include <cstring>

#include "mvltk/tlex.h"

namespace {

bool is_word_byte(uint32_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}
// Vertical tab, byte 11, is not in this set, unlike in C's isspace.
bool is_space_byte(uint32_t b) { return b == 32 || b == 9 || b == 10 || b == 12 || b == 13; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a one-byte escape after the backslash at *p (p points at the letter).
// Returns the byte, or -1 for a class escape (not consumed).
int one_byte_escape(const char** p) {
  // The caller makes sure a letter follows the backslash: at a terminator the default case would
  // step past the end of the string.
  const char* s = *p;
  char c = *s;
  uint32_t value = 0;
  switch (c) {
    case '0':
    case '1': {
      // Octal: the digit run including the leading 0 or 1, at most 15 digits.
      int n = 0;
      // Only 0 and 1 open an octal run, so \7 is the plain byte '7'. The run \101 gives 1*64 + 0*8
      // + 1 = 65, 'A'.
      while (*s >= '0' && *s <= '7' && n < 15) {
        value = value * 8 + static_cast<uint32_t>(*s - '0');
        ++s;
        ++n;
      }
      *p = s;
      return static_cast<int>(value & 0xFFu);
    }
    case 'x': {
      ++s;
      int n = 0;
      while (hex_value(*s) >= 0 && n < 15) {
        value = value * 16 + static_cast<uint32_t>(hex_value(*s));
        ++s;
        ++n;
      }
      *p = s;
      // \x141 is 321, whose low byte is 65; \x with no hex digit after it gives 0.
      return static_cast<int>(value & 0xFFu);
    }
    case 'a':
      *p = s + 1;
      return 7;
    case 'e':
      *p = s + 1;
      return 27;
    case 'f':
      *p = s + 1;
      return 12;
    case 'n':
      *p = s + 1;
      return 10;
    case 'r':
      *p = s + 1;
      return 13;
    case 't':
      *p = s + 1;
      return 9;
    case 'd':
    case 'D':
    case 'w':
    case 'W':
    case 's':
    case 'S':
      return -1;
    default:
      *p = s + 1;
      return static_cast<unsigned char>(c);
  }
}

}  // namespace

int add_class_escape_regex_charset(uint8_t table[256], char letter) {
  for (uint32_t b = 1; b <= 252; ++b) {
    bool in = false;
    switch (letter) {
      case 'd':
        in = b >= '0' && b <= '9';
        break;
      case 'D':
        in = !(b >= '0' && b <= '9');
        break;
      case 'w':
        in = is_word_byte(b);
        break;
      case 'W':
        in = !is_word_byte(b);
        break;
      case 's':
        in = is_space_byte(b);
        break;
      case 'S':
        in = !is_space_byte(b);
        break;
      default:
        // Reached in the first round, before a byte is set, so an unknown letter leaves the table
        // as it was.
        return 0;
    }
    if (in) table[b] = 1;
  }
  return 1;
}

uint32_t parse_regex_charset(uint8_t table[256], const char* description,
                             const regex_options* restrict_to) {
  std::memset(table, 0, 256);
  const char* p = description;
  if (p == nullptr || *p == 0) return 0;
  if (*p != '[') {
    table[static_cast<unsigned char>(*p)] = 1;
    return 1;
  }
  ++p;
  bool negated = false;
  if (*p == '^') {
    negated = true;
    ++p;
  }
  // A missing ] is accepted: the end of the string closes the set as well.
  while (*p != 0 && *p != ']') {
    int first;
    if (*p == '\\') {
      if (p[1] == 0) break;
      const char* q = p + 1;
      first = one_byte_escape(&q);
      if (first < 0) {
        add_class_escape_regex_charset(table, p[1]);
        p += 2;
        // A class escape cannot start a range: "-" and its end add nothing.
        if (*p == '-' && p[1] != 0) {
          ++p;
          if (*p == '\\' && p[1] != 0) {
            const char* r = p + 1;
            if (one_byte_escape(&r) < 0) r = p + 2;
            p = r;
          } else {
            ++p;
          }
        }
        continue;
      }
      p = q;
    } else {
      first = static_cast<unsigned char>(*p);
      ++p;
    }
    int last = first;
    if (*p == '-' && p[1] != 0) {
      // "a-]" takes the "]" as the range end.
      const char* q = p + 1;
      if (*q == '\\' && q[1] != 0) {
        const char* r = q + 1;
        int v = one_byte_escape(&r);
        if (v < 0) {
          // A class escape as range end: the range adds its first end only.
          table[first] = 1;
          add_class_escape_regex_charset(table, q[1]);
          p = q + 2;
          continue;
        }
        last = v;
        p = r;
      } else {
        last = static_cast<unsigned char>(*q);
        p = q + 1;
      }
    }
    // [a-c] sets 97 to 99; a reversed range such as [c-a] runs zero times and adds nothing.
    for (int b = first; b <= last; ++b) table[b] = 1;
  }
  if (negated) {
    table[0] = 0;
    // [^a-c] without a restriction leaves 252 - 3 = 249 bytes.
    for (uint32_t b = 1; b <= 252; ++b) {
      if (table[b]) {
        table[b] = 0;
      } else {
        bool ok = restrict_to == nullptr || restrict_to->printable_only == 0 ||
                  restrict_to->table == nullptr || restrict_to->table[b] != 0;
        table[b] = ok ? 1 : 0;
      }
    }
  }
  // Applies to listed sets too: [\xff] ends up empty and returns 0. The form without a bracket has
  // returned earlier and is not cut.
  table[253] = table[254] = table[255] = 0;
  uint32_t n = 0;
  for (uint32_t b = 0; b < 256; ++b) n += table[b];
  return n;
}
