// Category thesaurus and query files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvtcat/catmatch/category_thesaurus.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Builds category thesauri from rule files, looks up the terms found in a text and compares their
// category lists; it also covers storage, bad input and the reading of query files. The fixture
// registers the category names first, because rule lines are resolved against them and the lists
// hold their numbers. Lookup goes from text to term types through the thesaurus matcher, and from
// each type to its list.
struct thesaurus_fixture {
  catmatch_test::folder dir;
  tokenizer_o* tokenizer = catmatch_test::word_tokenizer();
  hash_string* names = new_hash_string(37, 0);
  category_thesaurus* t = nullptr;
  explicit thesaurus_fixture(const std::string& text) {
    // The key holds a real colon. Rule files write it as __MV_COLON__, since a plain colon ends
    // the category name there.
    add_hash_string(names, "Sports:Golf", 0);
    add_hash_string(names, "Garden", 1);
    add_hash_string(names, "News", 2);
    const std::string path = dir.write("th.txt", text);
    t = build_category_thesaurus_mcatrules(path.c_str(), names, tokenizer, nullptr);
  }
  ~thesaurus_fixture() {
    free_category_thesaurus(t, 0);
    free_hash_string(names);
    free_tokenizer_o(tokenizer, 0);
  }
};

// The category lists of the terms found in text, in match order.
std::vector<std::vector<int32_t>> categories_in(const category_thesaurus* t,
                                                const std::string& text) {
  d_int* tokens = new_d_int(10);
  d_int* spans = new_d_int(10);
  d_int* types = new_d_int(10);
  fpat_token_work* w = new_fpat_token_work();
  // Only the types are used afterwards: entry j is the type of the j-th match and selects its
  // category list.
  const int n = match_tokens_fpat(tokens, spans, nullptr, types, text.c_str(), 1, t->matcher, w);
  std::vector<std::vector<int32_t>> out;
  for (int j = 0; j < n; ++j)
    out.push_back(categories_of_type_category_thesaurus(
        t, static_cast<uint32_t>(get_d_int(types, static_cast<uint32_t>(j)))));
  free_fpat_token_work(w);
  free_d_int(types);
  free_d_int(spans);
  free_d_int(tokens);
  return out;
}

TEST(CatmatchThesaurus, TermsShareAndSplitLists) {
  // The category missing from names and the line without a colon are skipped without failing the
  // build, so tee gets {0, 2} and nothing more. The blank before green is not part of the term.
  thesaurus_fixture f(
      "Sports__MV_COLON__Golf:tee, green\n"
      "Garden: green,hose\n"
      "News:tee\n"
      "Unknown:tee\n"
      "no colon line\n");
  ASSERT_NE(f.t, nullptr);
  // tee: Sports:Golf and News; green: Sports:Golf and Garden; hose: Garden.
  EXPECT_EQ(categories_in(f.t, "tee hose green"),
            (std::vector<std::vector<int32_t>>{{0, 2}, {1}, {0, 1}}));
}

TEST(CatmatchThesaurus, EqualListsShareOneRow) {
  thesaurus_fixture f("Garden:rake,hose\n");
  ASSERT_NE(f.t, nullptr);
  // rake and hose both have the list {1}. It is stored once, with length 2 for the id and its end,
  // so row 1 stays empty.
  EXPECT_EQ(row_length_static_d_int2(f.t->lists, 0), 2u);  // {1} and its end
  EXPECT_EQ(row_length_static_d_int2(f.t->lists, 1), 0u);
}

