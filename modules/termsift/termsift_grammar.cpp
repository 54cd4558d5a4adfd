/*
 * Builds the statement grammar once, on first use, and hands out pool copies of it. Small helpers
 * turn each kind of option into rules on one shared builder; the token names go in first, then the
 * rules, and finish writes the template. Each rule ends in actions that carry slot or flag
 * numbers, so code that reads a parsed statement depends on these numbers and they cannot be
 * changed here alone.
 */
#include "termsift_grammar.h"

#include <initializer_list>

#include "grammar_builder.h"
#include "proc.h"

namespace {

// A name's position is its code: termsift_token_name returns entry code - 1, so ENDJB is 1 and
// "$$$" is 89. A name put in the middle shifts the codes after it, and a new name also needs the
// count in the assertion changed.
constexpr const char* kTokenNames[] = {
    "ENDJB",        "NAMEX",     "QS",          "INT",       "NBR",       "COMPOUND",
    "FMT",          "DATE",      "TIME",        "DATETIME",  "MISSING",   "VLITERAL",
    "CATNAME",      "QELDS",     "RESERVED1",   "RESERVED2", "RESERVED3", "RESERVED4",
    "RESERVED5",    "(",         ")",           "/",         "=",         "ADDOFFSET",
    "ADDPARAGRAPH", "ADDPARENT", "ADDSENTENCE", "ADDTAG",    "ADDTERM",   "BUILDINDEX",
    "COMPOUNDS",    "CONCEPTS",  "CONFIG",      "DATA",      "DIC_NAME",  "TERMSIFT",
    "DOC_ID",       "DROP",      "DUMMYSLOT",   "ENCODING",  "ENTITIES",  "FILTER",
    "FORCEINDEX",   "GROUP",     "ID",          "IGNORE",    "INDEXCFG",  "INDEXNAME",
    "INDEXPATH",    "INKEY",     "KEEP",        "KEY",       "LANG",      "LANGUAGE",
    "LITI",         "LITILIST",  "MAX",         "MULTITERM", "NAMEDFILE", "NEWKEY",
    "NG",           "NO",        "NOMULTI",     "NOPOS",     "NOUNGROUP", "NOUNGROUPS",
    "OFF",          "OUT",       "OUTOFFSET",   "PLUG",      "PLUGIN",    "RAWTAGS",
    "RETAIN",       "SELECT",    "START",       "STD",       "STEMMING",  "STKZO",
    "STOP",         "SUB",       "SYN",         "TAGGER",    "TAGGING",   "MVTAGS",
    "TOKENIZER",    "VAR",       "VERBOSE",     "YES",       "$$$"};
constexpr int kTokens = static_cast<int>(sizeof kTokenNames / sizeof kTokenNames[0]);
static_assert(kTokens == 89, "the TERMSIFT grammar has 89 token names");

// Nonterminals.
enum nt : int { STMT, OPTS, OPT, VARS, ITEMS, SELTAIL, SELOPTS, SELOPT, LITIS, kNts };

qelmod::grammar_builder g_b(qel::kFirstNonterminal);
qel::grammar_block g_template;
bool g_built = false;

using item = qelmod::grammar_builder::item;
item T(const char* name) { return g_b.T(name); }
item N(int n) { return g_b.N(n); }
item A(uint16_t kind, std::initializer_list<uint16_t> args) { return g_b.A(kind, args); }
void R(int lhs, std::initializer_list<item> items) { g_b.R(lhs, items); }

void flag(const char* kw, uint16_t k) { R(OPT, {T(kw), A(qel::kActFlag, {k})}); }
// Takes two flag numbers, k for YES and k + 1 for NO. STEMMING with 2 also uses 3, so the next
// free number is 4, where TAGGING starts.
void yes_no(const char* kw, uint16_t k) {
  R(OPT, {T(kw), T("="), T("YES"), A(qel::kActFlag, {k})});
  R(OPT, {T(kw), T("="), T("NO"), A(qel::kActFlag, {static_cast<uint16_t>(k + 1)})});
}
void data_set(const char* kw, uint16_t slot, uint16_t direction) {
  R(OPT, {T(kw), T("="), T("QELDS"), A(qel::kActDataSet, {slot, direction})});
}
// The form of the value picks the slot: MULTITERM=abc fills slot 22, while MULTITERM="abc" fills
// slot 23. A reader can thus tell a reference from literal text.
void ref_or_text(const char* kw, uint16_t ref_slot, uint16_t text_slot) {
  R(OPT, {T(kw), T("="), T("NAMEX"), A(qel::kActStore, {ref_slot, 2})});
  R(OPT, {T(kw), T("="), T("QS"), A(qel::kActStore, {text_slot, 5})});
}
// Both forms go to one slot, so the reader cannot tell whether the value was quoted.
void name_or_text(const char* kw, uint16_t slot) {
  R(OPT, {T(kw), T("="), T("NAMEX"), A(qel::kActStore, {slot, 5})});
  R(OPT, {T(kw), T("="), T("QS"), A(qel::kActStore, {slot, 5})});
}
// Words and numbers end in the same slot 6: NG=SUB and NG=2 both give 2. The range action stands
// before the store, so the number is checked for 1 to 4 first.
void noun_groups(const char* kw) {
  R(OPT, {T(kw), T("="), T("MAX"), A(qel::kActConstant, {6, 1})});
  R(OPT, {T(kw), T("="), T("SUB"), A(qel::kActConstant, {6, 2})});
  R(OPT, {T(kw), T("="), T("OFF"), A(qel::kActConstant, {6, 3})});
  R(OPT, {T(kw), T("="), T("STD"), A(qel::kActConstant, {6, 4})});
  R(OPT, {T(kw), T("="), T("INT"), A(qel::kActRange, {1, 4}), A(qel::kActStore, {6, 1})});
}

void build() {
  // Names are entered in table order, which keeps the builder's codes in step with
  // termsift_token_name.
  for (const char* name : kTokenNames) g_b.token(name);
  // Statements.
  R(STMT, {T("TERMSIFT"), A(qel::kActBegin, {60}), N(OPTS), A(qel::kActDefaultInput, {11})});
  R(STMT, {T("VAR"), A(qel::kActVarStatement, {1}), N(VARS)});
  R(STMT, {T("ID"), A(qel::kActVarStatement, {2}), T("NAMEX"), A(qel::kActVariables, {2, 1})});
  R(STMT, {T("SELECT"), A(qel::kActBegin, {10}), N(ITEMS), N(SELTAIL)});
  R(STMT, {T("FILTER"), A(qel::kActBegin, {10}), N(ITEMS), N(SELTAIL)});
  // VAR: one to three variables.
  R(VARS, {T("NAMEX"), A(qel::kActVariables, {1, 3}), N(VARS)});
  // This form without a further VARS ends the list, so at least one name is required.
  R(VARS, {T("NAMEX"), A(qel::kActVariables, {1, 3})});
  // SELECT / FILTER: one or more texts, then optionally / options.
  R(ITEMS, {T("QS"), A(qel::kActAppendItem, {1}), N(ITEMS)});
  R(ITEMS, {T("QS"), A(qel::kActAppendItem, {1})});
  R(SELTAIL, {T("/"), N(SELOPTS)});
  // The empty form makes the slash optional; the empty SELOPTS below also allows a slash with
  // nothing after it.
  R(SELTAIL, {});
  R(SELOPTS, {N(SELOPT), N(SELOPTS)});
  R(SELOPTS, {});
  R(SELOPT, {T("GROUP"), T("="), T("QS"), A(qel::kActStore, {2, 5})});
  // These flags belong to the SELECT or FILTER statement and are counted apart from the TERMSIFT
  // flags, where 1 is NAMEDFILE. The rules themselves accept KEEP and DROP together.
  R(SELOPT, {T("KEEP"), A(qel::kActFlag, {1})});
  R(SELOPT, {T("DROP"), A(qel::kActFlag, {2})});
  // TERMSIFT options.
  R(OPTS, {N(OPT), N(OPTS)});
  R(OPTS, {});
  // Slot 11 is also the one named by the default input action, which comes after the options so
  // that it can see whether DATA= was given. The two numbers must change together.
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
  // A second spelling of RAWTAGS: both set flag 9. Other synonyms below share numbers in the same
  // way, such as MULTITERM and COMPOUNDS with slots 22 and 23.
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
  // Quoted texts are added to slot 42 and bare names to slot 43, and the two may be mixed: ("a" b)
  // puts one in each. The empty form ends the list and also accepts ().
  R(LITIS, {T("QS"), A(qel::kActAppendItem, {42}), N(LITIS)});
  R(LITIS, {T("NAMEX"), A(qel::kActAppendItem, {43}), N(LITIS)});
  R(LITIS, {});
  ref_or_text("INDEXPATH", 44, 45);
  ref_or_text("INDEXNAME", 46, 47);
  ref_or_text("INDEXCFG", 48, 49);
  ref_or_text("TOKENIZER", 50, 51);
  g_b.finish(g_template, 285, {127, 63, 35}, 19);
  // Set last, after the template is complete, so later calls return it without adding the rules to
  // the builder again.
  g_built = true;
}

}  // namespace

const qel::grammar_block& termsift_grammar_template() {
  if (!g_built) build();
  return g_template;
}

qel::grammar_block* termsift_grammar_block() {
  return qelmod::grammar_block_copy(termsift_grammar_template());
}

int termsift_token_count() { return kTokens; }
const char* termsift_token_name(int code) {
  // Codes start at 1, so 0, negative codes and codes above 89 give null.
  return code >= 1 && code <= kTokens ? kTokenNames[code - 1] : nullptr;
}
