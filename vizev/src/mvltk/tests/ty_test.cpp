// Grammar texts, LR(1) tables and parsing with callbacks, over lexers
// compiled from rule texts.
#include "mvltk/ty.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvltk/treg.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

// The quoted upper-case names are the terminals that the grammar text below refers to. Blanks
// match under "__ignore" and never reach the grammar, which is why " 0 " evaluates like "0".
constexpr const char* kArithLexer =
    "[0,/[0-9]+/,\"NUMBER\",0][0,\"+\",\"PLUS\",0][0,\"*\",\"TIMES\",0]\n"
    "[0,\"(\",\"LPAREN\",0][0,\")\",\"RPAREN\",0][0,/[ \\t]+/,\"__ignore\",0]\n";
// Precedence comes from the layering of expr over term over factor: in "1+2*3" the 2*3 must become
// a term before PLUS can take it, giving 7. Rules without a name in braces run no callback; the
// value of their single symbol passes up unchanged, so the accept callback can still read a long.
constexpr const char* kArithGrammar =
    "#ROOT ::= expr\n"
    "expr ::= expr PLUS term {add}\n"
    "expr ::= term\n"
    "term ::= term TIMES factor {mul}\n"
    "term ::= factor\n"
    "factor ::= NUMBER {num}\n"
    "factor ::= LPAREN expr RPAREN {paren}\n";

// User data for one evaluation. Callbacks exchange values as bare pointers into the deque, whose
// push_back leaves references to existing elements valid; a vector could move them and leave
// earlier operands dangling.
struct arith {
  std::deque<long> values;
  // No row expects -1, so a run in which the accept callback was not called shows up as a wrong
  // result.
  long result = -1;
  void* keep(long v) {
    values.push_back(v);
    return &values.back();
  }
};
long val(void* p) { return *static_cast<long*>(p); }
// For a terminal, the slot in a holds its token, and the number is read from the token's text. The
// lexer rule admits digits only, so std::stol finds a number, but one too large for long would
// throw.
void* cb_num(void* ud, void** a, ty_lri*) {
  return static_cast<arith*>(ud)->keep(std::stol(terminal_text_ty(static_cast<tlex_token*>(a[0]))));
}
// Slots in a follow the rule body from zero and count terminals too: in "expr PLUS term" the
// operands are 0 and 2, with the operator at 1.
void* cb_add(void* ud, void** a, ty_lri*) {
  return static_cast<arith*>(ud)->keep(val(a[0]) + val(a[2]));
}
void* cb_mul(void* ud, void** a, ty_lri*) {
  return static_cast<arith*>(ud)->keep(val(a[0]) * val(a[2]));
}
// Hands on the pointer of the inner expr without storing anything new, so in "((7))" the same
// element passes through both pairs of parentheses.
void* cb_paren(void*, void** a, ty_lri*) { return a[1]; }
void cb_accept(void* ud, void** a) { static_cast<arith*>(ud)->result = val(a[0]); }

// Builds in dependency order: the lexer needs the context and the grammar needs both. A failed
// lexer leaves grammar null, so tests need to check only grammar. The destructor releases them in
// the reverse order.
struct fixture {
  regex_context* context = new_regex_context();
  tlex* lexer = nullptr;
  ty* grammar = nullptr;
  fixture(const char* lex, const char* gram) {
    lexer = tlex_from_lexer_text(lex, context);
    if (lexer != nullptr) grammar = ty_from_grammar_text(gram, lexer, context);
  }
  ~fixture() {
    free_ty(grammar, 0);
    free_tlex(lexer, 0);
    free_regex_context(context, 0);
  }
};

// The two arrays are parallel, and the count must match both. The accept callback is set by a
// separate call because no rule in the grammar text names it.
void bind_arith(ty* g) {
  const char* names[] = {"add", "mul", "num", "paren"};
  ty_callback fns[] = {cb_add, cb_mul, cb_num, cb_paren};
  bind_callbacks_ty(g, 4, names, fns);
  set_accept_callback_ty(g, cb_accept);
}

