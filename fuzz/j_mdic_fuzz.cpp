// Fuzz target of the Japanese dictionary reader. The EUC tables are larger
// than the inputs, so the harness puts a valid empty table (type, version,
// zero entries) after the input's first 8 bytes (type and version words);
// the rest of the input follows it. Accepted dictionaries are
// looked up, render analysis texts, segment a fixed text with the plain
// Japanese kind, and must write and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/d_int.h"
#include "mvstd/d_ustring.h"

namespace {

const uint16_t kText[] = {0x30C6, 0x30B9, 0x30C8, 'a',    '1',    ' ',    0x4E09,
                          0x5206, 0x306E, 0x4E00, 0xFF21, 0x6771, 0x4EAC, 0};

void exercise(j_mdic* d) {
  d_int* lengths = new_d_int(8);
  d_int* values = new_d_int(8);
  const uint32_t n = prefix_matches_j_mdic(lengths, kText, d, values);
  d_ustring* out = new_d_ustring(16);
  for (uint32_t i = 0; i < n; ++i)
    value_analysis_text(out, kText, static_cast<uint32_t>(get_d_int(lengths, i)),
                        static_cast<uint32_t>(get_d_int(values, i)), d);
  word_analysis_text(out, kText, d);
  free_d_ustring(out);
  free_d_int(lengths);
  free_d_int(values);
  if (u_tokenizer_o* seg = u_tokenizer_new_japanese_with(d)) {
    if (u_tokenizer_state* st = new_state_u_tokenizer_o(seg)) {
      for (auto* s = first_token_u_tokenizer_o(seg, st, kText); s != nullptr;
           s = next_token_u_tokenizer_o(seg, st, kText)) {
      }
      free_state_u_tokenizer_o(seg, st, 0);
    }
    seg->data = nullptr;
    free_u_tokenizer_o(seg, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput || size < 8) return 0;
  std::string file(reinterpret_cast<const char*>(data), 8);
  const uint32_t head[2] = {EUC_TABLE_TYPE, 1};
  file.append(reinterpret_cast<const char*>(head), 8);
  file.append(16 * EUC_TABLE_SIZE, '\0');
  file.append(reinterpret_cast<const char*>(data) + 8, size - 8);
  fuzz_support::start_capped_run();
  if (FILE* f =
          fuzz_support::tmpfile_of(reinterpret_cast<const uint8_t*>(file.data()), file.size())) {
    if (j_mdic* d = read_j_mdic(f)) {
      exercise(d);
      fuzz_support::check_rewrite(
          d, [](FILE* g, j_mdic* x) { return write_j_mdic(g, x); }, read_j_mdic, free_j_mdic);
      free_j_mdic(d);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
