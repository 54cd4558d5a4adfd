// Tests of hash_string and static_hash_string: a differential run against
// std containers, the documented edge cases, file forms, memory images
// mapped at other addresses, and corrupt input.
#include "mvdt/hash_string.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace fs = std::filesystem;

namespace {

using table_own = std::unique_ptr<hash_string, free_fn<free_hash_string>>;
// The free call wants an owner next to the table, so the deleter hands back the owner stored in
// the table itself. unique_ptr runs its deleter only on a non-null pointer, so s->owner can be
// read without a check.
struct static_free {
  void operator()(static_hash_string* s) const { free_static_hash_string(s, s->owner); }
};
using static_own = std::unique_ptr<static_hash_string, static_free>;
using dstr_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Reserves a unique name by creating the file with mkstemp and closing it at once; the tests
// reopen it by path in the mode they need. The file is unlinked when the object goes out of scope,
// so a test that reopens it must be done with the path by then.
struct temp_file {
  std::string path;
  temp_file() {
    std::string tmpl = (fs::temp_directory_path() / "hash_string_test_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkstemp rewrites the trailing XXXXXX in place and needs a writable, NUL-terminated buffer.
    // The copy made from the string's iterators has no terminator, so one is added here.
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    close(fd);
    path = buf.data();
  }
  ~temp_file() { unlink(path.c_str()); }
};

// Builds a word of 1 to max_len lower-case letters. It is never empty, which matters because the
// table does not find the empty key. A word made here also cannot contain '#', '!' or a digit, and
// the tests rely on that when they need an absent or distinct key.
std::string random_word(std::mt19937& rng, int max_len) {
  std::uniform_int_distribution<int> len(1, max_len), ch(0, 25);
  std::string w;
  for (int i = len(rng); i > 0; --i) w.push_back(static_cast<char>('a' + ch(rng)));
  return w;
}

std::string str_of_id(const hash_string* t, uint32_t id) {
  dstr_own s(new_d_string(16));
  if (string_of_id_hash_string(s.get(), id, t) != 1) return "<none>";
  return s->buf;
}

// A table of n random words numbered by find_or_add, and its reference.
struct id_fixture {
  table_own t;
  std::vector<std::string> words;  // by id
  // Adds random words until n different ones exist. Repeated words are not skipped: they must
  // return the id they got the first time. The checks are EXPECT because ASSERT contains a return
  // and cannot be used in a constructor, so a mismatch is reported and the loop goes on.
  explicit id_fixture(uint32_t n, uint32_t size = 1000, unsigned seed = 7) {
    t.reset(new_hash_string(size, 0));
    enable_reverse_hash_string(t.get());
    std::mt19937 rng(seed);
    std::unordered_map<std::string, uint32_t> ref;
    while (words.size() < n) {
      std::string w = random_word(rng, 8);
      auto it = ref.find(w);
      uint32_t id = find_or_add_hash_string(w.c_str(), t.get());
      if (it == ref.end()) {
        // The id is compared before the word is pushed, so words.size() is still the number of
        // earlier words: the third distinct word must get 2.
        EXPECT_EQ(id, words.size());
        ref.emplace(w, id);
        words.push_back(w);
      } else {
        EXPECT_EQ(id, it->second);
      }
    }
  }
};

}  // namespace

// Runs the same adds against the table and an unordered_map. Words of up to 6 letters include
// about one in six with a single letter, so repeats are frequent, while the distinct words still
// number far more than the buckets and force long chain walks.
TEST(HashString, AgreesWithReferenceOnRandomWorkload) {
  std::mt19937 rng(12345);
  table_own t(new_hash_string(100, 0));  // 109 buckets: long chains
  enable_reverse_hash_string(t.get());
  std::unordered_map<std::string, uint32_t> ref;
  std::vector<std::string> by_id;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 25000; ++i) {
      std::string w = random_word(rng, 6);
      // The expected id is worked out before the word is recorded: the old id for a known word,
      // otherwise the number of words so far. ref[w] is evaluated only when the word is present,
      // so the lookup does not insert an entry.
      uint32_t want = ref.count(w) ? ref[w] : static_cast<uint32_t>(by_id.size());
      if (!ref.count(w)) {
        ref[w] = want;
        by_id.push_back(w);
      }
      // ASSERT stops at the first disagreement, because by_id numbers the words in order and one
      // wrong id would make later comparisons meaningless.
      ASSERT_EQ(find_or_add_hash_string(w.c_str(), t.get()), want);
    }
    ASSERT_EQ(count_hash_string(t.get()), ref.size());
    for (auto& [w, id] : ref) ASSERT_EQ(find_hash_string(w.c_str(), t.get()), id);
    for (uint32_t id = 0; id < by_id.size(); id += 97) ASSERT_EQ(str_of_id(t.get(), id), by_id[id]);
    for (int i = 0; i < 1000; ++i) {
      std::string w = random_word(rng, 9) + "#";  // never added
      ASSERT_EQ(find_hash_string(w.c_str(), t.get()), MV_NONE);
    }
    EXPECT_TRUE(verify_hash_string(t.get()));
    // clear restarts the numbering, and the table is reused.
    clear_hash_string(t.get());
    // The reverse store stays enabled across the clear: the second round checks str_of_id again
    // without another enabling call. The generator is not reseeded, so that round gets a different
    // sequence of words.
    EXPECT_EQ(count_hash_string(t.get()), 0u);
    // by_id still holds the words of the finished round here. It has to be emptied after these
    // lookups, yet before the next round, whose ids start again at 0.
    EXPECT_EQ(find_hash_string(by_id[0].c_str(), t.get()), MV_NONE);
    EXPECT_EQ(str_of_id(t.get(), 0), "<none>");
    ref.clear();
    by_id.clear();
  }
}

