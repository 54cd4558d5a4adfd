// UTF-16 strings: growth rules, byte-order marks, line readers, file form and
// the pool.
#include "mvstd/d_ustring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

// A stream holding the bytes (removed when closed).
FILE* ustream_of(const std::vector<unsigned char>& bytes) {
  // tmpfile opens for binary update, so the bytes pass unchanged. The rewind is required between
  // writing and reading on one stream, and it puts the reader on the first byte.
  FILE* f = tmpfile();
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

// Copies by length, not up to a zero unit, so a terminator that a line reader counts in the length
// shows up in the comparison.
std::vector<uint16_t> units(const d_ustring* s) { return {s->buf, s->buf + s->length}; }

TEST(DUstring, SetCharGrowthAndLength) {
  d_ustring* s = new_d_ustring(4);
  // Index 9 needs ten units. Doubling 4 gives 8, which is too few, so the capacity becomes 10;
  // below, doubling 8 gives 16, which is enough.
  EXPECT_NE(set_char_d_ustring(s, 9, 'x'), nullptr);
  EXPECT_EQ(s->capacity, 10u);
  d_ustring* t = new_d_ustring(8);
  set_char_d_ustring(t, 9, 'x');
  EXPECT_EQ(t->capacity, 16u);
  // After a write at index 9 the length is 9, the index itself, not 10.
  EXPECT_EQ(t->length, 9u);
  d_ustring* e = new_d_ustring(1);
  set_char_d_ustring(e, 0, 'a');
  set_char_d_ustring(e, 1, 0);
  EXPECT_EQ(e->length, 1u);
  // The capacity is one past the last valid index: the read there gives 0 instead of a unit from
  // outside the buffer.
  EXPECT_EQ(char_at_d_ustring(e, e->capacity), 0);
  EXPECT_EQ(char_at_d_ustring(e, 0), 'a');
  // Clearing valid blocks changes: set_char_d_ustring answers null, and copy_bytes_d_ustring
  // leaves the 'a' in place.
  e->valid = 0;
  EXPECT_EQ(set_char_d_ustring(e, 0, 'b'), nullptr);
  copy_bytes_d_ustring(e, "zz");
  EXPECT_EQ(e->buf[0], 'a');
  free_d_ustring(s);
  free_d_ustring(t);
  free_d_ustring(e);
}

TEST(DUstring, AppendCopyReverseAndSizing) {
  d_ustring* s = new_d_ustring(1);
  // The result is the new length. Starting from capacity 1, the two appends and the terminator
  // checked at buf[2] need three units, so the buffer has to grow.
  EXPECT_EQ(add_char_d_ustring(s, 'a'), 1u);
  EXPECT_EQ(add_char_d_ustring(s, 'b'), 2u);
  EXPECT_EQ(s->buf[2], 0);
  cat_bytes_d_ustring(s, "cd");
  EXPECT_EQ(units(s), (std::vector<uint16_t>{'a', 'b', 'c', 'd'}));
  const uint16_t more[] = {'e', 0x20AC, 0};
  // The terminating zero of more is not counted: 4 + 2 = 6, with the zero kept at buf[6].
  EXPECT_EQ(cat_d_ustring(s, more), 1);
  EXPECT_EQ(s->length, 6u);
  EXPECT_EQ(s->buf[6], 0);
  d_ustring* r = new_d_ustring(2);
  EXPECT_EQ(reverse_copy_d_ustring(r, s), 6u);
  EXPECT_EQ(units(r), (std::vector<uint16_t>{0x20AC, 'e', 'd', 'c', 'b', 'a'}));
  EXPECT_EQ(copy_d_ustring(r, more), 1);
  EXPECT_EQ(r->length, 2u);
  // The byte has its high bit set, so it must be widened as unsigned; sign extension would give
  // 0xFFE9. The escape ends before 'x', which is not a hex digit.
  copy_bytes_d_ustring(r, "\xE9x");
  EXPECT_EQ(r->buf[0], 0xE9);
  EXPECT_EQ(r->length, 2u);
  clear_d_ustring(r);
  EXPECT_EQ(r->length, 0u);
  // The starting capacity is read, not assumed, because it depends on the earlier growth. Six
  // units have been stored, so a resize to 3 asks for less than is there and changes nothing.
  // Reserving cap + 1 adds 1000 spare units, giving cap + 1001; growing by 5 gives cap + 1006, and
  // doubling then applies to that sum.
  uint32_t cap = r->capacity;
  EXPECT_EQ(resize_d_ustring(r, 3), 1);
  EXPECT_EQ(r->capacity, cap);
  EXPECT_EQ(reserve_d_ustring(r, cap + 1), 1);
  EXPECT_EQ(r->capacity, cap + 1001);
  EXPECT_EQ(grow_d_ustring(r, 5), 1);
  EXPECT_EQ(r->capacity, cap + 1006);
  EXPECT_EQ(double_d_ustring(r), 1);
  EXPECT_EQ(r->capacity, 2 * (cap + 1006));
  free_d_ustring(s);
  free_d_ustring(r);
}

TEST(DUstring, ReadUnitsHonoursMarksAnywhere) {
  // Little-endian mark read big-endian flips the order; a big-endian mark in
  // the middle flips it back.
  FILE* f = ustream_of({0xFF, 0xFE, 0x41, 0x00, 0xFE, 0xFF, 0x00, 0x42, 0x00, 0x43, 0x44});
  // Order 0 means high byte first. FF FE then reads as 0xFFFE and flips the order, so 41 00 is
  // 0x41. With the low byte first, FE FF reads as 0xFFFE too and flips it back, so 00 42 is 0x42.
  // The caller keeps the order between calls.
  int order = 0;
  EXPECT_EQ(fgetc_utf16(f, &order), 0x41);
  EXPECT_NE(order, 0);
  EXPECT_EQ(fgetc_utf16(f, &order), 0x42);
  EXPECT_EQ(order, 0);
  EXPECT_EQ(fgetc_utf16(f, &order), 0x43);
  EXPECT_EQ(fgetc_utf16(f, &order), UTF16_EOF);  // odd trailing byte dropped
  fclose(f);
}

TEST(DUstring, LineReaders) {
  d_ustring* s = new_d_ustring(4);
  int order = 0;
  FILE* f = ustream_of({0xFF, 0xFE, 0x41, 0x00, 0x0A, 0x00});
  // This reader keeps the line end and counts the terminating zero in the length, so one letter
  // and a line feed make three units.
  EXPECT_EQ(fgets_d_ustring(s, f, &order, 0), 1);
  EXPECT_EQ(units(s), (std::vector<uint16_t>{0x41, 0x0A, 0}));
  fclose(f);

  f = ustream_of({0x00, 0x41, 0x00, 0x0D, 0x00, 0x0A});
  order = 0;
  // A carriage return ends a line by itself, so CR LF comes back as two lines, the second holding
  // just the line feed.
  EXPECT_EQ(fgets_d_ustring(s, f, &order, 0), 1);
  EXPECT_EQ(units(s), (std::vector<uint16_t>{0x41, 0x0D, 0}));
  EXPECT_EQ(fgets_d_ustring(s, f, &order, 0), 1);
  EXPECT_EQ(units(s), (std::vector<uint16_t>{0x0A, 0}));
  rewind(f);
  // The same bytes without their line ends. The line feed left after the carriage return still
  // makes an empty line, of length 1 for its zero, before the reader gives 0.
  EXPECT_EQ(read_line_d_ustring(s, f, &order), 1);
  EXPECT_EQ(units(s), (std::vector<uint16_t>{0x41, 0}));
  EXPECT_EQ(read_line_d_ustring(s, f, &order), 1);
  EXPECT_EQ(s->length, 1u);
  EXPECT_EQ(s->buf[0], 0);
  EXPECT_EQ(read_line_d_ustring(s, f, &order), 0);
  fclose(f);

  f = ustream_of({});
  // An empty stream gives one empty line first, and 0 from the second call on.
  EXPECT_EQ(fgets_d_ustring(s, f, &order, 0), 1);
  EXPECT_EQ(s->length, 1u);
  EXPECT_EQ(fgets_d_ustring(s, f, &order, 0), 0);
  fclose(f);

  // A stream whose reads fail (a folder opened as a file) ends the lines as
  // the end does, instead of giving empty lines forever.
  vizev_testing::temp_dir tmp;
  f = fopen(tmp.dir().c_str(), "r");
  ASSERT_NE(f, nullptr);
  for (const int skip : {0, 1}) {
    SCOPED_TRACE(skip);
    // The cap of three calls turns an endless run of empty lines into a failed check instead of a
    // hang. The stream is not rewound between passes, so the second pass starts with the error
    // already set and gets 0 at once.
    int calls = 0;
    while (calls < 3 && fgets_d_ustring(s, f, &order, skip) != 0) ++calls;
    EXPECT_EQ(calls, 1 - skip);  // the first read of all ends in the error
    EXPECT_EQ(s->length, 1u);
    EXPECT_NE(ferror(f), 0);
  }
  fclose(f);
  free_d_ustring(s);
}

TEST(DUstring, WritersAndFileFormRoundTrip) {
  d_ustring* s = new_d_ustring(8);
  cat_bytes_d_ustring(s, "hi");
  add_char_d_ustring(s, 0x4E2D);
  FILE* f = tmpfile();
  // The last argument picks the byte order: 1 writes 0x4E2D as 2D 4E, while 0 below writes 0x1234
  // as 12 34. The result counts units, not bytes.
  EXPECT_EQ(fput_d_ustring(s, f, 1), 3u);
  EXPECT_EQ(fputc_utf16(0x1234, f, 0), 0x1234);
  rewind(f);
  unsigned char b[8];
  ASSERT_EQ(fread(b, 1, 8, f), 8u);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 8),
            (std::vector<unsigned char>{'h', 0, 'i', 0, 0x2D, 0x4E, 0x12, 0x34}));
  fclose(f);

  f = tmpfile();
  EXPECT_EQ(write_d_ustring(f, s), 1);
  // Two four-byte numbers, capacity then length, come before the units. The whole capacity of 8
  // units is written although the length is 3, giving 24 bytes.
  EXPECT_EQ(ftell(f), 8 + 2 * 8);
  rewind(f);
  d_ustring* r = read_d_ustring(f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->capacity, 8u);
  EXPECT_EQ(units(r), units(s));
  fclose(f);
  free_d_ustring(r);

  // Refused: capacity beyond the bytes left, length not below the capacity,
  // truncation at every offset.
  const std::vector<std::vector<unsigned char>> bad = {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1, 0},
                                                       {2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 0},
                                                       {0, 0, 0, 0, 0, 0, 0, 0}};
  // In turn: a capacity of 0x7FFFFFFF with two bytes behind it, capacity 2 with length 2, which
  // leaves no room for the terminator, and capacity 0, which no length can be below.
  for (const auto& bytes : bad) {
    f = ustream_of(bytes);
    EXPECT_EQ(read_d_ustring(f), nullptr);
    fclose(f);
  }
  f = tmpfile();
  write_d_ustring(f, s);
  long size = ftell(f);
  std::vector<unsigned char> all(size);
  rewind(f);
  ASSERT_EQ(fread(all.data(), 1, size, f), static_cast<size_t>(size));
  fclose(f);
  // The cuts run from 0 to size - 1; the uncut form is left out because it is valid.
  for (long cut = 0; cut < size; cut++) {
    FILE* g = ustream_of(std::vector<unsigned char>(all.begin(), all.begin() + cut));
    EXPECT_EQ(read_d_ustring(g), nullptr) << cut;
    fclose(g);
  }
  // A stream that cannot tell its size (fmemopen) reads the same form in
  // chunks: a string longer than one chunk comes back whole, a capacity the
  // bytes do not hold is refused.
  d_ustring* big = new_d_ustring(70000);
  // The last index set is 69998, leaving the final unit of the 70000 free. The values wrap at
  // 65536, and neighbours differ, so a chunk put in the wrong place would show.
  for (uint32_t k = 0; k < 69999; k++) set_char_d_ustring(big, k, static_cast<uint16_t>(k * 7));
  f = tmpfile();
  ASSERT_EQ(write_d_ustring(f, big), 1);
  std::vector<unsigned char> form(static_cast<size_t>(ftell(f)));
  rewind(f);
  ASSERT_EQ(fread(form.data(), 1, form.size(), f), form.size());
  fclose(f);
  // The full form is 8 + 140000 bytes. One byte less leaves half of the last unit, which must
  // refuse the whole string.
  for (size_t keep : {form.size(), form.size() - 1}) {
    FILE* g = fmemopen(form.data(), keep, "rb");
    d_ustring* back = read_d_ustring(g);
    fclose(g);
    if (keep < form.size()) {
      EXPECT_EQ(back, nullptr);
      continue;
    }
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->capacity, big->capacity);
    EXPECT_EQ(units(back), units(big));
    free_d_ustring(back);
  }
  free_d_ustring(big);
  free_d_ustring(s);
}

