// AT_LT14 against the AT_L13 it is built from: the same transitions in the
// same order, the same lookups, files and images that round-trip, and
// readers that refuse damage.
#include "mvfs/at_lt14.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "testing/fso_owners.h"
#include "testing/recording_handler.h"

namespace {

using lt14_own = std::unique_ptr<AT_LT14, free_fn<destroy_at_lt14>>;

// The set decides when the loop ends, so a word drawn twice is neither counted nor added again.
// Words have 1 to 7 letters from a to f. The number passed with a path is 5 plus the length modulo
// 3, so "abcd" passes 5 + 4 % 3 = 6, and the types 5, 6 and 7 all fit in one byte.
l13_own dictionary(std::mt19937& rng, size_t n, std::set<std::string>* words) {
  l13_own a(init_at_l13(100));
  // State 0 has to exist before the paths below can start from it.
  add_state_atl13(a.get());
  while (words->size() < n) {
    std::string w;
    for (size_t k = 1 + rng() % 7; k > 0; --k) w += static_cast<char>('a' + rng() % 6);
    if (words->insert(w).second)
      add_path_tree_atl13(a.get(), 0, w.c_str(), 5 + static_cast<uint32_t>(w.size() % 3));
  }
  // Minimizing comes after the last word, so the source has shared states and is no longer the
  // plain tree of words.
  minimize_at_l13(a.get(), 1, nullptr, nullptr);
  return a;
}

// The type of the state that w reaches through the slots, or MV_NONE.
uint32_t lookup(FSOBJECT* f, const std::string& w) {
  fso_trans_buf* b = FSO_getTransX(f);
  uint32_t s = 0;
  for (unsigned char c : w) {
    // The buffer is released on this early exit as well as on the normal one below.
    if (f->firstTransLetX(f, b, s, c, 0) == nullptr) {
      FSO_freeTransX(f, b);
      return MV_NONE;
    }
    s = f->arrStateX(f, b);
  }
  FSO_freeTransX(f, b);
  // Type 0 is mapped to MV_NONE, so a word that ends in a non-final state and a word that runs out
  // of transitions give the same answer.
  uint32_t t = f->stateType(f, s);
  return t == 0 ? MV_NONE : t;
}

// Walks both objects state by state and compares transitions in step, so it also demands identical
// state numbers and transition order, not just the same language. Types are compared by their low
// byte because the byte table keeps no more than that.
void expect_same(FSOBJECT* src, FSOBJECT* f, const std::set<std::string>& words,
                 std::mt19937& rng) {
  // A mismatch here leaves the helper before the loops index both objects with the same state
  // numbers.
  ASSERT_EQ(f->nb_states, src->nb_states);
  fso_trans_buf* a = FSO_getTransX(src);
  fso_trans_buf* b = FSO_getTransX(f);
  for (uint32_t s = 0; s < src->nb_states; ++s) {
    EXPECT_EQ(f->stateType(f, s) & 0xFF, src->stateType(src, s) & 0xFF);
    fso_trans_buf* x = src->firstTransX(src, a, s);
    fso_trans_buf* y = f->firstTransX(f, b, s);
    // The walk stops when either list ends; the check after it then requires both to have ended,
    // which catches a list that is longer on one side.
    for (; x != nullptr && y != nullptr; x = src->nextTransX(src, a), y = f->nextTransX(f, b)) {
      EXPECT_EQ(f->labelX(f, y, 0), src->labelX(src, x, 0));
      EXPECT_EQ(f->arrStateX(f, y), src->arrStateX(src, x));
    }
    EXPECT_EQ(x == nullptr, y == nullptr) << "state " << s;
  }
  FSO_freeTransX(src, a);
  FSO_freeTransX(f, b);
  for (const std::string& w : words) EXPECT_EQ(lookup(f, w) & 0xFF, lookup(src, w) & 0xFF) << w;
  // Probes have 0 to 7 letters from a to g. The letter g is in no dictionary word, so many probes
  // miss, and the empty probe reads the type of state 0.
  for (int k = 0; k < 200; ++k) {
    std::string w;
    for (size_t len = rng() % 8; len > 0; --len) w += static_cast<char>('a' + rng() % 7);
    EXPECT_EQ(lookup(f, w), lookup(src, w)) << w;
  }
}

TEST(AtLt14, AgreesWithItsSourceThroughFilesAndImages) {
  std::mt19937 rng(14);
  for (int round = 0; round < 6; ++round) {
    std::set<std::string> words;
    l13_own d = dictionary(rng, 20 + rng() % 300, &words);
    wrap_own src(at_l13_fso_wrap(d.get()));
    lt14_own a(at_lt14_from_fso(src.get()));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(verify_at_lt14(a.get()));
    // Odd rounds switch to the byte type table and even rounds keep the wide one; the container
    // checks below rely on this parity.
    if (round % 2) {
      ASSERT_TRUE(byte_types_at_lt14(a.get()));
    }
    wrap_own f(at_lt14_fso_wrap(a.get()));
    expect_same(src.get(), f.get(), words, rng);
    // Container round trip: same bytes again, same type table kind.
    std::string bytes = fso_test::written_to_file([&](FILE* out) { write_fso(out, f.get()); });
    FILE* in = fso_test::file_of(bytes);
    uint32_t first = 0;
    // The two leading words are consumed here because read_fsobject continues from the position
    // after them.
    read_two_u32(in, &first);
    EXPECT_EQ(first, BIN_OLD_HEADER);
    fso_own back(read_fsobject(in));
    fclose(in);
    ASSERT_NE(back, nullptr);
    auto* ba = static_cast<AT_LT14*>(back->underlying);
    EXPECT_EQ(ba->byte_types != nullptr, round % 2 == 1);
    EXPECT_EQ(ba->types != nullptr, round % 2 == 0);
    expect_same(src.get(), back.get(), words, rng);
    EXPECT_EQ(fso_test::written_to_file([&](FILE* out) { write_fso(out, back.get()); }), bytes);
    // Images: moved, relocated on the heap and in a pool; deterministic.
    uint64_t size = f->serializedSize(f.get());
    fso_test::arena ar(size);
    char* built = ar.at(4096);
    // This buffer and the second one start with different fill bytes, so a byte that serialize
    // leaves unwritten shows up as a difference.
    std::memset(built, 0x5A, size);
    ASSERT_EQ(f->serialize(f.get(), built), size);
    std::vector<char> other(size, 0x11);
    f->serialize(f.get(), other.data());
    size_t differ = 0;
    for (uint64_t k = 0; k < size; ++k) differ += built[k] != other[k];
    // The two images are built at different addresses, so their embedded pointers may differ; the
    // bound leaves room for those and little else.
    EXPECT_LT(differ, 120u);
    // The image is saved first because, when it is longer than 4096 bytes, writing it at offset 0
    // overwrites the start of the built one.
    std::vector<char> copy(built, built + size);
    char* moved = ar.at(0);
    std::memmove(moved, copy.data(), size);
    // The third argument is the address the image was built at, since its pointers still refer to
    // that place.
    image_reloc r = make_image_reloc(moved, size, reinterpret_cast<uintptr_t>(built));
    // Both passes relocate the same buffer with the same r, so the first relocation has to leave
    // the image usable for the second.
    for (bool pool : {false, true}) {
      plmr* p = pool ? new_plmr(4096) : nullptr;
      FSOBJECT* g = offset_pointers_fsobject_with_plmr(moved, &r, p);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(static_cast<AT_LT14*>(g->underlying)->owner, -1);
      expect_same(src.get(), g, words, rng);
      // The object is released before the pool it may have been placed in.
      free_fso(g);
      if (p) free_plmr(p);
    }
  }
}

// The stream form, written after an 8-byte header with file positions for
// pointers, relocates from base 0 and answers as the automaton it came from.
TEST(AtLt14, StreamImageRelocatesFromFilePositions) {
  std::mt19937 rng(41);
  std::set<std::string> words;
  l13_own d = dictionary(rng, 200, &words);
  wrap_own src(at_l13_fso_wrap(d.get()));
  lt14_own a(at_lt14_from_fso(src.get()));
  ASSERT_NE(a, nullptr);
  const uint64_t size = serialized_size_at_lt14(a.get());
  // The header puts the record at file position 8, so a stored position p becomes view + p once
  // the whole file is copied to view.
  const std::string bytes = fso_test::written_to_file([&](FILE* f) {
    write_u64(f, 0);
    EXPECT_EQ(serialize_to_file_at_lt14(f, a.get()), size);
  });
  ASSERT_EQ(bytes.size(), 8 + size);
  fso_test::arena ar(bytes.size());
  char* view = ar.at(0);
  std::memcpy(view, bytes.data(), bytes.size());
  image_reloc r = make_image_reloc(view, bytes.size(), 0);
  AT_LT14* k = offset_pointers_at_lt14_with_plmr(view + 8, &r, nullptr);
  ASSERT_NE(k, nullptr);
  fso_own g(at_lt14_fso_wrap(k));
  expect_same(src.get(), g.get(), words, rng);
  // Not 8-aligned: refused.
  fso_test::written_to_file([&](FILE* f) {
    // One byte moves the write position to 1, and the refusal is reported as size 0.
    write_u8(f, 0);
    EXPECT_EQ(serialize_to_file_at_lt14(f, a.get()), 0u);
  });
}

TEST(AtLt14, HandlesAtTheEdges) {
  l13_own d(init_at_l13(4));
  for (int i = 0; i < 3; ++i) add_state_atl13(d.get());
  add_trans_atl13(d.get(), 0, 'a', 1);
  add_trans_atl13(d.get(), 0, 'b', 2);
  // The count is set by hand to the two transitions just added from state 0; state 2 gets type 5
  // and no transitions.
  d->nb_transitions = 2;
  d->state[2]->type = 5;
  wrap_own src(at_l13_fso_wrap(d.get()));
  lt14_own a(at_lt14_from_fso(src.get()));
  ASSERT_NE(a, nullptr);
  wrap_own f(at_lt14_fso_wrap(a.get()));
  // The handle is read as three 32-bit words so that the test can check its state after a walk
  // ends, not just the null result.
  uint32_t* h = static_cast<uint32_t*>(FSO_getTransX(f.get()));
  // No transitions: null and an exhausted handle.
  EXPECT_EQ(f->firstTransX(f.get(), h, 2), nullptr);
  EXPECT_EQ(h[0], MV_NONE);
  EXPECT_EQ(h[1], MV_NONE);
  EXPECT_EQ(h[2], MV_NONE);
  // The last transition: null, index at the end.
  ASSERT_NE(f->firstTransX(f.get(), h, 0), nullptr);
  ASSERT_NE(f->nextTransX(f.get(), h), nullptr);
  EXPECT_EQ(f->nextTransX(f.get(), h), nullptr);
  EXPECT_EQ(h[1], h[2]);
  // A label above 255 compares its low byte.
  ASSERT_NE(f->firstTransLetX(f.get(), h, 0, 0x100 + 'b', 0), nullptr);
  EXPECT_EQ(f->arrStateX(f.get(), h), 2u);
  EXPECT_EQ(f->nextTransLetX(f.get(), h, 'b', 0), nullptr);
  EXPECT_EQ(h[0], MV_NONE);
  FSO_freeTransX(f.get(), h);
  EXPECT_EQ(f->getAlph(f.get(), 0), nullptr);
  // The conversion happens after the wrapping, and the slots of f see it because they work on the
  // same record.
  ASSERT_TRUE(byte_types_at_lt14(a.get()));
  // 0x107 does not fit in a byte entry, so 7 is what remains.
  f->setStateType(f.get(), 1, 0x107);
  EXPECT_EQ(f->stateType(f.get(), 1), 7u);
}

TEST(AtLt14, ReaderRefusesDamage) {
  vizev_testing::recording_handler rec;
  std::mt19937 rng(3);
  std::set<std::string> words;
  l13_own d = dictionary(rng, 60, &words);
  wrap_own src(at_l13_fso_wrap(d.get()));
  lt14_own a(at_lt14_from_fso(src.get()));
  std::string bytes = fso_test::written_to_file([&](FILE* f) { write_at_lt14(f, a.get()); });
  std::string bad = bytes;
  // Byte 4 starts the second 32-bit word of the file, and changing it has to give the object type
  // message.
  bad[4] = 1;
  EXPECT_EQ(fso_test::read_file_bytes(bad, read_at_lt14), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect object type\n"));
  // Cuts at 0, 7, 14 and so on stay below the full length, so each prefix lacks at least one byte.
  for (size_t cut = 0; cut < bytes.size(); cut += 7)
    EXPECT_EQ(fso_test::read_file_bytes(bytes.substr(0, cut), read_at_lt14), nullptr) << cut;
  for (int i = 0; i < 400; ++i) {
    std::string x = bytes;
    // The mask is 1 to 255, so the chosen byte does change. The result may still be a valid
    // automaton, for example with another label, so the reader may accept it, but then it has to
    // pass verification.
    x[rng() % x.size()] ^= static_cast<char>(1 + rng() % 255);
    lt14_own r(fso_test::read_file_bytes(x, read_at_lt14));
    if (r) {
      EXPECT_TRUE(verify_at_lt14(r.get()));
    }
  }
}

}  // namespace
