// Fuzz target of vqx text: each line is read into a context batch at level
// 4; a line that reads gives skips inside its terms, a formatted lattice and
// a record that reads back to the same terms and skips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvix/vix/vix_vqx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const std::string text(reinterpret_cast<const char*>(data), size);
  vix_alph* dict = new_vix_alph();
  vix_context_batch* b = new_vix_context_batch();
  vix_context_batch* back = new_vix_context_batch();
  uint32_t position = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    clear_vix_context_batch(b);
    b->level = 4;
    const uint32_t before = position;
    if (read_vqx_line_vix(b, text.data() + at, end - at, dict, &position) == 1) {
      if (position != before + b->nb_terms) abort();
      uint32_t start = 0;
      for (uint32_t k = 0; k < b->nb_skips; ++k) {
        start += b->skip_deltas[k];
        if (b->skip_lengths[k] == 0 || start + b->skip_lengths[k] > b->nb_terms) abort();
      }
      if (b->nb_terms > 0 && format_vix_context_batch(b) != 1) abort();
      std::string record;
      const size_t n = write_vix_context_batch(record, b);
      if (read_record_vix_context_batch(back, reinterpret_cast<const uint8_t*>(record.data()), n) !=
              1 ||
          back->ids != b->ids || back->skip_deltas != b->skip_deltas ||
          back->skip_lengths != b->skip_lengths || back->skip_symbols != b->skip_symbols)
        abort();
    }
    at = end + 1;
  }
  free_vix_context_batch(back);
  free_vix_context_batch(b);
  release_vix_alph(dict, 0);
  return 0;
}
