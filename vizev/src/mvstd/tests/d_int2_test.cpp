// d_int2, static_d_int2, do_tab and the object table.
#include "mvstd/d_int2.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/do_tab.h"
#include "mvstd/mem.h"
#include "mvstd/object_table.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

using vizev_testing::failing_allocator;
using vizev_testing::recording_handler;

namespace {

using d_int2_own = std::unique_ptr<d_int2, free_fn<free_d_int2>>;
// Passes the table's own owner value back, so the owner check in the release call matches whatever
// the table holds. unique_ptr skips the deleter for null, which keeps the read of t->owner valid.
struct release_static {
  void operator()(static_d_int2* t) const { release_static_d_int2(t, t->owner); }
};
using static_own = std::unique_ptr<static_d_int2, release_static>;

// Takes the length from the current position, so call it straight after writing, while the stream
// still stands at the end. After a rewind the length would be 0 and the result empty.
std::string bytes_of(FILE* f) {
  long n = ftell(f);
  rewind(f);
  std::string b(static_cast<size_t>(n), '\0');
  EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
  return b;
}

// The stream is handed back at its start, ready for a reader. The caller must close it, which also
// deletes the temporary file.
FILE* stream_of(const std::string& bytes) {
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(DInt2, SparseRows) {
  d_int2_own t(new_d_int2(2));
  // A row that was never created reads as MV_NONE, while an unset cell of an existing row reads as
  // 0, so callers can tell the two apart.
  EXPECT_EQ(static_cast<uint32_t>(get_d_int2(t.get(), 1, 0)), MV_NONE);
  set_d_int2(t.get(), 2, 3, 7);
  EXPECT_EQ(t->max_row, 2);
  EXPECT_EQ(get_d_int2(t.get(), 2, 3), 7);
  EXPECT_EQ(get_d_int2(t.get(), 2, 500), 0);  // beyond the row's capacity
  EXPECT_EQ(get_row_d_int2(t.get(), 1), nullptr);
  EXPECT_EQ(get_row_d_int2(t.get(), 2)[3], 7);
  // Wiping clears the values but keeps the rows: the cell now reads 0, not MV_NONE.
  zero_d_int2(t.get());
  EXPECT_EQ(get_d_int2(t.get(), 2, 3), 0);
}

TEST(DInt2, BinaryFormMarksAbsentRows) {
  d_int2_own t(new_d_int2(4));
  set_d_int2(t.get(), 0, 0, 5);
  set_d_int2(t.get(), 2, 1, 6);
  FILE* f = tmpfile();
  EXPECT_EQ(write_d_int2(f, t.get()), 1);
  std::string bytes = bytes_of(f);
  fclose(f);
  // The first store gives a row 100 elements. A stored row is that capacity followed by all its
  // elements, so row 0 is 100, 5 and 99 zeros, 404 bytes.
  std::string row0 = u32(100) + u32(5) + std::string(99 * 4, '\0');
  std::string row2 = u32(100) + u32(0) + u32(6) + std::string(98 * 4, '\0');
  // The form starts with the highest row index, not a count. Each row up to it then has a marker:
  // 1 followed by the row, or MV_NONE alone for an absent one. Here that is 4 + 408 + 4 + 408 =
  // 824 bytes, and row 3 is not written.
  EXPECT_EQ(bytes, u32(2) + u32(1) + row0 + u32(MV_NONE) + u32(1) + row2);
  f = stream_of(bytes);
  d_int2_own back(read_d_int2(f));
  fclose(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->max_row, 2);
  EXPECT_EQ(get_d_int2(back.get(), 2, 1), 6);
  EXPECT_EQ(get_row_d_int2(back.get(), 1), nullptr);
  recording_handler rec;
  // A step of 7 is coprime to the 4-byte word, so the cuts fall both on word boundaries and inside
  // words.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    FILE* g = stream_of(bytes.substr(0, cut));
    EXPECT_EQ(read_d_int2(g), nullptr) << cut;
    fclose(g);
  }
  EXPECT_FALSE(rec.saw(MV_MEMORY));
}

// Random stores, reads and wipes against a std::map of cells, then the
// stored form read back; the maximum row follows the rows created.
TEST(DInt2, AgreesWithMapModel) {
  std::mt19937 rng(7);
  // Starts with 3 although rows up to 11 are used, and columns run to 249, past the 100 elements a
  // row begins with, so both dimensions have to grow.
  d_int2_own t(new_d_int2(3));
  std::map<std::pair<uint32_t, uint32_t>, int32_t> cells;
  std::set<uint32_t> rows;
  auto expect = [&](uint32_t r, uint32_t c) {
    if (!rows.count(r)) return static_cast<int32_t>(MV_NONE);
    auto it = cells.find({r, c});
    return it == cells.end() ? 0 : it->second;
  };
  for (int step = 0; step < 4000; ++step) {
    uint32_t r = rng() % 12, c = rng() % 250, op = rng() % 10;
    if (op < 5) {
      // Stored values run from 1 to 1000, never 0, so a lost store cannot pass for an unset cell.
      int32_t v = static_cast<int32_t>(rng() % 1000) + 1;
      ASSERT_NE(set_d_int2(t.get(), r, c, v), nullptr);
      cells[{r, c}] = v;
      rows.insert(r);
    } else if (op == 9 && step % 7 == 0) {
      zero_d_int2(t.get());
      // Only the cells are forgotten. The row set stays, because a wiped row still exists and must
      // read 0 with a non-null row pointer.
      cells.clear();
    } else {
      ASSERT_EQ(get_d_int2(t.get(), r, c), expect(r, c)) << r << "," << c;
      ASSERT_EQ(get_row_d_int2(t.get(), r) != nullptr, rows.count(r) == 1);
    }
    // max_row is 0 both for an empty table and for one holding only row 0, so it cannot be used to
    // tell whether a row exists.
    ASSERT_EQ(t->max_row, rows.empty() ? 0 : static_cast<int32_t>(*rows.rbegin()));
  }
  FILE* f = tmpfile();
  ASSERT_EQ(write_d_int2(f, t.get()), 1);
  rewind(f);
  d_int2_own back(read_d_int2(f));
  fclose(f);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->max_row, t->max_row);
  // Goes one row and ten columns past the largest indices stored, so row 12 must read MV_NONE and
  // columns from 250 on must read 0 in the rows that exist.
  for (uint32_t r = 0; r < 13; ++r)
    for (uint32_t c = 0; c < 260; ++c) ASSERT_EQ(get_d_int2(back.get(), r, c), expect(r, c));
}

