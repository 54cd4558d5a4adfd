// Grammar texts: the built-in lexer and grammar of grammars, and
// ty_from_grammar_text.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Each row holds a state, a pattern, a token name and the state that follows. "S ::= A B { f }"
// runs through states 1, 2, 3, 4, 5, 6, 5, 6, 5, 7, 7, 8, 8 and back to 1, giving HEAD, TERM,
// TERM, CALLBACK. The token names must match the terminals used in build_text_grammar.
constexpr const char* kGrammarTextLexer =
    "[0,\"#ROOT\",\"ROOT\",2]\n"
    "[0,/\\W+/,\"__ignore\",0]\n"
    "[1,/\\w+/,\"HEAD\",2]\n"
    "[1,/\\W+/,\"__ignore\",1]\n"
    "[2,/[ \\t]+/,\"__ignore\",3]\n"
    "[3,\"::=\",\"__ignore\",4]\n"
    "[4,/[ \\t]+/,\"__ignore\",5]\n"
    "[5,\"{\",\"__ignore\",7]\n"
    "[5,/\\w+/,\"TERM\",6]\n"
    "[6,/[ \\t]+/,\"__ignore\",5]\n"
    "[6,/[\\n\\r]+/,\"__ignore\",1]\n"
    "[7,/\\w+/,\"CALLBACK\",8]\n"
    "[7,/\\s+/,\"__ignore\",7]\n"
    "[8,\"}\",\"__ignore\",1]\n"
    "[8,/\\s+/,\"__ignore\",8]\n";

// User data of a grammar-text read: the builder, and the term lists made
// so far (all freed with the reader, also when the text does not parse).
struct grammar_text_reader {
  // Not released by this struct: ty_from_grammar_text frees it when the parse fails and passes it
  // to ty_of_builder_ltk when it succeeds.
  ty_builder* builder;
  // The lists are held by pointer because their addresses travel through the parse as values;
  // growing the outer vector must not move them.
  std::vector<std::unique_ptr<std::vector<std::string>>> lists;
};

using term_list = std::vector<std::string>;

// Valid only for arguments that stand at a terminal's place in the rule; a term_list argument
// would be cast to the wrong type.
const char* text_of(void* arg) { return terminal_text_ty(static_cast<const tlex_token*>(arg)); }

// Runs for "root: ROOT TERM", so args[0] is the "#ROOT" token and args[1] the symbol name. The
// five callbacks share the null check on ud: without user data the list callbacks return null,
// which the rule callbacks would otherwise dereference.
void* add_root_to_ty_builder_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  set_root_ty_builder(static_cast<grammar_text_reader*>(ud)->builder, text_of(args[1]));
  return nullptr;
}
// args[1] is the list returned by the term list callbacks, which must have run for this rule
// before it is dereferenced here.
void* add_rule_to_ty_builder_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* r = static_cast<grammar_text_reader*>(ud);
  add_rule_ty_builder(r->builder, text_of(args[0]), *static_cast<term_list*>(args[1]), nullptr);
  return nullptr;
}
// Only the callback's name is recorded in the new grammar; no function is attached to it here.
void* add_rule_with_callback_to_ty_builder_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* r = static_cast<grammar_text_reader*>(ud);
  add_rule_ty_builder(r->builder, text_of(args[0]), *static_cast<term_list*>(args[1]),
                      text_of(args[2]));
  return nullptr;
}
// Starts the list with the last term of a rule. The returned pointer becomes args[1] of the next
// callback up, while the reader keeps ownership.
void* make_single_term_list_ty_builder_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* r = static_cast<grammar_text_reader*>(ud);
  r->lists.push_back(std::make_unique<term_list>(1, text_of(args[0])));
  return r->lists.back().get();
}
// The term_list rule recurses on the right, so "A B C" starts as {C}, becomes {B, C} and then {A,
// B, C}. Appending instead would store the terms backwards. The same list is changed and passed
// on, so one rule uses one list.
void* prepend_to_term_list_ty_builder_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* list = static_cast<term_list*>(args[1]);
  list->insert(list->begin(), text_of(args[0]));
  return list;
}

}  // namespace

tlex* build_text_lexer(regex_context* context) {
  return tlex_from_lexer_text(kGrammarTextLexer, context);
}