TEST(Grammar, ArithmeticEvaluates) {
  fixture fx(kArithLexer, kArithGrammar);
  ASSERT_NE(fx.grammar, nullptr);
  bind_arith(fx.grammar);
  // One parse context serves every row, so each run must leave it fit for the next. The arith, in
  // contrast, is new for each row.
  ty_context* c = new_ty_context();
  const std::pair<const char*, long> rows[] = {{"1+2*3", 7}, {"(1+2)*3", 9}, {"2*3+4*5", 26},
                                               {" 0 ", 0},   {"((7))", 7},   {"1+2+3*0", 3}};
  for (const auto& row : rows) {
    arith a;
    ASSERT_EQ(parse_str_ty(&a, row.first, fx.grammar, c), 1) << row.first;
    EXPECT_EQ(a.result, row.second) << row.first;
    EXPECT_EQ(error_kind_ty_context(c), 0);
    d_string* out = new_d_string(10);
    EXPECT_EQ(error_text_ty_context(out, c), 0);
    free_d_string(out);
  }
  free_ty_context(c, 0);
}

// Kind 1 means that the lexer stopped, and the message is the text from that point on. Kind 2
// means that the tokens were fine but no grammar rule could go on, and the message is a sentence
// followed by the remaining text.
TEST(Grammar, ErrorKindsAndTexts) {
  fixture fx(kArithLexer, kArithGrammar);
  ASSERT_NE(fx.grammar, nullptr);
  bind_arith(fx.grammar);
  ty_context* c = new_ty_context();
  struct row {
    const char* text;
    int kind;
    const char* message;
  };
  // Input that is empty or all blanks counts as a lexer error. The message keeps blanks in front
  // of the stopping point: "1 + $ 2" reports " $ 2", not "$ 2". Input that ends too early and a
  // token that does not fit, as in "1 2", give different sentences.
  const row rows[] = {
      {"", 1, ""},
      {"   ", 1, "   "},
      {"1 +", 2, "Cannot find a terminal grammar rule to apply.  Current string:\n"},
      {"1 + ", 2, "Cannot find a terminal grammar rule to apply.  Current string:\n "},
      {"1 2", 2, "Cannot find a grammar rule to apply.  Current string:\n 2"},
      {"1 + $ 2", 1, " $ 2"},
      {"$", 1, "$"},
  };
  for (const row& r : rows) {
    arith a;
    EXPECT_EQ(parse_str_ty(&a, r.text, fx.grammar, c), 0) << r.text;
    EXPECT_EQ(error_kind_ty_context(c), r.kind) << r.text;
    EXPECT_STREQ(error_message_ty_context(c), r.message) << r.text;
  }
  d_string* out = new_d_string(10);
  arith a;
  // The full error text puts a heading chosen by the kind before the message. Since out is used
  // twice and compared whole, the second text has to replace the first, not follow it.
  parse_str_ty(&a, "$", fx.grammar, c);
  EXPECT_EQ(error_text_ty_context(out, c), 1);
  EXPECT_STREQ(get_d_string(out),
               "Lexer parse error.  Showing string from parse error point:\n\n$");
  parse_str_ty(&a, "1 2", fx.grammar, c);
  error_text_ty_context(out, c);
  EXPECT_STREQ(get_d_string(out),
               "Grammar parse error:\n\nCannot find a grammar rule to apply.  Current string:\n 2");
  free_d_string(out);
  free_ty_context(c, 0);
}

// The text given here becomes the error message of the running parse, which then returns 0 with
// kind 2, like a grammar error.
void* cb_abort(void*, void**, ty_lri*) {
  abort_parse_ty("stop here");
  return nullptr;
}

