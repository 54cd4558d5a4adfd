// PLI storage: the predefined registry, call values, class layout, program
// building, and the program and symbol-table file forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mvliti/pli_c_predef.h"
#include "mvliti/pli_program.h"
#include "mvliti/pli_sytb.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/regex_matcher.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Releasing through free_pli_program lets a failed ASSERT, which returns from the test at once,
// still free the program.
struct program_deleter {
  void operator()(pli_program* p) const { free_pli_program(p, 0); }
};
using program_own = std::unique_ptr<pli_program, program_deleter>;

// The write result is checked inside the lambda with EXPECT, so a failed write marks the test as
// failed but still returns whatever bytes came out. Comparing two of these strings is how the
// tests below decide that a program survived writing and reading.
std::string program_bytes(const pli_program* p) {
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_pli_program(f, p), 1); });
}

std::string table_bytes(const pli_sytb* t) {
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_pli_symbol_table(f, t), 1); });
}

// Ignores its three pointers, which is why the calls in these tests can pass null for them. It
// serves as constructor and method alike; an argument of 41 gives 42.
int64_t add_one(int32_t v, void*, void*, void*) { return v + 1; }

}  // namespace

TEST(PliRegistry, FreshRegistryAndCalls) {
  pli_c_predef* r = get_pli_c_predef();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(get_pli_c_predef(), r);
  // The get above has already created the registry, so a further initialization has nothing to do
  // and reports 0.
  EXPECT_EQ(init_pli_c_predef(), 0);
  // Holds while no test registers a class in the process-wide registry. SymbolOperationEdgeCases
  // relies on it too: it expects the first class of a program to get type id 2, just after
  // registry ids 0 and 1.
  EXPECT_EQ(r->type_count, 2u);
  EXPECT_EQ(r->class_count, 0u);
  int32_t size = 0;
  uint32_t klass = 0;
  EXPECT_EQ(find_type_pli_c_predef(&size, &klass, "int", r), 1u);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(klass, MV_NONE);
  EXPECT_EQ(find_type_pli_c_predef(&size, &klass, "float", r), MV_NONE);
  // Calls check the index: nothing is stored anywhere in this registry.
  EXPECT_EQ(call_function_pli_c_predef(0, 1, nullptr, nullptr, r, nullptr), 0);
  EXPECT_EQ(call_function_pli_c_predef(MV_NONE, 1, nullptr, nullptr, r, nullptr), 0);
  vizev_testing::recording_handler rec;
  // "int" is a type but not a class, so it cannot take methods: the call returns 0 and reports an
  // error. The recorder has to exist before this call to catch the message.
  EXPECT_EQ(add_class_method_pli_c_predef(r, "int", "twice", add_one, "int", 0, nullptr), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Non existing class int"));
}

// Created once however many threads ask for it first.
TEST(PliRegistry, CreatedOnceUnderConcurrentFirstUse) {
  // Drops the registry that an earlier test may have created, so that the threads below really
  // race for the first creation. Pointers obtained before this call must not be used afterwards.
  free_pli_c_predef();
  // Sized before the threads start and not resized while they run, so a thread can write its own
  // slot without a lock. The index is captured by value because the loop variable goes on
  // changing.
  std::vector<pli_c_predef*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = get_pli_c_predef(); });
  // The slots may be read only after the joins, which order the writes of the threads before the
  // checks.
  for (std::thread& t : threads) t.join();
  for (pli_c_predef* r : seen) EXPECT_EQ(r, seen[0]);
  EXPECT_EQ(seen[0]->type_count, 2u);
}

