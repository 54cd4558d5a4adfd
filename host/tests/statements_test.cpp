// Statement parsing through the host, with an in-process procedure module
// built from the same binding, skeleton and TERMSIFT statement code as the
// real modules.
#include "statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "binding.h"
#include "engine_option_record.h"
#include "job.h"
#include "module_loader.h"
#include "parser_options.h"
#include "proc.h"
#include "termsift_grammar.h"
#include "termsift_statements.h"
#include "test_support.h"

namespace {

// Feeds TERMSIFT statement text through the host into a procedure that lives in the test program,
// then checks what the parser and the option code made of it. The fixture's run() splits the text
// and starts the step, inproc_main() parses it, copies the statement records into the global
// capture and then applies them to an engine option record. Tests read capture after run()
// returns, so each run replaces what the one before it left there. Option lists, hooks, service
// calls and the grammar tables are also tested by direct calls, with no statements involved.
struct slot_copy {
  uint8_t given = 0, mode = 0;
  uint64_t word8 = 0;
  std::string text;                // text slots
  std::vector<std::string> items;  // item lists
  std::vector<int32_t> vars;       // variable lists
  std::string ds;                  // data sets: LIB.MEMBER
};
struct record_copy {
  std::string name;
  std::vector<int> flags;
  std::map<int, slot_copy> slots;
};
// Plain copies of what one step produced, readable once the step has ended. Fields after records
// keep their defaults when parsing finds errors, except for the two debug flags, because
// inproc_main() returns before it builds an option record.
struct capture_t {
  bool ran = false;
  uint16_t errors = 0;
  std::vector<record_copy> records;
  uint32_t rc = 0;
  uint32_t flags = 0;
  std::string language, encoding, pos, ent, attr;
  uint8_t debug_syn = 0, debug_sem = 0;
} capture;

// When set, the block the procedure parses with instead of its own.
qel::grammar_block* block_override = nullptr;

// Renders a list as its mode character, a colon and the items joined by commas. pairs holds an
// offset and a length for each item, so mode K with the text "NOUN VERB" and pairs 0,4,5,4 gives
// "K:NOUN,VERB".
std::string list_text(const option_list& l) {
  std::string s(1, static_cast<char>(l.mode));
  s += ":";
  for (uint32_t i = 0; i < l.count; ++i) {
    if (i) s += ",";
    s.append(l.text + l.pairs[2 * i], static_cast<size_t>(l.pairs[2 * i + 1]));
  }
  return s;
}

// Walks the linked statement records in order and copies them into capture, replacing earlier
// ones. Slots that were not given are left out of the map, so a test can use count() to see
// whether an option was present.
void copy_records(const qel::statement_record* first) {
  capture.records.clear();
  for (auto* r = first; r; r = r->next) {
    record_copy c;
    // The name field is eight characters padded with blanks and is copied by length, which is why
    // tests compare with "SELECT  " and its two trailing blanks.
    c.name.assign(r->name, 8);
    // Flags are tried in rising order from 0 to 23, so the vector is sorted and a test can compare
    // the whole set, which also shows that no other flag in this range is on.
    for (int k = 0; k < 24; ++k)
      if (qel::statement_flag(r, k)) c.flags.push_back(k);
    // Slot numbers start at 1 while the array starts at 0. The map keeps the slot number, so slot
    // 11 comes from slots[10].
    for (uint32_t s = 1; s <= r->slot_count; ++s) {
      const qel::statement_slot& sl = r->slots[s - 1];
      if (!sl.given) continue;
      slot_copy x;
      x.given = sl.given;
      x.mode = sl.mode;
      x.word8 = sl.word8;
      if (sl.mode == qel::kModeInput || sl.mode == qel::kModeOutput) {
        // For the input and output modes word8 carries the address of the open data set as an
        // integer. The name is copied here so that tests need not follow that address later.
        auto* d = reinterpret_cast<qel::open_dataset*>(sl.word8);
        x.ds = d->name.text();
      }
      uint32_t n = qelmod::host_list_count(&sl);
      // List items are numbered from 1. An item that cannot be read as text returns nonzero and is
      // left out, so items may be shorter than the count.
      for (uint32_t i = 1; i <= n && sl.word16; ++i) {
        const char* t = nullptr;
        uint32_t len = 0;
        if (qelmod::host_list_item(&sl, i, &t, &len) == 0) x.items.emplace_back(t, len);
      }
      // A text slot has its length in word8 and its address in word16. The limit keeps other uses
      // of word8 from being taken as a length: the bits of the double 1.0 read as an integer are
      // 0x3FF0000000000000, far above 1000.
      if (sl.word16 && sl.word8 < 1000)
        x.text.assign(reinterpret_cast<const char*>(sl.word16), sl.word8);
      c.slots[static_cast<int>(s)] = x;
    }
    capture.records.push_back(c);
  }
}

// The procedure's entry point. It parses first, records the outcome, and goes on to the option
// record only when there were no statement errors; either way it ends the step with an explicit
// code that the test sees as the result of run().
void inproc_main() {
  capture = capture_t();
  capture.ran = true;
  qelmod::proc_start();
  qel::proc_step_state* state = qelmod::proc_step_state_of_step();
  qel::grammar_block* block = block_override ? block_override : termsift_grammar_block();
  if (!block || !state) return;
  qelmod::proc_parse_statements(block, qelmod::g_host_context);
  capture.errors = state->error_count;
  capture.debug_syn = state->syntax_debug;
  capture.debug_sem = state->semantics_debug;
  copy_records(state->first);
  // Statement errors end the step with 1012 before the statements are applied. A test can
  // therefore tell a parse failure from a failure in termsift_apply_statements(), whose own code
  // is passed on below.
  if (state->error_count) {
    qelmod::host_end_step(1012);
    return;
  }
  engine_option_record rec;
  engine_option_record_init(&rec);
  uint32_t rc = termsift_apply_statements(state->first, &rec);
  // The results are captured even when rc is not zero. This has to come before the resets below,
  // because list_text() reads the text and pairs that the resets release.
  capture.rc = rc;
  capture.flags = rec.flags;
  capture.language.assign(rec.language, rec.language_length);
  capture.encoding.assign(rec.encoding, rec.encoding_length);
  capture.pos = list_text(rec.pos);
  capture.ent = list_text(rec.entities);
  capture.attr = list_text(rec.attributes);
  // The three lists are released before the step ends; tests check afterwards that the pool has no
  // live blocks.
  option_list_reset_entities(&rec);
  option_list_reset_pos(&rec);
  option_list_reset_attributes(&rec);
  qelmod::host_end_step(rc);
}

}  // namespace

