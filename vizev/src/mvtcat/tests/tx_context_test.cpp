// The matcher's option block: defaults, the file form (round trip, refusal
// of damaged data), the pattern-relations file and the selection.
#include "mvtcat/tx/tx_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvtcat/tx/tx_data.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

using vizev_testing::recording_handler;

// Deleter with owner 0, used both for new contexts, whose count is 0, and for ones read back,
// whose count is 1.
struct context_free {
  void operator()(tx_context* c) const { free_tx_context(c, 0); }
};
using context_own = std::unique_ptr<tx_context, context_free>;

// Pattern data with three named patterns: Loc 0, Per 1, Org_x 2.
struct three_patterns {
  tx_data* d = new_tx_data();
  three_patterns() {
    // The pattern count is set by hand next to the name table and must agree with it: it gives the
    // relations table its 3 x 3 = 9 entries.
    d->nb_patterns = 3;
    d->pattern_ids = new_hash_string(17, 0);
    add_hash_string(d->pattern_ids, "Loc", 0);
    add_hash_string(d->pattern_ids, "Per", 1);
    add_hash_string(d->pattern_ids, "Org_x", 2);
  }
  ~three_patterns() { free_tx_data(d, 0); }
};

// The stored form as a string, so that one comparison covers all the stored fields at once.
std::string bytes_of(const tx_context* c) {
  return stream_bytes::written([&](FILE* f) { write_tx_context(f, c); });
}

TEST(TxContext, DefaultsAndRoundTrip) {
  context_own c(new_tx_context());
  EXPECT_EQ(c->refcount, 0);
  EXPECT_EQ(c->resolve_overlaps, 1);
  EXPECT_EQ(c->merge_mode, 1);
  EXPECT_EQ(c->encoding, 3);
  EXPECT_EQ(c->fold_case, 0);
  const std::string plain = bytes_of(c.get());
  // Two header words, seven words, no relations, eleven and three words.
  EXPECT_EQ(plain.size(), 4u * (2 + 7 + 11 + 3));
  three_patterns p;
  // The values set from here on differ from the defaults, so a field lost in the file form would
  // come back visibly wrong.
  set_fold_case_tx_context(c.get(), 1);
  set_record_tags_tx_context(c.get(), 1);
  set_option_e_tx_context(c.get());
  c->merge_mode = 2;
  // Selected only to show below that the selection does not travel with the file form.
  select_pattern_tx_context(c.get(), "Per", p.d);
  vizev_testing::temp_dir tmp{"tx_context"};
  ASSERT_TRUE(tmp.ok());
  const char* dir = tmp.dir().c_str();
  const std::string path = std::string(dir) + "/rel.txt";
  stream_bytes::write_file(path, "Loc ~ Per\nPer << Org_x\nLoc > Nobody\nno operator here\n");
  // The unknown name "Nobody" and the line without an operator do not make the load fail.
  ASSERT_EQ(load_relations_tx_context(c.get(), path.c_str(), p.d), 1);
  std::remove(path.c_str());
  rmdir(dir);
  const std::string bytes = bytes_of(c.get());
  context_own back(stream_bytes::read_back(bytes, read_tx_context));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->refcount, 1);
  EXPECT_EQ(back->has_selection, 0);  // not stored
  EXPECT_EQ(back->selected, nullptr);
  // Equal bytes although only the first context has a selection.
  EXPECT_EQ(bytes_of(back.get()), bytes);
  EXPECT_EQ(back->fold_case, 1);
  EXPECT_EQ(back->merge_mode, 2);
  EXPECT_EQ(back->option_e, 1);
  ASSERT_EQ(back->relations_size, 9u);
  EXPECT_EQ(back->has_relations, 1);
}