TEST(PliRegistry, RegistrationOnAPrivateRegistry) {
  // A registry of the same shape as the process-wide one, for registrations
  // that must not change the id spaces of other tests.
  pli_c_predef r;
  // Ids 0 and 1 are taken by hand here: class_of_type has one entry per type id, and MV_NONE marks
  // a type without a class. The next registered class therefore gets type id 2.
  r.basic_types["int"] = 1;
  r.class_of_type = {MV_NONE, MV_NONE};
  EXPECT_EQ(r.fact_type_id, 0);
  ASSERT_EQ(add_class_pli_c_predef(&r, "pli_fact", add_one), 1);
  // A duplicate class is refused with 0 and leaves fact_type_id at the 2 set by the first
  // registration of "pli_fact".
  EXPECT_EQ(add_class_pli_c_predef(&r, "pli_fact", add_one), 0);
  EXPECT_EQ(r.fact_type_id, 2);
  // The constructor is stored as an ordinary function named "__init__" plus the class name, so a
  // lookup by that name must give the same id. Its result is the class type, 2, with size 8, and
  // it takes no arguments. Null is accepted for the two argument lists.
  const uint32_t ctor = constructor_of_class_pli_c_predef("pli_fact", &r);
  uint32_t result_type = 0, n = 0;
  int32_t result_size = 0;
  EXPECT_EQ(find_function_pli_c_predef("__init__pli_fact", &result_type, &result_size, &n, nullptr,
                                       nullptr, &r),
            ctor);
  EXPECT_EQ(result_type, 2u);
  EXPECT_EQ(result_size, 8);
  EXPECT_EQ(n, 0u);
  const char* args[] = {"int", "pli_fact"};
  ASSERT_EQ(add_class_method_pli_c_predef(&r, "pli_fact", "get", add_one, "int", 2, args), 1);
  d_int_own sizes(new_d_int(4)), types(new_d_int(4));
  // A method is found under "class.method". Its count is 3 for two declared arguments because the
  // object itself comes first: types[0] is 2, the class, followed by the int of size 4 and the
  // pli_fact of size 8.
  const uint32_t m = find_function_pli_c_predef("pli_fact.get", &result_type, &result_size, &n,
                                                sizes.get(), types.get(), &r);
  ASSERT_NE(m, MV_NONE);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(get_d_int(types.get(), 0), 2);
  EXPECT_EQ(get_d_int(sizes.get(), 1), 4);
  EXPECT_EQ(get_d_int(sizes.get(), 2), 8);
  EXPECT_EQ(call_function_pli_c_predef(m, 41, nullptr, nullptr, &r, nullptr), 42);
}

TEST(PliValues, ArgumentListOffsets) {
  pli_arg_list* list = new_pli_arg_list();
  const char six[6] = {'a', 'b', 'c', 'd', 'e', 0};
  int32_t four = 7;
  // The address of the list is just a handy non-null pointer value; it is compared later and not
  // followed.
  void* eight = list;
  add_pli_arg_list(list, 4, &four);
  add_pli_arg_list(list, 8, &eight);
  add_pli_arg_list(list, 6, six);
  uint32_t length = 0;
  const uint8_t* v2 = get_pli_arg_list(list, &length, 2);
  ASSERT_NE(v2, nullptr);
  // Values are packed with no padding: 4 bytes at 0, 8 bytes at 4, 6 bytes at 12, which makes a
  // total of 18. The pointer at offset 4 is thus not aligned to 8.
  EXPECT_EQ(list->offsets[2], 12u);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(list->total, 18u);
  EXPECT_EQ(std::memcmp(v2, six, 6), 0);
  EXPECT_EQ(get_int_pli_arg_list(list, 0), 7);
  EXPECT_EQ(get_pointer_pli_arg_list(list, 1), eight);
  // Index 3 is one past the last value, and the lookup answers null instead of reading beyond the
  // offsets.
  EXPECT_EQ(get_pli_arg_list(list, &length, 3), nullptr);
  EXPECT_EQ(get_pointer_pli_arg_list(list, 0), nullptr);  // too short for a pointer
  // Clearing must reset the running total as well as the values, or the next value would start at
  // 18 instead of 0.
  clear_pli_arg_list(list);
  add_pli_arg_list(list, 4, &four);
  EXPECT_EQ(list->offsets[0], 0u);
  free_pli_arg_list(list, 0);
}

