// Fuzz target of the character-set map's stream readers. The first byte
// chooses: 0 read_chmap, 1 read_byte_map, 2 read_bin_jp_map, 3 the
// stand-alone Big5 table, 4 the code-page mapping text (load_txt_byte_map).
// Accepted objects must convert a text without reading out of bounds, and a
// byte map must write back and read again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "fuzz_support.h"
#include "mvcl/chmap.h"
#include "mvcl/chmap_build.h"
#include "mvcl/cjk_code_tab.h"
#include "mvdt/japanese_encoding/jp_convert.h"
#include "mvdt/japanese_encoding/jp_maptb.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

void exercise_byte_map(const byte_map* m) {
  d_ustring* u = new_d_ustring(4);
  d_string* s = new_d_string(4);
  touni_byte_map_with_len(u, "\x01\x41\x80\xFF", 4, m);
  // The list ends with 0 because no length is passed; 0x20AC lies beyond Latin-1 and 0xFFFF is the
  // largest unit a table index can meet.
  const uint16_t units[] = {0x41, 0xE9, 0x20AC, 0xFFFF, 0};
  fromuni_byte_map(s, units, m);
  free_d_ustring(u);
  free_d_string(s);
}

// Runs each listed encoding in both directions over the same two output strings, so from the
// second round on a conversion starts with strings that were already used.
void exercise_chmap(const chmap* m) {
  d_ustring* u = new_d_ustring(4);
  d_string* s = new_d_string(4);
  const uint16_t units[] = {0x41, 0xE9, 0x3042, 0x4E00, 0xFFFD, 0};
  for (int32_t enc : {1, 3, 4, 5, 11, 54, 58, 59, 67, 75, 76, 79, 85}) {
    // The 12 bytes are the eleven written ones plus the closing NUL. They hold the same kana,
    // U+3042, as EUC-JP (A4 A2), as Shift-JIS (82 A0) and after an ISO-2022-JP escape (24 22),
    // then a stray 0xFF, so an encoding meets both its own form and foreign bytes.
    to_utf16_chmap(u, "a\xA4\xA2\x82\xA0\x1B$B\x24\x22\xFF", 12, enc, m);
    from_utf16_chmap(s, units, enc, m);
  }
  free_d_ustring(u);
  free_d_string(s);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 22)) return 0;
  fuzz_support::ignore_conditions();
  FILE* f = tmpfile();
  if (!f) return 0;
  if (size > 1) fwrite(data + 1, 1, size - 1, f);
  rewind(f);
  switch (data[0] % 5) {
    case 0:
      if (chmap* m = read_chmap(f)) {
        exercise_chmap(m);
        free_chmap(m, 0);
      }
      break;
    case 1:
      if (byte_map* m = read_byte_map(f)) {
        exercise_byte_map(m);
        FILE* g = tmpfile();
        if (g) {
          write_byte_map(g, m);
          rewind(g);
          byte_map* again = read_byte_map(g);
          // What the writer produced must be accepted by the reader; the contents of the two maps
          // are not compared.
          if (!again) abort();
          free_byte_map(again, 0);
          fclose(g);
        }
        free_byte_map(m, 0);
      }
      break;
    case 2:
      if (jp_maptb* t = read_bin_jp_map(f)) {
        d_ustring* u = new_d_ustring(4);
        sjs2uni_with_len(u, "\x82\xA0\x87\x40z", 5, t);
        free_d_ustring(u);
        free_jp_maptb(t);
      }
      break;
    case 3:
      if (big5_tab* t = read_bin_c_big5_maptb(f)) {
        d_ustring* u = new_d_ustring(4);
        // A4 40 is a valid Big5 pair, FF FF is not, and the single "z" checks that conversion
        // carries on after the bad pair.
        big5_to_ustring(u, "\xA4\x40\xFF\xFFz", 5, t);
        free_d_ustring(u);
        free_big5_tab(t);
      }
      break;
    case 4: {
      const char* dir = getenv("TMPDIR");
      std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/chmap_fuzz_XXXXXX";
      char* name = tmpl.data();
      int fd = mkstemp(name);
      // Leaves only the switch, so the stream opened above is still closed and the conditions
      // restored.
      if (fd < 0) break;
      // The empty body is deliberate: a failed write is tolerated, and the loader then gets
      // whatever reached the file.
      if (size > 1 && write(fd, data + 1, size - 1) < 0) {
      }
      close(fd);
      if (byte_map* m = load_txt_byte_map(name)) {
        exercise_byte_map(m);
        free_byte_map(m, 0);
      }
      remove(name);
      break;
    }
  }
  fclose(f);
  fuzz_support::restore_conditions();
  return 0;
}
