#include "mvfs/band_alph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"

namespace {

std::string text_of(alph_o* a, uint32_t id) {
  d_string* s = new_d_string(10);
  a->string_of_id(a, s, id);
  std::string out(get_d_string(s), length_d_string(s));
  free_d_string(s);
  return out;
}

TEST(BandAlph, Char) {
  alph_o* a = new_alp_ascii_alph_o(0);
  EXPECT_EQ(a->getEpsilon(a), uint32_t{'0'});
  EXPECT_EQ(a->find_or_add(a, ""), 0u);
  EXPECT_EQ(a->find_or_add(a, "abc"), 97u);
  EXPECT_EQ(a->find(a, "\xff"), 255u);
  EXPECT_EQ(text_of(a, 353), "a");
  EXPECT_EQ(a->size(a), 256u);
  release_alph_o(a, 0);
  alph_o* b = new_alp_ascii_alph_o(0x25);
  EXPECT_EQ(b->getEpsilon(b), 0x25u);
  release_alph_o(b, 0);
}

TEST(BandAlph, IntAndFloat) {
  vizev_testing::recording_handler rec;
  alph_o* i = init_alph_o_from_type(ALPH_TAG_INT);
  EXPECT_EQ(i->find(i, "12"), MV_NONE);
  EXPECT_EQ(i->find_or_add(i, "12"), 12u);
  EXPECT_EQ(static_cast<int32_t>(i->find_or_add(i, "-7x")), -7);
  EXPECT_EQ(static_cast<int32_t>(i->plus(i, static_cast<uint32_t>(-3), 2)), -3);
  EXPECT_EQ(i->divide(i, 5, 12), 7u);
  EXPECT_EQ(i->times(i, 5, 12), 17u);
  EXPECT_EQ(text_of(i, static_cast<uint32_t>(-42)), "-42");
  EXPECT_EQ(i->getEpsilon(i), 0u);
  i->setEpsilon(i, 3);
  EXPECT_EQ(rec.count(MV_WARNING), 1u);
  EXPECT_EQ(i->weight_alph(i), i);
  release_alph_o(i, 0);

  alph_o* f = alp_float_as_alph_o(new_alp_float(0));
  uint32_t id = f->find_or_add(f, "1.5");
  float v = 1.5f;
  uint32_t bits;
  memcpy(&bits, &v, 4);
  EXPECT_EQ(id, bits);
  EXPECT_EQ(text_of(f, id), "1.500000");
  release_alph_o(f, 0);
}

TEST(BandAlph, Composite) {
  hash_string* t0 = new_hash_string(10, 0);
  hash_string* t1 = new_hash_string(10, 0);
  enable_reverse_hash_string(t0);
  enable_reverse_hash_string(t1);
  alph_o* m0 = new_alph_o_of_hash_string(t0);
  alph_o* m1 = new_alph_o_of_hash_string(t1);
  for (const char* w : {"a", "b", "c", "d", "e"}) m0->find_or_add(m0, w);
  for (const char* w : {"x", "y", "z"}) m1->find_or_add(m1, w);

  alph_list* l = new_alph_list();
  EXPECT_EQ(alph_list_append(l, m1), 0);  // empty composite refuses
  alph_list_set_first(l, m0);
  alph_list_append(l, m1);
  alph_o* c = alph_list_as_alph_o(l);
  EXPECT_EQ(c->size(c), 8u);
  EXPECT_EQ(text_of(c, 6), "y");
  EXPECT_EQ(text_of(c, 8), "");
  EXPECT_EQ(c->find(c, "c"), 2u);
  EXPECT_EQ(c->find(c, "z"), 7u);
  EXPECT_EQ(c->find_or_add(c, "new"), 8u);
  EXPECT_EQ(c->size(c), 9u);

  // Written and read back: member 0 is not stored.
  char* buf = nullptr;
  size_t len = 0;
  FILE* w = open_memstream(&buf, &len);
  write_alph_o(w, c);
  fclose_file(w);
  FILE* r = fmemopen(buf, len, "rb");
  alph_o* back = read_alph_o_fs(r);
  fclose_file(r);
  free(buf);
  ASSERT_NE(back, nullptr);
  alph_list* bl = static_cast<alph_list*>(back->impl);
  EXPECT_EQ(bl->count, 2u);
  EXPECT_EQ(bl->members->data[0], nullptr);
  alph_list_set_first(bl, m0);
  EXPECT_EQ(text_of(back, 8), "new");
  EXPECT_EQ(back->find(back, "x"), 5u);
  release_alph_o(back, 0);
  release_alph_o(c, 0);
}

TEST(BandAlph, SharedThroughCookies) {
  alph_o* a = new_alp_ascii_alph_o(0);
  char* buf = nullptr;
  size_t len = 0;
  FILE* w = open_memstream(&buf, &len);
  write_alph_o(w, a);
  write_alph_o(w, a);
  fclose_file(w);
  FILE* r = fmemopen(buf, len, "rb");
  alph_o* x = read_alph_o_fs(r);
  alph_o* y = read_alph_o_fs(r);
  fclose_file(r);
  free(buf);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x, y);
  EXPECT_EQ(x->getEpsilon(x), uint32_t{'0'});
  release_alph_o(x, 0);
  release_alph_o(a, 0);
}

