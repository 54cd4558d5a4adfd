// The pattern matcher: the classifier road over a merged classifier of two
// sources (rows of name, text, byte span and info), tokens with "/",
// conditional entries, and overlap resolution by merge mode, chain rule and
// relations against the cases of each rule.
#include "mvtcat/tx/tx_match.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtcat/mcatrules/ling_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tests/tx_names_fixture.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_merge.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;

struct tx_data_free {
  void operator()(tx_data* d) const { free_tx_data(d, 0); }
};
using tx_data_own = std::unique_ptr<tx_data, tx_data_free>;

// The check is an EXPECT because an ASSERT needs a function that returns nothing. The caller
// removes the file.
std::string write_source(const char* name, const std::string& text) {
  const std::string path = vizev_testing::temp_path(name);
  EXPECT_TRUE(stream_bytes::write_file(path, text));
  return path;
}

// City (0) and Person (1) from two three-line sources sharing the key
// "paris"; tokens are runs of letters and "/".
tx_data* two_sources(int* conditions, const std::string& rules) {
  // Each line is a key, a comma and its information. The "/" in "new/york" parts the words of the
  // key, so it matches "New York", and "\c" stands for a comma, so the information reads
  // "big,apple". An empty information is allowed, as for lyon.
  const std::string city = write_source("city.txt", "paris,capital\nlyon,\nnew/york,big\\capple\n");
  const std::string person =
      write_source("person.txt", "paris,__MVIF:{myth}:hero\nmary,__COND:x\njohn,\n");
  d_strings* files = new_d_strings(2);
  add_d_strings(files, city.c_str());
  add_d_strings(files, person.c_str());
  hash_string* index = new_hash_string(17, 0);
  // The files are looked up by path, and the number given here becomes the pattern of the file's
  // entries.
  add_hash_string(index, city.c_str(), 0);
  add_hash_string(index, person.c_str(), 1);
  set_verbose_build(0);
  classifier* c = combine_with_info_classifiers_from_files(conditions, rules.c_str(), files, index,
                                                           nullptr, nullptr, 2, 0, 1);
  set_verbose_build(1);
  free_hash_string(index);
  free_d_strings(files, 0);
  std::remove(city.c_str());
  std::remove(person.c_str());
  tx_data* d = new_tx_data();
  tx_fixture::set_two_names(d);
  d->pattern_ids = new_hash_string(17, 0);
  add_hash_string(d->pattern_ids, "City", 0);
  add_hash_string(d->pattern_ids, "Person", 1);
  // The build can give null, so the count is taken only on a result; SetUp checks for it before a
  // test runs.
  if (c != nullptr) ref_take(c->refcount);
  d->combined_classifier = c;
  // With "/" among the token characters "and/or" is one token, and cannot be read as two words.
  d->tokenizer = new_from_charset_tokenizer_o("[a-zA-Z/]");
  ref_take(d->tokenizer->refcount);
  return d;
}

struct row {
  std::string name, text;
  int32_t first, last;
  std::string info;
  // Compares all five members, so that whole lists of rows can be compared at once.
  bool operator==(const row&) const = default;
};

std::vector<row> rows(const mcat_work* list, const tx_data* d) {
  std::vector<row> out;
  // One buffer serves all matches. push_back copies its text into the row before the next call
  // overwrites it.
  d_string* names = new_d_string(16);
  for (uint32_t i = 0; i < get_match_count_mcat_work(list); ++i) {
    get_match_names_mcat_work(names, i, list, d);
    out.push_back({names->buf, match_text_at_mcat_work(i, list),
                   get_match_first_byte_mcat_work(i, list), get_match_last_byte_mcat_work(i, list),
                   match_info_at_mcat_work(i, list)});
  }
  free_d_string(names);
  return out;
}

class TxMatch : public testing::Test {
 protected:
  void SetUp() override {
    rules_ = vizev_testing::temp_path("tx_rules.txt");
    // Removes a rules file left by an earlier run, so the lines read by the test come from this
    // build.
    std::remove(rules_.c_str());
    data_.reset(two_sources(&conditions_, rules_));
    ASSERT_NE(data_->combined_classifier, nullptr);
    ctx_ = new_tx_context();
    // The keys are in lower case, so "John" and "Paris" match only with folding.
    ctx_->fold_case = 1;
    ctx_->merge_mode = 1;
    ctx_->resolve_overlaps = 0;
    list_ = new_mcat_work();
    work_ = new_ling_work_context();
  }
  // data_ is a member and is freed after this has run, so the context, list and work go before the
  // pattern data they were used with.
  void TearDown() override {
    free_ling_work_context(work_, 0);
    free_mcat_work(list_, 0);
    free_tx_context(ctx_, 0);
    std::remove(rules_.c_str());
  }
  std::string rules_;
  int conditions_ = 0;
  tx_data_own data_;
  tx_context* ctx_ = nullptr;
  mcat_work* list_ = nullptr;
  ling_work_context* work_ = nullptr;
};

