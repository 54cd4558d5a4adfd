// Fuzz target: the search service's request parser. The input is one
// request text; the parser must accept or refuse it without crashing, and
// an accepted request must leave a request text equal to the input and a
// tree whose dump can be made. A refused request must leave the record as a
// reset leaves it.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvix/vix/vix_protocol.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/d_string.h"

namespace {

struct request_parser {
  regex_context* context = new_regex_context();
  tlex* lexer = vix_protocol_lexer_new(context);
  ty* parser = lexer ? vix_protocol_parser_new(lexer, context) : nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return 0;
  // Built once with the default allocator and kept for every run.
  static request_parser shared;
  if (shared.parser == nullptr) __builtin_trap();
  static std::string reset = [] {
    vix_protocol_parsed_obj* p = new_vix_protocol_parsed_obj();
    std::string dump;
    dump_vix_protocol_parsed_obj(&dump, p);
    free_vix_protocol_parsed_obj(p);
    return dump;
  }();
  fuzz_support::start_capped_run();
  vix_protocol_parsed_obj* parsed = new_vix_protocol_parsed_obj();
  ty_context* run = new_ty_context();
  if (parsed != nullptr && run != nullptr) {
    int ok = parse_vix_protocol(parsed, text.c_str(), shared.parser, run);
    std::string dump;
    dump_vix_protocol_parsed_obj(&dump, parsed);
    if (ok && text != get_d_string(parsed->request)) __builtin_trap();
    if (!ok && dump != reset) __builtin_trap();
    (void)redact_request_vix_protocol(text.c_str());
  }
  free_ty_context(run, 0);
  free_vix_protocol_parsed_obj(parsed);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