TEST(DUstring, UnitsToInt) {
  const uint16_t a[] = {'4', '2', 'x', 0}, b[] = {'x', '4', '2', 0}, e[] = {0};
  const uint16_t hi[] = {0x0137, '1', 0};  // low byte '7'
  // Digits are taken up to the first other unit, so "42x" gives 42 and a leading 'x' gives 0. Each
  // unit counts by its low byte: 0x0137 acts as 0x37, the digit 7, and 71 results.
  EXPECT_EQ(utf16_to_int(a), 42u);
  EXPECT_EQ(utf16_to_int(b), 0u);
  EXPECT_EQ(utf16_to_int(e), 0u);
  EXPECT_EQ(utf16_to_int(hi), 71u);
}

TEST(DUstringPool, LendsReusesAndFrees) {
  d_ustring_pool* p = new_d_ustring_pool();
  d_ustring* a = get_d_ustring_from_pool(p);
  d_ustring* b = get_d_ustring_from_pool(p);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->capacity, 100u);
  add_char_d_ustring(a, 'q');
  EXPECT_EQ(put_back_d_ustring_to_pool(p, a), 1u);
  EXPECT_EQ(put_back_d_ustring_to_pool(p, a), 2u);  // not lent: count
  // The string put back is the next one lent, with its 'q' still in it, so a borrower who wants an
  // empty string has to clear it.
  d_ustring* c = get_d_ustring_from_pool(p);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->length, 1u);  // as left
  // With two holds and owner 3, the call for owner 9 changes nothing and the call for owner 3
  // drops one hold. The pool can still be read after that because one hold is left.
  p->refcount = 2;
  p->owner = 3;
  free_d_ustring_pool(p, 9);
  EXPECT_EQ(p->refcount, 2);
  free_d_ustring_pool(p, 3);
  EXPECT_EQ(p->refcount, 1);
  free_d_ustring_pool(p, 0);
}

}  // namespace
