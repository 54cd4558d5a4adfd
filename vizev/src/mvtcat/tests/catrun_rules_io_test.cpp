// The stored rule set and field table: versions chosen by the compatibility
// date, round trips, the defaults of old versions, refused versions and
// damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/catrun/mcatrules_io.h"
#include "testing/recording_handler.h"

namespace {

// Writes rule sets and field tables to temporary streams under chosen compatibility dates and
// reads them back, comparing what survives with what each format version stores. The array helpers
// fill a small sample rule set, which the round trip writes, peeks at for its version and reads
// again. The date is process-wide state, so a guard sets it around each write and restores it
// afterwards. Further tests patch or shorten the written bytes and expect the readers to return
// null.
uint32_t* words(std::vector<uint32_t> v) {
  auto* a = static_cast<uint32_t*>(mem_alloc(sizeof(uint32_t) * (v.size() + 1)));
  for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
  return a;
}
// Same as the word helper, for flag arrays; the extra element keeps the request above zero bytes
// when the list is empty.
uint8_t* bytes(std::vector<uint8_t> v) {
  auto* a = static_cast<uint8_t*>(mem_alloc(v.size() + 1));
  for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
  return a;
}

// Two rules over three terms, two declared fields.
mcatrules* sample_rules() {
  mcatrules* r = new_mcatrules();
  r->fields = new_mcat_field_table();
  // The rule set counts as one holder of the field table it points to.
  ++r->fields->refcount;
  add_field_mcat_field_table(r->fields, "title");
  add_field_mcat_field_table(r->fields, "body");
  // One entry per field: "title" has no action set and "body" has set 0, which starts at member 0
  // and runs through 0 and 1 to the end mark.
  r->field_present_set = words({MV_NONE, 0});
  r->field_absent_set = words({MV_NONE, MV_NONE});
  r->action_set_count = 1;
  r->action_set_start = words({0});
  r->action_member_count = 3;
  r->action_members = words({0, 1, MCAT_END_OF_LIST});
  r->term_count = 3;
  r->term_active = words({1, 1, 1});
  r->term_rule = words({0, 0, 1});
  // Ordinals restart in each rule: terms 0 and 1 belong to rule 0, term 2 is the first of rule 1.
  r->term_ordinal = words({0, 1, 0});
  r->term_silent = words({0, 1, 0});
  r->rule_count = 2;
  r->rule_node_start = words({0, 5});
  r->node_word_count = 7;
  // Each rule's code is closed by an end mark that the node counts leave out: 4 + 1 words for rule
  // 0 and 1 + 1 for rule 1 make the 7 stored, with rule 1 starting at word 5.
  r->node_words = words({1, 2, 1000, 1001, MCAT_END_OF_LIST, 1002, MCAT_END_OF_LIST});
  r->rule_node_count = words({4, 1});
  r->rule_positional = bytes({0, 0});
  r->rule_or_only = bytes({0, 1});
  // Numbers, listed flags and labels differ from the defaults of old versions where the test
  // looks, so a value that was read can be told from one that was filled in.
  r->term_number = words({5, MV_NONE, 7});
  r->term_listed = bytes({1, 1, 0});
  r->term_has_label = bytes({0, 1, 0});
  r->term_label_offset = words({MV_NONE, 0, MV_NONE});
  // Three letters and the closing zero byte, which string comparison of the label relies on.
  r->label_size = 4;
  r->label_bytes = static_cast<char*>(mem_alloc(4));
  std::memcpy(r->label_bytes, "lbl", 4);
  r->rule_number_value = words({9, MV_NONE});
  r->score_threshold = 0.25F;
  return r;
}

// Sets the global compatibility date for a scope. The destructor puts the old date back even when
// a failed assertion leaves the test early, so later tests are not affected.
struct date_guard {
  explicit date_guard(uint32_t d) : old(get_compatibility_date()) { set_compatibility_date(d); }
  ~date_guard() { set_compatibility_date(old); }
  uint32_t old;
};

// Writes and reads back through a temporary stream.
mcatrules* round_trip(const mcatrules* r, uint32_t date, uint32_t* version) {
  // Stays in force until return, so writing and reading both run under the same date.
  date_guard g(date);
  FILE* f = std::tmpfile();
  // A fatal assertion would not compile here, since the function returns a value.
  EXPECT_EQ(write_mcatrules_no_concepts(f, r), 1);
  std::rewind(f);
  // The second of the first three words is the format version. The stream is then rewound, because
  // the reader needs to start from the type word.
  uint32_t head[3] = {};
  EXPECT_EQ(std::fread(head, 4, 3, f), 3U);
  *version = head[1];
  std::rewind(f);
  mcatrules* back = read_mcatrules(f);
  std::fclose(f);
  return back;
}

TEST(CatrunRulesIo, VersionsByDateAndRoundTrip) {
  mcatrules_own r{sample_rules()};
  struct row {
    uint32_t date, version;
  };
  // Date 0 gives the newest format here. The pairs 20080919 and 20080918, and 20021104 and
  // 20021103, lie one day apart, on either side of a change of version.
  for (const row& w : {row{0, 16}, row{20090313, 16}, row{20080919, 15}, row{20080918, 14},
                       row{20061009, 10}, row{20031124, 7}, row{20021104, 6}, row{20021103, 5}}) {
    SCOPED_TRACE(w.date);
    uint32_t version = 0;
    mcatrules_own back{round_trip(r.get(), w.date, &version)};
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(version, w.version);
    EXPECT_EQ(back->term_count, 3U);
    EXPECT_EQ(back->rule_count, 2U);
    EXPECT_EQ(std::vector<uint32_t>(back->node_words, back->node_words + 7),
              std::vector<uint32_t>(r->node_words, r->node_words + 7));
    EXPECT_EQ(back->rule_or_only[1], 1);
    // Ordinals are stored from version 15 on; a set read from an older version has a null array,
    // which users of it must expect.
    EXPECT_EQ(back->term_ordinal != nullptr, w.version >= 15);
    // From version 7 on the term numbers, listed flags, labels and rule numbers come back as
    // written. Before that the numbers become MV_NONE and terms count as listed, even term 2,
    // which the sample marks as unlisted.
    if (w.version >= 7) {
      EXPECT_EQ(back->term_number[0], 5U);
      EXPECT_EQ(back->term_listed[2], 0);
      EXPECT_STREQ(back->label_bytes + back->term_label_offset[1], "lbl");
      EXPECT_EQ(back->rule_number_value[0], 9U);
    } else {
      EXPECT_EQ(back->term_number[0], MV_NONE);
      EXPECT_EQ(back->term_listed[2], 1);
      EXPECT_EQ(back->rule_number_value[0], MV_NONE);
    }
    // The field sets arrive with version 6 and the score threshold with version 8, so version 7
    // restores the former and still reads the threshold as 0.
    EXPECT_EQ(back->field_present_set[1], w.version >= 6 ? 0U : MV_NONE);
    EXPECT_EQ(back->score_threshold, w.version >= 8 ? 0.25F : 0.0F);
    EXPECT_EQ(find_hash_string("body", back->fields->name_index), 1U);
    // The two fields are 0 and 1, so index 2 is just past the end and yields null.
    EXPECT_EQ(field_matcher_mcatrules(back.get(), 2), nullptr);
  }
}

TEST(CatrunRulesIo, RefusedVersionsAndDamagedFiles) {
  // Both lie just outside the range 1 to 16, 16 being the highest version the round trips write.
  for (uint32_t version : {0U, 17U}) {
    FILE* f = std::tmpfile();
    write_u32(f, MCATRULES_TYPE);
    write_u32(f, version);
    std::rewind(f);
    EXPECT_EQ(read_mcatrules(f), nullptr);
    std::fclose(f);
  }
  // Every truncation of a good file is refused without a leak.
  mcatrules_own r{sample_rules()};
  FILE* f = std::tmpfile();
  ASSERT_EQ(write_mcatrules_no_concepts(f, r.get()), 1);
  // The position after writing is the length of the whole file.
  const long size = std::ftell(f);
  std::vector<char> all(static_cast<size_t>(size));
  std::rewind(f);
  ASSERT_EQ(std::fread(all.data(), 1, all.size(), f), all.size());
  std::fclose(f);
  vizev_testing::recording_handler handler;
  // Cuts fall at 0, 7, 14 and so on. As 7 and 4 have no common factor, they land at each byte
  // position within a four-byte word, not just between words. The full length is left out, since
  // that file is good.
  for (long cut = 0; cut < size; cut += 7) {
    FILE* g = std::tmpfile();
    ASSERT_EQ(std::fwrite(all.data(), 1, static_cast<size_t>(cut), g), static_cast<size_t>(cut));
    std::rewind(g);
    EXPECT_EQ(read_mcatrules(g), nullptr) << cut;
    std::fclose(g);
  }
}

TEST(CatrunRulesIo, FieldTableOfGroupNamesOnly) {
  owner_ptr<mcat_field_table, free_mcat_field_table> t{new_mcat_field_table()};
  // Needed only while the default fields are added; the table is written after it has been freed.
  hash_string* seen = new_hash_string(100, 1);
  add_default_field_mcat_field_table(t.get(), "text", seen);
  add_default_field_mcat_field_table(t.get(), "body", seen);
  free_hash_string(seen);
  struct row {
    uint32_t date;
    uint32_t declared;
  };
  // The two later formats keep both names as groups with no declared field. Under 20061114 the
  // table is written with a single declared field "all" at index 0 instead.
  for (const row& w : {row{0, 0}, row{20070215, 0}, row{20061114, 1}}) {
    SCOPED_TRACE(w.date);
    date_guard g(w.date);
    FILE* f = std::tmpfile();
    ASSERT_EQ(write_mcat_field_table(f, t.get()), 1);
    std::rewind(f);
    owner_ptr<mcat_field_table, free_mcat_field_table> back{read_mcat_field_table(f)};
    std::fclose(f);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->declared_count, w.declared);
    if (w.declared == 1) {
      EXPECT_EQ(find_hash_string("all", back->name_index), 0U);
      EXPECT_STREQ(back->names + back->name_offsets[0], "all");
    } else {
      EXPECT_EQ(back->group_count, 2U);
    }
  }
  // The written table is left as it was.
  EXPECT_EQ(t->declared_count, 0U);
  EXPECT_EQ(find_hash_string("all", t->name_index), MV_NONE);
}

