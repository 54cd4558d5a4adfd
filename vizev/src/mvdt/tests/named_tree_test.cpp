// Named tree: paths, folded lookups, uniqueness, moves (also refused ones),
// removal, copies and their names, numbering, printing and attributes; the
// string stack.
#include "mvdt/named_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mvdt/hash_string.h"
#include "mvdt/string_stack.h"
#include "mvstd/d_string.h"

namespace {

// Drives a named tree through calls that take node ids, with names joined by slashes below a root
// called Top. Most tests use the fixture, which builds and resets a tree, adds nodes by parent id,
// then checks the path lookups, counts and ranks that each change should update. Refused
// operations are followed by checks that ids, paths and live counts stayed as they were. The
// constant below is the answer expected for a missing node, path or rank, while pointer lookups
// answer null. The last test covers the string stack and needs no tree.
constexpr uint32_t kNone = 100000000u;

// Gives each test its own tree, so ids start afresh: the root is 0 and the first node added is 1.
class NamedTree : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, though TearDown still runs.
  void SetUp() override {
    t = new_named_tree();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(reset_named_tree(t), 1);
  }
  void TearDown() override { release_named_tree(t, 0); }
  // Returns the new node's id, or kNone when the parent is unknown or the exact path is taken.
  uint32_t add(uint32_t parent, const char* name) {
    return add_named_tree_node(t, parent, name, nullptr);
  }
  named_tree* t = nullptr;
};

TEST_F(NamedTree, RootAndPaths) {
  EXPECT_EQ(id_by_path_named_tree("Top", t), 0u);
  EXPECT_EQ(id_by_folded_path_named_tree("TOP", t), 0u);
  EXPECT_EQ(root_named_tree(t), named_tree_node(0, t));
  uint32_t a = add(0, "a");
  EXPECT_STREQ(path_named_tree(a, t), "Top/a");
  uint32_t b = add(a, "B");
  EXPECT_STREQ(path_named_tree(b, t), "Top/a/B");
  EXPECT_STREQ(node_parent_path_named_tree_node(named_tree_node(b, t)), "Top/a");
  EXPECT_EQ(id_by_folded_path_named_tree("top/A/b", t), b);
  // The same path in another case misses here although the folded lookup above finds it, because
  // the node is named "B".
  EXPECT_EQ(id_by_path_named_tree("Top/a/b", t), kNone);
  EXPECT_EQ(id_by_parent_and_name_named_tree(a, "B", t), b);
  EXPECT_EQ(parent_named_tree(b, t), a);
  // The root has no parent, so the answer is a null pointer rather than a node.
  EXPECT_EQ(parent_node_named_tree_node(named_tree_node(0, t)), nullptr);
  EXPECT_EQ(child_named_tree(a, 0, t), b);
  // Child positions start at 0, so with one child position 1 is already past the end.
  EXPECT_EQ(child_named_tree(a, 1, t), kNone);
  // An unknown id counts as having no children; asking for the node itself gives null.
  EXPECT_EQ(child_count_named_tree_node(999, t), 0u);
  EXPECT_EQ(named_tree_node(999, t), nullptr);
  EXPECT_EQ(add(77, "x"), kNone);  // unknown parent
}

TEST_F(NamedTree, ExactAndFoldedUniqueness) {
  uint32_t a = add(0, "a");
  EXPECT_NE(a, kNone);
  EXPECT_NE(add(0, "A"), kNone);  // exact uniqueness accepts a different case
  // Both "a" and "A" now exist side by side, but a folded add compares without case and is
  // refused.
  EXPECT_EQ(add_named_tree_node_folded(t, 0, "A", nullptr), kNone);
  // The bytes C9 and E9 are the upper and lower case of one Latin-1 letter, so this name and the
  // next fold to the same text. The final 1 asks for the folded check.
  EXPECT_NE(add_named_tree_node_by_flag(t, 0, "\xC9t\xE9", nullptr, 1), kNone);
  EXPECT_EQ(add_named_tree_node_by_flag(t, 0, "\xE9T\xE9", nullptr, 1),
            kNone);  // Latin-1 folds too
  // Taken before the refused add, to show that a refusal leaves no extra live node behind.
  uint32_t live = live_count_named_tree(t);
  EXPECT_EQ(add(0, "a"), kNone);
  EXPECT_EQ(live_count_named_tree(t), live);
  // With path uniqueness off, the very add that was just refused is accepted.
  set_unique_paths_named_tree(t, 0);
  EXPECT_NE(add(0, "a"), kNone);
}

