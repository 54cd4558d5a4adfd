// Fuzz target of the automaton tokenizer's section reader
// (read_aut_tokenizer). An accepted record must walk texts without reading
// outside them, with and without a byte limit, lay out a memory image that
// relocates, and write back and read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvltk/aut_tokenizer.h"
#include "mvstd/mmap_image.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

void walk(const aut_tokenizer* a, const char* text, uint32_t limit) {
  token* t = new_token_aut_tokenizer();
  if (t == nullptr) return;
  size_t n = std::strlen(text);
  int steps = 0;
  for (int found = first_token_count_aut_tokenizer(t, a, text, limit); found && steps < 1000;
       found = next_token_count_aut_tokenizer(t, a, text, limit), ++steps)
    if (t->char_start > t->char_end || (t->char_end >= n && n > 0)) std::abort();
  free_token_aut_tokenizer(t);
}

void exercise(aut_tokenizer* a) {
  static const char* texts[] = {
      "I cannot see New York--or Los  Angeles, 1,000.50 e.g. http://a.b/c",
      "caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve ab  cd ...",
      "",
  };
  for (const char* s : texts) {
    walk(a, s, 100000000);
    walk(a, s, 9);
  }
  uint64_t size = serialized_size_aut_tokenizer(a);
  if (size == 0 || size > (uint64_t{64} << 20)) return;
  std::vector<uint64_t> buf(size / 8 + 1);
  if (serialize_aut_tokenizer(buf.data(), a) != size) std::abort();
  image_reloc r = make_image_reloc(buf.data(), size, reinterpret_cast<uint64_t>(buf.data()));
  aut_tokenizer* m = offset_pointers_aut_tokenizer(buf.data(), &r);
  if (m == nullptr) std::abort();
  walk(m, texts[0], 100000000);
  free_aut_tokenizer(m, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_aut_tokenizer, exercise,
      [](FILE* g, aut_tokenizer* x) { return write_aut_tokenizer(g, x) != 0; },
      [](aut_tokenizer* x) { free_aut_tokenizer(x, 0); });
}
