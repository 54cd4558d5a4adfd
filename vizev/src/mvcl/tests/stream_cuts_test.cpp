// Every stream reader of the character-set maps refuses every prefix of a
// file it accepts whole, with a condition raised, both where the stream's
// size is known and where it is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "mvcl/chmap.h"
#include "mvcl/cjk_code_tab.h"
#include "mvdt/japanese_encoding/jp_maptb.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "testing/prefix_cuts.h"
#include "testing/stream_bytes.h"

namespace {

// A byte map of the identity on bytes with from-Unicode entries for
// 'A'..'Z'.
byte_map* small_byte_map() {
  // Zeroed memory leaves any field not set below at zero. The caller owns the map and releases it
  // with free_byte_map.
  auto* m = static_cast<byte_map*>(mem_calloc(sizeof(byte_map)));
  // 512 bytes hold 256 entries of 16 bits, one for each byte value.
  m->to_unicode = static_cast<uint16_t*>(mem_alloc(512));
  for (int i = 0; i < 256; i++) m->to_unicode[i] = static_cast<uint16_t>(i);
  m->min_code = 'A';
  m->max_code = 'Z';
  // The span is max_code - min_code + 1, here 90 - 65 + 1 = 26, and must match the size of
  // from_unicode, whose entry 0 belongs to min_code.
  m->span = 26;
  m->from_unicode = static_cast<uint8_t*>(mem_alloc(26));
  for (int i = 0; i < 26; i++) m->from_unicode[i] = static_cast<uint8_t>('A' + i);
  return m;
}

// Fills both directions of a table with distinct values and hands back the same pointer, so it can
// wrap the constructor call. With 40 entries the codes run from 0xA440 to 0xA467 and the Unicode
// values from 0x4E00 to 0x4E27.
template <class T>
T* small_tab(T* t) {
  for (uint32_t i = 0; i < t->count; i++) {
    t->uni_to_code[i] = 0xA440 + i;
    t->code_to_uni[i] = static_cast<uint16_t>(0x4E00 + i);
  }
  return t;
}

// A chmap with every table the format requires, one ISO map, one code page
// map and the KOI8-R map.
chmap* small_chmap() {
  // The chmap takes over all tables hung on it below, so one free_chmap by the caller ends their
  // life as well.
  chmap* m = new_chmap();
  jp_maptb** jp[] = {&m->euc_to_uni, &m->jis_to_uni, &m->sjs_to_uni, &m->uni_to_euc,
                     &m->uni_to_jis, &m->uni_to_sjs, &m->euc_to_sjs, &m->euc_to_jis,
                     &m->jis_to_euc, &m->jis_to_sjs, &m->sjs_to_euc, &m->sjs_to_jis};
  // The loop works on the addresses of the fields, which lets it both store the new table and
  // recognise sjs_to_uni. That one gets its own type because the next line writes through its
  // table1.
  for (jp_maptb** t : jp) *t = new_jp_maptb(t == &m->sjs_to_uni ? JP_SJS_TO_UNI : 1);
  m->sjs_to_uni->table1->rows[0x82][0xA0] = 0x3042;
  m->big5 = small_tab(new_big5_tab(40));
  m->gb = small_tab(new_gb_tab(30));
  m->ksc = small_tab(new_ksc_tab(20));
  // Two slots with only the second filled: the zeroed array leaves slot 0 null, so the written
  // file also covers a gap in the list.
  m->iso_count = 2;
  m->iso_maps = static_cast<byte_map**>(mem_calloc(2 * sizeof(byte_map*)));
  m->iso_maps[1] = small_byte_map();
  m->cp_maps[3] = small_byte_map();
  m->koi8r_map = small_byte_map();
  return m;
}

// One reader with its way of making input. The object returned by read is passed as void* and must
// go to the release of the same case, which casts it back to its real type.
struct reader_case {
  const char* name;
  std::function<std::string()> bytes;  // a valid file
  std::function<void*(FILE*)> read;    // null on refusal
  std::function<void(void*)> release;
  size_t spread;
};

// Each input comes from the writer that pairs with the reader, and the source object is freed
// before reading starts, so a reader has only the bytes to work from.
TEST(CharsetStreamCuts, EveryPrefixIsRefused) {
  const reader_case cases[] = {
      {"byte map",
       [] {
         byte_map* m = small_byte_map();
         std::string b = stream_bytes::written([&](FILE* f) { write_byte_map(f, m); });
         free_byte_map(m, 0);
         return b;
       },
       [](FILE* f) -> void* { return read_byte_map(f); },
       [](void* p) { free_byte_map(static_cast<byte_map*>(p), 0); }, 200},
      {"Big5 stand-alone table",
       [] {
         big5_tab* t = small_tab(new_big5_tab(40));
         std::string b = stream_bytes::written([&](FILE* f) { write_bin_c_big5_maptb(f, t); });
         free_big5_tab(t);
         return b;
       },
       [](FILE* f) -> void* { return read_bin_c_big5_maptb(f); },
       [](void* p) { free_big5_tab(static_cast<big5_tab*>(p)); }, 200},
      {"GB code-to-Unicode array",
       [] {
         // The array readers take the number of elements from the caller, so the 5 here has to
         // agree in the array, the write and the read. The same holds for the 3 of the Big5 array.
         const uint16_t a[] = {1, 2, 3, 4, 5};
         return stream_bytes::written([&](FILE* f) { write_bin_c_gb2uni(f, a, 5); });
       },
       [](FILE* f) -> void* { return read_bin_c_gb2uni(f, 5); }, [](void* p) { mem_free(p); }, 200},
      {"Big5 Unicode-to-code array",
       [] {
         const uint32_t a[] = {7, 8, 9};
         return stream_bytes::written([&](FILE* f) { write_bin_c_uni2big5(f, a, 3); });
       },
       [](FILE* f) -> void* { return read_bin_c_uni2big5(f, 3); }, [](void* p) { mem_free(p); },
       200},
      {"KSC pair form",
       [] {
         ksc_tab* t = small_tab(new_ksc_tab(20));
         std::string b = stream_bytes::written([&](FILE* f) { write_ksc_tab(f, t); });
         free_ksc_tab(t);
         return b;
       },
       [](FILE* f) -> void* { return read_ksc_tab(f); },
       [](void* p) { free_ksc_tab(static_cast<ksc_tab*>(p)); }, 40},
      {"Japanese map with a second table",
       [] {
         // This type makes a map that carries a second table, so the cuts also fall inside that
         // table and at the word before it.
         jp_maptb* t = new_jp_maptb(JP_SJS_TO_UNI);
         std::string b = stream_bytes::written([&](FILE* f) { write_bin_jp_map(f, t); });
         free_jp_maptb(t);
         return b;
       },
       [](FILE* f) -> void* { return read_bin_jp_map(f); },
       [](void* p) { free_jp_maptb(static_cast<jp_maptb*>(p)); }, 40},
      {"chmap",
       [] {
         chmap* m = small_chmap();
         std::string b = stream_bytes::written([&](FILE* f) { write_chmap(f, m); });
         free_chmap(m, 0);
         return b;
       },
       [](FILE* f) -> void* { return read_chmap(f); },
       [](void* p) { free_chmap(static_cast<chmap*>(p), 0); }, 20},
  };
  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.bytes();
    // A writer that failed would leave few or no bytes and hence hardly a prefix to refuse; this
    // stops the test from passing on such input.
    ASSERT_GT(bytes.size(), 8u);
    prefix_cuts::expect_all_refused(prefix_cuts::check(bytes, c.read, c.release, true, c.spread));
  }
}

// The word that announces a second Japanese table: a stream ending there is
// cut short, not a map without the second table.
TEST(CharsetStreamCuts, JapaneseMapEndingBeforeItsSecondTableWord) {
  // Type 1 has no second table, so its file ends with the 32-bit word that says so.
  jp_maptb* t = new_jp_maptb(1);
  std::string b = stream_bytes::written([&](FILE* f) { write_bin_jp_map(f, t); });
  free_jp_maptb(t);
  ASSERT_GT(b.size(), 4u);
  vizev_testing::recording_handler rec;
  // Taking off the last 4 bytes removes just that word and leaves the first table whole. The
  // reader must return null here and must not take the end of the stream for a zero word.
  EXPECT_EQ(stream_bytes::read_back(b.substr(0, b.size() - 4),
                                    [](FILE* f) { return read_bin_jp_map(f); }),
            nullptr);
  // The recorder was set up before the read, so it has caught the error, whose text carries the
  // number of the map type.
  EXPECT_TRUE(rec.saw(MV_ERROR, "unknown file type (" + std::to_string(JP_MAPTB_TYPE) + ")\n"));
}

}  // namespace
