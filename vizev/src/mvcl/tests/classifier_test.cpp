// Classifiers, the Huffman-coded string hash, the pattern matcher and the
// info coders: built from small line files and compared with a std::map of
// the source lines; file round trips, old versions and damaged files.
#include "mvcl/classifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvcl/classifier_build.h"
#include "mvcl/classifier_image.h"
#include "mvcl/classifier_info.h"
#include "mvcl/hash_compounds.h"
#include "mvcl/hash_match.h"
#include "mvcl/huf_hash_string.h"
#include "mvfs/at_l13.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/temp_file.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Releases with owner 0, the value that counts a classifier's refcount down in
// ForeignOwnerLeavesACountedClassifier. Classifiers made from images do not go into this holder:
// relocated ones are freed with owner -1 and mapped ones through free_mmap_classifier. The release
// functions behind this struct and the three below take a second argument, hence structs instead
// of free_fn.
struct cl_free {
  void operator()(classifier* c) const { free_classifier(c, 0); }
};
using cl_own = std::unique_ptr<classifier, cl_free>;
struct hs_free {
  void operator()(huf_hash_string* t) const { free_huf_hash_string(t, 0); }
};
using hs_own = std::unique_ptr<huf_hash_string, hs_free>;
struct hm_free {
  void operator()(hash_match* m) const { free_hash_match(m, 0); }
};
using hm_own = std::unique_ptr<hash_match, hm_free>;
struct ih_free {
  void operator()(int_holder* h) const { free_int_holder(h, 0); }
};
using di_own = std::unique_ptr<d_int, free_fn<free_d_int>>;
using ds_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// A file in a private temporary directory, removed at the end.
class temp_path {
 public:
  // Creates the file and writes the content by its size, so NUL bytes in binary content survive.
  // Empty content still leaves an existing empty file, which tests use as a destination for savers
  // and image writers. The checks are EXPECT because gtest's ASSERT macros return from the
  // function and cannot stand in a constructor.
  explicit temp_path(const std::string& content) {
    ds_own name(new_d_string(64));
    FILE* f = nullptr;
    EXPECT_EQ(make_temp_file(name.get(), &f, nullptr), 0);
    path_ = get_d_string(name.get());
    EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    std::fclose(f);
  }
  // The result of remove is ignored on purpose of use: a test may have deleted the file already,
  // as ImagesAnswerAsTheClassifier does.
  ~temp_path() { std::remove(path_.c_str()); }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Quiet builds: progress messages off for every test.
class ClassifierTest : public ::testing::Test {
 protected:
  // The verbosity setting outlives the fixture object, so TearDown puts 1 back for whatever runs
  // next in the same process.
  void SetUp() override { set_verbose_build(0); }
  void TearDown() override { set_verbose_build(1); }
};

using stream_bytes::stream_of;

template <class F>
std::string bytes_written(F fn) {
  return stream_bytes::written(fn);
}

// T appears in no parameter, so each caller names the type it expects and leaves R to be deduced
// from the reader. The caller owns the result, which is null when the reader refuses the bytes.
template <class T, class R>
T* read_back(const std::string& bytes, R reader) {
  return stream_bytes::read_back(bytes, reader);
}

// Splits bytes into 32-bit words so that a file's head can be compared number by number. A rest of
// fewer than 4 bytes is dropped: 21 bytes give 5 words.
std::vector<uint32_t> words_of(const std::string& bytes) {
  std::vector<uint32_t> w(bytes.size() / 4);
  for (size_t i = 0; i < w.size(); ++i) w[i] = load_u32(bytes.data() + 4 * i);
  return w;
}

// ---- Huffman-coded string hash ----

TEST_F(ClassifierTest, StringHashAnswersLikeAMapOfItsFirstLines) {
  // A fixed seed gives the same keys on each run, so a failure can be repeated. Lengths run from 1
  // to 14 over the six letters a to f. About 3000 / 14 = 214 lines have a one-letter key, and
  // there are just 6 such keys, so repeated keys are certain to occur.
  std::mt19937 rng(7);
  std::map<std::string, uint32_t> ref;
  std::string src;
  for (int i = 0; i < 3000; ++i) {
    std::string key;
    const int n = 1 + static_cast<int>(rng() % 14);
    for (int j = 0; j < n; ++j) key.push_back(static_cast<char>('a' + rng() % 6));
    const uint32_t v = rng() % 100000;
    // emplace leaves an existing entry alone, which gives the map the same rule as the plain
    // table; assigning with ref[key] = v would make the last line win and break the comparison.
    ref.emplace(key, v);  // the first line of a key wins
    src += key + "," + std::to_string(v) + "\n";
  }
  temp_path p(src);
  // Sampled builds refuse a third value for one key (raised, build goes on).
  vizev_testing::recording_handler rec;
  for (uint32_t sampled : {0u, 1u}) {
    hs_own t(build_from_file_huf_hash_string(p.c_str(), ',', 0, 1, sampled, nullptr));
    ASSERT_TRUE(t);
    EXPECT_TRUE(verify_huf_hash_string(t.get()));
    const std::string bytes =
        bytes_written([&](FILE* f) { EXPECT_TRUE(write_huf_hash_string(f, t.get())); });
    hs_own back(read_back<huf_hash_string>(bytes, read_huf_hash_string));
    ASSERT_TRUE(back);
    // The built table and the one read back from its written bytes go through the same lookups, so
    // a loss in the file form shows up as a wrong answer here.
    for (const huf_hash_string* table : {t.get(), back.get()}) {
      for (const auto& [k, v] : ref) {
        if (sampled) {
          // Sampled keys repeat with other values: the exception holds the
          // later line, so only the first-line value of unrepeated keys is
          // certain; every key is found.
          EXPECT_NE(lookup_value_huf_hash_string(k.c_str(), nullptr, table), MV_NONE) << k;
        } else {
          EXPECT_EQ(lookup_value_huf_hash_string(k.c_str(), nullptr, table), v) << k;
        }
      }
      // Near misses.
      for (const auto& [k, v] : ref) {
        // Keys hold the letters a to f, so neither the form with an added z nor the one ending in
        // q can be a key, and every key has at least one character, which keeps size() - 1 from
        // wrapping. A sampled table is not held to missing on these strings, because it does not
        // compare a key in full.
        for (const std::string& miss : {k + "z", k.substr(0, k.size() - 1) + "q"}) {
          if (ref.count(miss) == 0 && !sampled) {
            EXPECT_EQ(lookup_value_huf_hash_string(miss.c_str(), nullptr, table), MV_NONE) << miss;
          }
        }
      }
    }
  }
}

TEST_F(ClassifierTest, StringHashEdgeCases) {
  // \c stands for a comma; an empty key; a line without a separator; a
  // repeated key keeps its first value.
  temp_path p("a\\cb,7\n,3\nnoinfo\nx,1\nx,2\n");
  hs_own t(build_from_file_huf_hash_string(p.c_str(), ',', 0, 1, 0, nullptr));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->entry_count, 5u);
  EXPECT_EQ(lookup_value_huf_hash_string("a,b", nullptr, t.get()), 7u);
  // The escape is resolved while the source is read, not in a lookup: the stored key is a,b, and
  // asking for the spelling with \c finds nothing.
  EXPECT_EQ(lookup_value_huf_hash_string("a\\cb", nullptr, t.get()), MV_NONE);
  EXPECT_EQ(lookup_value_huf_hash_string("", nullptr, t.get()), 3u);
  EXPECT_EQ(lookup_value_huf_hash_string("noinfo", nullptr, t.get()), 0u);
  EXPECT_EQ(lookup_value_huf_hash_string("x", nullptr, t.get()), 1u);
  // The width follows from the largest value, here the 7 of the first line, which needs 3 bits.
  EXPECT_EQ(t->value_width, 3u);
  // Largest value 0: one bit per value.
  temp_path z("k,0\n");
  hs_own tz(build_from_file_huf_hash_string(z.c_str(), ',', 0, 1, 0, nullptr));
  EXPECT_EQ(tz->value_width, 1u);
  EXPECT_EQ(lookup_value_huf_hash_string("k", nullptr, tz.get()), 0u);
  // Empty source: every lookup misses.
  temp_path e("");
  hs_own te(build_from_file_huf_hash_string(e.c_str(), ',', 0, 1, 0, nullptr));
  ASSERT_TRUE(te);
  EXPECT_EQ(lookup_value_huf_hash_string("", nullptr, te.get()), MV_NONE);
  EXPECT_EQ(lookup_position_huf_hash_string(nullptr, "k", te.get()), MV_NONE);
  // Indirect tables answer values with their entry index.
  temp_path ind("one,11\ntwo,22\n");
  // The 1 after the separator asks for the indirect form; the builds above pass 0. The entry index
  // comes back through the second argument, which other callers leave null. The position lookup
  // gives MV_NONE even for two, although that key is present.
  hs_own ti(build_from_file_huf_hash_string(ind.c_str(), ',', 1, 1, 0, nullptr));
  uint32_t index = 0;
  EXPECT_EQ(lookup_value_huf_hash_string("two", &index, ti.get()), 22u);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(lookup_position_huf_hash_string(nullptr, "two", ti.get()), MV_NONE);
}

