// Fuzz target of the rule classifier reader: an accepted classifier answers
// every table accessor and walks every learned-rule string within its arrays,
// and writes what reads back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mvliti/li_classifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_li_classifier,
      [](li_classifier* c) {
        std::vector<uint32_t> spec;
        for (uint32_t k = 0; k < 64; ++k) {
          for (uint32_t j = 0; j < 8; ++j) {
            (void)token_class_name_li_classifier(c, k, j);
            (void)text_class_entry_li_classifier(c, k, j);
          }
          (void)class_name_li_classifier(c, k);
          (void)entry_flags_li_classifier(c, k);
          for (uint32_t r = 0; r < entry_subrule_count_li_classifier(c, k) && r < 16; ++r)
            (void)entry_subrule_li_classifier(c, k, r, &spec);
          (void)rank_li_classifier(c, k);
        }
      },
      write_li_classifier, [](li_classifier* c) { free_li_classifier(c, 0); });
}
