// Fuzz target of the case-semantics binary reader (read_case_semantic, with
// its accented-character table). An accepted record must answer lookups and
// case operations without reading out of bounds, and must write back and
// read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

void exercise(const case_semantic* cs) {
  for (uint32_t c = 0; c < 10; ++c)
    for (int any : {0, 1}) {
      const uint32_t* p = lookup_order_case_semantic(cs, c, any);
      for (uint32_t n = 0; p != nullptr && *p != CASE_STR_END_SEQUENCE; ++p)
        if (++n > (1u << 21)) std::abort();  // every order ends
    }
  case_class_of_text("Word \xC9t\xE9", cs);
  d_string* out = new_d_string(8);
  d_int* flags = new_d_int(4);
  case_variants(out, flags, "ABC\xC9", 1, cs);
  case_variants(out, flags, "abc", 0, cs);
  if (cs->accents != nullptr) {
    lower_string_accentuated_char(out, "Ab\xC9\xFF", cs->accents);
    convert_case(out, 1, "ABC\xC9", 0, cs->accents);
    FILE* sink = tmpfile();
    if (sink != nullptr) {
      print_case_semantic(sink, cs);
      print_case_semantic_text(sink, cs);
      fclose(sink);
    }
  }
  free_d_string(out);
  free_d_int(flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_case_semantic, exercise,
      [](FILE* g, case_semantic* x) { return write_case_semantic(g, x) != 0; },
      [](case_semantic* x) { free_case_semantic(x, 0); });
}