TEST(Grammar, BindingAbortAndUnboundCallbacks) {
  fixture fx(kArithLexer, kArithGrammar);
  ASSERT_NE(fx.grammar, nullptr);
  {
    vizev_testing::recording_handler rec;
    map_callback_to_name_ty_lri(fx.grammar->lri, "nothing", cb_num);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to map callback \"nothing\" to any known name.\n"));
    // "extra" stands where "paren" would be, so one call produces both reports: a name in the
    // grammar left without a function, and a function whose name the grammar does not use.
    const char* names[] = {"add", "mul", "num", "extra"};
    ty_callback fns[] = {cb_add, cb_mul, cb_num, cb_num};
    bind_callbacks_ty(fx.grammar, 4, names, fns);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to bind function: \"paren\"\n"));
    EXPECT_TRUE(rec.saw(MV_ERROR, "Could not bind function: \"extra\"\n"));
    // A ty fresh from new_ty has no grammar behind it, so there is nothing to accept; the setter
    // returns 0 and reports the error.
    ty* empty = new_ty();
    EXPECT_EQ(set_accept_callback_ty(empty, cb_accept), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to assign the acceptance callback to ty."));
    free_ty(empty, 0);
  }
  // "paren" stays unbound: its value is null and the depth keeps the "("
  // token, so "(2)" is not a number; the run itself goes on.
  ty_context* c = new_ty_context();
  arith a;
  // cb_accept reads its argument as a long, and with "paren" unbound "(2)" delivers none, so the
  // accept callback is removed before this run.
  set_accept_callback_ty(fx.grammar, nullptr);
  EXPECT_EQ(parse_str_ty(&a, "(2)", fx.grammar, c), 1);
  // A name bound twice: the second function replaces the first.
  map_callback_to_name_ty_lri(fx.grammar->lri, "add", cb_abort);
  EXPECT_EQ(parse_str_ty(&a, "1+2", fx.grammar, c), 0);
  EXPECT_EQ(error_kind_ty_context(c), 2);
  EXPECT_STREQ(error_message_ty_context(c), "stop here");
  // The next run starts clean.
  EXPECT_EQ(parse_str_ty(&a, "3", fx.grammar, c), 1);
  EXPECT_EQ(error_kind_ty_context(c), 0);
  free_ty_context(c, 0);
}

// Tree texts live here because these parses pass null as user data. A deque again, since callbacks
// keep pointers to earlier strings while new ones are added.
std::deque<std::string> g_trees;
std::string tree_text(void* v) { return v == nullptr ? "?" : *static_cast<std::string*>(v); }
void* keep_tree(std::string s) {
  g_trees.push_back(std::move(s));
  return &g_trees.back();
}
void* cb_if_then(void*, void** a, ty_lri*) { return keep_tree("if(" + tree_text(a[1]) + ")"); }
// In "IF s ELSE s" the branches sit in slots 1 and 3. A semicolon in the text marks an if that
// owns an else.
void* cb_if_else(void*, void** a, ty_lri*) {
  return keep_tree("if(" + tree_text(a[1]) + ";" + tree_text(a[3]) + ")");
}
void* cb_leaf(void*, void**, ty_lri*) { return keep_tree("x"); }
std::string g_result;
void cb_keep(void*, void** a) { g_result = tree_text(a[0]); }

TEST(Grammar, DanglingElseBindsToTheNearestIf) {
  // After "IF s" with ELSE next, the parser could either reduce by if_then or shift the ELSE. The
  // expected trees require the shift: in "if if x else x" the inner if takes the else, giving
  // "if(if(x;x))", and a second else then goes to the outer one.
  fixture fx("[0,\"if\",\"IF\",0][0,\"else\",\"ELSE\",0][0,\"x\",\"X\",0][0,/ +/,\"__ignore\",0]",
             "#ROOT ::= s\ns ::= IF s {if_then}\ns ::= IF s ELSE s {if_else}\ns ::= X {leaf}\n");
  ASSERT_NE(fx.grammar, nullptr);
  const char* names[] = {"if_then", "if_else", "leaf"};
  ty_callback fns[] = {cb_if_then, cb_if_else, cb_leaf};
  bind_callbacks_ty(fx.grammar, 3, names, fns);
  set_accept_callback_ty(fx.grammar, cb_keep);
  ty_context* c = new_ty_context();
  const std::pair<const char*, const char*> rows[] = {
      {"if if x else x", "if(if(x;x))"},
      {"if x else if x else x", "if(x;if(x;x))"},
      {"if if x else x else x", "if(if(x;x);x)"},
      {"x", "x"},
  };
  for (const auto& r : rows) {
    ASSERT_EQ(parse_str_ty(nullptr, r.first, fx.grammar, c), 1) << r.first;
    EXPECT_EQ(g_result, r.second) << r.first;
  }
  free_ty_context(c, 0);
}

// Logs which callbacks ran and in what order; it is global because the parses have no user data,
// so it must be cleared before use.
std::string g_reduced;
void* cb_ra(void*, void**, ty_lri*) {
  g_reduced += "a";
  return nullptr;
}
void* cb_rb(void*, void**, ty_lri*) {
  g_reduced += "b";
  return nullptr;
}

