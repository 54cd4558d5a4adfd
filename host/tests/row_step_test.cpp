// The DATA step: assignments, arrays, loops, DROP and %INCLUDE, its errors,
// and function modules called through it (call-site storage, one state per
// call site, end-of-step callbacks), with an in-process function module.
#include "row_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "job.h"
#include "module_loader.h"
#include "test_support.h"

namespace {

// ---- the in-process function module "COUNTUP"

constexpr char kKey[] = "__FNC_TESTCNTU";
// Counts runs of countup_end. Both counters are process-wide, as the callbacks get no fixture, so
// SetUp sets them back to zero for each test.
int g_end_calls = 0;
int g_calls = 0;  // callback calls

// What COUNTUP keeps between rows: one block per call site, made at the site's first call and
// freed by countup_end.
struct count_state {
  double calls;
};

using find_fn = uint32_t (*)(void*, uint32_t, const char*, uint32_t, void***, uint32_t*);
using make_fn = uint32_t (*)(void*, uint32_t, const char*, uint32_t, uint32_t*);
using store_fn = uint32_t (*)(void*, uint32_t, void*);

// Looks up the state stored for a call site under kKey, whose 14 characters are passed without the
// terminator. The index has two halves: 0x00010002 means entry 2 of the table's page 1. A nonzero
// return from the host means nothing is stored yet, and the caller gets null.
count_state* state_of(void* site) {
  void** table = nullptr;
  uint32_t index = 0;
  if (qelmod::host_entry<qel::svc::find_call_site_storage, find_fn>()(site, 0, kKey, 14, &table,
                                                                      &index) == 0)
    return static_cast<count_state*>(reinterpret_cast<void**>(table[index >> 16])[index & 0xFFFF]);
  return nullptr;
}

// The callback takes no argument, so it asks for its state with a null site and leaves it to the
// host to tell which site is ending. The block is given back with the same size it was allocated
// with.
uint32_t countup_end() {
  ++g_end_calls;
  count_state* s = state_of(nullptr);
  qelmod::host_pool_free(s, sizeof *s);
  return 0;
}

// COUNTUP(out{1}, text): out{1} = calls at this call site, out{2} = the
// text's length; the function's value is the number of arguments. The text
// "fail" makes it return a failure, "error" log an ERROR and return 0.
uint32_t countup_call(qel::function_argument_block* b, double* result) {
  // Counted before anything can fail, so a test that expects zero proves that the call was refused
  // before it reached the function.
  ++g_calls;
  auto* s = static_cast<count_state*>(b->state);
  // The state is sought in three steps: the pointer kept in the argument block, then the host's
  // storage for this site, and only then a new one. Creating without the lookup would restart the
  // count whenever the block comes without its pointer.
  if (!s) {
    s = state_of(b->call_site);
    if (!s) {
      uint32_t index = 0;
      qelmod::host_entry<qel::svc::make_call_site_storage, make_fn>()(b->call_site, 1, kKey, 14,
                                                                      &index);
      s = static_cast<count_state*>(qelmod::host_pool_alloc(sizeof(count_state), 0x3006));
      s->calls = 0;
      qelmod::host_entry<qel::svc::store_call_site, store_fn>()(b->call_site, index, s);
      // Registered only where a state is created, which ties one callback to one state.
      // Registering on each call would run countup_end again for a state already freed.
      qelmod::host_at_step_end(&countup_end);
    }
    b->state = s;
  }
  s->calls += 1;
  auto* out = static_cast<double*>(b->args[0].value);
  out[0] = s->calls;
  // The second cell is written only when a text is given. With countup(b{1}) it keeps what it had,
  // which is why b2 prints as missing in the call-site test.
  if (b->count > 1) {
    auto* t = static_cast<qel::char_argument*>(b->args[1].value);
    out[1] = t->length;
    std::string text(t->text, t->length);
    if (text == "fail") return qel::kRcFailure;
    // Execution goes on after the message and the function returns 0, so the step can learn of
    // this failure only from the logged ERROR, not from the return code.
    if (text == "error") qelmod::host_message(qel::message_id{842, 123}, "X", "Y");
  }
  *result = b->count;
  return 0;
}

// The module's single entry answers by kind: 1 gives the names it offers, 2 the matching
// callbacks, and the signature kind the argument rules. The name COUNTUP and callbacks[0] belong
// together, as the registration counts one function. Other kinds get null.
void* countup_entry(int32_t kind) {
  qel::pool* p = qelmod::host_word<qel::pool*>(qel::kWordFunctionPool);
  if (kind == 1) {
    auto* r = static_cast<qel::function_registration*>(p->ops->alloc(p, 16, 0x2006));
    r->count = 1;
    r->name = "COUNTUP";
    return r;
  }
  if (kind == 2) {
    auto* r = static_cast<qel::function_implementation*>(p->ops->alloc(p, 16, 0x2006));
    r->callbacks[0] = reinterpret_cast<void*>(&countup_call);
    return r;
  }
  // COUNTUP(out: 2 cells, [text]).
  static const char* const names[2] = {"counts", "text"};
  // These numbers drive the refusals tested below: the output needs room for 2 cells, and the
  // signature's 1 and 2 are the least and the most arguments. They are static because the host is
  // handed a pointer to them.
  static const qel::function_parameter params[2] = {{qel::kArgOutput, 2, 0, 0},
                                                    {qel::kArgText, 0, 0, 0}};
  static const qel::function_signature signature = {1, 2, names, params};
  if (kind == qel::kFunctionSignatureKind) return const_cast<qel::function_signature*>(&signature);
  return nullptr;
}

// The record's name field holds the eight letters of "countupm" with no terminator, the same name
// under which SetUp registers the module.
qel::module_entry_record g_record = {0,
                                     0xFFFF,
                                     0x400,
                                     0x400,
                                     {'c', 'o', 'u', 'n', 't', 'u', 'p', 'm'},
                                     {},
                                     reinterpret_cast<void*>(&countup_entry),
                                     1,
                                     9683,
                                     0x00020529,
                                     15,
                                     reinterpret_cast<void*>(&qelmod::image_hook_default1),
                                     reinterpret_cast<void*>(&qelmod::host_default_hook2),
                                     reinterpret_cast<void*>(&qelmod::image_hook_default3),
                                     3,
                                     0};
// The entry list holds the one record and ends with a null pointer. countup_main points entries at
// it.
qel::image_information g_image = {"QEL_Image_Information=",
                                  qel::kImageMagic,
                                  8,
                                  "9.02",
                                  "9.02M0P000000",
                                  "Jan 01 2000",
                                  nullptr,
                                  "test",
                                  "001",
                                  {&g_record, nullptr}};

// Entries has to be set before binding_main, which receives the image. Setting it again on a later
// load does no harm, since the address is the same.
qel::image_information* countup_main(uint64_t* vector, void* context) {
  g_image.entries = g_image.entry_list;
  return qelmod::binding_main(vector, context, &g_image);
}

// Each test starts with a fresh folder and session, COUNTUP mapped to the in-process module, and
// WORK.IN with three rows: (1, ab), (2, hello) and (3, empty text). The empty text covers length 0
// and a blank character value.
struct row_step : ::testing::Test {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;
  void SetUp() override {
    qel::register_builtin_module("countupm", &countup_main);
    qel::map_function("COUNTUP", "countupm");
    std::string f = dir.write("in.csv", "id,t\n1,ab\n2,hello\n3,\n");
    std::string err;
    ASSERT_TRUE(qel::import_csv(s, f, qeltest::ds("work.in"), "", &err)) << err;
    g_end_calls = 0;
    g_calls = 0;
  }
  // Reads a data set back as text, with the variable names as the first row. A data set that
  // cannot be opened gives an empty result, while one without rows still gives its header, so
  // empty() in the tests means that no data set was left.
  std::vector<std::vector<std::string>> cells(const char* name) {
    std::string err;
    auto r = s.store.open_read(qeltest::ds(name), &err);
    std::vector<std::vector<std::string>> out;
    if (!r) return out;
    std::vector<std::string> head;
    for (const auto& v : r->vars()) head.push_back(v.name);
    out.push_back(head);
    while (r->next()) {
      std::vector<std::string> row;
      for (size_t i = 0; i < r->vars().size(); ++i) {
        // Type 2 is a character variable. Numbers are cut to whole ones, so 3.14159 would show as
        // "3"; the tests compare whole values only.
        if (r->vars()[i].type == 2)
          row.emplace_back(r->raw_text(i));
        else
          row.push_back(r->is_missing(i) ? "." : std::to_string(static_cast<long>(r->number(i))));
      }
      out.push_back(row);
    }
    return out;
  }
};

// The loop fills t with 1, 2, 3, so c is 3 and, through the included b{1} = c, v1 is 3 as well.
// The temporary array t shares its name with the input's text variable t, and the output must
// still show that variable's own values. The included text also brings its own RUN.
TEST_F(row_step, AssignmentsArraysLoopsAndInclude) {
  std::string inc = dir.write("inc.qel", "* a comment;\n b{1} = c; drop i;\nrun;\n");
  ASSERT_EQ(
      qel::run_job_text(s,
                        "data work.o; set work.in; array t[3] _temporary_; array b[2] v1-v2;"
                        " do i = 1 to dim(t); t{i} = i; end; c = t{3}; s = \"it\"\"s\"; b{2} = .;"
                        " %include \"" +
                            inc + "\"; run;"),
      0)
      << s.all_lines();
  EXPECT_EQ(cells("work.o"),
            (std::vector<std::vector<std::string>>{{"id", "t", "v1", "v2", "c", "s"},
                                                   {"1", "ab", "3", ".", "3", "it\"s"},
                                                   {"2", "hello", "3", ".", "3", "it\"s"},
                                                   {"3", "", "3", ".", "3", "it\"s"}}));
}

// SET takes the data-set options of the procedures, and _N_ counts the
// step's rows from 1 (after FIRSTOBS=) without being written.
TEST_F(row_step, SetTakesDataSetOptionsAndNCountsTheRows) {
  // OBS= is the number of the last row, not a count: firstobs=2 obs=2 gives row 2 alone, with _n_
  // = 1. KEEP= uses the names before RENAME=, so keep=id rename=(id=k) gives k.
  struct set_case {
    const char* set;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"set work.in;", {{"id", "t", "doc"}, {"1", "ab", "1"}, {"2", "hello", "2"}, {"3", "", "3"}}},
      {"set work.in(obs=2);", {{"id", "t", "doc"}, {"1", "ab", "1"}, {"2", "hello", "2"}}},
      {"set work.in(firstobs=2 obs=2);", {{"id", "t", "doc"}, {"2", "hello", "1"}}},
      {"set work.in(FIRSTOBS=3);", {{"id", "t", "doc"}, {"3", "", "1"}}},
      {"set work.in(obs=0);", {{"id", "t", "doc"}}},
      {"set work.in(keep=t);", {{"t", "doc"}, {"ab", "1"}, {"hello", "2"}, {"", "3"}}},
      {"set work.in(drop=t obs=1);", {{"id", "doc"}, {"1", "1"}}},
      {"set work.in(rename=(id=ident t=text) firstobs=3);",
       {{"ident", "text", "doc"}, {"3", "", "1"}}},
      {"set work.in(keep=id rename=(id=k));", {{"k", "doc"}, {"1", "1"}, {"2", "2"}, {"3", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    // The log is cleared for each case so that the lines printed on a failure, and the messages
    // searched for further down, come from this case alone.
    s.log.clear();
    ASSERT_EQ(qel::run_job_text(s, std::string("data work.o; ") + c.set + " doc = _n_; run;"), 0)
        << s.all_lines();
    EXPECT_EQ(cells("work.o"), c.rows);
  }
  // Options that are not taken, or name no variable, stop the step.
  const char* wrong[][2] = {
      {"set work.in(keep=nosuch);", "The data set option KEEP=nosuch is not known"},
      {"set work.in(obs=-1);", "The data set option OBS= is not known"},
      {"set work.in(firstobs=0);", "The data set option FIRSTOBS= is not known"},
      {"set work.in(where=1);", "The data set option WHERE is not known"},
      {"set work.in(obs=2;", "not closed"},
      {"set work.in(obs=2) work.in;", "SET has more than one data set"},
      {"set work.nosuch(obs=2);", "The data set WORK.NOSUCH does not exist."},
  };
  for (const auto& w : wrong) {
    SCOPED_TRACE(w[0]);
    s.log.clear();
    std::string err;
    // The cases above left a WORK.O behind. Without the drop, the check for an empty result would
    // find that old data set.
    s.store.drop(qeltest::ds("work.o"), &err);
    EXPECT_GT(qel::run_job_text(s, std::string("data work.o; ") + w[0] + " doc = _n_; run;"), 0);
    EXPECT_TRUE(s.has_line(w[1])) << s.all_lines();
    EXPECT_TRUE(cells("work.o").empty());
  }
}

// Each job has one mistake, found while reading the step or, like a{3} of a two-cell array, in its
// subscripts. The job must return more than 0, log the message and leave no WORK.O.
TEST_F(row_step, ErrorsStopTheStep) {
  struct error_case {
    const char* job;
    const char* message;
  } cases[] = {
      {"data work.o; x = 1; run;", "needs a SET statement"},
      {"data work.o; set work.in; x = nosuch(1); run;", "function NOSUCH is not known"},
      {"data work.o; set work.in; array a[3] v1-v2; run;", "does not match its size"},
      {"data work.o; set work.in; end; run;", "END without DO"},
      {"data work.o; set work.in; do i = 1 to 2; x = i; run;", "a DO has no END"},
      {"data work.o; set work.in; array a[2] _temporary_; a{3} = 1; run;", "out of range"},
      {"data work.o; set work.in; t = 1; run;", "cannot take a value of the other type"},
      {"data work.o; set work.in; %include \"/nonexistent/x.qel\"; run;", "cannot be read"},
      // A directory opens but cannot be read: an error, not an empty file.
      {"data work.o; set work.in; %include \"/tmp\"; run;", "cannot be read"},
      // Array variable lists are bounded: these numbers would never end.
      {"data work.o; set work.in; array a[4] x9223372036854775804-x99999999999999999999; run;",
       "end in a number of at most 9 digits"},
      {"data work.o; set work.in; array a[100001] _temporary_; run;",
       "must be a whole number from 1 to 100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    s.log.clear();
    EXPECT_GT(qel::run_job_text(s, c.job), 0);
    EXPECT_TRUE(s.has_line(c.message)) << s.all_lines();
    EXPECT_TRUE(cells("work.o").empty());
  }
}

// Three COUNTUP calls in the text make three sites, run on three rows. If sites 2 and 3 shared a
// state, b1 would read 2, 4, 6 instead of 1, 2, 3. The r columns show the argument counts, 2 and
// 1.
TEST_F(row_step, EachCallSiteHasItsOwnState) {
  ASSERT_EQ(qel::run_job_text(
                s,
                "data work.o; set work.in; array a[2] a1-a2; array b[2] b1-b2;"
                " r1 = countup(a{1}, t); r2 = countup(b{1}); r3 = countup(b{1}); drop t; run;"),
            0)
      << s.all_lines();
  // Site 1 counts rows and sees the text lengths; sites 2 and 3 write the
  // same array, so it shows site 3's count, which runs in step with site 2.
  EXPECT_EQ(cells("work.o"),
            (std::vector<std::vector<std::string>>{{"id", "a1", "a2", "b1", "b2", "r1", "r2", "r3"},
                                                   {"1", "1", "2", "1", ".", "2", "1", "1"},
                                                   {"2", "2", "5", "2", ".", "2", "1", "1"},
                                                   {"3", "3", "0", "3", ".", "2", "1", "1"}}));
  // One end-of-step call per call site; the states were freed by them.
  EXPECT_EQ(g_end_calls, 3);
  // Looks for a log line about pool blocks, which would mean that a state outlived the step.
  EXPECT_FALSE(s.has_line("pool blocks")) << s.all_lines();
  // A new step starts new states.
  ASSERT_EQ(
      qel::run_job_text(s, "data work.p; set work.in; array a[2] a1-a2; r = countup(a{1}); run;"),
      0);
  // Row 1, column 2 is a1, after id and t. A state carried over from the first job would make it
  // 4.
  EXPECT_EQ(cells("work.p")[1][2], "1");
}

TEST_F(row_step, WrongCallsStopTheStepBeforeTheFirstRow) {
  // COUNTUP declares an output of two cells and an optional text. Every
  // wrong call is refused before the function runs and leaves no output.
  struct wrong_call {
    // The job around each call sets x as a lone number and a and b as arrays of two cells. So x
    // has room for 1, a{2} has one cell left, and a{3} is past the end.
    const char* call;
    const char* message;
  } cases[] = {
      {"r = countup(x);", "argument 1 of COUNTUP (counts) has room for 1 number; COUNTUP writes 2"},
      {"r = countup(a{2});", "has room for 1 number; COUNTUP writes 2"},
      {"r = countup(a{3});", "subscript of the argument 1 of COUNTUP"},
      {"r = countup(1);", "must be a numeric variable or an array element"},
      {"r = countup(t);", "argument 1 of COUNTUP (counts) must be numeric"},
      {"r = countup(a{1}, 5);", "argument 2 of COUNTUP (text) must be a character value"},
      {"r = countup(a{1}, x);", "must be a character value; a number is given"},
      {"r = countup();", "COUNTUP takes 1 to 2 arguments; 0 are given"},
      {"r = countup(a{1}, t, t);", "3 are given"},
      {"r = countup(a{1}, countup(b{1}));", "must be a character value"},
      // Known at the first row only: the subscript is a variable.
      {"i = 2; r = countup(a{i});", "has room for 1 number; COUNTUP writes 2 (row 1)"},
      // Failures the function reports.
      {"r = countup(a{1}, \"fail\");", "the function COUNTUP failed (row 1)"},
      {"r = countup(a{1}, \"error\");", "the function COUNTUP failed (row 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    s.log.clear();
    // Reset per case, since the last two cases do reach the function and would spoil the count of
    // a case added after them.
    g_calls = 0;
    std::string job =
        "data work.o; set work.in; x = 3.14159; array a[2] a1-a2; array b[2] b1-b2; " +
        std::string(c.call) + " run;";
    EXPECT_GT(qel::run_job_text(s, job), 0);
    EXPECT_TRUE(s.has_line(c.message)) << s.all_lines();
    EXPECT_TRUE(s.has_line("(line 1, DATA")) << s.all_lines();
    EXPECT_TRUE(cells("work.o").empty());
    // Only the messages with "failed" come from calls that ran. The case with a variable subscript
    // names row 1 too, yet it must be refused before the call, so it is held to zero calls.
    if (std::string(c.message).find("failed") == std::string::npos) {
      EXPECT_EQ(g_calls, 0);
    }
  }
  // An element with two cells left to the end of its array is room enough.
  ASSERT_EQ(qel::run_job_text(s,
                              "data work.o; set work.in; array a[3] a1-a3; r = countup(a{2});"
                              " a3 = 5; run;"),
            0)
      << s.all_lines();
  // From a{2} two cells remain, a2 and a3, which meets the declared size. With one argument
  // COUNTUP writes only a2 = 1; a1 stays missing, a3 takes the 5 assigned afterwards, and r is 1.
  EXPECT_EQ(cells("work.o")[1], (std::vector<std::string>{"1", "ab", ".", "1", "5", "1"}));
}

// The first assignment, "abc", fixes the length of s at three bytes; the second is longer and has
// to be cut.
TEST_F(row_step, CharacterValuesAreCutOnCharacterBoundaries) {
  // "ééé" in a variable of three bytes keeps one whole character in UTF-8
  // and three bytes in Latin-1, where every byte is a character.
  ASSERT_EQ(qel::run_job_text(s,
                              "data work.o; set work.in; s = \"abc\"; s = \"\xC3\xA9\xC3\xA9\";"
                              " drop id t; run;"),
            0)
      << s.all_lines();
  // The value has four bytes, two per character. A cut at three would split the second character,
  // so two bytes are left.
  EXPECT_EQ(cells("work.o")[1], (std::vector<std::string>{"\xC3\xA9"}));
  ASSERT_EQ(qel::run_job_text(s,
                              "options encoding=latin1; data work.o; set work.in; s = \"abc\";"
                              " s = \"\xE9\xE9\xE9\xE9\"; drop id t; run;"),
            0)
      << s.all_lines();
  // Here four one-byte characters are cut to three, filling the variable.
  EXPECT_EQ(cells("work.o")[1], (std::vector<std::string>{"\xE9\xE9\xE9"}));
}

}  // namespace
