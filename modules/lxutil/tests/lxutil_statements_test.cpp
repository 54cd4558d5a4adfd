// The statement tables of LXUTIL: the grammar block that the host's parser
// reads, and the statement records unpacked into the run context, each
// against the form recorded when the tables were written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"
#include "lx_fixture.h"
#include "lx_host.h"
#include "lxutil.h"
#include "lxutil_grammar.h"

namespace lxtest {
// Hook through which a test runs its own code inside a LXUTIL step: the fixture below points it at
// unpack_body, and the step that run() starts then calls it. It takes no arguments and returns
// nothing, so the body leaves its findings in g_unpacked for the test to compare afterwards.
extern void (*g_step_body)();
}  // namespace lxtest

namespace {

// ---------------------------------------------------------------- grammar

// The grammar as text: every rule with its left side, its items (tokens by
// name, nonterminals as Nk, actions as kind(operands)) in written order.
std::string grammar_text(const qel::grammar_block& b) {
  const auto* t1 = static_cast<const uint16_t*>(b.tables[0]);
  const auto* t2 = static_cast<const uint16_t*>(b.tables[1]);
  const auto* t3 = static_cast<const uint16_t*>(b.tables[2]);
  const auto* t6 = static_cast<const uint16_t*>(b.tables[5]);
  const auto* t7 = static_cast<const uint16_t*>(b.tables[6]);
  const auto* t8 = static_cast<const uint16_t*>(b.tables[7]);
  const auto* t9 = static_cast<const uint8_t*>(b.tables[8]);
  const auto* t10 = static_cast<const uint16_t*>(b.tables[9]);
  // Item codes from head[1] up are nonterminals and the positive codes below it are tokens. With
  // head[1] at 400, code 400 prints as N0 and code 233 as the name of token 233.
  const uint16_t first_nt = b.head[1];
  auto token = [&](int code) {
    // Token names are stored as a length byte followed by the letters, with no terminator. Codes
    // start at 1 and the offset table at 0, hence code - 1.
    const uint8_t* p = t9 + t10[code - 1];
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
  };
  std::string out = "tokens:";
  for (int code = 1; code <= b.head[2]; ++code) out += " " + token(code);
  out += "\n";
  // The rules have no stored count here: the walk ends at the kEndOfRules mark in the table of
  // left sides, and the same index r selects the rule's items through t2.
  for (int r = 0; t3[r] != qel::kEndOfRules; ++r) {
    out += "N" + std::to_string(t3[r]) + ":";
    const uint16_t* items = t1 + t2[r];
    // items[0] is the number of items, so the items themselves sit at 1 to items[0]. An empty rule
    // has a count of 0 and prints its left side alone.
    for (int i = items[0]; i >= 1; --i) {  // stored last first
      // The table is unsigned, so the cast brings back the sign that marks an action. 0xFFFF
      // becomes -1, which is action 0, and 0xFFFE becomes -2, which is action 1.
      const int v = static_cast<int16_t>(items[i]);
      if (v < 0) {
        const int a = -v - 1;
        out += " " + std::to_string(t6[a]) + "(";
        // 0xFFFF means that the action has no operand list and prints as kind(). Otherwise t7
        // gives the place in t8 of a count, with that many operands right after it.
        if (t7[a] != 0xFFFF)
          for (int k = 1; k <= t8[t7[a]]; ++k)
            out += (k > 1 ? "," : "") + std::to_string(t8[t7[a] + k]);
        out += ")";
      } else if (v >= first_nt) {
        out += " N" + std::to_string(v - first_nt);
      } else {
        out += " " + token(v);
      }
    }
    out += "\n";
  }
  return out;
}

// The 64-bit FNV-1a hash: the byte is mixed in before the multiplication, and the product wraps
// modulo 2^64. The loop variable is unsigned so that bytes above 127 don't get sign-extended into
// the upper bits.
uint64_t fnv1a(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

TEST(LxutilGrammar, KeepsItsRulesAndTokens) {
  const qel::grammar_block& b = lxutil::lxutil_grammar_template();
  const std::string text = grammar_text(b);
  EXPECT_EQ(b.head[0], 1);
  EXPECT_EQ(b.head[1], 400);
  EXPECT_EQ(b.head[2], 233);
  EXPECT_EQ(b.head[3], 278);
  EXPECT_EQ(b.sizes[0], 278);
  EXPECT_EQ(b.sizes[1], 31);
  EXPECT_EQ(b.sizes[2], 275);
  EXPECT_EQ(b.generic_tokens, 23u);
  EXPECT_EQ(lxutil::lxutil_token_count(), 233);
  // The whole grammar is compared through one number, so a change to a rule, a token name, an
  // action operand or their order shows here. The text is printed on a mismatch, because the hash
  // alone doesn't tell what changed.
  EXPECT_EQ(fnv1a(text), 15557977615348137968ull) << text;
}

// ---------------------------------------------------------------- unpacking

// One statement record for the unpacking: every slot whose letter in
// `slots` is not '-' is given ('d' an input data set, 'o' an output data
// set, 'n' a number, 't' a text, 'l' a number list, 'v' a variable, 'g'
// given alone), and the flags listed are set. Slot k holds values made from
// k, so that a value read from the wrong slot shows.
struct record_form {
  // At most 8 letters: build copies the name into the record's 8-byte field.
  const char* name;
  // The first letter stands for slot 1. A string shorter than the 24 slots leaves the remaining
  // ones not given, and an empty string gives none.
  const char* slots;
  // Bit numbers counted from 0, starting at the highest bit of the first flag byte.
  std::vector<int> flags;
};

// Owns everything that the record's slots point to. The slots hold raw addresses into texts, lists
// and variables, so the object has to stay alive and in place until the run context has been
// dumped.
struct built_record {
  qel::statement_record record{};
  std::vector<qel::statement_slot> slots;
  std::vector<std::string> texts;
  std::vector<std::vector<double>> lists;
  std::vector<int32_t> variables;
};

// Base of the made-up data set handles, which are only numbers and point to no object. Slot 7 gets
// 0x10007, and the dumper takes the base off again and prints ds7.
constexpr uint64_t kHandleBase = 0x10000;

void build(const record_form& f, built_record& b) {
  // The vectors get their full size before any address is taken, since a later resize would leave
  // the slots pointing at freed memory. The three value vectors have 25 entries so that slot
  // number k indexes them directly; entry 0 stays unused.
  b.slots.assign(24, qel::statement_slot{});
  b.texts.resize(25);
  b.lists.resize(25);
  b.variables.assign(25, 0);
  // Names are padded with blanks to 8 bytes and carry no terminating zero: SYN becomes "SYN" and
  // five blanks.
  memset(b.record.name, ' ', 8);
  memcpy(b.record.name, f.name, strlen(f.name));
  for (int k = 1; f.slots[k - 1]; ++k) {
    qel::statement_slot& s = b.slots[k - 1];
    const char c = f.slots[k - 1];
    if (c == '-') continue;
    s.given = 1;
    switch (c) {
      case 'd':
      case 'o':
        s.mode = c == 'd' ? qel::kModeInput : qel::kModeOutput;
        s.word8 = kHandleBase + k;
        break;
      case 'n': {
        // The quarter tells fields that keep a fraction from those that hold whole numbers: in the
        // SELECT case slot 5 arrives as 5.250000, while slot 6 holds 6.25 and arrives as 6.
        const double v = k + 0.25;
        // The slot word takes the bit pattern of the double; a plain assignment would convert 5.25
        // to the integer 5.
        memcpy(&s.word8, &v, 8);
        break;
      }
      case 't':
        b.texts[k] = "text" + std::to_string(k);
        // A text is passed as its length in word8 and its address in word16. A number list uses
        // the same two words, with the count of values in place of the length.
        s.word8 = b.texts[k].size();
        s.word16 = reinterpret_cast<uint64_t>(b.texts[k].data());
        break;
      case 'l':
        // Both values depend on k, so a list from the wrong slot is recognised: slot 3 gives 3.5
        // and 6, slot 4 gives 4.5 and 8.
        b.lists[k] = {k + 0.5, 2.0 * k};
        s.word8 = 2;
        s.word16 = reinterpret_cast<uint64_t>(b.lists[k].data());
        break;
      case 'v':
        // The slot holds the address of the variable's number, not the number itself. Slot 8 gives
        // 108, which is the target_var recorded for the first case.
        b.variables[k] = 100 + k;
        s.word16 = reinterpret_cast<uint64_t>(&b.variables[k]);
        break;
      default:
        break;
    }
  }
  // Flag 10 lands in byte 1 with the mask 0x80 >> 2, that is 0x20.
  for (int bit : f.flags) b.record.flags[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  b.record.slots = b.slots.data();
  // The count is 24 for every record, however short the form's slot string is.
  b.record.slot_count = static_cast<uint32_t>(b.slots.size());
}

// The option fields of a run context that differ from zero, one per line.
struct dumper {
  // The overloads of put pick the print form by the field's type. Zero and null print nothing, so
  // a field set to zero can't be told from one never touched, unless the preset had a value there.
  std::string out;
  void put(const char* name, int32_t v) {
    if (v) out += std::string(name) + "=" + std::to_string(v) + "\n";
  }
  void put(const char* name, double v) {
    // to_string writes six decimals. A tiny value that isn't zero therefore still gets a line but
    // reads 0.000000, as the recorded default of zero_tol does.
    if (v != 0) out += std::string(name) + "=" + std::to_string(v) + "\n";
  }
  void put(const char* name, qel::ds_handle* h) {
    if (h)
      out += std::string(name) + "=ds" +
             std::to_string(reinterpret_cast<uint64_t>(h) - kHandleBase) + "\n";
  }
  void put(const char* name, lxutil::text_ref t) {
    // An empty text with a non-null address is printed as '', which keeps it apart from a text
    // that was not given.
    if (t.text || t.length) out += std::string(name) + "='" + std::string(t.text, t.length) + "'\n";
  }
  void put(const char* name, lxutil::number_list l) {
    if (!l.values && !l.count) return;
    out += std::string(name) + "=[";
    for (int32_t i = 0; i < l.count; ++i) out += (i ? " " : "") + std::to_string(l.values[i]);
    out += "]\n";
  }
};

std::string dump(const lxutil::lxutil_run& r) {
  dumper d;
// The field's path is also its printed name, so renaming a field of the run context changes the
// recorded text as well.
#define F(x) d.put(#x, r.x)
  F(inputs.key_ds), F(inputs.data_ds), F(inputs.doc_ds), F(inputs.config_ds);
  F(inputs.target_var), F(inputs.text_var), F(inputs.time_phases);
  F(syn.syn_ds), F(syn.syn_parent), F(syn.syn_children), F(syn.syn_unset), F(syn.syn_parent_term);
  F(select.keep_list), F(select.drop_list), F(select.keep_ds), F(select.drop_ds);
  F(select.select_reduce_w), F(select.select_reduce_f), F(select.select_reduce_n);
  F(select.select_reduce_p), F(select.select_reduce_nsqr);
  F(factors.method), F(factors.k), F(factors.p), F(factors.svd_tol), F(factors.iter);
  F(factors.seed), F(factors.u_out), F(factors.v_out), F(factors.s_out), F(factors.zero_tol);
  F(factors.resolution), F(factors.on_key), F(factors.on_doc), F(factors.prefix);
  F(factors.center_docs), F(factors.sample);
  F(outputs.key_out), F(outputs.out), F(outputs.unweighted), F(outputs.stop_out);
  F(outputs.syn_out), F(outputs.doc_out), F(outputs.filter_column), F(outputs.keep_only);
  F(outputs.key_format), F(outputs.reindex), F(outputs.topics_out), F(outputs.term_text);
  F(outputs.outchild_out);
  F(score.score_terms), F(score.score_docs), F(score.norm_doc), F(score.norm_word);
  F(score.scale_doc), F(score.scale_word), F(score.s_in), F(score.u_in), F(score.v_in);
  F(score.distance), F(score.activation);
  F(term_weight), F(cell_weight), F(weight_in), F(terms.weights_needed);
  F(topics.all_terms), F(topics.topic_name), F(topics.topic_terms), F(topics.topic_ds);
  F(topics.add_tags), F(topics.top_n_terms), F(topics.top_n_method), F(topics.max_topics);
  F(topics.start_num), F(topics.no_scale);
  F(filter.term_filter_ds), F(filter.doc_filter_ds), F(filter.complement);
  F(filter.undo_filter), F(filter.undo_all_filters), F(filter.term_filter_list);
  F(filter.doc_filter_list), F(filter.filter_reduce_w), F(filter.filter_reduce_f);
  F(filter.filter_reduce_n), F(filter.filter_reduce_p), F(filter.in_docs);
  F(code_requested), F(code.file), F(code.catalog), F(code.format), F(code.line_size), F(code.xml);
  F(search.simple_query), F(search.resources_path), F(search.first_result);
  F(search.last_result), F(search.index_path), F(search.stob_query), F(search.boolean_query);
  F(search.no_snippet), F(search.w_cos), F(search.w_prox), F(search.w_pos), F(search.w_dens);
  F(search.w_fresh), F(search.build_index), F(search.flag17), F(search.index_name);
  F(search.index_language), F(search.query_ds), F(search.load_index), F(search.undo_search);
  F(search.undo_all_searches), F(search.complement_search), F(search.index_files_ready);
  F(lookup.wanted);
#undef F
  // Prints the number of each statement kind seen, counted from 1, provided the mark is 1. The
  // lines come in the order of the kinds, not of the statements: SEARCH before WEIGHT still prints
  // given=5 and then given=10.
  for (int k = 0; k < lxutil::kStatementKinds; ++k) d.put("given", r.statement_given[k] * (k + 1));
  return d.out;
}

// A case: the PROC record and the statements after it.
struct unpack_case {
  // Its slot letters open the case's header line in the result, followed by the names of the
  // statements.
  record_form proc;
  std::vector<record_form> statements;
};

// Static, because the preset context keeps its address and not a copy.
const double kEarlierTopic[] = {9.5};

std::string g_unpacked;

// Several statements appear twice, once with options and once nearly bare, so that defaults are
// recorded too, such as K=10 for FACTOR. The last case chains three statements, one of an unknown
// name that must leave no trace, and gives a text in the PROC slot of DATA=, which leaves data_ds
// unset. A new case needs its block at the same place in kRecordedUnpacking.
const unpack_case kUnpackCases[] = {
    {{"LXUTIL", "dd----dvv-d", {10}}, {}},
    {{"LXUTIL", "----------", {}}, {{"SYN", "dnl-t", {4}}}},
    {{"LXUTIL", "", {}}, {{"SELECT", "llddnnnnn", {}}}},
    {{"LXUTIL", "", {}}, {{"FACTOR", "nnn-n-dooonn--t-n", {13, 14, 16}}}},
    {{"LXUTIL", "", {}}, {{"FACTOR", "n----n", {}}}},
    {{"LXUTIL", "", {}}, {{"OUTPUT", "oo-ooo--n-o-o", {3, 7, 8, 10, 12}}}},
    {{"LXUTIL", "", {}}, {{"SCORE", "------dddnn", {1, 2, 3, 4, 5, 6}}}},
    {{"LXUTIL", "", {}}, {{"SCORE", "-------", {}}}},
    {{"LXUTIL", "", {}}, {{"WEIGHT", "nnd", {}}}},
    {{"LXUTIL", "", {}}, {{"TOPIC", "-t-ld-nnnn-", {1, 6, 11}}}},
    {{"LXUTIL", "", {}}, {{"TOPIC", "-----", {}}}},
    {{"LXUTIL", "", {}}, {{"FILTER", "dd---llnnnn-", {3, 4, 5, 12}}}},
    {{"LXUTIL", "", {}}, {{"CODE", "----------t--n", {17}}}},
    {{"LXUTIL", "", {}}, {{"CODE", "-----------t", {}}}},
    {{"LXUTIL", "", {}}, {{"SEARCH", "tt-nnttt--nnnnn--ttd", {10, 16, 17, 21, 22, 23, 24}}}},
    {{"LXUTIL", "-t", {}}, {{"SEARCH", "", {}}, {"WEIGHT", "-n", {}}, {"UNKNOWN", "n", {}}}},
};

// A run context holding the values that an option not given keeps.
std::unique_ptr<lxutil::lxutil_run> preset_run() {
  auto run = std::make_unique<lxutil::lxutil_run>();
  // The preset numbers lie outside what build can produce: handles 90 and 91 are above the 24
  // slots, and variable 55 is below 101. A leftover preset is thus never mistaken for a value read
  // from a slot.
  run->inputs.key_ds = reinterpret_cast<qel::ds_handle*>(kHandleBase + 90);
  run->inputs.target_var = 55;
  run->score.u_in = reinterpret_cast<qel::ds_handle*>(kHandleBase + 91);
  run->topics.topic_terms = {kEarlierTopic, 1};
  run->search.index_files_ready = 1;
  return run;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // Only text closed by a line break counts as a line; dump ends each of its lines with one.
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at));
  return out;
}

// The fields that the statements changed: "+field=value" for a value set,
// "-field=value" for a preset value that is gone.
std::string changes(const std::string& before, const std::string& after) {
  // Lines are compared by content, not by position. A replaced preset shows twice: key_ds going
  // from ds90 to ds1 gives "+inputs.key_ds=ds1" and, after all the added lines,
  // "-inputs.key_ds=ds90".
  const std::vector<std::string> a = lines_of(before), b = lines_of(after);
  std::string out;
  for (const std::string& l : b)
    if (std::find(a.begin(), a.end(), l) == a.end()) out += "+" + l + "\n";
  for (const std::string& l : a)
    if (std::find(b.begin(), b.end(), l) == b.end()) out += "-" + l + "\n";
  return out;
}

void unpack_body() {
  g_unpacked.clear();
  // The baseline comes from a context of its own, since each case changes the one it works on.
  const std::string preset = dump(*preset_run());
  for (const unpack_case& c : kUnpackCases) {
    auto run = preset_run();
    std::vector<std::unique_ptr<built_record>> records;
    for (const record_form* f = &c.proc;;) {
      // Each record is allocated separately, so the next pointers and slot addresses stay valid
      // while the vector of owners grows.
      records.push_back(std::make_unique<built_record>());
      build(*f, *records.back());
      if (records.size() > 1) records[records.size() - 2]->record.next = &records.back()->record;
      // One record for PROC plus one per statement: with three statements the loop stops at the
      // fourth record, and with none right after the first. The last record keeps its null next,
      // which ends the chain.
      if (records.size() > c.statements.size()) break;
      f = &c.statements[records.size() - 1];
    }
    const uint32_t rc = lxutil::lxutil_read_statements(run.get(), &records[0]->record);
    g_unpacked += std::string("== ") + c.proc.slots;
    for (const record_form& f : c.statements) g_unpacked += std::string(" ") + f.name;
    // The dump is taken while the records and the option pool still exist, because the fields may
    // point into them; the pool is released only afterwards.
    g_unpacked += " rc=" + std::to_string(rc) + "\n" + changes(preset, dump(*run));
    lxutil::release_work_pool(run->option_pool);
  }
  qelmod::host_end_step(0);
}

// The fields of every case as the statements were unpacked when the
// unpacking was first written.
constexpr const char* kRecordedUnpacking = R"(== dd----dvv-d rc=0
+inputs.key_ds=ds1
+inputs.data_ds=ds2
+inputs.doc_ds=ds7
+inputs.config_ds=ds11
+inputs.target_var=108
+inputs.text_var=109
+inputs.time_phases=1
-inputs.key_ds=ds90
-inputs.target_var=55
== ---------- SYN rc=0
+syn.syn_ds=ds1
+syn.syn_parent=2
+syn.syn_children=[3.500000 6.000000]
+syn.syn_unset=1
+syn.syn_parent_term='text5'
+given=1
==  SELECT rc=0
+select.keep_list=[1.500000 2.000000]
+select.drop_list=[2.500000 4.000000]
+select.keep_ds=ds3
+select.drop_ds=ds4
+select.select_reduce_w=5.250000
+select.select_reduce_f=6
+select.select_reduce_n=7
+select.select_reduce_p=8
+select.select_reduce_nsqr=9
+given=4
==  FACTOR rc=0
+factors.method=1
+factors.k=2
+factors.p=3
+factors.svd_tol=0.000001
+factors.iter=5
+factors.seed=-1
+factors.u_out=ds8
+factors.v_out=ds9
+factors.s_out=ds10
+factors.zero_tol=11.250000
+factors.resolution=12
+factors.on_key=1
+factors.on_doc=1
+factors.prefix='text15'
+factors.center_docs=1
+factors.sample=17.250000
+score.u_in=ds7
+given=7
-score.u_in=ds91
==  FACTOR rc=0
+factors.method=1
+factors.k=10
+factors.svd_tol=0.000001
+factors.iter=5
+factors.seed=-1
+factors.zero_tol=0.000000
+factors.resolution=2
+factors.sample=1.000000
+given=7
==  OUTPUT rc=0
+outputs.key_out=ds1
+outputs.out=ds2
+outputs.unweighted=1
+outputs.stop_out=ds4
+outputs.syn_out=ds5
+outputs.doc_out=ds6
+outputs.filter_column=1
+outputs.keep_only=1
+outputs.key_format=9
+outputs.reindex=1
+outputs.topics_out=ds11
+outputs.term_text=1
+outputs.outchild_out=ds13
+given=2
==  SCORE rc=0
+score.score_terms=1
+score.score_docs=1
+score.norm_doc=1
+score.norm_word=1
+score.scale_doc=1
+score.scale_word=1
+score.s_in=ds7
+score.u_in=ds8
+score.v_in=ds9
+score.distance=10
+score.activation=11
+given=6
-score.u_in=ds91
==  SCORE rc=0
+given=6
==  WEIGHT rc=0
+term_weight=1
+cell_weight=2
+weight_in=ds3
+terms.weights_needed=1
+given=5
==  TOPIC rc=0
+topics.all_terms=1
+topics.topic_name='text2'
+topics.topic_terms=[4.500000 8.000000]
+topics.topic_ds=ds5
+topics.add_tags=1
+topics.top_n_terms=7
+topics.top_n_method=8
+topics.max_topics=9
+topics.start_num=10
+topics.no_scale=1
+given=8
-topics.topic_terms=[9.500000]
==  TOPIC rc=0
+topics.top_n_method=2
+topics.max_topics=1000
+topics.start_num=1
+given=8
==  FILTER rc=0
+filter.term_filter_ds=ds1
+filter.doc_filter_ds=ds2
+filter.complement=1
+filter.undo_filter=1
+filter.undo_all_filters=1
+filter.term_filter_list=[6.500000 12.000000]
+filter.doc_filter_list=[7.500000 14.000000]
+filter.filter_reduce_w=8.250000
+filter.filter_reduce_f=9
+filter.filter_reduce_n=10
+filter.filter_reduce_p=11
+filter.in_docs=1
+given=3
==  CODE rc=0
+code_requested=1
+code.file='text11'
+code.line_size=14
+code.xml=1
+given=9
==  CODE rc=0
+code_requested=1
+code.catalog='text12'
+code.line_size=78
+given=9
==  SEARCH rc=0
+search.simple_query='text1'
+search.resources_path='text2'
+search.first_result=4
+search.last_result=5
+search.index_path='text6'
+search.stob_query='text7'
+search.boolean_query='text8'
+search.no_snippet=1
+search.w_cos=11
+search.w_prox=12
+search.w_pos=13
+search.w_dens=14
+search.w_fresh=15
+search.build_index=1
+search.flag17=1
+search.index_name='text18'
+search.index_language='text19'
+search.query_ds=ds20
+search.load_index=1
+search.undo_search=1
+search.undo_all_searches=1
+search.complement_search=1
+given=10
-search.index_files_ready=1
== -t SEARCH WEIGHT UNKNOWN rc=0
+cell_weight=2
+search.first_result=1
+search.last_result=-1
+given=5
+given=10
)";

struct unpack : lxtest::lx_session {
  // Runs after a failed assertion too, so that the hook doesn't stay set for the steps of later
  // tests.
  void TearDown() override { lxtest::g_step_body = nullptr; }
};

TEST_F(unpack, StatementsFillTheRecordedFields) {
  lxtest::g_step_body = unpack_body;
  // An assertion rather than an expectation: if the step fails, g_unpacked may be empty or cut
  // short, and comparing it would only bury the log lines that tell why.
  ASSERT_EQ(run("proc lxutil; run;"), 0) << s.all_lines();
  EXPECT_EQ(g_unpacked, kRecordedUnpacking);
}

}  // namespace
