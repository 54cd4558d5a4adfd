// String lists: packing rules, splitting, binary forms, static lists and
// refusal of damaged input.
#include "mvstd/d_strings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "testing/temp_dir.h"

namespace {

// Both handlers store their code and message here in order of arrival. In these tests code 0 marks
// refused input or arguments, and code 2 a failed allocation.
std::vector<std::pair<uint32_t, std::string>> g_raised;
void record(uint32_t code, const char* message) { g_raised.emplace_back(code, message); }

using list_ptr = std::unique_ptr<d_strings, release_as_owner_fn<free_d_strings>>;
using static_ptr = std::unique_ptr<static_d_strings, release_as_owner_fn<release_static_d_strings>>;

// With a null target get_d_strings returns a pointer into the list's own buffer. Copying into
// std::string keeps the snapshot valid after the list changes or is freed.
std::vector<std::string> contents(const d_strings* l) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < l->count; ++i) out.emplace_back(get_d_strings(nullptr, l, i));
  return out;
}

// The handlers and memory functions are process-wide, so the fixture installs the recorder before
// a test and puts the defaults back after it.
class DStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    g_raised.clear();
    set_p_catch(record);
    set_mem_catch(record);
  }
  void TearDown() override {
    reset_p_catch();
    reset_mem_catch();
    // Restored here as well because a failed ASSERT leaves a test early, which could otherwise
    // leave a replaced allocator active for the tests that follow.
    reset_mem_functions();
  }
  // Expects the stream to stand at the end of the written data, since the position is taken as the
  // size. It is left at the start, and callers use that to read the same stream next without
  // rewinding.
  static std::vector<uint8_t> file_bytes(FILE* f) {
    fflush(f);
    std::vector<uint8_t> out(static_cast<size_t>(ftell(f)));
    rewind(f);
    EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    rewind(f);
    return out;
  }
};

// Byte 0 of the buffer is a zero shared by all empty strings, so "" gets offset 0 and takes no
// room. "a" goes to offset 1 with 2 bytes and "bc" to offset 3 with 3 bytes, which makes used 1 +
// 2 + 3 = 6.
TEST_F(DStrings, PackingFollowsTheOffsetRules) {
  list_ptr l(new_d_strings(4));
  EXPECT_EQ(count_d_strings(l.get()), 0u);
  EXPECT_STREQ(get_d_strings(nullptr, l.get(), 0), "");
  ASSERT_TRUE(add_d_strings(l.get(), "a"));
  ASSERT_TRUE(add_d_strings(l.get(), ""));
  ASSERT_TRUE(add_d_strings(l.get(), "bc"));
  EXPECT_EQ(l->offsets->data[0], 1);
  EXPECT_EQ(l->offsets->data[1], 0);
  EXPECT_EQ(l->offsets->data[2], 3);
  EXPECT_EQ(l->used, 6u);
  EXPECT_EQ(l->count, 3u);
  EXPECT_EQ(l->max_index, 2);

  ASSERT_TRUE(set_d_strings(l.get(), 0, "x"));  // fits: reuses offset 1
  EXPECT_EQ(l->offsets->data[0], 1);
  ASSERT_TRUE(set_d_strings(l.get(), 0, "xyz"));  // longer: appended
  EXPECT_EQ(l->offsets->data[0], 6);
  // "xyz" and its terminator add 4 bytes at offset 6. The two bytes of the former text at offset 1
  // stay behind unused.
  EXPECT_EQ(l->used, 10u);
  EXPECT_EQ(contents(l.get()), (std::vector<std::string>{"xyz", "", "bc"}));

  std::unique_ptr<d_string, free_fn<free_d_string>> target(new_d_string(2));
  get_d_strings(target.get(), l.get(), 2);
  EXPECT_STREQ(target->buf, "bc");
  // An index past the end overwrites the target with an empty string, so the earlier "bc" cannot
  // be mistaken for a result.
  get_d_strings(target.get(), l.get(), 9);
  EXPECT_STREQ(target->buf, "");

  // Removing the last stored string gives its bytes back.
  remove_d_strings(l.get(), 0);  // "xyz" is last in the buffer
  EXPECT_EQ(l->used, 6u);
  EXPECT_EQ(contents(l.get()), (std::vector<std::string>{"", "bc"}));
  // Its offset is the shared zero byte, which other entries may use, so no space is reclaimed and
  // used stays at 6.
  remove_d_strings(l.get(), 0);  // the empty string
  EXPECT_EQ(l->used, 6u);
  EXPECT_EQ(contents(l.get()), (std::vector<std::string>{"bc"}));
  remove_d_strings(l.get(), 5);  // above the max index: nothing
  EXPECT_EQ(l->count, 1u);
}

