// Classifier images of every member kind: an indirect string table, a
// compound table, automata (a line automaton and a completion automaton)
// beside the string, matcher and percent classifiers. Each is imaged by
// copy, checked by the shared image checks against the classifier it was
// made from, relocated into a pool and mapped from files made by copy and
// by direct writing; the direct writer refuses a compound table, whose word
// alphabet lays itself out where it is written.
#include "mvcl/classifier_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/huf_hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "testing/image_checks.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

struct image_cl_free {
  void operator()(classifier* c) const { free_classifier(c, 0); }
};
using image_cl_own = std::unique_ptr<classifier, image_cl_free>;

const char* const kImageKeys[] = {"new/york", "new/york/city", "york", "hall", "cat",       "dog",
                                  "bird",     "abc",           "def",  "ab",   "new/yorks", "",
                                  "x",        "haus/tuer"};

// Every key's value, information text and percentages, and the matches in
// one text.
std::string image_cl_answers(const classifier* c) {
  std::string out;
  d_string* s = new_d_string(8);
  d_string* infos = new_d_string(8);
  d_int* words = new_d_int(8);
  d_int* spans = new_d_int(8);
  int_holder* h = new_int_holder();
  int32_t pairs[16];
  for (const char* k : kImageKeys) {
    out += std::to_string(classify_value(k, '/', c)) + ";";
    if (classify_string(s, k, c)) out += get_d_string(s);
    const uint32_t n = classify_percent(pairs, 16, k, c, h);
    for (uint32_t i = 0; i < 2 * n; ++i) out += "," + std::to_string(pairs[i]);
    out += "\n";
  }
  const uint32_t n = classify_match(words, spans, infos, "x/new/york/city/hall", '/', c, 0, 1, h);
  out += std::to_string(n) + ":" + std::string(get_d_string(infos), length_d_string(infos));
  free_d_string(s);
  free_d_string(infos);
  free_d_int(words);
  free_d_int(spans);
  free_int_holder(h, 0);
  return out;
}

struct image_cl_case {
  const char* name;
  bool direct;  // the direct writer images it too
  classifier* (*make)(const std::string& dir);
};

std::string image_cl_file(const std::string& dir, const char* name, const char* text) {
  const std::string p = dir + "/" + name;
  FILE* f = std::fopen(p.c_str(), "wb");
  if (f) {
    std::fputs(text, f);
    std::fclose(f);
  }
  return p;
}

constexpr const char* kImageCities = "new/york,1\nnew/york/city,2\nyork,3\nhall,4\n";

const std::vector<image_cl_case>& image_cl_cases() {
  static const std::vector<image_cl_case> cases = {
      {"indirect string table", true,
       [](const std::string& dir) {
         classifier* c = new_classifier();
         c->strings = build_from_file_huf_hash_string(
             image_cl_file(dir, "values.txt", "abc,7\ndef,41\nab,0\nnew/york,12\n").c_str(), ',', 1,
             1, 0, nullptr);
         return c;
       }},
      {"compound table", false,
       [](const std::string& dir) {
         return build_classifier_compounds(
             image_cl_file(dir, "compounds.txt", "haus/tuer,5\nnew/york,9\nyork,2\n").c_str(), '/',
             ',');
       }},
      {"line automaton", true,
       [](const std::string& dir) {
         return build_classifier_charsequ(
             image_cl_file(dir, "lines.txt", "cat,3\ndog,4\nnew/york,6\n").c_str(), ',');
       }},
      {"completion automaton", true,
       [](const std::string& dir) {
         return build_classifier_dicnc_fso(
             image_cl_file(dir, "dicnc.txt", "haus/tuer,5\nnew/york,9\nyork,2\n").c_str(), '/',
             ',');
       }},
      {"string matcher", true,
       [](const std::string& dir) {
         return new_string_classifier(image_cl_file(dir, "cities.txt", kImageCities).c_str(), ',',
                                      1);
       }},
      {"percent table", true,
       [](const std::string& dir) {
         return build_percent_classifier(
             image_cl_file(dir, "percents.txt", "cat,3-40,7-60\ndog,12-100\n").c_str(), ',');
       }},
  };
  return cases;
}

TEST(ClassifierImage, EveryMemberKindPassesTheImageChecks) {
  vizev_testing::temp_dir dir("classifier_image");
  for (const image_cl_case& k : image_cl_cases()) {
    SCOPED_TRACE(k.name);
    image_cl_own c(k.make(dir.dir()));
    ASSERT_TRUE(c);
    const std::string expect = image_cl_answers(c.get());
    ASSERT_NE(expect.find_first_of("123456789"), std::string::npos);  // it answers something
    const uint64_t size = size_classifier_image(c.get());
    ASSERT_GT(size, 0u);
    std::vector<uint64_t> laid(size / 8);
    ASSERT_EQ(copy_classifier_image(laid.data(), c.get()), size);
    image_checks::expect_sound(
        laid, size,
        [](const void* at, const image_reloc* r) { return offset_pointers_classifier(at, r); },
        image_cl_answers, [](classifier* x) { free_classifier(x, -1); }, expect);
    // In a pool, released with the members that stay heap objects.
    plmr* pool = new_plmr(4096);
    const image_reloc r =
        make_image_reloc(laid.data(), size, reinterpret_cast<uint64_t>(laid.data()));
    classifier* pooled = offset_pointers_classifier_with_plmr(laid.data(), &r, pool);
    ASSERT_TRUE(pooled);
    EXPECT_EQ(image_cl_answers(pooled), expect);
    free_classifier_pool_wrappers(pooled);
    free_plmr(pool);
    // Mapped from files: by copy always, by direct writing where the
    // members allow it (refused, and no file left, otherwise).
    const std::string copied = dir.dir() + "/copied.img", direct = dir.dir() + "/direct.img";
    ASSERT_TRUE(create_mmapfile_classifier(c.get(), copied.c_str(), nullptr));
    classifier* mapped = get_mmap_classifier(copied.c_str());
    ASSERT_TRUE(mapped);
    EXPECT_EQ(image_cl_answers(mapped), expect);
    free_mmap_classifier(mapped);
    vizev_testing::recording_handler rec;
    std::remove(direct.c_str());
    EXPECT_EQ(create_mmapfile_direct_classifier(c.get(), direct.c_str()), k.direct ? 1 : 0);
    if (k.direct) {
      classifier* d = get_mmap_classifier(direct.c_str());
      ASSERT_TRUE(d);
      EXPECT_EQ(image_cl_answers(d), expect);
      free_mmap_classifier(d);
    } else {
      EXPECT_TRUE(rec.saw(MV_ERROR, "Implement me. If you dare.\n"));
      EXPECT_EQ(std::fopen(direct.c_str(), "rb"), nullptr);
    }
  }
}

}  // namespace
