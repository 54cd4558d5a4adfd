// Byte-level helpers shared by the PDF reader, decoders and interpreter:
// character tests and number conversion over bounded spans.
#pragma once

#include <cstdint>

// The six PDF white-space bytes: space, tab, LF, VT, FF, CR.
inline bool pdf_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool pdf_is_digit(char c) { return c >= '0' && c <= '9'; }
// White space or one of the delimiters that end a name or a number.
inline bool pdf_is_delimiter(char c) {
  return pdf_is_space(c) || c == '/' || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' ||
         c == ')' || c == '{' || c == '}' || c == '%' || c == 0;
}
// The value of a hexadecimal digit, -1 for any other byte.
inline int pdf_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The integer at p (white space skipped, an optional sign), reading no byte
// at or after end; 0 when no digit follows. Saturates at the int64 range.
// *used (when not null) receives the bytes read up to the last digit.
int64_t pdf_read_int(const char* p, const char* end, uint64_t* used = nullptr);
// A PDF real number at p ("-12", "3.5", ".5", "-.25"), white space
// skipped; 0 when there is none. *used as for pdf_read_int (0 when none).
double pdf_read_real(const char* p, const char* end, uint64_t* used = nullptr);