TEST_F(ClassifierTest, SampledKeysAreRepairedByExceptions) {
  // These keys share the start abcdef and differ only behind it, so a table that keeps samples of
  // a key may confuse them. Whatever clashes arise, the exceptions must give each key its own
  // value, in the built table and in the one read back.
  temp_path p("abcdef,1\nabcdefg,2\nabcdefgh,3\nabcdefghi,4\nabcdefxyi,5\n");
  hs_own t(build_from_file_huf_hash_string(p.c_str(), ',', 0, 1, 1, nullptr));
  ASSERT_TRUE(t);
  const std::string bytes = bytes_written([&](FILE* f) { write_huf_hash_string(f, t.get()); });
  hs_own back(read_back<huf_hash_string>(bytes, read_huf_hash_string));
  ASSERT_TRUE(back);
  for (const huf_hash_string* table : {t.get(), back.get()}) {
    EXPECT_EQ(lookup_value_huf_hash_string("abcdef", nullptr, table), 1u);
    EXPECT_EQ(lookup_value_huf_hash_string("abcdefg", nullptr, table), 2u);
    EXPECT_EQ(lookup_value_huf_hash_string("abcdefgh", nullptr, table), 3u);
    EXPECT_EQ(lookup_value_huf_hash_string("abcdefghi", nullptr, table), 4u);
    EXPECT_EQ(lookup_value_huf_hash_string("abcdefxyi", nullptr, table), 5u);
  }
  // The same key twice with different values: the second line is an
  // exception and wins; a third value is refused by the exception automaton.
  temp_path d("same,1\nsame,2\n");
  hs_own td(build_from_file_huf_hash_string(d.c_str(), ',', 0, 1, 1, nullptr));
  EXPECT_EQ(lookup_value_huf_hash_string("same", nullptr, td.get()), 2u);
  // One exception for two lines: the first line's value sits in the table itself and only the
  // differing second one had to be recorded.
  EXPECT_EQ(td->exception_count, 1u);
  vizev_testing::recording_handler rec;
  temp_path d3("same,1\nsame,2\nsame,3\n");
  hs_own td3(build_from_file_huf_hash_string(d3.c_str(), ',', 0, 1, 1, nullptr));
  // The refused third value is reported through the handler, yet the build still returns a table;
  // callers that care must look at the messages, not just at the pointer.
  ASSERT_TRUE(td3);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  // A line without information in the verification pass is a warning.
  rec.clear();
  temp_path w("key\n");
  hs_own tw(build_from_file_huf_hash_string(w.c_str(), ',', 0, 1, 1, nullptr));
  EXPECT_TRUE(rec.saw(MV_WARNING, "Line has missing info field\n==> key\n"));
}

TEST_F(ClassifierTest, StringHashRefusesDamagedFiles) {
  temp_path p("alpha,1\nbeta,2\ngamma,3\n");
  hs_own t(build_from_file_huf_hash_string(p.c_str(), ',', 0, 1, 1, nullptr));
  const std::string bytes = bytes_written([&](FILE* f) { write_huf_hash_string(f, t.get()); });
  vizev_testing::recording_handler rec;
  // Tries every proper prefix, from the empty file to one byte short. The full length is left out
  // since that one is accepted.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    hs_own back(read_back<huf_hash_string>(bytes.substr(0, cut), read_huf_hash_string));
    EXPECT_FALSE(back) << cut;
  }
  std::string bad = bytes;
  // The version is the second 32-bit word of the file, so byte 4 is its low byte.
  bad[4] = 3;  // version 3
  EXPECT_FALSE(hs_own(read_back<huf_hash_string>(bad, read_huf_hash_string)));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type."));
  // Flipping any byte gives a table or a refusal, never a crash; lookups on
  // an accepted table end.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string flip = bytes;
    // The mask is not zero, so the byte really changes at each position; the cast is needed
    // because ^ works on int.
    flip[i] = static_cast<char>(flip[i] ^ 0x5A);
    hs_own back(read_back<huf_hash_string>(flip, read_huf_hash_string));
    if (back) lookup_value_huf_hash_string("beta", nullptr, back.get());
  }
  temp_path missing("");
  // A name derived from a file that was just created gives a path in a directory that exists but
  // with no file behind it, so opening is what fails. The builder then reports the error and still
  // returns an empty table, not null.
  std::string none = std::string(missing.c_str()) + "-none";
  rec.clear();
  hs_own tm(build_from_file_huf_hash_string(none.c_str(), ',', 0, 1, 0, nullptr));
  ASSERT_TRUE(tm);
  EXPECT_EQ(tm->entry_count, 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open " + none + ".\n"));
}

// ---- info coders ----