// Pins bucket counts for chosen sizes, then the hash on small inputs that can be worked by hand,
// then the hash at a large modulus. Size 0 still gives 11 buckets, which the hash needs, since a
// bucket is a remainder by that count.
TEST(HashString, BucketCountsAndHash) {
  struct {
    uint32_t size, nb;
  } rows[] = {{0, 11}, {19, 37}, {2777, 4177}, {14057, 21089}};
  for (auto r : rows) {
    table_own t(new_hash_string(r.size, 0));
    EXPECT_EQ(t->nb_buckets, r.nb);
  }
  // A number that is already prime is returned as it is, so next_prime means "at least", not
  // "greater than".
  EXPECT_EQ(next_prime(13845163), 13845163u);
  // h = (h * 128 + b) mod n, bytes unsigned; the empty text is bucket 0.
  EXPECT_EQ(hash_string_bucket("", 37), 0u);
  EXPECT_EQ(hash_string_bucket("a", 37), 97u % 37);
  // Worked through: 'a' gives 97 % 37 = 23, then (23 * 128 + 98) % 37 = 3042 % 37 = 8.
  EXPECT_EQ(hash_string_bucket("ab", 37), ((97u % 37) * 128 + 98) % 37);
  // The byte has to count as 255, giving bucket 2. Where plain char is signed, using it without a
  // cast would bring in -1 instead.
  EXPECT_EQ(hash_string_bucket("\xff", 11), 255u % 11);
  // The length form hashes the NUL byte too: 23 * 128 = 2944, and 2944 % 37 = 21, whereas the text
  // "a" alone falls in bucket 23.
  EXPECT_EQ(hash_len_string_bucket("a\0", 2, 37), ((97u % 37) * 128) % 37);
  // The integer is the starting value of h, taken as unsigned. For -1 that is 4294967295 % 37 = 6,
  // and 'a' then gives (6 * 128 + 97) % 37 = 14.
  EXPECT_EQ(hash_int_key_bucket(-1, "a", 37), ((0xFFFFFFFFu % 37) * 128 + 97) % 37);
  // The fast remainder agrees with % for the largest table.
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    std::string w = random_word(rng, 12);
    uint32_t h = 0;
    // Reducing after each byte keeps the sum inside 32 bits: the largest h is 13845162, and
    // 13845162 * 128 + 255 is 1772180991, below 4294967295. Words of four or more letters exceed
    // the modulus, so the remainder really is exercised.
    for (unsigned char c : w) h = (h * 128 + c) % 13845163u;
    ASSERT_EQ(hash_string_bucket(w.c_str(), 13845163), h);
  }
}

// A value above HASH_MAX_VALUE raises an error but does not stop the store. Each add therefore
// still returns the new count, and the set still returns 1 for a key that is present.
TEST(HashString, ValueLimits) {
  vizev_testing::recording_handler rec;
  table_own t(new_hash_string(10, 0));
  EXPECT_EQ(add_hash_string(t.get(), "max", HASH_MAX_VALUE), 1);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(add_hash_string(t.get(), "big", 100000000), 2);
  EXPECT_TRUE(rec.saw(MV_ERROR, "number is too big"));
  // The record is emptied so that the next message must come from set_hash_string and not from the
  // add before it. The total of three at the end counts from here: one set, one byte-key add and
  // one int-key add.
  rec.clear();
  EXPECT_EQ(set_hash_string(t.get(), "max", 123456789), 1);
  EXPECT_TRUE(rec.saw(MV_ERROR, "number is too big"));
  EXPECT_EQ(find_hash_string("max", t.get()), 123456789u);  // stored anyway
  // A node holding MV_NONE is passed over by find.
  EXPECT_EQ(find_hash_string("big", t.get()), MV_NONE);
  EXPECT_EQ(add_len_hash_string(t.get(), "x", 1, 100000001), 3);
  EXPECT_EQ(add_int_key_hash_string(t.get(), 1, "y", 100000002), 4);
  EXPECT_EQ(rec.count(MV_ERROR), 3u);
}

// The steps share one table, and most add and remove results are running counts, so inserting or
// moving a step shifts the numbers after it. Six entries are added in all, and the two removals
// bring the count to 5 and then 4.
TEST(HashString, EdgeCasesOfKeys) {
  table_own t(new_hash_string(0, 0));
  EXPECT_EQ(t->nb_buckets, 11u);
  EXPECT_EQ(find_hash_string(nullptr, t.get()), MV_NONE);
  EXPECT_EQ(add_hash_string(t.get(), "", 5), 1);        // the empty key is stored...
  EXPECT_EQ(find_hash_string("", t.get()), MV_NONE);    // ...but never found
  EXPECT_EQ(find_or_add_hash_string("", t.get()), 1u);  // returns the count
  // The repeated call shows that nothing was added: the count is still 1. That 1 is not the value
  // of the empty key, which was stored with 5.
  EXPECT_EQ(find_or_add_hash_string("", t.get()), 1u);
  EXPECT_EQ(count_hash_string(t.get()), 1u);
  // Present key: count unchanged, first node updated.
  EXPECT_EQ(add_hash_string(t.get(), "abc", 1), 2);
  // The returned 2 is the count, not the value just stored; the find on the next line checks the
  // value.
  EXPECT_EQ(add_hash_string(t.get(), "abc", 2), 2);
  EXPECT_EQ(find_hash_string("abc", t.get()), 2u);
  // Byte key abc (3 bytes) differs from the text key abc (4 bytes with NUL).
  EXPECT_EQ(add_len_hash_string(t.get(), "abc", 3, 9), 3);
  EXPECT_EQ(find_len_hash_string("abc", 3, t.get()), 9u);
  EXPECT_EQ(find_hash_string("abc", t.get()), 2u);
  // Byte keys with NUL bytes inside.
  EXPECT_EQ(find_or_add_len_hash_string("a\0b", 3, t.get()), 3u);
  EXPECT_EQ(find_len_hash_string("a\0b", 3, t.get()), 3u);
  // The two keys differ only after the NUL, so the comparison must cover the full length and not
  // stop as strcmp would.
  EXPECT_EQ(find_len_hash_string("a\0c", 3, t.get()), MV_NONE);
  // (int, text) keys.
  EXPECT_EQ(add_int_key_hash_string(t.get(), 7, "abc", 70), 5);
  EXPECT_EQ(add_int_key_hash_string(t.get(), -7, "abc", 71), 6);
  EXPECT_EQ(find_int_key_hash_string(7, "abc", t.get()), 70u);
  EXPECT_EQ(find_int_key_hash_string(-7, "abc", t.get()), 71u);
  EXPECT_EQ(find_int_key_hash_string(7, "", t.get()), MV_NONE);
  EXPECT_EQ(set_int_key_hash_string(t.get(), 7, "abc", 72), 1);
  EXPECT_EQ(find_int_key_hash_string(7, "abc", t.get()), 72u);
  // 7 and -7 with the same text are separate keys, so updating one must leave the other at 71.
  EXPECT_EQ(find_int_key_hash_string(-7, "abc", t.get()), 71u);
  EXPECT_EQ(remove_int_key_hash_string(t.get(), -7, "abc"), 5u);
  EXPECT_EQ(find_int_key_hash_string(-7, "abc", t.get()), MV_NONE);
  EXPECT_EQ(remove_len_hash_string(t.get(), "abc", 3), 4u);
  // Removing the 3-byte key must not take the text key with it. They share the letters, but their
  // stored lengths are 3 and 4.
  EXPECT_EQ(find_hash_string("abc", t.get()), 2u);
  EXPECT_TRUE(verify_hash_string(t.get()));
}

