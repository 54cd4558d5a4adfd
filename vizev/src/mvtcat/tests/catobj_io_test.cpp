// The stored category object: the version each compatibility date writes,
// round trips that give back the same bytes, the name index that is always
// written, refused versions and damaged files, and the object accessors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "testing/recording_handler.h"
#include "testing/source_dir.h"
#include "testing/stream_bytes.h"

namespace {

struct date_guard {
  explicit date_guard(uint32_t d) { set_compatibility_date(d); }
  ~date_guard() { set_compatibility_date(0); }
};

std::string bytes_of(const mcatobj* o, int omit = 0) {
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_mcatobj(f, o, omit), 1); });
}

mcatobj* object_of(const std::string& bytes) {
  FILE* f = stream_bytes::stream_of(bytes);
  if (f == nullptr) return nullptr;
  mcatobj* o = read_mcatobj(f);
  std::fclose(f);
  return o;
}

uint32_t version_of(const std::string& bytes) {
  uint32_t v = 0;
  if (bytes.size() >= 8) std::memcpy(&v, bytes.data() + 4, 4);
  return v;
}

struct catobj_io : catrules_test::files {
  mcatobj_own object;
  void SetUp() override {
    catrules_test::files::SetUp();
    std::string base = write("cats.txt", {"1:autos:\"auto\",\"car\"", "2:fruit:\"pear\"",
                                          "2:fruit:\"apple\"", "5:sports:\"ball\""});
    write("cats.txt.wt", {"2", "autos:0.5:2.0:0.75:0", "fruit:0.25:1.5", "sports:0:1:0:1"});
    std::string desc = write("desc.txt", {"autos:Cars and autos"});
    std::string status = write("status.txt", {"fruit:draft"});
    std::string queries = write("queries.txt", {"autos:car,@fruit"});
    d_strings* paths = new_d_strings(2);
    d_strings* fields = new_d_strings(2);
    set_d_strings(paths, 0, desc.c_str());
    set_d_strings(fields, 0, "Description");
    set_d_strings(paths, 1, status.c_str());
    set_d_strings(fields, 1, "RuleStatus");
    object.reset(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                               nullptr, queries.c_str(), 1, nullptr, nullptr, nullptr, "*", 0,
                               nullptr, paths, fields, 2, nullptr));
    free_d_strings(paths, 0);
    free_d_strings(fields, 0);
    ASSERT_TRUE(object);
    ASSERT_NE(object->RuleStatus, nullptr);
  }
};

TEST_F(catobj_io, VersionOfEachDateAndRoundTrip) {
  const struct {
    uint32_t date, version;
  } rows[] = {{0, 18},        {20080125, 18}, {20080124, 17}, {20070322, 17}, {20070321, 16},
              {20061018, 15}, {20061017, 7},  {20061011, 7},  {20061010, 13}, {20060104, 12},
              {20051220, 11}, {20050510, 10}, {20040909, 9},  {20030924, 8},  {20030923, 7}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.date);
    date_guard date(row.date);
    EXPECT_EQ(mcatobj_write_version(), row.version);
    const std::string first = bytes_of(object.get());
    ASSERT_EQ(version_of(first), row.version);
    mcatobj_own back(object_of(first));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->category_count, 3u);
    // Read back and written again, the object gives the same bytes.
    const std::string second = bytes_of(back.get());
    EXPECT_EQ(version_of(second), row.version);
    mcatobj_own again(object_of(second));
    ASSERT_TRUE(again);
    EXPECT_TRUE(bytes_of(again.get()) == second);
    // What each layout keeps.
    EXPECT_EQ(back->has_weights != 0, row.version >= 8);
    EXPECT_EQ(back->has_thresholds != 0, row.version >= 11);
    EXPECT_EQ(back->Description != nullptr, row.version >= 10);
    EXPECT_EQ(back->suppressed != nullptr, row.version >= 16);
    EXPECT_EQ(back->RuleStatus != nullptr, row.version >= 17);
    EXPECT_EQ(back->placeholder_flags != nullptr, row.version >= 15);
    EXPECT_EQ(back->query_set != nullptr, row.version >= 5);
    EXPECT_EQ(find_static_hash_string("sports", back->name_index), 2u);
  }
}

TEST_F(catobj_io, Version5AndOldLayoutsRead) {
  const std::string v5 =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_mcatobj_v5(f, object.get()), 1); });
  ASSERT_EQ(version_of(v5), 5u);
  mcatobj_own back(object_of(v5));
  ASSERT_TRUE(back);
  d_string* s = new_d_string(16);
  get_query_mcatobj(s, 0, back.get());
  EXPECT_STREQ(get_d_string(s), "car,@fruit");
  get_query_mcatobj(s, 1, back.get());
  EXPECT_STREQ(get_d_string(s), "apple");
  // Without a query part the version 5 layout still has one, all flags 0.
  mem_free(back->query_set);
  back->query_set = nullptr;
  free_d_strings(back->query_lists, 0);
  back->query_lists = nullptr;
  const std::string bare =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_mcatobj_v5(f, back.get()), 1); });
  mcatobj_own again(object_of(bare));
  ASSERT_TRUE(again);
  get_query_mcatobj(s, 0, again.get());
  EXPECT_STREQ(get_d_string(s), "auto,car");
  free_d_string(s);
}