TEST_F(ClassifierTest, PercentCoderWorkedExample) {
  std::unique_ptr<percent_cl_info, free_fn<free_percent_cl_info>> info(new_percent_cl_info());
  info->huffman = 0;
  info->class_width = 5;
  info->end_marker = 31;
  std::unique_ptr<bit_vector, free_fn<free_bit_vector>> v(new_bit_vector(64));
  // Starting at bit 3 shows that a list need not begin on a byte boundary. Each pair takes 5 bits
  // of class and 7 of percentage, and the end marker takes another 5: (5 + 7) + (5 + 7) + 5 = 29
  // bits. Seven bits hold 0 to 127, enough for 100. With 5-bit classes and 31 as the end, 31
  // cannot be used as a class.
  const uint32_t bits = encode_info_bv_pcl(v.get(), 3, "3-40,7-60", info.get());
  EXPECT_EQ(bits, 5u + 7 + 5 + 7 + 5);
  di_own out(new_d_int(10));
  EXPECT_EQ(decode_info_bv_pcl(out.get(), v.get(), 3, info.get()), 2u);
  const int32_t expect[] = {3, 40, 7, 60, static_cast<int32_t>(MV_END)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get_d_int(out.get(), i), expect[i]);
  di_own scratch(new_d_int(10));
  EXPECT_EQ(compare_info_bv_pcl(v.get(), 3, "3-40,7-60", info.get(), scratch.get()), 1);
  // Comparing asks for equality of whole lists: one with an extra pair and one that is just the
  // beginning both answer 0, although all their shared pairs agree.
  EXPECT_EQ(compare_info_bv_pcl(v.get(), 3, "3-40,7-60,9-1", info.get(), scratch.get()), 0);
  EXPECT_EQ(compare_info_bv_pcl(v.get(), 3, "3-40", info.get(), scratch.get()), 0);
}

TEST_F(ClassifierTest, PercentClassifierScanAndLookups) {
  // A handful of percentages: the Huffman code pays.
  std::string skewed;
  // Classes i % 20 run from 0 to 19, and the end marker is the next free number, 20. Writing 20
  // takes 5 bits, since 4 bits end at 15; that is the class width expected below.
  for (int i = 0; i < 200; ++i)
    skewed += "w" + std::to_string(i) + "," + std::to_string(i % 20) + "-50,3-50\n";
  temp_path ps(skewed);
  std::unique_ptr<percent_cl_info, free_fn<free_percent_cl_info>> si(
      scan_info_in_filename_for_percent_classifier(ps.c_str(), ','));
  EXPECT_EQ(si->huffman, 1);
  EXPECT_EQ(si->end_marker, 20u);
  EXPECT_EQ(si->class_width, 5u);

  vizev_testing::recording_handler rec;
  // A percentage above 100 is reported but does not lose the line: dog,12-150 is stored as 12-100.
  // The pairs come back in source order, so bird gives 1-99 before 2-1.
  temp_path p("dog,12-150\ncat,3-40,7-60\nbird,1-99,2-1\n");
  cl_own c(build_percent_classifier(p.c_str(), ','));
  ASSERT_TRUE(c);
  EXPECT_TRUE(rec.saw(MV_ERROR, "The line dog,12-150 uses a percentage greater than 100: 150..\n"));
  std::unique_ptr<int_holder, ih_free> h(new_int_holder());
  int32_t out[20];
  ASSERT_EQ(classify_percent(out, 20, "dog", c.get(), h.get()), 1u);
  EXPECT_EQ(out[0], 12);
  EXPECT_EQ(out[1], 100);
  ASSERT_EQ(classify_percent(out, 20, "cat", c.get(), h.get()), 2u);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{3, 40, 7, 60}));
  ASSERT_EQ(classify_percent(out, 20, "bird", c.get(), h.get()), 2u);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{1, 99, 2, 1}));
  EXPECT_EQ(classify_percent(out, 20, "cow", c.get(), h.get()), 0u);
  // Save and load answer the same.
  temp_path file("");
  ASSERT_TRUE(save_classifier(file.c_str(), c.get()));
  cl_own back(load_classifier(file.c_str()));
  ASSERT_TRUE(back);
  ASSERT_EQ(classify_percent(out, 20, "cat", back.get(), h.get()), 2u);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{3, 40, 7, 60}));
  // No info coder: nothing is looked up.
  temp_path v("dog,1\n");
  // The key dog is in this table, so the two zeros below come from the absent info coder and not
  // from a failed lookup.
  cl_own plain(build_classifier_hash(v.c_str()));
  ds_own s(new_d_string(10));
  EXPECT_EQ(classify_percent(out, 20, "dog", plain.get(), h.get()), 0u);
  EXPECT_EQ(classify_string(s.get(), "dog", plain.get()), 0);
}

// ---- string classifiers and matching ----

const char* kCities =
    "new/york,CITY\n"
    "new/york/city,CITY2\n"
    "york,TOWN\n"
    "city/hall,BUILDING\n"
    "hall,ROOM\n"
    "los/angeles,CITY3\n";

// Splits the information texts of several matches, which lie one after another, each ended by a
// NUL. Worked: CITY, CITY3 and ROOM take 5 + 6 + 5 bytes. The walk goes by the stored length and
// not by an empty string, so a match with empty information still yields an entry.
std::vector<std::string> split_infos(const d_string* s) {
  std::vector<std::string> out;
  const char* p = get_d_string(s);
  const char* end = p + length_d_string(s);
  while (p < end) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  return out;
}

// One call of classify_match and its answer. The words vector holds the first and last word index
// of each match, both inclusive and counted from 0: in new/york/city/hall the pair 0, 2 is
// new/york/city, and 1, 1 is york alone.
struct match_row {
  uint32_t type;
  int single;
  const char* text;
  std::vector<int32_t> words;  // pairs
};

// Compares all pairs at once, so a wrong number of matches fails as surely as a wrong index, and
// then checks that each match delivered one information text. The int_holder is null here, which
// shows that it is optional for matching.
void check_matches(const classifier* c, const match_row& row) {
  di_own words(new_d_int(10)), spans(new_d_int(10));
  ds_own infos(new_d_string(10));
  const uint32_t n = classify_match(words.get(), spans.get(), infos.get(), row.text, '/', c,
                                    row.type, row.single, nullptr);
  std::vector<int32_t> got;
  for (uint32_t i = 0; i < 2 * n; ++i) got.push_back(get_d_int(words.get(), i));
  EXPECT_EQ(got, row.words) << row.text << " type " << row.type;
  EXPECT_EQ(split_infos(infos.get()).size(), n);
}

