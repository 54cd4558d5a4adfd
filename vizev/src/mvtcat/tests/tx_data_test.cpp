// The pattern data's file form: the empty layout, the version the
// compatibility date selects with what each version drops, round trips and
// refusal of damaged data.
#include "mvtcat/tx/tx_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/encoding.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "mvtcat/tests/tx_names_fixture.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_match.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;

// Frees with owner 0. free_tx_data ignores a call whose owner differs from the data's own, as
// OwnerRule below shows, so data held by data_own must keep owner 0 or it would not be released.
struct data_free {
  void operator()(tx_data* d) const { free_tx_data(d, 0); }
};
using data_own = std::unique_ptr<tx_data, data_free>;

// The compatibility date is global state. The destructor sets it to 0 and not to the date found on
// entry, so guards must not be nested: the inner one would end the outer one's date early.
struct date_guard {
  explicit date_guard(uint32_t date) { set_compatibility_date(date); }
  ~date_guard() { set_compatibility_date(0); }
};

// The guard covers just the write. A read that follows runs at date 0 again, so the reader has to
// take the version from the bytes themselves.
std::string bytes_of(tx_data* d, uint32_t date) {
  date_guard g(date);
  return stream_bytes::written([&](FILE* f) { write_tx_data(f, d); });
}

// Packs the words in the machine's own byte order without padding, so word k starts at byte 4 * k.
std::string words(const std::vector<uint32_t>& w) {
  std::string out(w.size() * 4, '\0');
  std::memcpy(out.data(), w.data(), out.size());
  return out;
}

// Takes one count on behalf of the pattern data, which gives it up when the data is freed.
template <class T>
T* held(T* x) {
  ref_take(x->refcount);
  return x;
}

// Two patterns, "Place/City" (CLASSIFIER) and "Person" (REGEX), with full
// names, priorities, the name table, a tokenizer and three matchers.
tx_data* two_patterns() {
  tx_data* d = new_tx_data();
  tx_fixture::set_two_names(d);
  // Sizes are in bytes: 8 is two patterns of 4 bytes each, while pattern_compiled below has one
  // byte per pattern.
  d->pattern_symbols = static_cast<uint32_t*>(mem_calloc(8));
  d->has_priorities = 1;
  d->priorities = static_cast<uint32_t*>(mem_alloc(8));
  d->priorities[0] = 5;
  d->priorities[1] = 7;
  d->pattern_compiled = static_cast<uint8_t*>(mem_calloc(2));
  d->grammar_code_sizes = static_cast<uint32_t*>(mem_calloc(8));
  d->grammar_int_counts = static_cast<uint32_t*>(mem_calloc(8));
  d->pattern_ids = new_hash_string(17, 0);
  // These numbers must agree with the patterns' positions in the name table, City at 0 and Person
  // at 1, because the tests look patterns up both ways.
  add_hash_string(d->pattern_ids, "City", 0);
  add_hash_string(d->pattern_ids, "Person", 1);
  d->tokenizer = held(new_from_charset_tokenizer_o("[a-z]"));
  d->regex_fpat = held(new_fpat_from_regex("[0-9]+"));
  d->iregex_fpat = held(new_fpat_from_regex("ab+"));
  d->combined_fpat = held(new_fpat_from_string("new york"));
  return d;
}