TEST(StaticDInt2, BuiltFromEndMarkedRows) {
  d_int2_own t(new_d_int2(2));
  set_d_int2(t.get(), 0, 0, 4);
  set_d_int2(t.get(), 0, 1, static_cast<int32_t>(MV_END));
  set_d_int2(t.get(), 1, 0, static_cast<int32_t>(MV_END));
  // The end markers are copied along with the values but left out of the row lengths. Row 0 {4,
  // MV_END} and row 1 {MV_END} give 2 + 1 = 3 values, lengths 1 and 0, and offsets 0 and 2.
  // Reading column 1 of row 0 therefore gives MV_NONE, not the marker stored there.
  static_own s(build_static_d_int2(t.get(), 2));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->row_count, 2u);
  EXPECT_EQ(s->value_count, 3u);
  EXPECT_EQ(row_length_static_d_int2(s.get(), 0), 1u);
  EXPECT_EQ(row_length_static_d_int2(s.get(), 1), 0u);
  EXPECT_EQ(s->row_offsets[0], 0u);
  EXPECT_EQ(s->row_offsets[1], 2u);
  EXPECT_EQ(get_static_d_int2(s.get(), 0, 0), 4);
  EXPECT_EQ(static_cast<uint32_t>(get_static_d_int2(s.get(), 0, 1)), MV_NONE);
  EXPECT_EQ(static_cast<uint32_t>(get_static_d_int2(s.get(), 5, 0)), MV_NONE);
  EXPECT_EQ(row_length_static_d_int2(s.get(), 9), 0u);
  EXPECT_EQ(row_static_d_int2(s.get(), 9), nullptr);
  EXPECT_EQ(*row_static_d_int2(s.get(), 0), 4);
}