TEST_F(TxMatch, ClassifierRowsOfTwoSources) {
  // Only "{myth}" counts as a condition, and it gives the one rule line below.
  EXPECT_EQ(conditions_, 1);
  std::string rule_lines;
  {
    FILE* f = std::fopen(rules_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    rule_lines.assign(buf, std::fread(buf, 1, sizeof buf - 1, f));
    std::fclose(f);
  }
  EXPECT_EQ(rule_lines, "0:0:myth\n");
  const char* text = "John met Mary in Paris. Then and/or New York, not Lyon.";
  const int n = match_tx_data(list_, text, data_.get(), ctx_, work_);
  // Byte positions are inclusive at both ends. Paris is in both sources but gives only the City
  // row: Person's entry depends on the condition and shows in condition_matched instead.
  const std::vector<row> expected = {
      {"Person", "John", 0, 3, ""},         {"Person", "Mary", 9, 12, "__COND:x"},
      {"City", "Paris", 17, 21, "capital"}, {"City", "New York", 36, 43, "big,apple"},
      {"City", "Lyon", 50, 53, ""},
  };
  EXPECT_EQ(n, static_cast<int>(expected.size()));
  EXPECT_EQ(rows(list_, data_.get()), expected);
  // "and/or" is one token: 11 tokens in all.
  EXPECT_EQ(list_->token_count, 11);
  EXPECT_EQ(list_->condition_matched, 1);
  EXPECT_STREQ(list_->text->buf, text);
}

// The list is reused, so tokens and text from an earlier match must be reset even when there is
// nothing to match. A null text is taken like an empty one.
TEST_F(TxMatch, EmptyAndNullTexts) {
  EXPECT_EQ(match_tx_data(list_, "", data_.get(), ctx_, work_), 0);
  EXPECT_EQ(list_->token_count, 0);
  EXPECT_EQ(list_->text->length, 0u);
  EXPECT_EQ(match_tx_data(list_, nullptr, data_.get(), ctx_, work_), 0);
}

TEST_F(TxMatch, SelectionLeavesOutUnselectedPatterns) {
  // With City selected, "John" is still in the classifier but gives no row.
  select_pattern_tx_context(ctx_, "City", data_.get());
  match_tx_data(list_, "John in Paris", data_.get(), ctx_, work_);
  const std::vector<row> expected = {{"City", "Paris", 8, 12, "capital"}};
  EXPECT_EQ(rows(list_, data_.get()), expected);
}

// Standard input read from a file for the life of the object.
class stdin_from {
 public:
  // Keeps a duplicate of descriptor 0 to restore later. If the file cannot be opened, standard
  // input stays as it was.
  explicit stdin_from(const std::string& path) : saved_(dup(0)) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
      // Descriptor 0 now refers to the file by itself, so closing f does not end the input.
      dup2(fileno(f), 0);
      std::fclose(f);
    }
    // The end-of-file mark left by earlier reading belongs to the stream and not to the
    // descriptor. Without clearing it the second driver could see an end at once.
    std::clearerr(stdin);
  }
  ~stdin_from() {
    dup2(saved_, 0);
    close(saved_);
    std::clearerr(stdin);
  }

 private:
  int saved_;
};

// The drivers print each line of standard input with its matches; the
// expected text is written out by hand from the printing format.
TEST_F(TxMatch, LineDriversPrintEachLineWithItsMatches) {
  const std::string input = write_source("lines.txt", "John in Paris\nLyon\n\nNew York\n");
  // Each end is printed as token(byte): "New York" is tokens 0 to 1 and bytes 0 to 7. The empty
  // third line is printed too, with zero matches.
  const std::string expected =
      "John in Paris\nRESULT: 2 matches.\n"
      "<Person>[0(0)-0(3)] /John/ ANALYSIS={} INFO={}\n"
      "<City>[2(8)-2(12)] /Paris/ ANALYSIS={} INFO={capital}\n"
      "Lyon\nRESULT: 1 matches.\n"
      "<City>[0(0)-0(3)] /Lyon/ ANALYSIS={} INFO={}\n"
      "\nRESULT: 0 matches.\n"
      "New York\nRESULT: 1 matches.\n"
      "<City>[0(0)-1(7)] /New York/ ANALYSIS={} INFO={big,apple}\n";
  for (auto driver : {match_lines_tx_data, match_lines_tx_data_inline}) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      // Opened anew for each driver, so both read from the first line, and closed before the
      // output is checked.
      stdin_from in(input);
      EXPECT_EQ(driver(out, 0, list_, data_.get(), ctx_, work_), 1);
    }
    // The driver leaves the file position at the end of its output.
    std::rewind(out);
    std::string printed;
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) printed.append(buf, n);
    std::fclose(out);
    EXPECT_EQ(printed, expected);
  }
  std::remove(input.c_str());
}

