// Images of compiled character maps: a moved and relocated image maps words
// as the record it came from; release and self-check.
#include "mvfs/gene_map_fso_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvfs/gene_map.h"
#include "mvfs/gene_map_fso.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "testing/recording_handler.h"

namespace {

// The text is copied into s before the two buffers are freed, because get_d_string points into
// out.
std::string map_with(const gene_map_fso* g, const std::string& w, int keep) {
  d_string* out = new_d_string(16);
  d_string* work = new_d_string(16);
  EXPECT_EQ(map_word_gene_map_fso(out, w.c_str(), g, keep, work), 1);
  std::string s = get_d_string(out);
  free_d_string(out);
  free_d_string(work);
  return s;
}

// The learned map is released once it has been compiled, so the returned record has to work
// without it. The caller owns the result and releases it with owner 0.
gene_map_fso* compiled() {
  FILE* f = fso_test::file_of("ach ac0\nab ab\nbad bat\ncab cap\nabc abk\n");
  gene_map* m = generalize_map_file(f, '0');
  fclose(f);
  gene_map_fso* g = gene_map_fso_of_gene_map(m);
  release_gene_map(m, 0);
  return g;
}

TEST(GeneMapFsoImage, RelocatedImageMapsAlike) {
  gene_map_fso* g = compiled();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(check_gene_map_fso(g), 1);
  uint64_t size = serialized_size_gene_map_fso(g);
  ASSERT_GT(size, 56u);
  // Elements of uint64_t give the image 8-byte alignment. Dividing by 8 also relies on the size
  // being a multiple of 8, or the buffers would be too short.
  std::vector<uint64_t> first(size / 8), second(size / 8);
  ASSERT_EQ(serialize_gene_map_fso(first.data(), g), size);
  std::memcpy(second.data(), first.data(), size);
  // The old place is filled with 0x33 so that a pointer left unrelocated reads garbage instead of
  // the right values by luck.
  std::memset(first.data(), 0x33, size);
  image_reloc r = make_image_reloc(second.data(), size, reinterpret_cast<uint64_t>(first.data()));
  gene_map_fso* m = offset_pointers_gene_map_fso(second.data(), &r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->reserved[1], -1);
  for (const char* w : {"ach", "ab", "bad", "cab", "abc", "xyz", "", "bach"})
    for (int keep = 0; keep < 2; ++keep) EXPECT_EQ(map_with(m, w, keep), map_with(g, w, keep)) << w;
  EXPECT_EQ(check_gene_map_fso(m), 1);
  // The relocated record goes; its class values stay in the image.
  const int32_t* values = m->class_values;
  // The owner passed here is the -1 that relocation stored in reserved[1]. The values pointer was
  // fetched earlier because m is gone after this call.
  release_gene_map_fso(m, -1);
  EXPECT_EQ(std::memcmp(values, g->class_values, g->class_count * 4), 0);
  // A count above 1 is lowered for the owner only.
  g->reserved[0] = 2;
  release_gene_map_fso(g, 5);
  EXPECT_EQ(g->reserved[0], 2);
  release_gene_map_fso(g, 0);
  EXPECT_EQ(g->reserved[0], 1);
  release_gene_map_fso(g, 7);  // count 1: freed whatever the owner
}

TEST(GeneMapFsoImage, CorruptImagesAreRefused) {
  vizev_testing::recording_handler rec;
  gene_map_fso* g = compiled();
  uint64_t size = serialized_size_gene_map_fso(g);
  std::vector<uint64_t> img(size / 8);
  serialize_gene_map_fso(img.data(), g);
  uint64_t base = reinterpret_cast<uint64_t>(img.data());
  // Each poke damages one field of a fresh copy. Addresses are written relative to the old base:
  // one lies just past the image, the other leaves only 4 bytes before its end. The field at
  // offset 40 is 4 bytes wide, hence the shorter memcpy.
  struct poke {
    size_t at;
    uint64_t value;
  } pokes[] = {{16, base + size}, {32, base + size - 4}, {40, 300}};
  for (const poke& p : pokes) {
    std::vector<uint64_t> bad(img);
    std::memcpy(reinterpret_cast<char*>(bad.data()) + p.at, &p.value, p.at == 40 ? 4 : 8);
    image_reloc r = make_image_reloc(bad.data(), size, base);
    // Clearing per round keeps a message from an earlier poke from satisfying this one.
    rec.clear();
    EXPECT_EQ(offset_pointers_gene_map_fso(bad.data(), &r), nullptr) << p.at;
    EXPECT_TRUE(rec.saw(0, IMAGE_INVALID_MESSAGE)) << p.at;
  }
  // Without an automaton the record and its values have a file form.
  FSOBJECT* a = g->automaton;
  g->automaton = nullptr;
  FILE* f = tmpfile();
  EXPECT_EQ(serialize_to_file_gene_map_fso(f, g), serialized_size_gene_map_fso(g));
  fclose(f);
  // The automaton is put back so that the release below covers it along with the record.
  g->automaton = a;
  release_gene_map_fso(g, 0);
}

}  // namespace
