// The concept set: names, the concept list, subtree activation, the file
// form in each version the compatibility date selects, file cookies and
// refusal of damaged data.
#include "mvtcat/concepts/concepts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mvcl/chmap.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;

using concepts_fixture::date_guard;
using concepts_fixture::set_own;
using concepts_fixture::string_own;

// Place, Place/City, Person and the relation Knows; City is below Place,
// City's output switch is off in the stored context, Description metadata.
concepts* sample_set() {
  // The position in this list is the concept id. Each name is stored with its terminator, so the
  // full names start at offsets 0, 6, 17 and 24, and the short name of "Place/City" starts at 12,
  // just past the slash in the same bytes.
  const std::vector<std::string> full = {"Place", "Place/City", "Person", "Knows"};
  concepts* s = new_concepts();
  const auto n = static_cast<uint32_t>(full.size());
  s->nb_concepts = n;
  s->names = new_d_string(64);
  s->short_name_offsets = new_d_int(n);
  s->full_name_offsets = new_d_int(n);
  hash_string* index = new_hash_string(17, 0);
  for (uint32_t id = 0; id < n; ++id) {
    // Read before the append: the current length is where this name will start.
    const auto at = static_cast<int32_t>(s->names->length);
    cat_bytes_d_string(s->names, full[id].c_str(), full[id].size() + 1);
    const size_t slash = full[id].rfind('/');
    const int32_t short_at = slash == std::string::npos ? at : at + static_cast<int32_t>(slash) + 1;
    set_d_int(s->full_name_offsets, id, at);
    set_d_int(s->short_name_offsets, id, short_at);
    add_hash_string(index, s->names->buf + short_at, id);
    // Both forms map to the same id, so "City" and "Place/City" each find concept 1. For a name
    // without a slash the two keys are equal, and so are the ids.
    add_hash_string(index, full[id].c_str(), id);
  }
  s->name_index = hash_string_to_static(index);
  free_hash_string(index);
  s->children = new_static_d_int2_builder(n);
  // One row per concept, in id order. A concept without children still gets a row, holding the
  // single value MV_NONE, so the flat values are 1, MV_NONE, MV_NONE, MV_NONE.
  const int32_t city = 1, none = static_cast<int32_t>(MV_NONE);
  add_row_static_d_int2(s->children, &city, 1);
  for (uint32_t id = 1; id < n; ++id) add_row_static_d_int2(s->children, &none, 1);
  finish_static_d_int2(s->children);
  s->relation_index = new_hash_string(17, 0);
  // The value is the relation's own number, counted from 0, not the concept id 3 that "Knows" has
  // in the name index.
  add_hash_string(s->relation_index, "Knows", 0);
  s->relation_args = new_d_string(16);
  // 14 bytes are the 13 characters and the terminator.
  cat_bytes_d_string(s->relation_args, "Person Person", 14);
  s->max_level = 1;
  s->levels = new_hash_string(17, 0);
  add_hash_string(s->levels, "Place", 0);
  add_hash_string(s->levels, "City", 1);
  s->tx_data_ = new_tx_data();
  s->context = new_concepts_context();
  set_output_concepts_context(s->context, "City", 0);
  d_strings* descriptions = new_d_strings(4);
  // One entry per concept in id order. Person gets an empty string so that the description of
  // Knows stays at index 3.
  for (const char* d : {"a place", "a city", "", "who knows whom"}) add_d_strings(descriptions, d);
  s->metadata[CONCEPTS_DESCRIPTION] = build_static_d_strings(n, descriptions);
  free_d_strings(descriptions, 0);
  s->refcount = 1;
  return s;
}

std::string bytes_of(const concepts* s, uint32_t date) {
  // The guard lives until the function returns, so the date governs the writing alone. Callers
  // read the bytes back after it is gone, and the reader has to go by the version stored in the
  // data.
  date_guard g(date);
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_concepts(f, s), 1); });
}

uint32_t word_at(const std::string& b, size_t i) {
  // Copied rather than cast, as the string's bytes need not be aligned for a uint32_t. The index
  // counts 4-byte words and is not checked here, so callers compare the size first.
  uint32_t v = 0;
  std::memcpy(&v, b.data() + 4 * i, 4);
  return v;
}