ty* build_text_grammar(tlex* text_lexer) {
  ty_builder* b = new_ty_builder();
  reset_ty_builder(b);
  set_lexer_ty_builder(b, text_lexer);
  set_root_ty_builder(b, "grammar");
  // A text needs its "#ROOT" line first and then at least one rule, as no alternative of rule_list
  // is empty.
  add_rule_ty_builder(b, "grammar", {"root", "rule_list"}, nullptr);
  add_rule_ty_builder(b, "root", {"ROOT", "TERM"}, "add_root_to_ty_builder_o");
  add_rule_ty_builder(b, "rule_list", {"rule"}, nullptr);
  add_rule_ty_builder(b, "rule_list", {"rule", "rule_list"}, nullptr);
  add_rule_ty_builder(b, "rule", {"HEAD", "term_list"}, "add_rule_to_ty_builder_o");
  add_rule_ty_builder(b, "rule", {"HEAD", "term_list", "CALLBACK"},
                      "add_rule_with_callback_to_ty_builder_o");
  add_rule_ty_builder(b, "term_list", {"TERM"}, "make_single_term_list_ty_builder_o");
  add_rule_ty_builder(b, "term_list", {"TERM", "term_list"}, "prepend_to_term_list_ty_builder_o");
  ty* g = ty_of_builder_ltk(b);
  if (g != nullptr) bind_text_callbacks(g);
  return g;
}

// Names and functions are paired by position, and the names must be spelled as in
// build_text_grammar. A new callback needs an entry in both arrays and a higher count in the call.
void bind_text_callbacks(ty* g) {
  const char* names[] = {"add_root_to_ty_builder_o", "add_rule_to_ty_builder_o",
                         "add_rule_with_callback_to_ty_builder_o",
                         "make_single_term_list_ty_builder_o", "prepend_to_term_list_ty_builder_o"};
  ty_callback fns[] = {add_root_to_ty_builder_o, add_rule_to_ty_builder_o,
                       add_rule_with_callback_to_ty_builder_o, make_single_term_list_ty_builder_o,
                       prepend_to_term_list_ty_builder_o};
  bind_callbacks_ty(g, 5, names, fns);
}

ty* ty_from_grammar_text(const char* text, tlex* lexer, regex_context* context) {
  if (text == nullptr || lexer == nullptr || context == nullptr) return nullptr;
  ty* grammar = repository_text_grammar();
  if (grammar == nullptr) {
    tlex* text_lexer = build_text_lexer(context);
    if (text_lexer == nullptr) return nullptr;
    grammar = build_text_grammar(text_lexer);
    // Dropped before the result is checked, so the failure path gives up the lexer too; the parse
    // below goes through the grammar alone.
    free_tlex(text_lexer, 0);
    if (grammar == nullptr) return nullptr;
  }
  // Covers both sources of the grammar, the repository and the fresh build, on each return below.
  owner_ptr<ty, free_ty> grammar_guard(grammar);
  grammar_text_reader reader;
  reader.builder = new_ty_builder();
  reset_ty_builder(reader.builder);
  // This is the caller's lexer, for the language being described, and not the one that splits the
  // grammar text.
  set_lexer_ty_builder(reader.builder, lexer);
  if (!parse_str_ty(&reader, text, grammar, context->parse_context)) {
    // Rules read before the error may already be in the builder and are discarded with it.
    free_ty_builder(reader.builder, 0);
    return nullptr;
  }
  return ty_of_builder_ltk(reader.builder);
}

ty* ty_from_grammar_file(const char* path, tlex* lexer, regex_context* context) {
  std::string text;
  if (!read_whole_file_ltk(path, &text)) return nullptr;
  return ty_from_grammar_text(text.c_str(), lexer, context);
}

// Reads a simpler form than the grammar text: "S:NP VP" is a rule with head S and body {NP, VP},
// and the head of the first line becomes the root. No lexer or callbacks are set.
ty_lri* ty_lri_from_grammar_file(const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return nullptr;
  ty_builder* b = new_ty_builder();
  reset_ty_builder(b);
  std::string line;
  int ch;
  bool more = true;
  auto take = [&]() {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    size_t colon = line.find(':');
    // The first line without a colon, a blank one included, ends the grammar; what follows is not
    // read.
    if (colon == std::string::npos) {
      more = false;
      return;
    }
    std::string head = line.substr(0, colon);
    std::vector<std::string> body;
    size_t start = colon + 1;
    // Splits at each single space, so two spaces in a row yield an empty term between them.
    for (;;) {
      size_t sp = line.find(' ', start);
      body.push_back(line.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
      if (sp == std::string::npos) break;
      start = sp + 1;
    }
    // Has to come before the rule is added, since an empty rule list is what marks the first line.
    if (b->rules.empty()) set_root_ty_builder(b, head.c_str());
    add_rule_ty_builder(b, head.c_str(), body, nullptr);
  };
  while (more && (ch = std::fgetc(in)) != EOF) {
    if (ch == '\n') {
      take();
      line.clear();
    } else {
      line += static_cast<char>(ch);
    }
  }
  // Handles a last line that has no line end.
  if (more && !line.empty()) take();
  fclose_file(in);
  display_ty_builder(b);
  return build_ty_lri(b);
}
