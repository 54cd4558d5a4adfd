// Lexer specification texts: the built-in lexer and grammar that read them,
// and tlex_from_lexer_text.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

// State handed as user data through one parse of a specification. The builder is borrowed:
// tlex_from_lexer_text owns it and frees it. type_of and next_type number the token names, and
// once failed is set the rule callbacks add nothing more.
struct tlex_spec_context {
  int32_t refcount;
  int32_t owner;
  tlex_builder* builder;
  regex_context* context;
  std::unordered_map<std::string, int32_t> type_of;
  int32_t next_type;
  int32_t failed;
};

namespace {

// These must equal the numbers build_spec_lexer gives the names: entry i of its list gets i + 1,
// so START_STATE at index 2 is 3 and END_STATE at index 3 is 4.
enum : int32_t {
  SPEC_START_STATE = 3,
  SPEC_END_STATE = 4,
};

// Reads leading digits and stops at the first other character; no digits give 0. Values above
// 1000000 are cut to that figure, which prevents overflow and still lies beyond kMaxSpecState, so
// the caller refuses them.
uint32_t parse_number(const char* s) {
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + static_cast<uint64_t>(*s - '0');
    if (v > 1000000) return 1000000;
  }
  return static_cast<uint32_t>(v);
}

// Largest lexer state a specification may name: keeps a stray number from
// creating millions of states.
constexpr uint32_t kMaxSpecState = 65535;

// Only an escaped backslash or quote loses its backslash: a\"b becomes a"b, while \n stays as two
// characters.
std::string unescape_text(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s == '\\') {
      if (s[1] == 0) break;  // a final lone backslash is dropped
      if (s[1] == '\\' || s[1] == '"') {
        out += s[1];
        ++s;
        continue;
      }
    }
    out += *s;
  }
  return out;
}

// Shared body of the two callbacks. args holds the four tokens of one entry in grammar order:
// start state, pattern, token name, next state.
void add_rule_tlex_spec_context(tlex_spec_context* sc, void** args, bool regex) {
  if (sc->failed) return;
  auto* t1 = static_cast<const tlex_token*>(args[0]);
  auto* t2 = static_cast<const tlex_token*>(args[1]);
  auto* t3 = static_cast<const tlex_token*>(args[2]);
  auto* t4 = static_cast<const tlex_token*>(args[3]);
  if (t1->type_id != SPEC_START_STATE || t4->type_id != SPEC_END_STATE) return;
  uint32_t s = parse_number(terminal_text_ty(t1));
  uint32_t n = parse_number(terminal_text_ty(t4));
  if (s > kMaxSpecState || n > kMaxSpecState) {
    P_THROWF(MV_ERROR, "Lexer state out of range (%u)\n", s > n ? s : n);
    sc->failed = 1;
    abort_parse_ty("Lexer state out of range");
    return;
  }
  // A rule may name states not seen before, so the gap up to the higher one is filled first. With
  // 2 states present, a rule from 0 to 5 creates states 2 to 5.
  uint32_t top = s > n ? s : n;
  tlex_builder* b = sc->builder;
  for (uint32_t id = static_cast<uint32_t>(b->states.size()); id <= top; ++id)
    set_state_tlex_builder(b, id, 0);
  const char* name = terminal_text_ty(t3);
  // Token names are numbered in order of first appearance, starting at 0, and a repeated name
  // keeps its number: WORD, NUM, WORD give 0, 1, 0.
  if (sc->type_of.find(name) == sc->type_of.end()) {
    sc->type_of.emplace(name, sc->next_type);
    set_token_id_tlex_builder(b, name, sc->next_type);
    ++sc->next_type;
  }
  int ok;
  // A regular expression goes in with its backslashes, since they belong to its own syntax; a
  // plain text is unescaped first.
  if (regex) {
    ok = add_regex_rule_tlex_builder(b, s, terminal_text_ty(t2), n, name, nullptr, sc->context);
  } else {
    std::string x = unescape_text(terminal_text_ty(t2));
    ok = add_text_rule_tlex_builder(b, s, x.c_str(), n, name, nullptr);
  }
  if (!ok) {
    sc->failed = 1;
    abort_parse_ty("Lexer rule refused");
  }
}

// Without user data the entry is accepted and ignored. The return value is null because the result
// of a parse is gathered in the context's builder, not in the values of the symbols.
void* add_tlex_regex_builder_rule_o(void* ud, void** args, ty_lri*) {
  if (ud != nullptr) add_rule_tlex_spec_context(static_cast<tlex_spec_context*>(ud), args, true);
  return nullptr;
}
void* add_tlex_text_builder_rule_o(void* ud, void** args, ty_lri*) {
  if (ud != nullptr) add_rule_tlex_spec_context(static_cast<tlex_spec_context*>(ud), args, false);
  return nullptr;
}

// A comma with at most one space on each side; two spaces or a tab are not accepted between
// fields.
const char* const kSeparators[] = {",", " ,", ", ", " , "};

}  // namespace