// Setting index 5 of an empty list makes the count 6, and the entries skipped over read as empty
// strings. Swapping exchanges two entries but never extends the list.
TEST_F(DStrings, SetBeyondTheEndAndSwap) {
  list_ptr l(new_d_strings(1));
  ASSERT_TRUE(set_d_strings(l.get(), 5, "five"));
  EXPECT_EQ(l->count, 6u);
  EXPECT_EQ(l->max_index, 5);
  ASSERT_TRUE(set_d_strings(l.get(), 2, "two"));
  swap_d_strings(l.get(), 2, 5);
  EXPECT_STREQ(get_d_strings(nullptr, l.get(), 2), "five");
  EXPECT_STREQ(get_d_strings(nullptr, l.get(), 5), "two");
  swap_d_strings(l.get(), 2, 6);  // 6 is above the max index: nothing
  EXPECT_STREQ(get_d_strings(nullptr, l.get(), 2), "five");
  // Setting a string from the list's own buffer survives the buffer moving.
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(set_d_strings(l.get(), 6 + i, get_d_strings(nullptr, l.get(), 2)));
  // Index 55 is the last of the 50 copies, 6 + 49. Each of them was read through a pointer into
  // the buffer that the same call might move.
  EXPECT_STREQ(get_d_strings(nullptr, l.get(), 55), "five");
}

TEST_F(DStrings, CompactingOperationsReclaimSpace) {
  list_ptr l(new_d_strings(4));
  for (const char* t : {"aaaa", "bbbb", "cccc"}) ASSERT_TRUE(add_d_strings(l.get(), t));
  // Remembered to prove that room came from dropping dead text and not from a larger buffer.
  const uint64_t cap = l->buffer->capacity;
  // Grow "aaaa" until the buffer lacks room: compaction drops the old text.
  std::string big(static_cast<size_t>(cap) - 22, 'z');  // fits only without "aaaa"
  ASSERT_TRUE(set_compact_d_strings(l.get(), 0, big.c_str()));
  EXPECT_EQ(l->buffer->capacity, cap);  // compaction made enough room
  // The sum is the leading zero byte, "bbbb" and "cccc" with their terminators, then the new text
  // with its own. The 5 bytes of "aaaa" are gone.
  EXPECT_EQ(l->used, 1 + 5 + 5 + big.size() + 1);
  EXPECT_EQ(contents(l.get()), (std::vector<std::string>{big, "bbbb", "cccc"}));

  remove_compact_d_strings(l.get(), 0);
  // 1 + 5 + 5: removing the long text closes its gap at once, wherever it lay in the buffer.
  EXPECT_EQ(l->used, 11u);
  EXPECT_EQ(contents(l.get()), (std::vector<std::string>{"bbbb", "cccc"}));
}

