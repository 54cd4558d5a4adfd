// Fuzz target of the Unicode character database readers. The first byte
// chooses: 0 the binary body (read_unicode_db), 1 the text build from
// Unicode data lines (load_from_txt_unicode_db). Every database read or
// built must normalize and case-map a text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "mvstd/d_ustring.h"
#include "mvuni/unicode_db.h"
#include "mvuni/unicode_norm.h"

namespace {

void exercise(const unicode_db* db) {
  static const uint16_t text[] = {'A', 0x300, 0xC0, 0x1E08, 0x327, 0x301, 0x4E2D, 0xFFFF, 0};
  d_ustring* out = new_d_ustring(16);
  if (!out) return;
  normalize_unicode_db(out, text, db);
  upper_text_unicode_db(out, text, db);
  for (uint32_t c = 0; c < 65536; c += 251) is_letter_unicode_db(c, db);
  free_d_ustring(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  if (data[0] % 2 == 0) {
    if (FILE* f = fuzz_support::tmpfile_of(data + 1, size - 1)) {
      if (unicode_db* db = read_unicode_db(f)) {
        exercise(db);
        free_unicode_db(db, 0);
      }
      std::fclose(f);
    }
  } else {
    const char* dir = getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/unicode_db_fuzz_XXXXXX";
    int fd = mkstemp(name.data());
    if (fd >= 0) {
      if (size > 1 && write(fd, data + 1, size - 1) < 0) name.clear();
      close(fd);
      if (unicode_db* db = load_from_txt_unicode_db(name.c_str())) {
        exercise(db);
        free_unicode_db(db, 0);
      }
      std::remove(name.c_str());
    }
  }
  fuzz_support::restore_conditions();
  return 0;
}
