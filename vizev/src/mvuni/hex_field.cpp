// Text-file helpers of the Unicode builders: see hex_field.h.
#include "mvuni/hex_field.h"

#include <string>

#include "mvstd/p_catch.h"
#include "mvuni/utf8_utf16.h"

// Digits are folded in from the left, so "00C1" gives 0xC1; a field of another length skips the
// loop and goes straight to the error.
uint32_t hex4_field(const char* field, size_t n) {
  uint32_t v = 0;
  bool ok = n == 4;
  for (size_t i = 0; ok && i < 4; i++) {
    int d = hexa_digit_value(static_cast<unsigned char>(field[i]));
    if (d < 0)
      ok = false;
    else
      v = v * 16 + static_cast<uint32_t>(d);
  }
  if (!ok) {
    // The %s conversion needs a terminating zero, which field[n] need not be.
    std::string text(field, n);
    P_THROWF(MV_ERROR, "Incorrect format in \"%s\".", text.c_str());
    return 0;
  }
  return v;
}
