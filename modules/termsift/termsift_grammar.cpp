#include "termsift_grammar.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "proc.h"

namespace {

constexpr const char* kTokenNames[] = {
    "ENDJB", "NAMEX", "QS", "INT", "NBR", "COMPOUND", "FMT", "DATE", "TIME", "DATETIME", "MISSING",
    "VLITERAL", "CATNAME", "QELDS", "RESERVED1", "RESERVED2", "RESERVED3", "RESERVED4", "RESERVED5",
    "(", ")", "/", "=",
    "ADDOFFSET", "ADDPARAGRAPH", "ADDPARENT", "ADDSENTENCE", "ADDTAG", "ADDTERM", "BUILDINDEX",
    "COMPOUNDS", "CONCEPTS", "CONFIG", "DATA", "DIC_NAME", "TERMSIFT", "DOC_ID", "DROP", "DUMMYSLOT",
    "ENCODING", "ENTITIES", "FILTER", "FORCEINDEX", "GROUP", "ID", "IGNORE", "INDEXCFG", "INDEXNAME",
    "INDEXPATH", "INKEY", "KEEP", "KEY", "LANG", "LANGUAGE", "LITI", "LITILIST", "MAX", "MULTITERM",
    "NAMEDFILE", "NEWKEY", "NG", "NO", "NOMULTI", "NOPOS", "NOUNGROUP", "NOUNGROUPS", "OFF", "OUT",
    "OUTOFFSET", "PLUG", "PLUGIN", "RAWTAGS", "RETAIN", "SELECT", "START", "STD", "STEMMING", "STKZO",
    "STOP", "SUB", "SYN", "TAGGER", "TAGGING", "MVTAGS", "TOKENIZER", "VAR", "VERBOSE", "YES", "$$$"};
constexpr int kTokens = static_cast<int>(sizeof kTokenNames / sizeof kTokenNames[0]);
static_assert(kTokens == 89, "the TERMSIFT grammar has 89 token names");

// Nonterminals.
enum nt : int { STMT, OPTS, OPT, VARS, ITEMS, SELTAIL, SELOPTS, SELOPT, LITIS, kNts };

// Capacity of the static tables.
constexpr int kMaxRules = 400;
constexpr int kMaxActions = 400;

struct tables {
  uint16_t t1[4096];
  uint16_t t2[kMaxRules];
  uint16_t t3[kMaxRules + 1];
  uint16_t t6[kMaxActions];
  uint16_t t7[kMaxActions];
  uint16_t t8[2048];
  uint8_t t9[1024];
  uint16_t t10[kTokens];
  uint16_t t11[kTokens];
  uint16_t unused[8];
  int n1, rules, actions, n8;
};

tables g_tables;
qel::grammar_block g_template;
bool g_built = false;

int tok(const char* name) {
  for (int i = 0; i < kTokens; ++i)
    if (strcmp(kTokenNames[i], name) == 0) return i + 1;
  return -1;  // never: names below are from the list
}

// An item of a rule: a token (by name), a nonterminal or an action.
struct item {
  int value;  // > 0 token, >= 90 nonterminal, < 0 action
};
item T(const char* name) { return {tok(name)}; }
item N(int n) { return {qel::kFirstNonterminal + n}; }
item A(uint16_t kind, std::initializer_list<uint16_t> args) {
  tables& t = g_tables;
  int action = ++t.actions;
  t.t6[action - 1] = kind;
  if (args.size() == 0) {
    t.t7[action - 1] = 0xFFFF;
  } else {
    t.t7[action - 1] = static_cast<uint16_t>(t.n8);
    t.t8[t.n8++] = static_cast<uint16_t>(args.size());
    for (uint16_t a : args) t.t8[t.n8++] = a;
  }
  return {-action};
}

void R(int lhs, std::initializer_list<item> items) {
  tables& t = g_tables;
  t.t2[t.rules] = static_cast<uint16_t>(t.n1);
  t.t3[t.rules] = static_cast<uint16_t>(lhs);
  ++t.rules;
  t.t1[t.n1++] = static_cast<uint16_t>(items.size());
  // items in reverse order
  for (auto it = std::rbegin(items); it != std::rend(items); ++it)
    t.t1[t.n1++] = static_cast<uint16_t>(static_cast<int16_t>(it->value));
}

void flag(const char* kw, uint16_t k) { R(OPT, {T(kw), A(qel::kActFlag, {k})}); }
void yes_no(const char* kw, uint16_t k) {
  R(OPT, {T(kw), T("="), T("YES"), A(qel::kActFlag, {k})});
  R(OPT, {T(kw), T("="), T("NO"), A(qel::kActFlag, {static_cast<uint16_t>(k + 1)})});
}
void data_set(const char* kw, uint16_t slot, uint16_t direction) {
  R(OPT, {T(kw), T("="), T("QELDS"), A(qel::kActDataSet, {slot, direction})});
}
void ref_or_text(const char* kw, uint16_t ref_slot, uint16_t text_slot) {
  R(OPT, {T(kw), T("="), T("NAMEX"), A(qel::kActStore, {ref_slot, 2})});
  R(OPT, {T(kw), T("="), T("QS"), A(qel::kActStore, {text_slot, 5})});
}
void name_or_text(const char* kw, uint16_t slot) {
  R(OPT, {T(kw), T("="), T("NAMEX"), A(qel::kActStore, {slot, 5})});
  R(OPT, {T(kw), T("="), T("QS"), A(qel::kActStore, {slot, 5})});
}
void noun_groups(const char* kw) {
  R(OPT, {T(kw), T("="), T("MAX"), A(qel::kActConstant, {6, 1})});
  R(OPT, {T(kw), T("="), T("SUB"), A(qel::kActConstant, {6, 2})});
  R(OPT, {T(kw), T("="), T("OFF"), A(qel::kActConstant, {6, 3})});
  R(OPT, {T(kw), T("="), T("STD"), A(qel::kActConstant, {6, 4})});
  R(OPT, {T(kw), T("="), T("INT"), A(qel::kActRange, {1, 4}), A(qel::kActStore, {6, 1})});
}

void build() {
  tables& t = g_tables;
  memset(&t, 0, sizeof t);
  // Statements.
  R(STMT, {T("TERMSIFT"), A(qel::kActBegin, {60}), N(OPTS), A(qel::kActDefaultInput, {11})});
  R(STMT, {T("VAR"), A(qel::kActVarStatement, {1}), N(VARS)});
  R(STMT, {T("ID"), A(qel::kActVarStatement, {2}), T("NAMEX"), A(qel::kActVariables, {2, 1})});
  R(STMT, {T("SELECT"), A(qel::kActBegin, {10}), N(ITEMS), N(SELTAIL)});
  R(STMT, {T("FILTER"), A(qel::kActBegin, {10}), N(ITEMS), N(SELTAIL)});
  // VAR: one to three variables.
  R(VARS, {T("NAMEX"), A(qel::kActVariables, {1, 3}), N(VARS)});
  R(VARS, {T("NAMEX"), A(qel::kActVariables, {1, 3})});
  // SELECT / FILTER: one or more texts, then optionally / options.
  R(ITEMS, {T("QS"), A(qel::kActAppendItem, {1}), N(ITEMS)});
  R(ITEMS, {T("QS"), A(qel::kActAppendItem, {1})});
  R(SELTAIL, {T("/"), N(SELOPTS)});
  R(SELTAIL, {});
  R(SELOPTS, {N(SELOPT), N(SELOPTS)});
  R(SELOPTS, {});
  R(SELOPT, {T("GROUP"), T("="), T("QS"), A(qel::kActStore, {2, 5})});
  R(SELOPT, {T("KEEP"), A(qel::kActFlag, {1})});
  R(SELOPT, {T("DROP"), A(qel::kActFlag, {2})});
  // TERMSIFT options.
  R(OPTS, {N(OPT), N(OPTS)});
  R(OPTS, {});
  data_set("DATA", 11, 1);
  data_set("OUTOFFSET", 12, 2);
  data_set("OUT", 13, 2);
  data_set("KEY", 14, 2);
  data_set("INKEY", 15, 1);
  data_set("NEWKEY", 16, 2);
  data_set("IGNORE", 17, 1);
  data_set("SYN", 18, 1);
  data_set("STOP", 19, 1);
  data_set("CONFIG", 20, 5);
  data_set("START", 21, 1);
  data_set("RETAIN", 27, 1);
  flag("NAMEDFILE", 1);
  yes_no("STEMMING", 2);
  yes_no("TAGGING", 4);
  yes_no("ENTITIES", 6);
  flag("NOPOS", 8);
  flag("RAWTAGS", 9);
  flag("MVTAGS", 9);
  flag("ADDOFFSET", 10);
  flag("ADDTERM", 11);
  flag("ADDTAG", 12);
  flag("ADDPARENT", 13);
  flag("NOMULTI", 14);
  flag("ADDSENTENCE", 15);
  flag("ADDPARAGRAPH", 16);
  flag("VERBOSE", 17);
  yes_no("BUILDINDEX", 18);
  flag("FORCEINDEX", 20);
  noun_groups("NOUNGROUP");
  noun_groups("NOUNGROUPS");
  noun_groups("NG");
  ref_or_text("MULTITERM", 22, 23);
  ref_or_text("COMPOUNDS", 22, 23);
  name_or_text("ENCODING", 24);
  name_or_text("LANGUAGE", 25);
  name_or_text("LANG", 25);
  name_or_text("PLUGIN", 26);
  name_or_text("PLUG", 26);
  R(OPT, {T("DOC_ID"), T("="), T("NBR"), A(qel::kActStore, {28, 1})});
  ref_or_text("STKZO", 30, 31);
  ref_or_text("TAGGER", 32, 33);
  ref_or_text("DUMMYSLOT", 34, 35);
  ref_or_text("DIC_NAME", 36, 37);
  ref_or_text("CONCEPTS", 38, 39);
  ref_or_text("LITI", 40, 41);
  R(OPT, {T("LITILIST"), T("="), T("("), N(LITIS), T(")")});
  R(LITIS, {T("QS"), A(qel::kActAppendItem, {42}), N(LITIS)});
  R(LITIS, {T("NAMEX"), A(qel::kActAppendItem, {43}), N(LITIS)});
  R(LITIS, {});
  ref_or_text("INDEXPATH", 44, 45);
  ref_or_text("INDEXNAME", 46, 47);
  ref_or_text("INDEXCFG", 48, 49);
  ref_or_text("TOKENIZER", 50, 51);
  t.t3[t.rules] = qel::kEndOfRules;

  // Token names: a length byte, then the characters.
  int n9 = 0;
  for (int i = 0; i < kTokens; ++i) {
    size_t len = strlen(kTokenNames[i]);
    t.t10[i] = static_cast<uint16_t>(n9);
    t.t9[n9++] = static_cast<uint8_t>(len);
    memcpy(t.t9 + n9, kTokenNames[i], len);
    n9 += static_cast<int>(len);
    t.t11[i] = static_cast<uint16_t>(i + 1);
  }

  qel::grammar_block& b = g_template;
  memset(&b, 0, sizeof b);
  b.head[0] = 1;
  b.head[1] = 90;
  b.head[2] = 89;
  b.head[3] = 285;
  const void* p[15] = {t.t1, t.t2, t.t3, t.unused, t.unused, t.t6, t.t7, t.t8, t.t9, t.t10, t.t11,
                       t.unused, t.unused, t.unused, t.unused};
  for (int i = 0; i < 15; ++i) b.tables[i] = p[i];
  b.sizes[0] = 127;
  b.sizes[1] = 63;
  b.sizes[2] = 35;
  b.generic_tokens = 19;
  g_built = true;
}

}  // namespace

const qel::grammar_block& termsift_grammar_template() {
  if (!g_built) build();
  return g_template;
}

qel::grammar_block* termsift_grammar_block() { return qelmod::grammar_block_copy(termsift_grammar_template()); }

int termsift_token_count() { return kTokens; }
const char* termsift_token_name(int code) { return code >= 1 && code <= kTokens ? kTokenNames[code - 1] : nullptr; }