std::string name(const concepts* s, uint32_t id) {
  const char* n = short_name_concepts(id, s);
  // A std::string must not be built from a null pointer, so a concept without a name becomes
  // visible text that a comparison can report.
  return n != nullptr ? n : "<none>";
}

TEST(Concepts, DateSelectsVersionAndReadBackKeepsWhatTheVersionHolds) {
  set_own s(sample_set());
  // Date 0 selects the newest layout, and each earlier date selects the version one lower, so the
  // seven rows cover versions 7 down to 1.
  const struct {
    uint32_t date, version;
  } cases[] = {{0, 7},        {20090615, 6}, {20080812, 5}, {20080128, 4},
               {20050307, 3}, {20031130, 2}, {20030608, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    const std::string b = bytes_of(s.get(), c.date);
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(word_at(b, 0), CONCEPTS_TYPE);
    EXPECT_EQ(word_at(b, 1), c.version);
    set_own r(stream_bytes::read_back(b, read_concepts));
    ASSERT_NE(r, nullptr);
    // A set read from version 1 or 2 comes back with a count of 0, while from version 3 on it
    // carries one reference.
    EXPECT_EQ(r->refcount, c.version >= 3 ? 1 : 0);
    ASSERT_EQ(get_nb_concepts(r.get()), 4u);
    for (uint32_t id = 0; id < 4; ++id) EXPECT_EQ(name(r.get(), id), name(s.get(), id));
    EXPECT_NE(r->tx_data_, nullptr);
    EXPECT_NE(r->relation_index, nullptr);
    EXPECT_EQ(r->max_level, 1u);
    // Thresholds at which a member first survives the round trip: context from 4, full names, name
    // index and children from 6, metadata from 7. A new version needs a row in the table above
    // and, if it adds a member, a line here.
    EXPECT_EQ(r->full_name_offsets != nullptr, c.version >= 6);
    EXPECT_EQ(r->name_index != nullptr, c.version >= 6);
    EXPECT_EQ(r->children != nullptr, c.version >= 6);
    EXPECT_EQ(r->context != nullptr, c.version >= 4);
    EXPECT_EQ(get_metadata_concepts(r.get(), CONCEPTS_DESCRIPTION, 1) != nullptr, c.version >= 7);
    if (c.version >= 6) {
      EXPECT_EQ(find_concepts("Place/City", r.get()), 1u);
      EXPECT_EQ(find_concepts("City", r.get()), 1u);
      string_own full(new_d_string(16));
      EXPECT_EQ(get_full_str_concepts(full.get(), 1, r.get()), 1);
      EXPECT_STREQ(full->buf, "Place/City");
    }
    if (c.version >= 4) {
      // 0 is what sample_set stored for City. A context rebuilt with its defaults would answer 1,
      // so this shows that the switch itself was saved.
      EXPECT_EQ(get_output_concepts_context(r->context, "City"), 0);
    }
    if (c.version >= 7) {
      EXPECT_STREQ(get_metadata_concepts(r.get(), CONCEPTS_DESCRIPTION, 3), "who knows whom");
    }
  }
}

TEST(Concepts, EmptySetOfTheNewestLayoutIsByteExact) {
  set_own s(new_concepts());
  const std::string b = bytes_of(s.get(), 0);
  // type, version, new cookie 0, pattern form, 0 concepts, five absent
  // members around max level 0, two absent category objects, no context,
  // ten absent metadata lists.
  const std::vector<uint32_t> expected = {CONCEPTS_TYPE,
                                          7,
                                          1,
                                          0,
                                          MV_NONE,
                                          0,
                                          MV_NONE,
                                          MV_NONE,
                                          MV_NONE,
                                          MV_NONE,
                                          0,
                                          MV_NONE,
                                          MV_NONE,
                                          MV_NONE,
                                          MV_NONE,
                                          MV_NONE,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0};
  // 26 words make 104 bytes. The size check is fatal because the loop below would otherwise read
  // past the end of a shorter string.
  ASSERT_EQ(b.size(), expected.size() * 4);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(word_at(b, i), expected[i]) << i;
}

TEST(Concepts, SetWrittenTwiceInOneStreamIsStoredOnceAndReadAsOneObject) {
  set_own s(sample_set());
  const std::string once = bytes_of(s.get(), 0);
  const std::string twice = stream_bytes::written([&](FILE* f) {
    EXPECT_EQ(write_concepts(f, s.get()), 1);
    EXPECT_EQ(write_concepts(f, s.get()), 1);
  });
  // The second record is four words: type, version, and a cookie pair that points back at the
  // first. The word index below is taken from the first record's size, which therefore has to be a
  // whole number of words.
  ASSERT_EQ(twice.size(), once.size() + 16);
  EXPECT_EQ(word_at(twice, once.size() / 4 + 2), 0u);  // reference
  EXPECT_EQ(word_at(twice, once.size() / 4 + 3), 0u);  // index 0
  FILE* f = stream_bytes::stream_of(twice);
  // Both reads must use the same open stream, since the second record holds no data and is
  // resolved through the object the first read recorded there.
  concepts* a = read_concepts(f);
  concepts* b = read_concepts(f);
  fclose_file(f);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refcount, 2);
  // Each read handed out one reference to the same object, so two releases are due: the count goes
  // from 2 to 1, then to 0.
  free_concepts(b, 0);
  free_concepts(a, 0);
}

