/*
 * Builds concept sets and pattern data from small text configurations and checks the result in two
 * places: the structures in memory and the ".config" file written beside the given prefix. A test
 * puts its input files in the temporary folder through a local files object, runs one of the build
 * functions, then compares names, ids, messages or file text. Concept ids follow the order of the
 * CONCEPT lines, so the numbers in the checks depend on the order of lines in the configuration
 * strings. The progress messages go through one global list, which has to be cleared before a
 * build that records into it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_int2.h"
#include "mvstd/p_catch.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/cpset/concepts_build.h"
#include "mvtcat/cpset/tx_build.h"
#include "mvtcat/tests/cpset_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using cpset_fixture::files;

// Reads in blocks of up to 4096 bytes until fread returns 0, in binary mode so that line ends are
// compared as written. A file that cannot be opened gives an empty string, so a missing ".config"
// shows up as a failed text check in the caller and not as an error here.
std::string read_all(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Copies one row of the children table into a vector, so that a failed comparison prints the whole
// row. The table must exist: a set from write_tx_config_concepts has null children and cannot be
// passed here.
std::vector<int32_t> row(const concepts* set, uint32_t id) {
  std::vector<int32_t> out;
  for (uint32_t i = 0; i < row_length_static_d_int2(set->children, id); ++i)
    out.push_back(get_static_d_int2(set->children, id, i));
  return out;
}

// Global because the progress callback receives the message and no user pointer. Messages pile up
// across builds, hence the clear() before a build whose messages are counted or compared.
std::vector<std::string> g_progress;
void record_progress(const char* message) { g_progress.emplace_back(message); }

// Passes the progress callback and the cancel flag and leaves the other optional arguments null or
// 0, so the classifiers come from the configuration alone. The flag is passed by address and must
// outlive the call.
concepts* build_progress(const std::string& config, const std::string& prefix, const int* cancel) {
  return build_concepts(config.c_str(), prefix.c_str(), record_progress, cancel, nullptr, nullptr,
                        nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                        0);
}

TEST(CpsetConceptsBuild, NamesHierarchyAndPatternData) {
  files f;
  const std::string cities = f.put("cities.txt", "paris,\nrome,\n");
  const std::string places = f.put("places.txt", "france,\n");
  const std::string config =
      f.put("set.cfg", "TAGGER=\nLEXSYNTAX=\nCONCEPT=Place/City:CLASSIFIER:" + cities +
                           "\nCONCEPT=Place:CLASSIFIER:" + places +
                           "\nCONCEPT=Land:CLASSIFIER/I:" + places + "\n");
  const std::string prefix = f.path("set");
  // The build writes this file itself, so put() has not listed it for removal. Listing it before
  // the build means that the destructor of f also removes it when an ASSERT leaves the test early.
  f.made.push_back(prefix + ".config");
  g_progress.clear();
  int cancel = 0;
  concepts* set = build_progress(config, prefix, &cancel);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->refcount, 1);
  EXPECT_EQ(g_progress.size(), 3u);
  // Three CONCEPT lines give ids 0 for Place/City, 1 for Place and 2 for Land. City comes before
  // its parent here, so the hierarchy cannot depend on parents being listed first.
  EXPECT_EQ(set->nb_concepts, 3u);
  EXPECT_STREQ(short_name_concepts(0, set), "City");
  EXPECT_STREQ(full_name_concepts(0, set), "Place/City");
  EXPECT_EQ(find_concepts("City", set), 0u);
  EXPECT_EQ(find_concepts("Place/City", set), 0u);
  EXPECT_EQ(find_concepts("Place", set), 1u);
  // Place's row of children holds City; the others have none.
  EXPECT_EQ(row(set, 1), std::vector<int32_t>{0});
  // A concept without children has a row of length one that holds MV_NONE, not an empty row. Code
  // that walks a row has to test for this value before using it as a concept id.
  EXPECT_EQ(row(set, 0), std::vector<int32_t>{static_cast<int32_t>(MV_NONE)});
  const std::string text = read_all(prefix + ".config");
  // The leading newline ties the match to the start of a line, and the block is checked as one
  // string so that the order of its keys counts too.
  EXPECT_NE(text.find("\nPATTERN_0=CLASSIFIER\nNAME=Place/City\nLEVEL=0\nTEXT=" + cities + "\n"),
            std::string::npos);
  ASSERT_NE(set->tx_data_, nullptr);
  EXPECT_NE(set->tx_data_->combined_classifier, nullptr);
  EXPECT_STREQ(pattern_name_tx_data(0, set->tx_data_), "City");
  EXPECT_STREQ(pattern_full_name_tx_data(0, set->tx_data_), "Place/City");
  free_concepts(set, 0);
}

TEST(CpsetConceptsBuild, MessagesAndCancel) {
  files f;
  const std::string cities = f.put("cities.txt", "paris,\n");
  const std::string gram = f.put("g.gram", "#ROOT *G\n*G = ## in !City\n");
  const std::string prefix = f.path("edge");
  f.made.push_back(prefix + ".config");
  struct row_case {
    const char* what;
    std::string lines;
    // Kept apart from the message because a logged error does not imply a failed build: the
    // undefined parent reports MV_ERROR and still gives a set, while the two rows without a tagger
    // give null.
    bool builds;
    std::string message;
  };
  const row_case rows[] = {
      {"undefined parent", "CONCEPT=Place/City:CLASSIFIER:" + cities, true,
       "Concept Place has descendants but is undefined."},
      {"grammar without tagger",
       "CONCEPT=City:CLASSIFIER:" + cities + "\nCONCEPT=G:GRAMMAR:" + gram, false,
       "A tagger should be specified for compiling grammars."},
      {"normalizer without tagger", "CONCEPT=Y:NORMALIZER:" + cities, false,
       "Tagger not defined yet."},
  };
  for (const row_case& r : rows) {
    SCOPED_TRACE(r.what);
    // Declared inside the loop so that a row is checked against its own handler, and a message
    // from an earlier row cannot satisfy it.
    vizev_testing::recording_handler rec;
    const std::string config = f.put("edge.cfg", r.lines + "\n");
    concepts* set = build_simple_concepts(config.c_str(), prefix.c_str());
    EXPECT_EQ(set != nullptr, r.builds);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << rec.last().message;
    // Reached with a null set by the two rows that build nothing, so the test relies on
    // free_concepts accepting null.
    free_concepts(set, 0);
  }
  // The cancel flag set: null right after the first progress message.
  const std::string config = f.put("cancel.cfg", "CONCEPT=City:CLASSIFIER:" + cities + "\n");
  g_progress.clear();
  int cancel = 1;
  EXPECT_EQ(build_progress(config, prefix, &cancel), nullptr);
  // Compares the whole list, so a build that went on to a second message after seeing the flag
  // would fail here even if it returned null in the end.
  EXPECT_EQ(g_progress,
            std::vector<std::string>{"Parsed intermediate configuration file (step 4 of 9).\n"});
}

TEST(CpsetConceptsBuild, PatternConfigurationKeys) {
  files f;
  const std::string cities = f.put("cities.txt", "paris,\n");
  struct row_case {
    std::string text;
    uint32_t levels, patterns;
    // Indexed by pattern number, not by line order. In the last row PATTERN_1=grammar comes first
    // in the text but sets types[1] to 0, and P_0=CL then sets types[0] to 3. The LEVEL=3 line
    // stands before both, so the level count stays 0.
    std::vector<int32_t> types;
  };
  const row_case rows[] = {
      {"NBL=5\n", 5, 0, {}},
      {"NB_LEVELS=5\n", 5, 0, {}},
      // Keys before any PATTERN line change nothing; a lowercase type is 0.
      {"NB_PATTERNS=2\nLEVEL=3\nNAME=x\nPATTERN_1=grammar\nP_0=CL\nTEXT=" + cities + "\n",
       0,
       2,
       {3, 0}},
  };
  for (const row_case& r : rows) {
    const std::string path = f.put("p.config", r.text);
    tx_data* d = build_tx_data(path.c_str());
    ASSERT_NE(d, nullptr) << r.text;
    EXPECT_EQ(d->nb_levels, r.levels);
    EXPECT_EQ(d->nb_patterns, r.patterns);
    // Bounded by the expected list, so the rows with no patterns do not touch pattern_types.
    for (uint32_t p = 0; p < r.types.size(); ++p) EXPECT_EQ(d->pattern_types[p], r.types[p]);
    free_tx_data(d, 0);
  }
  // A whole name with "/": the short name after the last "/", which alone
  // is a key of the pattern ids.
  const std::string path = f.put("n.config",
                                 "NB_PATTERNS=1\nPATTERN_0=CLASSIFIER\n"
                                 "NAME=places/city/capital\nTEXT=" +
                                     cities + "\n");
  tx_data* d = build_tx_data(path.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(pattern_name_tx_data(0, d), "capital");
  EXPECT_STREQ(pattern_full_name_tx_data(0, d), "places/city/capital");
  EXPECT_EQ(find_hash_string("capital", d->pattern_ids), 0u);
  EXPECT_EQ(find_hash_string("places/city/capital", d->pattern_ids), MV_NONE);
  free_tx_data(d, 0);
}

TEST(CpsetConceptsBuild, SimplerBuildWritesEveryPattern) {
  files f;
  const std::string cities = f.put("cities.txt", "paris,\n");
  const std::string codes = f.put("codes.txt", "__REGEX__\n[a-z]+[0-9]+,code\n");
  const std::string prefix = f.path("simple");
  f.made.push_back(prefix + ".config");
  // A regular-expression concept gets its own PATTERN line, and a concept
  // with a path its level by its short name.
  vizev_testing::recording_handler rec;
  const std::string with_regex =
      f.put("simple.cfg", "SENT_TOK=s.tkzo\nCONCEPT=Place/City:CLASSIFIER:" + cities +
                              "\nCONCEPT=Code:REGEX:" + codes + "\n");
  concepts* regex_set = write_tx_config_concepts(with_regex.c_str(), prefix.c_str());
  ASSERT_NE(regex_set, nullptr) << rec.last().message;
  EXPECT_NE(regex_set->tx_data_->regex_fpat, nullptr);
  free_concepts(regex_set, 0);
  // Has to be read before the second build below, which uses the same prefix and so writes to the
  // same ".config" path.
  const std::string text = read_all(prefix + ".config");
  EXPECT_NE(text.find("\nPATTERN_0=CLASSIFIER\nNAME=Place/City\nLEVEL=0\nTEXT=" + cities),
            std::string::npos);
  EXPECT_NE(text.find("\nPATTERN_1=REGEX\nNAME=Code\nLEVEL=0\nTEXT=" + codes), std::string::npos);
  // The SENT_TOK line is accepted in the input but is not carried over to the written
  // configuration.
  EXPECT_EQ(text.find("SENT_TOK="), std::string::npos);
  const std::string plain = f.put("plain.cfg", "CONCEPT=Place/City:CLASSIFIER:" + cities + "\n");
  concepts* set = write_tx_config_concepts(plain.c_str(), prefix.c_str());
  ASSERT_NE(set, nullptr);
  // This build differs from build_concepts in what it hands back: the count is 0 instead of 1, the
  // short name is the whole path "Place/City" instead of "City", and there is no children table.
  EXPECT_EQ(set->refcount, 0);
  EXPECT_STREQ(short_name_concepts(0, set), "Place/City");
  EXPECT_EQ(set->children, nullptr);
  EXPECT_NE(set->tx_data_, nullptr);
  free_concepts(set, 0);
}

TEST(CpsetConceptsBuild, CompiledClassifierBySuffixAndType) {
  files f;
  const std::string source = f.put("towns.txt", "paris,town\nrome,town\n");
  // A compiled classifier saved as ".cl", a text source whose name merely
  // contains ".cl", and a text source ending in ".cl".
  const std::string compiled = f.path("towns.cl");
  f.made.push_back(compiled);
  classifier* c = new_string_classifier(source.c_str(), ',', 1);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(save_classifier(compiled.c_str(), c), 1);
  free_classifier(c, 0);
  const std::string named = f.put("x.clients.txt", "paris,town\n");
  const std::string text_cl = f.put("text.cl", "paris,town\n");
  // All three go through the same TEXT key with the same CLASSIFIER type. Since text.cl ends in
  // ".cl" and yet holds plain text, the suffix alone cannot decide how a source is read.
  for (const std::string& text : {compiled, named, text_cl}) {
    SCOPED_TRACE(text);
    vizev_testing::recording_handler rec;
    const std::string path =
        f.put("cl.config", "NB_PATTERNS=1\nPATTERN_0=CLASSIFIER\nNAME=Town\nTEXT=" + text + "\n");
    tx_data* d = build_tx_data(path.c_str());
    ASSERT_NE(d, nullptr) << rec.last().message;
    EXPECT_NE(d->combined_classifier, nullptr);
    // A non-null result is not enough, because a build may log an error and still return
    // something.
    EXPECT_EQ(rec.count(MV_ERROR), 0u) << rec.last().message;
    free_tx_data(d, 0);
  }
}

TEST(CpsetConceptsBuild, MetadataFiles) {
  files f;
  const std::string cities = f.put("cities.txt", "paris,\n");
  const std::string config = f.put("meta.cfg", "CONCEPT=Place:CLASSIFIER:" + cities +
                                                   "\nCONCEPT=Place/City:CLASSIFIER:" + cities +
                                                   "\nCONCEPT=Code:CLASSIFIER:" + cities + "\n");
  const std::string prefix = f.path("meta");
  f.made.push_back(prefix + ".config");
  // Short and full names find their concepts; the value runs from the
  // first ":"; a line without ":" gives an empty value; unknown names, empty
  // lines, unknown fields and missing files are passed over.
  const std::string described =
      f.put("describe.txt", "City:a town: big\n\nPlace:somewhere\nNowhere:x\n");
  const std::string authors = f.put("authors.txt", "Place/City:ann\nCode\n");
  const std::string other = f.put("other.txt", "Place:kept out\n");
  // Runs parallel to fields: entry i is the file for field i, and 4 is the length of both. The
  // third pair has a readable file with an unknown field, the fourth a path that does not exist.
  const char* meta_files[] = {described.c_str(), authors.c_str(), other.c_str(),
                              "/nonexistent/meta.txt"};
  const char* fields[] = {"Description", "Author", "Colour", "Comments"};
  concepts* set =
      build_with_metadata_concepts(config.c_str(), prefix.c_str(), meta_files, fields, 4);
  ASSERT_NE(set, nullptr);
  // Ids here are Place 0, Place/City 1 and Code 2. The line "City:a town: big" is cut at its first
  // colon, so the second one stays in the value.
  EXPECT_STREQ(get_metadata_concepts(set, CONCEPTS_DESCRIPTION, 1), "a town: big");
  EXPECT_STREQ(get_metadata_concepts(set, CONCEPTS_DESCRIPTION, 0), "somewhere");
  // Code has no line in the description file and reads as an empty string. That differs from a
  // field for which nothing was loaded, whose whole metadata entry is null, as the loop below
  // checks.
  EXPECT_STREQ(get_metadata_concepts(set, CONCEPTS_DESCRIPTION, 2), "");
  EXPECT_STREQ(get_metadata_concepts(set, CONCEPTS_AUTHOR, 1), "ann");
  EXPECT_STREQ(get_metadata_concepts(set, CONCEPTS_AUTHOR, 2), "");
  for (uint32_t field = 0; field < CONCEPTS_METADATA_COUNT; ++field) {
    if (field != CONCEPTS_DESCRIPTION && field != CONCEPTS_AUTHOR) {
      EXPECT_EQ(set->metadata[field], nullptr) << field;
    }
  }
  free_concepts(set, 0);
}

TEST(CpsetConceptsBuild, PrebuiltClassifierPatterns) {
  files f;
  const std::string cities = f.put("cities.txt", "paris,\n");
  const std::string codes = f.put("codes.txt", "__REGEX__\n[a-z]+[0-9]+,code\n");
  const std::string towns = f.put("towns.txt", "paris,0\n");
  const std::string config =
      f.put("pre.cfg", "CONCEPT=City:CLASSIFIER:" + cities + "\nCONCEPT=Code:REGEX:" + codes +
                           "\nCONCEPT=Land:CLASSIFIER/I:" + cities + "\n");
  const std::string prefix = f.path("pre");
  f.made.push_back(prefix + ".config");
  classifier* given = new_string_classifier(towns.c_str(), ',', 1);
  ASSERT_NE(given, nullptr);
  // The extras take the classifier concepts' places; an extra whose number
  // comes after the last remaining concept is not written.
  const char* names[] = {"Place/Town", "Late"};
  // The position wanted for each extra. City and Land drop out as classifiers, leaving Code.
  // Number 0 puts Place/Town first and moves Code to pattern 1; number 5 lies past the end, so
  // Late is not written.
  const int32_t numbers[] = {0, 5};
  const int32_t types[] = {3, 6};
  vizev_testing::recording_handler rec;
  concepts* set =
      build_concepts(config.c_str(), prefix.c_str(), nullptr, nullptr, given, nullptr, nullptr,
                     nullptr, nullptr, 2, names, numbers, types, nullptr, nullptr, 0);
  ASSERT_NE(set, nullptr);
  const std::string text = read_all(prefix + ".config");
  // If no pattern line was written, find gives npos and substr throws std::out_of_range, which
  // ends the test as a failure.
  const std::string patterns = text.substr(text.find("\nPATTERN_"));
  // The extra has neither a LEVEL nor a TEXT line, since its words come from the classifier passed
  // in and not from a file.
  EXPECT_EQ(patterns,
            "\nPATTERN_0=CLASSIFIER\nNAME=Place/Town\n\nPATTERN_1=REGEX\nNAME=Code\n"
            "LEVEL=0\nTEXT=" +
                codes + "\n");
  // The count is one remaining concept plus two extras, 3, although two patterns are written. The
  // unwritten one keeps its id, which is why concept 2 exists below with a null name.
  EXPECT_NE(text.find("NB_PATTERNS=3\n"), std::string::npos);
  EXPECT_EQ(set->nb_concepts, 3u);
  EXPECT_STREQ(full_name_concepts(0, set), "Place/Town");
  EXPECT_STREQ(short_name_concepts(0, set), "Town");
  EXPECT_STREQ(short_name_concepts(1, set), "Code");
  EXPECT_EQ(short_name_concepts(2, set), nullptr);
  // Place comes from the path of the extra "Place/Town"; no CONCEPT line mentions it.
  EXPECT_TRUE(rec.saw(MV_ERROR, "Concept Place has descendants but is undefined."));
  ASSERT_NE(set->tx_data_, nullptr);
  // The set holds the very pointer passed in, not a copy, so the caller must not free it while the
  // set is in use.
  EXPECT_EQ(set->tx_data_->combined_classifier, given);
  // Land was the one CLASSIFIER/I concept, and it was dropped with the other classifier concepts.
  EXPECT_EQ(set->tx_data_->combined_iclassifier, nullptr);
  EXPECT_STREQ(pattern_name_tx_data(0, set->tx_data_), "Town");
  free_concepts(set, 0);
}

}  // namespace
