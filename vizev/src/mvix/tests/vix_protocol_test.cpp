/*
 * Checks that protocol request lines parse into the expected record, that requests past the size
 * bounds are refused, and that session key values are masked in the text. The lexer, parser, run
 * context and parsed record are built on first use and shared by the parsing tests, so a request
 * runs over whatever state the one before it left. A helper parses a request and dumps the record
 * as text. Tests compare that dump with an expected one or, after a refusal, with the dump of a
 * record that has parsed nothing. The path lookups read the tree of the same shared record, while
 * the masking test works on plain strings alone.
 */
#include "mvix/vix/vix_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "mvdt/named_tree.h"
#include "mvix/vix/vix_protocol_text.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// One lexer and parser for the whole program (building them is the slow
// part), one parsed request reused as the service reuses it.
struct request_parser {
  // Members are initialised in declaration order, and the later builders take the earlier results:
  // the lexer needs the context, the parser needs both. Declaring the context below the lexer
  // would pass an uninitialised pointer.
  regex_context* context = new_regex_context();
  tlex* lexer = vix_protocol_lexer_new(context);
  // A lexer that could not be built gives a null parser instead of being passed on. Tests must
  // therefore assert on the parser before they trust a refusal, which might otherwise only mean
  // that nothing was built.
  ty* parser = lexer ? vix_protocol_parser_new(lexer, context) : nullptr;
  ty_context* run = new_ty_context();
  // The run context and this record are handed to the parser again for each request. Anything that
  // a request fails to clear would turn up in the dump of the next one, which is how the tests
  // notice it.
  vix_protocol_parsed_obj* parsed = new_vix_protocol_parsed_obj();
  ~request_parser() {
    // Frees in the reverse of the building order, so that nothing is released while an object
    // built from it still exists. Only the lexer and the parser are tested for null, since the
    // initialisers above allow for a lexer that did not build.
    free_vix_protocol_parsed_obj(parsed);
    free_ty_context(run, 0);
    if (parser) free_ty(parser, 0);
    if (lexer) free_tlex(lexer, 0);
    free_regex_context(context, 0);
  }
  // 1 when accepted; the record's dump goes to dump either way.
  int parse(const std::string& text, std::string* dump) {
    // The text is passed as a C string, so a request ends at its first zero byte. The result is
    // held back until the dump is made, because the state after a refusal is compared as well.
    int ok = parse_vix_protocol(parsed, text.c_str(), parser, run);
    // The dump has to replace what the string held, not append to it: the bounds test passes one
    // string through several calls and still expects it to equal the reset dump.
    dump_vix_protocol_parsed_obj(dump, parsed);
    return ok;
  }
};

// The static is built by the first test that calls this and destroyed at program exit, so a test
// run alone by a filter works too. Callers must keep the reference: the struct owns raw pointers
// and has the implicit copy, so a copy would free them all twice.
request_parser& shared() {
  static request_parser p;
  return p;
}

// Gives the text that a refused request must leave behind, taken from a new record instead of a
// literal. A field added to the dump then needs no change in the refusal checks.
std::string fresh_dump() {
  vix_protocol_parsed_obj* p = new_vix_protocol_parsed_obj();
  std::string dump;
  dump_vix_protocol_parsed_obj(&dump, p);
  free_vix_protocol_parsed_obj(p);
  return dump;
}

// Counts newline characters, adding the comparison result as 0 or 1. A last line without its
// newline is not counted: "a\nb" gives 1 and "a\nb\n" gives 2.
size_t lines_of(const char* text) {
  size_t n = 0;
  for (const char* p = text; *p; ++p) n += *p == '\n';
  return n;
}

// Ties the row and rule counts to the texts they describe. An edit that adds or drops a row has to
// change the constant and the number here as well.
TEST(VixProtocol, TextsHaveTheirRowsAndRules) {
  EXPECT_EQ(vix_protocol_lexer_rows, 443u);
  // Since newlines are counted, this also requires that the last row ends with one; without it the
  // count would be 442.
  EXPECT_EQ(lines_of(vix_protocol_lexer_text), 443u);
  EXPECT_EQ(vix_protocol_grammar_rules, 143u);
  EXPECT_EQ(lines_of(vix_protocol_grammar_text), 143u);
  // Row counts say nothing about whether the texts are usable, so the lexer and parser built from
  // them are checked too.
  ASSERT_NE(shared().lexer, nullptr);
  ASSERT_NE(shared().parser, nullptr);
  // The caller owns this array and releases it with mem_free. It must hold at least nine pointers,
  // all null at the start, as the loop below reads entries 0 to 8.
  void** base = vix_protocol_base_new();
  ASSERT_NE(base, nullptr);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(base[i], nullptr);
  mem_free(base);
}

