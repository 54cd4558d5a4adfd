// Fuzz target of applying entity rules: a small fixed rule set (blocks,
// sentence and distance frames, a learned rule, a block action, a group of
// concepts) applied to arbitrary bytes in small chunks; every concept's
// positions lie within the text and its word positions are ordered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mvliti/liti.h"
#include "mvliti/liti_apply.h"
#include "mvliti/liti_state.h"
#include "mvliti/tests/liti_fixture.h"

namespace {

li* path_li(std::vector<uint32_t> path) {
  liti_fixture::aut_own a(new_at_l44(16));
  add_state_at_l44(a.get());
  path.push_back(100000001u);
  add_path_tree_at_l44(a.get(), 0, path.data(), AT_L44_LIST_TYPE);
  return liti_fixture::build_li_of(a.get());
}

liti* rule_set() {
  liti* x = liti_fixture::assembled_liti();
  for (li* l : x->lis) free_li(l, 0);
  const uint32_t A = 43, B = 44, C = 45, PERSON = 46, PLACE = 47;
  x->lis = {
      path_li({2, 4, A, B, 5, PERSON, 3, 7, 29, 20}),
      path_li({23, 2, 4, A, 5, PLACE, 3, 2, 4, C, 5, PLACE, 3, 24, 7, 28, 20}),
      path_li({13, 2, 2, 4, B, 5, PERSON, 20, 3, 2, 4, C, 5, PLACE, 3, 14, 7, 29, 10}),
      path_li({2, 4, C, C, 5, PLACE, 3, 7, 31, 10}),
      // Group concepts: a concept over the first group, a learned rule over
      // the second.
      path_li(
          {2, 4, A, 5, PERSON, 3, 2, 4, C, 5, PLACE, 3, 7, 35, 10, 36, 0, 0, 0, PLACE, 1, 0, 0}),
  };
  x->li_count = static_cast<uint32_t>(x->lis.size());
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static liti* rules = rule_set();
  const std::string text(reinterpret_cast<const char*>(data), size);
  liti_store* store = liti_store_new();
  liti_options* options = liti_options_new();
  liti_options_set_a(options, 2);
  liti_options_set_b(options, 1);
  liti_options_set_chunk_size(options, 64);
  liti_state* state = liti_state_new();
  liti_apply(state, text.c_str(), rules, options, store);
  const size_t length = std::string(text.c_str()).size();
  for (uint32_t i = 0; i < liti_result_count(state); ++i) {
    uint32_t sb, eb, sw, ew;
    if (liti_result_positions(&sb, &eb, &sw, &ew, i, state) != 1) std::abort();
    if (sb > eb || eb >= length || sw >= ew) std::abort();
  }
  liti_state_free(state, 0);
  liti_options_free(options, 0);
  liti_store_free(store, rules, store->owner);
  return 0;
}