// Empty pieces are dropped, so leading, trailing and doubled separators add nothing and "//" gives
// no piece at all. An escape character makes the next separator or escape literal: the text a\/b/c
// gives "a/b" and "c", while a\\/b gives "a\" and "b".
TEST_F(DStrings, Splitting) {
  const struct {
    const char* text;
    char sep, esc;  // esc 0: split_d_strings
    std::vector<std::string> pieces;
  } rows[] = {
      {"/a//b/", '/', 0, {"a", "b"}},
      {"", '/', 0, {}},
      {"abc", '/', 0, {"abc"}},
      {"a\\/b/c", '/', '\\', {"a/b", "c"}},
      {"a\\\\/b", '/', '\\', {"a\\", "b"}},
      {"a/b\\", '/', '\\', {"a", "b\\"}},  // trailing escape kept, no exit
      {"\\", '/', '\\', {"\\"}},
      {"//", '/', '\\', {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    list_ptr l(new_d_strings(2));
    const int n = row.esc == 0 ? split_d_strings(l.get(), row.text, row.sep)
                               : split_escaped_d_strings(l.get(), row.text, row.sep, row.esc);
    EXPECT_EQ(n, static_cast<int>(row.pieces.size()));
    EXPECT_EQ(contents(l.get()), row.pieces);
  }
  // A trailing escape character is kept as text and must not count as an error, so no row may have
  // raised anything.
  EXPECT_TRUE(g_raised.empty());

  list_ptr l(new_d_strings(2));
  // With equal characters no position could be told apart as separator or escape, so the call is
  // refused with -1 before the list is touched.
  EXPECT_EQ(split_escaped_d_strings(l.get(), "a/b", '/', '/'), -1);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0], std::make_pair(0u, std::string("sep can't be the same as escape char")));
  EXPECT_EQ(l->count, 0u);
}

TEST_F(DStrings, AppendCloneAndArray) {
  list_ptr a(new_d_strings(2)), b(new_d_strings(2));
  split_d_strings(a.get(), "x,yy", ',');
  add_d_strings(b.get(), "p");
  add_d_strings(b.get(), "");
  add_d_strings(b.get(), "qq");
  ASSERT_TRUE(append_d_strings(a.get(), b.get()));
  EXPECT_EQ(contents(a.get()), (std::vector<std::string>{"x", "yy", "p", "", "qq"}));
  // The first list uses 1 + 2 + 3 = 6 bytes. Appending adds 2 for "p" and 3 for "qq", but nothing
  // for the empty string or for the second list's leading zero byte, as offset 0 serves both.
  EXPECT_EQ(a->used, 6u + 5u);

  list_ptr c(clone_d_strings(a.get()));
  EXPECT_EQ(contents(c.get()), contents(a.get()));
  // The clone's buffer is sized by the bytes used and not by the source's capacity, so spare room
  // is not copied.
  EXPECT_EQ(c->buffer->capacity, a->used + 1);
  EXPECT_EQ(c->refcount, 0);

  // The array and each string in it are separate blocks owned by the caller, so the elements are
  // freed first and the array last. An empty list gives a null pointer, not an empty array.
  char** arr = to_array_d_strings(a.get());
  ASSERT_NE(arr, nullptr);
  for (uint32_t i = 0; i < a->count; ++i) {
    EXPECT_STREQ(arr[i], get_d_strings(nullptr, a.get(), i));
    mem_free(arr[i]);
  }
  mem_free(arr);
  list_ptr empty(new_d_strings(1));
  EXPECT_EQ(to_array_d_strings(empty.get()), nullptr);
}

TEST_F(DStrings, RecordsAndPoolsAndReferenceCounts) {
  list_ptr l(new_d_strings(1));
  const uint64_t rec = 0x1122334455667788ull;
  // Records have a fixed size and are placed by index, not packed one after another: record 3 of 8
  // bytes lies at 3 * 8 = 24 and ends at 32, which becomes used. Its bytes may contain zeros,
  // hence the memcmp.
  ASSERT_TRUE(set_record_d_strings(l.get(), 3, &rec, 8));
  EXPECT_GE(l->buffer->capacity, 64u);  // (2 * 3 + 2) * 8
  EXPECT_EQ(l->offsets->data[3], 24);
  EXPECT_EQ(l->used, 32u);
  EXPECT_EQ(std::memcmp(l->buffer->buf + 24, &rec, 8), 0);
  EXPECT_EQ(l->count, 4u);

  plmr* pool = new_plmr(4096);
  d_strings* p = new_d_strings_in_plmr(4, pool);
  ASSERT_NE(p, nullptr);
  // A hundred strings exceed the initial size for 4 entries, so the list has to grow while it
  // belongs to the pool.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(add_d_strings(p, "pooled string"));
  free_d_strings(p, 0);  // nothing: released with the pool
  EXPECT_STREQ(get_d_strings(nullptr, p, 99), "pooled string");
  free_plmr(pool);

  // Held by a plain pointer because the releases are the subject here. A release takes effect only
  // for the matching owner: owner 0 leaves the count at 2, owner 7 lowers it to 1, and one more by
  // owner 7 frees the list. It must not be read after that.
  d_strings* shared = new_d_strings(1);
  shared->refcount = 2;
  shared->owner = 7;
  free_d_strings(shared, 0);  // foreign owner: nothing
  EXPECT_EQ(shared->refcount, 2);
  free_d_strings(shared, 7);
  EXPECT_EQ(shared->refcount, 1);
  free_d_strings(shared, 7);  // freed (ASan checks)
}

