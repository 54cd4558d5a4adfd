// Run-time compilers: lexing a large XML-like text, compiling a list of
// 1,000 patterns, and building the LR(1) tables of a 37-rule grammar.
//
// The lexer and grammar are an XML-like pair of this file's own (tags,
// attributes, text, entities, comments, processing instructions, CDATA),
// of the size of the engine's XML reader pair.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mvfs/fsobject.h"
#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvltk/treg.h"
#include "mvltk/ty.h"

namespace {

// Each rule gives the state it applies in, a literal or a /regex/, the token name and the next
// state. "<" leads from 0 to 1, the tag name to 2, and ">" back to 0. Blanks are dropped only in
// state 2; in state 0 they are part of TEXT. COMMENT_TEXT takes a dash only together with a
// following byte that is no dash, so " - " stays inside the text while "-->" is left for
// COMMENT_CLOSE. CDATA_TEXT treats "]" the same way.
constexpr const char* kXmlLexer =
    "[0,\"<\",\"LT\",1][0,\"</\",\"LTSLASH\",1][0,\"<!--\",\"COMMENT_OPEN\",4]\n"
    "[0,\"<?\",\"PI_OPEN\",5][0,\"<![CDATA[\",\"CDATA_OPEN\",6]\n"
    "[0,/&[a-zA-Z]+;/,\"ENTITY\",0][0,/&#[0-9]+;/,\"CHARREF\",0][0,/[^<&]+/,\"TEXT\",0]\n"
    "[1,/[a-zA-Z_][a-zA-Z0-9_.:\\-]*/,\"NAME\",2]\n"
    "[2,/[ \\t\\r\\n]+/,\"__ignore\",2][2,/[a-zA-Z_][a-zA-Z0-9_.:\\-]*/,\"ATTRNAME\",2]\n"
    "[2,\"=\",\"EQ\",2][2,/\"[^\"]*\"/,\"VALUE\",2][2,/'[^']*'/,\"VALUE\",2]\n"
    "[2,\">\",\"GT\",0][2,\"/>\",\"SLASHGT\",0]\n"
    "[4,/(?:[^\\-]|\\-[^\\-])+/,\"COMMENT_TEXT\",4][4,\"-->\",\"COMMENT_CLOSE\",0]\n"
    "[5,/[^?]+/,\"PI_TEXT\",5][5,\"?>\",\"PI_CLOSE\",0]\n"
    "[6,/(?:[^\\]]|\\][^\\]])+/,\"CDATA_TEXT\",6][6,\"]]>\",\"CDATA_CLOSE\",0]\n";

// The names in capitals must be token names of kXmlLexer. No rule has an empty right side, so
// optional parts are written as separate rules: <br/> takes the empty_tag rule without attributes.
// The lists recurse on the right, so an LR parser holds all items of a list on its stack before it
// reduces the first of them, and the depth grows with the number of siblings.
constexpr const char* kXmlGrammar =
    "#ROOT ::= document\n"
    "document ::= prolog element misc_list\n"
    "document ::= element\n"
    "document ::= prolog element\n"
    "document ::= element misc_list\n"
    "prolog ::= pi_list\n"
    "pi_list ::= pi\n"
    "pi_list ::= pi pi_list\n"
    "pi ::= PI_OPEN PI_TEXT PI_CLOSE {pi}\n"
    "misc_list ::= misc\n"
    "misc_list ::= misc misc_list\n"
    "misc ::= pi\n"
    "misc ::= comment\n"
    "misc ::= TEXT\n"
    "comment ::= COMMENT_OPEN COMMENT_TEXT COMMENT_CLOSE {comment}\n"
    "comment ::= COMMENT_OPEN COMMENT_CLOSE {comment}\n"
    "element ::= empty_tag\n"
    "element ::= start_tag content end_tag {element}\n"
    "element ::= start_tag end_tag {element}\n"
    "empty_tag ::= LT NAME attributes SLASHGT {empty}\n"
    "empty_tag ::= LT NAME SLASHGT {empty}\n"
    "start_tag ::= LT NAME attributes GT {start}\n"
    "start_tag ::= LT NAME GT {start}\n"
    "end_tag ::= LTSLASH NAME GT {end}\n"
    "attributes ::= attribute\n"
    "attributes ::= attribute attributes\n"
    "attribute ::= ATTRNAME EQ VALUE {attribute}\n"
    "content ::= item\n"
    "content ::= item content\n"
    "item ::= element\n"
    "item ::= TEXT {text}\n"
    "item ::= ENTITY {text}\n"
    "item ::= CHARREF {text}\n"
    "item ::= comment\n"
    "item ::= pi\n"
    "item ::= cdata\n"
    "cdata ::= CDATA_OPEN CDATA_TEXT CDATA_CLOSE {text}\n"
    "cdata ::= CDATA_OPEN CDATA_CLOSE {text}\n";

// The result is a little longer than asked, by less than one chunk plus the closing tag.
std::string xml_text(size_t bytes) {
  // One chunk yields every token name of kXmlLexer at least once, including both quote styles of
  // VALUE, a single dash in a comment and a single "]" in CDATA.
  const std::string chunk =
      "<record id=\"42\" kind='note'>\n  <title lang=\"en\">Tokens &amp; grammars</title>\n"
      "  <!-- a comment - with dashes -->\n  <body>Lexers split text into tokens; the longest "
      "match wins &#233; and so on.<br/><![CDATA[raw <text> ] here]]></body>\n"
      "  <?process this?>\n</record>\n";
  // No blank may stand between "?>" and "<root>": it would be lexed as TEXT, which prolog does not
  // accept.
  std::string s = "<?xml version=\"1.0\"?><root>";
  while (s.size() < bytes) s += chunk;
  s += "</root>";
  return s;
}

// Declared first in each benchmark, so its destructor runs last, after the lexers, grammars and
// contexts are freed, and also on an early return.
struct repository_use {
  repository_use() { init_parse_repository(); }
  ~repository_use() { fini_parse_repository(); }
};

void BM_LexXmlLikeText(benchmark::State& state) {
  repository_use rep;
  regex_context* c = new_regex_context();
  tlex* l = tlex_from_lexer_text(kXmlLexer, c);
  const std::string text = xml_text(static_cast<size_t>(state.range(0)) << 20);
  tlex_token* t = new_tlex_token();
  uint64_t tokens = 0;
  for (auto _ : state) {
    for (int ok = start_tlex_token(t, text.c_str(), l, nullptr); ok;
         ok = next_tlex_token(t, l, nullptr))
      ++tokens;
    // The loop ends both at the end of the text and where no token can be made. Only in the first
    // case does pos stand on the closing NUL.
    if (*t->pos != 0) state.SkipWithError("lexer stopped early");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // Each pass lexes the same text, so the whole division gives the tokens of one pass.
  state.counters["tokens"] = static_cast<double>(tokens / state.iterations());
  free_tlex_token(t, 0);
  free_tlex(l, 0);
  free_regex_context(c, 0);
}
BENCHMARK(BM_LexXmlLikeText)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_CompilePatternList(benchmark::State& state) {
  repository_use rep;
  char path[] = "/tmp/vizev_bench_patterns_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  FILE* f = fdopen(fd, "w");
  const char* shapes[] = {"w%d[a-z]+", "(?:pre|post)%dfix", "n%d\\d{2,4}", "x%d(?:ab|cd)*e",
                          "[A-Z]%d[^ ]?z"};
  for (int i = 0; i < state.range(0); ++i) {
    // The shape goes by i % 5 and i itself makes the pattern distinct: 0 gives "w0[a-z]+", 7 gives
    // "n7\d{2,4}". Each shape is used as a format string, so it must hold exactly one %d and no
    // other percent sign.
    std::fprintf(f, shapes[i % 5], i);
    std::fputc('\n', f);
  }
  // Closing writes out the buffered lines; the compiler opens the file by its path and would
  // otherwise miss some of them.
  std::fclose(f);
  for (auto _ : state) {
    FSOBJECT* u = regex_file_to_fsobject(path);
    if (u == nullptr) state.SkipWithError("compile failed");
    benchmark::DoNotOptimize(u);
    // Freed inside the loop, so the time covers reading the file, compiling and releasing the
    // result.
    free_fso(u);
  }
  std::remove(path);
}
BENCHMARK(BM_CompilePatternList)->Arg(1000)->Unit(benchmark::kMillisecond);

// The lexer is built once outside the loop; only reading the grammar, building its tables and
// freeing them are timed.
void BM_BuildXmlLikeGrammar(benchmark::State& state) {
  repository_use rep;
  regex_context* c = new_regex_context();
  tlex* l = tlex_from_lexer_text(kXmlLexer, c);
  for (auto _ : state) {
    ty* g = ty_from_grammar_text(kXmlGrammar, l, c);
    if (g == nullptr) state.SkipWithError("grammar failed");
    benchmark::DoNotOptimize(g);
    free_ty(g, 0);
  }
  free_tlex(l, 0);
  free_regex_context(c, 0);
}
BENCHMARK(BM_BuildXmlLikeGrammar)->Unit(benchmark::kMillisecond);

void BM_ParseXmlLikeText(benchmark::State& state) {
  repository_use rep;
  regex_context* c = new_regex_context();
  tlex* l = tlex_from_lexer_text(kXmlLexer, c);
  ty* g = ty_from_grammar_text(kXmlGrammar, l, c);
  const std::string text = xml_text(static_cast<size_t>(state.range(0)) << 20);
  // One context serves all iterations, so what it keeps between parses is not set up again each
  // time.
  ty_context* pc = new_ty_context();
  for (auto _ : state)
    if (!parse_str_ty(nullptr, text.c_str(), g, pc)) state.SkipWithError("parse failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  free_ty_context(pc, 0);
  // The grammar was built with the lexer and the regex context, so it is released before them, in
  // the reverse order of creation.
  free_ty(g, 0);
  free_tlex(l, 0);
  free_regex_context(c, 0);
}
BENCHMARK(BM_ParseXmlLikeText)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
