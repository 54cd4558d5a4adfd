// Images of case semantics: sizes, layout, relocation in memory and from a
// file, the relocated record equal to the one written, corrupt images
// refused.
#include "mvtkzo/case_semantic_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "testing/recording_handler.h"

namespace {

// Fills the order lists, some fallbacks and the accent table with values that differ from list to
// list. The indexes run past the orders (any_index[9] is 18 while any_size is 5), so the record
// suits copying and comparing, not order lookups. The caller frees it with owner 0.
case_semantic* full_record() {
  case_semantic* cs = new_case_semantic();
  cs->case_type = 3;
  for (int i = 0; i < 10; ++i) {
    cs->any_index[i] = static_cast<uint32_t>(i * 2);
    cs->first_index[i] = static_cast<uint32_t>(i + 1);
    cs->class_values[i] = static_cast<uint32_t>(100 + i);
  }
  cs->any_size = 5;
  cs->any_orders = static_cast<uint32_t*>(mem_alloc(5 * 4));
  for (uint32_t i = 0; i < 5; ++i) cs->any_orders[i] = 7 - i;
  cs->first_size = 3;
  cs->first_orders = static_cast<uint32_t*>(mem_alloc(3 * 4));
  for (uint32_t i = 0; i < 3; ++i) cs->first_orders[i] = 9 + i;
  cs->fallback[0] = mem_strdup("PN");
  cs->fallback[4] = mem_strdup("12345678");  // 8 characters: 16 bytes
  cs->fallback[7] = mem_strdup("");          // empty: a 0 entry
  accentuated_char* t = new_accentuated_char();
  t->keep_accents = 1;
  t->is_upper['A'] = 1;
  t->is_accented[0xC9] = 1;
  t->to_upper['a'] = 'A';
  t->lower_size = 5;
  t->lower_bytes = static_cast<char*>(mem_alloc(6));
  // The literal has six bytes with its final zero, while lower_size counts five: "ab", a zero and
  // "cd". The form of 'A' therefore starts at 0 and that of 'C' at 3, both pointing into the one
  // block.
  std::memcpy(t->lower_bytes, "ab\0cd", 6);
  t->lower_forms['A'] = t->lower_bytes;
  t->lower_forms['C'] = t->lower_bytes + 3;
  t->family_size = 3;
  t->family_bytes = static_cast<char*>(mem_alloc(4));
  // As with the lower forms, the size leaves out the final zero: three bytes counted, four copied.
  std::memcpy(t->family_bytes, "eE\xC9", 4);
  t->families['e'] = t->family_bytes;
  cs->accents = t;
  return cs;
}

// Compares contents, never pointers, because the two records lie in different memory. An ASSERT
// that fails in here leaves only this helper, and the calling test goes on.
void expect_equal(const case_semantic* a, const case_semantic* b) {
  EXPECT_EQ(a->case_type, b->case_type);
  EXPECT_EQ(0, std::memcmp(a->any_index, b->any_index, 40));
  EXPECT_EQ(0, std::memcmp(a->first_index, b->first_index, 40));
  EXPECT_EQ(0, std::memcmp(a->class_values, b->class_values, 40));
  ASSERT_EQ(a->any_size, b->any_size);
  ASSERT_EQ(a->first_size, b->first_size);
  // Empty lists are passed over, so memcmp is not handed the pointer of a list without elements.
  if (a->any_size > 0) {
    EXPECT_EQ(0, std::memcmp(a->any_orders, b->any_orders, a->any_size * 4));
  }
  if (a->first_size > 0) {
    EXPECT_EQ(0, std::memcmp(a->first_orders, b->first_orders, a->first_size * 4));
  }
  for (int i = 0; i < 10; ++i) {
    // A null and an empty fallback count as equal, since an image stores an empty string as a 0
    // entry and cannot tell the two apart.
    std::string x = a->fallback[i] != nullptr ? a->fallback[i] : "";
    std::string y = b->fallback[i] != nullptr ? b->fallback[i] : "";
    EXPECT_EQ(x, y) << i;
  }
  ASSERT_EQ(a->accents != nullptr, b->accents != nullptr);
  if (a->accents == nullptr) return;
  const accentuated_char* p = a->accents;
  const accentuated_char* q = b->accents;
  EXPECT_EQ(p->keep_accents, q->keep_accents);
  // One comparison spans five tables of 256 bytes, starting at is_upper. It relies on them
  // standing next to each other in the struct, so moving a field in between would change what is
  // compared.
  EXPECT_EQ(0, std::memcmp(p->is_upper, q->is_upper, 5 * 256));
  for (int c = 0; c < 256; ++c) {
    // Here a null form reads as "-", so unlike the fallbacks a null form and an empty one are
    // different.
    EXPECT_EQ(std::string(p->lower_forms[c] ? p->lower_forms[c] : "-"),
              std::string(q->lower_forms[c] ? q->lower_forms[c] : "-"));
    EXPECT_EQ(std::string(p->families[c] ? p->families[c] : "-"),
              std::string(q->families[c] ? q->families[c] : "-"));
  }
}

TEST(CaseSemanticImage, EmptyRecordIs88Bytes) {
  case_semantic* cs = new_case_semantic();
  EXPECT_EQ(size_case_semantic_image(cs), 88u);
  // Eleven 64-bit words hold the 88 bytes and give the buffer the alignment that the pointers in
  // the image need.
  std::vector<uint64_t> buf(11);
  EXPECT_EQ(copy_case_semantic_image(buf.data(), cs), 88u);
  // The base is the address of the buffer itself, so the image is relocated where it was written
  // and its pointers do not shift.
  image_reloc r = make_image_reloc(buf.data(), 88, reinterpret_cast<uint64_t>(buf.data()));
  case_semantic* m = offset_pointers_case_semantic(buf.data(), &r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->owner, -1);
  expect_equal(cs, m);
  // The relocated record carries owner -1 and is released with that value; the record made by
  // new_case_semantic is released with 0.
  free_case_semantic(m, -1);
  free_case_semantic(cs, 0);
}

TEST(CaseSemanticImage, MovedAndFileImagesRelocateToTheSameRecord) {
  case_semantic* cs = full_record();
  uint64_t size = size_case_semantic_image(cs);
  // 88 + part (104 + 5 x 256 + 8 + 8 + 2048) + three lists of 10 + orders
  // + strings table 80 + "PN" 8 + "12345678" 16.
  EXPECT_EQ(size, 88u + (104 + 1280 + 8 + 8 + 2048) + 3 * 40 + 24 + 16 + 80 + 8 + 16);
  std::vector<uint64_t> first(size / 8), second(size / 8);
  ASSERT_EQ(copy_case_semantic_image(first.data(), cs), size);
  std::memcpy(second.data(), first.data(), size);
  // The pointers in the copy still refer to first. Overwriting first makes a pointer that was not
  // relocated show up as wrong data instead of matching by luck.
  std::memset(first.data(), 0x5A, size);
  // The base is the old address, the one the pointer words were written for, while the data is now
  // at second.
  image_reloc r = make_image_reloc(second.data(), size, reinterpret_cast<uint64_t>(first.data()));
  case_semantic* m = offset_pointers_case_semantic(second.data(), &r);
  ASSERT_NE(m, nullptr);
  expect_equal(cs, m);
  free_case_semantic(m, -1);

  FILE* f = tmpfile();
  // This word puts the image at offset 8. Pointer words in the file count from the start of the
  // file, so the relocation below covers size + 8 bytes with base 0, and the record is looked for
  // 8 bytes in.
  write_u64(f, 0);
  ASSERT_EQ(write_case_semantic_image(f, cs), size);
  std::vector<uint64_t> file(size / 8 + 1);
  rewind(f);
  ASSERT_EQ(fread(file.data(), 1, size + 8, f), size + 8);
  fclose_file(f);
  image_reloc rf = make_image_reloc(file.data(), size + 8, 0);
  case_semantic* g = offset_pointers_case_semantic(reinterpret_cast<char*>(file.data()) + 8, &rf);
  ASSERT_NE(g, nullptr);
  expect_equal(cs, g);
  free_case_semantic(g, -1);
  free_case_semantic(cs, 0);
}

TEST(CaseSemanticImage, CorruptImagesAreRefused) {
  vizev_testing::recording_handler rec;
  case_semantic* cs = full_record();
  uint64_t size = size_case_semantic_image(cs);
  std::vector<uint64_t> img(size / 8);
  copy_case_semantic_image(img.data(), cs);
  uint64_t base = reinterpret_cast<uint64_t>(img.data());
  // Every pointer word of the record and of the part moved past the end.
  for (size_t off : {16, 24, 40, 48, 64, 72, 80, 88 + 16, 88 + 48, 88 + 64, 88 + 72, 88 + 88}) {
    // Each round damages a fresh copy, so the changes do not add up.
    std::vector<uint64_t> bad(img);
    uint64_t v = base + size + 16;
    std::memcpy(reinterpret_cast<char*>(bad.data()) + off, &v, 8);
    image_reloc r = make_image_reloc(bad.data(), size, reinterpret_cast<uint64_t>(bad.data()));
    // Cleared in each round, so the message checked below cannot be left over from an earlier
    // offset.
    rec.clear();
    EXPECT_EQ(offset_pointers_case_semantic(bad.data(), &r), nullptr) << off;
    EXPECT_TRUE(rec.saw(0, IMAGE_INVALID_MESSAGE)) << off;
  }
  // A form offset beyond its block, and an image cut short.
  std::vector<uint64_t> bad(img);
  auto* part = reinterpret_cast<accentuated_char_image*>(reinterpret_cast<char*>(bad.data()) + 88);
  auto* offsets = reinterpret_cast<uint32_t*>(part->form_offsets);
  offsets['A'] = 1000;
  image_reloc r = make_image_reloc(bad.data(), size, reinterpret_cast<uint64_t>(bad.data()));
  EXPECT_EQ(offset_pointers_case_semantic(bad.data(), &r), nullptr);
  image_reloc cut = make_image_reloc(img.data(), size - 8, base);
  EXPECT_EQ(offset_pointers_case_semantic(img.data(), &cut), nullptr);
  free_case_semantic(cs, 0);
}

}  // namespace