TEST(TxContext, RelationsAreMirrored) {
  three_patterns p;
  context_own c(new_tx_context());
  vizev_testing::temp_dir tmp{"tx_context"};
  ASSERT_TRUE(tmp.ok());
  const char* dir = tmp.dir().c_str();
  const std::string path = std::string(dir) + "/rel.txt";
  stream_bytes::write_file(path,
                           "Loc ~ Per\nPer << Org_x\nOrg_x < Loc\nLoc > Nobody\nLoc Per\n"
                           "Per >> Loc\n");  // overwrites the first line's entries
  ASSERT_EQ(load_relations_tx_context(c.get(), path.c_str(), p.d), 1);
  std::remove(path.c_str());
  rmdir(dir);
  // Entry r[a * 3 + b] tells how pattern a stands to pattern b, and each line of the file fills it
  // together with its mirror r[b * 3 + a].
  const int32_t* r = c->relations;
  // The last line, "Per >> Loc", wins over "Loc ~ Per": r[3] becomes much-after and its mirror
  // r[1] much-before.
  EXPECT_EQ(r[1 * 3 + 0], TX_RELATION_MUCH_AFTER);
  EXPECT_EQ(r[0 * 3 + 1], TX_RELATION_MUCH_BEFORE);
  EXPECT_EQ(r[1 * 3 + 2], TX_RELATION_MUCH_BEFORE);
  EXPECT_EQ(r[2 * 3 + 1], TX_RELATION_MUCH_AFTER);
  EXPECT_EQ(r[2 * 3 + 0], TX_RELATION_BEFORE);
  EXPECT_EQ(r[0 * 3 + 2], TX_RELATION_AFTER);
  // No line relates a pattern to itself, so the diagonal stays 0.
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(c->has_relations, 1);
  recording_handler h;
  EXPECT_EQ(load_relations_tx_context(c.get(), "/nonexistent/rel", p.d), 0);
  EXPECT_TRUE(h.saw(MV_ERROR, "Can't open file /nonexistent/rel\n"));
}

TEST(TxContext, SelectionAndPriorities) {
  // Declared before the contexts, so it is destroyed after them.
  three_patterns p;
  context_own c(new_tx_context());
  // An unknown name returns MV_NONE but still leaves a selection array, with all three flags 0.
  EXPECT_EQ(select_pattern_tx_context(c.get(), "Nobody", p.d), MV_NONE);
  EXPECT_EQ(c->has_selection, 1);  // switched on all the same
  EXPECT_EQ(c->selected[0] + c->selected[1] + c->selected[2], 0);
  EXPECT_EQ(select_pattern_tx_context(c.get(), "Org_x", p.d), 2u);
  EXPECT_EQ(c->selected[2], 1);
  context_own copy(copy_tx_context(c.get()));
  EXPECT_EQ(copy->selected[2], 1);
  // The copy must have an array of its own, or a later selection in one context would change the
  // other.
  EXPECT_NE(copy->selected, c->selected);
  // A priority vector is no relations table: the context made from pattern
  // data with priorities does not switch relations on.
  p.d->has_priorities = 1;
  // Three priorities of 4 bytes each, one per pattern.
  p.d->priorities = static_cast<uint32_t*>(mem_calloc(12));
  context_own from(new_tx_context_from_tx_data(p.d));
  EXPECT_EQ(from->has_relations, 0);
  EXPECT_EQ(from->relations, nullptr);
}

TEST(TxContext, RefusesDamagedData) {
  context_own c(new_tx_context());
  c->relations_size = 4;
  // The array must hold relations_size entries: 4 of 4 bytes are 16.
  c->relations = static_cast<int32_t*>(mem_calloc(16));
  c->has_relations = 1;
  const std::string bytes = bytes_of(c.get());
  recording_handler h;
  // Every shorter length is tried, from no bytes at all through cuts inside a word and inside the
  // relations.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_EQ(stream_bytes::read_back(bytes.substr(0, n), read_tx_context), nullptr) << n;
  std::string huge = bytes;
  // Word 8 is the last of the seven words after the two header words. Its low byte goes from 4 to
  // 255, which would need 1020 bytes of relations.
  huge[4 * 8] = '\xff';  // relations_size far beyond the bytes left
  EXPECT_EQ(stream_bytes::read_back(huge, read_tx_context), nullptr);
  std::string version = bytes;
  // Byte 4 is the low byte of the second header word, the version.
  version[4] = 2;
  // Drops what the refused reads above may have recorded, so the message found below comes from
  // this read.
  h.clear();
  EXPECT_EQ(stream_bytes::read_back(version, read_tx_context), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Unknown version (2)\n"));
  h.clear();
  // The first word is 0x01010101, which is 16843009. The second is no known version either, so the
  // message also shows that the type is checked first.
  EXPECT_EQ(stream_bytes::read_back(std::string(8, '\1'), read_tx_context), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Incorrect file type (16843009)\n"));
}

}  // namespace