TEST(TxData, EmptyLayoutIsExact) {
  data_own d(new_tx_data());
  const uint32_t N = MV_NONE;
  // Word 0 is the type and word 1 the version, 13 at date 0. MV_NONE stands for a member that is
  // absent, and the zeros are counts and sizes. A member added to the format changes this list and
  // the word positions patched below.
  const std::string expected =
      words({TX_DATA_TYPE, 13, N, N, N, N, 0, 0, N, 0, 0, N, N, N, N, N, N, N, N, N, N, N, N, N});
  EXPECT_EQ(bytes_of(d.get(), 0), expected);
  data_own back(stream_bytes::read_back(expected, read_tx_data));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->nb_patterns, 0u);
  EXPECT_EQ(back->pattern_full_names, nullptr);
  // Writing the data read back must give the same bytes, so absent members have to come back as
  // absent and not as empty objects.
  EXPECT_EQ(bytes_of(back.get(), 0), expected);
  // A condition category object announced but missing refuses the data;
  // members of kinds this build cannot read are refused plainly.
  recording_handler h;
  // Word 16 (byte 64) is MV_NONE in the empty layout. With the marker in its place an object is
  // announced, but the bytes after it are still the next members' markers, so the reader finds no
  // object there.
  std::string category = expected;
  const uint32_t mcatobj_marker = 34389;
  std::memcpy(category.data() + 4 * 16, &mcatobj_marker, 4);
  EXPECT_EQ(stream_bytes::read_back(category, read_tx_data), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Bad tx_data: condition category object\n"));
  std::string segmenter = expected;
  const uint32_t other = 77;
  std::memcpy(segmenter.data() + 4 * 20, &other, 4);
  EXPECT_EQ(stream_bytes::read_back(segmenter, read_tx_data), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "utkzo file is not supported\n"));
}

TEST(TxData, VersionsByDate) {
  // One set of data is written at every date, so a difference between rows comes from the version
  // alone. For example, 20080812 gives version 11, which loses the full names but keeps all the
  // matchers, and 20040307 gives version 6, which keeps the tokenizer and none of the three
  // matchers.
  data_own d(two_patterns());
  struct row {
    uint32_t date, version;
  };
  // Each version keeps what it stores and drops the rest.
  for (const row& r :
       {row{0, 13}, row{20100223, 13}, row{20090615, 12}, row{20080812, 11}, row{20071004, 10},
        row{20070829, 9}, row{20060308, 8}, row{20050222, 7}, row{20040307, 6}}) {
    SCOPED_TRACE(r.date);
    const std::string bytes = bytes_of(d.get(), r.date);
    uint32_t version = 0;
    std::memcpy(&version, bytes.data() + 4, 4);
    EXPECT_EQ(version, r.version);
    data_own back(stream_bytes::read_back(bytes, read_tx_data));
    ASSERT_TRUE(back);
    // Comparing a second write at the same date catches a member that was written but lost or
    // altered by the reader, even if no check below names it.
    EXPECT_EQ(bytes_of(back.get(), r.date), bytes);
    EXPECT_STREQ(pattern_name_tx_data(0, back.get()), "City");
    EXPECT_STREQ(pattern_name_tx_data(1, back.get()), "Person");
    if (r.version >= 12)
      EXPECT_STREQ(pattern_full_name_tx_data(0, back.get()), "Place/City");
    else
      EXPECT_EQ(pattern_full_name_tx_data(0, back.get()), nullptr);
    EXPECT_EQ(back->priorities[1], 7u);
    EXPECT_EQ(find_hash_string("Person", back->pattern_ids), 1u);
    EXPECT_NE(back->tokenizer, nullptr);
    EXPECT_EQ(back->combined_fpat != nullptr, r.version >= 8);
    EXPECT_EQ(back->regex_fpat != nullptr, r.version >= 7);
    EXPECT_EQ(back->iregex_fpat != nullptr, r.version >= 11);
    // Without full names the listing falls back to the short names.
    d_strings* names = new_d_strings(4);
    d_int* numbers = new_d_int(4);
    // The count is 1 because only pattern 0 is a CLASSIFIER; Person is a REGEX pattern and is left
    // out of the listing.
    EXPECT_EQ(classifier_patterns_full_tx_data(names, numbers, nullptr, back.get()), 1u);
    EXPECT_STREQ(get_d_strings(nullptr, names, 0), r.version >= 12 ? "Place/City" : "City");
    free_d_strings(names, 0);
    free_d_int(numbers);
  }
}