// Allocation failures reach the memory handler and the operation reports
// failure with the list unchanged, for every growth path.
void* failing_alloc(uint64_t) { return nullptr; }

// The lists and texts are prepared while allocation still works; then each call is given 5000
// characters or a far index, so it cannot succeed in the existing room. For record 5000 the sizing
// rule asks for (2 * 5000 + 2) * 8 = 80016 bytes.
TEST_F(DStrings, GrowthFailureRaisesAndReturnsFailure) {
  list_ptr l(new_d_strings(1));
  ASSERT_TRUE(add_d_strings(l.get(), "kept"));
  const std::vector<std::string> before = contents(l.get());
  list_ptr other(new_d_strings(1));
  ASSERT_TRUE(add_d_strings(other.get(), std::string(5000, 'o').c_str()));
  const std::string long_text(5000, 'x');

  set_mem_functions(failing_alloc, nullptr, nullptr);
  EXPECT_EQ(add_d_strings(l.get(), long_text.c_str()), 0);
  EXPECT_EQ(set_d_strings(l.get(), 0, long_text.c_str()), 0);
  EXPECT_EQ(set_compact_d_strings(l.get(), 0, long_text.c_str()), 0);
  EXPECT_EQ(split_d_strings(l.get(), long_text.c_str(), ','), -1);
  EXPECT_EQ(split_escaped_d_strings(l.get(), long_text.c_str(), ',', '\\'), -1);
  EXPECT_EQ(append_d_strings(l.get(), other.get()), 0);
  EXPECT_EQ(set_record_d_strings(l.get(), 5000, long_text.data(), 8), 0);
  reset_mem_functions();

  ASSERT_FALSE(g_raised.empty());
  for (const auto& r : g_raised) EXPECT_EQ(r.first, 2u);
  // One comparison covers all seven calls, since they share the list: a step that changed it
  // before its allocation failed would show up here.
  EXPECT_EQ(contents(l.get()), before);
  EXPECT_EQ(l->count, 1u);
}

// Fails the Nth allocation (once), for N = 1 .. until the whole sequence
// runs clean: every failure must reach the memory handler, leave defined
// results and leak nothing (checked under ASan).
int g_alloc_calls = 0, g_fail_at = 0;
void* nth_alloc(uint64_t n) { return ++g_alloc_calls == g_fail_at ? nullptr : std::malloc(n); }
void* nth_realloc(void* p, uint64_t n) {
  // A refused request returns null without touching p, as realloc does, so the caller still owns
  // the old block and must keep or free it.
  return ++g_alloc_calls == g_fail_at ? nullptr : std::realloc(p, n);
}
void plain_free(void* p) { std::free(p); }

// The sequence under test; returns true when every step succeeded.
bool string_list_workout() {
  list_ptr l(new_d_strings(1));
  if (!l) return false;
  bool ok = true;
  // &= does not short-circuit, so the remaining steps still run after a failure and show that the
  // list stays usable.
  for (int i = 0; i < 40; ++i) ok &= add_d_strings(l.get(), "some text of moderate length") == 1;
  ok &= set_compact_d_strings(l.get(), 3, std::string(300, 'c').c_str()) == 1;
  ok &= split_escaped_d_strings(l.get(), "a\\,b,c", ',', '\\') == 2;
  list_ptr c(clone_d_strings(l.get()));
  // A failed clone yields null and the append is skipped, because there is no list to read from.
  ok &= c != nullptr && append_d_strings(l.get(), c.get()) == 1;
  FILE* f = tmpfile();
  write_d_strings(f, l.get());
  rewind(f);
  // Reads back what was written even if an earlier step failed. Only the count is compared, which
  // ties the result to the list's state at this moment.
  list_ptr back(read_d_strings(nullptr, f));
  fclose(f);
  ok &= back != nullptr && back->count == l->count;
  static_ptr st(build_static_d_strings(l->count, l.get()));
  ok &= st != nullptr;
  return ok;
}