TEST(Concepts, CookieOfAnotherObjectIsRefused) {
  recording_handler rec;
  // Type and version are valid and the third word, 0, marks a reference to index 0, so the reader
  // gets as far as the cookie lookup before it refuses.
  const uint32_t words[] = {CONCEPTS_TYPE, 7, 0, 0};
  FILE* f = stream_bytes::stream_of(std::string(reinterpret_cast<const char*>(words), 16));
  ASSERT_NE(f, nullptr);
  int other = 0;  // another kind of object recorded at index 0 of the stream
  set_in_file_cookies(0, &other, f);
  EXPECT_EQ(read_concepts(f), nullptr);
  fclose_file(f);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Object not recovered from cookie."));
}

TEST(Concepts, NamesAndConceptList) {
  recording_handler rec;
  set_own s(sample_set());
  string_own out(new_copy_d_string("kept"));
  // Ids run from 0 to 3, so 4 is the first one out of range. The output string must keep its old
  // text on failure, but is replaced, not appended to, on success.
  EXPECT_EQ(get_str_concepts(out.get(), 4, s.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Concept ID is out of bounds\n"));
  EXPECT_STREQ(out->buf, "kept");
  EXPECT_EQ(get_str_concepts(out.get(), 1, s.get()), 1);
  EXPECT_STREQ(out->buf, "City");

  tx_work_context* work = new_tx_work_context();
  write_concept_list_concepts(out.get(), s.get(), work);
  // The number after the name is not the level: City is stored with level 1 and prints 0. Knows,
  // the one name in relation_index, prints 1.
  EXPECT_STREQ(out->buf,
               "NB_CONCEPTS=4\nCONCEPT=Place:0\nCONCEPT=City:0\nCONCEPT=Person:0\n"
               "CONCEPT=Knows:1\n");
  set_own empty(new_concepts());
  write_concept_list_concepts(out.get(), empty.get(), work);
  EXPECT_STREQ(out->buf, "NB_CONCEPTS=0\n");
  // A null set empties the string, whereas an empty set still gives the count line.
  write_concept_list_concepts(out.get(), nullptr, work);
  EXPECT_EQ(out->length, 0u);
  free_tx_work_context(work, 0);
}

TEST(Concepts, SubtreeActivation) {
  recording_handler rec;
  set_own s(sample_set());
  concepts_context* ctx = new_concepts_context();
  activate_subtree_concepts(s.get(), ctx, "Place", 0);
  EXPECT_EQ(get_output_concepts_context(ctx, "Place"), 0);
  EXPECT_EQ(get_output_concepts_context(ctx, "City"), 0);
  // Person was never touched and lies outside the subtree, so its 1 is the default of a new
  // context.
  EXPECT_EQ(get_output_concepts_context(ctx, "Person"), 1);
  activate_subtree_concepts(s.get(), ctx, "Nowhere", 0);
  // An unknown name is ignored without a message, which must be checked before the version 5 set
  // below reports its error.
  EXPECT_EQ(rec.count(), 0u);

  // A set read from version 5 has no name index.
  set_own old(stream_bytes::read_back(bytes_of(s.get(), 20080812), read_concepts));
  ASSERT_NE(old, nullptr);
  // Asks for 1 because Place is already 0 in this context: had the refused call still changed the
  // switch, the check below would see it.
  activate_subtree_concepts(old.get(), ctx, "Place", 1);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "activate_subtree_concepts not supported for concepts binaries earlier "
                      "than version 6."));
  EXPECT_EQ(get_output_concepts_context(ctx, "Place"), 0);
  free_concepts_context(ctx, 0);
}