TEST_F(NamedTree, NamesOff) {
  set_names_named_tree(t, 0);
  uint32_t x = add(0, "x");
  // A node added while names are off has an empty name rather than a null one, and its path cannot
  // be looked up.
  EXPECT_STREQ(name_named_tree(x, t), "");
  EXPECT_EQ(id_by_path_named_tree("Top/x", t), kNone);
  reset_named_tree(t);
  EXPECT_EQ(id_by_path_named_tree("Top", t), 0u);
}

TEST_F(NamedTree, MoveReindexesAndRefusalLeavesNodeInPlace) {
  uint32_t a = add(0, "a"), b = add(0, "b");
  uint32_t c = add(a, "c");
  uint32_t d = add(c, "d");
  // The arguments are new parent, old parent, node. Moving c from a to b takes its child d along,
  // so d's path changes from Top/a/c/d to Top/b/c/d.
  EXPECT_EQ(move_named_tree_node(t, b, a, c), 1);
  EXPECT_STREQ(path_named_tree(d, t), "Top/b/c/d");
  EXPECT_EQ(id_by_path_named_tree("Top/b/c/d", t), d);
  // The old path must leave the index too, or a lookup would still reach d through a.
  EXPECT_EQ(id_by_path_named_tree("Top/a/c/d", t), kNone);
  EXPECT_EQ(id_by_folded_path_named_tree("top/b/c/D", t), d);
  EXPECT_EQ(child_count_named_tree_node(a, t), 0u);
  EXPECT_EQ(parent_named_tree(c, t), b);
  // A move onto a taken path is refused and changes nothing.
  uint32_t c2 = add(a, "c");
  uint32_t live = live_count_named_tree(t);
  // Top/b/c belongs to the node moved earlier, so c2 must stay under a with its path, index entry
  // and mark intact.
  EXPECT_EQ(move_named_tree_node(t, b, a, c2), 0);
  EXPECT_EQ(child_count_named_tree_node(a, t), 1u);
  EXPECT_EQ(parent_named_tree(c2, t), a);
  EXPECT_STREQ(path_named_tree(c2, t), "Top/a/c");
  EXPECT_EQ(id_by_path_named_tree("Top/a/c", t), c2);
  EXPECT_TRUE(is_marked_named_tree_node(t, c2));
  EXPECT_EQ(live_count_named_tree(t), live);
  // Into its own subtree, and other combinations, nothing happens.
  EXPECT_EQ(move_named_tree_node(t, d, b, c), 0);
  // Naming the same node as old and new parent counts as no move and returns 0.
  EXPECT_EQ(move_named_tree_node(t, b, b, c), 0);
  EXPECT_EQ(move_named_tree_node(t, 999, b, c), 0);
  // With no old parent the node is only attached.
  named_node* loose = new_named_tree_node(t);
  // Set before the node is attached, so the last check shows that attaching keeps the kind.
  set_kind_named_tree_node(loose, 3);
  EXPECT_EQ(move_named_tree_node(t, a, kNone, loose->id), 1);
  EXPECT_EQ(parent_named_tree(loose->id, t), a);
  EXPECT_EQ(kind_named_tree_node(loose), 3);
}

