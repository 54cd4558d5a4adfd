// Action-set builders and the action-set table of the wildcard route.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvtcat/catmatch/action_sets.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "testing/recording_handler.h"

namespace {

// A file that cannot be opened reads as empty, so a comparison with non-empty text also proves
// that the file was written.
std::string file_text(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  std::string s = f != nullptr ? catmatch_test::stream_bytes_of(f) : std::string();
  if (f != nullptr) fclose(f);
  return s;
}

TEST(CatmatchActionSets, GroupsSortedTerms) {
  catmatch_test::folder d;
  catmatch_test::action_sets sets;
  // Starting at 4 shows that the builder numbers on from the caller's counter: the three terms get
  // 4, 5 and 6.
  sets.next_id = 4;  // ids and list space continue from the counters
  sets.next_index = 0;
  // The empty line, the line without a term and the line without a comma make no set. Equal terms
  // must be adjacent, as they are in sorted input.
  const std::string sorted = d.write("s", "a b,10\na b,9\n\n,7\nno comma\nc,3\nd,10\nd,9\n");
  const std::string out = d.name("o");
  FILE* group = tmpfile();
  ASSERT_EQ(build_action_sets_mcat_matcher(out.c_str(), &sets.next_id, sets.offsets,
                                           &sets.next_index, sets.lists, sorted.c_str(), group, 2),
            1);
  EXPECT_EQ(file_text(out), "a b,4\nc,5\nd,6\n");
  // Each line of the group file holds the term, the group number passed in (2) and the set's id.
  EXPECT_EQ(catmatch_test::stream_bytes_of(group), "a b,2,4\nc,2,5\nd,2,6\n");
  fclose(group);
  // The numbers keep the order of the file; they are not sorted.
  EXPECT_EQ(sets.set(4), (std::vector<int32_t>{10, 9}));
  EXPECT_EQ(sets.set(5), (std::vector<int32_t>{3}));
  EXPECT_EQ(sets.set(6), (std::vector<int32_t>{10, 9}));  // equal lists stay apart
  EXPECT_EQ(sets.next_id, 7);
  // A stored list takes one place per number and one for its end mark: {10, 9} takes 3, {3} takes
  // 2 and {10, 9} takes 3 again.
  EXPECT_EQ(sets.next_index, 3 + 2 + 3);

  vizev_testing::recording_handler rec;
  const std::string none = d.path + "/none";
  EXPECT_EQ(build_action_sets_mcat_matcher(out.c_str(), &sets.next_id, sets.offsets,
                                           &sets.next_index, sets.lists, none.c_str(), nullptr, 0),
            0);
  EXPECT_TRUE(rec.saw(MV_ERROR, none + ": cannot open file\n"));
  EXPECT_EQ(
      build_action_sets_mcat_matcher((d.path + "/no/such/dir").c_str(), &sets.next_id, sets.offsets,
                                     &sets.next_index, sets.lists, sorted.c_str(), nullptr, 0),
      0);
  EXPECT_TRUE(rec.saw(MV_ERROR, d.path + "/no/such/dir: cannot open file for writing\n"));
}

TEST(CatmatchActionSets, GlobalSetsByGroup) {
  catmatch_test::folder d;
  catmatch_test::action_sets sets;
  // The fields are term, group and action. Passing 2 below gives each set three places, for groups
  // 0 to 2.
  const std::string sorted = d.write("g", "a,0,5\na,2,7\nb,1,3\nb,9,1\n");
  const std::string out = d.name("o");
  ASSERT_EQ(
      build_global_action_sets_mcat_matcher(out.c_str(), sets.lists, &sets.next_id, sets.offsets,
                                            &sets.next_index, 2, sorted.c_str()),
      1);
  EXPECT_EQ(file_text(out), "a,0\nb,1\n");
  // Term a has no action in group 1, so that place holds 100000000.
  EXPECT_EQ(sets.set(0), (std::vector<int32_t>{5, 100000000, 7}));
  // A group beyond the group count is passed over.
  EXPECT_EQ(sets.set(1), (std::vector<int32_t>{100000000, 3, 100000000}));
}

TEST(CatmatchActionSets, FieldSets) {
  catmatch_test::folder d;
  catmatch_test::action_sets sets;
  // The two numbers come back in rising order, and the line without a number adds nothing.
  const std::string f = d.write("f", "FIELDEXIST,12\nFIELDEXIST,3\nFIELDEXIST\n");
  EXPECT_EQ(build_field_action_set_mcat_matcher(f.c_str(), &sets.next_id, sets.offsets,
                                                &sets.next_index, sets.lists),
            0);
  EXPECT_EQ(sets.set(0), (std::vector<int32_t>{3, 12}));
  const std::string empty = d.write("e", "no numbers\n");
  EXPECT_EQ(build_field_action_set_mcat_matcher(empty.c_str(), &sets.next_id, sets.offsets,
                                                &sets.next_index, sets.lists),
            100000000);
  EXPECT_EQ(build_field_action_set_mcat_matcher((d.path + "/none").c_str(), &sets.next_id,
                                                sets.offsets, &sets.next_index, sets.lists),
            100000000);
  // The two calls that returned 100000000 used up no id.
  EXPECT_EQ(sets.next_id, 1);
}

TEST(CatmatchActionSets, TableNumbersDistinctLists) {
  action_set_table* t = new_action_set_table();
  ASSERT_NE(t, nullptr);
  // The base enters the results of id_action_set_table alone; the singleton and union calls return
  // index + 1 without it.
  t->base = 10;
  const uint32_t three[] = {3, MV_END};
  EXPECT_EQ(id_action_set_table(t, three), 11u);  // index 0 + base + 1
  EXPECT_EQ(id_action_set_table(t, three), 11u);
  EXPECT_EQ(singleton_action_set_table(t, 4), 2u);  // {4}: index 1
  // The first argument is a list number counted from 1 and the second the action to add: list 1 is
  // {3}, and adding 4 makes a new list.
  EXPECT_EQ(union_action_set_table(t, 1, 4), 3u);   // {3, 4}: index 2
  EXPECT_EQ(union_action_set_table(t, 3, 3), 3u);   // {3, 4} again
  EXPECT_EQ(union_action_set_table(t, 1, 3), 1u);   // {3}
  // 0 can stand for failure because list numbers start at 1.
  EXPECT_EQ(union_action_set_table(t, 99, 3), 0u);  // no such list
  const uint32_t both[] = {3, 4, MV_END};
  // The list made by the union is found again: index 2 + base 10 + 1.
  EXPECT_EQ(id_action_set_table(t, both), 13u);
  free_action_set_table(t);
}

}  // namespace