TEST(Grammar, ConflictsAndShapes) {
  // Two rules with the same body complete on the same lookahead: the first
  // defined is reduced.
  fixture same("[0,\"x\",\"X\",0][0,\"y\",\"Y\",0]",
               "#ROOT ::= s\ns ::= a Y\ns ::= b Y\na ::= X {ra}\nb ::= X {rb}\n");
  ASSERT_NE(same.grammar, nullptr);
  const char* names[] = {"ra", "rb"};
  ty_callback fns[] = {cb_ra, cb_rb};
  bind_callbacks_ty(same.grammar, 2, names, fns);
  ty_context* c = new_ty_context();
  g_reduced.clear();
  EXPECT_EQ(parse_str_ty(nullptr, "xy", same.grammar, c), 1);
  EXPECT_EQ(g_reduced, "a");
  // A terminal root accepts exactly that token.
  fixture term("[0,\"x\",\"X\",0]", "#ROOT ::= X\nunused ::= X\n");
  // The rule for "unused" cannot be reached from the root, yet the grammar still builds.
  ASSERT_NE(term.grammar, nullptr);
  EXPECT_EQ(parse_str_ty(nullptr, "x", term.grammar, c), 1);
  EXPECT_EQ(parse_str_ty(nullptr, "xx", term.grammar, c), 0);
  // Left and right recursion, and Windows line ends.
  fixture lists("[0,\"x\",\"X\",0][0,\",\",\"COMMA\",0]",
                "#ROOT ::= l\r\nl ::= l COMMA r\r\nl ::= r\r\nr ::= X COMMA r\r\nr ::= X\r\n");
  ASSERT_NE(lists.grammar, nullptr);
  // Both l and r can take a COMMA, so this input has several derivations; only acceptance is
  // checked, not the shape.
  EXPECT_EQ(parse_str_ty(nullptr, "x,x,x", lists.grammar, c), 1);
  EXPECT_EQ(parse_str_ty(nullptr, "x,,x", lists.grammar, c), 0);
  free_ty_context(c, 0);
}

// Each fixture has its own context, lexer and grammar built from equal texts. The tables are
// compared entry by entry, so numbering that depended on addresses or on a varying iteration order
// would fail here.
TEST(Grammar, StateNumberingIsDeterministic) {
  fixture a(kArithLexer, kArithGrammar);
  fixture b(kArithLexer, kArithGrammar);
  ASSERT_NE(a.grammar, nullptr);
  ASSERT_NE(b.grammar, nullptr);
  EXPECT_EQ(a.grammar->lri->nb_states, b.grammar->lri->nb_states);
  EXPECT_EQ(a.grammar->lri->row_symbol, b.grammar->lri->row_symbol);
  EXPECT_EQ(a.grammar->lri->row_cell, b.grammar->lri->row_cell);
  EXPECT_EQ(verify_ty_lri(a.grammar->lri), 1);
}

TEST(Grammar, GrammarTextFailures) {
  regex_context* context = new_regex_context();
  tlex* lexer =
      tlex_from_lexer_text("[0,\"b\",\"B\",0][0,\"c\",\"C\",0][0,/ +/,\"__ignore\",0]", context);
  ASSERT_NE(lexer, nullptr);
  struct row {
    const char* text;
    bool ok;
    int kind;
  };
  // The grammar text is strict about blanks: one before "#ROOT", one after the last symbol or a
  // missing one before "::=" is a lexer error, kind 1. A callback with no body symbol lexes well
  // but fits no rule, hence kind 2. The kind is compared only for rows that fail.
  const row rows[] = {
      {"#ROOT ::= A\nA ::= B C\n", true, 0},
      {" #ROOT ::= A\nA ::= B\n", false, 1},
      {"#ROOT ::= A\nA ::= B \n", false, 1},
      {"#ROOT ::= A\nA ::= {f}\n", false, 2},
      {"#ROOT ::= A\nA::= B\n", false, 1},
      // A callback then the next rule on the same line.
      {"#ROOT ::= A\nA ::= B { f } A ::= C\n", true, 0},
      // A second "#ROOT" line is a rule with head "ROOT".
      {"#ROOT ::= A\nA ::= B\n#ROOT ::= C\n", true, 0},
  };
  for (const row& r : rows) {
    ty* g = ty_from_grammar_text(r.text, lexer, context);
    EXPECT_EQ(g != nullptr, r.ok) << r.text;
    if (!r.ok) {
      // Grammar text is itself parsed, and the outcome of that parse is left in the parse_context
      // of the regex context.
      EXPECT_EQ(error_kind_ty_context(context->parse_context), r.kind) << r.text;
    }
    free_ty(g, 0);
  }
  // Building is not enough to show that both rules on the line were taken: "b" needs the first and
  // "c" the second. The callback f is never bound, and the parse still succeeds.
  ty* g = ty_from_grammar_text("#ROOT ::= A\nA ::= B { f } A ::= C\n", lexer, context);
  ASSERT_NE(g, nullptr);
  ty_context* c = new_ty_context();
  EXPECT_EQ(parse_str_ty(nullptr, "b", g, c), 1);
  EXPECT_EQ(parse_str_ty(nullptr, "c", g, c), 1);
  free_ty_context(c, 0);
  free_ty(g, 0);
  free_tlex(lexer, 0);
  free_regex_context(context, 0);
}