TEST_F(NamedTree, RemoveRenameMarkAndNumbering) {
  uint32_t a = add(0, "a");
  uint32_t b = add(a, "b");
  add(b, "c");
  uint32_t e = add(0, "e");
  // The root counts as live: Top, a, b, c and e make 5.
  EXPECT_EQ(live_count_named_tree(t), 5u);
  EXPECT_EQ(rank_of_id_named_tree(e, t), 4u);
  EXPECT_EQ(remove_child_named_tree(t, 0, b), 0);  // not a child of the root
  // Removing b takes its child c out of the live count as well, from 5 to 3. The node count stays
  // 5, so both nodes remain reachable by id.
  EXPECT_EQ(remove_child_named_tree(t, a, b), 1);
  EXPECT_EQ(live_count_named_tree(t), 3u);
  EXPECT_EQ(t->node_count, 5u);
  EXPECT_EQ(id_by_path_named_tree("Top/a/b/c", t), kNone);
  // Ranks close up over removed nodes: with Top, a and e left, e drops from 4 to 2, and rank 3 no
  // longer exists.
  EXPECT_EQ(rank_of_id_named_tree(e, t), 2u);
  EXPECT_EQ(rank_of_id_named_tree(b, t), kNone);
  EXPECT_EQ(id_of_rank_named_tree(1, t), a);
  EXPECT_EQ(id_of_rank_named_tree(3, t), kNone);
  // Marking b's subtree makes b and c live again, which brings the count back to 5.
  mark_subtree_named_tree(t, named_tree_node(b, t));
  EXPECT_EQ(live_count_named_tree(t), 5u);
  set_no_numbering_named_tree(t, 1);
  mark_named_tree_node(t, e);
  // With numbering switched off, even a marked node has no rank.
  EXPECT_EQ(rank_of_id_named_tree(e, t), kNone);
  // Renaming re-indexes the subtree.
  uint32_t f = add(e, "f");
  EXPECT_EQ(rename_named_tree_node(e, "E2", t), 1);
  EXPECT_EQ(id_by_path_named_tree("Top/E2/f", t), f);
  EXPECT_EQ(id_by_path_named_tree("Top/e/f", t), kNone);
  // The failure is reported on standard output, so the capture has to surround the call.
  testing::internal::CaptureStdout();
  EXPECT_EQ(rename_named_tree_node(4242, "x", t), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Node Not Found: ID=4242\n");
  // The root held a and then e, so after the reversal e, now named E2, comes first.
  reverse_children_named_tree(t, 0);
  EXPECT_EQ(child_named_tree(0, 0, t), e);
}

TEST_F(NamedTree, CopiesAndTheirNames) {
  uint32_t x = add(0, "x");
  uint32_t y = add(x, "y");
  set_attribute_named_tree_node(named_tree_node(y, t), "k", "v");
  uint32_t dst = add(0, "dst");
  uint32_t cx = copy_subtree_named_tree(t, dst, x);
  ASSERT_NE(cx, kNone);
  // The copy of y is found by path because the call returns just the id of the copied top node.
  uint32_t cy = id_by_path_named_tree("Top/dst/x/y", t);
  ASSERT_NE(cy, kNone);
  d_string* v = new_d_string(10);
  EXPECT_EQ(get_attribute_named_tree_node(v, "k", named_tree_node(cy, t)), 1);
  EXPECT_STREQ(v->buf, "v");
  EXPECT_EQ(copy_subtree_named_tree(t, dst, x), kNone);  // path taken

  // Holds the names already in use. "Copy of x" is entered beforehand, so the first copy of x has
  // to take "Copy of (2) x", while "Copy of y" is still free.
  hash_string* names = new_hash_string(101, 0);
  add_hash_string(names, "Copy of x", 1);
  uint32_t u = copy_subtree_unique_named_tree(t, 0, x, names, 1, nullptr);
  EXPECT_STREQ(name_named_tree(u, t), "Copy of (2) x");
  EXPECT_NE(id_by_path_named_tree("Top/Copy of (2) x/Copy of y", t), kNone);
  // The chosen name is entered in the table with the new node's id, so later copies avoid it.
  EXPECT_EQ(find_hash_string("Copy of (2) x", names), u);
  // A given name replaces the generated one for the top node alone. Its child still gets a
  // generated name, numbered 2 because the previous copy used "Copy of y".
  uint32_t n = copy_subtree_unique_named_tree(t, 0, x, names, 0, "named");
  EXPECT_STREQ(name_named_tree(n, t), "named");
  EXPECT_NE(id_by_path_named_tree("Top/named/Copy of (2) y", t), kNone);
  // The prefixed form adds no number, although "Copy of y" is already in use elsewhere in the
  // tree.
  uint32_t p = copy_subtree_prefixed_named_tree(t, dst, y, names);
  EXPECT_STREQ(path_named_tree(p, t), "Top/dst/Copy of y");
  // Copying a node under itself copies only what it held before.
  uint32_t self = copy_subtree_named_tree(t, y, y);
  EXPECT_STREQ(path_named_tree(self, t), "Top/x/y/y");
  EXPECT_EQ(child_count_named_tree_node(self, t), 0u);
  free_hash_string(names);
  free_d_string(v);
}

// Writes the bare name, so the brackets and commas in the expected text come from the tree
// printer.
void name_printer(FILE* fp, const named_node* n) { std::fputs(node_name_named_tree_node(n), fp); }

std::string print_to_string(const named_tree* t, named_tree_printer p) {
  FILE* f = tmpfile();
  print_named_tree_to(f, t, p);
  // The stream starts empty, so the position after printing is the length of the text. The rewind
  // is also required between writing and reading the same stream.
  std::string s(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  EXPECT_EQ(fread(s.data(), 1, s.size(), f), s.size());
  fclose(f);
  return s;
}

TEST_F(NamedTree, Printing) {
  uint32_t b = add(0, "b");
  add(0, "c");
  EXPECT_EQ(print_to_string(t, name_printer), "Topbc\n");
  add(b, "d");
  add(b, "e");
  // Leaves follow their parent directly, but once b has children it is bracketed with them. The
  // root is not bracketed.
  EXPECT_EQ(print_to_string(t, name_printer), "Top(b,d,e)c\n");
  set_attribute_named_tree_node(named_tree_node(b, t), "k", "v");
  // A null printer selects the built-in detailed form; the search checks b's entry and leaves the
  // rest open.
  std::string out = print_to_string(t, nullptr);
  EXPECT_NE(out.find("NODE 1 (PARENT=0) (NB_CHLD=2) [b] [Top/b]\n1 ATTRIBUTES:\n(k,v),"),
            std::string::npos)
      << out;
}

TEST_F(NamedTree, Attributes) {
  named_node* n = named_tree_node(add(0, "n"), t);
  // n is still used after this add, so the test relies on node addresses staying valid while the
  // tree grows.
  named_node* m = named_tree_node(add(0, "m"), t);
  d_string* out = new_d_string(4);
  set_attribute_named_tree_node(n, "a", "1");
  set_attribute_named_tree_node(n, "b", "2");
  // Setting "a" again replaces its value and moves the name behind "b", so the order becomes b, a
  // while the count stays 2.
  set_attribute_named_tree_node(n, "a", "3");
  EXPECT_EQ(count_attributes_named_tree_node(n), 2u);
  EXPECT_EQ(attribute_name_named_tree_node(out, n, 0), 1);
  EXPECT_STREQ(out->buf, "b");
  EXPECT_EQ(attribute_name_named_tree_node(out, n, 1), 1);
  EXPECT_STREQ(out->buf, "a");
  EXPECT_EQ(get_attribute_named_tree_node(out, "a", n), 1);
  EXPECT_STREQ(out->buf, "3");
  EXPECT_EQ(get_attribute_named_tree_node(out, "a", m), 0);
  // The destination comes first: m receives n's attributes.
  copy_attributes_named_tree_node(m, n);
  EXPECT_EQ(get_attribute_named_tree_node(out, "b", m), 1);
  EXPECT_EQ(remove_attribute_named_tree_node(n, "a"), 1);
  EXPECT_EQ(remove_attribute_named_tree_node(n, "a"), 0);
  EXPECT_EQ(get_attribute_named_tree_node(out, "a", n), 0);
  EXPECT_EQ(count_attributes_named_tree_node(n), 2u);  // the name stays listed
  // A missing integer attribute answers the kNone value, so a stored 100000000 would look the same
  // as no attribute.
  EXPECT_EQ(get_int_attribute_named_tree_node(5, n), static_cast<int32_t>(kNone));
  set_int_attribute_named_tree_node(n, 5, -7);
  EXPECT_EQ(get_int_attribute_named_tree_node(5, n), -7);
  EXPECT_EQ(get_int_attribute_named_tree_node(5, m), static_cast<int32_t>(kNone));
  EXPECT_EQ(get_text_attribute_named_tree_node(out, 9, n), 0);
  set_text_attribute_named_tree_node(n, 9, "nine");
  EXPECT_EQ(get_text_attribute_named_tree_node(out, 9, n), 1);
  EXPECT_STREQ(out->buf, "nine");
  // Clearing the tree clears the attributes.
  reset_named_tree(t);
  // The node is fetched anew because the reset ended the use of n and m.
  named_node* fresh = named_tree_node(add(0, "n"), t);
  EXPECT_EQ(count_attributes_named_tree_node(fresh), 0u);
  EXPECT_EQ(get_int_attribute_named_tree_node(5, fresh), static_cast<int32_t>(kNone));
  free_d_string(out);
}

// Pushing returns the new depth, and the third push goes past the 2 given at creation. Peeking
// counts from 0 at the top, so with three entries 2 is the bottom and 3 gives null.
TEST(StringStack, PushPopPeek) {
  string_stack* s = new_string_stack(2);
  EXPECT_EQ(pop_string_stack(s), nullptr);
  EXPECT_EQ(top_string_stack(s), nullptr);
  EXPECT_TRUE(empty_string_stack(s));
  push_string_stack(s, "a");
  push_string_stack(s, "bb");
  EXPECT_EQ(push_string_stack(s, "ccc"), 3u);
  EXPECT_STREQ(top_string_stack(s), "ccc");
  EXPECT_STREQ(peek_string_stack(s, 2), "a");
  EXPECT_EQ(peek_string_stack(s, 3), nullptr);
  // The popped text is read after the pop, so it must outlive its place on the stack.
  EXPECT_STREQ(pop_string_stack(s), "ccc");
  EXPECT_EQ(depth_string_stack(s), 2u);
  clear_string_stack(s);
  EXPECT_EQ(depth_string_stack(s), 0u);
  free_string_stack(s);
}

}  // namespace
