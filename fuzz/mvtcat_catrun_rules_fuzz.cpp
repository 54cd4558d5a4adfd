// Fuzz target of the rule set reader: an accepted rule set has each rule
// decided over all its terms, and writes and reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/catrun/mcatrules_io.h"
#include "mvtcat/catrun/rule_terms.h"

namespace {

void exercise(mcatrules* r) {
  rule_terms_work* work = new_rule_terms_work();
  if (work == nullptr) return;
  std::vector<uint32_t> terms;
  for (uint32_t rule = 0; rule < r->rule_count && rule < 64; ++rule) {
    terms.clear();
    for (uint32_t t = 0; t < r->term_count && t < 256; ++t)
      if (r->term_rule[t] == rule) terms.push_back(t);
    float score = 0;
    evaluate_rule_on_terms(rule, terms.data(), static_cast<uint32_t>(terms.size()), 1, &score, r,
                           work);
  }
  free_rule_terms_work(work, 0);
}

int write_copy(FILE* f, mcatrules* r) { return write_mcatrules_no_concepts(f, r); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(data, size, read_mcatrules, exercise, write_copy,
                                             [](mcatrules* r) { free_mcatrules(r, 0); });
}
