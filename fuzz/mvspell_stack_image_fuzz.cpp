// Fuzz target of the memory images of thread, rule, multi and query
// spellers: the first byte chooses the top type (0 to 3), the rest is an
// image as the create_mmapfile_* writers lay it out. It is refused, or
// mapped into an object that corrects without leaving the image and is
// released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvspell/speller_stack_image.h"
#include "mvspell/thesaurus_speller.h"
#include "mvspell/thread_speller.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvthsrs/thesaurus/thesaurus.h"
#include "mvuni/case_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  const size_t n = size - 1;
  // An 8-aligned copy, as a mapping is.
  std::vector<uint64_t> words((n + 7) / 8 + 1);
  std::memcpy(words.data(), data + 1, n);
  switch (data[0] % 4) {
    case 0:
      if (thread_speller* ts = relocate_image_thread_speller(words.data(), n)) {
        (void)check_word_thread_speller("teh", ts, nullptr);
        if (ts->thsrs != nullptr && ts->thsrs->thesaurus_ != nullptr) {
          d_string* related = new_d_string(16);
          if (related != nullptr) (void)lookup_thesaurus(related, "auto", ts->thsrs->thesaurus_);
          free_d_string(related);
        }
        free_relocated_thread_speller(ts);
      }
      break;
    case 1:
      if (rspeller* rs = relocate_image_rspeller(words.data(), n)) free_relocated_rspeller(rs);
      break;
    case 2:
      if (multi_speller* ms = relocate_image_multi_speller(words.data(), n))
        free_relocated_multi_speller(ms);
      break;
    default:
      if (query_speller* qs = relocate_image_query_speller(words.data(), n)) {
        query_speller_context* ctx = get_query_speller_context(qs);
        query_speller_holder* holder = new_query_speller_holder();
        query_spelling* sp = new_query_spelling();
        if (ctx != nullptr && holder != nullptr && sp != nullptr) {
          (void)match_special_dictionaries(ctx, "en", qs);
          (void)correct_query(sp, "teh quick brwn fox", qs, ctx, holder);
        }
        if (qs->mapping != nullptr) {
          d_string* lowered = new_d_string(16);
          if (lowered != nullptr) (void)map_utf8_case_mapping(lowered, "ZeBRA", qs->mapping);
          free_d_string(lowered);
        }
        free_query_spelling(sp, 0);
        free_query_speller_holder(holder, 0);
        free_query_speller_context(ctx, 0);
        free_relocated_query_speller(qs);
      }
      break;
  }
  reset_mem_functions();
  return 0;
}
