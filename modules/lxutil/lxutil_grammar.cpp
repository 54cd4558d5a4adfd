// The statement grammar of LXUTIL for the host's statement parser: the
// PROC LXUTIL statement, CONTROL (whose options go into the PROC record)
// and SYN, SELECT, FACTOR, OUTPUT, SCORE, WEIGHT, TOPIC, FILTER, CODE and
// SEARCH, each with its option slots and flag bits.
#include "lxutil_grammar.h"

#include <initializer_list>
#include <utility>

#include "grammar_builder.h"
#include "proc.h"

namespace lxutil {
namespace {

constexpr const char* kGenericTokens[] = {
    "ENDJB",     "NAMEX", "QS",        "INT",       "NBR",       "COMPOUND",
    "FMT",       "DATE",  "TIME",      "DATETIME",  "MISSING",   "VLITERAL",
    "CATNAME",   "QELDS", "RESERVED1", "RESERVED2", "RESERVED3", "RESERVED4",
    "RESERVED5", "(",     ")",         "/",         "="};
constexpr int kGeneric = 23;
constexpr uint16_t kFirstNt = 400;
constexpr uint16_t kNoHigh = 0xFFFF;

qelmod::grammar_builder g_b(kFirstNt);
qel::grammar_block g_template;
bool g_built = false;

using item = qelmod::grammar_builder::item;
item T(const char* name) { return g_b.T(name); }
item N(int n) { return g_b.N(n); }
item A(uint16_t kind, std::initializer_list<uint16_t> args) { return g_b.A(kind, args); }
void R(int lhs, std::initializer_list<item> items) { g_b.R(lhs, items); }
int new_nt() { return g_b.nonterminal(); }

// A statement: keyword, record of `slots` (0: the PROC record), options.
int statement(int stmt_nt, const char* kw, uint16_t slots) {
  int opts = new_nt();
  int opt = new_nt();
  if (slots)
    R(stmt_nt, {T(kw), A(qel::kActBegin, {slots}), N(opts)});
  else
    R(stmt_nt, {T(kw), A(qel::kActProcRecord, {}), N(opts)});
  R(opts, {N(opt), N(opts)});
  R(opts, {});
  return opt;
}

void in_ds(int nt, const char* kw, uint16_t slot) {
  R(nt, {T(kw), T("="), T("QELDS"), A(qel::kActDataSet, {slot, 1})});
}
void out_ds(int nt, const char* kw, uint16_t slot) {
  R(nt, {T(kw), T("="), T("QELDS"), A(qel::kActDataSet, {slot, 2})});
}
void flag(int nt, const char* kw, uint16_t bit) { R(nt, {T(kw), A(qel::kActFlag, {bit})}); }
void number(int nt, const char* kw, uint16_t slot, uint16_t low, uint16_t high) {
  R(nt, {T(kw), T("="), T("NBR"), A(qel::kActRange, {low, high}), A(qel::kActStore, {slot, 1})});
}
void text(int nt, const char* kw, uint16_t slot) {
  R(nt, {T(kw), T("="), T("QS"), A(qel::kActStore, {slot, 5})});
}
void choice(int nt, const char* kw, uint16_t slot,
            std::initializer_list<std::pair<const char*, uint16_t>> choices) {
  for (auto& c : choices)
    R(nt, {T(kw), T("="), T(c.first), A(qel::kActConstant, {slot, c.second})});
}
int g_list_nt[32];
void list(int nt, const char* kw, uint16_t slot) {
  if (g_list_nt[slot] < 0) {
    int l = g_list_nt[slot] = new_nt();
    R(l, {T("NBR"), A(qel::kActAppendNumber, {slot}), N(l)});
    R(l, {T("NBR"), A(qel::kActAppendNumber, {slot})});
  }
  R(nt, {T(kw), T("="), N(g_list_nt[slot])});
}
void variable(int nt, const char* kw, uint16_t slot) {
  R(nt, {T(kw), T("="), T("NAMEX"), A(qel::kActVariableOf, {slot, 7})});
}

void build() {
  for (int& x : g_list_nt) x = -1;
  for (const char* name : kGenericTokens) g_b.token(name);
  int stmt = new_nt();  // nonterminal 0: a statement

  // PROC LXUTIL
  int p = statement(stmt, "LXUTIL", 16);
  in_ds(p, "KEY", 1);
  in_ds(p, "TERMS", 1);
  in_ds(p, "DATA", 2);
  in_ds(p, "DOC", 7);
  in_ds(p, "DOCUMENTS", 7);
  variable(p, "TARGET", 8);
  variable(p, "TEXT", 9);
  variable(p, "VAR", 9);
  variable(p, "VARIABLE", 9);
  in_ds(p, "CONFIG", 11);
  flag(p, "TIME$", 10);

  int c = statement(stmt, "CONTROL", 0);
  flag(c, "RELEASE", 12);
  text(c, "MEMLOC", 13);
  flag(c, "INITIAL", 14);
  flag(c, "INIT", 14);

  int s = statement(stmt, "SYN", 6);
  in_ds(s, "SYNDATA", 1);
  number(s, "PARENT", 2, 0, kNoHigh);
  number(s, "PARENTID", 2, 0, kNoHigh);
  list(s, "CHILDLIST", 3);
  list(s, "TERMLIST", 3);
  flag(s, "UNSET", 4);
  text(s, "PARENTTERM", 5);

  int se = statement(stmt, "SELECT", 9);
  list(se, "KEEP", 1);
  list(se, "KEEPLIST", 1);
  list(se, "DROP", 2);
  list(se, "DROPLIST", 2);
  in_ds(se, "KEEPDATA", 3);
  in_ds(se, "DROPDATA", 4);
  number(se, "REDUCEW", 5, 0, kNoHigh);
  number(se, "REDUCEF", 6, 0, kNoHigh);
  number(se, "REDUCEN", 7, 1, kNoHigh);
  number(se, "REDUCEP", 8, 0, 100);
  number(se, "REDUCENSQR", 9, 1, kNoHigh);

  int f = statement(stmt, "FACTOR", 17);
  choice(f, "TYPE", 1, {{"SVD", 1}, {"NMF", 2}, {"ZSVD", 3}, {"SPSVD", 4}, {"LAPLACIAN$", 5}});
  number(f, "K", 2, 1, kNoHigh);
  number(f, "P", 3, 4, kNoHigh);
  number(f, "SVDTOL", 4, 0, kNoHigh);
  number(f, "ITER", 5, 0, kNoHigh);
  number(f, "SEED", 6, 0, kNoHigh);
  in_ds(f, "W", 7);
  for (const char* kw : {"OUT_U", "OUT_W", "OUT_TB"}) out_ds(f, kw, 8);
  for (const char* kw : {"OUT_V", "OUT_H", "OUT_DB"}) out_ds(f, kw, 9);
  out_ds(f, "S", 10);
  out_ds(f, "OUT_S", 10);
  number(f, "ZEROTOL", 11, 0, kNoHigh);
  choice(f, "RES", 12, {{"LOW", 0}, {"MED", 1}, {"HIGH", 2}});
  flag(f, "ONKEY", 13);
  flag(f, "ONDOC", 14);
  text(f, "PREFIX", 15);
  flag(f, "CENTERDOCS$", 16);
  number(f, "SAMPLE", 17, 0, 1);

  int o = statement(stmt, "OUTPUT", 16);
  out_ds(o, "KEY", 1);
  out_ds(o, "OUT", 2);
  flag(o, "UNWEIGHTED", 3);
  out_ds(o, "STOP", 4);
  out_ds(o, "STOPLIST", 4);
  for (const char* kw : {"SYN", "SYNLIST", "SYNONYM"}) out_ds(o, kw, 5);
  out_ds(o, "DOC", 6);
  out_ds(o, "DOCLIST", 6);
  flag(o, "FILTERVAR$", 7);
  flag(o, "WRITETERMS", 7);
  flag(o, "KEEPONLY", 8);
  choice(o, "KEYFORMAT", 9, {{"DEFAULT", 0}, {"SIMPLE", 1}, {"LXSCORE", 2}});
  flag(o, "REINDEX", 10);
  out_ds(o, "TOPICS", 11);
  out_ds(o, "TOPIC", 11);
  out_ds(o, "OUTCHILD", 13);

  int sc = statement(stmt, "SCORE", 12);
  flag(sc, "TERMS", 1);
  flag(sc, "DOCS", 2);
  flag(sc, "NORMDOC", 3);
  flag(sc, "NORMCOL", 3);
  for (const char* kw : {"NORMWORD", "NORMTERM", "NORMROW"}) flag(sc, kw, 4);
  R(sc, {T("NORMALL"), A(qel::kActFlag, {3}), A(qel::kActFlag, {4})});
  flag(sc, "SCALEDOC", 5);
  flag(sc, "SCALECOL", 5);
  for (const char* kw : {"SCALEWORD", "SCALETERM", "SCALEROW"}) flag(sc, kw, 6);
  R(sc, {T("SCALEALL"), A(qel::kActFlag, {5}), A(qel::kActFlag, {6})});
  in_ds(sc, "IN_S", 7);
  for (const char* kw : {"IN_U", "IN_W", "IN_TB"}) in_ds(sc, kw, 8);
  for (const char* kw : {"IN_V", "IN_H", "IN_DB"}) in_ds(sc, kw, 9);
  choice(sc, "DISTANCE$", 10, {{"EUCLIDEAN", 1}, {"DIVERGENCE", 2}});
  for (const char* kw : {"ACT", "ACTIVATE", "ACTIVATION"})
    choice(sc, kw, 11, {{"SIGMOID", 1}, {"TANH", 2}});

  int w = statement(stmt, "WEIGHT", 3);
  for (const char* kw : {"TERMWGT", "GLOBALWGT"})
    choice(w, kw, 1,
           {{"NONE", 0},
            {"NORMAL", 1},
            {"GFIDF", 2},
            {"IDF", 3},
            {"ENTROPY", 4},
            {"MI", 5},
            {"IG", 6},
            {"CHI", 7}});
  for (const char* kw : {"CELLWGT", "LOCALWGT"})
    choice(w, kw, 2, {{"NONE", 0}, {"BIN", 1}, {"BINARY", 1}, {"LOG", 2}});
  in_ds(w, "IN_WEIGHT", 3);

  int tp = statement(stmt, "TOPIC", 13);
  flag(tp, "ALLTERMS", 1);
  text(tp, "NAME", 2);
  number(tp, "TERM", 3, 0, kNoHigh);
  list(tp, "CHILDLIST", 4);
  list(tp, "TERMLIST", 4);
  in_ds(tp, "TOPICDATA", 5);
  R(tp, {T("ADDTAGS"), T("="), A(qel::kActFlag, {6})});
  number(tp, "TOPNTERMS", 7, 1, kNoHigh);
  choice(tp, "TOPNMETHOD", 8, {{"WGT", 0}, {"DOCSWGT", 1}, {"LOGDOCSWGT", 2}, {"SQRTDOCSWGT", 3}});
  number(tp, "MAXTOPICS", 9, 1, kNoHigh);
  number(tp, "STARTNUM", 10, 1, kNoHigh);
  flag(tp, "NOSCALE", 11);

  int fl = statement(stmt, "FILTER", 13);
  in_ds(fl, "TERMDATA", 1);
  in_ds(fl, "DOCDATA", 2);
  flag(fl, "COMP", 3);
  flag(fl, "COMPLEMENT", 3);
  flag(fl, "UNDO", 4);
  flag(fl, "UNDOALL", 5);
  list(fl, "TERMLIST", 6);
  list(fl, "TERMS", 6);
  list(fl, "DOCLIST", 7);
  list(fl, "DOCS", 7);
  number(fl, "REDUCEW", 8, 0, kNoHigh);
  number(fl, "REDUCEF", 9, 0, kNoHigh);
  number(fl, "REDUCEN", 10, 0, kNoHigh);
  number(fl, "REDUCEP", 11, 0, 100);
  flag(fl, "INDOCS", 12);

  int cd = statement(stmt, "CODE", 20);
  text(cd, "FILE", 11);
  R(cd, {T("FILE"), T("="), T("NAMEX"), A(qel::kActStore, {11, 2})});
  for (const char* kw : {"METABASE", "CATALOG", "CAT", "C"})
    R(cd, {T(kw), T("="), T("QELDS"), A(qel::kActStore, {12, 5})});
  text(cd, "FORMAT", 13);
  R(cd, {T("FORMAT"), T("="), T("NAMEX"), A(qel::kActStore, {13, 5})});
  number(cd, "LINESIZE", 14, 64, 254);
  number(cd, "LS$", 14, 64, 254);
  for (const char* kw : {"LOOKUP", "LOOK"})
    choice(
        cd, kw, 15,
        {{"AUTO", 0}, {"SELECT", 1}, {"LINEAR", 2}, {"LINFREQ", 3}, {"BINARY", 4}, {"BINFREQ", 5}});
  R(cd, {T("GROUP"), T("="), T("NAMEX"), A(qel::kActStore, {17, 5})});
  for (const char* kw : {"RESIDUALS", "RES", "RESIDUAL"}) flag(cd, kw, 11);
  for (const char* kw : {"NORESIDUALS", "NORES", "NORESIDUAL"}) flag(cd, kw, 12);
  for (const char* kw : {"ERRORS", "ERR", "ERROR"}) flag(cd, kw, 13);
  for (const char* kw : {"NOERRORS", "NOERR", "NOERROR"}) flag(cd, kw, 14);
  for (const char* kw : {"DUMMIES", "DUM", "DUMMY"}) flag(cd, kw, 15);
  for (const char* kw : {"NODUMMIES", "NODUM", "NODUMMY"}) flag(cd, kw, 16);
  flag(cd, "PMML$", 17);
  flag(cd, "XML", 17);

  int sr = statement(stmt, "SEARCH", 24);
  text(sr, "SSEARCH", 1);
  text(sr, "RESOURCES$", 2);
  number(sr, "FROM$", 4, 1, kNoHigh);
  number(sr, "TO", 5, 1, kNoHigh);
  text(sr, "INDEXPATH", 6);
  text(sr, "STOBSEARCH", 7);
  text(sr, "BSEARCH", 8);
  flag(sr, "NOSNIPPET$", 10);
  number(sr, "WCOS$", 11, 0, kNoHigh);
  number(sr, "WPROX$", 12, 0, kNoHigh);
  number(sr, "WPOS$", 13, 0, kNoHigh);
  number(sr, "WDENS$", 14, 0, kNoHigh);
  number(sr, "WFRESH$", 15, 0, kNoHigh);
  flag(sr, "BUILD$", 16);
  text(sr, "INDEXNAME", 18);
  text(sr, "LANGUAGE", 19);
  text(sr, "LANG", 19);
  in_ds(sr, "QUERYDATA", 20);
  flag(sr, "LOAD", 21);
  flag(sr, "UNDO", 22);
  flag(sr, "UNDOALL", 23);
  flag(sr, "COMP", 24);
  const uint16_t sizes[3] = {static_cast<uint16_t>(g_b.rules()),
                             static_cast<uint16_t>(g_b.nonterminals()),
                             static_cast<uint16_t>(g_b.actions())};
  g_b.finish(g_template, static_cast<uint16_t>(g_b.rules()), sizes, kGeneric);
  g_built = true;
}

}  // namespace

const qel::grammar_block& lxutil_grammar_template() {
  if (!g_built) build();
  return g_template;
}

qel::grammar_block* lxutil_grammar_block() {
  return qelmod::grammar_block_copy(lxutil_grammar_template());
}

int lxutil_token_count() {
  lxutil_grammar_template();
  return g_b.tokens();
}

}  // namespace lxutil