// Wires a state machine for entries such as [0,/[a-z]+/,"WORD",0]. That entry passes through
// states 0, 1, 2, 3, 5, 7, 8, 9, 10, 11 and back to 0; a quoted text takes 4 and 6 in place of 5
// and 7.
tlex* build_spec_lexer(regex_context* context) {
  owner_ptr<tlex_builder, free_tlex_builder> b(new_tlex_builder());
  tlex_builder* x = b.get();
  const char* names[] = {"__text", "__ignore",   "START_STATE", "END_STATE",
                         "REGEX",  "TEXT_MATCH", "TOKEN_TYPE"};
  for (int i = 0; i < 7; ++i) set_token_id_tlex_builder(x, names[i], i + 1);
  for (uint32_t s = 0; s < 12; ++s)
    if (!set_state_tlex_builder(x, s, 0)) return nullptr;
  bool ok = true;
  auto text = [&](uint32_t s, const std::string& t, uint32_t next, const char* tok) {
    // The call stands before && so that it is made even after an earlier failure; ok stays false
    // once any rule was refused.
    ok = add_text_rule_tlex_builder(x, s, t.c_str(), next, tok, nullptr) && ok;
  };
  auto regex = [&](uint32_t s, const char* e, uint32_t next, const char* tok) {
    ok = add_regex_rule_tlex_builder(x, s, e, next, tok, nullptr, context) && ok;
  };
  text(0, "[", 1, "__ignore");
  // Everything outside brackets is skipped, so free text between entries is allowed as long as it
  // contains no opening bracket.
  regex(0, "[^[]+", 0, "__ignore");
  regex(1, "[0-9]+", 2, "START_STATE");
  for (const char* c : kSeparators) text(2, c, 3, "__ignore");
  text(3, "\"", 4, "__ignore");
  text(3, "/", 5, "__ignore");
  // A backslash and quote pair is taken as part of the text, so an escaped quote does not end the
  // field. The regex below does the same for an escaped slash.
  regex(4, "(?:\\\\\"|[^\"])+", 6, "TEXT_MATCH");
  regex(5, "(?:\\\\.|[^/])+", 7, "REGEX");
  // The closing delimiter, the comma and the next opening quote are matched as one text, which is
  // why no separate states exist for them.
  for (const char* c : kSeparators) text(6, std::string("\"") + c + "\"", 8, "__ignore");
  for (const char* c : kSeparators) text(7, std::string("/") + c + "\"", 8, "__ignore");
  regex(8, "[^\"]+", 9, "TOKEN_TYPE");
  for (const char* c : kSeparators) text(9, std::string("\"") + c, 10, "__ignore");
  regex(10, "[0-9]+", 11, "END_STATE");
  text(11, "]", 0, "__ignore");
  if (!ok) return nullptr;
  return build_tlex(x);
}

// The list rules need at least one entry, so a specification without any does not match the
// grammar. The callbacks are recorded by name here and connected to functions once the tables
// exist.
ty* build_spec_grammar(tlex* spec_lexer) {
  ty_builder* b = new_ty_builder();
  reset_ty_builder(b);
  set_lexer_ty_builder(b, spec_lexer);
  set_root_ty_builder(b, "lex_file");
  add_rule_ty_builder(b, "lex_file", {"lex_list"}, nullptr);
  add_rule_ty_builder(b, "lex_list", {"lex_item"}, nullptr);
  add_rule_ty_builder(b, "lex_list", {"lex_item", "lex_list"}, nullptr);
  add_rule_ty_builder(b, "lex_item", {"START_STATE", "REGEX", "TOKEN_TYPE", "END_STATE"},
                      "add_tlex_regex_builder_rule_o");
  add_rule_ty_builder(b, "lex_item", {"START_STATE", "TEXT_MATCH", "TOKEN_TYPE", "END_STATE"},
                      "add_tlex_text_builder_rule_o");
  ty* g = ty_of_builder_ltk(b);
  if (g != nullptr) bind_spec_callbacks(g);
  return g;
}

// Names and functions are paired by position, so both arrays must keep the same order. Binding is
// a step of its own because a grammar read from a file has only null callbacks.
void bind_spec_callbacks(ty* g) {
  const char* names[] = {"add_tlex_regex_builder_rule_o", "add_tlex_text_builder_rule_o"};
  ty_callback fns[] = {add_tlex_regex_builder_rule_o, add_tlex_text_builder_rule_o};
  bind_callbacks_ty(g, 2, names, fns);
}

tlex* tlex_from_lexer_text(const char* text, regex_context* context) {
  if (text == nullptr || context == nullptr) return nullptr;
  // The repository's grammar is preferred; only when there is none are the lexer and grammar built
  // on the spot, at the cost of doing so on each call.
  ty* grammar = repository_spec_grammar();
  if (grammar == nullptr) {
    tlex* lexer = build_spec_lexer(context);
    if (lexer == nullptr) return nullptr;
    grammar = build_spec_grammar(lexer);
    // The local reference is dropped before the result is tested, so the lexer is released whether
    // or not the grammar could be built.
    free_tlex(lexer, 0);
    if (grammar == nullptr) return nullptr;
  }
  owner_ptr<ty, free_ty> grammar_guard(grammar);
  // Value initialization matters: it sets next_type and failed to 0 before the first rule arrives.
  tlex_spec_context sc{};
  sc.builder = new_tlex_builder();
  owner_ptr<tlex_builder, free_tlex_builder> builder_guard(sc.builder);
  sc.context = context;
  // A refused rule also sets failed, so a builder holding only part of the rules is not turned
  // into a lexer.
  if (!parse_str_ty(&sc, text, grammar, context->parse_context) || sc.failed) return nullptr;
  return build_tlex(sc.builder);
}

tlex* tlex_from_lexer_file(const char* path, regex_context* context) {
  std::string text;
  if (!read_whole_file_ltk(path, &text)) return nullptr;
  return tlex_from_lexer_text(text.c_str(), context);
}
