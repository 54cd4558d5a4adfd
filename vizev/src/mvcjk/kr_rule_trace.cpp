// The trace of the Korean analyzer's rule search.
#include "mvcjk/kr_rule_trace.h"

#include <atomic>

namespace {

// Keeps the process-wide trace stream in an atomic pointer and prints the two kinds of trace entry
// to it; each printing function loads the pointer once and tests that same copy, so a switch to
// null in between cannot reach fprintf, and the stream is not closed here.
std::atomic<FILE*> trace_stream{nullptr};

}  // namespace

void set_kr_rule_trace(FILE* stream) { trace_stream.store(stream); }

FILE* kr_rule_trace() { return trace_stream.load(); }

void trace_kr_rule_item(uint32_t wild, uint32_t star_only, uint32_t lattice_state,
                        uint32_t rule_state, const std::string& matched) {
  FILE* f = kr_rule_trace();
  if (f == nullptr) return;
  std::fprintf(f,
               "has wild card: %u\nmatch wild card only: %u\ntoken fso state: %u\n"
               "gram fso state: %u\nmatch string: [%s]\n",
               wild, star_only, lattice_state, rule_state, matched.c_str());
}

void trace_kr_rule_match(const std::string& matched) {
  FILE* f = kr_rule_trace();
  if (f == nullptr) return;
  std::fprintf(f, "match rule: %s\n", matched.c_str());
}
