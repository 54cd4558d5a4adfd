// Fuzz target: the request protocol's file reader. The input is a request
// file (lines of request texts) read, dispatched and run over a small index,
// its answers written; nothing may crash, and a request that did not run
// leaves no index opened for it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix_search_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  static vix* index = mvix_search_fuzz::small_index();
  static vix_protocol* protocol = new_vix_request_protocol();
  if (protocol == nullptr) __builtin_trap();
  fuzz_support::start_capped_run();
  vix_search_context* c = new_vix_search_context();
  FILE* f = fuzz_support::memory_stream(data, size);
  if (c != nullptr && f != nullptr) {
    for (int n = 0; n < 64 && read_request_file(c->request, protocol, nullptr, c, f, index); ++n) {
      if (run_search_vix(c->result, c->request, index, nullptr, nullptr, c))
        collect_search_vix(c->result, c->request, index, nullptr, c);
      std::string answer;
      write_vix_answer(&answer, c->result, index, c->request, protocol, c);
    }
    if (c->index_opened) __builtin_trap();
  }
  if (f != nullptr) std::fclose(f);
  free_vix_search_context(c, 0);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