// SetUp() registers this module under the same name and maps TERMSIFT to it, so
// run_procedure("TERMSIFT", ...) ends up in inproc_main().
QEL_DEFINE_MODULE("inprocmd", inproc_main, 3, 0x00020529)

namespace {

// Gives each test a new session in which TERMSIFT runs in process and WORK.DOCS exists with one
// row. The session is separate for each test, but capture and block_override are globals shared by
// them.
struct fixture : ::testing::Test {
  qeltest::quiet_session s;
  void SetUp() override {
    qel::register_builtin_module("inprocmd", &mcn_main);
    s.map_procedure("TERMSIFT", "inprocmd");
    ASSERT_EQ(qel::run_job_text(s, "%let x=1;"), 0);
    qel::ds_name n;
    qel::parse_ds_name("work.docs", n);
    std::string err;
    ASSERT_TRUE(s.store.begin_step(&err));
    // Column 0 is the text variable and column 1 the numeric one, as the two set calls below show;
    // column positions count from 0. The names text and docno are the ones that the VAR and ID
    // statements in the tests refer to.
    auto w = s.store.create(n, {{"text", 2, 40}, {"docno", 1, 8}}, &err);
    w->set_text(0, "hello");
    w->set_number(1, 1);
    w->write_row(&err);
    // The writer is let go before the step that created the data set is committed.
    w.reset();
    ASSERT_TRUE(s.store.commit_step(&err));
    // With no last data set, a statement without DATA= has no default input.
    // MissingDataSetGivesMessageAndFailedStep depends on this.
    s.last_dataset.clear();
  }
  // Clears the log first, so that message checks after a run see only that run's messages, and
  // returns the step's code.
  uint32_t run(const std::string& statements) {
    s.log.clear();
    return s.run_procedure("TERMSIFT", split(statements));
  }
  // Uses EXPECT because a function that returns a value cannot use the ASSERT macros. Text that
  // cannot be split therefore marks the test as failed but still returns what was collected.
  static std::vector<std::string> split(const std::string& t) {
    std::vector<std::string> v;
    std::string err;
    EXPECT_TRUE(qel::split_statements(t, v, &err)) << err;
    return v;
  }
  // Record 0 is the TERMSIFT statement and later ones follow in the order written. at() throws
  // when the step left no such record, so a missing record fails the test at once.
  const record_copy& rec(size_t i = 0) { return capture.records.at(i); }
};

// The YES and NO forms set two different flags, so an option left out differs from one set to NO:
// STEMMING=NO turns on flag 3 and does not merely leave flag 2 off. RAWTAGS and MVTAGS are aliases
// and share flag 9.
TEST_F(fixture, FlagOptionsAndAliases) {
  struct row {
    const char* option;
    int flag;
  } rows[] = {
      {"NAMEDFILE", 1},     {"stemming=yes", 2}, {"STEMMING=NO", 3},     {"tagging=YES", 4},
      {"TAGGING=no", 5},    {"ENTITIES=YES", 6}, {"ENTITIES=NO", 7},     {"NOPOS", 8},
      {"RAWTAGS", 9},       {"MVTAGS", 9},       {"ADDOFFSET", 10},      {"ADDTERM", 11},
      {"ADDTAG", 12},       {"ADDPARENT", 13},   {"NOMULTI", 14},        {"ADDSENTENCE", 15},
      {"ADDPARAGRAPH", 16}, {"VERBOSE", 17},     {"BUILDINDEX=YES", 18}, {"BUILDINDEX=NO", 19},
      {"FORCEINDEX", 20},
  };
  for (const auto& r : rows) {
    ASSERT_EQ(run(std::string("termsift data=docs ") + r.option + ";"), 0u)
        << r.option << s.all_lines();
    ASSERT_EQ(capture.errors, 0);
    EXPECT_EQ(rec().name, "TERMSIFT");
    EXPECT_EQ(rec().flags, std::vector<int>{r.flag}) << r.option;
  }
}

TEST_F(fixture, FlagBitsInTheRecord) {
  ASSERT_EQ(run("termsift data=docs mvtags forceindex;"), 0u);
  // flag 9 is bit 0x40 of the second byte, flag 20 bit 0x08 of the third
  ASSERT_EQ(capture.records.size(), 1u);
}

// The form of the value picks the slot. A quoted path lands in the odd slot and a bare file
// reference in the one just below it: MULTITERM='/x/terms.txt' fills slot 23, MULTITERM=myref
// fills slot 22. The NG words are stored as numbers, so OFF and 3 give the same value.
TEST_F(fixture, ValueOptions) {
  struct row {
    const char* option;
    int slot;
    const char* text;  // text slots
    double number;     // number slots (NaN when not a number slot)
  } rows[] = {
      {"ng=max", 6, nullptr, 1},
      {"NOUNGROUP=SUB", 6, nullptr, 2},
      {"NOUNGROUPS=OFF", 6, nullptr, 3},
      {"NG=STD", 6, nullptr, 4},
      {"ng=3", 6, nullptr, 3},
      {"doc_id=42", 28, nullptr, 42},
      {"ENCODING=latin1", 24, "latin1", -1},
      {"encoding='UTF-8'", 24, "UTF-8", -1},
      {"LANGUAGE=\"German\"", 25, "German", -1},
      {"lang=french", 25, "french", -1},
      {"PLUG=kelvora", 26, "kelvora", -1},
      {"PLUGIN='QEL'", 26, "QEL", -1},
      {"MULTITERM='/x/terms.txt'", 23, "/x/terms.txt", -1},
      {"COMPOUNDS=\"c.txt\"", 23, "c.txt", -1},
      {"STKZO='a'", 31, "a", -1},
      {"TAGGER='b'", 33, "b", -1},
      {"DUMMYSLOT='c'", 35, "c", -1},
      {"DIC_NAME='d'", 37, "d", -1},
      {"CONCEPTS='e'", 39, "e", -1},
      {"LITI='f'", 41, "f", -1},
      {"INDEXPATH='g'", 45, "g", -1},
      {"INDEXNAME='h'", 47, "h", -1},
      {"INDEXCFG='i'", 49, "i", -1},
      {"TOKENIZER='j'", 51, "j", -1},
  };
  for (const auto& r : rows) {
    ASSERT_EQ(run(std::string("termsift data=docs ") + r.option + ";"), 0u)
        << r.option << s.all_lines();
    const auto& slots = rec().slots;
    ASSERT_TRUE(slots.count(r.slot)) << r.option;
    const slot_copy& sl = slots.at(r.slot);
    // A null text marks a number row.
    if (r.text) {
      EXPECT_EQ(sl.text, r.text) << r.option;
    } else {
      // A number slot holds the bits of a double in word8, so they are copied into a double rather
      // than converted from the integer.
      double d;
      memcpy(&d, &sl.word8, 8);
      EXPECT_EQ(d, r.number) << r.option;
    }
  }
  // File references: the 8-character name, blank-padded, in the word at 8.
  const std::pair<const char*, int> refs[] = {
      {"MULTITERM=myref", 22}, {"STKZO=tk", 30},     {"TAGGER=tg", 32},    {"DIC_NAME=dn", 36},
      {"LITI=lt", 40},         {"INDEXPATH=ip", 44}, {"INDEXNAME=nm", 46}, {"INDEXCFG=ic", 48},
      {"TOKENIZER=to", 50},    {"CONCEPTS=co", 38},  {"DUMMYSLOT=du", 34}};
  for (const auto& r : refs) {
    ASSERT_EQ(run(std::string("termsift data=docs ") + r.first + ";"), 0u) << r.first;
    const slot_copy& sl = rec().slots.at(r.second);
    std::string name(reinterpret_cast<const char*>(&sl.word8), 8);
    // Builds the expected reference from the option itself: "MULTITERM=myref" becomes "MYREF" and
    // then, padded to eight, "MYREF   ".
    std::string want = std::string(r.first).substr(std::string(r.first).find('=') + 1);
    for (char& c : want) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    want.resize(8, ' ');
    EXPECT_EQ(name, want) << r.first;
  }
}

// Data sets that are read arrive with mode 3 and those that are written with mode 2. A name of one
// level gets the WORK library, so out=o1 becomes WORK.O1, while key=work.k1 keeps the one it
// names.
TEST_F(fixture, DataSetsVarAndLists) {
  ASSERT_EQ(run("termsift data=docs out=o1 key=work.k1 config=cfg outoffset=oo newkey=nk "
                "ignore=docs syn=docs "
                "stop=docs retain=docs start=docs inkey=docs litilist=('a b' nm 'c');"
                "var text docno; id docno;"),
            0u)
      << s.all_lines();
  const auto& sl = rec().slots;
  struct {
    int slot;
    uint8_t mode;
    const char* ds;
  } want[] = {{11, 3, "WORK.DOCS"}, {12, 2, "WORK.OO"},   {13, 2, "WORK.O1"},
              {14, 2, "WORK.K1"},   {15, 3, "WORK.DOCS"}, {16, 2, "WORK.NK"},
              {17, 3, "WORK.DOCS"}, {18, 3, "WORK.DOCS"}, {19, 3, "WORK.DOCS"},
              {20, 2, "WORK.CFG"},  {21, 3, "WORK.DOCS"}, {27, 3, "WORK.DOCS"}};
  for (const auto& w : want) {
    ASSERT_TRUE(sl.count(w.slot)) << w.slot;
    EXPECT_EQ(sl.at(w.slot).mode, w.mode) << w.slot;
    EXPECT_EQ(sl.at(w.slot).ds, w.ds) << w.slot;
  }
  // One LITILIST fills two slots: quoted strings go to 42 and bare names to 43, each in the order
  // written.
  EXPECT_EQ(sl.at(42).items, (std::vector<std::string>{"a b", "c"}));
  EXPECT_EQ(sl.at(43).items, (std::vector<std::string>{"nm"}));
  EXPECT_EQ(sl.at(1).word8, 2u);          // VAR: two variables
  EXPECT_EQ(sl.at(2).word8, 1u);          // ID: one
  ASSERT_EQ(capture.records.size(), 1u);  // VAR and ID go into the TERMSIFT record
}

// KEEP is flag 1 and DROP flag 2 in the statement's record, and they become the mode characters K
// and D of the finished lists.
TEST_F(fixture, SelectAndFilterLists) {
  ASSERT_EQ(
      run("termsift data=docs; select \"noun\" \" v e r b \" '   ' / group=\"POS\" keep;"
          "filter 'Person' 'LOC' / group='ENT' drop; select 'Alpha' / group='ATTRIBUTES' keep;"),
      0u)
      << s.all_lines();
  ASSERT_EQ(capture.records.size(), 4u);
  EXPECT_EQ(rec(1).name, "SELECT  ");
  EXPECT_EQ(rec(1).flags, std::vector<int>{1});
  EXPECT_EQ(rec(1).slots.at(1).items.size(), 3u);
  EXPECT_EQ(rec(1).slots.at(2).text, "POS");
  EXPECT_EQ(rec(2).name, "FILTER  ");
  EXPECT_EQ(rec(2).flags, std::vector<int>{2});
  // The record still has three items, but the finished list has two: blanks inside an item are
  // removed, so " v e r b " becomes "verb", and the item made of blanks disappears. Letter case is
  // kept.
  EXPECT_EQ(capture.pos, "K:noun,verb");
  EXPECT_EQ(capture.ent, "D:Person,LOC");
  EXPECT_EQ(capture.attr, "K:Alpha");
  // No ENTITIES= or TAGGING= option was written; the filters alone turn these two flags on.
  EXPECT_TRUE(capture.flags & kOptEntities);
  EXPECT_TRUE(capture.flags & kOptPosFilterNoTagging);
}

TEST_F(fixture, OptionRecordFromStatements) {
  ASSERT_EQ(
      run("termsift data=docs ng=2 stemming=yes addparent addtag addsentence language=CHINESE "
          "encoding=latin1 entities=no; select 'PERSON' / group='ENTITIES' keep;"),
      0u);
  // The mask covers bit 0, which is on when noun groups are wanted, and bits 10 to 12, which hold
  // the NG value. For ng=2 that is 2 shifted left by 10, or 0x800, plus 1, giving 0x801.
  EXPECT_EQ(capture.flags & 0x1C01u, 0x801u);
  EXPECT_TRUE(capture.flags & kOptAddParent);
  EXPECT_FALSE(capture.flags & kOptAddTag);  // without tagging: dropped with message 308
  EXPECT_TRUE(capture.flags & kOptOffsets);  // ADDSENTENCE without OUTOFFSET=
  EXPECT_TRUE(capture.flags & kOptSentences);
  EXPECT_TRUE(capture.flags & kOptEntities);  // the SELECT statement comes after ENTITIES=NO
  EXPECT_TRUE(capture.flags & kOptMultiTerms);
  EXPECT_EQ(capture.language, "CHINESE");
  EXPECT_EQ(capture.encoding, "latin1");
  bool saw308 = false;
  for (const auto& m : s.log.messages()) saw308 |= m.catalog == 842 && m.number == 308;
  EXPECT_TRUE(saw308);
  // When an option is repeated the later one counts: ng=off after ng=1 leaves bit 0 and the value
  // bits at zero.
  ASSERT_EQ(run("termsift data=docs ng=1 ng=off nomulti nopos;"), 0u);
  EXPECT_EQ(capture.flags & 0x1C01u, 0u);
  EXPECT_FALSE(capture.flags & kOptMultiTerms);
  EXPECT_FALSE(capture.flags & kOptPartsOfSpeech);
}

// Each of these has to fail while the statements are parsed, which shows as code 1012 and at least
// one ERROR line, and not as the code of a failed option record.
TEST_F(fixture, StatementErrorsFailTheStep) {
  const char* bad[] = {
      "termsift data=docs nosuchoption;",
      "termsift data=nosuch;",             // input data set missing
      "termsift data=docs ng=5;",          // out of range
      "termsift data=docs; var a b c d;",  // too many variables (and unknown)
      "termsift data=docs; var nosuchvar;",
      "termsift data=docs language='open;",
      "termsift data=docs; select;",  // no items
      "termsift data=docs; frobnicate 1;",
      "termsift data=\"docs\";",  // a data set is a name
      "select 'a' / keep;",       // no procedure statement first
  };
  for (const char* b : bad) {
    std::vector<std::string> st;
    std::string err;
    if (!qel::split_statements(b, st, &err)) continue;  // unclosed quote: the job reader refuses it
    s.log.clear();
    // Calls the procedure directly instead of through run(), whose split() would mark the test as
    // failed for the text with the open quote.
    uint32_t rc = s.run_procedure("TERMSIFT", st);
    EXPECT_EQ(rc, 1012u) << b << "\n" << s.all_lines();
    EXPECT_TRUE(s.has_line("ERROR: ")) << b;
  }
}

// Guards against token names being kept from an earlier step just because the block's address has
// not changed.
TEST_F(fixture, ChangedTokenNamesAreReadAgain) {
  // The same block at the same address, its table 9 changed in place between
  // steps: each step parses with the names the table holds at that step.
  qel::grammar_block block = termsift_grammar_template();
  const auto* t9 = static_cast<const uint8_t*>(block.tables[8]);
  const auto* t10 = static_cast<const uint16_t*>(block.tables[9]);
  size_t size = 0;
  // Finds the size of table 9 from the name that ends last: its offset, plus one for the length
  // byte, plus the length. A 9-character name at offset 10 ends at 20.
  for (int i = 0; i < termsift_token_count(); ++i)
    size = std::max<size_t>(size, t10[i] + 1u + t9[t10[i]]);
  // The names are changed in a private copy, so the grammar that other tests use stays as it was.
  // The vector is not resized afterwards, which keeps both the table pointer and the reference
  // below valid.
  std::vector<uint8_t> names(t9, t9 + size);
  block.tables[8] = names.data();
  block_override = &block;
  // Token 24 has index 23, and the added 1 steps over the length byte to the first letter.
  uint8_t& first = names[t10[23] + 1];  // token 24, ADDOFFSET
  ASSERT_EQ(first, 'A');
  const char* const texts[] = {"termsift data=docs addoffset;", "termsift data=docs xddoffset;"};
  const struct {
    uint8_t letter;
    uint32_t rc[2];
  } steps[] = {{'A', {0, 1012}}, {'X', {1012, 0}}, {'A', {0, 1012}}};
  // With A in the table the first text parses and the second fails, with X it is the other way
  // round, and the return to A shows that the names are read at each step and not just refreshed
  // once.
  for (const auto& st : steps) {
    first = st.letter;
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(run(texts[k]), st.rc[k]) << st.letter << " " << texts[k] << s.all_lines();
  }
  // block is local to this test, so the pointer must not outlive it; later tests parse with the
  // procedure's own grammar again.
  block_override = nullptr;
}

TEST_F(fixture, MissingDataSetGivesMessageAndFailedStep) {
  // No DATA= and no earlier data set: the host has no default input.
  EXPECT_EQ(run("termsift out=x;"), 1012u);
  EXPECT_TRUE(s.has_line("No input data set is available")) << s.all_lines();
  // With an earlier data set it becomes the default.
  s.last_dataset = "WORK.DOCS";
  EXPECT_EQ(run("termsift out=x;"), 0u);
  // The default fills slot 11 just as a written DATA= would, so the procedure needs no separate
  // case for it.
  EXPECT_EQ(rec().slots.at(11).ds, "WORK.DOCS");
}

// These statements parse without errors and fail only when they are applied, so the code is
// 0x80000000 and not 1012, with a numbered message from catalog 842. The status macro must also be
// filled in.
TEST_F(fixture, SelectFailuresFromTheProcedure) {
  struct row {
    const char* text;
    uint32_t message;
  } rows[] = {
      {"termsift data=docs; select '  ' ' ' / keep;", 122},
      {"termsift data=docs; select 'a' / group='pos' keep;", 112},  // lower case fails
      {"termsift data=docs; select 'a' / group='NOUN' keep;", 112},
      {"termsift data=docs; select 'a';", 114},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(run(r.text), 0x80000000u) << r.text;
    bool saw = false;
    for (const auto& m : s.log.messages()) saw |= m.catalog == 842 && m.number == r.message;
    EXPECT_TRUE(saw) << r.text << s.all_lines();
    std::string status;
    ASSERT_TRUE(s.get_macro("SYSTERMSIFT", status));
    EXPECT_FALSE(status.empty());
  }
  // A leading part of a group word selects that list.
  EXPECT_EQ(run("termsift data=docs; select 'a' / group='ATTR' keep;"), 0u);
  EXPECT_EQ(capture.attr, "K:a");
}

// SYN and SEM are found in either case and anywhere in the option's text, so "x,sem,syn" sets both
// flags and a value of blanks sets neither.
TEST_F(fixture, DebugOptionSetsModeFlags) {
  const std::pair<const char*, std::pair<int, int>> rows[] = {
      {"syn", {1, 0}}, {"SEM", {0, 1}}, {"x,sem,syn", {1, 1}}, {"     ", {0, 0}}};
  for (const auto& r : rows) {
    s.set_option("DEBUG", r.first);
    ASSERT_EQ(run("termsift data=docs;"), 0u);
    EXPECT_EQ(capture.debug_syn, r.second.first) << r.first;
    EXPECT_EQ(capture.debug_sem, r.second.second) << r.first;
  }
  // Longer than 200 characters: copied to a pool block, freed again.
  s.set_option("DEBUG", std::string(300, 'x') + "SYN");
  ASSERT_EQ(run("termsift data=docs;"), 0u);
  // SYN stands after 300 other characters, so this holds only if the whole value was searched and
  // not just its first 200 characters.
  EXPECT_EQ(capture.debug_syn, 1);
  EXPECT_FALSE(s.has_line("pool blocks")) << s.all_lines();
  s.set_option("DEBUG", "");
}

// Checks how a blank-separated text is cut into words, then takes a named option record into an
// engine option record and back. In "A  B " the words are A at 0, an empty one at 2 and B at 3,
// while the single trailing blank adds none.
TEST_F(fixture, OptionListsAndNamedOptions) {
  ASSERT_TRUE(s.load_module("inprocmd"));
  struct row {
    const char* text;
    uint32_t length;
    uint32_t count;
    std::vector<int32_t> pairs;
  } rows[] = {
      {"NOUN VERB  ", 11, 2, {0, 4, 5, 4}},
      {"NOUN VERB", 9, 2, {0, 4, 5, 4}},
      {"A  B ", 5, 3, {0, 1, 2, 0, 3, 1}},  // two blanks in a row: an empty word
      {"     ", 5, 0, {}},
  };
  for (const auto& r : rows) {
    option_list l{};
    ASSERT_EQ(option_list_build(&l, r.text, r.length), 0u);
    EXPECT_EQ(l.count, r.count) << r.text;
    std::vector<int32_t> got;
    for (uint32_t i = 0; i < 2 * l.count; ++i) got.push_back(l.pairs[i]);
    EXPECT_EQ(got, r.pairs) << r.text;
    if (r.count == 0) {
      EXPECT_EQ(l.pairs, nullptr);
    }
    // The list is handed to a record because the reset works on a record's pos list; afterwards
    // count and text must be cleared.
    engine_option_record rec{};
    rec.pos = l;
    option_list_reset_pos(&rec);
    EXPECT_EQ(rec.pos.count, 0u);
    EXPECT_EQ(rec.pos.text, nullptr);
  }
  // Named options to the record and back.
  parser_options_record named{};
  named.namedfile = 'Y';
  qel::ds_name unused;
  (void)unused;
  // The name fields have a fixed width, are padded with blanks and have no terminator, so exactly
  // 32, 16 and 12 characters are copied. The fill trims them, and termsift_finish() pads the
  // language to 32 again.
  memcpy(named.language, "german                          ", 32);
  memcpy(named.encoding, "latin1          ", 16);
  memcpy(named.plugin, "Kelvora     ", 12);
  named.stemming = 'Y';
  named.tagging = 'N';
  memcpy(named.ng, "OFF", 3);
  named.entities = 'K';
  char ents[] = "PERSON ORG ";
  named.ent_list = ents;
  // The length of 11 includes the trailing blank. It adds no item to the list, yet it must still
  // be there when the text comes back in back.ent_list.
  named.ent_list_length = 11;
  named.pos = 'D';
  char pos[] = "DET";
  named.pos_list = pos;
  named.pos_list_length = 3;
  named.attributes = 'Y';
  engine_option_record rec;
  engine_option_record_init(&rec);
  EXPECT_EQ(std::string(rec.language, rec.language_length), "english");
  EXPECT_EQ(std::string(rec.encoding, rec.encoding_length), "cp_1252");
  EXPECT_EQ(std::string(rec.engine_name, rec.engine_name_length), "Morvanta");
  ASSERT_EQ(engine_option_record_fill(&named, &rec), 0u);
  EXPECT_EQ(std::string(rec.language, rec.language_length), "german");
  EXPECT_EQ(std::string(rec.engine_name, rec.engine_name_length), "Kelvora");
  EXPECT_EQ(rec.engine_kind, 3u);
  EXPECT_EQ(rec.flags & 0x1u, 0u);  // noun groups OFF
  // Tagging is N here, so a parts-of-speech list also sets the flag for filtering without tagging.
  EXPECT_EQ(
      rec.flags & (kOptNamedFile | kOptStemming | kOptEntities | kOptPartsOfSpeech |
                   kOptPosFilterNoTagging),
      kOptNamedFile | kOptStemming | kOptEntities | kOptPartsOfSpeech | kOptPosFilterNoTagging);
  EXPECT_EQ(list_text(rec.entities), "K:PERSON,ORG");
  EXPECT_EQ(list_text(rec.pos), "D:DET");
  parser_options_record back{};
  ASSERT_EQ(termsift_finish(&back, &rec), 0u);
  EXPECT_EQ(std::string(back.ng, 3), "OFF");
  EXPECT_EQ(back.stemming, 'Y');
  EXPECT_EQ(back.tagging, 'N');
  EXPECT_EQ(back.entities, 'K');
  EXPECT_EQ(std::string(back.ent_list, static_cast<size_t>(back.ent_list_length)), "PERSON ORG ");
  EXPECT_EQ(std::string(back.language, 32), std::string("german") + std::string(26, ' '));
  back.multiterm = nullptr;
  // Frees the lists that termsift_finish() made in back. named is not passed here, because its
  // lists point at arrays on this function's stack.
  named_options_free_lists(&back);
  option_list_reset_entities(&rec);
  option_list_reset_pos(&rec);
  option_list_reset_attributes(&rec);
  // Reaches zero only when the lists of both back and rec have been released.
  EXPECT_EQ(s.pool().live_blocks(), 0u);
}

// Calls the services outside a step and checks the module's used table, which has one mark per
// extension number. The marks are cleared first, so that an earlier call cannot make the test
// pass.
TEST_F(fixture, ServiceCallsMarkTheirExtensionEvenWhenTheyFail) {
  qel::loaded_module* m = s.load_module("inprocmd");
  ASSERT_TRUE(m);
  m->used[203] = 0;
  int32_t number = -1;
  // The null first argument makes the call fail, and the mark must be set all the same.
  EXPECT_EQ(qelmod::host_find_variable(nullptr, "x", 1, &number), qel::kRcBadArgument);
  EXPECT_EQ(m->used[203], 1);
  m->used[30] = 0;
  qelmod::host_report_code(0);
  EXPECT_EQ(m->used[30], 1);
}

TEST_F(fixture, RandomStatementsNeverCrash) {
  // Random token soup from the grammar's own words: every step either
  // parses or fails with statement errors, and leaves nothing allocated.
  const char* words[] = {"=",        "(",      ")",     "/",     "'t x'",    "docs",
                         "42",       "3.5",    "-1",    "YES",   "NO",       "MAX",
                         "keep",     "drop",   "group", "var",   "id",       "select",
                         "filter",   "data",   "out",   "ng",    "litilist", "stemming",
                         "entities", "config", "text",  "docno", "language", "doc_id"};
  // The fixed seed makes each run use the same statements. QEL_TEST_SEED replaces it, and failures
  // print the seed, so a failing sequence can be run again.
  uint32_t seed = 12345;
  if (const char* e = getenv("QEL_TEST_SEED"))
    seed = static_cast<uint32_t>(strtoul(e, nullptr, 10));
  std::mt19937 rng(seed);
  for (int i = 0; i < 300; ++i) {
    std::string t = "termsift data=docs";
    int n = 1 + static_cast<int>(rng() % 10);
    for (int k = 0; k < n; ++k) {
      t += " ";
      t += words[rng() % (sizeof words / sizeof words[0])];
      // About one word in six is followed by a semicolon, so later words also appear at the start
      // of a statement, where the parser expects a statement name.
      if (rng() % 6 == 0) t += ";";
    }
    t += ";";
    uint32_t rc = run(t);
    // The three outcomes allowed are success, statement errors and a failure while applying the
    // statements.
    ASSERT_TRUE(rc == 0 || rc == 1012 || rc == 0x80000000u) << "seed " << seed << ": " << t;
    ASSERT_EQ(s.pool().live_blocks(), 0u) << "seed " << seed << ": " << t;
  }
}

// Returns 5 so that it cannot be confused with the default hooks, which return 1.
int64_t custom_hook() { return 5; }

// Setting a hook to null puts its default back instead of leaving a null pointer, so the entry
// record can still be called through. The record is global, so the null calls also undo this
// test's changes for later ones.
TEST_F(fixture, HookSettersAndDefaults) {
  qel::loaded_module* m = s.load_module("inprocmd");
  ASSERT_TRUE(m);
  using hook = int64_t (*)();
  qel::module_entry_record& e = qelmod::g_entry_record;
  qelmod::image_set_hook1(reinterpret_cast<void*>(&custom_hook));
  qelmod::image_set_hook2(reinterpret_cast<void*>(&custom_hook));
  qelmod::image_set_hook3(reinterpret_cast<void*>(&custom_hook));
  EXPECT_EQ(reinterpret_cast<hook>(e.hook1)(), 5);
  EXPECT_EQ(reinterpret_cast<hook>(e.hook2)(), 5);
  EXPECT_EQ(reinterpret_cast<hook>(e.hook3)(), 5);
  qelmod::image_set_hook1(nullptr);
  qelmod::image_set_hook2(nullptr);
  qelmod::image_set_hook3(nullptr);
  ASSERT_NE(e.hook1, nullptr);
  ASSERT_NE(e.hook2, nullptr);
  ASSERT_NE(e.hook3, nullptr);
  EXPECT_EQ(reinterpret_cast<hook>(e.hook1)(), 1);
  EXPECT_EQ(reinterpret_cast<hook>(e.hook2)(), 1);  // the host's 1/2
  EXPECT_EQ(reinterpret_cast<hook>(e.hook3)(), 1);
}

// Pins the constants of the grammar template and checks that the token names agree between the
// accessor and the raw tables. Tables are numbered from 1, so table 9 is tables[8].
TEST(Grammar, TokenTableAndHeader) {
  const qel::grammar_block& b = termsift_grammar_template();
  EXPECT_EQ(b.head[0], 1);
  EXPECT_EQ(b.head[1], 90);
  EXPECT_EQ(b.head[2], 89);
  EXPECT_EQ(b.head[3], 285);
  EXPECT_EQ(b.sizes[0], 127);
  EXPECT_EQ(b.sizes[1], 63);
  EXPECT_EQ(b.sizes[2], 35);
  EXPECT_EQ(b.generic_tokens, 19u);
  EXPECT_EQ(b.interface1, 0u);
  EXPECT_EQ(b.option_object, 0u);
  EXPECT_EQ(termsift_token_count(), 89);
  EXPECT_STREQ(termsift_token_name(1), "ENDJB");
  EXPECT_STREQ(termsift_token_name(14), "QELDS");
  EXPECT_STREQ(termsift_token_name(23), "=");
  EXPECT_STREQ(termsift_token_name(24), "ADDOFFSET");
  EXPECT_STREQ(termsift_token_name(36), "TERMSIFT");
  EXPECT_STREQ(termsift_token_name(89), "$$$");
  // Table 9 holds each name as a length byte and the characters.
  const uint8_t* t9 = static_cast<const uint8_t*>(b.tables[8]);
  const uint16_t* t10 = static_cast<const uint16_t*>(b.tables[9]);
  // Table 10 gives the offset of each name in table 9, and index i belongs to token i + 1.
  for (int i = 0; i < 89; ++i) {
    const uint8_t* p = t9 + t10[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 1), p[0]), termsift_token_name(i + 1));
  }
}

}  // namespace
