// Fuzz target of the concept tree's binary form: the reader must refuse the
// bytes or give a tree whose look-ups stay inside it and whose written form
// reads back to a tree that writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvix/search/concept_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f == nullptr) return 0;
  vix_concept_tree* t = read_vix_concept_tree(f);
  std::fclose(f);
  if (t == nullptr) return 0;
  for (uint32_t id = 0; id <= t->next_id; ++id) {
    const char* name = name_of_id_vix_concept_tree(t, id);
    const char* path = path_of_id_vix_concept_tree(t, id);
    if (name == nullptr || path == nullptr) abort();
    const uint32_t back = id_of_path_vix_concept_tree(t, path);
    if (back != 100000000 && back >= t->next_id) abort();
  }
  for (uint32_t term = 0; term < t->term_map.size() + 2; ++term)
    if (concept_of_term_vix_concept_tree(t, term) >= t->next_id) abort();
  auto written = [](const vix_concept_tree* tree) {
    std::string out;
    if (FILE* g = std::tmpfile()) {
      if (write_vix_concept_tree(g, tree) != 1) abort();
      out = fuzz_support::contents(g);
      std::fclose(g);
    }
    return out;
  };
  const std::string first = written(t);
  if (FILE* h =
          fuzz_support::tmpfile_of(reinterpret_cast<const uint8_t*>(first.data()), first.size())) {
    vix_concept_tree* back = read_vix_concept_tree(h);
    std::fclose(h);
    if (back == nullptr || written(back) != first) abort();
    free_vix_concept_tree(back);
  }
  free_vix_concept_tree(t);
  return 0;
}
