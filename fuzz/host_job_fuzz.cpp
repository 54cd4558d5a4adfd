// Fuzz target of the host's job parser: the input is split into statements,
// macro references are resolved and each statement is tokenized, as a job
// runs before any statement acts (nothing is run, so no file is touched).
// The statements joined again with ';' must split into the same statements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "job.h"
#include "session.h"
#include "statements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 14)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> stmts;
  std::string error;
  if (!qel::split_statements(text, stmts, &error)) {
    if (error.empty()) std::abort();  // a refusal says why
    return 0;
  }
  std::string joined;
  for (const std::string& st : stmts) joined += st + ";";
  std::vector<std::string> again;
  if (!qel::split_statements(joined, again, &error) || again != stmts) std::abort();

  qel::session s;
  s.log.capture(true, true);
  s.set_macro("lib", "work");
  s.set_macro("sep", "';'");
  s.set_macro("n", "10");
  std::vector<qel::stmt_token> toks;
  for (const std::string& st : stmts) {
    std::string resolved = qel::resolve_macros(s, st);
    (void)qel::tokenize_statement(resolved, toks, &error);
  }
  return 0;
}
