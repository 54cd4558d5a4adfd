#include "mvfs/fso_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using dir_own = std::unique_ptr<AT_DIR_13, release_as_owner_fn<free_at_dir_13>>;

std::vector<std::string> sample_words() {
  std::mt19937 rng(9);
  std::vector<std::string> out;
  for (int i = 0; i < 500; ++i) {
    std::string w;
    int len = 1 + rng() % 8;
    for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 20);
    out.push_back(w);
  }
  return out;
}

dir_own packed(const std::vector<std::string>& words, int wide) {
  AT_L13* a = init_at_l13(10);
  add_state_atl13(a);
  uint32_t v = 1;
  for (const std::string& w : words) add_path_tree_atl13(a, 0, w.c_str(), 0);
  for (const std::string& w : words)
    if (lookup_at_l13(w.c_str(), a) == MV_NONE) add_path_tree_atl13(a, 0, w.c_str(), v += 3);
  dir_own d(at_l13_to_at_dir_13(a, nullptr, wide));
  destroy_at_l13(a);
  return d;
}

using fso_test::arena;

TEST(FsoImage, AtDir13MovesUpAndDown) {
  std::vector<std::string> words = sample_words();
  for (int wide : {0, 1}) {
    dir_own d = packed(words, wide);
    FSOBJECT* f = at_dir_13_fso_wrap(d.get());
    uint64_t size = f->serializedSize(f);
    arena a(size);
    char* built = a.at(4096);
    ASSERT_EQ(f->serialize(f, built), size);
    for (long shift : {4096L, 0L, -4096L}) {
      std::vector<char> copy(size);
      std::memcpy(copy.data(), built, size);
      char* moved = a.at(static_cast<size_t>(4096 + shift));
      if (shift != 0) std::memcpy(moved, copy.data(), size);
      image_reloc r = make_image_reloc(moved, size, reinterpret_cast<uintptr_t>(built));
      for (bool pool : {false, true}) {
        plmr* p = pool ? new_plmr(4096) : nullptr;
        FSOBJECT* g = offset_pointers_fsobject_with_plmr(moved, &r, p);
        ASSERT_NE(g, nullptr) << shift;
        auto* rd = static_cast<AT_DIR_13*>(g->underlying);
        EXPECT_EQ(rd->owner, -1);
        for (const std::string& w : words)
          EXPECT_EQ(lookup_at_dir_13(w.c_str(), rd), lookup_at_dir_13(w.c_str(), d.get()));
        EXPECT_EQ(lookup_at_dir_13("zzzzzz", rd), MV_NONE);
        free_fso(g);
        if (p) free_plmr(p);
      }
      if (shift != 0) std::memcpy(built, copy.data(), size);
    }
    free_fso_surface(&f);
  }
}

TEST(FsoImage, MappedFileAndRefusals) {
  vizev_testing::recording_handler rec;
  std::vector<std::string> words = sample_words();
  dir_own d = packed(words, 0);
  FSOBJECT* f = at_dir_13_fso_wrap(d.get());
  uint64_t size = f->serializedSize(f);
  arena a(size);
  char* built = a.at(0);
  f->serialize(f, built);
  vizev_testing::temp_dir tmp;
  std::string path_name = tmp.path("fsoimgXXXXXX");
  char* path = path_name.data();
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(save_image_buffer(path, built, size));
  FSOBJECT* g = get_mmap_fsobject(path);
  ASSERT_NE(g, nullptr);
  for (const std::string& w : words)
    EXPECT_EQ(lookup_at_dir_13(w.c_str(), static_cast<AT_DIR_13*>(g->underlying)),
              lookup_at_dir_13(w.c_str(), d.get()));
  free_fso(g);

  // Truncated images are refused.
  for (uint64_t n : {uint64_t{100}, uint64_t{600}, size / 2, size - 8}) {
    ASSERT_TRUE(save_image_buffer(path, built, n));
    EXPECT_EQ(get_mmap_fsobject(path), nullptr) << n;
  }
  // A corrupted pointer word or value is refused or stays inside the image.
  std::mt19937 rng(4);
  for (int i = 0; i < 200; ++i) {
    std::vector<char> bad(built, built + size);
    size_t at = 544 + rng() % (size - 544);
    bad[at] ^= static_cast<char>(1 + rng() % 255);
    image_reloc r = make_image_reloc(bad.data(), size, reinterpret_cast<uintptr_t>(built));
    FSOBJECT* h = offset_pointers_fsobject(bad.data(), &r);
    if (h != nullptr) {
      for (const std::string& w : words)
        lookup_at_dir_13(w.c_str(), static_cast<AT_DIR_13*>(h->underlying));
      free_fso(h);
    }
  }
  // Another kind tag is refused.
  std::vector<char> other(built, built + size);
  uint32_t tag = FSO_AT_L13;
  std::memcpy(other.data() + FSO_IMAGE_TAG_AT, &tag, 4);
  image_reloc r = make_image_reloc(other.data(), size, reinterpret_cast<uintptr_t>(built));
  EXPECT_EQ(offset_pointers_fsobject(other.data(), &r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown subobject type\n"));
  // An empty file gives null without a report.
  rec.clear();
  FILE* e = fopen(path, "wb");
  fclose(e);
  EXPECT_EQ(get_mmap_fsobject(path), nullptr);
  EXPECT_EQ(rec.count(), 0u);
  unlink(path);
  free_fso_surface(&f);
}

}  // namespace

namespace {

// Records relocated into a pool belong to the pool: every releasing slot of
// every kind that offers pooled records leaves the pool's memory alone (the
// pool frees it), whichever slot the caller uses.
TEST(FsoImage, PooledRecordsFreeNothingOfThePool) {
  std::vector<std::string> words = sample_words();
  dir_own d = packed(words, 0);
  FSOBJECT* f = at_dir_13_fso_wrap(d.get());
  uint64_t size = f->serializedSize(f);
  arena a(size);
  char* built = a.at(0);
  ASSERT_EQ(f->serialize(f, built), size);
  image_reloc r = make_image_reloc(built, size, reinterpret_cast<uintptr_t>(built));
  for (int slot = 0; slot < 3; ++slot) {
    plmr* p = new_plmr(4096);
    FSOBJECT* g = offset_pointers_fsobject_with_plmr(built, &r, p);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->getAlph(g, 0), nullptr);  // a heap alphabet in the cache
    if (slot == 0) g->release(g, 0);
    if (slot == 1) g->destroy(g);
    if (slot == 2) g->freeSurface(g);
    free_plmr(p);
  }
  free_fso_surface(&f);
}

}  // namespace