TEST_F(ClassifierTest, StringClassifierLookupsMatchesAndFiles) {
  temp_path p(kCities);
  cl_own c(new_string_classifier(p.c_str(), ',', 1));
  ASSERT_TRUE(c);
  temp_path file("");
  ASSERT_TRUE(save_classifier(file.c_str(), c.get()));
  cl_own back(load_classifier(file.c_str()));
  ASSERT_TRUE(back);
  const std::map<std::string, std::string> ref = {{"new/york", "CITY"}, {"new/york/city", "CITY2"},
                                                  {"york", "TOWN"},     {"city/hall", "BUILDING"},
                                                  {"hall", "ROOM"},     {"los/angeles", "CITY3"}};
  for (const classifier* cl : {c.get(), back.get()}) {
    ds_own s(new_d_string(10));
    for (const auto& [k, v] : ref) {
      ASSERT_EQ(classify_string(s.get(), k.c_str(), cl), 1) << k;
      EXPECT_EQ(std::string(get_d_string(s.get())), v);
    }
    // The misses stay close to real keys: one with an added letter, two that are just a first
    // word, york/city from the middle of new/york/city, and the empty key. A lookup must match a
    // whole key, not a part of one.
    for (const char* miss : {"new/yorks", "new", "york/city", "los", ""})
      EXPECT_EQ(classify_string(s.get(), miss, cl), 0) << miss;
    // Word indexes in the text are new 0, york 1, city 2 and hall 3. The table holds new/york
    // [0,1], new/york/city [0,2] and city/hall [2,3], plus the single words york [1,1] and hall
    // [3,3]. Type 0 lists all of these, while the other types drop some: type 1 loses [0,1]
    // because it lies within [0,2].
    const match_row rows[] = {
        {0, 0, "new/york/city/hall", {0, 1, 0, 2, 2, 3}},
        // city/hall ends after [0,2]: type 1 keeps it, type 3 sees the overlap.
        {1, 0, "new/york/city/hall", {0, 2, 2, 3}},
        {3, 0, "new/york/city/hall", {0, 2}},
        {2, 0, "new/york/city/hall", {0, 1, 2, 3}},
        // Single words only with the flag.
        {0, 1, "york/hall", {0, 0, 1, 1}},
        {0, 0, "york/hall", {}},
        // Type 1 after [0,2]: york [1,1] is contained, city/hall is not.
        {1, 1, "new/york/city/hall", {0, 2, 2, 3}},
        // Type 3 after [0,2]: starts at 1 and 2 overlap, 3 does not.
        {3, 1, "new/york/city/hall", {0, 2, 3, 3}},
        {4, 1, "new/york/city/hall", {}},
        {0, 1, "hall", {0, 0}},
    };
    for (const match_row& row : rows) check_matches(cl, row);
    // Spans and texts of three matches.
    di_own words(new_d_int(10)), spans(new_d_int(10));
    ds_own infos(new_d_string(10));
    std::unique_ptr<int_holder, ih_free> h(new_int_holder());
    const uint32_t n = classify_match(words.get(), spans.get(), infos.get(),
                                      "x/new/york/y/los/angeles/hall", '/', cl, 1, 1, h.get());
    // Spans are byte offsets with the last byte included: in the text x/new/york starts at 2 and
    // ends at 9, and the final hall covers 25 to 28. The third match has its pair at 4 and 5. The
    // word york is a key too, but type 1 drops it as contained in new/york.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(split_infos(infos.get()), (std::vector<std::string>{"CITY", "CITY3", "ROOM"}));
    EXPECT_EQ(get_d_int(spans.get(), 0), 2);
    EXPECT_EQ(get_d_int(spans.get(), 1), 9);
    EXPECT_EQ(get_d_int(spans.get(), 4), 25);
    EXPECT_EQ(get_d_int(spans.get(), 5), 28);
  }
  // A string classifier over a string table (no matcher).
  cl_own t(new_string_classifier(p.c_str(), ',', 0));
  ds_own s(new_d_string(10));
  ASSERT_EQ(classify_string(s.get(), "los/angeles", t.get()), 1);
  EXPECT_STREQ(get_d_string(s.get()), "CITY3");
}

TEST_F(ClassifierTest, StringInformationKeepsEveryByteAndTheEmptyText) {
  // Only the first separator of a line splits it, so the commas in the last line belong to the
  // information. An empty information text is still a hit: classify_string returns 1 with length
  // 0, where a missing key returns 0.
  temp_path p("a,\nb,x y\tz;\\|\xC3\xA9\nc,with,commas\n");
  cl_own c(new_string_classifier(p.c_str(), ',', 1));
  ds_own s(new_d_string(10));
  ASSERT_EQ(classify_string(s.get(), "a", c.get()), 1);
  EXPECT_EQ(length_d_string(s.get()), 0u);
  ASSERT_EQ(classify_string(s.get(), "b", c.get()), 1);
  EXPECT_STREQ(get_d_string(s.get()), "x y\tz;\\|\xC3\xA9");
  ASSERT_EQ(classify_string(s.get(), "c", c.get()), 1);
  EXPECT_STREQ(get_d_string(s.get()), "with,commas");
}

TEST_F(ClassifierTest, ValueClassifiersAddOneToStoredValues) {
  temp_path p("abc,0\ndef,41\n");
  // Zero is the answer for an unknown key, so a stored value v is reported as v + 1: abc with 0
  // gives 1 and def with 41 gives 42. The plain and the sampled builder have the same signature,
  // which lets one loop call both.
  for (auto build : {build_classifier_hash, build_classifier_hash_sampled}) {
    cl_own c(build(p.c_str()));
    EXPECT_EQ(classify_value("abc", '/', c.get()), 1u);
    EXPECT_EQ(classify_value("def", '/', c.get()), 42u);
    EXPECT_EQ(classify_value("xyz", '/', c.get()), 0u);
  }
  cl_own none(new_classifier());
  EXPECT_EQ(classify_value("abc", '/', none.get()), 0u);
}

TEST_F(ClassifierTest, OtherNamesOfTheBuildersAndLookups) {
  temp_path p("abc,0\ndef,41\n");
  cl_own c(build_hash_classifier(p.c_str()));
  ASSERT_TRUE(c);
  EXPECT_EQ(class_of_string_classifier("abc", '/', c.get()), 1u);
  EXPECT_EQ(class_of_string_classifier("def", '/', c.get()), 42u);
  EXPECT_EQ(class_of_string_classifier("xyz", '/', c.get()), 0u);
  // Percent lists: the worked list 3-40, 7-60 with 5-bit classes and end 31.
  std::unique_ptr<percent_cl_info, free_fn<free_info_data_for_percent_cl>> info(
      new_percent_cl_info());
  info->huffman = 0;
  info->class_width = 5;
  info->end_marker = 31;
  std::unique_ptr<bit_vector, free_fn<free_bit_vector>> v(new_bit_vector(64));
  encode_info_bv_pcl(v.get(), 0, "3-40,7-60", info.get());
  // The array is made for 2 numbers but receives five, two pairs and MV_END, so the decoder has to
  // grow it.
  di_own out(new_d_int(2));
  EXPECT_EQ(decode_percent_list(out.get(), v.get(), 0, info.get()), 2u);
  const int32_t expect[] = {3, 40, 7, 60, static_cast<int32_t>(MV_END)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get_d_int(out.get(), i), expect[i]);
  // percent_classes_classifier answers as classify_percent, into a growing
  // array.
  temp_path pp("cat,3-40,7-60\nbird,1-99,2-1\n");
  cl_own pc(build_percent_classifier(pp.c_str(), ','));
  ASSERT_TRUE(pc);
  std::unique_ptr<int_holder, ih_free> h(new_int_holder());
  int32_t fixed[8];
  for (const char* key : {"cat", "bird", "cow"}) {
    // The fixed array and its limit of 8 numbers give the reference; the growing array starts at
    // size 1 and must end with the same pairs. The key cow is in neither list, so both forms must
    // agree on 0 as well.
    const uint32_t n = classify_percent(fixed, 8, key, pc.get(), h.get());
    di_own pairs(new_d_int(1));
    ASSERT_EQ(percent_classes_classifier(pairs.get(), key, pc.get(), h.get()), n) << key;
    for (uint32_t i = 0; i < 2 * n; ++i) EXPECT_EQ(get_d_int(pairs.get(), i), fixed[i]) << key;
  }
  // The info holder of a built classifier released under its other name.
  info_coder* coder = new_percent_cl_coder();
  free_info_holder(coder);
}

