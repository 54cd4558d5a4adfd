// Fuzz target: the run-time text compilers. The first byte selects the
// compiler: a regular expression of the engine's dialect (compiled and
// checked against its syntax check), a lexer description, or a grammar
// text over a fixed lexer. Counted repetitions are capped so that one input
// cannot ask for millions of states.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvfs/fsobject.h"
#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvltk/treg.h"
#include "mvltk/ty.h"

namespace {

// Refuses counts of three or more digits.
bool small_counts(const std::string& s) {
  int digits = 0;
  for (char c : s) {
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    if (digits > 2) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 512) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return 0;
  // The built-in parsers are built once and kept for every run.
  static const int repository = init_parse_repository();
  (void)repository;
  fuzz_support::start_capped_run();
  regex_context* c = new_regex_context();
  switch (data[0] % 3) {
    case 0: {
      if (text.size() > 64 || !small_counts(text)) break;
      int syntax = check_regex_syntax(text.c_str(), c);
      FSOBJECT* f = regex_to_fsobject(text.c_str(), nullptr, nullptr, c);
      if (f != nullptr && !syntax) __builtin_trap();
      free_fso(f);
      break;
    }
    case 1: {
      if (!small_counts(text)) break;
      tlex* l = tlex_from_lexer_text(text.c_str(), c);
      free_tlex(l, 0);
      break;
    }
    default: {
      tlex* l = tlex_from_lexer_text(
          "[0,/[a-z]+/,\"W\",0][0,/[0-9]+/,\"N\",0][0,/ +/,\"__ignore\",0]", c);
      if (l != nullptr) {
        ty* g = ty_from_grammar_text(text.c_str(), l, c);
        if (g != nullptr) {
          ty_context* pc = new_ty_context();
          parse_str_ty(nullptr, "ab 12 cd", g, pc);
          free_ty_context(pc, 0);
        }
        free_ty(g, 0);
      }
      free_tlex(l, 0);
      break;
    }
  }
  free_regex_context(c, 0);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
