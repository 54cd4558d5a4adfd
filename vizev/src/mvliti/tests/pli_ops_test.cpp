// Symbol-table lookups of PLI programs by index and by class name, run-time
// class pointers, array members, named string lists, named objects, the last
// scope entry and captured pattern vectors, in both program states and after
// a round trip through the file form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvliti/pli_c_predef.h"
#include "mvliti/pli_program.h"
#include "mvliti/pli_sytb.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/regex_matcher.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Asks one symbol table the same questions while the program is being built, after finalizing, and
// after a write and read of its file form. building_program makes the fixed content and
// compiled_programs turns fresh copies of it into the two compiled states, so names, indexes and
// numbers agree across all three. The tests also pin down where the states differ: some lookups
// answer in one state only, and run-time pointers have to be bound again on a compiled program.
// Small tests at the end cover scope entries, capture vectors and the operations without effect.
struct program_deleter {
  void operator()(pli_program* p) const { free_pli_program(p, 0); }
};
using program_own = std::unique_ptr<pli_program, program_deleter>;
using strings_own = std::unique_ptr<d_strings, void (*)(d_strings*)>;

// The deleter is a plain function pointer, so a strings_own cannot be made without one; this
// helper supplies it.
strings_own new_strings() {
  return strings_own(new_d_strings(8), [](d_strings* s) { free_d_strings(s, 0); });
}

// Reads just the first n entries, n being the count a lookup reported, because a reused array can
// still hold values of an earlier call beyond it.
std::vector<int32_t> values(const d_int* d, uint32_t n) {
  std::vector<int32_t> out;
  for (uint32_t k = 0; k < n; ++k) out.push_back(get_d_int(d, k));
  return out;
}

std::vector<std::string> texts(const d_strings* s, uint32_t n) {
  std::vector<std::string> out;
  for (uint32_t k = 0; k < n; ++k) out.emplace_back(get_d_strings(nullptr, s, k));
  return out;
}

// Two functions, a laid-out class with two members, an array member and a
// base, an opaque class with an array member, two lists and two objects
// sharing one text.
int object_a = 1, object_b = 2;
// The order of the calls fixes the indexes the tests rely on: "f" is function 0, "Point" class 0,
// "colors" list 0, "oa" object 0. The checks are EXPECT and not ASSERT because a fatal assertion
// cannot be used in a function that returns a value.
pli_program* building_program() {
  pli_program* p = new_pli_program();
  const int32_t list1[] = {11, 12}, list2[] = {21, 22};
  uint32_t index = 0;
  // The 2 is the length of both lists. "g" below has length 0 and passes null for them.
  EXPECT_EQ(add_function_pli_program(&index, p, 3, "f", 101, 102, 2, list1, list2), 1);
  EXPECT_EQ(add_function_pli_program(&index, p, 0, "g", 201, 202, 0, nullptr, nullptr), 1);
  // The third and fourth values of "f" are set apart from the first two; function_info returns all
  // four together.
  EXPECT_EQ(set_function_values_pli_program(p, 0, 103, 104), 1);
  uint32_t point = 0;
  EXPECT_EQ(add_class_pli_program(&point, p, 0, "Point"), 1);
  int32_t offset = -1;
  EXPECT_EQ(add_member_pli_program(&offset, p, point, "a", 1, 4), 1);
  EXPECT_EQ(add_member_pli_program(&offset, p, point, "b", 1, 8), 1);
  const int32_t dims[] = {3, 1};
  // Members are laid out one after another without padding: "a" at 0 with 4 bytes, "b" at 4 with
  // 8, so "arr" starts at 12. Its 3 elements of 4 bytes, 3 by 1 in the dimensions, bring the class
  // to 24 bytes.
  EXPECT_EQ(add_array_member_pli_program(&offset, p, point, 1, 4, 3, 2, dims, "arr"), 1);
  EXPECT_EQ(offset, 12);
  EXPECT_EQ(add_base_pli_program(p, point, 7), 1);
  // An opaque class has no layout, yet takes the next class id and can still have array members.
  const uint32_t handle = add_opaque_class_pli_program(p, "Handle");
  EXPECT_EQ(handle, point + 1);
  const int32_t buf_dims[] = {16};
  EXPECT_EQ(add_array_member_pli_program(&offset, p, handle, 2, 1, 16, 1, buf_dims, "buf"), 1);
  strings_own colors = new_strings();
  add_d_strings(colors.get(), "red");
  add_d_strings(colors.get(), "green");
  add_d_strings(colors.get(), "blue");
  // The count of 2 takes "red" and "green" only; "blue" is there to show that strings past the
  // count are left out.
  EXPECT_EQ(add_list_pli_program(&index, p, "colors", 2, colors.get()), 1);
  EXPECT_EQ(add_list_entry_pli_program(&index, p, "empty"), 1);
  // Both objects have the text "alpha" but different pointers, so a test can tell which of them a
  // lookup found.
  EXPECT_EQ(add_object_pli_program(p, "oa", "alpha", &object_a), 1);
  EXPECT_EQ(add_object_pli_program(p, "ob", "alpha", &object_b), 1);
  return p;
}

