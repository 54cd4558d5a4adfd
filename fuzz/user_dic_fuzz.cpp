// Fuzz target: read_user_dic; an accepted dictionary joins a set, is
// activated with a second one, looked up, listed and written again.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "fuzz_support.h"
#include "mvspell/user_dic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (user_dic* d = read_user_dic(fp)) {
      d->nb_words = 1;  // lists its words
      user_dic_set* set = new_user_dic_set();
      activate_user_dic_set(set, add_user_dic_set(set, d));
      for (const char* w : {"alpha", "beta", "a", ""}) (void)accepts_user_dic_set(set, w, 2000);
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        write_words_user_dic(sink, d);
        write_user_dic(sink, d);
        fclose(sink);
      }
      deactivate_user_dic_set(set, 0);
      free_user_dic_set(set, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
