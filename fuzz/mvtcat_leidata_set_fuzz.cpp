// Fuzz target: read_lei_data_set over a fixed member 0 (works_for rules
// made in memory); a set that reads is written and read back with the same
// members, and runs one extraction.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "facts_fuzz_run.h"
#include "fuzz_support.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/tests/facts_fixture.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Letters tokenizer and the rules "PERSON works for COMP" of works_for.
lei_data* works_for_member() {
  lei_data* d = new_lei_data();
  if (d == nullptr) return nullptr;
  facts_fixture::fso_own rules(facts_fixture::two_band(
      {{{"PERSON", "PERSON-0"}, {"works", "x"}, {"for", "x"}, {"COMP", "COMP-1"}}}));
  if (!set_semantic_rules_lei(d, "works_for(PERSON,COMP)", rules.get(), nullptr)) {
    free_lei_data(d, 0);
    return nullptr;
  }
  // A new tokenizer (count 0): the data's count is its only one.
  set_tokenizer_lei_data(d, new_from_charset_tokenizer_o("[a-zA-Z]"));
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  static lei_data* first = works_for_member();
  FILE* fp = first != nullptr ? fuzz_support::tmpfile_of(data, size) : nullptr;
  if (fp != nullptr) {
    lei_data* set = read_lei_data_set(first, fp);
    fclose_file(fp);
    if (set != nullptr) {
      if (nb_members_lei_data(set) == 0 || base_lei_data(set) != first) std::abort();
      FILE* out = std::tmpfile();
      if (out != nullptr && write_lei_data_set(out, set)) {
        std::rewind(out);
        lei_data* again = read_lei_data_set(first, out);
        if (again == nullptr || nb_members_lei_data(again) != nb_members_lei_data(set))
          std::abort();
        free_lei_data(again, 0);
      }
      if (out != nullptr) fclose_file(out);
      fuzz_support::run_facts_once(set, "John works for Acme in Paris.");
      free_lei_data(set, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
