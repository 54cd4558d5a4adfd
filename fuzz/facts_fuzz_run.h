// One fact extraction over data that a fuzz target has read: a damaged file
// that loads must also run.
#pragma once

#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"

namespace fuzz_support {

inline void run_facts_once(lei_data* d, const char* text) {
  lei_context* c = new_lei_context();
  lei_options* o = new_lei_options(0);
  lei_result* r = new_lei_result();
  if (c != nullptr && o != nullptr && r != nullptr) {
    set_lei_option(o, 1);
    extract_facts_lei(r, text, d, o, c);
  }
  free_lei_result(r, 0);
  free_lei_options(o, 0);
  free_lei_context(c, d, 0);
}

}  // namespace fuzz_support
