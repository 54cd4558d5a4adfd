// Fuzz target: the lei rule language. Every line of the input is parsed
// into a rule table, the table is compiled, and the compiled rules are
// written and read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  fuzz_support::start_capped_run();
  // The grammar is compiled once per process: it is the same for every input.
  static std::unique_ptr<lei_rule_parser, void (*)(lei_rule_parser*)> parser(new_lei_rule_parser(),
                                                                             free_lei_rule_parser);
  lei_rule_parser* p = parser.get();
  lei_rule_table* t = new_lei_rule_table();
  if (p != nullptr && t != nullptr) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      if (line.find('\0') == std::string::npos) parse_lei_rule_line(p, t, line.c_str());
      at = end + 1;
    }
    lei_data* d = compile_lei_rules(t);
    if (d != nullptr) {
      FILE* out = std::tmpfile();
      if (out != nullptr && write_lei_data(out, d)) {
        std::rewind(out);
        lei_data* again = read_lei_data(out);
        if (again == nullptr || again->elt_input != d->elt_input) std::abort();
        free_lei_data(again, 0);
      }
      if (out != nullptr) fclose_file(out);
      free_lei_data(d, 0);
    }
  }
  free_lei_rule_table(t, 0);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