TEST(TxMerge, ConditionWithoutCloseIsReportedAndSkippedAndNothingIsLeftBehind) {
  recording_handler rec;
  // The merge's intermediate files go to a private directory under TMPDIR,
  // removed when the merge returns.
  const std::string tmp = vizev_testing::temp_path("tx_merge_tmp");
  std::filesystem::remove_all(tmp);
  std::filesystem::create_directory(tmp);
  const char* old = std::getenv("TMPDIR");
  // Copied into a string because setenv may invalidate the text that getenv returned.
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  // The first condition lacks its closing brace, so its line is reported and dropped; the second
  // is well formed and must still be merged.
  const std::string source =
      write_source("cond.txt", "rome,__MVIF:{holy:x\nparis,__MVUNLESS:{war}:y\n");
  d_strings* files = new_d_strings(1);
  add_d_strings(files, source.c_str());
  hash_string* index = new_hash_string(17, 0);
  add_hash_string(index, source.c_str(), 3);
  int conditions = 0;
  set_verbose_build(0);
  classifier* c = combine_with_info_classifiers_from_files(&conditions, nullptr, files, index,
                                                           nullptr, nullptr, 1, 0, 0);
  set_verbose_build(1);
  // An unset variable is unset again and not left as an empty one.
  if (old != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(rec.saw(MV_ERROR, "Condition without \"}:\" in " + source + ": __MVIF:{holy:x\n"));
  // Only the well-formed condition counts.
  EXPECT_EQ(conditions, 1);
  ASSERT_NE(c, nullptr);
  d_string* info = new_d_string(16);
  EXPECT_EQ(classify_string(info, "paris", c), 1);
  // The information starts with the pattern number 3 from the index, and the text "{war}" is no
  // longer in it.
  EXPECT_STREQ(info->buf, "3:__MVOP2:0:y");
  EXPECT_EQ(classify_string(info, "rome", c), 0);
  free_d_string(info);
  free_classifier(c, 0);
  free_hash_string(index);
  free_d_strings(files, 0);
  std::remove(source.c_str());
  // Checked only after the build has returned and the classifier is freed.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  std::filesystem::remove_all(tmp);
}

// The one-file builder: line v's expression (split at the last comma) gives
// type v named by its information; expressions match as written.
TEST(TxMerge, OneFileRegexMatcherTypesEachLine) {
  // The line "x,y,xy" shows the split at the last comma: the expression is "x,y" and the
  // information "xy".
  const std::string source = write_source(
      "one_regex.txt",
      "[0-9]+,num\n\nab+c,abc\nx,y,xy\ny(19|20)[0-9][0-9],year\nv[0-9]+(\\.[0-9]+)*,version\n"
      "a\\(b\\),paren\n[(]z[)],set\nq(?:r|s),plain\n");
  fpat* p = build_regex_fpat_tx_data(source.c_str());
  ASSERT_NE(p, nullptr);
  d_string* name = new_d_string(16);
  struct regex_row {
    const char* text;
    const char* info;  // null: no match
  };
  // The whole text has to match. "v1.2.13" takes the group twice, ".2" and ".13", while "v1."
  // fails because the group needs a digit after the point. "y1899" begins with neither 19 nor 20
  // after its y.
  for (const regex_row& r :
       {regex_row{"2026", "num"}, regex_row{"abbbc", "abc"}, regex_row{"x,y", "xy"},
        regex_row{"ABC", nullptr}, regex_row{"ac", nullptr},
        // A group matches as a group: its capture marks are no text.
        regex_row{"y1999", "year"}, regex_row{"y2019", "year"}, regex_row{"y1899", nullptr},
        regex_row{"v1.2.13", "version"}, regex_row{"v1.", nullptr},
        // Escaped parentheses and those of a set are bytes of the text.
        regex_row{"a(b)", "paren"}, regex_row{"ab", nullptr}, regex_row{"(z)", "set"},
        regex_row{"qs", "plain"}}) {
    SCOPED_TRACE(r.text);
    // Set to 0 for each row, so a type found for an earlier text cannot pass for this one's.
    uint32_t type = 0;
    if (r.info == nullptr) {
      // No match may show as a zero result or as type 0; either is accepted.
      EXPECT_EQ(lookup_fpat(&type, r.text, p) != 0 && type != 0, false);
      continue;
    }
    ASSERT_EQ(lookup_fpat(&type, r.text, p), 1);
    ASSERT_NE(type, 0u);
    ASSERT_EQ(type_name_fpat(name, type, p), 1);
    EXPECT_STREQ(name->buf, r.info);
  }
  free_d_string(name);
  free_fpat(p, 0);
  std::remove(source.c_str());
  recording_handler rec;
  // The file was removed above, so the build must give null and name the path in its error.
  EXPECT_EQ(build_regex_fpat_tx_data(source.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, source + ": cannot open file\n"));
}

struct records {
  std::vector<tx_match> r;
  records& add(uint32_t s, uint32_t e, uint32_t pattern = 5) {
    // The last member is the record's position before sorting, 0 for the first, as size() is read
    // before the record is added.
    r.push_back({s, e, pattern, 1, static_cast<uint32_t>(r.size())});
    return *this;
  }
  // The (start, end) of the records that stay, in resolved order.
  std::vector<std::pair<uint32_t, uint32_t>> kept(tx_context* ctx, uint32_t patterns = 8) {
    // Works in place: a record that is dropped stays in the array with a mark in its string
    // member, so the marks have to be filtered out. Pattern numbers must be below the count
    // passed, which is why the default pattern 5 goes with 8.
    resolve_matches_tx(r.data(), static_cast<uint32_t>(r.size()), patterns, ctx);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const tx_match& m : r)
      if (m.string != TX_REMOVED && m.string != TX_SUPPRESSED) out.emplace_back(m.start, m.end);
    return out;
  }
};

