// Fuzz target of character-set tokenizer images (the table form and the
// UTF-8 form with its automaton): the input is 8 bytes giving the layout
// base, then a tokenizer-object image of the kind. It is refused, or
// relocated (on the heap, then in a pool) into a tokenizer that walks texts
// without leaving them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_based_image.h"
#include "fuzz_support.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

void walk_charset(tokenizer_o* t) {
  const char* texts[] = {"ab, cd x\xC2\xA0y", "x\xE2\x80\x94z! \xC2", ""};
  token* k = t->new_token(t);
  if (k == nullptr) return;
  for (const char* s : texts) {
    const size_t n = std::strlen(s);
    int steps = 0;
    for (int ok = t->first_token(t, k, s); ok && steps < 1000; ok = t->next_token(t, k, s), ++steps)
      if (k->char_start > k->char_end || k->char_end >= n) std::abort();
  }
  t->free_token(t, k, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 + sizeof(tokenizer_o) || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  const image_reloc r = fuzz_support::based_image(data, size, words);
  char* view = reinterpret_cast<char*>(words.data());
  const uint32_t kind = CHARSET_TKIZE_KIND;
  std::memcpy(view + offsetof(tokenizer_o, kind), &kind, 4);
  plmr* pool = new_plmr(1024);
  for (plmr* p : {static_cast<plmr*>(nullptr), pool}) {
    if (tokenizer_o* t = offset_pointers_tokenizer_o_with_plmr(view, &r, p)) {
      walk_charset(t);
      t->free_mapped(t);
    }
  }
  free_plmr(pool);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
