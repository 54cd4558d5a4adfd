// Fuzz target of the regular-expression wrapper's two readers of outside
// text: a saved matcher (first byte even) and a pattern text to compile
// (first byte odd). Whatever the bytes, loading and compiling must end with a
// usable matcher or a refusal, and the searches that follow must stay in
// bounds and end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/regex_matcher.h"

namespace {

void exercise(regex_matcher* m) {
  static const char subject[] = "<HTML><body>a1b22 c,d,,e -- x*y</body>";
  for (int rc = regex_exec(m, nullptr, subject, 0), n = 0; rc > 0 && n < 64;
       rc = regex_next(m), n++) {
    regex_capture(m, rc - 1, nullptr);
  }
  regex_split(m, nullptr, subject, 0, 0, nullptr);
  regex_all_captures(m, nullptr, subject, 0, nullptr);
  regex_substitute(m, nullptr, "<\\1\\2\\t>", subject, 0, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  fuzz_support::ignore_conditions();
  regex_matcher* m = nullptr;
  if ((data[0] & 1) == 0) {
    // A stream over the bytes after the first (an empty one through
    // tmpfile, which fmemopen cannot make).
    FILE* f = size > 1 ? fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb") : tmpfile();
    if (f == nullptr) return 0;
    m = regex_load(f);
    fclose(f);
  } else {
    std::string pattern(reinterpret_cast<const char*>(data + 1), size - 1);
    pattern = pattern.c_str();  // up to the first zero byte
    m = regex_new(nullptr);
    if (m != nullptr) {
      if (data[0] & 2) {
        regex_compile_caseless(m, pattern.c_str());
      } else {
        regex_compile(m, pattern.c_str());
      }
    }
  }
  if (m != nullptr) exercise(m);
  regex_free(m);
  return 0;
}
