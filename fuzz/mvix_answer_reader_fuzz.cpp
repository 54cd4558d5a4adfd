// Fuzz target: the answer reader. The input is an answer text as a peer
// might send it; the reader must accept or refuse it within its bounds. An
// accepted document answer is written again and must read back with the
// same total, documents and boolean display.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvix/proto/vix_answer.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  vix_result* r = new_vix_result();
  vix_result* again = new_vix_result();
  vix_request* request = new_vix_request();
  if (r != nullptr && again != nullptr && request != nullptr &&
      read_vix_answer_text(r, reinterpret_cast<const char*>(data), size) && !r->has_global_stats &&
      r->ping_version < 0) {
    request->query->from = 0;
    request->query->to = r->document_count;
    std::string text;
    if (!write_vix_answer(&text, r, nullptr, request, nullptr, nullptr)) std::abort();
    if (!read_vix_answer_text(again, text.data(), text.size())) std::abort();
    if (again->total != r->total || again->display_count != r->display_count) std::abort();
    // Documents read back when the total is not 0 and their fields hold no
    // line feed of their own.
    if (r->total != 0 && again->document_count != r->document_count) std::abort();
    for (uint32_t k = 0; k < again->document_count && k < r->document_count; ++k)
      if (again->urls[k] != r->urls[k] || again->dates[k] != r->dates[k]) std::abort();
  }
  free_vix_request(request, 0);
  free_vix_result(again, 0);
  free_vix_result(r, 0);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