TEST(CatmatchThesaurus, UnknownCategoriesGiveNothing) {
  thesaurus_fixture f("Cars:wheel\nBoats:sail\n");
  // When no line names a known category the build returns null, not an empty thesaurus.
  EXPECT_EQ(f.t, nullptr);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(build_category_thesaurus_mcatrules((f.dir.path + "/none").c_str(), f.names, f.tokenizer,
                                               nullptr),
            nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open " + f.dir.path + "/none."));
}

TEST(CatmatchThesaurus, RoundTripAndRefusals) {
  thesaurus_fixture f("Sports__MV_COLON__Golf:tee, green\nGarden:green\n");
  ASSERT_NE(f.t, nullptr);
  const std::string bytes =
      stream_bytes::written([&](FILE* out) { EXPECT_EQ(write_category_thesaurus(out, f.t), 1); });
  auto read = [](const std::string& b) {
    FILE* s = stream_bytes::stream_of(b);
    category_thesaurus* t = read_category_thesaurus(s);
    fclose(s);
    return t;
  };
  category_thesaurus* again = read(bytes);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(categories_in(again, "green tee"), categories_in(f.t, "green tee"));
  free_category_thesaurus(again, 0);
  const std::string path = f.dir.write("th.bin", bytes);
  // The file holds exactly the bytes of the writer, with no header in front.
  again = load_category_thesaurus(path.c_str());
  ASSERT_NE(again, nullptr);
  free_category_thesaurus(again, 0);

  vizev_testing::recording_handler rec;
  std::string wrong = bytes;
  // Byte 4 is the low byte of the version; an unknown version is refused without any message.
  wrong[4] = 2;
  EXPECT_EQ(read(wrong), nullptr);
  EXPECT_EQ(rec.count(), 0u);
  // Cuts at each length below 100, then at every eleventh, to cover the early fields closely and
  // the rest at less cost.
  for (size_t n = 8; n < bytes.size(); n += (n < 100 ? 1 : 11)) {
    rec.clear();
    category_thesaurus* t = read(bytes.substr(0, n));
    EXPECT_EQ(t, nullptr) << n;
    EXPECT_GT(rec.count(MV_ERROR), 0u) << n;
    free_category_thesaurus(t, 0);
  }
}

TEST(CatmatchThesaurus, QueryFiles) {
  catmatch_test::folder dir;
  hash_string* names = new_hash_string(37, 0);
  add_hash_string(names, "Sports:Golf", 0);
  add_hash_string(names, "Garden", 1);
  category_queries q;
  // The same q serves all the reads here, so each one also has to replace what the previous one
  // left.
  read_category_queries_mcatrules(&q, dir.write("q1", "\n\n").c_str(), names, 2);
  EXPECT_TRUE(q.flags.empty());
  read_category_queries_mcatrules(&q, dir.write("q2", "Cars:fast\n").c_str(), names, 2);
  // One unknown category still sizes both vectors to the count of 2, with flags 0 and empty texts.
  EXPECT_EQ(q.flags, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(q.texts, (std::vector<std::string>{"", ""}));
  read_category_queries_mcatrules(
      &q, dir.write("q3", "Sports__MV_COLON__Golf:tee AND green:fee\nGarden:hose\n").c_str(), names,
      2);
  EXPECT_EQ(q.flags, (std::vector<uint8_t>{1, 1}));
  // The line is split at its first colon only, so the one in green:fee stays in the query.
  EXPECT_EQ(q.texts, (std::vector<std::string>{"tee AND green:fee", "hose"}));
  read_category_queries_mcatrules(&q, (dir.path + "/none").c_str(), names, 2);
  // A missing file empties the flags left by q3.
  EXPECT_TRUE(q.flags.empty());
  free_hash_string(names);
}

}  // namespace

namespace {

TEST(CatmatchThesaurus, BuildLeavesNoWorkFiles) {
  // Must exist before the fixture, so that the fixture's folder is created inside it. The inner
  // block then destroys the fixture before the last listing.
  catmatch_test::private_tmpdir tmp;
  {
    thesaurus_fixture f("Garden:rake,hose\n");
    ASSERT_NE(f.t, nullptr);
    // Skips the temporary path and its slash, leaving the folder name as the single expected
    // entry.
    EXPECT_EQ(catmatch_test::listing(tmp.path), f.dir.path.substr(tmp.path.size() + 1) + "\n");
    EXPECT_EQ(catmatch_test::listing(f.dir.path), "th.txt\n");
  }
  EXPECT_EQ(catmatch_test::listing(tmp.path), "");
}

}  // namespace
