#include "mvix/vix/vix_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvix/vix/vix_protocol_text.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/d_string.h"

namespace {

// One lexer and parser for the whole program (building them is the slow
// part).
struct request_parser {
  regex_context* context = new_regex_context();
  tlex* lexer = vix_protocol_lexer_new(context);
  ty* parser = lexer ? vix_protocol_parser_new(lexer, context) : nullptr;
  ty_context* run = new_ty_context();
  vix_protocol_parsed_obj* parsed = new_vix_protocol_parsed_obj();
  ~request_parser() {
    free_vix_protocol_parsed_obj(parsed);
    free_ty_context(run, 0);
    if (parser) free_ty(parser, 0);
    if (lexer) free_tlex(lexer, 0);
    free_regex_context(context, 0);
  }
  // The dump of an accepted request, or "refused".
  std::string parse(const std::string& text) {
    if (!parse_vix_protocol(parsed, text.c_str(), parser, run)) {
      std::string dump;
      dump_vix_protocol_parsed_obj(&dump, parsed);
      return "refused\n" + dump;
    }
    std::string dump;
    dump_vix_protocol_parsed_obj(&dump, parsed);
    return dump;
  }
};

request_parser& shared() {
  static request_parser p;
  return p;
}

TEST(VixProtocol, Explore) {
  request_parser& p = shared();
  ASSERT_NE(p.parser, nullptr);
  const char* env = std::getenv("REQ_FILE");
  if (!env) return;
  FILE* f = std::fopen(env, "r");
  char line[65536];
  while (std::fgets(line, sizeof line, f)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    std::string t;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') { t += '\n'; ++i; }
      else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') { t += '\t'; ++i; }
      else t += s[i];
    }
    std::printf("<<< %s\n%s", s.c_str(), p.parse(t).c_str());
  }
  std::fclose(f);
}

}  // namespace
