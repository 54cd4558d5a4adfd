// Fuzz target: read_user_dic; an accepted dictionary is listed, joined to a
// set (activated, a word added, deactivated) and walked by the set's check.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvspell/user_dic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (user_dic* d = read_user_dic(fp)) {
      user_dic_set* set = new_user_dic_set();
      const uint32_t i = add_user_dic_set(set, d);
      activate_user_dic_set(set, i);
      for (const char* w : {"cat", "a", "", "zebra"}) (void)accepts_user_dic_set(set, w, 2000);
      FILE* out = std::tmpfile();
      if (out != nullptr) {
        write_words_user_dic(out, d);
        (void)write_user_dic(out, d);
        std::fclose(out);
      }
      deactivate_user_dic_set(set, i);
      free_user_dic_set(set, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