TEST_F(DStrings, EveryAllocationFailureIsReportedAndLeaksNothing) {
  for (g_fail_at = 1;; ++g_fail_at) {
    g_raised.clear();
    g_alloc_calls = 0;
    set_mem_functions(nth_alloc, nth_realloc, plain_free);
    // The workout releases its lists before it returns, so their blocks go back through plain_free
    // while the matching functions are still installed.
    const bool ok = string_list_workout();
    reset_mem_functions();
    // Fewer requests than the chosen number means that none was refused, so this run must succeed
    // without a report and the search ends.
    if (g_alloc_calls < g_fail_at) {  // no allocation failed: the full run
      EXPECT_TRUE(ok);
      EXPECT_TRUE(g_raised.empty());
      break;
    }
    EXPECT_FALSE(ok) << g_fail_at;
    ASSERT_FALSE(g_raised.empty()) << g_fail_at;
    EXPECT_EQ(g_raised[0].first, 2u) << g_fail_at;
    ASSERT_LT(g_fail_at, 10000);
  }
  // Guards the test itself: the clean run must have made at least 20 requests, otherwise the
  // sequence would hardly exercise any growth.
  EXPECT_GT(g_fail_at, 20);
}

// The list is made irregular on purpose. "b" replaces "beta" in its place and leaves 3 dead bytes,
// and setting index 5 adds empty entries at 3 and 4. The form stores offsets and bytes as they
// are, so the dead bytes survive as well.
TEST_F(DStrings, BinaryFormRoundTripsByteExactly) {
  list_ptr l(new_d_strings(3));
  split_d_strings(l.get(), "alpha beta  gamma", ' ');
  set_d_strings(l.get(), 1, "b");  // in place: leaves unused bytes
  set_d_strings(l.get(), 5, "");
  FILE* f = tmpfile();
  ASSERT_TRUE(write_d_strings(f, l.get()));
  const std::vector<uint8_t> plain = file_bytes(f);
  // u32 count; u32 max; u32 used; count offsets; u32 0; used bytes.
  ASSERT_EQ(plain.size(), 12 + 4 * l->count + 4 + l->used);
  EXPECT_EQ(load_u32(plain.data()), 6u);
  EXPECT_EQ(load_u32(plain.data() + 4), 5u);

  list_ptr back(read_d_strings(nullptr, f));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->count, l->count);
  EXPECT_EQ(back->max_index, l->max_index);
  EXPECT_EQ(back->used, l->used);
  // The reader leaves spare entries and bytes, so a list just loaded can take a few additions
  // without growing.
  EXPECT_GE(back->offsets->capacity, l->count + 10);
  EXPECT_GE(back->buffer->capacity, l->used + 10);
  for (uint32_t i = 0; i < l->count; ++i) EXPECT_EQ(back->offsets->data[i], l->offsets->data[i]);
  EXPECT_EQ(contents(back.get()), contents(l.get()));

  // The packed writer makes the same bytes; its reader gives the same list.
  FILE* g = tmpfile();
  ASSERT_TRUE(write_packed_d_strings(l.get(), g));
  EXPECT_EQ(file_bytes(g), plain);
  list_ptr packed(read_packed_d_strings(g));
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(contents(packed.get()), contents(l.get()));

  // Reading into a given list replaces its content.
  rewind(f);
  list_ptr given(new_d_strings(1));
  add_d_strings(given.get(), "old");
  // The given list itself is returned, so the result must not be wrapped in a second owner.
  EXPECT_EQ(read_d_strings(given.get(), f), given.get());
  EXPECT_EQ(contents(given.get()), contents(l.get()));
  fclose(f);
  fclose(g);
}