// A handler that records the codes it sees, to tell it from the log handler.
std::vector<uint32_t> seen_codes;
// set_p_catch takes a plain function, which cannot carry state of its own, so the codes go into a
// vector at namespace scope that the test clears before use.
void recording_codes(uint32_t code, const char*) { seen_codes.push_back(code); }

TEST_F(ClassifierTest, LoggedHashBuildRestoresTheHandlerAndFailsOnErrors) {
  // This handler is installed first so that the test can tell whether the logged build puts the
  // previous one back, on success and after the failed open alike.
  set_p_catch(recording_codes);
  seen_codes.clear();
  temp_path p("abc,0\ndef,41\n");
  testing::internal::CaptureStderr();
  cl_own c(build_hash_classifier_logged(p.c_str()));
  // A file that cannot be opened: the error is printed by the log handler
  // and the build gives nothing.
  cl_own missing(build_hash_classifier_logged("/nonexistent/dir/words.txt"));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(get_p_catch(), recording_codes);
  // The handler is reset and the captured stderr collected before the first ASSERT, because a
  // failing ASSERT leaves the function and would carry both into the following tests. The check of
  // get_p_catch has to come earlier, as the reset replaces what it looks at.
  reset_p_catch();
  ASSERT_TRUE(c);
  EXPECT_EQ(class_of_string_classifier("def", '/', c.get()), 42u);
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(printed.find("/nonexistent/dir/words.txt"), std::string::npos) << printed;
  EXPECT_TRUE(seen_codes.empty());  // everything went to the log handler
}

TEST_F(ClassifierTest, FileFormOfMembersAndOldVersions) {
  // Every absent member is the word 100000000.
  cl_own empty(new_classifier());
  const std::string e = bytes_written([&](FILE* f) { write_classifier(f, empty.get()); });
  // Eight words in all: the type, version 6 and six member places, each MV_NONE because a new
  // classifier has no members.
  EXPECT_EQ(words_of(e), (std::vector<uint32_t>{CLASSIFIER_TYPE, 6, MV_NONE, MV_NONE, MV_NONE,
                                                MV_NONE, MV_NONE, MV_NONE}));
  // Version 5 with string table and percent info, string info absent.
  temp_path p("cat,3-40,7-60\n");
  cl_own pc(build_percent_classifier(p.c_str(), ','));
  // Version 5 is put together by hand. It has five member places, one fewer than the version 6
  // file above; a present member is a type word followed by its own data, and an absent one is the
  // bare MV_NONE. No word stands for the coder, so the reader has to set it from the percent
  // information; otherwise classify_percent would find nothing.
  const std::string v5 = bytes_written([&](FILE* f) {
    write_two_u32(f, CLASSIFIER_TYPE, 5);
    write_u32(f, HUF_HASH_STRING_TYPE);
    write_huf_hash_string(f, pc->strings);
    write_u32(f, MV_NONE);
    write_u32(f, MV_NONE);
    write_u32(f, PERCENT_CL_INFO_TYPE);
    write_info_data_for_percent_cl(f, pc->percent_info);
    write_u32(f, MV_NONE);
  });
  cl_own back(read_back<classifier>(v5, read_classifier));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->percent_info != nullptr);
  EXPECT_TRUE(is_percent_cl_coder(back->coder));
  std::unique_ptr<int_holder, ih_free> h(new_int_holder());
  int32_t out[8];
  EXPECT_EQ(classify_percent(out, 8, "cat", back.get(), h.get()), 2u);
  // The matcher is written as version 1 before the compatibility date.
  temp_path s(kCities);
  cl_own sc(new_string_classifier(s.c_str(), ',', 1));
  // The compatibility date steers what the writers produce and stays in force until changed, so it
  // goes back to 0 straight after the write.
  set_compatibility_date(20020101);
  const std::string old = bytes_written([&](FILE* f) { write_classifier(f, sc.get()); });
  set_compatibility_date(0);
  EXPECT_EQ(words_of(old.substr(0, 20))[4], 1u);
  cl_own old_back(read_back<classifier>(old, read_classifier));
  ASSERT_TRUE(old_back);
  // A version 1 matcher comes back with MV_NONE as its word limit; string lookups and type 3
  // matching must work all the same.
  EXPECT_EQ(old_back->matcher->word_limit, MV_NONE);
  ds_own str(new_d_string(10));
  ASSERT_EQ(classify_string(str.get(), "new/york/city", old_back.get()), 1);
  EXPECT_STREQ(get_d_string(str.get()), "CITY2");
  check_matches(old_back.get(), {3, 0, "new/york/city/hall", {0, 2}});
}

TEST_F(ClassifierTest, ReadersRefuseDamagedClassifierFiles) {
  temp_path p(kCities);
  cl_own c(new_string_classifier(p.c_str(), ',', 1));
  const std::string bytes = bytes_written([&](FILE* f) { write_classifier(f, c.get()); });
  vizev_testing::recording_handler rec;
  // A step of 3 makes the cuts fall inside 32-bit words as well as between them: 0, 3, 6, 9, 12.
  for (size_t cut = 0; cut < bytes.size(); cut += 3)
    EXPECT_FALSE(cl_own(read_back<classifier>(bytes.substr(0, cut), read_classifier))) << cut;
  std::string bad = bytes;
  // One changed byte makes a different type word; the message is expected to show the whole word
  // as read, hence load_u32 on the altered bytes.
  bad[0] = 1;
  EXPECT_FALSE(cl_own(read_back<classifier>(bad, read_classifier)));
  EXPECT_EQ(rec.last().message,
            "incorrect file type (" + std::to_string(load_u32(bad.data())) + ")\n");
  bad = bytes;
  // Version 7 is one above the 6 that write_classifier puts out, so this stands for a file from a
  // later format.
  bad[4] = 7;
  EXPECT_FALSE(cl_own(read_back<classifier>(bad, read_classifier)));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file version.\n"));
  rec.clear();
  temp_path junk("not a classifier file");
  EXPECT_FALSE(cl_own(load_classifier(junk.c_str())));
  EXPECT_TRUE(rec.saw(MV_ERROR, std::string("Unknown file type in ") + junk.c_str() + ".\n"));
  const std::string none = std::string(junk.c_str()) + "-none";
  EXPECT_FALSE(cl_own(load_classifier(none.c_str())));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Cannot open " + none + ".\n"));
  // A matcher with a bad type or version.
  const std::string m = bytes_written([&](FILE* f) { write_hash_match(f, c->matcher); });
  std::string mb = m;
  mb[4] = 9;
  EXPECT_FALSE(hm_own(read_back<hash_match>(mb, read_hash_match)));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (9)\n"));
}