using spans = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(TxResolve, MergeModesChainRuleAndRelations) {
  tx_context* ctx = new_tx_context();
  ctx->resolve_overlaps = ctx->resolve_overlaps_alt = 0;
  ctx->merge_mode = 1;
  // Mode 1 joins overlapping spans of one pattern: 0-2 and 1-4 become 0-4. Modes 0 and 2 below
  // both keep a single copy of two equal spans.
  EXPECT_EQ(records().add(0, 2).add(1, 4).kept(ctx), (spans{{0, 4}}));
  ctx->merge_mode = 0;
  EXPECT_EQ(records().add(1, 2).add(1, 2).kept(ctx), (spans{{1, 2}}));
  ctx->merge_mode = 2;
  EXPECT_EQ(records().add(1, 2).add(1, 2).kept(ctx), (spans{{1, 2}}));
  ctx->merge_mode = 0;
  ctx->resolve_overlaps = 1;
  // Ends are inclusive. Here 1-2 lies inside 0-2 and is dropped; in the next case 0-1 and 1-2
  // share token 1 and have equal length, and the earlier start stays.
  EXPECT_EQ(records().add(0, 2, 1).add(1, 2, 2).kept(ctx), (spans{{0, 2}}));
  EXPECT_EQ(records().add(0, 1, 1).add(1, 2, 2).kept(ctx), (spans{{0, 1}}));
  ctx->resolve_overlaps = 0;
  ctx->resolve_overlaps_alt = 1;
  // The other rule chooses the opposite way: the inner span 1-1 stays and the 0-2 around it goes.
  EXPECT_EQ(records().add(0, 2, 1).add(1, 1, 2).kept(ctx), (spans{{1, 1}}));
  // Relations: two patterns over one span, unrelated, are both suppressed;
  // related by "~" both stay.
  ctx->resolve_overlaps_alt = 0;
  ctx->has_relations = 1;
  // Three patterns give a table of 3 * 3 cells, with the cell of a pair at row * 3 + column.
  std::vector<int32_t> table(9, 0);
  ctx->relations = table.data();
  ctx->relations_size = 9;
  EXPECT_EQ(records().add(0, 1, 1).add(0, 1, 2).kept(ctx, 3), (spans{}));
  // The relation is entered in both directions, cells 7 and 5, so the order of the two patterns
  // does not matter.
  table[2 * 3 + 1] = table[1 * 3 + 2] = TX_RELATION_SAME;
  EXPECT_EQ(records().add(0, 1, 1).add(0, 1, 2).kept(ctx, 3), (spans{{0, 1}, {0, 1}}));
  // A table smaller than the patterns relates nothing (no read past it).
  ctx->relations_size = 2;
  EXPECT_EQ(records().add(0, 1, 1).add(0, 1, 2).kept(ctx, 3), (spans{}));
  // The table belongs to the vector, so it is detached before the context is freed.
  ctx->relations = nullptr;
  ctx->relations_size = 0;
  ctx->has_relations = 0;
  free_tx_context(ctx, 0);
  EXPECT_EQ(relation_verdict(0, 1, 3, 4, 2), 1);
  EXPECT_EQ(relation_verdict(0, 1, 3, 4, 4), -1);
  EXPECT_EQ(relation_verdict(1, 2, 0, 3, 1), 2);
}

}  // namespace