// One row of the request table. Rows run in order through the one shared record, so neighbouring
// rows also check that flags and tree nodes do not carry over from one request to the next.
struct request_case {
  // Blanks and the ending are part of the case: "PING  ENDRQ" with two blanks and "PING ENDRQ"
  // with a newline after it are refused, while CSEARCH takes tabs and newlines around its equals
  // sign. GETDOC has no ENDRQ and takes the rest of the line as its address, blanks included.
  const char* text;
  // The dump shows stored values, which can differ from the request: FROM=007 is stored as 7 but
  // BLNDISP=01 stays "01", and with REL=x REL=y only x is kept. List items nest instead of
  // standing side by side, so TYPE="body","title" gives TYPE/TYPE, and FIELDS="a,b,c" nests from
  // the last, with c outermost. A CSEARCH limit that is not given reads 100000000.
  // CLUSTERING_FIELD on _BSEARCH is accepted without leaving a trace in the dump.
  const char* dump;  // null: refused
};

// Requests and what they leave: the dump of the record (flags, values of
// the simple forms, the tree in child order with sorted attributes), or
// null when the request is refused. A refused request leaves the record as
// a reset leaves it.
const request_case kCases[] = {
    {"PING ENDRQ",
     "flags more=0 ping=1 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"},
    {"PING  ENDRQ", nullptr},
    {"ping ENDRQ", nullptr},
    {"PING ENDRQ\n", nullptr},
    {"PING TIMESAMPLING ENDRQ", nullptr},
    {"MORE PING ENDRQ",
     "flags more=1 ping=1 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"},
    {"MOREPING ENDRQ", nullptr},
    {"MORE MORE PING ENDRQ", nullptr},
    {"FSEARCH REL=x FROM=007 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" "
     "SQUERY={a b} WEIGHT=1 ENDTYPE ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"FSEARCH\"\n"
     "Top/query/option REL=\"x\"\n"
     "Top/query/docrange FROM=\"7\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/type_query SQUERY=\"a b\" WEIGHT=\"1\"\n"
     "Top/query/type_query/TYPE TYPE=\"body\"\n"},
    // LANG: a language name, code or UTF-8 form after FSEARCH only.
    {"FSEARCH LANG=UTF8_French CCD_DISP=0 FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 "
     "BLNDISP=0 TYPE=\"body\" SQUERY={a b} ENDTYPE ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"FSEARCH\"\n"
     "Top/query/option CCD_DISP=\"0\" LANG=\"UTF8_French\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/type_query SQUERY=\"a b\"\n"
     "Top/query/type_query/TYPE TYPE=\"body\"\n"},
    {"FSEARCH LANG=en-x FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
     "TYPE=\"body\" QUERY=\"x\" ENDTYPE ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"FSEARCH\"\n"
     "Top/query/option LANG=\"en-x\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/type_query QUERY=\"x\"\n"
     "Top/query/type_query/TYPE TYPE=\"body\"\n"},
    {"FSEARCH LANG=12 FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
     "TYPE=\"body\" QUERY=\"x\" ENDTYPE ENDRQ",
     nullptr},
    {"FSEARCH LANG= FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
     "TYPE=\"body\" QUERY=\"x\" ENDTYPE ENDRQ",
     nullptr},
    {"FSEARCH LANG=\"en\" FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
     "TYPE=\"body\" QUERY=\"x\" ENDTYPE ENDRQ",
     nullptr},
    {"BSEARCH LANG=en FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={a} ENDRQ",
     nullptr},
    {"MORE _FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" "
     "QUERY=\"x\" ENDTYPE ENDRQ",
     "flags more=1 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"_FSEARCH\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/type_query QUERY=\"x\"\n"
     "Top/query/type_query/TYPE TYPE=\"body\"\n"},
    {"MORE_FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" "
     "QUERY=\"x\" ENDTYPE ENDRQ",
     nullptr},
    {"FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" QUERY=\"x\" "
     "ENDTYPE ENDRQ\n",
     nullptr},
    {"FSEARCH REL=x REL=y NB_CONCEPT_RETURN=3 SESSION_KEY=\"s3cret\" FROM=0 TO=9 FROMDATE=0 "
     "TODATE=30000000 SORT=2 STFD=date NORMBOOL=a|b,c|d BLNDISP=01 NBTERM=\"n1\",\"n2\" "
     "TYPE=\"body\",\"title\" QUERY=\"x y\" BTERM=\"b1\" WEIGHT=2 ENDTYPE TYPE=\"abstract\" "
     "SQUERY={(OR, a {b}) c} ENDTYPE ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"FSEARCH\"\n"
     "Top/query/option NB_CONCEPT_RETURN=\"3\" REL=\"x\" SESSION_KEY=\"(hidden)\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\" STFD=\"date\"\n"
     "Top/query/normbool BOOL_TERM=\"a\" BOOL_TERM_AND=\"2\"\n"
     "Top/query/normbool/NORMBOOL BOOL_TERM=\"b\" BOOL_TERM_AND=\"1\"\n"
     "Top/query/normbool/NORMBOOL/NORMBOOL BOOL_TERM=\"c\" BOOL_TERM_AND=\"1\"\n"
     "Top/query/normbool/NORMBOOL/NORMBOOL/NORMBOOL BOOL_TERM=\"d\" BOOL_TERM_AND=\"0\"\n"
     "Top/query/blndisp BLNDISP=\"01\"\n"
     "Top/query/nbterm NBTERM=\"n1\"\n"
     "Top/query/nbterm/nbterm NBTERM=\"n2\"\n"
     "Top/query/type_query QUERY=\"x y\" WEIGHT=\"2\"\n"
     "Top/query/type_query/TYPE TYPE=\"body\"\n"
     "Top/query/type_query/TYPE/TYPE TYPE=\"title\"\n"
     "Top/query/type_query/BTERM BTERM=\"b1\"\n"
     "Top/query/type_query/type_query SQUERY=\"(OR, a {b}) c\"\n"
     "Top/query/type_query/type_query/TYPE TYPE=\"abstract\"\n"},
    {"FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 NORMBOOL=x BLNCONSTR={y} BLNDISP=0 "
     "TYPE=\"body\" QUERY=\"x\" ENDTYPE ENDRQ",
     nullptr},
    {"FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNCONSTR={date>3 \\} x} BLNDISP=1 "
     "BLNRTN=\"f1\",\"f2\" BLNSORT=1,2 BLNFBAL=0.5,1.25 MAXBLN=10 TYPE=\"body\" QUERY=\"x\" "
     "ENDTYPE ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"FSEARCH\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/boolean_constraints_expr BLNCONSTR=\"date>3 \\\\} x\"\n"
     "Top/query/blndisp BLNDISP=\"1\" MAXBLN=\"10\"\n"
     "Top/query/blndisp/BLNRTN BLNRTN=\"f1\"\n"
     "Top/query/blndisp/BLNRTN/BLNRTN BLNRTN=\"f2\"\n"
     "Top/query/blndisp/BLNSORT BLNSORT=\"1\"\n"
     "Top/query/blndisp/BLNSORT/BLNSORT BLNSORT=\"2\"\n"
     "Top/query/blndisp/BLNFBAL BLNFBAL=\"0.5\"\n"
     "Top/query/blndisp/BLNFBAL/BLNFBAL BLNFBAL=\"1.25\"\n"
     "Top/query/type_query QUERY=\"x\"\n"
     "Top/query/type_query/TYPE TYPE=\"body\"\n"},
    {"FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=1 BLNRTN=\"f1\" BLNSORT=3 "
     "MAXBLN=4 TYPE=\"body\" QUERY=\"x\" ENDTYPE ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"FSEARCH\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"1\" MAXBLN=\"4\"\n"
     "Top/query/blndisp/BLNRTN BLNRTN=\"f1\"\n"
     "Top/query/blndisp/BLNSORT BLNSORT=\"3\"\n"
     "Top/query/type_query QUERY=\"x\"\n"
     "Top/query/type_query/TYPE TYPE=\"body\"\n"},
    {"FSEARCH CLUSTERING_FIELD=\"f\" FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
     "TYPE=\"body\" QUERY=\"x\" ENDTYPE ENDRQ",
     nullptr},
    {"FSEARCH FROM= TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" QUERY=\"x\" "
     "ENDTYPE ENDRQ",
     nullptr},
    {"FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" SQUERY={a {b "
     "{c}}} ENDTYPE ENDRQ",
     nullptr},
    {"FSEARCH REL=0.5,0.2 FROM=10 TO=19 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" "
     "SQUERY={market share} WEIGHT=1 ENDTYPE ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"FSEARCH\"\n"
     "Top/query/option REL=\"0.5,0.2\"\n"
     "Top/query/docrange FROM=\"10\" TO=\"19\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/type_query SQUERY=\"market share\" WEIGHT=\"1\"\n"
     "Top/query/type_query/TYPE TYPE=\"body\"\n"},
    {"BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={(AND, a, b)} ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"BSEARCH\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/bsearch_query_expr QUERY=\"(AND, a, b)\"\n"},
    {"_BSEARCH INDEX_PREFIX=\"idx/main\" CLUSTERING_FIELD=\"site\" FROM=0 TO=9 FROMDATE=0 "
     "TODATE=30000000 SORT=2 BLNDISP=0 QUERY={a} ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"_BSEARCH\"\n"
     "Top/query/option INDEX_PREFIX=\"idx/main\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/bsearch_query_expr QUERY=\"a\"\n"},
    {"BSEARCH REL=x FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={a} ENDRQ",
     nullptr},
    {"BSEARCH SESSION_KEY=\"k\" FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={a} "
     "ENDRQ",
     nullptr},
    {"BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={a} TIMESAMPLINGBYDAY "
     "ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"BSEARCH\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/bsearch_query_expr QUERY=\"a\"\n"
     "Top/query/option TIMESAMPLINGBYDAY=\"1\"\n"},
    {"BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={a} TIMESAMPLING ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"BSEARCH\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/bsearch_query_expr QUERY=\"a\"\n"
     "Top/query/option TIMESAMPLING=\"1\"\n"},
    {"BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 BTERM=\"t1\",\"t2\" "
     "QUERY={a} ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"BSEARCH\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/BTERM BTERM=\"t1\"\n"
     "Top/query/BTERM/BTERM BTERM=\"t2\"\n"
     "Top/query/bsearch_query_expr QUERY=\"a\"\n"},
    {"BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 BTERM=\"t1\" NBTERM=\"n\" "
     "QUERY={a} ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"BSEARCH\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/BTERM BTERM=\"t1\"\n"
     "Top/query/nbterm NBTERM=\"n\"\n"
     "Top/query/bsearch_query_expr QUERY=\"a\"\n"},
    {"BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 NBTERM=\"n\" BTERM=\"t1\" "
     "QUERY={a} ENDRQ",
     nullptr},
    {"BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 BTERM=\"t1\" QUERY={a} "
     "DUMP_FIELD=\"f\" DUMP_TERM=\"t\" TIMESAMPLING ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"BSEARCH\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"9\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"30000000\"\n"
     "Top/query/sort SORT=\"2\"\n"
     "Top/query/blndisp BLNDISP=\"0\"\n"
     "Top/query/BTERM BTERM=\"t1\"\n"
     "Top/query/bsearch_query_expr QUERY=\"a\"\n"
     "Top/query/option DUMP_FIELD=\"f\" DUMP_TERM=\"t\" TIMESAMPLING=\"1\"\n"},
    {"BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 NORMBOOL=x BLNDISP=0 BTERM=\"t1\" "
     "QUERY={a} DUMP_FIELD=\"f\" DUMP_TERM=\"t\" TIMESAMPLING ENDRQ",
     nullptr},
    {"BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={a} DUMP_FIELD=\"f\" "
     "DUMP_TERM=\"t\" TIMESAMPLING ENDRQ",
     nullptr},
    {"BSEARCH INDEX_PREFIX=\"p\" FROM=0 TO=0 FROMDATE=0 TODATE=99999999 SORT=24 BLNDISP=1 "
     "QUERY={_title:\"x y\"} ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query TYPE=\"BSEARCH\"\n"
     "Top/query/option INDEX_PREFIX=\"p\"\n"
     "Top/query/docrange FROM=\"0\" TO=\"0\"\n"
     "Top/query/daterange FROMDATE=\"0\" TODATE=\"99999999\"\n"
     "Top/query/sort SORT=\"24\"\n"
     "Top/query/blndisp BLNDISP=\"1\"\n"
     "Top/query/bsearch_query_expr QUERY=\"_title:\\\"x y\\\"\"\n"},
    {"QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"a,b,c\" QUERY={who is} ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query FROM_A=\"0\" FROM_D=\"0\" QUERY=\"who is\" TO_A=\"5\" TO_D=\"10\" "
     "TYPE=\"QASEARCH\"\n"
     "Top/query/field FIELD=\"c\"\n"
     "Top/query/field/field FIELD=\"b\"\n"
     "Top/query/field/field/field FIELD=\"a\"\n"},
    {"_QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={who is} "
     "DATA_SOURCE=\"web\" OTHER=\"z\" CONCEPT_SET=\"__default\" ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=0\n"
     "Top\n"
     "Top/query FROM_A=\"0\" FROM_D=\"0\" QUERY=\"who is\" TO_A=\"5\" TO_D=\"10\" "
     "TYPE=\"_QASEARCH\"\n"
     "Top/query/option CONCEPT_SET=\"__default\" DATA_SOURCE=\"web\"\n"
     "Top/query/field FIELD=\"body\"\n"},
    {"CSEARCH\tMAX_ENTITIES\n=\t\"5\" SQUERY = {x} ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=1 reldoc=0\n"
     "concepts max_entities=5 max_concepts=100000000 kind=1\n"
     "concept_query \"x\"\n"
     "Top\n"},
    {"CSEARCH MAX_CONCEPTS=\"7\" BQUERY={a} SQUERY={b \\} c} CONCEPT_SET=\"p,q\" ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=1 reldoc=0\n"
     "concepts max_entities=100000000 max_concepts=7 kind=1\n"
     "concept_query \"b \\\\} c\"\n"
     "concept_set \"p\" \"q\"\n"
     "Top\n"},
    {"CSEARCH ENDRQ", nullptr},
    {"ISEARCH TERMS=\"a b c\" ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=1 csearch=0 reldoc=0\n"
     "terms \"a b c\"\n"
     "Top\n"
     "Top/ISEARCH\n"},
    {"GETDOC http://a b/c d",
     "flags more=0 ping=0 getdoc=1 isearch=0 csearch=0 reldoc=0\n"
     "address \"http://a b/c d\"\n"
     "Top\n"},
    {"_GETDOC file.txt\n", nullptr},
    {"RELDOC INDEX_PREFIX=\"p\" FROM=1 TO=x FROMDATE=0 TODATE=99999999 "
     "BOOL_FIELD=\"f1/2/a/b/c,g/3\" QUERY_FIELD=\"body\" QUERY=\"q\" ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=1\n"
     "related range=1,0,0,99999999 bool_fields=2\n"
     "bool_field 2 \"f1\" \"a\" \"b/c\"\n"
     "bool_field 3 \"g\" \"\" \"\"\n"
     "index_prefix \"p\"\n"
     "related_query \"q\"\n"
     "related_field \"body\"\n"
     "Top\n"},
    {"RELDOC INDEX_PREFIX=\"p\" FROM=1 TO=9 FROMDATE=0 TODATE=99999999 BOOL_FIELD=\"f\" "
     "QUERY_FIELD=\"body\" QUERY=\"q\" BLNCONSTR={x>1} ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=1\n"
     "related range=1,9,0,99999999 bool_fields=1\n"
     "bool_field 0 \"f\" \"\" \"\"\n"
     "index_prefix \"p\"\n"
     "related_query \"q\"\n"
     "related_field \"body\"\n"
     "related_constraints \"x>1\"\n"
     "Top\n"},
    {"RELDOC INDEX_PREFIX=\"p\" FROM=1 TO=9 FROMDATE=0 TODATE=99999999 BOOL_FIELD=\"f\" "
     "QUERY_FIELD=\"body\" QUERY=\"q\" TERMS_TO_IGNORE={_site:\"a\\\"b\",_lang=\"en\"} ENDRQ",
     "flags more=0 ping=0 getdoc=0 isearch=0 csearch=0 reldoc=1\n"
     "related range=1,9,0,99999999 bool_fields=1\n"
     "bool_field 0 \"f\" \"\" \"\"\n"
     "index_prefix \"p\"\n"
     "related_query \"q\"\n"
     "related_field \"body\"\n"
     "ignore_fields \"site\" \"lang\"\n"
     "ignore_values \"a\\\\\\\"b\" \"en\"\n"
     "Top\n"},
    {"RELDOC FROM=1 INDEX_PREFIX=\"p\" TO=9 FROMDATE=0 TODATE=99999999 BOOL_FIELD=\"f\" "
     "QUERY_FIELD=\"body\" QUERY=\"q\" ENDRQ",
     nullptr},
    {"FSEARCH REL=x FROM=1 TO=2 FROMDATE=0 TODATE=1 SORT=2 BLNDISP=0 TYPE=\"b\" QUERY=\"q\" "
     "ENDTYPE ENDRQ x",
     nullptr},
};

// Runs each row on the same parser and record. Expected dumps are compared as whole strings, so a
// change to the dump's layout or attribute order touches every accepted row.
TEST(VixProtocol, RequestTable) {
  request_parser& p = shared();
  // Stops here when the parser is missing, as the rows could tell nothing without it.
  ASSERT_NE(p.parser, nullptr);
  const std::string reset = fresh_dump();
  for (const request_case& c : kCases) {
    // Adds the request to the failure messages below, which would otherwise not say which row
    // failed.
    SCOPED_TRACE(c.text);
    std::string dump;
    int ok = p.parse(c.text, &dump);
    // The null must be handled before any comparison, because comparing a std::string with a null
    // character pointer is undefined.
    if (c.dump == nullptr) {
      EXPECT_EQ(ok, 0);
      // Returning 0 is not enough: a request can fail near its end, as in the row with "x" after
      // ENDRQ, and what was gathered up to there must be gone.
      EXPECT_EQ(dump, reset);
    } else {
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(dump, c.dump);
      // The record keeps the accepted request unchanged, next to the values taken from it. For the
      // row with SESSION_KEY="s3cret" the dump says "(hidden)", yet this text still holds the key,
      // so it has to be masked before it is shown.
      EXPECT_STREQ(get_d_string(p.parsed->request), c.text);
    }
  }
}

// Builds a valid FSEARCH whose NORMBOOL list has the given number of terms, with "|" and "," in
// turn: 4 gives t0|t1,t2|t3. Each further term hangs under the one before it, so the count sets
// the depth of the chain. A count of 1 or less still gives t0.
std::string normbool_request(int terms) {
  std::string list = "t0";
  // The parentheses are needed, as + binds tighter than the conditional and would otherwise join
  // the number to the second separator only.
  for (int i = 1; i < terms; ++i) list += (i % 2 ? "|t" : ",t") + std::to_string(i);
  return "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=1 SORT=2 NORMBOOL=" + list +
         " BLNDISP=0 TYPE=\"body\" QUERY=\"x\" ENDTYPE ENDRQ";
}

// Goes past each limit with requests whose form is otherwise valid, so the refusal comes from
// size. Accepted and refused requests alternate on the shared record, which also shows that a
// refusal does not spoil the parser for the next call.
TEST(VixProtocol, DepthNodesAndLengthAreBounded) {
  request_parser& p = shared();
  const std::string reset = fresh_dump();
  std::string dump;
  // A chain one short of the bound hangs under query (depth + 2 in paths).
  EXPECT_EQ(p.parse(normbool_request(VIX_PROTOCOL_MAX_DEPTH - 1), &dump), 1);
  // Two terms more than the accepted chain above, and nothing else differs between the two
  // requests.
  EXPECT_EQ(p.parse(normbool_request(VIX_PROTOCOL_MAX_DEPTH + 1), &dump), 0);
  EXPECT_EQ(dump, reset);
  // Many short type blocks: more nodes than allowed.
  std::string blocks;
  // A block makes four nodes, one type_query and its three TYPE nodes, hence the division by 4.
  // The division can drop at most 3 nodes, and the query, docrange, daterange, sort and blndisp
  // nodes add 5, so the total lies above the limit whatever its value. Each block's type_query
  // also hangs under that of the block before.
  for (uint32_t i = 0; i < VIX_PROTOCOL_MAX_NODES / 4; ++i)
    blocks += "TYPE=\"a\",\"b\",\"c\" QUERY=\"x\" ENDTYPE ";
  std::string many = "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=1 SORT=2 BLNDISP=0 " + blocks + "ENDRQ";
  EXPECT_EQ(p.parse(many, &dump), 0);
  EXPECT_EQ(dump, reset);
  // GETDOC suits the length check because its address may be any run of letters and makes no nodes
  // below Top. The seven characters of "GETDOC " put this request exactly 7 over the limit.
  std::string huge = "GETDOC " + std::string(VIX_PROTOCOL_MAX_REQUEST, 'a');
  EXPECT_EQ(p.parse(huge, &dump), 0);
  // Cut to exactly the limit, the same request is accepted, so the bound is inclusive. This holds
  // while the limit is above 7, which leaves some address after the keyword.
  EXPECT_EQ(p.parse(huge.substr(0, VIX_PROTOCOL_MAX_REQUEST), &dump), 1);
}

// The dispatcher finds the request node by its path and reads TYPE.
TEST(VixProtocol, RequestNodeIsFoundByPath) {
  request_parser& p = shared();
  std::string dump;
  ASSERT_EQ(p.parse("_BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=1 SORT=2 BLNDISP=0 BTERM=\"a\",\"b\" "
                    "QUERY={x} ENDRQ",
                    &dump),
            1);
  // The node is part of the record's tree: it is not freed here, and the lookup is made afresh
  // after the next parse instead of keeping the pointer.
  named_node* query = node_by_path_named_tree("Top/query", tree_vix_protocol_parsed_obj(p.parsed));
  ASSERT_NE(query, nullptr);
  d_string* value = new_d_string(16);
  // The value is written into a string that the test owns and frees. The result 1 means that the
  // attribute was found.
  ASSERT_EQ(get_attribute_named_tree_node(value, "TYPE", query), 1);
  // TYPE holds the keyword as it was sent, with its leading underscore, so _BSEARCH and BSEARCH
  // stay distinct for whoever reads it.
  EXPECT_STREQ(get_d_string(value), "_BSEARCH");
  free_d_string(value);
  // The second value of a list sits one level below the first under the same name, so "b" is
  // reached through BTERM/BTERM and not as a sibling of "a".
  EXPECT_NE(
      node_by_path_named_tree("Top/query/BTERM/BTERM", tree_vix_protocol_parsed_obj(p.parsed)),
      nullptr);
  // PING leaves only Top in the tree. A query node found now would be a leftover of the _BSEARCH
  // above, so the null below checks both the reset and the lookup of a path that does not exist.
  ASSERT_EQ(p.parse("PING ENDRQ", &dump), 1);
  EXPECT_EQ(node_by_path_named_tree("Top/query", tree_vix_protocol_parsed_obj(p.parsed)), nullptr);
}

// Masking works on the raw text without parsing it, so it also covers lines that never become a
// record. It changes the value alone and leaves the key's spelling, the spacing and the quotes as
// they were.
TEST(VixProtocol, SessionKeyIsHiddenInLogs) {
  // Both occurrences are masked, not just the first, and the unquoted REL value between them is
  // kept.
  EXPECT_EQ(redact_request_vix_protocol("FSEARCH SESSION_KEY=\"abc\" REL=1 SESSION_KEY=\"d\" x"),
            "FSEARCH SESSION_KEY=\"(hidden)\" REL=1 SESSION_KEY=\"(hidden)\" x");
  // With no closing quote the value runs to the end of the line. All of it is masked, and no quote
  // is added.
  EXPECT_EQ(redact_request_vix_protocol("SESSION_KEY=\"open"), "SESSION_KEY=\"(hidden)");
  EXPECT_EQ(redact_request_vix_protocol("PING ENDRQ"), "PING ENDRQ");
  // Lines the grammar refuses are masked too: any case, blanks, bare values.
  const struct {
    // The rows cover where a key starts and a value ends. A bare value stops at a blank or at "&",
    // so "abc&b=1" loses only abc. SESSION_KEYS is a different word, and SESSION_KEY with no
    // equals sign has no value, so that line stays as it is.
    const char* line;
    // An empty value is masked like any other: "SESSION_KEY=" becomes "SESSION_KEY=(hidden)", so
    // the output does not tell whether a key was given.
    const char* masked;
  } refused[] = {
      {"session_key=abc junk", "session_key=(hidden) junk"},
      {"FSEARCH Session_Key = \"abc\" x", "FSEARCH Session_Key = \"(hidden)\" x"},
      {"a&session_key=abc&b=1", "a&session_key=(hidden)&b=1"},
      {"SESSION_KEYS are SESSION_KEY", "SESSION_KEYS are SESSION_KEY"},
      {"SESSION_KEY=", "SESSION_KEY=(hidden)"},
  };
  // The input line is added to the message, since the masked result alone may not show which row
  // failed.
  for (const auto& r : refused) EXPECT_EQ(redact_request_vix_protocol(r.line), r.masked) << r.line;
}

}  // namespace