TEST(Concepts, SubtreeActivationEndsOnACycleOfChildren) {
  set_own s(sample_set());
  // Place -> City -> Place.
  s->children->values[1] = 0;
  concepts_context* ctx = new_concepts_context();
  // Starts at City, so Place can be reached only through the added link. The walk has to switch it
  // off and still stop when it meets City again.
  activate_subtree_concepts(s.get(), ctx, "City", 0);
  EXPECT_EQ(get_output_concepts_context(ctx, "City"), 0);
  EXPECT_EQ(get_output_concepts_context(ctx, "Place"), 0);
  free_concepts_context(ctx, 0);
}

TEST(Concepts, DamagedDataIsRefused) {
  recording_handler rec;
  set_own s(sample_set());
  const std::string b = bytes_of(s.get(), 0);
  // Every cut is refused.
  for (size_t cut = 0; cut < b.size(); cut += 3) {
    set_own r(stream_bytes::read_back(b.substr(0, cut), read_concepts));
    EXPECT_EQ(r, nullptr) << cut;
  }
  EXPECT_GT(rec.count(), 0u);
  // A name offset beyond the names, found at word 5 (after type, version,
  // cookie pair, marker, count, flag and the d_int's capacity).
  std::string bad = b;
  const uint32_t far = 1000;
  // Type, version, cookie pair, marker, count, flag and capacity fill words 0 to 7, so the first
  // stored offset is word 8, at byte 32. The names take 30 bytes, which puts 1000 well outside.
  std::memcpy(bad.data() + 4 * 8, &far, 4);
  rec.clear();
  EXPECT_EQ(stream_bytes::read_back(bad, read_concepts), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Bad concept set: inconsistent names\n"));
  // A wrong type and an unknown version.
  std::string wrong = b;
  const uint32_t eight = 8;
  // Starts again from the intact bytes and changes word 1 alone, the version, from 7 to 8. The
  // type stays valid.
  std::memcpy(wrong.data() + 4, &eight, 4);
  rec.clear();
  EXPECT_EQ(stream_bytes::read_back(wrong, read_concepts), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (8)\n"));
}

TEST(Concepts, CharacterMapReplacementReleasesTheOldMap) {
  set_own s(sample_set());
  chmap* first = new_chmap();
  chmap* second = new_chmap();
  // Without this hold the replacement would drop the last reference to the first map, and reading
  // its count afterwards would touch freed memory.
  ref_take(first->refcount);  // the test's own hold
  set_character_map_concepts(s.get(), first);
  // One reference is the test's and one the set's. Replacing the map gives back the set's, which
  // leaves 1.
  EXPECT_EQ(first->refcount, 2);
  set_character_map_concepts(s.get(), second);
  EXPECT_EQ(first->refcount, 1);
  // The second map is held by the set alone, so the test does not free it.
  EXPECT_EQ(s->tx_data_->character_map, second);
  free_chmap(first, 0);
}

TEST(Concepts, SaveAndLoad) {
  recording_handler rec;
  set_own s(sample_set());
  const std::string path = vizev_testing::temp_path("concepts_test.cs");
  ASSERT_EQ(save_concepts(path.c_str(), s.get()), 1);
  set_own r(load_concepts(path.c_str()));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(name(r.get(), 3), "Knows");
  std::remove(path.c_str());
  // The same path is used again after removal, so the load fails on a missing file and the message
  // can be compared with the path in it.
  EXPECT_EQ(load_concepts(path.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, path + ": cannot open file\n"));
}

}  // namespace
