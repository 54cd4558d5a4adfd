#include "mvfilter/pdf_lex.h"

int64_t pdf_read_int(const char* p, const char* end, uint64_t* used) {
  const char* start = p;
  while (p < end && pdf_is_space(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  int64_t v = 0;
  const char* digits = p;
  while (p < end && pdf_is_digit(*p)) {
    if (v < (INT64_MAX - 9) / 10) v = v * 10 + (*p - '0');
    ++p;
  }
  if (used != nullptr) *used = p == digits ? 0 : static_cast<uint64_t>(p - start);
  return negative ? -v : v;
}

double pdf_read_real(const char* p, const char* end, uint64_t* used) {
  const char* start = p;
  while (p < end && pdf_is_space(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  double v = 0;
  bool any = false;
  while (p < end && pdf_is_digit(*p)) {
    v = v * 10 + (*p++ - '0');
    any = true;
  }
  if (p < end && *p == '.') {
    ++p;
    double scale = 0.1;
    while (p < end && pdf_is_digit(*p)) {
      v += (*p++ - '0') * scale;
      scale /= 10;
      any = true;
    }
  }
  if (used != nullptr) *used = any ? static_cast<uint64_t>(p - start) : 0;
  return negative ? -v : v;
}
