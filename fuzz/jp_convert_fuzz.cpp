// Fuzz target of the Japanese, Chinese and Korean converters over arbitrary
// bytes and units, with small tables: the input is copied to a buffer of its
// exact size (no terminator) so that any read past it is caught by the
// sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "fuzz_support.h"
#include "mvcl/cjk_code_tab.h"
#include "mvdt/japanese_encoding/jp_convert.h"
#include "mvdt/japanese_encoding/jp_maptb.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

jp_maptb* table(int contype) {
  jp_maptb* t = new_jp_maptb(contype);
  if (!t) return nullptr;
  t->table1->rows[0x82][0xA0] = 0x3042;
  t->table1->rows[0xA4][0xA2] = 0x3042;
  t->table1->rows[0x24][0x22] = 0x3042;
  t->table1->rows[0x30][0x42] = 0x2422;
  t->table1->rows[0][0xB1] = 0xFF71;
  if (t->table2) t->table2->rows[0x87][0x40] = 0x2460;
  return t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  std::unique_ptr<char[]> bytes(new char[size]);
  std::memcpy(bytes.get(), data, size);
  uint32_t n = static_cast<uint32_t>(size);
  d_ustring* u = new_d_ustring(4);
  d_string* s = new_d_string(4);
  static jp_maptb* tables[13] = {};  // built once, kept for the process
  for (int contype : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}) {
    if (!tables[contype]) tables[contype] = table(contype);
    jp_maptb* t = tables[contype];
    if (!t) continue;
    if (contype == 2) sjs2uni_with_len(u, bytes.get(), n, t);
    if (contype == 5) euc2uni_with_len(u, bytes.get(), n, t);
    if (contype == 8) jis2uni_with_len(u, bytes.get(), n, t);
    if (contype >= 10) {
      std::unique_ptr<uint16_t[]> units(new uint16_t[size / 2 + 1]);
      std::memcpy(units.get(), data, size / 2 * 2);
      if (size / 2 > 0)
        uni2jp_with_len(s, units.get(), static_cast<uint32_t>(size / 2), contype, t);
    }
    if (contype <= 7 && contype != 2 && contype != 5) jp2jp_with_len(s, bytes.get(), n, contype, t);
  }
  static big5_tab* b = new_big5_tab(65536);
  if (b) big5_to_ustring(u, bytes.get(), n, b);
  free_d_ustring(u);
  free_d_string(s);
  fuzz_support::restore_conditions();
  return 0;
}
