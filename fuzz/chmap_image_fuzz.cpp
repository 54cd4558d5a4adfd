// Fuzz target of the memory images of the character-set map and its
// tables, laid out at address 0. The first byte chooses: 0 chmap, 1 byte
// map, 2 jp_maptb, 3 Big5 table, 4 jp_maptb3. Every accepted image must
// convert a text inside its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fuzz_support.h"
#include "mvcl/chmap.h"
#include "mvcl/chmap_image.h"
#include "mvcl/cjk_code_tab.h"
#include "mvdt/japanese_encoding/jp_convert.h"
#include "mvdt/japanese_encoding/jp_maptb_image.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

// Copies the bytes after the first into a word-aligned buffer and has one of five relocators turn
// them into a usable object. That object depends on the buffer, so it is used and released inside
// its case, while the vector is still alive. The two output strings are made before the choice and
// freed after it, whichever kind was picked. A refused image goes straight to that cleanup.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // At least one byte must follow the selector, so the word buffer is never empty.
  if (size < 2 || size > (1u << 22)) return 0;
  fuzz_support::ignore_conditions();
  size_t n = size - 1;
  // Rounds up to whole words: 9 image bytes take 2 words, yet the relocation below is given 9,
  // leaving the padding outside the image.
  std::vector<uint64_t> words((n + 7) / 8, 0);
  std::memcpy(words.data(), data + 1, n);
  image_reloc r = make_image_reloc(words.data(), n, 0);
  d_ustring* u = new_d_ustring(4);
  d_string* s = new_d_string(4);
  const uint16_t units[] = {0x41, 0xE9, 0x3042, 0x4E00, 0};
  switch (data[0] % 5) {
    case 0:
      if (chmap* m = offset_pointers_chmap(words.data(), &r)) {
        for (int32_t enc : {3, 4, 54, 58, 59, 67, 75, 76, 79}) {
          // Here 6 is the exact byte count without the NUL, so 0xFF, a possible lead byte, is the
          // last byte with nothing after it.
          to_utf16_chmap(u, "a\xA4\xA2\x82\xA0\xFF", 6, enc, m);
          from_utf16_chmap(s, units, enc, m);
        }
        free_wrapped_chmap(m);
      }
      break;
    case 1:
      if (byte_map* m = offset_pointers_byte_map(words.data(), &r)) {
        touni_byte_map_with_len(u, "\x41\xFF", 2, m);
        fromuni_byte_map(s, units, m);
        free_wrapped_byte_map(m);
      }
      break;
    case 2:
      if (jp_maptb* t = offset_pointers_jp_maptb(words.data(), &r)) {
        sjs2uni_with_len(u, "\x82\xA0\x87\x40", 4, t);
        uni2euc(s, units, t);
        free_wrapped_jp_maptb(t);
      }
      break;
    case 3:
      if (big5_tab* t = offset_pointers_big5_tab(words.data(), &r)) {
        big5_to_ustring(u, "\xA4\x40\xFF\xFF", 4, t);
        ustring_to_big5(s, units, t);
        mem_free(t);
      }
      break;
    case 4:
      if (jp_maptb3* t = offset_pointers_jp_maptb3(words.data(), &r)) {
        for (maptable* m : {t->table1, t->table2, t->table3})
          if (m) (void)maptable_get(m, 0xA4A2);
        // The tables are released one by one before the record, because their pointers are read
        // from it.
        mem_free(t->table1);
        mem_free(t->table2);
        mem_free(t->table3);
        mem_free(t);
      }
      break;
  }
  free_d_ustring(u);
  free_d_string(s);
  fuzz_support::restore_conditions();
  return 0;
}
