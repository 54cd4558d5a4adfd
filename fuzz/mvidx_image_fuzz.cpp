// Fuzz target: relocation of a term index image from arbitrary bytes, and of
// the same bytes as the image of a document table and of an index type.
// Every stored location is checked before use; an accepted image gives term
// arrays of max_term + 1 entries and a sound document table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_image.h"
#include "mvstd/mmap_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  // An 8-aligned private copy; the image's base word is replaced by the
  // copy's address in half of the runs, so locations laid out for a buffer
  // at that address are reached too.
  std::vector<uint64_t> words((size + 7) / 8 + 1, 0);
  if (size) std::memcpy(words.data(), data, size);
  if (size >= 16 && (data[0] & 1)) words[1] = reinterpret_cast<uintptr_t>(words.data());
  if (mv_index* x = offset_pointers_mv_index(words.data(), size)) {
    if (x->ft.size() != x->max_term + 1u && !x->ft.empty()) std::abort();
    if (x->docs && !verify_idocs(x->docs)) std::abort();
    std::string s;
    for (uint32_t d = 0; x->docs && d < x->docs->nb_docs && d < 64; ++d) get_doc_string(&s, x, d);
    free_mmap_mv_index(x);
  }
  // The bytes as one record's image written at the start of a file (its
  // locations are file positions).
  std::vector<uint64_t> record((size + 7) / 8 + 1, 0);
  if (size) std::memcpy(record.data(), data, size);
  const image_reloc r = make_image_reloc(record.data(), size, 0);
  if (idocs* t = offset_pointers_idocs(record.data(), &r)) {
    if (!verify_idocs(t)) std::abort();
    free_idocs(t, -1);
  }
  if (index_type* t = offset_pointers_index_type(record.data(), &r)) free_index_type(t, -1);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