TEST(TxData, RefusesDamagedData) {
  data_own d(two_patterns());
  free_tokenizer_o(d->tokenizer, 0);  // keep the bytes small; tokenizers have their own tests
  // The pointer has to be cleared after the free, since data_own frees the members of d again at
  // the end of the test. The same holds for combined_fpat below.
  d->tokenizer = nullptr;
  free_fpat(d->combined_fpat, 0);
  d->combined_fpat = nullptr;
  const std::string bytes = bytes_of(d.get(), 0);
  recording_handler h;
  // The step grows with the length: 0, 1, 2 and so on up to 8, then 10, 12, 14, 16, 19. Short
  // prefixes, which cut through the leading words, are thus all tried, and longer ones are
  // sampled. The full length is left out, as it would be accepted.
  for (size_t n = 0; n < bytes.size(); n += 1 + n / 8) {
    tx_data* t = stream_bytes::read_back(bytes.substr(0, n), read_tx_data);
    EXPECT_EQ(t, nullptr) << n;
    // t is null when the expectation holds; after a failed one it is live data, which this call
    // releases.
    free_tx_data(t, 0);
  }
  // Counts, sizes and name offsets beyond the data.
  for (size_t word : {6u, 7u, 9u, 11u, 12u}) {
    std::string bad = bytes;
    // As a count of 4-byte entries this would need 8589934588 bytes, more than 32 bits can hold,
    // so a size computed in 32 bits would wrap. Each word is damaged in a fresh copy, so one
    // refusal cannot hide another.
    const uint32_t big = 0x7fffffff;
    std::memcpy(bad.data() + 4 * word, &big, 4);
    tx_data* t = stream_bytes::read_back(bad, read_tx_data);
    EXPECT_EQ(t, nullptr) << word;
    free_tx_data(t, 0);
  }
  // Drops the messages of the reads above, so that the next check can be met only by the new one.
  h.clear();
  std::string version = bytes;
  // Byte 4 is the low byte of the version word on a little-endian machine; 14 is one above the
  // newest version.
  version[4] = 14;
  EXPECT_EQ(stream_bytes::read_back(version, read_tx_data), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Unknown version (14)\n"));
  h.clear();
  EXPECT_EQ(load_tx_data("/nonexistent/tx"), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "/nonexistent/tx: cannot open file\n"));
}

TEST(TxData, OwnerRule) {
  // A plain pointer and not data_own, whose free with owner 0 would be ignored for data of owner
  // 3.
  tx_data* d = new_tx_data();
  d->owner = 3;
  d->refcount = 3;
  free_tx_data(d, 0);
  EXPECT_EQ(d->refcount, 3);
  free_tx_data(d, 3);
  EXPECT_EQ(d->refcount, 2);
  // The count goes from 2 to 0 here, so d must not be used after the second call.
  free_tx_data(d, 3);
  free_tx_data(d, 3);
}

}  // namespace

// A word segmenter in pattern data: kept through the file in the versions
// that store one, and the text rewritten as its words, each byte of the
// rewritten text mapped to the text's byte it came from.
TEST(TxData, WordSegmenterRoundTripsAndRewritesText) {
  const std::string path = enc_test::resource("zh.seg");
  if (!enc_test::exists(path)) GTEST_SKIP() << "zh.seg not built";
  data_own d(new_tx_data());
  d->utf8_tokenizer = held(load_u_tokenizer_o(path.c_str()));
  ASSERT_NE(d->utf8_tokenizer, nullptr);
  // The newest version and the oldest one tested, 6, both store the segmenter.
  for (uint32_t date : {0u, 20040307u}) {
    SCOPED_TRACE(date);
    const std::string bytes = bytes_of(d.get(), date);
    data_own back(stream_bytes::read_back(bytes, read_tx_data));
    ASSERT_TRUE(back);
    ASSERT_NE(back->utf8_tokenizer, nullptr);
    EXPECT_EQ(bytes_of(back.get(), date), bytes);
  }
  // Thirteen characters of 3 bytes make 39 bytes. The nine words found each get a blank after
  // them, so the rewritten text has 48 bytes.
  const std::string text = "他在上海工作，也去过北京。";
  d_string* out = new_d_string(16);
  d_int* positions = new_d_int(16);
  ASSERT_EQ(segment_text_u_tokenizer(out, positions, text.c_str(), ENCODING_UTF8, d->utf8_tokenizer,
                                     nullptr),
            1);
  const std::string rewritten(out->buf, out->length);
  EXPECT_EQ(rewritten, "他 在 上海 工作 ， 也 去过 北京 。 ");
  for (uint32_t b = 0; b < rewritten.size(); ++b) {
    const int32_t from = get_d_int(positions, b);
    ASSERT_GE(from, 0);
    ASSERT_LT(static_cast<size_t>(from), text.size());
    // Blanks are added by the rewriting and have no byte of their own in the text, so only their
    // range is checked. Other bytes must be equal: byte 8, the first of the third word, comes from
    // byte 6, as two blanks precede it.
    if (rewritten[b] != ' ') {
      EXPECT_EQ(rewritten[b], text[static_cast<size_t>(from)]) << b;
    }
  }
  // One entry past the last byte maps the end to the end, 48 to 39.
  EXPECT_EQ(get_d_int(positions, static_cast<uint32_t>(rewritten.size())),
            static_cast<int32_t>(text.size()));
  free_d_int(positions);
  free_d_string(out);
}