TEST_F(catobj_io, NameIndexIsAlwaysWritten) {
  // An object read from a layout without a name index (versions 1 to 3)
  // still writes one, so its file reads back.
  free_static_hash_string(object->name_index, 0);
  object->name_index = nullptr;
  const std::string bytes = bytes_of(object.get());
  mcatobj_own back(object_of(bytes));
  ASSERT_TRUE(back);
  EXPECT_EQ(find_static_hash_string("fruit", back->name_index), 1u);
  EXPECT_EQ(find_static_hash_string("autos", back->name_index), 0u);
}

// Objects of versions 1 and 3 (no name index, no rule texts) read, and
// written in the newest layout they gain a name index.
TEST(CatobjIo, OldVersionsReadAndGainANameIndex) {
  for (const char* name : {"v1", "v3"}) {
    SCOPED_TRACE(name);
    const std::string path =
        vizev_testing::source_dir() + "/fuzz/corpus/mvtcat_mcatobj_reader/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    mcatobj_own old(read_mcatobj(f));
    std::fclose(f);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->category_count, 2u);
    EXPECT_EQ(old->name_index, nullptr);
    EXPECT_EQ(old->has_rule_texts, 0);
    mcatobj_own back(object_of(bytes_of(old.get())));
    ASSERT_TRUE(back);
    EXPECT_EQ(find_static_hash_string("b", back->name_index), 1u);
  }
}

TEST_F(catobj_io, RefusedVersionsAndDamagedFiles) {
  const std::string good = bytes_of(object.get());
  for (uint32_t version : {0u, 2u, 19u}) {
    std::string bad = good;
    std::memcpy(bad.data() + 4, &version, 4);
    EXPECT_FALSE(mcatobj_own(object_of(bad))) << version;
  }
  std::string wrong_type = good;
  wrong_type[0] ^= 1;
  EXPECT_FALSE(mcatobj_own(object_of(wrong_type)));
  vizev_testing::recording_handler handler;
  // Every cut is refused, and so is a huge category count.
  for (size_t cut = 0; cut < good.size(); cut += 1 + cut / 64)
    EXPECT_FALSE(mcatobj_own(object_of(good.substr(0, cut)))) << cut;
  std::string huge = good;
  const uint32_t big = 0x40000000;
  std::memcpy(huge.data() + 8, &big, 4);
  EXPECT_FALSE(mcatobj_own(object_of(huge)));
  // A name offset outside the names.
  std::string offset = good;
  const uint32_t far = 5000;
  std::memcpy(offset.data() + 8 + 4 + 3 * 4, &far, 4);
  EXPECT_FALSE(mcatobj_own(object_of(offset)));
}

TEST_F(catobj_io, SaveAndLoad) {
  std::string path = dir.file("cats.mco");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(save_mcatobj(f, object.get()), 1);
  std::fclose(f);
  mcatobj_own back(load_mcatobj(path.c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->category_count, 3u);
  vizev_testing::recording_handler handler;
  EXPECT_FALSE(mcatobj_own(load_mcatobj(dir.file("none").c_str())));
  EXPECT_TRUE(handler.saw(MV_ERROR, "Unable to open " + dir.file("none") + ".\n"));
  std::string other = write("other.txt", {"not an object"});
  EXPECT_FALSE(mcatobj_own(load_mcatobj(other.c_str())));
  EXPECT_TRUE(handler.saw(MV_ERROR, "Unknown file type in " + other + ".\n"));
}

TEST_F(catobj_io, AccessorsAndDump) {
  EXPECT_EQ(count_mcatobj(object.get()), 3u);
  EXPECT_EQ(count_mcatobj(nullptr), 0u);
  d_strings* names = new_d_strings(4);
  EXPECT_EQ(get_names_mcatobj(names, object.get()), 3u);
  EXPECT_STREQ(get_d_strings(nullptr, names, 2), "sports");
  free_d_strings(names, 0);
  d_string* s = new_d_string(16);
  get_rule_text_mcatobj(s, 1, object.get());
  EXPECT_NE(std::string(get_d_string(s)).find("apple"), std::string::npos);
  free_d_string(s);
  std::string dump = stream_bytes::written([&](FILE* f) { print_mcatobj(f, object.get()); });
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "MCATOBJ: 3 categories");
  EXPECT_NE(dump.find("[2,sports]: "), std::string::npos);
  EXPECT_NE(dump.find(" --- car,@fruit\n"), std::string::npos);
  // Without rule texts both columns are empty.
  object->has_rule_texts = 0;
  dump = stream_bytes::written([&](FILE* f) { print_mcatobj(f, object.get()); });
  EXPECT_NE(dump.find("[0,autos]:  --- \n"), std::string::npos);
  const uint32_t utf8 = set_encoding_mcatobj(object.get(), "utf-8");
  EXPECT_NE(utf8, 0u);
  EXPECT_EQ(get_encoding_mcatobj(object.get()), utf8);
}

}  // namespace