TEST(StaticDInt2, BuildRefusesAbsentOrUnendedRows) {
  recording_handler rec;
  d_int2_own t(new_d_int2(2));
  set_d_int2(t.get(), 0, 0, 1);  // 100 elements, no end marker
  EXPECT_EQ(build_static_d_int2(t.get(), 1), nullptr);
  EXPECT_EQ(build_static_d_int2(t.get(), 3), nullptr);
  EXPECT_EQ(rec.count(MV_ERROR), 2u);
}

TEST(StaticDInt2, IncrementalBuilderFileAndRefusals) {
  static_own s(new_static_d_int2_builder(1));
  int32_t r0[] = {1, 2, 3};
  int32_t r2[] = {9};
  ASSERT_EQ(add_row_static_d_int2(s.get(), r0, 3), 1);
  // An empty row may come with a null pointer, and it still takes a row number, so the next row
  // added is row 2.
  ASSERT_EQ(add_row_static_d_int2(s.get(), nullptr, 0), 1);
  ASSERT_EQ(add_row_static_d_int2(s.get(), r2, 1), 1);
  ASSERT_EQ(finish_static_d_int2(s.get()), 1);
  EXPECT_EQ(s->row_count, 3u);
  // Rows added one by one get no end marker, so the count is 3 + 0 + 1 = 4, unlike a table built
  // from a d_int2.
  EXPECT_EQ(s->value_count, 4u);
  EXPECT_EQ(get_static_d_int2(s.get(), 2, 0), 9);
  EXPECT_EQ(get_static_d_int2(s.get(), 0, 2), 3);

  FILE* f = tmpfile();
  EXPECT_EQ(write_static_d_int2(f, s.get()), 1);
  std::string bytes = bytes_of(f);
  fclose(f);
  // Type, version, row count and value count come first, then all lengths (3, 0, 1), all offsets
  // (0, 3, 3) and the values: 14 words, 56 bytes. The empty row 1 shares offset 3 with row 2.
  EXPECT_EQ(bytes, u32(9238746) + u32(1) + u32(3) + u32(4) + u32(3) + u32(0) + u32(1) + u32(0) +
                       u32(3) + u32(3) + u32(1) + u32(2) + u32(3) + u32(9));
  f = stream_of(bytes);
  static_own back(read_static_d_int2(f));
  fclose(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(get_static_d_int2(back.get(), 2, 0), 9);

  // A saved file: the older header (106, type) then the object.
  vizev_testing::temp_dir tmp;
  // mkstemp writes the chosen name over the trailing X characters, so it needs a modifiable buffer
  // that outlives each use of path.
  std::string path_name = tmp.path("h1_static_d_int2_XXXXXX");
  char* path = path_name.data();
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* out = fdopen(fd, "wb");
  write_two_u32(out, 106, 9238746);
  write_static_d_int2(out, s.get());
  fclose(out);
  static_own loaded(load_static_d_int2(path));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(get_static_d_int2(loaded.get(), 0, 1), 2);
  std::remove(path);
  EXPECT_EQ(load_static_d_int2(path), nullptr);

  recording_handler rec;
  // Wrong type or version: null, nothing raised.
  for (const std::string& bad :
       {u32(9238747) + bytes.substr(4), u32(9238746) + u32(2) + bytes.substr(8)}) {
    f = stream_of(bad);
    EXPECT_EQ(read_static_d_int2(f), nullptr);
    fclose(f);
  }
  EXPECT_EQ(rec.count(), 0u);
  // Truncation at every offset, and an offset outside the values.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    f = stream_of(bytes.substr(0, cut));
    EXPECT_EQ(read_static_d_int2(f), nullptr) << cut;
    fclose(f);
  }
  // Every cut, including the empty file, raises exactly one error, 56 in all. A wrong type or
  // version raised none, so the count starts from 0 here.
  EXPECT_EQ(rec.count(MV_ERROR), bytes.size());
  std::string bad_offset = bytes;
  bad_offset.replace(28, 4, u32(4));  // row 2 offset 4 with length 1 > 4 values
  f = stream_of(bad_offset);
  EXPECT_EQ(read_static_d_int2(f), nullptr);
  fclose(f);
  EXPECT_EQ(rec.count(MV_ERROR), bytes.size() + 1);
}