TEST_F(DStrings, DamagedFormsAreRefusedAtEveryByte) {
  list_ptr l(new_d_strings(3));
  split_d_strings(l.get(), "one two three", ' ');
  FILE* f = tmpfile();
  write_d_strings(f, l.get());
  const std::vector<uint8_t> good = file_bytes(f);
  fclose(f);
  // Writes the bytes to a fresh stream and hands the outcome to an owner, so lists accepted by
  // chance are freed too. An empty vector is skipped since its data pointer may be null.
  auto read_bytes = [](const std::vector<uint8_t>& b) {
    FILE* t = tmpfile();
    if (!b.empty()) fwrite(b.data(), 1, b.size(), t);
    rewind(t);
    d_strings* r = read_d_strings(nullptr, t);
    fclose(t);
    return list_ptr(r);
  };
  // Every truncation is refused.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    g_raised.clear();
    std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_EQ(read_bytes(b), nullptr) << cut;
    // A refusal reports once, with code 0: truncation must not surface as a failed allocation or
    // as a chain of follow-up errors.
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].first, 0u);
  }
  // Any single changed byte gives a defined result: a list whose strings all
  // lie inside its buffer, or a refusal.
  std::mt19937 rng(7);
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t v : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(rng())}) {
      std::vector<uint8_t> b = good;
      b[i] = v;
      list_ptr r = read_bytes(b);
      // Acceptance is a valid outcome, for example when the change hits a letter of the text. What
      // counts is that the string's start and its terminator both lie inside the buffer.
      if (r) {
        for (uint32_t k = 0; k < r->count; ++k) {
          const char* s = get_d_strings(nullptr, r.get(), k);
          ASSERT_GE(s, r->buffer->buf);
          ASSERT_LT(s + std::strlen(s), r->buffer->buf + r->buffer->capacity);
        }
      }
    }
  }
  // A count whose offsets cannot be present is refused before allocating.
  std::vector<uint8_t> huge = good;
  // The claimed count would need 4 * 4294967280 bytes of offsets, about 16 GiB, which the short
  // file cannot hold.
  store_u32(huge.data(), 0xFFFFFFF0u);
  EXPECT_EQ(read_bytes(huge), nullptr);
}

// Row 1 is never set, which separates two kinds of nothing: a missing cell in an existing row
// reads as "", and a missing row gives a null pointer. The file keeps this difference with one
// word before each row, 1 or BIN_ABSENT.
TEST_F(DStrings, TableFormWritesPresenceWords) {
  d_strings2* t = new_d_strings2(2);
  ASSERT_TRUE(set_d_strings2(t, 0, 0, "r0"));
  ASSERT_TRUE(set_d_strings2(t, 2, 1, "r2"));
  EXPECT_EQ(t->row_count, 3);
  EXPECT_STREQ(get_d_strings2(t, 2, 1), "r2");
  EXPECT_STREQ(get_d_strings2(t, 2, 7), "");
  EXPECT_EQ(get_d_strings2(t, 1, 0), nullptr);

  FILE* f = tmpfile();
  ASSERT_TRUE(write_d_strings2(f, t));
  const std::vector<uint8_t> b = file_bytes(f);
  EXPECT_EQ(load_u32(b.data()), 3u);
  EXPECT_EQ(load_u32(b.data() + 4), 1u);
  // Row 0: count 1, max 0, used 4, offsets 1 and 0, bytes "\0r0\0".
  const size_t row0 = 12 + 8 + 4;
  EXPECT_EQ(load_u32(b.data() + 8 + row0), BIN_ABSENT);
  EXPECT_EQ(load_u32(b.data() + 12 + row0), 1u);

  d_strings2* back = read_d_strings2(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->row_count, 3);
  EXPECT_STREQ(get_d_strings2(back, 0, 0), "r0");
  EXPECT_EQ(get_d_strings2(back, 1, 0), nullptr);
  EXPECT_STREQ(get_d_strings2(back, 2, 1), "r2");

  list_ptr row(new_d_strings(1));
  // The last argument fixes the number of cells copied: row 2 has text only at index 1, and the
  // third cell is filled with an empty string. The target's former content is replaced.
  ASSERT_TRUE(copy_row_d_strings2(row.get(), back, 2, 3));
  EXPECT_EQ(contents(row.get()), (std::vector<std::string>{"", "r2", ""}));
  ASSERT_TRUE(copy_row_d_strings2(row.get(), back, 1, 2));  // absent row
  EXPECT_EQ(contents(row.get()), (std::vector<std::string>{"", "", ""}));
  clear_d_strings2(back);
  // Clearing empties the rows but keeps them, so the result is an empty string and not null.
  EXPECT_STREQ(get_d_strings2(back, 0, 0), "");
  free_d_strings2(back);
  free_d_strings2(t);
  fclose(f);
}

