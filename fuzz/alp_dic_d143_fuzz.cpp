// Fuzz target: read_alp_dic_d143 over a stream holding up to three
// dictionaries (cookie references included); every dictionary accepted is
// checked, looked into, written and read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "fuzz_support.h"
#include "mvfs/alp_dic_d143.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

void round_trip(ALP_DIC_D143* d) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  if (out == nullptr) return;
  write_alp_dic_d143(out, d);
  // Closing the memory stream flushes it and makes buf and len final, so it must come before the
  // reading.
  fclose_file(out);
  FILE* in = fmemopen(buf, len, "rb");
  if (in != nullptr) {
    ALP_DIC_D143* r = read_alp_dic_d143(in);
    fclose_file(in);
    if (r != nullptr) {
      if (r->nb_strings != d->nb_strings || r->list_count != d->list_count) abort();
      // The object's own owner value is passed on release, here and for the dictionaries in the
      // set.
      rm_alp_dic_d143(r, r->owner);
    }
  }
  free(buf);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  std::set<ALP_DIC_D143*> seen;
  for (int i = 0; i < 3; ++i) {
    ALP_DIC_D143* d = read_alp_dic_d143(fp);
    // A cookie reference can return a dictionary already read. The set keeps one entry for each
    // object, so it is exercised and released once. A null result does not end the loop.
    if (d == nullptr || !seen.insert(d).second) continue;
    assert_struct_alp_dic_d143(d);
    d_string* s = new_d_string(16);
    for (uint32_t id = 0; id < d->nb_strings && id < 64; ++id)
      get_str_alp_dic_d143(s, nullptr, id, d);
    free_d_string(s);
    (void)find_alp_dic_d143(nullptr, "ab", d, nullptr);
    // Locked dictionaries are not added to.
    if (!d->locked) (void)in_add_alp_dic_d143(nullptr, "xyz", d);
  }
  fclose_file(fp);
  for (ALP_DIC_D143* d : seen) {
    // The round trip comes after the additions, so a newly added string is written and counted
    // too.
    round_trip(d);
    rm_alp_dic_d143(d, d->owner);
  }
  fuzz_support::restore_conditions();
  return 0;
}
