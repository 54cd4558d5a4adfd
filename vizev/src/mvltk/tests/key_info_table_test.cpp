/*
 * Builds tables that attach a text or a number to dictionary indexes, and checks their lookups and
 * their file form. The list tests write KEY,VALUE lines to a temporary file and pass map_lookup
 * with a std::map as the dictionary, so the index of each key is chosen by the test. The format
 * test fills a table by hand and sends it through memory streams. The version written depends on a
 * process-wide compatibility date, which has to be set back afterwards.
 */
#include "mvltk/key_info_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

std::string write_list(const std::string& body) {
  std::string name = vizev_testing::temp_path("kit_testXXXXXX");
  // mkstemp replaces the X characters inside name itself, so the returned string is the path of
  // the file really made.
  int fd = mkstemp(name.data());
  EXPECT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  close(fd);
  return name;
}

uint32_t map_lookup(const char* key, const void* dictionary) {
  const auto* m = static_cast<const std::map<std::string, uint32_t>*>(dictionary);
  auto it = m->find(key);
  return it == m->end() ? 100000000u : it->second;
}

std::string text_at(const key_info_table* t, uint32_t i, int* ok) {
  // The string starts with a known text, so a failed lookup can be seen to leave it alone.
  d_string* s = new_copy_d_string("untouched");
  *ok = text_key_info_table(s, i, t);
  std::string r = get_d_string(s);
  free_d_string(s);
  return r;
}

TEST(KeyInfoTable, TextValuesByDictionaryIndex) {
  std::map<std::string, uint32_t> dict{{"abc", 3}, {"b,a", 1}};
  std::string path = write_list("abc,hello\nnone,x\nno comma\n");
  key_info_table* t = build_text_key_info_table_with(path.c_str(), map_lookup, &dict, 0, 0);
  ASSERT_NE(t, nullptr);
  int ok = 0;
  // Just "abc" gets a text, at index 3, yet indexes 0 to 2 answer with it as well; 4 lies past the
  // end and fails. "none" is not in the dictionary and the last line has no comma, so neither adds
  // anything.
  for (uint32_t i = 0; i <= 3; ++i) {
    EXPECT_EQ(text_at(t, i, &ok), "hello\n");
    EXPECT_EQ(ok, 1);
  }
  EXPECT_EQ(text_at(t, 4, &ok), "untouched");
  EXPECT_EQ(ok, 0);
  free_key_info_table(t, 0);
  unlink(path.c_str());
  // Reversed: 'a\cb' is looked up as 'b,a'.
  path = write_list("a\\cb,v\n");
  t = build_text_key_info_table_with(path.c_str(), map_lookup, &dict, 1, 0);
  EXPECT_EQ(text_at(t, 1, &ok), "v\n");
  free_key_info_table(t, 0);
  unlink(path.c_str());
}

TEST(KeyInfoTable, NumberValues) {
  std::map<std::string, uint32_t> dict{{"k", 0}, {"j", 2}, {"a,b", 1}, {"A", 3}, {"cba", 4}};
  std::string path = write_list("k,  42abc\nj,x\n");
  key_info_table* t = build_number_key_info_table_with(path.c_str(), map_lookup, &dict, 0, 0, 0);
  // Blanks before the number are skipped and reading stops at the first letter, so "  42abc" gives
  // 42 and "x" gives 0. Index 3 lies beyond the largest one used, 2.
  EXPECT_EQ(number_key_info_table(0, t), 42);
  EXPECT_EQ(number_key_info_table(2, t), 0);
  EXPECT_EQ(number_key_info_table(3, t), 100000000);
  free_key_info_table(t, 0);
  unlink(path.c_str());
  path = write_list("a,b,7\n\\x41,9\n");
  // With the last flag set, "a,b,7" is split at its last comma, giving the key "a,b", and "\x41"
  // is decoded to "A".
  t = build_number_key_info_table_with(path.c_str(), map_lookup, &dict, 0, 0, 1);
  EXPECT_EQ(number_key_info_table(1, t), 7);
  EXPECT_EQ(number_key_info_table(3, t), 9);
  free_key_info_table(t, 0);
  unlink(path.c_str());
  path = write_list("abc,5\n");
  t = build_number_key_info_table_with(path.c_str(), map_lookup, &dict, 1, 0, 0);
  EXPECT_EQ(number_key_info_table(4, t), 5);
  free_key_info_table(t, 0);
  unlink(path.c_str());
}

std::string bytes_of(const key_info_table* t) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  EXPECT_EQ(write_key_info_table(f, t), 1);
  // The stream must be closed before buf and len are used; the buffer then belongs to the caller
  // and is released with free.
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

key_info_table* read_bytes(const std::string& s) {
  FILE* f = fmemopen(const_cast<char*>(s.data()), s.size(), "rb");
  key_info_table* t = read_key_info_table(f);
  fclose(f);
  return t;
}

TEST(KeyInfoTable, VersionsByDateRoundTripAndRefusals) {
  key_info_table t;
  t.coded = 0;
  t.numbers = {1, -2, 3};
  t.offsets = {0, 2};
  // The length is given because the text holds zero bytes; offsets 0 and 2 are the starts of "a"
  // and "bc".
  t.text = std::string("a\0bc\0", 5);
  for (auto [date, version] :
       {std::pair{0u, 3u}, {20030121u, 3u}, {20021120u, 2u}, {20021119u, 1u}}) {
    set_compatibility_date(date);
    std::string b = bytes_of(&t);
    EXPECT_EQ(static_cast<uint8_t>(b[4]), version);
    key_info_table* r = read_bytes(b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(bytes_of(r), b);
    // Version 1 drops numbers and offsets, version 2 drops the numbers alone, and version 3 keeps
    // both.
    EXPECT_EQ(r->numbers.size(), version == 3 ? 3u : 0u);
    EXPECT_EQ(r->offsets, version == 1 ? std::vector<uint32_t>{} : t.offsets);
    free_key_info_table(r, 0);
  }
  set_compatibility_date(0);
  vizev_testing::recording_handler rec;
  std::string b = bytes_of(&t);
  std::string bad = b;
  bad[0] = 0;
  EXPECT_EQ(read_bytes(bad), nullptr);
  EXPECT_TRUE(rec.saw(0, "Incorrect file type."));
  bad = b;
  bad[4] = 4;
  EXPECT_EQ(read_bytes(bad), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unknown version"));
  // Each proper prefix, the empty one included, must be refused, so no cut may pass for a shorter
  // table.
  for (size_t n = 0; n < b.size(); ++n) EXPECT_EQ(read_bytes(b.substr(0, n)), nullptr) << n;
}

}  // namespace
