// Band alphabets and finite-state object files refuse every prefix of a file
// they accept whole, with a condition raised, both where the stream's size
// is known and where it is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "testing/prefix_cuts.h"
#include "testing/source_dir.h"

namespace {

// The bytes write(FILE*) writes; the stream is closed with fclose_file, which
// retires the file cookies of shared sub-objects.
template <class W>
std::string written(W write) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  if (f == nullptr) return std::string();
  write(f);
  fclose_file(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

alph_o* string_alph(std::initializer_list<const char*> words) {
  hash_string* t = new_hash_string(10, 0);
  enable_reverse_hash_string(t);
  alph_o* a = new_alph_o_of_hash_string(t);
  for (const char* w : words) a->find_or_add(a, w);
  return a;
}

TEST(BandStreamCuts, Alphabets) {
  auto release = [](alph_o* a) { release_alph_o(a, 0); };
  auto read = [](FILE* f) { return read_alph_o_fs(f); };
  {
    SCOPED_TRACE("character alphabet");
    alph_o* a = new_alp_ascii_alph_o(0x25);
    const std::string bytes = written([&](FILE* f) { write_alph_o(f, a); });
    release_alph_o(a, 0);
    prefix_cuts::expect_all_refused(prefix_cuts::check(bytes, read, release));
  }
  {
    SCOPED_TRACE("composite alphabet");
    alph_o* m0 = string_alph({"a", "b", "c"});
    alph_o* m1 = string_alph({"x", "y"});
    alph_list* l = new_alph_list();
    alph_list_set_first(l, m0);
    alph_list_append(l, m1);
    alph_o* c = alph_list_as_alph_o(l);
    const std::string bytes = written([&](FILE* f) { write_alph_o(f, c); });
    release_alph_o(c, 0);
    prefix_cuts::expect_all_refused(prefix_cuts::check(bytes, read, release));
  }
}

// A stream that ends inside the cookie pair of a second, shared alphabet is
// refused; it does not resolve to the first alphabet.
TEST(BandStreamCuts, CutCookieReferenceIsNotTheFirstObject) {
  alph_o* a = new_alp_ascii_alph_o(0);
  const std::string bytes = written([&](FILE* f) {
    write_alph_o(f, a);
    write_alph_o(f, a);
  });
  release_alph_o(a, 0);
  ASSERT_GT(bytes.size(), 4u);
  vizev_testing::recording_handler rec;
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size() - 4, "rb");
  ASSERT_NE(f, nullptr);
  alph_o* first = read_alph_o_fs(f);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(read_alph_o_fs(f), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "error read_alph_o :Unknwon alphabet type."));
  fclose_file(f);
  if (first != nullptr) release_alph_o(first, 0);
}

// The object files of every kind in the fuzz seeds: containers and saved
// kind files through load_fsobject, container bodies through read_fsobject.
TEST(FsoStreamCuts, ObjectFiles) {
  auto release = [](FSOBJECT* f) { free_fso(f); };
  const std::string dir = vizev_testing::source_dir() + "/fuzz/corpus/fso_container/";
  for (const char* name :
       {"at_l44", "at_lt12_type1", "at_lt44", "at_tab_l13", "mul_dir_4", "mul_hf", "mul_l4",
        "saved_at_l44", "saved_at_tab_l13", "saved_mul_l4", "tr_d143", "tr_l143"}) {
    SCOPED_TRACE(name);
    std::ifstream in(dir + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 8u);
    prefix_cuts::expect_all_refused(prefix_cuts::check_files(
        bytes, [](const char* p) { return load_fsobject(p); }, release));
    if (std::string(name).rfind("saved_", 0) == 0) continue;
    prefix_cuts::expect_all_refused(prefix_cuts::check(
        bytes.substr(8), [](FILE* f) { return read_fsobject(f); }, release));
  }
}

}  // namespace
