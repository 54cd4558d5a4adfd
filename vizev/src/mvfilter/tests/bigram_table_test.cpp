// Bigram table: built from English, it accepts English and rejects consonant
// strings; it reads back as the same 262,144 bytes; the run filters keep
// English out of binary noise, the last run included.
#include "mvfilter/bigram_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

const char kEnglish[] =
    "Development of the documentation and its toolchain is an entirely volunteer effort, just "
    "like Python itself. If you want to contribute, please take a look at the reporting bugs page "
    "for information on how to do so. New volunteers are always welcome! Many thanks go to the "
    "creator of the original documentation toolset and writer of much of the content, to the "
    "project for creating the text markup and its suite, and to the people who got many good ideas "
    "from the alternative reference project. Many people have contributed to the language, the "
    "standard library, and the documentation. See the list in the source distribution for a "
    "partial list of contributors. It is only with the input and contributions of the community "
    "that the language has such wonderful documentation. These documents are generated from "
    "sources by a document processor specifically written for the documentation of the language, "
    "and they are read by people all over the world who write programs and teach others how to "
    "write them well. The tutorial introduces the reader informally to the basic concepts and "
    "features of the language and system. It helps to have an interpreter handy for hands-on "
    "experience, but all examples are self-contained, so the tutorial can be read off-line as "
    "well. For a description of standard objects and modules, see the library reference.";

using table_own = std::unique_ptr<bigram_table, free_fn<int_table_free>>;

table_own english() {
  FILE* f = fmemopen(const_cast<char*>(kEnglish), sizeof kEnglish - 1, "r");
  table_own t(build_bigram_table(f));
  std::fclose(f);
  return t;
}

bool check(const std::string& s, const bigram_table* t) {
  return text_bigram_check(s.data(), static_cast<int32_t>(s.size()), t) != 0;
}

TEST(BigramTable, AcceptsEnglishRejectsConsonants) {
  table_own t = english();
  ASSERT_TRUE(t);
  uint32_t top = 0;
  for (uint32_t i = 0; i < kBigramCells; ++i) top = t->cells[i] > top ? t->cells[i] : top;
  EXPECT_EQ(top, 1000u);
  for (const char* s : {"the quick answer is in the manual", "People write programs and read them.",
                        "This is the standard library reference"})
    EXPECT_TRUE(check(s, t.get())) << s;
  for (const char* s : {"qwrtzpfkbcdgxvjz", "zzzzzzzzzzzz", "QXJZVKWP", "a"})
    EXPECT_FALSE(check(s, t.get())) << s;
  // A training text with fewer than ten pairs gives an all-zero table.
  char few[] = "abab";
  FILE* f = fmemopen(few, 4, "r");
  table_own zero(build_bigram_table(f));
  std::fclose(f);
  for (uint32_t i = 0; i < kBigramCells; ++i) ASSERT_EQ(zero->cells[i], 0u);
  EXPECT_FALSE(check("the the the", zero.get()));
}

TEST(BigramTable, WriteAndReadBackTheSameBytes) {
  table_own t = english();
  char* buf = nullptr;
  size_t size = 0;
  FILE* w = open_memstream(&buf, &size);
  ASSERT_EQ(write_bigram_table(w, t.get()), 1);
  std::fclose(w);
  ASSERT_EQ(size, 262144u);
  for (uint32_t i = 0; i < 4; ++i)  // little-endian cell 0x2074 ("t" after a blank)
    EXPECT_EQ(static_cast<unsigned char>(buf[0x2074 * 4 + i]),
              (t->cells[0x2074] >> (8 * i)) & 0xFF);
  FILE* r = fmemopen(buf, size, "r");
  table_own back(read_bigram_table(r));
  std::fclose(r);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::memcmp(back->cells, t->cells, 262144), 0);
  // A short stream is refused; a table file must hold the table alone.
  r = fmemopen(buf, size - 1, "r");
  EXPECT_FALSE(table_own(read_bigram_table(r)));
  std::fclose(r);
  vizev_testing::temp_dir tmp;
  const std::string dir = tmp.dir();
  for (size_t n : {size, size + 1, size - 4}) {
    const std::string path = dir + "/bigram.tab";
    // The table's bytes cut to n, or followed by zero bytes up to n.
    std::string bytes(buf, std::min(n, size));
    bytes.resize(n, '\0');
    ASSERT_TRUE(stream_bytes::write_file(path, bytes));
    EXPECT_EQ(table_own(load_bigram_table(path.c_str())) != nullptr, n == size) << n;
    std::remove(path.c_str());
  }
  EXPECT_FALSE(table_own(load_bigram_table("/nonexistent/bigram.tab")));
  std::free(buf);
}