// After "a" is removed the count is 2 while "c" still holds id 2, so a new id cannot be taken from
// the count. The table has to remember the next free number separately, and that must also hold
// for a table read back from a file.
TEST(HashString, RemovedIdsAreNeverHandedOutTwice) {
  table_own t(new_hash_string(10, 0));
  enable_reverse_hash_string(t.get());
  EXPECT_EQ(find_or_add_hash_string("a", t.get()), 0u);
  EXPECT_EQ(find_or_add_hash_string("b", t.get()), 1u);
  EXPECT_EQ(find_or_add_hash_string("c", t.get()), 2u);
  EXPECT_EQ(remove_hash_string(t.get(), "a"), 2u);   // count drops
  EXPECT_EQ(remove_hash_string(t.get(), "zz"), 2u);  // absent: unchanged
  uint32_t d = find_or_add_hash_string("d", t.get());
  EXPECT_EQ(d, 3u);  // not 2, which "c" still holds
  EXPECT_EQ(find_hash_string("c", t.get()), 2u);
  EXPECT_EQ(str_of_id(t.get(), 2), "c");
  EXPECT_EQ(str_of_id(t.get(), 3), "d");
  EXPECT_EQ(find_or_add_hash_string("a", t.get()), 4u);
  // Still true after a round trip through the file form.
  temp_file f;
  FILE* fp = std::fopen(f.path.c_str(), "w+b");
  ASSERT_EQ(write_hash_string(fp, t.get()), 1);
  // One stream opened with w+b is written and then read. The C library requires a repositioning
  // call between the two, and the rewind also puts the reader at the first byte.
  std::rewind(fp);
  table_own r(read_hash_string(fp));
  std::fclose(fp);
  ASSERT_NE(r, nullptr);
  uint32_t e = find_or_add_hash_string("e", r.get());
  // The reloaded table holds b=1, c=2, d=3 and a=4, so its count is 4. Numbering from the count
  // would give "e" the 4 that "a" already has. The exact new number is left open; only a clash
  // fails.
  for (const char* k : {"b", "c", "d", "a"}) EXPECT_NE(find_hash_string(k, r.get()), e) << k;
}

// With a value store, the number kept in a node is the offset of its text in that store. The test
// follows offsets and store length: an update that fits reuses its place, and a longer one is
// appended.
TEST(HashString, StringValues) {
  table_own t(new_hash_string(10, 1));
  dstr_own out(new_d_string(10));
  EXPECT_EQ(set_value_hash_string(t.get(), "k", "long text"), 1);
  uint32_t len0 = t->values_len;
  // "long text" takes 9 characters plus the NUL, and as the first value it starts at offset 0.
  EXPECT_EQ(len0, 10u);
  EXPECT_EQ(get_value_hash_string(out.get(), "k", t.get()), 0u);
  EXPECT_STREQ(out->buf, "long text");
  EXPECT_EQ(set_value_hash_string(t.get(), "k", "short"), 1);  // in place
  EXPECT_EQ(t->values_len, len0);
  EXPECT_EQ(set_value_hash_string(t.get(), "k", "a much longer text"), 1);
  // The new text needs 18 characters plus the NUL, more than the 10 bytes at offset 0. It is
  // appended at offset 10, making the length 29, and the old bytes remain counted in values_len.
  EXPECT_EQ(t->values_len, len0 + 19);
  EXPECT_EQ(get_value_hash_string(out.get(), "k", t.get()), len0);
  EXPECT_STREQ(out->buf, "a much longer text");
  EXPECT_EQ(get_value_hash_string(out.get(), "absent", t.get()), MV_NONE);
  EXPECT_STREQ(out->buf, "");
  EXPECT_EQ(set_value_int_key_hash_string(t.get(), 4, "k", "four"), 2);
  // The two getters differ on a missing key: the text-key form empties the output, as checked
  // above, while the int-key form leaves it alone. Known content is put in first so that the
  // difference shows.
  copy_d_string(out.get(), "untouched");
  EXPECT_EQ(get_value_int_key_hash_string(out.get(), 5, "k", t.get()), MV_NONE);
  EXPECT_STREQ(out->buf, "untouched");
  get_value_int_key_hash_string(out.get(), 4, "k", t.get());
  EXPECT_STREQ(out->buf, "four");
  // Many values: the store grows.
  for (int i = 0; i < 2000; ++i)
    set_value_hash_string(t.get(), ("key" + std::to_string(i)).c_str(), std::to_string(i).c_str());
  // The loop appended 8890 bytes: 10 values of 2 bytes, 90 of 3, 900 of 4 and 1000 of 5, each with
  // its NUL. The last one is read back to show that offsets still lead to the right text.
  get_value_hash_string(out.get(), "key1999", t.get());
  EXPECT_STREQ(out->buf, "1999");
  table_own no_store(new_hash_string(10, 0));
  // Without a value store there is nowhere to put the text, and the call reports -1 instead of a
  // count.
  EXPECT_EQ(set_value_hash_string(no_store.get(), "k", "v"), -1);
}

TEST(HashString, WholeTableOperations) {
  table_own a(new_hash_string(10, 0)), b(new_hash_string(10, 0));
  add_hash_string(a.get(), "x", 0);
  add_hash_string(a.get(), "y", 1);
  add_int_key_hash_string(a.get(), 3, "z", 2);
  add_hash_string(b.get(), "p", 0);
  add_len_hash_string(b.get(), "q\0r", 3, 1);
  // The values of the second table are raised by the 3 entries of the first, so "p" goes from 0 to
  // 3 and the byte key from 1 to 4, while the first table's values stay as they were.
  table_own c(concat_hash_strings(a.get(), b.get()));
  EXPECT_EQ(count_hash_string(c.get()), 5u);
  EXPECT_EQ(find_hash_string("y", c.get()), 1u);
  EXPECT_EQ(find_int_key_hash_string(3, "z", c.get()), 2u);
  EXPECT_EQ(find_hash_string("p", c.get()), 3u);
  EXPECT_EQ(find_len_hash_string("q\0r", 3, c.get()), 4u);
  table_own d(dup_hash_string(c.get()));
  EXPECT_EQ(count_hash_string(d.get()), 5u);
  EXPECT_EQ(find_len_hash_string("q\0r", 3, d.get()), 4u);
  // Copying replaces the target: the old keys of a are gone and only the two from b remain.
  copy_hash_string(a.get(), b.get());
  EXPECT_EQ(count_hash_string(a.get()), 2u);
  EXPECT_EQ(find_hash_string("x", a.get()), MV_NONE);

  char* text = nullptr;
  size_t n = 0;
  FILE* mem = open_memstream(&text, &n);
  table_own e(new_hash_string(0, 0));
  add_hash_string(e.get(), "k", 4);
  print_hash_string(mem, e.get());
  // open_memstream guarantees text and its length only after a flush or close, so the stream is
  // closed before the comparison. The buffer then belongs to the caller and is released with free.
  std::fclose(mem);
  EXPECT_STREQ(text, "HASH_STRING\n1 elements.\nk :4\n");
  std::free(text);

  int seen = 0;
  // The callback returns 0 to stop the walk. It returns 1 on the first two entries and 0 on the
  // third, so 3 of the 5 entries are visited.
  foreach_hash_string(
      c.get(),
      [](const char*, uint32_t, uint32_t, void* u) { return ++*static_cast<int*>(u) < 3 ? 1 : 0; },
      &seen);
  EXPECT_EQ(seen, 3);
}