TEST(PliProgram, ClassLayoutMarkRollbackAndNames) {
  program_own p(new_pli_program());
  uint32_t plain = 0;
  ASSERT_EQ(add_class_pli_program(&plain, p.get(), 0, "Plain"), 1);
  const uint32_t opaque = add_opaque_class_pli_program(p.get(), "Opaque");
  ASSERT_NE(opaque, MV_NONE);
  struct member {
    bool array;
    int32_t size, count, offset_plain, size_after_plain;
  };
  // Members are laid out back to back without alignment: the 8-byte member starts at 4 and ends at
  // 12, and the array adds 3 * 4 = 12 bytes, ending at 24.
  const member members[] = {{false, 4, 1, 0, 4}, {false, 8, 1, 4, 12}, {true, 4, 3, 12, 24}};
  int k = 0;
  for (const member& m : members) {
    const std::string name = "m" + std::to_string(k++);
    for (uint32_t id : {plain, opaque}) {
      // Starts at -1 so that the 0 expected for the opaque class can only come from the call.
      int32_t offset = -1;
      const int32_t dims[] = {3};
      const int ok = m.array
                         ? add_array_member_pli_program(&offset, p.get(), id, 1, m.size, m.count, 1,
                                                        dims, name.c_str())
                         : add_member_pli_program(&offset, p.get(), id, name.c_str(), 1, m.size);
      ASSERT_EQ(ok, 1);
      // The opaque class reports its (unchanged) size as the offset.
      EXPECT_EQ(offset, id == plain ? m.offset_plain : 0);
    }
    EXPECT_EQ(class_size_pli_program(plain, p.get()), static_cast<uint32_t>(m.size_after_plain));
    EXPECT_EQ(class_size_pli_program(opaque, p.get()), 0u);
  }
  // A repeated member name is refused, and the size stays 24, as the check after finalizing
  // confirms. The offset output may be null.
  EXPECT_EQ(add_member_pli_program(nullptr, p.get(), plain, "m0", 1, 4), 0);
  uint32_t position = 0;
  int32_t type = 0, size = 0, offset = 0;
  EXPECT_EQ(find_member_pli_program(&position, &type, &size, &offset, "m1", plain, p.get()), 1);
  EXPECT_EQ(offset, 4);
  // The opaque class accepted "m1" above with result 1, yet a lookup does not find it there.
  EXPECT_EQ(find_member_pli_program(&position, &type, &size, &offset, "m1", opaque, p.get()), 0);
  // One name space for all symbol kinds.
  EXPECT_EQ(add_simple_variable_pli_program(p.get(), "Plain", 1, 2, 3), 0);
  EXPECT_EQ(add_function_pli_program(nullptr, p.get(), 0, "Plain", 0, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(find_class_pli_program("Plain", nullptr, p.get()), plain);

  // Mark and rollback restore the lengths; later appends overwrite.
  add_instruction_pli_program(p.get(), 1, 1, 1, 1, 1, 1, 1);
  add_data_pli_program(p.get(), "ab", 2);
  // At the mark there are 7 code words, one instruction being seven words, and 2 data bytes. The
  // rollback must return to exactly these counts.
  mark_pli_program(p.get());
  add_instruction_pli_program(p.get(), 2, 2, 2, 2, 2, 2, 2);
  add_data_pli_program(p.get(), "cd", 2);
  rollback_pli_program(p.get());
  EXPECT_EQ(code_count_pli_program(p.get()), 7u);
  EXPECT_EQ(data_count_pli_program(p.get()), 2u);
  // Lands at index 7, the place of the first rolled-back word, so code[7] is 9 and not 2. The
  // temporary vector lives until the end of the full expression, long enough for the call to read
  // it.
  add_code_pli_program(p.get(), 1, std::vector<int32_t>{9}.data());
  uint32_t count = 0;
  const int32_t* code = code_pli_program(p.get(), &count);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(code[7], 9);
  EXPECT_EQ(add_name_pli_program(p.get(), "main"), 1);
  EXPECT_EQ(add_name_pli_program(p.get(), "main"), 0);
  EXPECT_EQ(name_count_pli_program(p.get()), 0u);  // building

  // Finalizing twice is allowed and gives 1 both times. From here on names become readable,
  // appending code is refused with 0, and class and member lookups must give the same answers as
  // while building.
  ASSERT_EQ(finalize_pli_program(p.get()), 1);
  EXPECT_EQ(finalize_pli_program(p.get()), 1);
  EXPECT_EQ(name_count_pli_program(p.get()), 1u);
  EXPECT_STREQ(first_name_pli_program(0, p.get()), "main");
  EXPECT_EQ(first_name_pli_program(1, p.get()), nullptr);
  EXPECT_EQ(add_instruction_pli_program(p.get(), 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(class_size_by_name_pli_program(p.get(), "Plain"), 24u);
  EXPECT_EQ(find_member_pli_program(&position, &type, &size, &offset, "m1", plain, p.get()), 1);
  EXPECT_EQ(offset, 4);
}

// The table holds floor(c / 7) entries: for c = 706 that is 100 entries
// (400 bytes), which is what is copied, written and read.
TEST(PliProgram, InstructionTableOfCodeNotAMultipleOfSeven) {
  // 0 and 6 words give no entries, 10 gives one with 3 words left over, and 706 gives 100 with 6
  // left over.
  for (uint32_t c : {0u, 6u, 10u, 706u}) {
    program_own p(new_pli_program());
    std::vector<int32_t> words(c);
    for (uint32_t i = 0; i < c; ++i) words[i] = static_cast<int32_t>(i);
    // The code has to be added first, since the accepted table length is derived from the code
    // count.
    add_code_pli_program(p.get(), c, words.data());
    std::vector<int32_t> table(c / 7);
    // Entries start at 1000 while code words stay below 706, so a table read from the wrong place
    // in the file cannot match by chance.
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = static_cast<int32_t>(1000 + i);
    ASSERT_EQ(set_instruction_table_pli_program(p.get(), static_cast<uint32_t>(table.size()),
                                                table.data()),
              1);
    // One entry too many is refused and the table set before stays in place. The vector holds just
    // c / 7 entries, so the count has to be rejected before the data is read.
    EXPECT_EQ(set_instruction_table_pli_program(p.get(), c / 7 + 1, table.data()), 0);
    finalize_pli_program(p.get());
    EXPECT_EQ(p->instruction_table, table);
    const std::string bytes = program_bytes(p.get());
    // type, version, names 0, data 0, code count, code, table, symbol table.
    EXPECT_EQ(load_u32(bytes.data() + 16), c);
    // Five 4-byte fields come before the code, hence 20. For c = 706 the table starts at 20 + 2824
    // = 2844 and the symbol table at 2844 + 400 = 3244.
    const size_t table_at = 20 + 4 * size_t{c};
    for (uint32_t i = 0; i < table.size(); ++i)
      EXPECT_EQ(static_cast<int32_t>(load_u32(bytes.data() + table_at + 4 * i)), table[i]);
    EXPECT_EQ(load_u32(bytes.data() + table_at + 4 * table.size()), PLI_SYTB_TYPE);
    program_own back(stream_bytes::read_back(bytes, read_pli_program));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->instruction_table, table);
    EXPECT_EQ(back->code, words);
    EXPECT_EQ(program_bytes(back.get()), bytes);
  }
}

// An empty table: type, version, N = 0, an empty name index, then the counts
// with their (empty) per-symbol arrays; T = 2 gives two type entries.
TEST(PliSymbolTable, EmptyTableWritesTwoTypeEntries) {
  pli_dyn_sytb* d = new_pli_dyn_sytb();
  // The static table is a separate object: builder and table are both freed at the end.
  pli_sytb* t = pli_dyn_sytb_to_static(d);
  const std::string bytes = table_bytes(t);
  EXPECT_EQ(load_u32(bytes.data()), PLI_SYTB_TYPE);
  EXPECT_EQ(load_u32(bytes.data() + 8), 0u);
  // After the name index: O, V1, V2, F, C, T, two type entries, L, A, R.
  const std::string tail = bytes.substr(bytes.size() - 4 * 11);
  const uint32_t expected[] = {0, 0, 0, 0, 0, 2, MV_NONE, MV_NONE, 0, 0, 0};
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(load_u32(tail.data() + 4 * i), expected[i]) << i;
  pli_sytb* back = stream_bytes::read_back(bytes, read_pli_symbol_table);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nb_types, 2u);
  EXPECT_EQ(table_bytes(back), bytes);
  free_pli_sytb(back);
  free_pli_sytb(t);
  free_pli_dyn_sytb(d);
}

// Stored compiled-pattern bytes are skipped, never used: the texts are
// compiled again and the capture sizes come from the compiled patterns.
TEST(PliSymbolTable, PatternsAreCompiledFromTheirTexts) {
  program_own p(liti_fixture::small_program());
  const std::string bytes = table_bytes(p->symbols);
  // Field 51 as the writer puts it: a size of 0 for the one pattern. Replace
  // it by five bytes of junk, as an old file would hold them.
  const std::string sizes = std::string("\x00\x00\x00\x00", 4);
  const uint32_t capture_size = 6;
  std::string with_capture(reinterpret_cast<const char*>(&capture_size), 4);
  // Four zero bytes alone can occur in many places, so the search takes the size together with the
  // capture size after it, eight bytes, and picks the last match.
  const size_t at = bytes.rfind(sizes + with_capture);
  ASSERT_NE(at, std::string::npos);
  std::string old = bytes;
  // The explicit length 9 keeps the zero bytes of the literal: a 4-byte size of 5, then the five
  // bytes of junk. The record grows by 5 bytes.
  old.replace(at, 4, std::string("\x05\x00\x00\x00junk!", 9));
  pli_sytb* back = stream_bytes::read_back(old, read_pli_symbol_table);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->nb_patterns, 1u);
  regex_matcher* m = pattern_pli_sytb(back, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(regex_exec(m, nullptr, "say Hello", 9), 2);  // the match and its group
  EXPECT_EQ(capture_size_pli_sytb(back, 0), 6u);
  EXPECT_EQ(get_regex_id_pli_sytb(back, "([A-Z])[a-z]+"), 0u);
  EXPECT_EQ(table_bytes(back), bytes);  // written back without the junk
  free_pli_sytb(back);
  // Cut anywhere, the record is refused.
  vizev_testing::recording_handler rec;
  // The step grows with n: lengths 0 to 10 are tried one by one, then 12, 14 and so on. The full
  // length is excluded, as it would be read successfully.
  for (size_t n = 0; n < bytes.size(); n += 1 + n / 10)
    EXPECT_EQ(stream_bytes::read_back(bytes.substr(0, n), read_pli_symbol_table), nullptr) << n;
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type (70134701)\n"));
}

TEST(PliProgram, RoundTripOfAClassAndAPattern) {
  program_own p(liti_fixture::small_program());
  const std::string bytes = program_bytes(p.get());
  program_own back(stream_bytes::read_back(bytes, read_pli_program));
  ASSERT_TRUE(back);
  EXPECT_EQ(program_bytes(back.get()), bytes);
  EXPECT_STREQ(first_name_pli_program(0, back.get()), "main");
  EXPECT_STREQ(second_name_pli_program(0, back.get()), "main");
  // The length 5 takes in the terminating zero, which is part of the stored data.
  EXPECT_EQ(back->data, std::string("data", 5));
  EXPECT_EQ(instruction_table_entry_pli_program(back.get(), 0), 42);
  EXPECT_EQ(class_size_by_name_pli_program(back.get(), "Person"), 12u);
  // A value the lookup would not produce here, so the 0 below shows that the flag was written.
  uint8_t flag = 9;
  EXPECT_EQ(find_class_pli_program("Person", &flag, back.get()), 0u);
  EXPECT_EQ(flag, 0);
  vizev_testing::recording_handler rec;
  for (size_t n = 0; n < bytes.size(); n += 1 + n / 10)
    EXPECT_EQ(stream_bytes::read_back(bytes.substr(0, n), read_pli_program), nullptr) << n;
}

TEST(PliProgram, SymbolOperationEdgeCases) {
  program_own p(new_pli_program());
  // One name space: only the first registration under a name succeeds.
  EXPECT_EQ(add_variable_pli_program(p.get(), 0, "x", 1, 2, 3, 4, 0, nullptr), 1);
  EXPECT_EQ(add_function_pli_program(nullptr, p.get(), 0, "x", 0, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(add_class_pli_program(nullptr, p.get(), 0, "x"), 0);
  EXPECT_EQ(add_object_pli_program(p.get(), "x", "t", nullptr), 0);
  uint32_t f = 0;
  // Declaring reserves the name and the id; the definition below fills in the rest through that
  // id, and lookups by name then return it.
  ASSERT_EQ(declare_function_pli_program(&f, p.get(), 1, "g"), 1);
  d_int_own args(new_d_int(4));
  set_d_int(args.get(), 0, 5);
  EXPECT_EQ(define_function_pli_program(p.get(), f, 7, 6, 1, args.get(), args.get()), 1);
  uint32_t klass = 0;
  ASSERT_EQ(add_class_pli_program(&klass, p.get(), 0, "C"), 1);
  uint8_t flag = 9;
  // Sharing one name space does not mix the kinds: a class lookup of the function "g" finds
  // nothing, nor does a function lookup of the class "C".
  EXPECT_EQ(find_class_pli_program("g", &flag, p.get()), MV_NONE);
  int32_t v1, v2, v3, v4;
  uint32_t n = 0;
  EXPECT_EQ(
      find_function_pli_program(&v4, &v3, &v2, &v1, &flag, &n, nullptr, nullptr, "C", p.get()),
      MV_NONE);
  EXPECT_EQ(
      find_function_pli_program(&v4, &v3, &v2, &v1, &flag, &n, nullptr, nullptr, "g", p.get()), f);
  EXPECT_EQ(v2, 7);
  EXPECT_EQ(n, 1u);
  // Types: a registry type has no program class and leaves the flag alone.
  flag = 9;
  EXPECT_EQ(class_of_type_pli_program(1, &flag, p.get()), MV_NONE);
  EXPECT_EQ(flag, 9);
  // Class types are numbered after the two registry types, so the first class gets 2.
  // class_of_type_pli_program is the inverse and must lead back to the class.
  const uint32_t type = type_of_class_pli_program(klass, &flag, p.get());
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(class_of_type_pli_program(type, &flag, p.get()), klass);
  int32_t size = 0;
  uint32_t id = 0;
  EXPECT_EQ(resolve_type_pli_program(&size, &id, &flag, "int", p.get()), 1u);
  // The size is 8 although "C" has no members: a value of a class type has its own size,
  // independent of the class layout.
  EXPECT_EQ(resolve_type_pli_program(&size, &id, &flag, "C", p.get()), type);
  EXPECT_EQ(size, 8);
  // Scope: a name once until the scope is reset.
  EXPECT_EQ(add_scope_entry_pli_program(p.get(), "i", 4, 0, 0, 0, nullptr, nullptr), 4u);
  // The refusal leaves the first entry alone; a successful add returns the id passed in, 4 before
  // the reset and 5 after it.
  EXPECT_EQ(add_scope_entry_pli_program(p.get(), "i", 5, 0, 0, 0, nullptr, nullptr), MV_NONE);
  reset_scope_pli_program(p.get());
  EXPECT_EQ(find_scope_entry_pli_program(p.get(), "i"), MV_NONE);
  EXPECT_EQ(add_scope_entry_pli_program(p.get(), "i", 5, 0, 0, 0, nullptr, nullptr), 5u);
  // Two patterns with one text: the finds give the later one.
  add_pattern_pli_dyn_sytb(p->builder->symbols, "a+", nullptr);
  // Equal texts are not merged: the patterns get ids 0 and 1, and the lookup gives 1. The
  // finalized table must choose the same one, or ids obtained while building would no longer agree
  // with it.
  add_pattern_pli_dyn_sytb(p->builder->symbols, "a+", nullptr);
  EXPECT_EQ(get_regex_id_pli_dyn_sytb(p->builder->symbols, "a+"), 1u);
  finalize_pli_program(p.get());
  EXPECT_EQ(get_regex_id_pli_sytb(p->symbols, "a+"), 1u);
  EXPECT_EQ(get_regex_id_pli_sytb(p->symbols, "b"), MV_NONE);
  EXPECT_EQ(class_of_type_pli_program(type, &flag, p.get()), klass);
}