TEST(BigramTable, RunFiltersKeepTextOutOfNoise) {
  table_own t = english();
  std::string data = std::string("\x01\x02\x7f", 3) + "people write programs and read them" +
                     std::string("\x00\x03", 2) + "qx" + std::string("\x00", 1) +
                     "Supercalifragilistic" + std::string("\x05", 1) + "the language reference";
  d_string* out = new_d_string(0);
  const uint32_t n =
      extract_text_runs(out, nullptr, t.get(), 6, data.data(), static_cast<uint32_t>(data.size()));
  // The last run has no byte behind it and is kept all the same.
  EXPECT_EQ(std::string(out->buf, out->length),
            "people write programs and read them\nthe language reference\n");
  EXPECT_EQ(n, out->length);
  std::string plain = std::string("\x01", 1) + "abc" + std::string("\x02", 1) + "abcd" +
                      std::string("\x02", 1) + "tail";
  EXPECT_EQ(extract_printable_runs(out, plain.data(), static_cast<uint32_t>(plain.size())), 10u);
  EXPECT_EQ(std::string(out->buf, out->length), "abcd\ntail\n");
  free_d_string(out);
}

}  // namespace

#include "mvfilter/filtered_document.h"
#include "mvfilter/rtf_token_filter.h"

namespace {

std::string token_filter(const std::string& rtf, const bigram_table* t, doc_meta* meta,
                         uint32_t* count = nullptr) {
  std::string data = rtf;
  d_string* out = new_copy_d_string("kept:");
  const uint32_t n =
      convert_rtf_to_text(out, nullptr, t, meta, data.data(), static_cast<uint32_t>(data.size()));
  std::string s(out->buf, out->length);
  free_d_string(out);
  if (count) *count = n;
  return s;
}

TEST(RtfTokenFilter, RunsTitleAuthorAndTheLastRun) {
  table_own t = english();
  doc_meta* meta = doc_meta_new();
  uint32_t n = 0;
  EXPECT_EQ(token_filter("{\\info{\\title Annual report}{\\author Jo}}", t.get(), meta, &n),
            "kept:");
  EXPECT_STREQ(doc_meta_get_title(meta), "Annual report");
  EXPECT_STREQ(doc_meta_get_author(meta), "Jo");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(
      token_filter("{\\rtf1 {\\f0 the people write\\b programs and read them}}", t.get(), meta, &n),
      "kept:the people write programs and read them\n");
  EXPECT_EQ(n, 40u);
  EXPECT_EQ(token_filter("{\\rtf1 {a}}", t.get(), nullptr), "kept:");
  // The last run, with no separator behind it, is kept too.
  EXPECT_EQ(token_filter("{\\rtf1 \\par the language reference", t.get(), nullptr),
            "kept:the language reference\n");
  // With an all-zero table no body text is kept; title and author still are.
  bigram_table* zero = new_bigram_table();
  doc_meta_reset(meta);
  EXPECT_EQ(token_filter("{\\title the title}{\\pard the people write programs}", zero, meta),
            "kept:");
  EXPECT_STREQ(doc_meta_get_title(meta), "the title");
  int_table_free(zero);
  doc_meta_free(meta, 0);
  d_string* s = new_d_string(0);
  strip_rtf_control_words(s, "word\\b bold \\\\x\\\\");
  EXPECT_STREQ(s->buf, "word bold \\x\\");
  free_d_string(s);
}

}  // namespace