TEST(HashString, MembershipFromFile) {
  temp_file f;
  // The stream is a temporary that is destroyed at the end of the statement, which closes it, so
  // the bytes are in the file before the builder opens it. The pieces are "a", "a" with its CR
  // cut, the empty piece and "b", hence three keys.
  std::ofstream(f.path) << "a\na\r\n\nb";
  vizev_testing::recording_handler rec;
  table_own t(build_membership_from_file_hash_string(f.path.c_str()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(count_hash_string(t.get()), 3u);  // a, the empty key, b
  EXPECT_EQ(find_hash_string("a", t.get()), 1u);
  EXPECT_EQ(find_hash_string("b", t.get()), 1u);
  std::ofstream(f.path) << "a\na\n\n";
  table_own u(build_membership_from_file_hash_string(f.path.c_str()));
  EXPECT_EQ(count_hash_string(u.get()), 2u);  // a and the empty key
  // A null result is expected, so the bare pointer is compared without an owner to free it.
  EXPECT_EQ(build_membership_from_file_hash_string("/nonexistent/list"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open /nonexistent/list."));
  // Adding from a file that cannot be opened must leave the existing entries as they are.
  add_from_file_hash_string(u.get(), "/nonexistent/list");
  EXPECT_EQ(count_hash_string(u.get()), 2u);
}

// The keys are the pieces of the text split at every LF (a final LF leaves
// one empty piece after it), each cut at its first CR; an empty file has none.
TEST(HashString, MembershipKeysAreTheTextSplitAtLf) {
  const char* const texts[] = {"",      "\n",      "a",  "a\n",        "a\nb\n",
                               "a\r\n", "a\rb\nc", "\r", "x\r\r\ny\r", "\n\nz"};
  for (const char* text : texts) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    temp_file f;
    std::ofstream(f.path, std::ios::binary) << text;
    // A set merges repeated pieces just as the table keeps one entry per key, so the sizes can be
    // compared directly.
    std::set<std::string> expected;
    std::string all(text);
    // The condition tests only for an empty text, not for the end of it. After a final LF the loop
    // therefore runs once more with start equal to the length, where substr yields the empty
    // piece. "a\n" gives "a" and "".
    for (size_t start = 0; !all.empty();) {
      size_t lf = all.find('\n', start);
      std::string piece =
          all.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
      // When there is no CR, find returns npos and substr keeps the whole piece. With one,
      // everything after it is dropped: "a\rb" leaves "a".
      expected.insert(piece.substr(0, piece.find('\r')));
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
    table_own t(build_membership_from_file_hash_string(f.path.c_str()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(count_hash_string(t.get()), expected.size());
    // find_hash_string never finds the empty key; the count shows it.
    for (const std::string& key : expected) {
      if (!key.empty()) {
        EXPECT_EQ(find_hash_string(key.c_str(), t.get()), 1u);
      }
    }
  }
}

// Covers two other sources of memory: a pool that outlives the table, and fixed size classes that
// can run out. In the second case a refused add must leave the table whole, and removed entries
// must become usable again.
TEST(HashString, PoolAndSegmentModes) {
  plmr* pool = new_plmr(1000);
  hash_string* p = new_hash_string_in_plmr(50, 1, pool);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 500; ++i) find_or_add_hash_string(("w" + std::to_string(i)).c_str(), p);
  EXPECT_EQ(find_hash_string("w499", p), 499u);
  EXPECT_TRUE(verify_hash_string(p));
  // The table lives in the pool, so this call has to come before the pool itself is freed.
  free_hash_string(p);  // releases nothing: goes with the pool
  free_plmr(pool);

  // MV_END closes the list of key sizes. The largest class is 32, which is why the 40-byte key
  // further down is refused even when there is room for smaller keys.
  const uint32_t classes[] = {8, 16, 32, MV_END};
  table_own s(new_hash_string_segmented(10, 0, classes, 16));  // 11 buckets
  ASSERT_NE(s, nullptr);
  int64_t r = 0;
  int added = 0;
  while ((r = add_hash_string(s.get(), ("k" + std::to_string(added)).c_str(), added)) > 0) ++added;
  EXPECT_EQ(r, -1);  // the key arena is full
  // The count equals the number of adds that succeeded, so the failed one left no partial entry
  // behind.
  EXPECT_EQ(count_hash_string(s.get()), static_cast<uint32_t>(added));
  EXPECT_GT(added, 5);
  // Removing gives node and key back: another add succeeds.
  remove_hash_string(s.get(), "k0");
  // "k0" takes 3 bytes with its NUL and "new" takes 4, so both fit the class of 8 and the released
  // space can serve the new key.
  EXPECT_GT(add_hash_string(s.get(), "new", 1), 0);
  EXPECT_EQ(add_len_hash_string(s.get(), std::string(40, 'x').c_str(), 40, 1), -1);  // no class
  clear_hash_string(s.get());
  EXPECT_EQ(add_hash_string(s.get(), "again", 1), 1);
  EXPECT_TRUE(verify_hash_string(s.get()));
}

TEST(HashStringFile, RoundTripKeepsEverythingButValues) {
  id_fixture fx(3000, 200);
  add_len_hash_string(fx.t.get(), "\0\1\2", 3, 17);
  add_int_key_hash_string(fx.t.get(), 99, "int", 18);
  temp_file f;
  FILE* fp = std::fopen(f.path.c_str(), "w+b");
  ASSERT_EQ(write_hash_string(fp, fx.t.get()), 1);
  // After the write the stream stands at the end of the form, so its position must match the size
  // computed in advance. The memory writer relies on that size too.
  EXPECT_EQ(static_cast<uint64_t>(std::ftell(fp)), serialized_size_hash_string(fx.t.get()));
  std::rewind(fp);
  table_own r(read_hash_string(fp));
  std::fclose(fp);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(verify_hash_string(r.get()));
  EXPECT_EQ(r->count, fx.t->count);
  EXPECT_EQ(r->nb_buckets, fx.t->nb_buckets);
  for (uint32_t b = 0; b < r->nb_buckets; ++b) {  // same chains, same order
    const hs_node *x = fx.t->buckets[b], *y = r->buckets[b];
    for (; x && y; x = x->next, y = y->next) {
      ASSERT_EQ(x->len, y->len);
      ASSERT_EQ(std::memcmp(x->key, y->key, x->len), 0);
      ASSERT_EQ(x->value, y->value);
    }
    // The loop ends as soon as either chain runs out. Both pointers must then be null, otherwise
    // one chain is longer than the other.
    ASSERT_EQ(x, nullptr);
    ASSERT_EQ(y, nullptr);
  }
  for (uint32_t id = 0; id < fx.words.size(); id += 13)
    EXPECT_EQ(str_of_id(r.get(), id), fx.words[id]);
  EXPECT_EQ(find_len_hash_string("\0\1\2", 3, r.get()), 17u);
  EXPECT_EQ(find_int_key_hash_string(99, "int", r.get()), 18u);

  // The memory form is the same bytes.
  std::vector<uint8_t> buf(serialized_size_hash_string(fx.t.get()));
  // The writer receives a cursor and no size, so the buffer has to be made with
  // serialized_size_hash_string first. The cursor is moved past the last byte written, which the
  // next check uses.
  uint8_t* cur = buf.data();
  swrite_hash_string(&cur, fx.t.get());
  EXPECT_EQ(cur, buf.data() + buf.size());
  std::ifstream in(f.path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, buf);
  const uint8_t* rc = buf.data();
  table_own m(sread_hash_string(&rc, buf.size()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(rc, buf.data() + buf.size());
  EXPECT_EQ(find_hash_string(fx.words[5].c_str(), m.get()), 5u);

  // A table with a value store loses it.
  table_own v(new_hash_string(10, 1));
  set_value_hash_string(v.get(), "k", "text");
  std::vector<uint8_t> vb(serialized_size_hash_string(v.get()));
  cur = vb.data();
  swrite_hash_string(&cur, v.get());
  rc = vb.data();
  table_own vr(sread_hash_string(&rc, vb.size()));
  ASSERT_NE(vr, nullptr);
  EXPECT_EQ(vr->values, nullptr);
  // The node's number was the offset of "text" in the store, and that was 0. With the store gone
  // the number survives, but it no longer leads to any text.
  EXPECT_EQ(find_hash_string("k", vr.get()), 0u);
}

TEST(HashStringFile, ReadsVersionTwo) {
  // count 1, 11 buckets; bucket of "ab"; key len 3 followed by 4 stored bytes.
  std::vector<uint8_t> b;
  auto w = [&](uint32_t v) {
    uint8_t* p = b.data() + b.size();
    b.resize(b.size() + 4);
    // The pointer is taken again after the resize, because growing the vector may move its
    // storage.
    p = b.data() + b.size() - 4;
    put_u32(&p, v);
  };
  w(HASH_STRING_TYPE), w(2), w(1), w(11), w(hash_string_bucket("ab", 11));
  w(3);
  // The length argument keeps both NUL bytes. A plain literal would end at the first one and leave
  // the key field two bytes short, shifting the fields after it.
  for (char c : std::string("ab\0\0", 4)) b.push_back(static_cast<uint8_t>(c));
  w(42), w(MV_NONE), w(MV_NONE), w(0);
  temp_file f;
  std::ofstream(f.path, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
  FILE* fp = std::fopen(f.path.c_str(), "rb");
  table_own t(read_hash_string(fp));
  std::fclose(fp);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(find_hash_string("ab", t.get()), 42u);
  // The memory reader knows only version 3.
  vizev_testing::recording_handler rec;
  const uint8_t* cur = b.data();
  EXPECT_EQ(sread_hash_string(&cur, b.size()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version"));
}

// The bucket count is checked against the count of entries before the
// buckets are allocated: an empty table claiming millions is refused, one
// in proportion to its count is read.
TEST(HashStringFile, BucketCountIsBoundedByTheEntries) {
  for (const auto& [nb, ok] : {std::pair{LARGEST_TABLE_PRIME, false}, std::pair{1048577u, false},
                               std::pair{106721u, true}, std::pair{11u, true}}) {
    // Six 32-bit fields make the 24 bytes: type, version 3, a count of 0, the bucket count under
    // test, and the two closing fields. Only the bucket count changes between the rows.
    std::vector<uint8_t> b(24);
    uint8_t* p = b.data();
    for (uint32_t v : {uint32_t{HASH_STRING_TYPE}, 3u, 0u, nb, uint32_t{MV_NONE}, 0u})
      put_u32(&p, v);
    vizev_testing::recording_handler rec;
    const uint8_t* cur = b.data();
    table_own t(sread_hash_string(&cur, b.size()));
    EXPECT_EQ(t != nullptr, ok) << nb;
  }
}

TEST(HashStringFile, CorruptInputIsRefusedNeverReadOutOfBounds) {
  id_fixture fx(40, 10);
  std::vector<uint8_t> good(serialized_size_hash_string(fx.t.get()));
  uint8_t* cur = good.data();
  swrite_hash_string(&cur, fx.t.get());
  vizev_testing::recording_handler rec;
  // Wrong magic and version.
  std::vector<uint8_t> bad = good;
  // The type fills the first four bytes and the version the next four, so changing byte 0 and byte
  // 4 reaches the two separate checks.
  bad[0] ^= 1;
  const uint8_t* rc = bad.data();
  EXPECT_EQ(sread_hash_string(&rc, bad.size()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type"));
  bad = good;
  bad[4] = 9;
  rc = bad.data();
  EXPECT_EQ(sread_hash_string(&rc, bad.size()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version"));
  // Every truncation fails cleanly; so does every single-byte change that
  // breaks the structure (others may still decode: they must not crash).
  for (size_t n = 0; n < good.size(); ++n) {
    // The reader moves the cursor it is given, so it is reset for each length. Every n is a proper
    // prefix, down to zero bytes, and none may produce a table.
    rc = good.data();
    hash_string* t = sread_hash_string(&rc, n);
    EXPECT_EQ(t, nullptr) << n;
    free_hash_string(t);
  }
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t x : {uint8_t{0x01}, uint8_t{0xFF}}) {
      bad = good;
      bad[i] ^= x;
      rc = bad.data();
      hash_string* t = sread_hash_string(&rc, bad.size());
      // A changed byte may still give a well-formed table, for instance when it only alters a
      // letter or a value. Such a table is accepted, but it must pass the structural check.
      if (t) {
        EXPECT_TRUE(verify_hash_string(t)) << i;
      }
      free_hash_string(t);
    }
  }
}

// The walk of the file form visits what the reader builds, node by node
// in stored order (bucket, key bytes, value), over tables with and
// without a reverse store and over a version-2 form; on every truncation
// and every flipped byte it refuses exactly the forms the reader refuses,
// with the same raised messages, and leaves the stream where the reader
// leaves it.
TEST(HashStringFile, WalkVisitsWhatTheReaderBuilds) {
  // One visited entry. The key is a std::string built with its length, because keys may hold NUL
  // bytes, and the defaulted equality lets whole vectors be compared in order.
  struct node {
    uint32_t bucket;
    std::string key;
    uint32_t value;
    bool operator==(const node&) const = default;
  };
  auto visit = [](uint32_t bucket, const char* key, uint32_t len, uint32_t value, void* user) {
    static_cast<std::vector<node>*>(user)->push_back(node{bucket, std::string(key, len), value});
  };
  auto file_form = [](const hash_string* t) {
    std::vector<uint8_t> buf(serialized_size_hash_string(t));
    uint8_t* cur = buf.data();
    swrite_hash_string(&cur, t);
    return std::string(buf.begin(), buf.end());
  };
  id_fixture with_reverse(60, 17);
  table_own plain(new_hash_string(5, 0));
  for (const char* w : {"a", "bb", "ccc", "dddd", "e", "ff", "ggg"})
    find_or_add_hash_string(w, plain.get());
  add_len_hash_string(plain.get(), "\0\1", 2, 9);
  std::string v2;
  for (uint32_t v : {HASH_STRING_TYPE, 2u, 1u, 11u, hash_string_bucket("ab", 11), 3u})
    v2.append(reinterpret_cast<const char*>(&v), 4);
  v2.append("ab\0\0", 4);
  for (uint32_t v : {42u, MV_NONE, MV_NONE, 0u}) v2.append(reinterpret_cast<const char*>(&v), 4);
  const std::string forms[] = {file_form(with_reverse.t.get()), file_form(plain.get()), v2};
  vizev_testing::recording_handler rec;
  int accepted = 0, refused = 0;
  for (const std::string& good : forms) {
    std::vector<std::string> cases;
    // Each cut is followed by "tail", so input does not simply end at the cut and stray bytes get
    // read as fields. The last pass, n equal to the size, is the complete form, where reading must
    // stop before the tail.
    for (size_t n = 0; n <= good.size(); ++n) cases.push_back(good.substr(0, n) + "tail");
    for (size_t i = 0; i < good.size(); ++i)
      for (char x : {'\x01', '\x80'}) {
        std::string b = good;
        b[i] = static_cast<char>(b[i] ^ x);
        cases.push_back(b);
      }
    for (const std::string& bytes : cases) {
      FILE* a = stream_bytes::stream_of(bytes);
      rec.clear();
      table_own t(read_hash_string(a));
      // This has to be a copy: the record is cleared before the walk runs, and the two sets of
      // messages are compared afterwards.
      const std::vector<vizev_testing::raised_condition> read_raised = rec.raised();
      const long read_at = std::ftell(a);
      std::fclose(a);
      FILE* b = stream_bytes::stream_of(bytes);
      rec.clear();
      std::vector<node> seen;
      uint32_t nb = 0;
      const int ok = walk_stored_hash_string(b, visit, &seen, &nb);
      const long walk_at = std::ftell(b);
      std::fclose(b);
      ASSERT_EQ(ok, t ? 1 : 0);
      // Equal sizes are asserted first so that the index in the next loop is valid for both lists.
      ASSERT_EQ(rec.raised().size(), read_raised.size());
      for (size_t k = 0; k < read_raised.size(); ++k)
        ASSERT_EQ(rec.raised()[k].message, read_raised[k].message);
      // A refused form has no table to compare with, so position, bucket count and entries are
      // checked for accepted forms only.
      if (!t) {
        ++refused;
        continue;
      }
      ++accepted;
      EXPECT_EQ(walk_at, read_at);
      EXPECT_EQ(nb, t->nb_buckets);
      std::vector<node> built;
      // Going through the buckets in order, and each chain from its head, gives the order in which
      // the walk must have reported the entries.
      for (uint32_t bucket = 0; bucket < t->nb_buckets; ++bucket)
        for (const hs_node* x = t->buckets[bucket]; x; x = x->next)
          built.push_back(node{bucket, std::string(x->key, x->len), x->value});
      EXPECT_TRUE(seen == built);
    }
  }
  // These bounds keep the comparison from passing on empty ground. The three complete forms
  // account for three acceptances, so at least one altered form must also have been accepted and
  // compared.
  EXPECT_GT(accepted, 3);
  EXPECT_GT(refused, 100);
}

namespace {

// Lays out an image with `make`, moves it to a buffer above or below the
// place it was laid out, and returns the relocated wrapper's answers.
template <class Size, class Copy, class Wrap, class Check>
void in_both_directions(Size size, Copy copy, Wrap wrap, Check check) {
  uint64_t n = size();
  for (int dir = 0; dir < 2; ++dir) {
    // Vectors of 64-bit words give the image 8-byte alignment, and the extra word covers a size
    // that is not a multiple of 8.
    std::vector<uint64_t> a(n / 8 + 1), b(n / 8 + 1);
    char* x = reinterpret_cast<char*>(a.data());
    char* y = reinterpret_cast<char*>(b.data());
    char* low = x < y ? x : y;
    char* high = x < y ? y : x;
    // Which vector lies lower in memory is up to the allocator, so the two are sorted by address
    // first. Pass 0 then moves the image up and pass 1 moves it down, matching the signs 1 and -1
    // checked below.
    char* from = dir == 0 ? low : high;
    char* to = dir == 0 ? high : low;
    ASSERT_EQ(copy(from), n);
    std::memcpy(to, from, n);
    // The place the image came from is overwritten, so a pointer that was not adjusted leads to
    // filler bytes and not to a leftover copy that would make the lookups pass.
    std::memset(from, 0xCD, n);
    image_reloc r = make_image_reloc(to, n, reinterpret_cast<uintptr_t>(from));
    ASSERT_EQ(r.sign, dir == 0 ? 1 : -1);
    check(wrap(to, &r), to, n);
  }
}

}  // namespace

TEST(HashStringImage, LookupsAfterRelocationBothWays) {
  id_fixture fx(5000, 1000);
  set_hash_string(fx.t.get(), fx.words[3].c_str(), 3);
  hash_string* t = fx.t.get();
  in_both_directions([&] { return size_hash_string_image(t); },
                     [&](char* at) { return copy_hash_string_image(at, t); },
                     [&](char* at, image_reloc* r) { return offset_pointers_hash_string(at, r); },
                     [&](hash_string* w, char* to, uint64_t n) {
                       ASSERT_NE(w, nullptr);
                       EXPECT_EQ(w->owner, -1);
                       EXPECT_TRUE(verify_hash_string(w));
                       for (uint32_t id = 0; id < fx.words.size(); ++id) {
                         ASSERT_EQ(find_hash_string(fx.words[id].c_str(), w), id);
                         // This is the head of the word's chain, not necessarily the word's own
                         // node. It cannot be null, because the word was just found in this
                         // bucket. Its key has to point into the new buffer.
                         const hs_node* node =
                             w->buckets[hash_string_bucket(fx.words[id].c_str(), w->nb_buckets)];
                         ASSERT_GE(node->key, to);
                         ASSERT_LT(node->key, to + n);
                       }
                       EXPECT_EQ(str_of_id(w, 4999), fx.words[4999]);
                       EXPECT_EQ(find_hash_string("absent!", w), MV_NONE);
                       // An image table refuses changes.
                       vizev_testing::recording_handler rec;
                       EXPECT_EQ(add_hash_string(w, "new", 1), -1);
                       EXPECT_TRUE(rec.saw(MV_ERROR));
                       release_hash_string(w, 5);  // image tables are released by anyone
                     });
}

TEST(HashStringImage, WrittenToFileAndMapped) {
  id_fixture fx(800, 100);
  temp_file f;
  FILE* fp = std::fopen(f.path.c_str(), "w+b");
  uint64_t n = write_hash_string_image(fp, fx.t.get());
  EXPECT_EQ(n, size_hash_string_image(fx.t.get()));
  std::fclose(fp);
  uint64_t len;
  void* v = map_image_file(f.path.c_str(), &len);
  ASSERT_NE(v, nullptr);
  // The address the image was laid out for is kept in its base field. That is read straight from
  // the mapping, before any pointer in the image has been adjusted.
  image_reloc r = make_image_reloc(v, len, reinterpret_cast<const hash_string*>(v)->base);
  plmr* pool = new_plmr(4096);
  hash_string* w = offset_pointers_hash_string_with_plmr(v, &r, pool);
  ASSERT_NE(w, nullptr);
  for (uint32_t id = 0; id < fx.words.size(); ++id)
    ASSERT_EQ(find_hash_string(fx.words[id].c_str(), w), id);
  // The order matters: the table uses both the pool and the mapped bytes, so it is freed first,
  // then the pool, and the mapping goes last.
  free_hash_string(w);
  free_plmr(pool);
  EXPECT_EQ(unmap_image(v, len), 1);
}

TEST(HashStringImage, CorruptImagesAreRefused) {
  id_fixture fx(50, 10);
  uint64_t n = size_hash_string_image(fx.t.get());
  std::vector<uint64_t> buf(n / 8);
  char* at = reinterpret_cast<char*>(buf.data());
  vizev_testing::recording_handler rec;
  for (uint64_t word = 0; word < n / 8; ++word) {
    // Three kinds of damage per word: 8 changes a single low bit and can move a pointer to a
    // neighbouring word, 1 << 40 sends it far outside the image, and the last flips all bits.
    for (uint64_t x : {uint64_t{8}, uint64_t{1} << 40, ~uint64_t{0}}) {
      // The image is written afresh for each trial, so that only one word is damaged at a time.
      copy_hash_string_image(at, fx.t.get());
      buf[word] ^= x;
      // The image is used at the address it was laid out for, so no move is involved and only the
      // handling of the damaged word is tested.
      image_reloc r = make_image_reloc(at, n, reinterpret_cast<uintptr_t>(at));
      hash_string* w = offset_pointers_hash_string(at, &r);
      if (w) {  // accepted: then every lookup stays inside the image
        for (auto& s : fx.words) (void)find_hash_string(s.c_str(), w);
        (void)str_of_id(w, 3);
        free_hash_string(w);
      }
    }
  }
  // A chain that loops back on itself is refused.
  copy_hash_string_image(at, fx.t.get());
  hash_string* rec0 = reinterpret_cast<hash_string*>(at);
  // Takes the first bucket that is not empty and links its last node back to its first; a single
  // node ends up pointing to itself. The pointers can be followed directly because the image was
  // just laid out at this address.
  for (uint32_t b = 0; b < rec0->nb_buckets; ++b) {
    hs_node* head = rec0->buckets[b];
    if (head) {
      hs_node* tail = head;
      while (tail->next) tail = tail->next;
      tail->next = head;
      break;
    }
  }
  image_reloc r = make_image_reloc(at, n, reinterpret_cast<uintptr_t>(at));
  // Clears what the damaged words raised, so the message checked below must come from the looped
  // chain.
  rec.clear();
  EXPECT_EQ(offset_pointers_hash_string(at, &r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE));
}

TEST(StaticHashString, ConversionAgreesWithTable) {
  id_fixture fx(4000, 500);
  vizev_testing::recording_handler rec;                        // "number is too big": stored anyway
  set_hash_string(fx.t.get(), fx.words[10].c_str(), MV_NONE);  // passed over
  static_own s(hash_string_to_static(fx.t.get()));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(verify_static_hash_string(s.get()));
  EXPECT_EQ(s->count, fx.t->count);
  EXPECT_EQ(s->nb_buckets, fx.t->nb_buckets);
  dstr_own out(new_d_string(10));
  for (uint32_t id = 0; id < fx.words.size(); ++id) {
    // The expected value comes from the table and not from id, because word 10 now holds MV_NONE
    // and must be reported as missing by both.
    ASSERT_EQ(find_static_hash_string(fx.words[id].c_str(), s.get()),
              find_hash_string(fx.words[id].c_str(), fx.t.get()));
    // Here 0 means success, unlike the table's own reverse lookup, which returns 1. Word 10 is
    // still found by its id, although the lookup by key passes it over.
    ASSERT_EQ(string_of_id_static_hash_string(out.get(), id, s.get()), 0u);
    ASSERT_STREQ(out->buf, fx.words[id].c_str());
  }
  EXPECT_EQ(find_static_hash_string(fx.words[10].c_str(), s.get()), MV_NONE);
  EXPECT_EQ(find_static_hash_string("nope!", s.get()), MV_NONE);
  EXPECT_EQ(find_static_hash_string(nullptr, s.get()), MV_NONE);
  uint32_t calls = 0;
  foreach_static_hash_string(
      s.get(),
      [](const char*, uint32_t, uint32_t, void* u) {
        return ++*static_cast<uint32_t*>(u) < 10 ? 1 : 0;
      },
      &calls);
  EXPECT_EQ(calls, 10u);

  // Without a reverse store keys are numbered in layout order.
  table_own plain(new_hash_string(10, 1));
  set_value_hash_string(plain.get(), "k1", "v1");
  set_value_hash_string(plain.get(), "k2", "v2");
  static_own ps(hash_string_to_static(plain.get()));
  // The value is the offset of the text: "v1" and its NUL take bytes 0 to 2, so "v2" starts at 3.
  EXPECT_EQ(get_value_static_hash_string(out.get(), "k2", ps.get()), 3u);
  EXPECT_STREQ(out->buf, "v2");
  EXPECT_EQ(string_of_id_static_hash_string(out.get(), 1, ps.get()), 0u);

  static_own other(hash_string_to_static(plain.get()));
  table_own merged(merge_static_hash_strings(s.get(), other.get()));
  // "k1" and "k2" contain digits and cannot equal a generated word, so the merge adds exactly two
  // entries.
  EXPECT_EQ(count_hash_string(merged.get()), fx.t->count + 2);
  // Merging keeps values unchanged, unlike concat_hash_strings, so "k2" still has 3 even though a
  // word of the first table has that value too.
  EXPECT_EQ(find_hash_string("k2", merged.get()), 3u);
}

TEST(StaticHashString, FileRoundTripAndErrors) {
  id_fixture fx(1000, 300);
  static_own s(hash_string_to_static(fx.t.get()));
  temp_file f;
  FILE* fp = std::fopen(f.path.c_str(), "wb");
  // Two header words come before the table's own form. Bytes 0 to 7 are therefore the header, the
  // table's type starts at byte 8 and its version at byte 12, which are the positions changed
  // below.
  write_two_u32(fp, BIN_OLD_HEADER, STATIC_HASH_STRING_TYPE);
  ASSERT_EQ(write_static_hash_string(fp, s.get()), 1);
  std::fclose(fp);
  static_own r(load_static_hash_string(f.path.c_str()));
  ASSERT_NE(r, nullptr);
  dstr_own out(new_d_string(10));
  for (uint32_t id = 0; id < fx.words.size(); ++id)
    ASSERT_EQ(find_static_hash_string(fx.words[id].c_str(), r.get()), id);
  // The converted table can answer by id, but the file form does not carry that store, so the
  // loaded one reports MV_NONE.
  EXPECT_EQ(string_of_id_static_hash_string(out.get(), 0, r.get()), MV_NONE);  // no reverse

  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_static_hash_string("/nonexistent/s"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open /nonexistent/s."));
  std::ifstream in(f.path, std::ios::binary);
  std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Writes the bytes over the same temporary file, loads it and tells whether it was accepted. An
  // accepted table must also verify and survive a lookup of each word, so the callers that ignore
  // the result still test something.
  auto try_bytes = [&](const std::vector<char>& b) {
    std::ofstream(f.path, std::ios::binary).write(b.data(), b.size());
    static_hash_string* x = load_static_hash_string(f.path.c_str());
    if (x) {
      EXPECT_TRUE(verify_static_hash_string(x));
      for (auto& w : fx.words) (void)find_static_hash_string(w.c_str(), x);
    }
    // The owner is given as 0 and not read from x, because x is null when the load was refused.
    free_static_hash_string(x, 0);
    return x != nullptr;
  };
  std::vector<char> b = good;
  b[4] = 1;
  EXPECT_FALSE(try_bytes(b));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version in " + f.path + "."));
  struct {
    uint8_t version;
    const char* message;
  } versions[] = {{3, "STATIC_HASH_STRING version 3 not yet implemented\n"},
                  {4, "Unknown version."}};
  for (auto v : versions) {
    b = good;
    b[12] = static_cast<char>(v.version);
    EXPECT_FALSE(try_bytes(b));
    EXPECT_TRUE(rec.saw(MV_ERROR, v.message));
  }
  b = good;
  b[8] ^= 1;
  EXPECT_FALSE(try_bytes(b));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file type."));
  // Version 1 ends after the key pool.
  b = good;
  b[12] = 1;
  // Later versions have one more 4-byte field at the end, so it is cut off to make a complete
  // version 1 form.
  b.resize(b.size() - 4);
  EXPECT_TRUE(try_bytes(b));
  // Cuts start after the 8 header bytes. The step grows with the file, so fewer than a hundred
  // lengths are tried whatever its size.
  for (size_t n = 8; n < good.size(); n += 1 + good.size() / 97) {
    b.assign(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_FALSE(try_bytes(b)) << n;
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 100; ++i) {
    b = good;
    // Flips one bit at a random place after the header. The fixed seed makes a failing case repeat
    // on the next run.
    b[8 + rng() % (good.size() - 8)] ^= static_cast<char>(1 << (rng() % 8));
    try_bytes(b);  // refused or sound; never out of bounds
  }
}

TEST(StaticHashStringImage, LookupsAfterRelocationBothWays) {
  id_fixture fx(3000, 700);
  table_own vt(new_hash_string(10, 1));
  static_own s(hash_string_to_static(fx.t.get()));
  in_both_directions(
      [&] { return size_static_hash_string_image(s.get()); },
      [&](char* at) { return copy_static_hash_string_image(at, s.get()); },
      [&](char* at, image_reloc* r) { return offset_pointers_static_hash_string(at, r); },
      [&](static_hash_string* w, char*, uint64_t) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->owner, -1);
        dstr_own out(new_d_string(10));
        for (uint32_t id = 0; id < fx.words.size(); ++id) {
          // The fixture numbers the words by position and no value was changed afterwards, so here
          // the id itself is the expected answer.
          ASSERT_EQ(find_static_hash_string(fx.words[id].c_str(), w), id);
          ASSERT_EQ(string_of_id_static_hash_string(out.get(), id, w), 0u);
          ASSERT_STREQ(out->buf, fx.words[id].c_str());
        }
        // The owner passed is the -1 that image tables carry, as checked above.
        free_static_hash_string(w, -1);
      });
  // Written to a file and mapped.
  temp_file f;
  FILE* fp = std::fopen(f.path.c_str(), "w+b");
  EXPECT_EQ(write_static_hash_string_image(fp, s.get()), size_static_hash_string_image(s.get()));
  std::fclose(fp);
  uint64_t len;
  void* v = map_image_file(f.path.c_str(), &len);
  // The old base is given as 0 here, while the mapped hash_string test reads it from the image.
  // The lookup of word 77 below shows that the pointers come out right.
  image_reloc r = make_image_reloc(v, len, 0);
  static_hash_string* w = offset_pointers_static_hash_string(v, &r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(find_static_hash_string(fx.words[77].c_str(), w), 77u);
  // The table refers to bytes in the mapping, so it is freed before the mapping is removed.
  free_static_hash_string(w, -1);
  unmap_image(v, len);
  // Corrupt words are refused or harmless.
  uint64_t n = size_static_hash_string_image(s.get());
  std::vector<uint64_t> buf(n / 8);
  char* at = reinterpret_cast<char*>(buf.data());
  vizev_testing::recording_handler rec;
  std::mt19937 rng(9);
  for (int i = 0; i < 400; ++i) {
    // Wrapping changes the image as well as the flipped bit does, so each trial starts from a new
    // copy. One random bit is flipped per trial, and a table that is still accepted then has to
    // answer a sample of lookups.
    copy_static_hash_string_image(at, s.get());
    buf[rng() % (n / 8)] ^= uint64_t{1} << (rng() % 64);
    image_reloc rr = make_image_reloc(at, n, reinterpret_cast<uintptr_t>(at));
    static_hash_string* x = offset_pointers_static_hash_string(at, &rr);
    if (x) {
      for (uint32_t id = 0; id < fx.words.size(); id += 11)
        (void)find_static_hash_string(fx.words[id].c_str(), x);
      free_static_hash_string(x, -1);
    }
  }
}
