/*
 * Checks a table of 256 strings, one per byte value, that rewrites a text by replacing each byte
 * with its entry. The tests set entries and apply them, send a table through a file and through
 * memory streams, damage the bytes to see what a refused read leaves behind, and let two threads
 * compete to install the current table. The current table is process-wide state, so the test that
 * uses it clears it before and after.
 */
#include "mvltk/character_normalizer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "mvltk/tests/ltk_temp_dir.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Frees the table on each way out of a test, also when an ASSERT returns early.
struct normalizer_own {
  character_normalizer* n = new_character_normalizer();
  ~normalizer_own() { free_character_normalizer(n); }
};

std::string apply(character_normalizer* n, const std::string& text) {
  d_string* out = new_d_string(8);
  // Copied into r before out is freed, since the returned pointer may lie in out's buffer.
  std::string r = apply_character_normalizer(n, text.c_str(), out);
  free_d_string(out);
  return r;
}

std::string entry(character_normalizer* n, uint32_t b) {
  return get_d_strings(nullptr, n->entries, b);
}

TEST(CharacterNormalizer, EntriesAndApply) {
  normalizer_own o;
  ASSERT_NE(o.n, nullptr);
  EXPECT_EQ(apply(o.n, "any text at all"), "");  // every entry starts empty
  EXPECT_EQ(set_entry_character_normalizer(o.n, 0, "x"), -1);
  EXPECT_EQ(set_entry_character_normalizer(o.n, 256, "x"), -1);  // low 8 bits 0
  EXPECT_EQ(set_entry_character_normalizer(o.n, 66, nullptr), -1);
  EXPECT_EQ(set_entry_character_normalizer(nullptr, 66, "x"), -1);
  EXPECT_EQ(entry(o.n, 0), "");
  EXPECT_EQ(set_entry_character_normalizer(o.n, 321, "xy"), 0);  // 321 & 255 = 65
  EXPECT_EQ(entry(o.n, 65), "xy");
  EXPECT_EQ(apply(o.n, "ABA"), "xyxy");  // entry 66 is empty: B disappears
  // A byte above 127: taken as a signed char it would be -23 and not index 233.
  EXPECT_EQ(set_entry_character_normalizer(o.n, 0xE9, "e"), 0);
  EXPECT_EQ(apply(o.n, "A\xE9"), "xye");
  EXPECT_EQ(apply_character_normalizer(o.n, nullptr, nullptr), nullptr);
  EXPECT_EQ(reset_character_normalizer(o.n), 0);
  EXPECT_EQ(apply(o.n, "ABA"), "");
  EXPECT_EQ(free_character_normalizer(nullptr), -1);
}

TEST(CharacterNormalizer, SaveLoadAndBadFiles) {
  normalizer_own a;
  normalizer_own b;
  // Entry i holds i % 4 copies of one letter, so empty and longer entries both occur: entry 65 is
  // a single 'n' (65 % 26 = 13), entry 68 is empty.
  for (uint32_t i = 1; i < 256; ++i)
    ASSERT_EQ(
        set_entry_character_normalizer(a.n, i, std::string(i % 4, char('a' + i % 26)).c_str()), 0);
  ltk_test::temp_dir dir;
  std::string path = dir.path + "/n.cn";
  dir.files.push_back(path);
  ASSERT_EQ(save_character_normalizer(a.n, path.c_str()), 0);
  ASSERT_EQ(load_character_normalizer(b.n, path.c_str()), 0);
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(entry(b.n, i), entry(a.n, i)) << i;
  EXPECT_EQ(load_character_normalizer(b.n, (dir.path + "/missing").c_str()), -1);
  EXPECT_EQ(save_character_normalizer(a.n, (dir.path + "/no/such/dir").c_str()), -1);

  std::string bytes = stream_bytes::written([&](FILE* f) { write_character_normalizer(a.n, f); });
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x82);  // 0x0D791B82 little-endian
  auto read_of = [&](const std::string& data) {
    FILE* f = stream_bytes::stream_of(data);
    int rc = read_character_normalizer(b.n, f);
    std::fclose(f);
    return rc;
  };
  vizev_testing::recording_handler rec;
  std::string v2 = bytes;
  v2[4] = 2;  // version 2
  // b is filled here, so the empty entries checked below show that a refused read clears its
  // target instead of leaving it as it was.
  set_entry_character_normalizer(b.n, 65, "q");
  EXPECT_EQ(read_of(v2), -1);
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(entry(b.n, i), "") << i;
  std::string bad_magic = bytes;
  bad_magic[0] = 0;
  EXPECT_EQ(read_of(bad_magic), -1);
  // Every truncation is refused and leaves the entries empty.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    // Cuts of 14 bytes and more keep the magic and the version whole, so the read fails further on
    // and must drop what it took in before.
    EXPECT_EQ(read_of(bytes.substr(0, cut)), -1) << cut;
    EXPECT_EQ(apply(b.n, "ABC"), "");
  }
  EXPECT_EQ(read_of(bytes), 0);
  EXPECT_EQ(entry(b.n, 65), entry(a.n, 65));
}

TEST(CharacterNormalizer, CurrentNormalizerIsAtomic) {
  set_current_character_normalizer(nullptr);
  EXPECT_EQ(get_current_character_normalizer(), nullptr);
  normalizer_own a;
  normalizer_own b;
  EXPECT_EQ(set_current_character_normalizer(a.n), 0);
  EXPECT_EQ(get_current_character_normalizer(), a.n);
  set_current_character_normalizer(nullptr);
  // Two racing installers: exactly one wins and both see the winner.
  for (int round = 0; round < 50; ++round) {
    // Without this the second round would find the winner of the first already installed.
    set_current_character_normalizer(nullptr);
    character_normalizer* seen_a = nullptr;
    character_normalizer* seen_b = nullptr;
    std::thread ta([&] { seen_a = install_character_normalizer_once(a.n); });
    std::thread tb([&] { seen_b = install_character_normalizer_once(b.n); });
    // Both joins come before seen_a and seen_b are read, because only a join makes the writes of
    // the threads visible here.
    ta.join();
    tb.join();
    character_normalizer* cur = get_current_character_normalizer();
    EXPECT_TRUE(cur == a.n || cur == b.n);
    EXPECT_EQ(seen_a, cur);
    EXPECT_EQ(seen_b, cur);
  }
  // Cleared while a and b still exist, so the global pointer does not outlive them.
  set_current_character_normalizer(nullptr);
}

}  // namespace
