// Fuzz target of the case mapping readers. The first byte chooses: 0 the
// stream body (read_case_mapping), 1 the memory image laid out at address 0
// (offset_pointers_case_mapping), 2 the Unicode data text build
// (load_from_txt_case_mapping). Accepted objects must map a text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvuni/case_mapping.h"

namespace {

void exercise(const case_mapping* m) {
  d_string* out = new_d_string(8);
  // The text mixes one-, two- and four-byte sequences and then 0xC9, a lead byte followed by "z"
  // instead of a continuation byte, so the mapper also meets malformed UTF-8.
  map_utf8_case_mapping(out, "A\xC3\x80\xF0\x9F\x98\x80\xC9z", m);
  // U+01C6 has a title-case form different from its upper-case one, and the text ends two bytes
  // into a three-byte sequence, where a decoder trusting the lead byte would run past the NUL.
  map_utf8_title_case_mapping(out, "a\xC7\x86\xE4\xB8", m);
  free_d_string(out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  switch (data[0] % 3) {
    case 0: {
      FILE* f = tmpfile();
      if (!f) break;
      if (n) fwrite(body, 1, n, f);
      rewind(f);
      if (case_mapping* m = read_case_mapping(f)) {
        exercise(m);
        free_case_mapping(m, 0);
      }
      fclose(f);
      break;
    }
    case 1: {
      // Whole 64-bit words keep the image aligned, and the extra word keeps the buffer non-empty
      // when n is 0. The relocation is still told n, so padding does not count as image.
      std::vector<uint64_t> words((n + 7) / 8 + 1, 0);
      if (n) std::memcpy(words.data(), body, n);
      image_reloc r = make_image_reloc(words.data(), n, 0);
      if (case_mapping* m = offset_pointers_case_mapping(words.data(), &r)) {
        exercise(m);
        free_case_mapping(m, -1);
      }
      break;
    }
    case 2: {
      const char* dir = getenv("TMPDIR");
      std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/case_mapping_fuzz_XXXXXX";
      char* name = tmpl.data();
      int fd = mkstemp(name);
      if (fd < 0) break;
      FILE* f = fdopen(fd, "wb");
      if (n) fwrite(body, 1, n, f);
      // Closing flushes the buffered bytes and releases fd, so the loader, which is given only the
      // name, finds the complete text.
      fclose(f);
      if (case_mapping* m = load_from_txt_case_mapping(name)) {
        exercise(m);
        free_case_mapping(m, 0);
      }
      remove(name);
      break;
    }
  }
  fuzz_support::restore_conditions();
  return 0;
}
