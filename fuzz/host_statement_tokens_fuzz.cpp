// Fuzz target of the host's statement tokenizer: the tokens of the input,
// written out again (names and numbers as read, strings quoted with their
// quotes doubled, one blank between tokens), must tokenize to the same
// tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "statements.h"

namespace {

std::string written(const std::vector<qel::stmt_token>& toks) {
  std::string out;
  for (const qel::stmt_token& t : toks) {
    if (t.kind == qel::stmt_token::end) break;
    if (!out.empty()) out.push_back(' ');
    if (t.kind == qel::stmt_token::string) {
      out.push_back('\'');
      for (char c : t.text) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
      }
      out.push_back('\'');
    } else {
      out += t.text;
    }
  }
  return out;
}

bool same(const std::vector<qel::stmt_token>& a, const std::vector<qel::stmt_token>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].integer != b[i].integer)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 14)) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<qel::stmt_token> toks;
  std::string error;
  if (!qel::tokenize_statement(text, toks, &error)) {
    if (error.empty()) std::abort();  // a refusal says why
    return 0;
  }
  if (toks.empty() || toks.back().kind != qel::stmt_token::end) std::abort();
  std::vector<qel::stmt_token> again;
  if (!qel::tokenize_statement(written(toks), again, &error) || !same(toks, again)) std::abort();
  return 0;
}