// The arrays of a version-7 field table are absent exactly when the writer
// leaves them out (a group and no declared field): a table of 16,777,216
// declared fields whose arrays are marked absent (118 bytes that once read
// back as 64 MB) is refused, and so is a group table marked present or a
// flag that is neither 0 nor 1.
TEST(CatrunRulesIo, FieldTableArraysAbsentOnlyAsTheWriterLeavesThem) {
  owner_ptr<mcat_field_table, free_mcat_field_table> t{new_mcat_field_table()};
  hash_string* seen = new_hash_string(100, 1);
  add_default_field_mcat_field_table(t.get(), "text", seen);
  free_hash_string(seen);
  date_guard g(0);
  FILE* f = std::tmpfile();
  ASSERT_EQ(write_mcat_field_table(f, t.get()), 1);
  std::string written(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  ASSERT_EQ(std::fread(written.data(), 1, written.size(), f), written.size());
  std::fclose(f);
  // type, version 7, context option, declared 0, groups 1, first flag 0.
  uint32_t head[6];
  // The six words copied next must exist, with more data behind them.
  ASSERT_GT(written.size(), sizeof head);
  std::memcpy(head, written.data(), sizeof head);
  // The rows below patch words by position, so this layout has to hold or they would damage
  // something else.
  ASSERT_EQ(head[1], 7u);
  ASSERT_EQ(head[3], 0u);
  ASSERT_EQ(head[5], 0u);
  struct row {
    const char* what;
    size_t word;
    uint32_t value;
    bool accepted;
  };
  // The first row writes word 0 back over itself, which shows that the patching alone does not
  // cause a refusal.
  const row rows[] = {{"as written", 0, head[0], true},
                      {"declared fields, arrays absent", 3, 16777216u, false},
                      {"declared fields, no group, arrays absent", 4, 0u, false},
                      {"group only, arrays marked present", 5, 1u, false},
                      {"a flag of 2", 5, 2u, false}};
  for (const row& r : rows) {
    std::string bytes = written;
    std::memcpy(bytes.data() + 4 * r.word, &r.value, 4);
    // Clearing the group count is not enough for this case: word 3, at byte 12, must also claim
    // 16,777,216 declared fields.
    if (r.word == 4) std::memcpy(bytes.data() + 12, &rows[1].value, 4);
    FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), in), bytes.size());
    std::rewind(in);
    owner_ptr<mcat_field_table, free_mcat_field_table> back{read_mcat_field_table(in)};
    std::fclose(in);
    EXPECT_EQ(back != nullptr, r.accepted) << r.what;
  }
}

}  // namespace
