/*
 * Checks the mapping between language ids, names and short codes in both directions. Base ids run
 * from 2 to 142, and the UTF-8 variant of a language is its base id plus 142, so English is 2 and
 * 144. A name with a UTF-8 prefix or suffix leads to the variant, whereas a code with such a mark
 * is not recognised. Names and codes come back the same for both ids, so going from a variant to
 * its name and back ends at the base id.
 */
#include "mvltk/lang_id.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mvstd/d_string.h"

namespace {

std::string name_of(int32_t id) {
  d_string* s = new_d_string(8);
  std::string r = language_name_of_id(s, id);
  free_d_string(s);
  return r;
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(LanguageId, EveryIdRoundTrips) {
  std::map<std::string, int> code_count;
  // The codes are counted in a pass of their own, because the next loop must already know whether
  // a code occurs again at a higher id.
  for (int32_t id = 2; id <= 142; ++id) ++code_count[language_code_of_id(id)];
  for (int32_t id = 2; id <= 142; ++id) {
    std::string name = name_of(id);
    std::string code = language_code_of_id(id);
    ASSERT_NE(name, "LINGP_UNKNOWN_LANGUAGE") << id;
    EXPECT_LE(code.size(), 3u);
    EXPECT_EQ(language_id_of_name(name.c_str()), id) << name;
    EXPECT_EQ(language_id_of_name(lowered(name).c_str()), id) << name;
    EXPECT_EQ(language_id_of_name(("UTF8_" + name).c_str()), id + 142) << name;
    EXPECT_EQ(language_id_of_name((lowered(name) + "-utf8").c_str()), id + 142) << name;
    // A shared code leads to one of its ids, so the way back can be checked just for codes that
    // occur once.
    if (code_count[code] == 1) {
      EXPECT_EQ(language_id_of_name(code.c_str()), id) << code;
      EXPECT_EQ(language_id_of_name(("UTF8_" + code).c_str()), 0) << code;
    }
    // The UTF-8 variant shares name and code; its name gives the base id.
    EXPECT_EQ(name_of(id + 142), name);
    EXPECT_STREQ(language_code_of_id(id + 142), code.c_str());
    EXPECT_EQ(language_id_of_name(name_of(id + 142).c_str()), id);
  }
  // Three codes are shared; the lowest id wins.
  EXPECT_EQ(code_count["???"], 3);
  EXPECT_EQ(code_count["rw"], 2);
  EXPECT_EQ(code_count["rn"], 2);
  EXPECT_EQ(language_id_of_name("???"), 55);
  EXPECT_EQ(language_id_of_name("rw"), 72);
  EXPECT_EQ(language_id_of_name("RN"), 74);
  EXPECT_EQ(language_id_of_name("RUANDA"), 99);
  EXPECT_EQ(language_id_of_name("RUNDI"), 100);
}

TEST(LanguageId, TableCases) {
  struct row {
    const char* name;
    int32_t id;
  } rows[] = {
      {"ENGLISH", 2},
      {"eNgLiSh", 2},
      {"en", 2},
      {"EN", 2},
      {"utf8_english", 144},
      {"English-UTF8", 144},
      {"UTF8_en", 0},
      {"en-UTF8", 0},
      {"CHINESE", 16},
      {"zh", 16},
      {"CHINESE (SIMPLIFIED)", 16},
      {"CHINESE (TRADITIONAL)", 16},
      {"CHINESEX", 0},
      {"", 0},
      {"RUSSIAN", 15},
      {"ZULU", 142},
      {"SERBO_CROATIAN", 106},
      {"hbs", 106},
  };
  for (const row& r : rows) EXPECT_EQ(language_id_of_name(r.name), r.id) << r.name;
  EXPECT_EQ(language_id_of_name(nullptr), 0);
}

TEST(LanguageId, NamesAndCodesOfSpecialIds) {
  // 146 is 4 + 142, the UTF-8 variant of id 4. 143 would be the variant of 1, which names no
  // language, and 285 and 286 lie above the last variant, 284.
  EXPECT_EQ(name_of(146), "SPANISH");
  EXPECT_EQ(name_of(143), "LINGP_UNKNOWN_LANGUAGE");
  EXPECT_EQ(name_of(0), "LINGP_UNKNOWN_LANGUAGE");
  EXPECT_EQ(name_of(1), "LINGP_UNKNOWN_LANGUAGE");
  EXPECT_EQ(name_of(285), "CHINESE (SIMPLIFIED)");
  EXPECT_EQ(name_of(286), "CHINESE (TRADITIONAL)");
  EXPECT_EQ(name_of(-3), "LINGP_UNKNOWN_LANGUAGE");
  EXPECT_STREQ(language_code_of_id(286), "zh");
  EXPECT_STREQ(language_code_of_id(143), "xx");
  EXPECT_STREQ(language_code_of_id(287), "xx");
  EXPECT_STREQ(language_code_of_id(194), "vls");
  // Four bytes hold the longest code, three characters, and its closing zero.
  char buf[4];
  EXPECT_STREQ(copy_language_code(buf, 98), "???");
  d_string* s = new_d_string(2);
  set_language_code(s, 5);
  EXPECT_STREQ(get_d_string(s), "de");
  free_d_string(s);
}

}  // namespace
