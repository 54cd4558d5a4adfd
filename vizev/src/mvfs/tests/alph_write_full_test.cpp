// The write slots of the alphabet kinds report a failed write: written to a
// full disk (/dev/full) they return 0, written to a working file 1.
#include <gtest/gtest.h>

#include <cstdio>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp4.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/band_alph.h"
#include "mvstd/bin_io.h"
#include "testing/recording_handler.h"

namespace {

alph_o* filled_alph(alph_o* a) {
  if (a != nullptr && a->find_or_add != nullptr) {
    a->find_or_add(a, "a");
    a->find_or_add(a, "bc");
  }
  return a;
}

alph_o* hash_alph() {
  hash_string* t = new_hash_string(100, 0);
  enable_reverse_hash_string(t);
  return filled_alph(new_alph_o_of_hash_string(t));
}

struct kind_row {
  const char* name;
  alph_o* (*make)();
};

const kind_row kKinds[] = {
    {"CHAR", [] { return init_alph_o_from_type(ALPH_TAG_CHAR); }},
    {"INT", [] { return init_alph_o_from_type(ALPH_TAG_INT); }},
    {"FLOAT", [] { return alp_float_as_alph_o(new_alp_float(0)); }},
    {"LIST", [] { return alph_list_as_alph_o(new_alph_list()); }},
    {"HASH_STRING", hash_alph},
    {"STRING", [] { return filled_alph(init_alph_o_from_type(ALPH_TAG_STRING_DIC)); }},
    {"SEQUENCES", [] { return filled_alph(init_alph_o_from_type(ALP4_TAG)); }},
};

// Writes a through its write slot to a new stream on path; the slot's result.
int slot_result(alph_o* a, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return -1;
  const int r = a->write(a, f);
  fclose_file(f);
  return r;
}

TEST(AlphWriteFull, EverySlotReportsAFullDisk) {
  vizev_testing::recording_handler rec;
  FILE* probe = std::fopen("/dev/full", "wb");
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fclose(probe);
  for (const kind_row& row : kKinds) {
    alph_o* a = row.make();
    ASSERT_NE(a, nullptr) << row.name;
    ASSERT_NE(a->write, nullptr) << row.name;
    EXPECT_EQ(slot_result(a, "/dev/full"), 0) << row.name;
    EXPECT_EQ(slot_result(a, "/dev/null"), 1) << row.name;
    release_alph_o(a, 0);
  }
}

}  // namespace