// The compiled program, straight from finalizing and read back from its
// file form.
std::vector<program_own> compiled_programs() {
  std::vector<program_own> out;
  out.emplace_back(building_program());
  // Finalizing changes the program in place. That is why a new one is built here and the callers'
  // own building program stays as it was.
  finalize_pli_program(out[0].get());
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_pli_program(f, out[0].get()), 1); });
  out.emplace_back(stream_bytes::read_back(bytes, read_pli_program));
  EXPECT_TRUE(out[1]);
  return out;
}

}  // namespace

TEST(PliOps, FunctionsBySignatureAndIndex) {
  program_own p(building_program());
  int32_t v1 = 0, v2 = 0, v3 = 0, v4 = 0;
  uint32_t n = 0;
  uint8_t flag = 0;
  d_int_own l1(new_d_int(4)), l2(new_d_int(4));
  // The outputs come in reverse order, second value before first, so v1 receives 101 and v2
  // receives 102. function_info below likewise runs from v4 down to v1.
  EXPECT_EQ(find_function_signature_pli_program(&v2, &v1, &n, l1.get(), l2.get(), p.get(), "f"),
            0u);
  EXPECT_EQ(v1, 101);
  EXPECT_EQ(v2, 102);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(values(l1.get(), 2), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(values(l2.get(), 2), (std::vector<int32_t>{21, 22}));
  // Other kinds and absent names are not functions.
  for (const char* name : {"Point", "oa", "nothing"})
    EXPECT_EQ(find_function_signature_pli_program(&v2, &v1, &n, nullptr, nullptr, p.get(), name),
              MV_NONE)
        << name;

  struct state {
    const char* label;
    const pli_program* program;
  };
  std::vector<program_own> compiled = compiled_programs();
  // The table holds borrowed pointers; p and compiled own the programs and outlive the loop.
  for (const state& s : {state{"building", p.get()}, state{"compiled", compiled[0].get()},
                         state{"read back", compiled[1].get()}}) {
    SCOPED_TRACE(s.label);
    // Wipes the 11 left by the previous lookup, so that the list check below cannot pass on an old
    // value.
    set_d_int(l1.get(), 0, 0);
    ASSERT_EQ(
        function_info_pli_program(&v4, &v3, &v2, &v1, &flag, &n, l1.get(), l2.get(), 0, s.program),
        1);
    EXPECT_EQ((std::vector<int32_t>{v1, v2, v3, v4}), (std::vector<int32_t>{101, 102, 103, 104}));
    EXPECT_EQ(flag, 3);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(values(l1.get(), 2), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(values(l2.get(), 2), (std::vector<int32_t>{21, 22}));
    ASSERT_EQ(
        function_info_pli_program(&v4, &v3, &v2, &v1, &flag, &n, l1.get(), l2.get(), 1, s.program),
        1);
    EXPECT_EQ(v1, 201);
    EXPECT_EQ(n, 0u);
    // Functions are 0 and 1, so index 2 is the first one refused.
    EXPECT_EQ(
        function_info_pli_program(&v4, &v3, &v2, &v1, &flag, &n, l1.get(), l2.get(), 2, s.program),
        0);
  }
  // No signature lookup on a compiled program.
  EXPECT_EQ(
      find_function_signature_pli_program(&v2, &v1, &n, nullptr, nullptr, compiled[0].get(), "f"),
      MV_NONE);
}

TEST(PliOps, ClassesPointersAndArrayMembers) {
  program_own p(building_program());
  const uint32_t point = find_class_pli_program("Point", nullptr, p.get());
  const uint32_t handle = find_class_pli_program("Handle", nullptr, p.get());
  ASSERT_NE(point, MV_NONE);
  int marker = 0;
  // A class pointer is null until set, and setting it for one class leaves the other alone. The id
  // handle + 1 is just past the last class: setting it fails and reading it gives null.
  EXPECT_EQ(class_pointer_pli_program(p.get(), point), nullptr);
  EXPECT_EQ(set_class_pointer_pli_program(p.get(), point, &marker), 1);
  EXPECT_EQ(class_pointer_pli_program(p.get(), point), &marker);
  EXPECT_EQ(class_pointer_pli_program(p.get(), handle), nullptr);
  EXPECT_EQ(set_class_pointer_pli_program(p.get(), handle + 1, &marker), 0);
  EXPECT_EQ(class_pointer_pli_program(p.get(), handle + 1), nullptr);

  int32_t size = 0, type = 0, offset = 0, element = 0, count = 0;
  uint32_t position = 0, n = 0, members = 0, bases = 0;
  // Starts at 9, a value neither class reports, so a flag that was not written would show.
  uint8_t flag = 9;
  d_int_own dims(new_d_int(4));
  // Building: the by-position and by-class-name lookups are compiled-only.
  EXPECT_EQ(class_info_pli_program(&size, &flag, &members, &bases, 0, p.get()), MV_NONE);
  EXPECT_EQ(find_member_of_named_class_pli_program(&position, &type, &size, &offset, "b", "Point",
                                                   p.get()),
            0);
  EXPECT_EQ(
      find_array_member_of_named_class_pli_program(&position, &offset, &type, &element, &count, &n,
                                                   dims.get(), "arr", "Point", p.get()),
      0);
  ASSERT_EQ(find_array_member_pli_program(&position, &offset, &type, &element, &count, &n,
                                          dims.get(), "arr", point, p.get()),
            1);
  // Position 0 although "arr" was added after "a" and "b": array members are numbered apart from
  // plain ones.
  EXPECT_EQ((std::vector<int32_t>{static_cast<int32_t>(position), offset, type, element, count}),
            (std::vector<int32_t>{0, 12, 1, 4, 3}));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(values(dims.get(), 2), (std::vector<int32_t>{3, 1}));
  // A class without layout, an absent name and a member (not an array member).
  EXPECT_EQ(find_array_member_pli_program(&position, &offset, &type, &element, &count, &n,
                                          dims.get(), "buf", handle, p.get()),
            0);
  EXPECT_EQ(find_array_member_pli_program(&position, &offset, &type, &element, &count, &n,
                                          dims.get(), "a", point, p.get()),
            0);

  std::vector<program_own> compiled = compiled_programs();
  for (size_t c = 0; c < compiled.size(); ++c) {
    SCOPED_TRACE(c);
    // The ids found in p also hold for q, a separate program, because building_program adds the
    // classes in a fixed order.
    const pli_program* q = compiled[c].get();
    // The marker was set on p alone, so these programs have no class pointer.
    EXPECT_EQ(class_pointer_pli_program(q, point), nullptr);
    ASSERT_EQ(class_info_pli_program(&size, &flag, &members, &bases, 0, q), 1u);
    // 4 bytes for "a", 8 for "b" and 12 for "arr". The base adds nothing to the size, and the
    // member count of 2 below leaves out the array member.
    EXPECT_EQ(size, 24);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(members, 2u);
    EXPECT_EQ(bases, 1u);
    ASSERT_EQ(class_info_pli_program(&size, &flag, &members, &bases, 1, q), 1u);
    // The flag tells the two kinds apart: 0 for the laid-out "Point", 1 for the opaque "Handle",
    // whose size is 0.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(class_info_pli_program(&size, &flag, &members, &bases, 2, q), MV_NONE);

    ASSERT_EQ(
        find_member_of_named_class_pli_program(&position, &type, &size, &offset, "b", "Point", q),
        1);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(offset, 4);
    // "f" exists, but as a function; a name of another kind must not be taken for a class.
    EXPECT_EQ(find_member_of_named_class_pli_program(&position, &type, &size, &offset, "b", "f", q),
              0);
    EXPECT_EQ(
        find_member_of_named_class_pli_program(&position, &type, &size, &offset, "z", "Point", q),
        0);

    // dims still holds the 3 and 1 of an earlier lookup, so its first value is wiped before the
    // call has to fill it again.
    set_d_int(dims.get(), 0, 0);
    ASSERT_EQ(find_array_member_of_named_class_pli_program(
                  &position, &offset, &type, &element, &count, &n, dims.get(), "arr", "Point", q),
              1);
    EXPECT_EQ((std::vector<int32_t>{offset, type, element, count}),
              (std::vector<int32_t>{12, 1, 4, 3}));
    EXPECT_EQ(values(dims.get(), n), (std::vector<int32_t>{3, 1}));
    // Compiled lookups also answer for a class without layout (no offset).
    ASSERT_EQ(find_array_member_pli_program(&position, &offset, &type, &element, &count, &n,
                                            dims.get(), "buf", handle, q),
              1);
    EXPECT_EQ((std::vector<int32_t>{offset, type, element, count}),
              (std::vector<int32_t>{0, 2, 1, 16}));
    EXPECT_EQ(values(dims.get(), n), (std::vector<int32_t>{16}));
    EXPECT_EQ(find_array_member_of_named_class_pli_program(
                  &position, &offset, &type, &element, &count, &n, dims.get(), "buf", "Nope", q),
              0);
  }
}

TEST(PliOps, ListsByIndex) {
  program_own p(building_program());
  std::vector<program_own> compiled = compiled_programs();
  strings_own out = new_strings();
  // 99 and 9 are values no list here gives, so outputs left unwritten would be noticed.
  uint32_t n = 99;
  uint8_t flag = 9;
  // Only compiled programs answer the compiled form.
  EXPECT_EQ(compiled_list_strings_pli_program(&n, out.get(), &flag, 0, p.get()), 0);
  // Name and string lookups by index must agree in all three states. out is shared by the rounds,
  // and its strings count only up to n: for "empty", n is 0 whatever out still holds.
  for (const pli_program* q : {p.get(), compiled[0].get(), compiled[1].get()}) {
    EXPECT_STREQ(list_name_pli_program(0, q), "colors");
    EXPECT_STREQ(list_name_pli_program(1, q), "empty");
    EXPECT_EQ(list_name_pli_program(2, q), nullptr);
    ASSERT_EQ(list_strings_pli_program(&n, out.get(), 0, q), 1);
    EXPECT_EQ(texts(out.get(), n), (std::vector<std::string>{"red", "green"}));
    ASSERT_EQ(list_strings_pli_program(&n, out.get(), 1, q), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(list_strings_pli_program(&n, out.get(), 2, q), 0);
  }
  for (size_t c = 0; c < compiled.size(); ++c) {
    n = 0;
    flag = 9;
    ASSERT_EQ(compiled_list_strings_pli_program(&n, out.get(), &flag, 0, compiled[c].get()), 1);
    EXPECT_EQ(texts(out.get(), n), (std::vector<std::string>{"red", "green"}));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(compiled_list_strings_pli_program(&n, out.get(), &flag, 2, compiled[c].get()), 0);
  }
}

TEST(PliOps, ObjectsByTextAndIndex) {
  program_own p(building_program());
  // The first object of an equal text.
  EXPECT_EQ(object_by_text_pli_program(p.get(), "alpha"), &object_a);
  EXPECT_EQ(object_by_text_pli_program(p.get(), "beta"), nullptr);
  // The search goes by text, so the object name "oa" finds nothing.
  EXPECT_EQ(object_by_text_pli_program(p.get(), "oa"), nullptr);
  EXPECT_EQ(object_at_pli_program(p.get(), 1), &object_b);
  EXPECT_EQ(object_at_pli_program(p.get(), 2), nullptr);
  std::vector<program_own> compiled = compiled_programs();
  for (size_t c = 0; c < compiled.size(); ++c) {
    pli_program* q = compiled[c].get();
    EXPECT_EQ(object_by_text_pli_program(q, "alpha"), nullptr);
    // Pointers are run-time bindings: none until bound.
    EXPECT_EQ(object_at_pli_program(q, 0), nullptr);
    // Binding goes by name and reading by index: "ob" is object 1. It is bound to object_a, not to
    // the object_b it was built with, so a pointer kept from building would fail the next check.
    EXPECT_EQ(bind_object_pli_program(q, "ob", &object_a), 1);
    EXPECT_EQ(object_at_pli_program(q, 1), &object_a);
    EXPECT_EQ(object_at_pli_program(q, 2), nullptr);
  }
}

TEST(PliOps, LastScopeEntry) {
  program_own p(building_program());
  int target = 0;
  // Both setters act on the last scope entry, so with no entry yet they return 0.
  EXPECT_EQ(set_scope_extra_pli_program(p.get(), 1, 5, 0, 0), 0);
  EXPECT_EQ(set_scope_pointer_pli_program(p.get(), &target), 0);
  // In both calls the expected result equals the first number passed, 1 and then 4, and not the
  // index of the entry.
  ASSERT_EQ(add_scope_entry_pli_program(p.get(), "x", 1, 2, 3, 0, nullptr, nullptr), 1u);
  ASSERT_EQ(add_scope_entry_pli_program(p.get(), "y", 4, 5, 6, 0, nullptr, nullptr), 4u);
  EXPECT_EQ(set_scope_extra_pli_program(p.get(), 1, 7, 8, 9), 1);
  // The second argument decides whether the flag value is replaced. With 0, the 70 is ignored and
  // the earlier 7 stays, while the extras 8 and 9 still become 80 and 90.
  EXPECT_EQ(set_scope_extra_pli_program(p.get(), 0, 70, 80, 90), 1);
  EXPECT_EQ(set_scope_pointer_pli_program(p.get(), &target), 1);
  // The entries are read straight from the builder's table, which has to happen before finalizing
  // ends the building state. "x" at index 0 must be untouched, as the setters ran after "y" was
  // added.
  const pli_scope_entry& last = p->builder->symbols->scope[1];
  EXPECT_EQ(last.flag_value, 7);
  EXPECT_EQ(last.extra1, 80);
  EXPECT_EQ(last.extra2, 90);
  EXPECT_EQ(last.pointer, &target);
  const pli_scope_entry& first = p->builder->symbols->scope[0];
  EXPECT_EQ(first.flag_value, 0);
  EXPECT_EQ(first.pointer, nullptr);
  finalize_pli_program(p.get());
  EXPECT_EQ(set_scope_extra_pli_program(p.get(), 1, 5, 0, 0), 0);
  EXPECT_EQ(set_scope_pointer_pli_program(p.get(), &target), 0);
}

TEST(PliOps, CaptureVectorsOfBothTableForms) {
  pli_dyn_sytb* d = new_pli_dyn_sytb();
  regex_matcher* m = regex_new("(a+)(b)?");
  ASSERT_NE(m, nullptr);
  // The match runs before the pattern is added, so the vector holds real positions. In "xaab" the
  // whole match is bytes 1 to 4, group 1 is 1 to 3 and group 2 is 3 to 4, ends exclusive; 3 counts
  // the match and its two groups.
  ASSERT_EQ(regex_exec(m, nullptr, "xaab", 0), 3);
  const std::vector<int32_t> expected(regex_ovector(m), regex_ovector(m) + regex_ovector_count(m));
  add_pattern_pli_dyn_sytb(d, "(a+)(b)?", m);
  // The 42 must disappear: the lookup replaces the vector, and for an index past the end it
  // empties it.
  std::vector<int32_t> out{42};
  EXPECT_EQ(capture_vector_pli_dyn_sytb(&out, d, 0), expected.size());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out[2], 1);  // group 1 starts at byte 1
  EXPECT_EQ(capture_vector_pli_dyn_sytb(&out, d, 1), 0u);
  EXPECT_TRUE(out.empty());
  pli_sytb* s = pli_dyn_sytb_to_static(d);
  EXPECT_EQ(capture_vector_pli_sytb(&out, s, 0), expected.size());
  EXPECT_EQ(out, expected);
  // The static table, the table it was made from and the matcher are freed one by one; converting
  // or adding a pattern hands over none of them.
  free_pli_sytb(s);
  free_pli_dyn_sytb(d);
  regex_free(m);
}

TEST(PliOps, OperationsWithoutEffect) {
  // Installed before the calls so that it catches their messages. The unused operations return
  // their fixed value silently, while the obsolete ones report one error each, which makes the
  // count 2.
  vizev_testing::recording_handler rec;
  EXPECT_EQ(unused_first_pli_program(), 0);
  EXPECT_EQ(unused_second_pli_program(), 0);
  EXPECT_EQ(unused_third_pli_program(), MV_NONE);
  EXPECT_EQ(rec.count(MV_ERROR), 0u);
  EXPECT_EQ(obsolete_first_pli_program(), 0);
  EXPECT_EQ(obsolete_second_pli_program(), 0);
  EXPECT_EQ(rec.count(MV_ERROR), 2u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "OBSOLETE"));
}
