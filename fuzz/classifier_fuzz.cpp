// Fuzz target of the classifier stream readers. The first byte chooses:
// 0 read_classifier, 1 read_huf_hash_string, 2 read_hash_match, 3 the two
// info readers, 4 the memory image relocation (pointers as offsets), 5 the
// same for an image made in memory (8 bytes giving its layout base, then the
// image; on the heap, then in a pool). Accepted objects must answer lookups
// and matches without reading out of bounds, and must write and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_based_image.h"
#include "fuzz_support.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_image.h"
#include "mvcl/classifier_info.h"
#include "mvcl/hash_match.h"
#include "mvcl/huf_hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"

namespace {

void exercise(const classifier* c) {
  d_string* s = new_d_string(16);
  d_int* words = new_d_int(8);
  d_int* spans = new_d_int(8);
  int_holder* h = new_int_holder();
  int32_t pairs[64];
  for (const char* key : {"a", "new/york", "", "abcdefghijklmno"}) {
    classify_value(key, '/', c);
    classify_string(s, key, c);
    if (h) classify_percent(pairs, 64, key, c, h);
  }
  for (uint32_t type = 0; type < 5; ++type)
    classify_match(words, spans, s, "x/new/york/city/a/b", '/', c, type, 1, h);
  free_int_holder(h, 0);
  free_d_int(words);
  free_d_int(spans);
  free_d_string(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data + 1, size - 1);
  if (f != nullptr) {
    switch (data[0] % 6) {
      case 0:
        if (classifier* c = read_classifier(f)) {
          exercise(c);
          fuzz_support::check_rewrite(
              c, [](FILE* g, classifier* x) { return write_classifier(g, x); }, read_classifier,
              [](classifier* x) { free_classifier(x, 0); });
          free_classifier(c, 0);
        }
        break;
      case 1:
        if (huf_hash_string* t = read_huf_hash_string(f)) {
          lookup_value_huf_hash_string("abc", nullptr, t);
          lookup_position_huf_hash_string(nullptr, "", t);
          fuzz_support::check_rewrite(
              t, [](FILE* g, huf_hash_string* x) { return write_huf_hash_string(g, x); },
              read_huf_hash_string, [](huf_hash_string* x) { free_huf_hash_string(x, 0); });
          free_huf_hash_string(t, 0);
        }
        break;
      case 2:
        if (hash_match* m = read_hash_match(f)) {
          d_int* a = new_d_int(8);
          d_int* b = new_d_int(8);
          d_int* p = new_d_int(8);
          match_pattern_hash_match(a, b, p, "a/b/c/new/york", '/', m, 1, 1);
          free_d_int(a);
          free_d_int(b);
          free_d_int(p);
          free_hash_match(m, 0);
        }
        break;
      case 4: {
        // An image laid out at base 0: stored pointers are offsets.
        std::vector<uint64_t> image((size - 1) / 8 + 1);
        std::memcpy(image.data(), data + 1, size - 1);
        const image_reloc r = make_image_reloc(image.data(), size - 1, 0);
        if (classifier* c = offset_pointers_classifier_with_plmr(image.data(), &r, nullptr)) {
          exercise(c);
          free_classifier(c, -1);
        }
        break;
      }
      case 5: {
        if (size < 1 + 8) break;
        std::vector<uint64_t> image;
        const image_reloc r = fuzz_support::based_image(data + 1, size - 1, image);
        if (classifier* c = offset_pointers_classifier_with_plmr(image.data(), &r, nullptr)) {
          exercise(c);
          free_classifier(c, -1);
        }
        plmr* pool = new_plmr(4096);
        if (classifier* c = offset_pointers_classifier_with_plmr(image.data(), &r, pool)) {
          exercise(c);
          free_classifier_pool_wrappers(c);
        }
        free_plmr(pool);
        break;
      }
      case 3:
        if (percent_cl_info* i = read_info_data_for_percent_cl(f)) free_percent_cl_info(i);
        std::rewind(f);
        if (string_cl_info* i = read_info_data_for_string(f)) free_string_cl_info(i);
        break;
    }
    std::fclose(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
