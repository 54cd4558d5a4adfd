// Fuzz target of the CJK language map reader and the detection over it:
// 0 reads the file form (read_cjk_langmap_tab; maps are 1.3 MB, so inputs
// stop short and test the refusals), 1 detects over an empty-table map with
// the input as byte text, 2 the same as UTF-16 text.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvdt/japanese_encoding/cjklang.h"
#include "mvstd/d_ustring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  if (data[0] % 3 == 0) {
    if (FILE* f = fuzz_support::tmpfile_of(body, n)) {
      free_cjk_langmap_tab(read_cjk_langmap_tab(f));
      std::fclose(f);
    }
  } else {
    static cjk_langmap_tab* map = build_cjk_langmap_tab("/nonexistent-cjk-tables");
    d_ustring* t = new_d_ustring(static_cast<uint32_t>(n + 2));
    if (map && t) {
      uint32_t k = 0;
      if (data[0] % 3 == 2) {
        t->buf[k++] = 0xFEFF;
        for (size_t i = 0; i + 1 < n; i += 2)
          t->buf[k++] = static_cast<uint16_t>(body[i] << 8 | body[i + 1]);
      } else {
        for (size_t i = 0; i < n; i++) t->buf[k++] = body[i];
      }
      t->buf[k] = 0;
      t->length = k;
      int enc = 18;
      detect_cjk_lang(&enc, t, map, nullptr, 0);
    }
    free_d_ustring(t);
  }
  fuzz_support::restore_conditions();
  return 0;
}