TEST_F(ClassifierTest, MatcherWithoutAMatcherWarns) {
  vizev_testing::recording_handler rec;
  // A null matcher counts as no matches: the call returns 0 and raises a warning rather than an
  // error.
  di_own a(new_d_int(4)), b(new_d_int(4)), d(new_d_int(4));
  EXPECT_EQ(match_pattern_hash_match(a.get(), b.get(), d.get(), "a/b", '/', nullptr, 0, 1), 0u);
  EXPECT_TRUE(rec.saw(MV_WARNING, "Condition failed: hash_match != NULL"));
}

TEST_F(ClassifierTest, CharacterSequenceClassifierAnswersTheAutomatonValue) {
  // The line builder stores number + 1 as the final type.
  temp_path p("abc,5\nabd,7\n");
  cl_own c(build_classifier_charsequ(p.c_str(), ','));
  ASSERT_TRUE(c);
  EXPECT_EQ(classify_value("abc", '/', c.get()), 6u);
  EXPECT_EQ(classify_value("abd", '/', c.get()), 8u);
  EXPECT_EQ(classify_value("abx", '/', c.get()), 0u);
  // A key longer than the 8,000-byte label scratch.
  EXPECT_EQ(classify_value(std::string(5000, 'a').c_str(), '/', c.get()), 0u);
  const std::string bytes = bytes_written([&](FILE* f) { write_classifier(f, c.get()); });
  const std::vector<uint32_t> w = words_of(bytes.substr(0, 20));
  // Words 2 and 3 are the two absent members in front, the string table and the matcher; word 4 is
  // where the automaton's part begins.
  EXPECT_EQ(w, (std::vector<uint32_t>{CLASSIFIER_TYPE, 6, MV_NONE, MV_NONE, 543}));
  cl_own back(read_back<classifier>(bytes, read_classifier));
  ASSERT_TRUE(back);
  EXPECT_EQ(classify_value("abd", '/', back.get()), 8u);
}

TEST_F(ClassifierTest, ForeignOwnerLeavesACountedClassifier) {
  temp_path p("a,1\n");
  classifier* c = build_classifier_hash(p.c_str());
  // Sets up a second reference by hand. Freeing with owner 5 changes nothing, while each call with
  // owner 0 takes one reference, 2 to 1 and then the last, which releases the object. A raw
  // pointer is used because cl_own would add one more call at the end.
  c->refcount = 2;
  free_classifier(c, 5);
  EXPECT_EQ(c->refcount, 2u);
  free_classifier(c, 0);
  EXPECT_EQ(c->refcount, 1u);
  free_classifier(c, 0);
}

}  // namespace

namespace {

// Builds a table of word sequences and compares it with a map. Two rules differ from the string
// table: a later line replaces an earlier one, so ref is assigned and not emplaced, and values
// come back unchanged, 7 as 7 and not as 8.
TEST_F(ClassifierTest, CompoundTableAnswersLikeAMapOfSequences) {
  std::mt19937 rng(21);
  const std::vector<std::string> vocab = {"haus", "tuer",  "bahn", "hof",  "zug",
                                          "rat",  "stadt", "amt",  "post", "land"};
  std::map<std::string, uint32_t> ref;
  std::string src = "haus/tuer,5\nhaus/tuer,7\ntuer/haus,3\n";
  ref["haus/tuer"] = 7;  // the later line wins
  ref["tuer/haus"] = 3;
  for (int i = 0; i < 500; ++i) {
    std::string key;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int j = 0; j < n; ++j) key += (j ? "/" : "") + vocab[rng() % vocab.size()];
    // Values start at 1, since an unshifted 0 could not be told from the answer for an unknown
    // sequence.
    const uint32_t v = 1 + rng() % 1000;
    ref[key] = v;
    src += key + "," + std::to_string(v) + "\n";
  }
  vizev_testing::recording_handler rec;
  // Each of these three lines draws its own warning without stopping the build. Their keys are
  // kept out of ref, so the test makes no claim about what a lookup of them gives.
  src += "a//b,4\nnoinfo\nx/y,12a\n";
  temp_path p(src);
  cl_own c(build_classifier_compounds(p.c_str(), '/', ','));
  ASSERT_TRUE(c);
  EXPECT_TRUE(rec.saw(MV_WARNING, "Empty word in a//b,4.\n"));
  EXPECT_TRUE(rec.saw(MV_WARNING, "Missing information in noinfo.\n"));
  EXPECT_TRUE(rec.saw(MV_WARNING, "The information should be a number in x/y,12a.\n"));
  const std::string bytes =
      bytes_written([&](FILE* f) { EXPECT_TRUE(write_classifier(f, c.get())); });
  cl_own back(read_back<classifier>(bytes, read_classifier));
  ASSERT_TRUE(back);
  for (const classifier* cl : {c.get(), back.get()}) {
    for (const auto& [k, v] : ref) EXPECT_EQ(classify_value(k.c_str(), '/', cl), v) << k;
    for (const char* miss : {"haus/xyz", "unknown", "haus//tuer", "", "haus/tuer/"})
      EXPECT_EQ(classify_value(miss, '/', cl), ref.count(miss) ? ref[miss] : 0u) << miss;
  }
  // Truncated files are refused.
  for (size_t cut = 0; cut < bytes.size(); cut += 7)
    EXPECT_FALSE(cl_own(read_back<classifier>(bytes.substr(0, cut), read_classifier))) << cut;
}

}  // namespace

