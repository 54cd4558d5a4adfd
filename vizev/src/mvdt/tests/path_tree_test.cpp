// Path tree and the open-then-frozen string table holder: numbering, file
// forms, images and refusals.
#include "mvdt/path_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvdt/g_hash_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

// Tests a tree that numbers slash-separated paths, and a string table that accepts entries until
// it is frozen. Both are written to a temporary stream, read back and compared by lookups, and
// damaged input must be refused. Errors raised on the way go to a recording handler, which is
// installed around the failing calls and reset afterwards. The string table is also merged and
// laid out as a memory image.
constexpr uint32_t kNone = 100000000u;
// Shared by both tests, so it is cleared before a message is checked.
std::vector<std::string> g_raised;
// Copies the text, so the message can be checked after the raising call has returned.
void record(uint32_t, const char* m) { g_raised.push_back(m); }

std::string printed(const path_tree* t) {
  FILE* f = tmpfile();
  print_path_tree_to(f, t);
  std::string s(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  EXPECT_EQ(fread(s.data(), 1, s.size(), f), s.size());
  fclose(f);
  return s;
}

TEST(PathTree, ParentsOnDemandAndRoundTrip) {
  path_tree* t = new_path_tree();
  // Missing parents are added first: /a gets 0, /a/b gets 1 and the full path 2. Adding /a/b later
  // returns 1 again.
  EXPECT_EQ(add_path_tree(t, "/a/b/c"), 2u);
  EXPECT_STREQ(path_of_path_tree(t, 0), "/a");
  EXPECT_STREQ(path_of_path_tree(t, 1), "/a/b");
  EXPECT_STREQ(path_basename(t, 2), "c");
  EXPECT_EQ(add_path_tree(t, "/a/b"), 1u);
  EXPECT_EQ(add_child_path_tree(t, 0, "z"), 3u);
  EXPECT_EQ(add_path_tree(t, "top"), 4u);
  // A path without a slash has no basename, and "top" is also absent from the printed list below.
  EXPECT_EQ(path_basename(t, 4), nullptr);
  EXPECT_EQ(child_count_path_tree(t, 0), 2u);
  EXPECT_EQ(child_path_tree(t, 0, 1), 3u);
  EXPECT_EQ(child_path_tree(t, 0, 2), kNone);
  EXPECT_EQ(printed(t), "/a\n/a/b\n/a/b/c\n/a/z\n");

  FILE* f = tmpfile();
  EXPECT_EQ(write_path_tree(f, t), 1);
  // The position after writing is the file size, which sets the range of cuts below.
  long size = ftell(f);
  rewind(f);
  path_tree* r = read_path_tree(f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 5u);
  EXPECT_EQ(printed(r), printed(t));
  // Lookups must work after reading: a known path keeps its id 2, and a new one continues at 5.
  EXPECT_EQ(add_path_tree(r, "/a/b/c"), 2u);
  EXPECT_EQ(add_path_tree(r, "/a/b/d"), 5u);
  EXPECT_EQ(child_count_path_tree(r, 1), 2u);
  free_path_tree(r, 0);
  // Truncations are refused (the member readers may raise).
  std::vector<unsigned char> all(size);
  rewind(f);
  ASSERT_EQ(fread(all.data(), 1, size, f), static_cast<size_t>(size));
  fclose(f);
  set_p_catch(record);
  // Tries every fifth length from 0 up to just below the full size, so the complete file is not
  // among the cuts.
  for (long cut = 0; cut < size; cut += 5) {
    FILE* g = tmpfile();
    fwrite(all.data(), 1, cut, g);
    rewind(g);
    EXPECT_EQ(read_path_tree(g), nullptr) << cut;
    fclose(g);
  }
  reset_p_catch();
  clear_path_tree(t);
  // Clearing restarts the numbering at 0.
  EXPECT_EQ(add_path_tree(t, "x"), 0u);
  free_path_tree(t, 0);
}

TEST(GHashString, OpenFrozenFileAndImage) {
  g_hash_string* h = new_g_hash_string(101, 0);
  EXPECT_GE(add_g_hash_string(h, "alpha", 1), 0);
  add_g_hash_string(h, "beta", 2);
  EXPECT_EQ(find_g_hash_string("beta", h), 2u);
  FILE* f = tmpfile();
  EXPECT_EQ(write_g_hash_string(f, h), 1);  // writing freezes
  EXPECT_EQ(h->dynamic, nullptr);
  // Lookups go on working after the freeze; adding is what gets refused, with -1 and a raised
  // message.
  EXPECT_EQ(find_g_hash_string("alpha", h), 1u);
  set_p_catch(record);
  g_raised.clear();
  EXPECT_EQ(add_g_hash_string(h, "gamma", 3), -1);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0], "try to use hash string after freeze!!!\n");
  rewind(f);
  g_hash_string* r = read_g_hash_string(f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dynamic, nullptr);
  EXPECT_EQ(find_g_hash_string("beta", r), 2u);
  EXPECT_EQ(find_g_hash_string("delta", r), kNone);
  fclose(f);
  f = tmpfile();
  const unsigned char bad[] = {1, 2, 3, 4, 0, 0, 0, 0};
  fwrite(bad, 1, sizeof bad, f);
  rewind(f);
  g_raised.clear();
  EXPECT_EQ(read_g_hash_string(f), nullptr);
  EXPECT_EQ(g_raised.at(0), "it is not the generic hash string\n");
  fclose(f);
  reset_p_catch();

  // Both sources are frozen and hold the same two strings; merging accepts the duplicates and
  // gives a table that can grow again.
  g_hash_string* m = merge_g_hash_string(h, r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(find_g_hash_string("alpha", m), 1u);
  EXPECT_GE(add_g_hash_string(m, "gamma", 3), 0);  // merged holders are open

  // Whole 8-byte words keep the image aligned, and the extra one covers a size that is not a
  // multiple of 8.
  std::vector<uint64_t> img(size_g_hash_string_image(r) / 8 + 1);
  uint64_t n = copy_g_hash_string_image(img.data(), r);
  EXPECT_EQ(n, size_g_hash_string_image(r));
  // The image stays where it was laid out, so old and new base are equal.
  image_reloc rel = make_image_reloc(img.data(), n, reinterpret_cast<uintptr_t>(img.data()));
  g_hash_string* w = offset_pointers_g_hash_string(img.data(), &rel);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->owner, -1);
  EXPECT_EQ(find_g_hash_string("beta", w), 2u);
  // The view carries owner -1 and is freed with that value, before the buffer holding it goes
  // away.
  free_g_hash_string(w, -1);
  free_g_hash_string(m, 0);
  free_g_hash_string(h, 0);
  free_g_hash_string(r, 0);
}

}  // namespace
