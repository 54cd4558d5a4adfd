// Semantic database: text form, declarations, binary form by compatibility
// date and refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvtcat/facts/ssem_db.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;

// RELPRIORITY holds for the RELTYPE lines after it until the next one: works_for and heads get 5,
// and the bare "RELPRIORITY:" puts knows back to 0. "RELTYPE:empty:" has no arguments and adds no
// relation, and the last line is ignored.
const std::vector<std::string> kSsemText = {"CONCEPT:PERSON",
                                            "CONCEPT:COMP",
                                            "RELPRIORITY:5",
                                            "RELTYPE:works_for:PERSON:COMP",
                                            "RELTYPE:heads:PERSON:COMP",
                                            "RELPRIORITY:",
                                            "RELTYPE:knows:PERSON:PERSON",
                                            "RELTYPE:empty:",
                                            "other line"};

std::string bytes_of(SSEM_DB* db) {
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_ssem_db(f, db), 1); });
}

std::string dump(const SSEM_DB* db) {
  return stream_bytes::written([&](FILE* f) { fprint_ssem_db(f, db); });
}

}  // namespace

TEST(FactsSsemDb, TextFormAndPriorities) {
  SSEM_DB* db = text_lines_ssem_db(kSsemText);
  ASSERT_NE(db, nullptr);
  // Four RELTYPE lines give three relations, because the one without arguments is dropped.
  EXPECT_EQ(get_nb_relations_ssem_db(db), 3u);
  const uint32_t w = find_relation_ssem_db("works_for", db);
  const uint32_t h = find_relation_ssem_db("heads", db);
  const uint32_t k = find_relation_ssem_db("knows", db);
  EXPECT_EQ(get_priority_ssem_db(db, w), 5u);
  EXPECT_EQ(get_priority_ssem_db(db, h), 5u);
  EXPECT_EQ(get_priority_ssem_db(db, k), 0u);
  // Look-ups accept ids that do not exist: MV_NONE has priority 0, and relation 9 below has
  // MV_NONE as its argument concept.
  EXPECT_EQ(get_priority_ssem_db(db, MV_NONE), 0u);
  EXPECT_EQ(find_relation_ssem_db("empty", db), MV_NONE);
  EXPECT_EQ(get_arg_concept_ssem_db(w, 1, db), find_concept_ssem_db("COMP", db));
  EXPECT_EQ(get_arg_concept_ssem_db(9, 0, db), MV_NONE);
  // 1 is the type of a relation for which none was set.
  EXPECT_EQ(get_type_ssem_db(db, w), 1u);
  // Compacting keeps the numbering: the dump lists concepts and predicates in the order of their
  // declaration.
  compact_ssem_db(db);
  EXPECT_EQ(dump(db),
            "SSEM_DB: 2 concepts, 3 predicates\nCONCEPT 0: PERSON\nCONCEPT 1: COMP\n"
            "PREDICATE 0 (works_for):2 args:  PERSON    COMP  \n"
            "PREDICATE 1 (heads):2 args:  PERSON    COMP  \n"
            "PREDICATE 2 (knows):2 args:  PERSON    PERSON  \n");
  free_ssem_db(db, 0);

  recording_handler rec;
  // A concept used before its declaration fails the load.
  EXPECT_EQ(text_lines_ssem_db({"RELTYPE:works_for:PERSON", "CONCEPT:PERSON"}), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unexisting concept: PERSON."));
  // The name must be followed by a colon even when there are no arguments. Without it the whole
  // load fails, unlike "RELTYPE:empty:", which is only dropped.
  EXPECT_EQ(text_lines_ssem_db({"RELTYPE:nocolon"}), nullptr);
  // Declared twice: the first signature stays, the current priority is taken.
  rec.clear();
  db =
      text_lines_ssem_db({"CONCEPT:A", "CONCEPT:B", "RELTYPE:r:A", "RELPRIORITY:7", "RELTYPE:r:B"});
  ASSERT_NE(db, nullptr);
  // The repeated declaration is reported as an error, yet the load goes on and returns a database.
  // Argument 0 of r is still concept 0, "A", while the priority has become 7.
  EXPECT_TRUE(rec.saw(MV_ERROR, "Relation r already exists."));
  EXPECT_EQ(get_arg_concept_ssem_db(0, 0, db), 0u);
  EXPECT_EQ(get_priority_ssem_db(db, 0), 7u);
  rec.clear();
  set_priority_ssem_db(db, "nothing", 3);
  EXPECT_TRUE(rec.saw(MV_ERROR, "unrecognized predicate\n"));
  free_ssem_db(db, 0);
  rec.clear();
  EXPECT_EQ(load_text_ssem_db("/nonexistent/s"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open /nonexistent/s."));
}

TEST(FactsSsemDb, PredicateDeclaration) {
  d_string* name = new_d_string(16);
  // The concepts need no declaration of their own here. They are added in the order of the
  // arguments, so PERSON is 0 and COMP is 1.
  SSEM_DB* db = parse_predicate_declaration_ssem_db(name, "works_for(PERSON,COMP)");
  ASSERT_NE(db, nullptr);
  EXPECT_STREQ(get_d_string(name), "works_for");
  EXPECT_EQ(find_concept_ssem_db("PERSON", db), 0u);
  EXPECT_EQ(find_concept_ssem_db("COMP", db), 1u);
  EXPECT_EQ(find_relation_ssem_db("works_for", db), 0u);
  EXPECT_EQ(get_arity_ssem_db(0, db), 2u);
  free_ssem_db(db, 0);
  EXPECT_EQ(parse_predicate_declaration_ssem_db(name, "plain"), nullptr);
  // The name is filled in even when the declaration has no argument list and no database is
  // returned.
  EXPECT_STREQ(get_d_string(name), "plain");
  free_d_string(name);
}

TEST(FactsSsemDb, BinaryFormFollowsTheCompatibilityDate) {
  SSEM_DB* db = text_lines_ssem_db(kSsemText);
  ASSERT_NE(db, nullptr);
  // A type other than the default 1 is needed to see whether the written form kept it.
  set_type_ssem_db(db, "heads", 4);
  // Date 0 means no restriction and gives the newest form, 3. The other rows stand on either side
  // of the limits between versions, so a limit moved by one day fails the test.
  const struct {
    uint32_t date;
    uint32_t version;
  } rows[] = {{0, 3}, {20070225, 3}, {20070224, 2}, {20050614, 2}, {20050613, 1}};
  for (const auto& row : rows) {
    set_compatibility_date(row.date);
    const std::string bytes = bytes_of(db);
    // The date is a setting of the whole process. It is put back right after the write, so that a
    // failed check below cannot leave it set for other tests.
    set_compatibility_date(0);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), row.version) << row.date;
    SSEM_DB* back = stream_bytes::read_back(bytes, read_ssem_db);
    ASSERT_NE(back, nullptr) << row.date;
    EXPECT_EQ(back->compact, 1);
    // Names and signatures are the same in all three versions; only priorities and types depend on
    // the version.
    EXPECT_EQ(back->concepts, db->concepts);
    EXPECT_EQ(back->predicates, db->predicates);
    EXPECT_EQ(back->signatures, db->signatures);
    // Relation 0 is works_for with priority 5, which version 1 does not hold, so it reads back as
    // 0. Relation 1 is heads with type 4, which needs version 3 and otherwise reads back as the
    // default 1.
    EXPECT_EQ(get_priority_ssem_db(back, 0), row.version >= 2 ? 5u : 0u);
    EXPECT_EQ(get_type_ssem_db(back, 1), row.version >= 3 ? 4u : 1u);
    free_ssem_db(back, 0);
  }
  const std::string path = vizev_testing::temp_path("ssem_db");
  ASSERT_EQ(save_ssem_db(path.c_str(), db), 1);
  SSEM_DB* loaded = load_ssem_db(path.c_str());
  ASSERT_NE(loaded, nullptr);
  // The dump shows names and signatures but no priorities or types, so this compares only the
  // first two.
  EXPECT_EQ(dump(loaded), dump(db));
  free_ssem_db(loaded, 0);
  std::remove(path.c_str());

  // Truncations and bad headers are refused.
  const std::string bytes = bytes_of(db);
  recording_handler rec;
  // Every cut in the header, then a cut every 31 bytes.
  for (size_t n = 0; n < bytes.size(); n += n < 64 ? 1 : 31)
    EXPECT_EQ(stream_bytes::read_back(bytes.substr(0, n), read_ssem_db), nullptr) << n;
  std::string bad = bytes;
  bad[0] = 'x';
  rec.clear();
  EXPECT_EQ(stream_bytes::read_back(bad, read_ssem_db), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect type"));
  bad = bytes;
  // One more than the newest version. The type in the first four bytes stays correct, so it is the
  // version check that refuses the data.
  bad[4] = 4;
  rec.clear();
  EXPECT_EQ(stream_bytes::read_back(bad, read_ssem_db), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version"));
  free_ssem_db(db, 0);
}

TEST(SsemDb, CountsBeyondTheDataAreRefused) {
  // An empty database: type, version, 0, the concept names, 0, the
  // predicate names (the same bytes as the concept names), the signatures.
  SSEM_DB* db = text_lines_ssem_db({});
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { ASSERT_EQ(write_ssem_db(f, db), 1); });
  free_ssem_db(db, 0);
  // Finds the length of the name block without knowing its inner form. For a length n the
  // predicate count is at 12 + n and the second block starts at 16 + n. The loop stops at the
  // first n with four zero bytes at the count and two equal blocks around it.
  size_t names = 0;
  while (12 + 2 * names + 4 <= bytes.size() &&
         (bytes.compare(12 + names, 4, std::string(4, '\0')) != 0 ||
          bytes.compare(12, names, bytes, 16 + names, names) != 0))
    ++names;
  // If no length fitted, the loop ran past the end, and the replacement below would hit the wrong
  // bytes.
  ASSERT_LE(12 + 2 * names + 4, bytes.size());
  // A predicate count no file of this size could hold is refused without
  // sizing a table by it.
  std::string bad = bytes;
  const uint32_t huge = 0xFFFFFFF0u;
  // Only the count changes; type, version and concept names stay valid, so the reader gets as far
  // as the predicate table before it refuses.
  bad.replace(12 + names, 4, reinterpret_cast<const char*>(&huge), 4);
  recording_handler rec;
  EXPECT_EQ(stream_bytes::read_back(bad, read_ssem_db), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Bad SSEM_DB data"));
}
