/*
 * Writes small configuration files with the grammars and word lists they name, parses them into a
 * concept_config, and checks the result both in its members and as the pattern text generated from
 * it. One test follows a full configuration through parsing, pattern text and info report; the
 * other runs a table of short ones that either parse or fail with an exact message. Configurations
 * refer to their sources by path, so the sources are put in place before the parser runs. Errors
 * are seen through a recording handler, which has to exist before the call that reports them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"
#include "mvtcat/cpset/concept_config.h"
#include "mvtcat/tests/cpset_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using cpset_fixture::files;

// Passes whatever the parser returned to free_concept_config at the end of the scope, including
// the null pointer of a refused configuration. A copy would hand the same pointer over twice, so
// keep it a local and do not copy it.
struct config_own {
  concept_config* c;
  explicit config_own(concept_config* x) : c(x) {}
  ~config_own() { free_concept_config(c, 0); }
};

// Returns the pattern text as a string. A failed write is recorded without stopping, so the caller
// still gets to compare the text that was produced.
std::string pattern_config(const concept_config* c) {
  return stream_bytes::written(
      [&](FILE* f) { EXPECT_EQ(write_pattern_config_concepts(f, c, 0), 1); });
}

// The worked configuration: a level-0 classifier Place/City, a concept
// Place, a level-1 grammar over "!City", a relation grammar with two
// arguments, a normalizer and a case-insensitive regular-expression list.
struct worked : files {
  // Paths, not contents. The expected texts are built from them, because the configuration and the
  // pattern text both quote the paths in full.
  std::string cities, places, trip, visit, year, codes, config;
  worked() {
    cities = put("cities.txt", "paris,\nrome,\n");
    places = put("places.txt", "france,\n");
    trip = put("trip.gram", "#ROOT *Trip\n*Trip = ## to !City\n");
    // Written "# ROOT" with a space, unlike the other grammars, and the root must still come out
    // as *Visit.
    visit = put("visit.gram", "# ROOT *Visit\n*Visit = !{Who} ## visits !City\n");
    // Makes a path without creating a file: parsing and writing the pattern text must work when
    // the normalizer is absent.
    year = path("year.nz");
    codes = put("codes.txt", "__REGEX__\n[a-z]+[0-9]+,code\n");
    // Order matters: City and Who come before the grammars that use them, since a reference to a
    // later concept is refused. The grammars say "!City", the short name of Place/City.
    config = put("concepts.cfg",
                 "# a comment\nTAGGER=\nLEXSYNTAX=\nTOKENIZER=words.tkzo\n"
                 "CONCEPT=Place/City:CLASSIFIER:" +
                     cities + "\nCONCEPT=Place:CLASSIFIER:" + places +
                     "\nCONCEPT=Who:CLASSIFIER:" + places + "\nCONCEPT=Trip:GRAMMAR:" + trip +
                     "\nRELATION=Visit:GRAMMAR:" + visit + ":Who, Where\nCONCEPT=Year:NORMALIZER:" +
                     year + "\nCONCEPT=Code:REGEX/I:" + codes + "\n");
  }
};

TEST(CpsetConceptConfig, WorkedConfigurationAndItsPatternText) {
  worked w;
  config_own c(parse_config_concepts(w.config.c_str()));
  ASSERT_NE(c.c, nullptr);
  EXPECT_EQ(c.c->nb_concepts, 7u);
  // A classifier is at level 0 and a grammar one above the highest concept it uses. Trip and Visit
  // use only level-0 concepts, so the maximum is 1 and the pattern text says NB_LEVELS=2.
  EXPECT_EQ(c.c->max_level, 1u);
  EXPECT_EQ(find_hash_string("City", c.c->levels), 0u);
  EXPECT_EQ(find_hash_string("Trip", c.c->levels), 1u);
  EXPECT_EQ(find_hash_string("Visit", c.c->levels), 1u);
  EXPECT_EQ(find_hash_string("Visit", c.c->relation_index), 0u);
  // 10 bytes are the nine characters and a terminator that belongs to the stored value. The blank
  // after the comma in the configuration is gone.
  EXPECT_EQ(c.c->relation_args, std::string("Who,Where", 10));
  const std::string expected =
      "TAGGER=\nLEXSYNTAX=\nNB_PATTERNS=7\nNB_LEVELS=2\nTOKENIZER=words.tkzo\n\n"
      "NB_SEMANTIC_DICTIONARIES=0\n\n"
      "\nPATTERN_0=CLASSIFIER\nNAME=Place/City\nLEVEL=0\nTEXT=" +
      w.cities + "\n\nPATTERN_1=CLASSIFIER\nNAME=Place\nLEVEL=0\nTEXT=" + w.places +
      "\n\nPATTERN_2=CLASSIFIER\nNAME=Who\nLEVEL=0\nTEXT=" + w.places +
      "\n\nPATTERN_3=GRAMMAR\nNAME=Trip\nLEVEL=1\nROOT=*Trip\nTEXT=" + w.trip +
      "\n\nPATTERN_4=GRAMMAR\nNAME=Visit\nLEVEL=1\nROOT=*Visit\nTEXT=" + w.visit +
      "\n\nPATTERN_5=NORMALIZER\nNAME=Year\nLEVEL=0\nNORMALIZER=" + w.year +
      "\n\nPATTERN_6=IREGEX\nNAME=Code\nLEVEL=0\nTEXT=" + w.codes + "\n";
  EXPECT_EQ(pattern_config(c.c), expected);
  const std::string info =
      stream_bytes::written([&](FILE* f) { print_info_concepts_config(f, c.c); });
  const std::string head =
      "INFO_CONCEPTS:\nWTAGGER=\nLEXSYNTAX=\nNB_SEMANTIC_DICTIONARIES=0\n"
      "NB_USER_SEMANTIC_DICTIONARIES=0\nNB_CONCEPTS=7\n";
  // Only the head and Trip's line are compared, so other lines of the report can change without
  // failing this test.
  EXPECT_EQ(info.substr(0, head.size()), head);
  EXPECT_NE(info.find("CONCEPT=Trip: 2: " + w.trip + ": 1\n"), std::string::npos);
}

TEST(CpsetConceptConfig, EdgeCases) {
  files f;
  const std::string city = f.put("city.txt", "paris,\n");
  const std::string regex = f.put("regex.txt", "__REGEX__\n[0-9]+,n\n");
  const std::string uses_city = f.put("uses_city.gram", "#ROOT *G\n*G = ## in !City\n");
  const std::string uses_both = f.put("uses_both.gram", "#ROOT *H\n*H = !G !City\n");
  const std::string uses_pre = f.put("uses_pre.gram", "#ROOT *P\n*P = !b !c\n");
  const std::string no_root = f.put("no_root.gram", "*G = ## in\n");
  const std::string bad_name = f.put("bad_name.gram", "#ROOT *G\n*G = !{Ci-ty}\n");
  // A row with a message expects a null result, and its levels and in_text are not looked at. A
  // row without one needs a non-empty in_text, because searching for an empty string succeeds in
  // any text.
  struct row {
    const char* what;
    std::string lines;
    std::string message;                     // empty: parses
    std::map<std::string, uint32_t> levels;  // short name -> level
    std::string in_text;                     // a line the pattern text holds
  };
  const row rows[] = {
      {"forward reference",
       "CONCEPT=G:GRAMMAR:" + uses_city + "\nCONCEPT=City:CLASSIFIER:" + city,
       uses_city + ": undefined concept \"City\"\n",
       {},
       ""},
      {"level 2",
       "CONCEPT=City:CLASSIFIER:" + city + "\nCONCEPT=G:GRAMMAR:" + uses_city +
           "\nCONCEPT=H:GRAMMAR:" + uses_both,
       "",
       {{"City", 0}, {"G", 1}, {"H", 2}},
       "NB_LEVELS=3\n"},
      {"grammar /I",
       "CONCEPT=City:CLASSIFIER:" + city + "\nCONCEPT=G:GRAMMAR/I:" + uses_city,
       "Syntax error in relation definition: CONCEPT=G:GRAMMAR/I:" + uses_city +
           "...\nOnly classifier concepts can be case insensitive.\n",
       {},
       ""},
      {"regex classifier", "CONCEPT=N:CLASSIFIER:" + regex, "", {{"N", 0}}, "PATTERN_0=REGEX\n"},
      {"folded regex classifier",
       "CONCEPT=N:CLASSIFIER/I:" + regex,
       "",
       {{"N", 0}},
       "PATTERN_0=IREGEX\n"},
      {"folded classifier",
       "CONCEPT=C:CLASSIFIER/I:" + city,
       "",
       {{"C", 0}},
       "PATTERN_0=ICLASSIFIER\n"},
      {"precompiled",
       "PRECOMPILED_DATA=pre.cl\nPRECOMPILED_CONCEPTS=a/b, c\nCONCEPT=P:GRAMMAR:" + uses_pre,
       "",
       {{"b", 0}, {"c", 0}, {"P", 1}},
       "PRECOMPILED_DATA=pre.cl\nPRECOMPILED_PATTERNS=a/b, c\n"},
      {"no root",
       "CONCEPT=G:GRAMMAR:" + no_root,
       no_root + ": grammar does not specify a root\n",
       {},
       ""},
      {"illegal name",
       "CONCEPT=G:GRAMMAR:" + bad_name,
       bad_name + ": illegal concept name \"Ci-\"\n",
       {},
       ""},
      {"missing colon",
       "CONCEPT=City",
       "Syntax error in concept definition: CONCEPT=City...\n",
       {},
       ""},
      {"relation of a classifier",
       "RELATION=R:CLASSIFIER:" + city + ":a,b",
       "Syntax error in relation definition: RELATION=R:CLASSIFIER:" + city + ":a,b...\n",
       {},
       ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Made anew for each row, so a message from an earlier row cannot satisfy this one.
    vizev_testing::recording_handler rec;
    // The same file is overwritten each time, which works because a row's parse is done before the
    // next row writes.
    const std::string config = f.put("edge.cfg", r.lines + "\n");
    config_own c(parse_config_concepts(config.c_str()));
    if (!r.message.empty()) {
      EXPECT_EQ(c.c, nullptr);
      EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << rec.last().message;
      continue;
    }
    ASSERT_NE(c.c, nullptr) << rec.last().message;
    for (const auto& [name, level] : r.levels)
      EXPECT_EQ(find_hash_string(name.c_str(), c.c->levels), level) << name;
    EXPECT_NE(pattern_config(c.c).find(r.in_text), std::string::npos) << pattern_config(c.c);
  }
  vizev_testing::recording_handler rec;
  const std::string missing = f.path("no_such.cfg");
  EXPECT_EQ(parse_config_concepts(missing.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, missing + ": cannot open configuration file\n"));
  EXPECT_EQ(is_regex_file_concepts(regex.c_str()), 1);
  EXPECT_EQ(is_regex_file_concepts(city.c_str()), 0);
  // A file that cannot be opened counts as not being a regular-expression list; the answer is 0,
  // the same as for a plain word list.
  EXPECT_EQ(is_regex_file_concepts(missing.c_str()), 0);
}

}  // namespace