// The count is chosen by the caller and may exceed the list, in which case the surplus entries are
// empty. Zero entries are refused. Unlike the growing lists, an index past the end gives null
// here.
TEST_F(DStrings, StaticListsBuildWriteReadAndRefuse) {
  list_ptr l(new_d_strings(3));
  split_d_strings(l.get(), "a bb ccc", ' ');
  EXPECT_EQ(build_static_d_strings(0, l.get()), nullptr);
  static_ptr s(build_static_d_strings(4, l.get()));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, 4u);
  EXPECT_EQ(s->size, 2u + 3u + 4u + 1u);  // the fourth (absent) is a lone zero
  EXPECT_STREQ(get_static_d_strings(1, s.get()), "bb");
  EXPECT_STREQ(get_static_d_strings(3, s.get()), "");
  EXPECT_EQ(get_static_d_strings(4, s.get()), nullptr);

  vizev_testing::temp_dir tmp{"h2_static"};
  ASSERT_TRUE(tmp.ok());
  const char* dir = tmp.dir().c_str();
  const std::string path = std::string(dir) + "/list.bin";
  FILE* f = fopen(path.c_str(), "wb");
  write_two_u32(f, BIN_OLD_HEADER, STATIC_D_STRINGS_TYPE);
  ASSERT_TRUE(write_static_d_strings(f, s.get()));
  fclose_file(f);
  static_ptr loaded(load_static_d_strings(path.c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->size, s->size);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_STREQ(get_static_d_strings(i, loaded.get()), get_static_d_strings(i, s.get()));

  // Wrong version and wrong type.
  const struct {
    uint32_t type, version;
    std::string message;
  } bad[] = {{STATIC_D_STRINGS_TYPE, 2, "Unknown version (2)\n"},
             {1234, 1, "Incorrect file type (1234)\n"}};
  for (const auto& row : bad) {
    g_raised.clear();
    FILE* t = tmpfile();
    write_two_u32(t, row.type, row.version);
    write_u32(t, 0);
    write_u32(t, 0);
    rewind(t);
    EXPECT_EQ(read_static_d_strings(t), nullptr);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0], std::make_pair(0u, row.message));
    fclose(t);
  }
  // An offset outside the bytes is refused.
  g_raised.clear();
  // A well-formed header with one entry, so that only the offset is wrong: 9 points past the 2
  // bytes that follow, the letter and its terminator.
  FILE* t = tmpfile();
  write_two_u32(t, STATIC_D_STRINGS_TYPE, 1);
  write_u32(t, 1);
  write_u32(t, 9);  // offset 9 in 2 bytes
  write_u32(t, 2);
  fwrite("a", 1, 2, t);
  rewind(t);
  EXPECT_EQ(read_static_d_strings(t), nullptr);
  EXPECT_EQ(g_raised.size(), 1u);
  fclose(t);

  g_raised.clear();
  EXPECT_EQ(load_static_d_strings((std::string(dir) + "/missing").c_str()), nullptr);
  ASSERT_EQ(g_raised.size(), 1u);
  // The message starts with the full path, so the user can see which file failed to open.
  EXPECT_EQ(g_raised[0].second, std::string(dir) + "/missing: cannot open file\n");
  // The file has to go first, since rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