// The names table of the pattern data, the static ids read from a file and
// the run context attached with its count.
TEST(TxData, PatternNamesStaticIdsAndContext) {
  data_own d(two_patterns());
  hash_string* names = new_hash_string(17, 0);
  // This entry must be gone after the call, which shows that the table is emptied before it is
  // filled.
  add_hash_string(names, "stale", 9);
  EXPECT_EQ(hash_pattern_names_tx_data(names, d.get()), 2);
  EXPECT_EQ(find_hash_string("stale", names), MV_NONE);
  EXPECT_EQ(find_hash_string("City", names), 0u);
  EXPECT_EQ(find_hash_string("Person", names), 1u);
  // A later pattern of the same short name wins.
  d->pattern_names[1] = d->pattern_names[0];
  // The result counts distinct names, not patterns: two patterns, one name.
  EXPECT_EQ(hash_pattern_names_tx_data(names, d.get()), 1);
  EXPECT_EQ(find_hash_string("City", names), 1u);
  free_hash_string(names);

  const std::string path = vizev_testing::temp_path("tx_static_ids.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("alpha\nbeta\n", f);
  ASSERT_EQ(std::fclose(f), 0);
  ASSERT_EQ(load_static_ids_tx_data(d.get(), path.c_str()), 1);
  ASSERT_NE(d->static_ids, nullptr);
  EXPECT_EQ(d->static_ids->refcount, 1);
  EXPECT_NE(find_static_hash_string("alpha", d->static_ids), MV_NONE);
  EXPECT_NE(find_static_hash_string("beta", d->static_ids), MV_NONE);
  EXPECT_EQ(find_static_hash_string("gamma", d->static_ids), MV_NONE);
  {
    recording_handler h;
    // A failed load must leave the ids loaded earlier in place, with the same pointer, and report
    // one error.
    const static_hash_string* before = d->static_ids;
    EXPECT_EQ(load_static_ids_tx_data(d.get(), (path + ".missing").c_str()), 0);
    EXPECT_EQ(h.count(MV_ERROR), 1u);
    EXPECT_EQ(d->static_ids, before);
  }
  std::remove(path.c_str());

  tx_context* c = new_tx_context();
  ASSERT_NE(c, nullptr);
  ref_take(c->refcount);  // the test's own count
  set_tx_context_tx_data(d.get(), c);
  // The test holds one count and the data the other. Setting null gives the data's count back.
  EXPECT_EQ(c->refcount, 2);
  set_tx_context_tx_data(d.get(), nullptr);
  EXPECT_EQ(c->refcount, 1);
  set_tx_context_tx_data(d.get(), c);
  free_tx_context(c, 0);  // the data's count keeps it
  EXPECT_EQ(d->context, c);
}