// A back-reference resolves only to an alphabet: an index that names the
// dictionary record inside a string alphabet (another type recorded in the
// same stream) is refused, where it was once used as an alphabet and its
// function pointers called from past the record's end.
TEST(BandAlph, BackReferenceToAnotherTypeIsRefused) {
  alph_o* a = init_alph_o_from_type(ALPH_TAG_STRING_DIC);
  ASSERT_NE(a, nullptr);
  a->find_or_add(a, "x");
  char* buf = nullptr;
  size_t len = 0;
  FILE* w = open_memstream(&buf, &len);
  write_alph_o(w, a);
  fclose_file(w);
  release_alph_o(a, 0);
  std::string bytes(buf, len);
  free(buf);
  // Then envelopes referring back: to cookie 0 (the alphabet) and to
  // cookie 1 (its dictionary record); and a list referring back to cookie 0.
  const uint32_t refs[] = {8533, 1, 0, 0, 8533, 1, 0, 1};
  bytes.append(reinterpret_cast<const char*>(refs), sizeof refs);
  vizev_testing::recording_handler rec;
  FILE* r = fmemopen(bytes.data(), bytes.size(), "rb");
  alph_o* x = read_alph_o_fs(r);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(read_alph_o_fs(r), x);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(read_alph_o_fs(r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Object not recovered from cookie."));
  fclose_file(r);
  rec.clear();
  release_alph_o(x, 0);
  // An alphabet list whose back-reference names an alphabet, not a list.
  std::string list_bytes = bytes.substr(0, bytes.size() - sizeof refs);
  const uint32_t list_ref[] = {ALPH_LIST_TYPE, ALPH_LIST_VERSION, 0, 0};
  list_bytes.append(reinterpret_cast<const char*>(list_ref), sizeof list_ref);
  r = fmemopen(list_bytes.data(), list_bytes.size(), "rb");
  alph_o* y = read_alph_o_fs(r);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(read_alph_list(nullptr, r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Object not recovered from cookie."));
  fclose_file(r);
  release_alph_o(y, 0);
}

TEST(BandAlph, CreatedByTag) {
  // Every kind the tag table creates comes back empty with its own tag; a
  // new token-sequence alphabet numbers its first text 0.
  for (uint32_t tag : {ALPH_TAG_CHAR, ALPH_TAG_INT, ALPH_TAG_STRING_DIC, ALPH_TAG_TOKEN_SEQ}) {
    alph_o* a = init_alph_o_from_type(tag);
    ASSERT_NE(a, nullptr) << tag;
    EXPECT_EQ(a->tag, tag);
    if (tag == ALPH_TAG_TOKEN_SEQ) {
      EXPECT_EQ(a->size(a), 0u);
      EXPECT_EQ(a->find_or_add(a, "noun/plural"), 0u);
      EXPECT_EQ(a->find(a, "noun/plural"), 0u);
    }
    release_alph_o(a, 0);
  }
}

TEST(BandAlph, RefusedInput) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(init_alph_o_from_type(ALPH_TAG_FLOAT), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "I can't create this type of alphabet in init_alph_o_from_type"));
  // Envelope, version 1, first occurrence, (106, unknown tag).
  uint32_t words[] = {8533, 1, 1, 0, 106, 4242};
  FILE* r = fmemopen(words, sizeof words, "rb");
  EXPECT_EQ(read_alph_o_fs(r), nullptr);
  fclose_file(r);
  EXPECT_TRUE(rec.saw(MV_ERROR, "error read_alph_o :Unknwon alphabet type."));
  // A composite announcing far more sizes than the stream holds.
  uint32_t list[] = {8533, 1, 1, 0, 106, ALPH_TAG_LIST, ALPH_LIST_TYPE, 1, 1, 0, 0x40000000};
  r = fmemopen(list, sizeof list, "rb");
  EXPECT_EQ(read_alph_o_fs(r), nullptr);
  fclose_file(r);
}

TEST(BandAlph, CopyKeepsIds) {
  alph_o* a = new_alp_ascii_alph_o(0x25);
  alph_o* c = copy_alph_o_by_type(a);
  ASSERT_NE(c, nullptr);
  for (uint32_t id = 0; id < 256; ++id) EXPECT_EQ(text_of(c, id), text_of(a, id));
  release_alph_o(c, 0);
  release_alph_o(a, 0);
}

}  // namespace