TEST(StaticDInt2, ReleaseHonoursOwnerAndCount) {
  // Must be in place before the table is made, so that the table's blocks are among those it
  // counts.
  failing_allocator counting(0);
  static_d_int2* s = new_static_d_int2_builder(2);
  finish_static_d_int2(s);
  s->owner = 7;
  s->refcount = 2;
  release_static_d_int2(s, 3);  // other owner: nothing
  EXPECT_EQ(s->refcount, 2);
  release_static_d_int2(s, 7);
  EXPECT_EQ(s->refcount, 1);
  release_static_d_int2(s, 7);
  // The last matching release frees the table, so its fields can no longer be read. The proof is
  // that no counted block is left.
  EXPECT_EQ(counting.live_blocks(), 0);
}

TEST(DoTab, RecordsGrowAndCheckTheirSize) {
  recording_handler rec;
  std::unique_ptr<do_tab, free_fn<free_do_tab>> t(new_do_tab(2, 8));
  zero_do_tab(t.get());
  uint64_t v = 0x0102030405060708ULL;
  EXPECT_NE(set_do_tab(t.get(), 3, &v, 8), nullptr);
  // Storing at index 3 of 2 records grows the table to 7, and byte_size follows as 7 * 8 = 56.
  // Index 6 is then the last readable record and 7 gives null, since reading does not grow the
  // table.
  EXPECT_EQ(t->count, 7u);
  EXPECT_EQ(t->byte_size, 56u);
  EXPECT_EQ(*static_cast<uint64_t*>(get_do_tab(t.get(), 3)), v);
  EXPECT_EQ(*static_cast<uint64_t*>(get_do_tab(t.get(), 6)), 0u);
  EXPECT_EQ(get_do_tab(t.get(), 7), nullptr);
  EXPECT_EQ(set_do_tab(t.get(), 0, &v, 4), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "wrong size for do_tab"));
}

// The free functions only record their calls, because the objects in the table are locals that
// must not be released. Nothing resets these counters, so the totals checked below assume a start
// from zero.
int freed_a = 0, freed_b = 0;
std::string free_order;
void free_a(void*) {
  ++freed_a;
  free_order += "a";
}
void free_b(void*) {
  ++freed_b;
  free_order += "b";
}

TEST(ObjectTable, KeepsFirstObjectAndFreesInRecordingOrder) {
  object_table* t = new_object_table();
  int x, y, z;
  EXPECT_EQ(add_object_table(t, 50, &x, free_b), 1);
  EXPECT_EQ(add_object_table(t, 50, &y, free_a), 0);  // kept the first
  EXPECT_EQ(add_object_table(t, 20000, &z, free_a), 1);
  EXPECT_EQ(get_object_table(t, 50), &x);
  EXPECT_EQ(get_object_table(t, 20000), &z);
  EXPECT_EQ(get_object_table(t, 3), nullptr);
  // Two references mean two releases by the matching owner, 0. The call for owner 1 leaves the
  // count alone, the first matching call only lowers it, and the second frees the objects.
  t->refcount = 2;
  free_object_table(t, 1);  // other owner
  free_object_table(t, 0);
  EXPECT_EQ(freed_a + freed_b, 0);
  free_object_table(t, 0);
  EXPECT_EQ(freed_b, 1);
  // This call comes from z. The refused second add for 50 did not register free_a for y, or the
  // count would be 2.
  EXPECT_EQ(freed_a, 1);
  EXPECT_EQ(free_order, "ba");
}

}  // namespace