namespace {

// For classifiers that live in a mapped file; they are handed back through free_mmap_classifier
// and not through the owner argument of free_classifier.
struct mmap_free {
  void operator()(classifier* c) const { free_mmap_classifier(c); }
};

// Every answer of a classifier on a set of keys and texts, as text.
std::string answers(const classifier* c) {
  // Turns all answers into one string, so two classifiers can be compared with a single equality.
  // The keys are a mix from the different sources, so each classifier sees hits as well as misses.
  // The information texts are appended with their length, because a C string would stop at the NUL
  // after the first of them.
  std::string out;
  ds_own s(new_d_string(8)), infos(new_d_string(8));
  di_own words(new_d_int(8)), spans(new_d_int(8));
  std::unique_ptr<int_holder, ih_free> h(new_int_holder());
  int32_t pairs[16];
  for (const char* k :
       {"new/york", "new/york/city", "york", "hall", "cat", "dog", "bird", "abc", "def",
        "new/yorks", "", "x", "abcdef", "abcdefg", "abcdefgh", "abcdefghi", "abcdefxyi"}) {
    out += std::to_string(classify_value(k, '/', c)) + ";";
    if (classify_string(s.get(), k, c)) out += get_d_string(s.get());
    const uint32_t n = classify_percent(pairs, 16, k, c, h.get());
    for (uint32_t i = 0; i < 2 * n; ++i) out += "," + std::to_string(pairs[i]);
    out += "\n";
  }
  for (uint32_t type = 0; type < 4; ++type) {
    const uint32_t n = classify_match(words.get(), spans.get(), infos.get(),
                                      "x/new/york/city/hall/los/angeles", '/', c, type, 1, h.get());
    out += std::to_string(n) + ":" +
           std::string(get_d_string(infos.get()), length_d_string(infos.get()));
  }
  return out;
}

TEST_F(ClassifierTest, ImagesAnswerAsTheClassifier) {
  temp_path cities(kCities), percents("cat,3-40,7-60\ndog,12-100\nbird,1-99,2-1\n"),
      values("abc,0\ndef,41\n");
  std::vector<cl_own> all;
  all.emplace_back(new_string_classifier(cities.c_str(), ',', 1));
  all.emplace_back(new_string_classifier(cities.c_str(), ',', 0));
  all.emplace_back(build_percent_classifier(percents.c_str(), ','));
  all.emplace_back(build_classifier_hash(values.c_str()));
  // A sampled table with exceptions (a key given twice with two values):
  // answered from the exception table after mapping.
  temp_path sampled("abcdef,1\nabcdefg,2\nabcdefgh,3\nabcdefghi,4\nabcdefxyi,5\nabc,0\nabc,9\n");
  all.emplace_back(build_classifier_hash_sampled(sampled.c_str()));
  // Guards the test itself: without at least one exception, the comparison below would pass
  // without having read the exception table of an image.
  ASSERT_GT(all.back()->strings->exception_count, 0u);
  for (const cl_own& c : all) {
    ASSERT_TRUE(c);
    const std::string expect = answers(c.get());
    // Mapped from a file.
    temp_path file("");
    uint64_t size = 0;
    ASSERT_TRUE(create_mmapfile_classifier(c.get(), file.c_str(), &size));
    EXPECT_EQ(size, size_classifier_image(c.get()));
    std::unique_ptr<classifier, mmap_free> mapped(get_mmap_classifier(file.c_str()));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->owner, -1);
    EXPECT_EQ(answers(mapped.get()), expect);
    // Written directly to a file (pointer words are file positions) and mapped.
    temp_path direct("");
    ASSERT_TRUE(create_mmapfile_direct_classifier(c.get(), direct.c_str()));
    std::unique_ptr<classifier, mmap_free> dmapped(get_mmap_classifier(direct.c_str()));
    ASSERT_TRUE(dmapped);
    EXPECT_EQ(answers(dmapped.get()), expect);
    // Made in one buffer, moved to another address, relocated on the heap.
    std::vector<uint64_t> a(size / 8 + 1), b(size / 8 + 1);
    ASSERT_EQ(copy_classifier_image(a.data(), c.get()), size);
    std::memcpy(b.data(), a.data(), size);
    std::fill(a.begin(), a.end(), 0);
    // The last argument is the address the pointer words were written for, still that of a. A word
    // p is therefore resolved to b + (p - a).
    const image_reloc r = make_image_reloc(b.data(), size, reinterpret_cast<uint64_t>(a.data()));
    classifier* moved = offset_pointers_classifier_with_plmr(b.data(), &r, nullptr);
    ASSERT_TRUE(moved);
    EXPECT_EQ(answers(moved), expect);
    EXPECT_EQ(moved->coder, c->coder);  // the info holder word comes back as written
    free_classifier(moved, -1);
    // Written to a stream after an 8-byte header, read back and relocated
    // from base 0 (pointer words are file positions).
    const std::string stream = bytes_written([&](FILE* f) {
      // The 8-byte header puts the image at file position 8, a multiple of 8 as the writer
      // requires; InfoRecordsOfImages shows position 3 being refused.
      ASSERT_EQ(std::fwrite("header!!", 1, 8, f), 8u);
      EXPECT_EQ(write_classifier_image(f, c.get()), size);
    });
    ASSERT_EQ(stream.size(), size + 8);
    std::vector<uint64_t> words(stream.size() / 8);
    std::memcpy(words.data(), stream.data(), stream.size());
    // The pointer words are positions in the whole stream, so the relocation covers all of it,
    // header included, with base 0, and the record itself is found one word in, at words[1].
    const image_reloc fr = make_image_reloc(words.data(), stream.size(), 0);
    classifier* streamed = offset_pointers_classifier(&words[1], &fr);
    ASSERT_TRUE(streamed);
    EXPECT_EQ(answers(streamed), expect);
    free_classifier(streamed, -1);
    // One layout: word by word, the stream form is the memory form, its
    // pointer words moved by the distance between the two bases; the
    // record's relocation base is 0 in the stream.
    const uint64_t distance = reinterpret_cast<uint64_t>(a.data()) - 8;
    EXPECT_EQ(words[1 + offsetof(classifier, self_address) / 8], 0u);
    for (size_t w = 0; w < size / 8; ++w) {
      if (w == offsetof(classifier, self_address) / 8) continue;
      EXPECT_TRUE(b[w] == words[1 + w] || b[w] - words[1 + w] == distance) << w;
    }
    // Damaged images are refused or answer without reading outside them.
    vizev_testing::recording_handler rec;
    // Damages one 64-bit word per round by flipping the lowest bit of each of its bytes, starting
    // from a fresh copy so that damage does not add up. If the image is still accepted, the
    // answers may be anything; running them is the test, which is why the result is dropped.
    for (size_t i = 0; i < size; i += 8) {
      std::vector<uint64_t> d = b;
      d[i / 8] ^= 0x0101010101010101ull;
      const image_reloc rd = make_image_reloc(d.data(), size, reinterpret_cast<uint64_t>(a.data()));
      if (classifier* x = offset_pointers_classifier_with_plmr(d.data(), &rd, nullptr)) {
        answers(x);
        free_classifier(x, -1);
      }
    }
    // The bytes are intact but the relocation admits just half of them, so what is refused is a
    // pointer or record that reaches beyond the stated size.
    const image_reloc short_r =
        make_image_reloc(b.data(), size / 2, reinterpret_cast<uint64_t>(a.data()));
    EXPECT_FALSE(offset_pointers_classifier_with_plmr(b.data(), &short_r, nullptr));
    EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid memory image.\n"));
  }
  // A compound table is imaged in memory only: the direct writer refuses
  // it, and no direct image file is left behind.
  vizev_testing::recording_handler rec;
  temp_path comp("a/b,1\n");
  cl_own cc(build_classifier_compounds(comp.c_str(), '/', ','));
  // Computing the size of a compound table works and raises no message, so the refusal recorded
  // below is the direct writer's own.
  EXPECT_GT(size_classifier_image(cc.get()), 0u);
  EXPECT_EQ(rec.count(), 0u);
  temp_path none("");
  // temp_path has already created this file, so it has to go first; otherwise the access check
  // could not tell whether the direct writer left one behind.
  std::remove(none.c_str());
  EXPECT_FALSE(create_mmapfile_direct_classifier(cc.get(), none.c_str()));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Implement me. If you dare.\n"));
  EXPECT_NE(access(none.c_str(), F_OK), 0);
}