TEST(Grammar, PlainGrammarFile) {
  vizev_testing::temp_dir tmp;
  std::string path_name = tmp.path("grammarXXXXXX");
  // mkstemp writes the chosen name over the X characters, so it needs a writable buffer that
  // outlives the call.
  char* path = path_name.data();
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Here a rule is a head, a colon and its body. The line "end of rules" stops the reading, so
  // "s:never" is not counted. With the added root rule at index 0, index 3 is "a:C D", whose body
  // length is 2.
  const char text[] = "s:a B\na:C\na:C D\nend of rules\ns:never\n";
  ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
  close(fd);
  ty_lri* l = ty_lri_from_grammar_file(path);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->nb_rules, 4u);  // __ROOT -> s, then three rules
  EXPECT_EQ(l->body_length[3], 2u);
  free_ty_lri(l, 0);
  std::remove(path);
  EXPECT_EQ(ty_lri_from_grammar_file("/nonexistent/grammar"), nullptr);
}

// Building a grammar must work without a repository and must not create one as a side effect,
// hence the second null check after the first fixture is gone.
TEST(Grammar, WorksWithAndWithoutTheRepository) {
  ASSERT_EQ(get_parse_repository(), nullptr);
  {
    fixture fx(kArithLexer, kArithGrammar);
    EXPECT_NE(fx.grammar, nullptr);
  }
  EXPECT_EQ(get_parse_repository(), nullptr);
  ASSERT_EQ(init_parse_repository(), 1);
  {
    // The inner block destroys the fixture before fini_parse_repository runs, so the grammar is
    // released while the repository still exists.
    fixture fx(kArithLexer, kArithGrammar);
    ASSERT_NE(fx.grammar, nullptr);
    bind_arith(fx.grammar);
    arith a;
    ty_context* c = new_ty_context();
    EXPECT_EQ(parse_str_ty(&a, "(1+2)*3", fx.grammar, c), 1);
    EXPECT_EQ(a.result, 9);
    free_ty_context(c, 0);
  }
  EXPECT_EQ(fini_parse_repository(), 1);
  EXPECT_EQ(get_parse_repository(), nullptr);
}

TEST(Ty, UserDataHooksAndDiagnosticListings) {
  ty* g = regex_grammar_treg();
  ASSERT_NE(g, nullptr);
  auto* tree = static_cast<treg_tree_o*>(new_user_data_ty(g));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->text_id, text_token_id_ty_lri(g->lri));
  // Both fields are spoiled first so that the reset has something to undo. text_id has to return
  // to the grammar's token id, not to zero, and one node remains in the tree.
  tree->start_anchor = 1;
  tree->text_id = 0;
  reset_user_data_ty(g, tree);
  EXPECT_EQ(tree->start_anchor, 0);
  EXPECT_EQ(tree->text_id, text_token_id_ty_lri(g->lri));
  EXPECT_EQ(tree->nodes.size(), 1u);
  free_treg_tree_o(tree, 0);
  free_ty(g, 0);
  // A grammar without hooks gives no user data.
  ty* bare = new_ty();
  EXPECT_EQ(new_user_data_ty(bare), nullptr);
  free_ty(bare, 0);
  // Listings for a person go through the diagnostic route.
  static std::string seen;
  // The static string lets the lambda reach it without a capture, which a plain function pointer
  // requires. The hook is removed before the checks, and rfind from position 0 tests for a prefix.
  seen.clear();
  set_p_diag([](const char* text) { seen += text; });
  ty_builder* b = new_ty_builder();
  reset_ty_builder(b);
  display_ty_builder(b);
  set_p_diag(nullptr);
  free_ty_builder(b, 0);
  EXPECT_EQ(seen.rfind("LRI BUILDER\n", 0), 0u);
}

}  // namespace
