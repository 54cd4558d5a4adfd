// Encoding registry, quotation marks and the UTF-8 byte-to-character map.
#include "mvstd/encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"

namespace {

TEST(Encoding, IdsOfNamesAndAliases) {
  struct row {
    const char* name;
    int32_t id;
  } rows[] = {{"UTF-8", 85},   {"utf8", 85},          {"Utf-8", 85},  {"latin10", 0},
              {"", 0},         {"big5", 58},          {"LATIN-1", 3}, {"tis620", 23},
              {"Hebrew", 18},  {"sjs", 76},           {"EUC-JP", 75}, {"jis", 67},
              {"unicode", 84}, {"cns", 63},           {"KS", 79},     {"koi8", 54},
              {"cp037", 28},   {"windows-037", 28},   {"cp37", 0},    {"cp1006", 29},
              {"cp10004", 15}, {"windows-10081", 57}, {"cp932", 77},  {"windows-1258", 83}};
  // Case is ignored, and an unknown name gives 0. The digits of a code page are matched as
  // written: "cp037" is 28 but "cp37" is 0.
  for (const row& r : rows) EXPECT_EQ(encoding_id(r.name), r.id) << r.name;
  EXPECT_EQ(encoding_id(nullptr), 0);
}

TEST(Encoding, NamesOfIds) {
  EXPECT_STREQ(encoding_name(80), "euckr");
  EXPECT_STREQ(encoding_name(63), "xx");
  EXPECT_STREQ(encoding_name(0), "xx");
  // An id can be known and still have no name: "cp932" gives 77, whose name is "xx", the same
  // answer as for ids outside 1 to 85.
  EXPECT_STREQ(encoding_name(encoding_id("cp932")), "xx");
  EXPECT_STREQ(encoding_name(86), "xx");
  EXPECT_STREQ(encoding_name(-1), "xx");
  // Every canonical name maps back to its id, except the Korean twins.
  for (int32_t id = 1; id <= 85; id++) {
    std::string n = encoding_name(id);
    if (n == "xx" || id == 80 || id == 81 || id == 82) continue;
    EXPECT_EQ(encoding_id(n.c_str()), id) << n;
  }
  d_string* d = new_d_string(4);
  // The name takes four bytes and its NUL a fifth, more than the 4 asked for above.
  EXPECT_EQ(copy_encoding_name_d_string(d, 85), 1);
  EXPECT_STREQ(d->buf, "utf8");
  free_d_string(d);
}

TEST(Encoding, PrintedList) {
  FILE* f = tmpfile();
  print_encoding_names(f);
  rewind(f);
  char line[64];
  std::vector<std::string> lines;
  while (fgets(line, sizeof line, f)) lines.push_back(line);
  fclose(f);
  // fgets keeps the line feed, so the expected entries carry it too.
  ASSERT_EQ(lines.size(), 79u);
  EXPECT_EQ(lines.front(), "ASCII\n");
  EXPECT_EQ(lines[72], "Latin-10\n");
  EXPECT_EQ(lines.back(), "UTF-8\n");
}

TEST(Encoding, Utf8CharIndexMap) {
  d_int* map = new_d_int(2);
  // The 9 must be overwritten, and a map made for 2 entries must grow to cover 6 bytes.
  map->data[0] = 9;
  // Each byte gets the index of its character: one byte for 'a', two for the next character and
  // three for the last give 0, 1 1, 2 2 2, and the result counts 3 characters.
  EXPECT_EQ(utf8_char_index_map("a\xC3\xA9\xE2\x82\xAC", map), 3u);
  std::vector<int32_t> got(map->data, map->data + 6);
  EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 1, 2, 2, 2}));
  // A character cut short by the NUL is not passed.
  d_int* cut = new_d_int(8);
  // The lead byte E2 announces three bytes but the NUL comes after two. The cut character still
  // counts, and entry 3, at the NUL, must lose its planted 7.
  cut->data[3] = 7;
  EXPECT_EQ(utf8_char_index_map("a\xE2\x82", cut), 2u);
  EXPECT_EQ(cut->data[2], 1);
  EXPECT_EQ(cut->data[3], 0);
  // A null text counts 0 characters and clears the entries left by the call before.
  EXPECT_EQ(utf8_char_index_map(nullptr, cut), 0u);
  EXPECT_EQ(cut->data[1], 0);
  free_d_int(map);
  free_d_int(cut);
}

}  // namespace

#include "mvstd/d_strings.h"

namespace {

TEST(Encoding, QuoteStrings) {
  d_strings* list = new_d_strings(4);
  d_string* t = new_d_string(16);
  // The same list serves three encodings. Each result is the count for that call, 2 after 12, not
  // a running total.
  EXPECT_EQ(quote_strings_of_encoding(list, 4), 4u);
  // Encoding 4 stores this mark as a single byte, while the curly marks of UTF-8 below take three.
  EXPECT_STREQ(get_d_strings(t, list, 2), "\xAB");
  EXPECT_EQ(quote_strings_of_encoding(list, 85), 12u);
  EXPECT_STREQ(get_d_strings(t, list, 0), "\"");
  EXPECT_STREQ(get_d_strings(t, list, 1), "'");
  EXPECT_STREQ(get_d_strings(t, list, 6), "\xE2\x80\x9C");
  EXPECT_STREQ(get_d_strings(t, list, 11), "\xE2\x80\x9E");
  EXPECT_EQ(quote_strings_of_encoding(list, 1), 2u);
  free_d_string(t);
  free_d_strings(list, 0);
}

}  // namespace