// WordNet lemmas with their parts of speech: a string table, a matcher of
// the same lines and a sampled value table, each mapped from an image made
// by copy and from one written directly, answer every lemma like the
// classifier; every cut of an image file is refused.
TEST_F(ClassifierTest, WordnetClassifierImagesAnswerEveryKey) {
  // Collects one entry per lemma with its parts of speech joined by commas, for instance
  // noun,verb. At most 4000 lemma lines are taken from each file; empty lines and those starting
  // with a blank are skipped and not counted. Underscores become slashes, the word separator
  // passed to the lookups.
  std::map<std::string, std::string> pos;
  for (const char* part : {"noun", "verb", "adj", "adv"}) {
    std::ifstream in(std::string("/usr/share/wordnet/index.") + part);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line) && n < 4000) {
      if (line.empty() || line[0] == ' ') continue;
      std::string w = line.substr(0, line.find(' '));
      std::replace(w.begin(), w.end(), '_', '/');
      auto [it, fresh] = pos.emplace(w, part);
      if (!fresh) it->second += std::string(",") + part;
      ++n;
    }
  }
  if (pos.empty()) GTEST_SKIP() << "WordNet data (Debian package wordnet-base) not installed";
  std::string lines, values;
  for (const auto& [w, p] : pos) {
    lines += w + "," + p + "\n";
    // The sampled table needs numbers, so the length of the part text serves as the value:
    // noun,verb has 9 characters, which classify_value reports as 10.
    values += w + "," + std::to_string(p.size()) + "\n";
  }
  temp_path text(lines), numbers(values);
  std::vector<cl_own> all;
  all.emplace_back(new_string_classifier(text.c_str(), ',', 0));
  all.emplace_back(new_string_classifier(text.c_str(), ',', 1));
  all.emplace_back(build_classifier_hash_sampled(numbers.c_str()));
  // Looks up every lemma both ways and joins the answers. The closing semicolon keeps neighbouring
  // answers apart, so that 1 and 12 cannot read like 11 and 2.
  auto every_key = [&](const classifier* c) {
    std::string out;
    ds_own s(new_d_string(8));
    for (const auto& [w, p] : pos) {
      out += std::to_string(classify_value(w.c_str(), '/', c));
      if (classify_string(s.get(), w.c_str(), c)) out += get_d_string(s.get());
      out += ";";
    }
    return out;
  };
  for (const cl_own& c : all) {
    ASSERT_TRUE(c);
    const std::string expect = every_key(c.get());
    temp_path copied(""), direct("");
    ASSERT_TRUE(create_mmapfile_classifier(c.get(), copied.c_str(), nullptr));
    ASSERT_TRUE(create_mmapfile_direct_classifier(c.get(), direct.c_str()));
    for (const temp_path* f : {&copied, &direct}) {
      std::unique_ptr<classifier, mmap_free> mapped(get_mmap_classifier(f->c_str()));
      ASSERT_TRUE(mapped);
      EXPECT_EQ(every_key(mapped.get()), expect);
    }
    // Cut image files are refused.
    std::ifstream in(direct.c_str(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vizev_testing::recording_handler rec;
    // The four cuts leave less than a record, exactly the record with nothing it points to, half
    // of the file, and all but the last 8 bytes.
    for (size_t n : {size_t{8}, sizeof(classifier), bytes.size() / 2, bytes.size() - 8}) {
      temp_path cut(bytes.substr(0, n));
      EXPECT_FALSE(get_mmap_classifier(cut.c_str())) << n;
    }
  }
}

}  // namespace

namespace {

// Info records rebuilt on their own, and the edge cases of the infos inside
// a classifier image.
TEST_F(ClassifierTest, InfoRecordsOfImages) {
  temp_path cities(kCities), percents("cat,3-40,7-60\ndog,12-100\n");
  cl_own str(new_string_classifier(cities.c_str(), ',', 1));
  cl_own pct(build_percent_classifier(percents.c_str(), ','));
  ASSERT_TRUE(str && pct && str->string_info && pct->percent_info);
  const std::string expect = answers(pct.get());
  for (const classifier* c : {str.get(), pct.get()}) {
    const uint64_t size = size_classifier_image(c);
    std::vector<uint64_t> a(size / 8);
    ASSERT_EQ(copy_classifier_image(a.data(), c), size);
    const auto base = reinterpret_cast<uint64_t>(a.data());
    const image_reloc r = make_image_reloc(a.data(), size, base);
    // The image was made at this address, so its pointer words can be used as they stand to find
    // the info records, without relocating the classifier first.
    const auto* img = reinterpret_cast<const classifier*>(a.data());
    plmr* pool = new_plmr(4096);
    if (c->percent_info) {
      const void* at = img->percent_info;
      // The same record is rebuilt once on the heap and once in the pool. The heap wrapper is
      // freed by hand below; the pooled one goes with free_plmr at the end. The cast gives both
      // list elements one type, without which the braced list could not be deduced.
      for (plmr* p : {static_cast<plmr*>(nullptr), pool}) {
        percent_cl_info* i = offset_pointers_info_data_for_percent_cl_with_plmr(at, &r, p);
        ASSERT_TRUE(i);
        EXPECT_EQ(i->owner, -1);
        EXPECT_EQ(i->class_width, c->percent_info->class_width);
        EXPECT_EQ(i->end_marker, c->percent_info->end_marker);
        ASSERT_EQ(i->percent_code == nullptr, c->percent_info->percent_code == nullptr);
        if (i->percent_code) {
          EXPECT_EQ(i->percent_code->n, c->percent_info->percent_code->n);
        }
        if (p == nullptr) free_classifier_info_wrapper(i);
      }
      // Without its percent code the info rebuilds with none.
      std::vector<uint64_t> b = a;
      // The words in b are copies and still point into a, so the record is found by its distance
      // from base, added to the start of b. Using the pointer directly would change a instead. For
      // the same reason the relocation below keeps a's address as its base.
      auto* info = reinterpret_cast<percent_cl_info*>(
          reinterpret_cast<char*>(b.data()) +
          (reinterpret_cast<uint64_t>(img->percent_info) - base));
      info->percent_code = nullptr;
      const image_reloc rb = make_image_reloc(b.data(), size, base);
      classifier* x = offset_pointers_classifier(b.data(), &rb);
      ASSERT_TRUE(x);
      EXPECT_EQ(x->percent_info->percent_code, nullptr);
      free_classifier(x, -1);
    }
    if (c->string_info) {
      string_cl_info* i = offset_pointers_info_data_for_string(img->string_info, &r);
      ASSERT_TRUE(i);
      EXPECT_EQ(i->owner, -1);
      ASSERT_TRUE(i->info_code);
      EXPECT_EQ(i->info_code->n, c->string_info->info_code->n);
      free_classifier_info_wrapper(i);
      // Out of bounds: refused.
      vizev_testing::recording_handler rec;
      // With a limit of 8 bytes the info record lies outside the image. Both rebuilding functions
      // are given the same address and must refuse it by its bounds, before its contents could
      // matter.
      const image_reloc shorter = make_image_reloc(a.data(), 8, base);
      EXPECT_FALSE(offset_pointers_info_data_for_string(img->string_info, &shorter));
      EXPECT_FALSE(offset_pointers_info_data_for_percent_cl(img->string_info, &shorter));
      EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid memory image.\n"));
    }
    free_plmr(pool);
  }
  // A stream not at a multiple of 8 is refused.
  const std::string bytes = bytes_written([&](FILE* f) {
    // After 3 bytes the stream is not at a multiple of 8. The writer returns 0 and adds nothing,
    // so the stream still has 3 bytes.
    ASSERT_EQ(std::fwrite("abc", 1, 3, f), 3u);
    EXPECT_EQ(write_classifier_image(f, pct.get()), 0u);
  });
  EXPECT_EQ(bytes.size(), 3u);
}

}  // namespace
