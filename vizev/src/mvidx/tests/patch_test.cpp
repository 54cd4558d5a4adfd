// The companion files other tools write: the term patch, the document patch
// (with its check against the index and its deletion mask) and the document
// value table, read back from test-only writers of their layouts, and
// refused when truncated or altered.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mvdt/g_hash_long.h"
#include "mvdt/hash_long.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_image.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/mv_io.h"
#include "mvidx/mv_patch.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvstd/bin_io.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace mvidx_testing;

// ---- test-only writers of the three layouts ----

g_hash_long_own hash_of(const std::map<uint32_t, uint32_t>& pairs) {
  g_hash_long_own h(new_g_hash_long(16));
  // The map hands over its keys in ascending order, so equal sets of pairs are inserted in the
  // same order and give the same bytes, however the sample listed them.
  for (const auto& [k, v] : pairs) add_g_hash_long(h.get(), k, v);
  return h;
}

// A count word comes first, then the values; the count damaged in the term patch test is located
// by this shape.
void put_counted(FILE* f, const std::vector<uint32_t>& v) { mvidx_io::put_d_int_form(f, v); }

// `starts` maps a document to the index in `lists` where its run of terms begins, and MV_ABSENT
// closes the run. The vectors are written as they stand, so a test can make them disagree with the
// maps.
struct term_patch_text {
  uint32_t max_term = 0;
  std::map<uint32_t, uint32_t> terms, types, starts;
  std::vector<uint32_t> term_list, typed_docs, doc_list, lists;
};

// The statement order is the layout: each hash table or list follows the last with no tag or
// offset between them, so a reader finds a section only by having consumed those before it.
std::string term_patch_bytes(const term_patch_text& p) {
  return stream_bytes::written([&](FILE* f) {
    write_u32(f, p.max_term);
    write_g_hash_long(f, hash_of(p.terms).get());
    put_counted(f, p.term_list);
    write_g_hash_long(f, hash_of(p.types).get());
    put_counted(f, p.typed_docs);
    write_g_hash_long(f, hash_of(p.starts).get());
    put_counted(f, p.doc_list);
    put_counted(f, p.lists);
  });
}

// The default name area is a single NUL, which makes offset 0 a valid empty name. The area must
// not be empty, as the `no_names` case shows.
struct mip_text {
  uint32_t max_new_term = 0;
  std::vector<uint32_t> name_offsets;
  std::string names = std::string(1, '\0');
  std::map<uint32_t, uint32_t> changed, deleted_set;
  std::vector<uint32_t> changed_docs, lists, deleted_docs;
  uint32_t nb_index_docs = 0;
};

std::string mip_bytes(const mip_text& m) {
  return stream_bytes::written([&](FILE* f) {
    write_u32(f, m.max_new_term);
    put_counted(f, m.name_offsets);
    write_u32(f, static_cast<uint32_t>(m.names.size()));
    std::string area = m.names;
    // The number written ahead is the length of the names, but the area that follows takes four
    // times as many bytes, padded with zeros. The five bytes of the sample names give the count 5
    // and an area of 20 bytes, of which the reader keeps the first 5.
    area.resize(m.names.size() * 4, '\0');
    mvidx_io::put_bytes(f, area);
    write_g_hash_long(f, hash_of(m.changed).get());
    put_counted(f, m.changed_docs);
    put_counted(f, m.lists);
    write_g_hash_long(f, hash_of(m.deleted_set).get());
    put_counted(f, m.deleted_docs);
    write_u32(f, m.nb_index_docs);
  });
}

// One count serves both arrays, so `docs` and `values` must have the same length; entry i of one
// belongs to entry i of the other.
std::string fas_bytes(const std::vector<uint32_t>& docs, const std::vector<uint32_t>& values) {
  return stream_bytes::written([&](FILE* f) {
    write_u32(f, static_cast<uint32_t>(docs.size()));
    mvidx_io::put_words(f, docs);
    mvidx_io::put_words(f, values);
  });
}

// Every proper prefix of bytes is refused by read with message.
template <class Read>
void expect_prefixes_refused(const std::string& bytes, Read read, const char* message) {
  vizev_testing::recording_handler rec;
  // The cuts run from the empty file to one byte short of the whole, so they fall inside counts
  // and values as well as between sections. `read` must return true on success.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // Without the clear, the message of an earlier cut would satisfy the check for this one.
    rec.clear();
    FILE* f = stream_bytes::stream_of(bytes.substr(0, cut));
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(read(f)) << cut;
    fclose(f);
    EXPECT_TRUE(rec.saw(MV_ERROR, message)) << cut;
  }
}

term_patch_text sample_term_patch() {
  term_patch_text p;
  p.max_term = 41;
  p.terms = {{7, 1}, {41, 1}};
  p.term_list = {41, 7};
  p.types = {{2, 5}};
  p.typed_docs = {2};
  // Document 0 starts at `lists[0]` and reads 41, 7 up to MV_ABSENT; document 3 starts at
  // `lists[3]` and reads 7 up to the next MV_ABSENT.
  p.starts = {{0, 0}, {3, 3}};
  p.doc_list = {0, 3};
  p.lists = {41, 7, MV_ABSENT, 7, MV_ABSENT};
  return p;
}

TEST(TermPatchFile, ReadsWhatTheLayoutHolds) {
  const std::string bytes = term_patch_bytes(sample_term_patch());
  term_patch_own p(new_term_patch());
  FILE* f = stream_bytes::stream_of(bytes);
  ASSERT_EQ(read_term_patch(p.get(), f), 1);
  fclose(f);
  EXPECT_EQ(p->patch_max_term, 41u);
  EXPECT_EQ(p->term_list, (std::vector<uint32_t>{41, 7}));
  EXPECT_EQ(p->typed_docs, (std::vector<uint32_t>{2}));
  EXPECT_EQ(p->doc_list, (std::vector<uint32_t>{0, 3}));
  EXPECT_EQ(p->lists, (std::vector<uint32_t>{41, 7, MV_ABSENT, 7, MV_ABSENT}));
  EXPECT_EQ(find_g_hash_long(41, p->terms.get()), 1u);
  EXPECT_EQ(find_g_hash_long(8, p->terms.get()), MV_NONE);
  EXPECT_EQ(find_g_hash_long(2, p->types.get()), 5u);
  EXPECT_EQ(find_g_hash_long(3, p->starts.get()), 3u);

  // The reads go into the record that was already filled, so the check after them can tell whether
  // a failed read touched it.
  expect_prefixes_refused(
      bytes, [&](FILE* g) { return read_term_patch(p.get(), g) != 0; }, "Invalid term patch\n");
  // A refusal leaves the record as it was.
  EXPECT_EQ(p->lists.size(), 5u);
  // A count far beyond the data is refused before allocating.
  std::string bad = bytes;
  // The file ends with the count of `lists` and its five values, six words in all, so this is the
  // offset of that count. With the low byte stored first, setting byte 3 to 0x7f turns 5 into
  // 0x7f000005, over two thousand million values where five are present.
  const size_t last_count = bytes.size() - 4 * 6;
  bad[last_count + 3] = '\x7f';
  FILE* g = stream_bytes::stream_of(bad);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(read_term_patch(p.get(), g), 0);
  fclose(g);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid term patch\n"));
}

mip_text sample_mip() {
  mip_text m;
  m.max_new_term = 12;
  m.name_offsets = {0, 0, 1};
  // The explicit length is needed because the text starts with a NUL; built from the bare literal
  // the string would be empty. Offset 0 is then the empty name and offset 1 is "new".
  m.names = std::string("\0new\0", 5);
  m.changed = {{4, 0}};
  m.changed_docs = {4};
  m.lists = {2, 9, MV_ABSENT};
  m.deleted_set = {{1, 1}, {3, 1}};
  // The deleted documents are deliberately out of ascending order, and the reader must keep that
  // order. They hold the same documents as the keys of `deleted_set`.
  m.deleted_docs = {3, 1};
  m.nb_index_docs = 5;
  return m;
}

TEST(MipPatchFile, ReadsAndRefusesAlteredFiles) {
  const std::string bytes = mip_bytes(sample_mip());
  mip_patch_own m(new_mip_patch());
  FILE* f = stream_bytes::stream_of(bytes);
  ASSERT_EQ(read_mip_patch(m.get(), f), 1);
  fclose(f);
  EXPECT_EQ(m->max_new_term, 12u);
  EXPECT_EQ(m->name_offsets, (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(m->names, std::string("\0new\0", 5));
  // An offset can be used directly as a C string because each name in the area ends with its own
  // NUL.
  EXPECT_STREQ(m->names.c_str() + m->name_offsets[2], "new");
  EXPECT_EQ(m->changed_docs, (std::vector<uint32_t>{4}));
  EXPECT_EQ(m->lists, (std::vector<uint32_t>{2, 9, MV_ABSENT}));
  EXPECT_EQ(m->deleted_docs, (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(find_g_hash_long(4, m->changed.get()), 0u);
  EXPECT_EQ(find_g_hash_long(3, m->deleted_set.get()), 1u);
  EXPECT_EQ(m->nb_index_docs, 5u);

  expect_prefixes_refused(
      bytes, [&](FILE* g) { return read_mip_patch(m.get(), g) != 0; }, "Invalid mip patch\n");
  // Values that would index past the names or the document mask.
  mip_text name_past = sample_mip();
  // The names take 5 bytes, so offsets 0 to 4 are valid and 5 is the first one past the end.
  name_past.name_offsets[2] = 5;
  mip_text deleted_past = sample_mip();
  // With `nb_index_docs` at 5 the documents are 0 to 4, so 5 is the smallest number that must be
  // refused.
  deleted_past.deleted_docs = {5};
  mip_text changed_past = sample_mip();
  changed_past.changed_docs = {7};
  mip_text no_names = sample_mip();
  // The offsets are cleared too, so no offset points outside the area and the empty area alone
  // must cause the refusal.
  no_names.names.clear();
  no_names.name_offsets.clear();
  for (const mip_text& t : {name_past, deleted_past, changed_past, no_names}) {
    vizev_testing::recording_handler rec;
    FILE* g = stream_bytes::stream_of(mip_bytes(t));
    EXPECT_EQ(read_mip_patch(m.get(), g), 0);
    fclose(g);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid mip patch\n"));
  }
  EXPECT_EQ(m->nb_index_docs, 5u);  // unchanged by the refusals
}

TEST(MipPatchFile, LoaderChecksTheDocumentCountAndBuildsTheMask) {
  temp_folder dir;
  const std::string prefix = dir / "ix";
  mv_index_own x(new_mv_index());
  x->docs = new_idocs(5);
  // Five documents match `nb_index_docs` in the sample, which the loader compares with the index.
  for (int d = 0; d < 5; ++d) add_document_idocs(x->docs, "", MV_NONE);
  // No file: nothing attached, nothing raised.
  EXPECT_EQ(load_mip_mv_index(x.get(), prefix.c_str()), 1);
  EXPECT_FALSE(x->mip);

  ASSERT_TRUE(stream_bytes::write_file(prefix + ".mip", mip_bytes(sample_mip())));
  ASSERT_EQ(load_mip_mv_index(x.get(), prefix.c_str()), 1);
  ASSERT_TRUE(x->mip);
  // There is one byte per document, with 1 for the deleted documents 1 and 3, followed by ten zero
  // bytes. The lengths are given because the strings contain NULs.
  EXPECT_EQ(x->mip->deleted_map, std::string("\0\1\0\1\0", 5) + std::string(10, '\0'));

  // Another document count is an error for this load only.
  mip_text other = sample_mip();
  // All document numbers in the sample are also below 6, so the file reads as valid by itself and
  // only the comparison with the five documents of the index can fail.
  other.nb_index_docs = 6;
  ASSERT_TRUE(stream_bytes::write_file(prefix + ".mip", mip_bytes(other)));
  vizev_testing::recording_handler rec;
  // The patch of the earlier load is dropped first, so that finding none afterwards shows the
  // failed load attached nothing.
  x->mip.reset();
  EXPECT_EQ(load_mip_mv_index(x.get(), prefix.c_str()), 0);
  EXPECT_FALSE(x->mip);
  EXPECT_TRUE(rec.saw(MV_ERROR, "the patch and the index mismatch\n"));
}

TEST(IndexCompanions, LoadersAttachPatchAndValueTable) {
  temp_folder dir;
  const std::string prefix = dir / "ix";
  inverted inv;
  inv[0] = {{0, 2, 0, 0}, {2, 1, 0, 0}};
  inv[1] = {{1, 1, 0, 0}};
  mv_index_own x(new_mv_index());
  // With a width of 2 only the document and the count of each posting go into the index; the third
  // and fourth values are left out.
  fill_index(x.get(), inv, 2);
  x->docs = new_idocs(3);
  for (int d = 0; d < 3; ++d) add_document_idocs(x->docs, "", MV_NONE);
  ASSERT_EQ(save_index(prefix.c_str(), x.get()), 1);
  // The index is stored in both forms under one prefix, so that the two loaders below can run on
  // the same data and the same companion files.
  ASSERT_EQ(create_mmapfile_mv_index(x.get(), (prefix + ".sidx").c_str(), nullptr), 1);
  using loader = mv_index* (*)(const std::string&);
  // The loaders take different arguments; lambdas without captures convert to one function pointer
  // type, so a single loop body covers both.
  const loader loaders[] = {
      [](const std::string& p) { return load_mv_index(p.c_str()); },
      [](const std::string& p) { return load_sidx_mv_index(p.c_str(), nullptr); }};
  for (loader load : loaders) {
    // Without the files nothing is attached.
    {
      mv_index* y = load(prefix);
      ASSERT_NE(y, nullptr);
      EXPECT_FALSE(y->patch);
      EXPECT_FALSE(y->fas);
      // The release function has to match how the index was loaded, and `image_view` tells which
      // it was.
      if (y->image_view)
        free_mmap_mv_index(y);
      else
        free_mv_index(y, 0);
    }
    ASSERT_TRUE(stream_bytes::write_file(prefix + ".patch", term_patch_bytes(sample_term_patch())));
    ASSERT_TRUE(stream_bytes::write_file(prefix + ".fas", fas_bytes({2, 0}, {7, 8})));
    {
      mv_index* y = load(prefix);
      ASSERT_NE(y, nullptr);
      ASSERT_TRUE(y->patch);
      EXPECT_EQ(y->patch->patch_max_term, 41u);
      ASSERT_TRUE(y->fas);
      EXPECT_EQ(y->fas->fas_values, (std::vector<uint32_t>{7, 8}));
      if (y->image_view)
        free_mmap_mv_index(y);
      else
        free_mv_index(y, 0);
    }
    // A damaged companion refuses the load with the reader's message.
    for (const char* ext : {".patch", ".fas"}) {
      const std::string path = prefix + ext;
      const std::string good = ext == std::string(".patch") ? term_patch_bytes(sample_term_patch())
                                                            : fas_bytes({2, 0}, {7, 8});
      // Dropping two bytes leaves the last word half present, so the damage shows only at the very
      // end of the file.
      ASSERT_TRUE(stream_bytes::write_file(path, good.substr(0, good.size() - 2)));
      vizev_testing::recording_handler rec;
      EXPECT_EQ(load(prefix), nullptr) << ext;
      EXPECT_TRUE(rec.saw(MV_ERROR, ext == std::string(".patch")
                                        ? "Invalid term patch\n"
                                        : "Invalid document value table\n"))
          << ext;
      // The good file is put back before the next one is damaged; otherwise the broken patch could
      // still refuse the load when the value table is under test.
      ASSERT_TRUE(stream_bytes::write_file(path, good));
    }
    // Both files are removed so that the next loader also starts its first check without
    // companions.
    std::remove((prefix + ".patch").c_str());
    std::remove((prefix + ".fas").c_str());
  }
}

TEST(FasFile, ReadsRunsAgainstAReferenceAndRefusesTruncation) {
  const std::vector<uint32_t> docs = {4, 4, 9, 2, 4, 4, 7};
  const std::vector<uint32_t> values = {10, 11, 12, 13, 14, 15, 16};
  const std::string bytes = fas_bytes(docs, values);
  FILE* f = stream_bytes::stream_of(bytes);
  fas_table_own t(read_fas_table(f));
  fclose(f);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->fas_docs, docs);
  EXPECT_EQ(t->fas_values, values);
  // Reference: the start of each run, a later run of a document winning.
  std::map<uint32_t, uint32_t> first;
  // Document 4 has runs starting at 0 and 4, and the assignment overwrites 0 with 4. The result is
  // 4 to 4, 9 to 2, 2 to 3 and 7 to 6.
  for (size_t i = 0; i < docs.size(); ++i)
    if (i == 0 || docs[i] != docs[i - 1]) first[docs[i]] = static_cast<uint32_t>(i);
  for (const auto& [d, i] : first) EXPECT_EQ(find_hash_long(d, t->fas_first), i) << d;
  EXPECT_EQ(find_hash_long(5, t->fas_first), MV_NONE);

  expect_prefixes_refused(
      bytes,
      [](FILE* g) {
        // The owner releases the table if a cut file is accepted by mistake, so a failing check
        // does not also leak.
        fas_table_own r(read_fas_table(g));
        return r != nullptr;
      },
      "Invalid document value table\n");
  // A table with a count of zero is valid and gives an empty table, not null, unlike the file of
  // zero bytes refused among the prefixes above.
  FILE* e = stream_bytes::stream_of(fas_bytes({}, {}));
  fas_table_own empty(read_fas_table(e));
  fclose(e);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->fas_docs.empty());

  temp_folder dir;
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_fas_table((dir / "none.fas").c_str()), nullptr);
  // A missing file gives null just as a damaged one does, but without a message; this count is
  // what separates the two cases.
  EXPECT_EQ(rec.count(), 0u);
  ASSERT_TRUE(stream_bytes::write_file(dir / "ix.fas", bytes));
  fas_table_own loaded(load_fas_table((dir / "ix.fas").c_str()));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->fas_values, values);
}

// The writer gives the test writer's bytes; values of a document; the
// merge of changes into a table; external ids remapped to document numbers
// (the auxiliary index's after the index's).
TEST(DocumentValueTable, WriteMergeAndRemap) {
  const std::vector<uint32_t> docs = {2, 2, 5, 9}, values = {7, 8, 1, 4};
  FILE* in = stream_bytes::stream_of(fas_bytes(docs, values));
  fas_table_own t(read_fas_table(in));
  fclose_file(in);
  ASSERT_TRUE(t);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_fas_table(f, t.get()), 1); }),
            fas_bytes(docs, values));
  std::vector<uint32_t> got;
  EXPECT_EQ(fas_values_of_doc(&got, 2, t.get()), 2u);
  EXPECT_EQ(got, (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(fas_values_of_doc(&got, 3, t.get()), 0u);
  const uint32_t wanted[] = {3, 8};
  // One match is enough: document 2 has 7 and 8, and 8 is wanted although 3 is not found. Document
  // 5 has only the value 1, so it fails.
  EXPECT_EQ(fas_doc_has_value(2, 2, wanted, t.get()), 1);
  EXPECT_EQ(fas_doc_has_value(5, 2, wanted, t.get()), 0);
  // An empty list of wanted values is met even with no table at all, while a list that is not
  // empty cannot be met without one.
  EXPECT_EQ(fas_doc_has_value(5, 0, wanted, nullptr), 1);
  EXPECT_EQ(fas_doc_has_value(5, 2, wanted, nullptr), 0);

  // The three change arrays run in parallel, and a flag of 1 adds the pair while 0 removes it. The
  // results fit removals being taken from the existing table and one entry then going in per
  // addition, whatever the order of the changes: (5, 1) with both flags loses its old entry and
  // gains one, so it stays once.
  struct merge_case {
    const char* name;
    bool with_existing;
    std::vector<uint32_t> docs, values, flags;
    std::vector<std::pair<uint32_t, uint32_t>> want;
  };
  const std::vector<merge_case> cases = {
      {"add and remove of a new pair keep it",
       true,
       {3, 3},
       {6, 6},
       {1, 0},
       {{2, 7}, {2, 8}, {3, 6}, {5, 1}, {9, 4}}},
      {"remove then add of a present pair keep it",
       true,
       {5, 5},
       {1, 1},
       {0, 1},
       {{2, 7}, {2, 8}, {5, 1}, {9, 4}}},
      {"add then remove of a present pair keep it",
       true,
       {5, 5},
       {1, 1},
       {1, 0},
       {{2, 7}, {2, 8}, {5, 1}, {9, 4}}},
      {"a removal", true, {2}, {7}, {0}, {{2, 8}, {5, 1}, {9, 4}}},
      {"two adds give two entries",
       true,
       {10, 10, 0},
       {1, 1, 3},
       {1, 1, 1},
       {{0, 3}, {2, 7}, {2, 8}, {5, 1}, {9, 4}, {10, 1}, {10, 1}}},
      {"an empty change is dropped",
       true,
       {MV_NONE},
       {MV_NONE},
       {1},
       {{2, 7}, {2, 8}, {5, 1}, {9, 4}}},
      {"no existing table: the additions",
       false,
       {4, 1, 4},
       {2, 9, 1},
       {1, 1, 0},
       {{1, 9}, {4, 2}}},
  };
  for (const merge_case& c : cases) {
    SCOPED_TRACE(c.name);
    fas_table_own out(new_fas_table());
    // The same `t` is the existing table of several cases, and their expected pairs all start from
    // its four entries, so the merge must leave its input unchanged.
    ASSERT_EQ(
        merge_fas_changes(out.get(), c.with_existing ? t.get() : nullptr, c.docs.data(),
                          c.values.data(), c.flags.data(), static_cast<uint32_t>(c.docs.size())),
        1);
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (size_t i = 0; i < out->fas_docs.size(); ++i)
      entries.push_back({out->fas_docs[i], out->fas_values[i]});
    EXPECT_EQ(entries, c.want);
    for (size_t i = 0; i < entries.size(); ++i)
      if (i == 0 || entries[i].first != entries[i - 1].first) {
        // The lookup must give the first entry of each document. When 10 is added twice its
        // entries are at 5 and 6, and the lookup has to return 5.
        EXPECT_EQ(find_hash_long(entries[i].first, out->fas_first), i);
      }
  }

  // External ids 100.. in the index, 200.. in its auxiliary index.
  mv_index_own x(new_mv_index()), aux(new_mv_index());
  // Both indexes number their documents 0 to 3, so only the external ids tell them apart: 202 is
  // document 2 of the auxiliary index.
  for (auto [ix, base] : {std::pair{x.get(), 100u}, std::pair{aux.get(), 200u}}) {
    ix->docs = new_idocs(4);
    ix->docs->id_table = new_g_hash_long(10);
    for (uint32_t d = 0; d < 4; ++d) {
      add_document_idocs(ix->docs, nullptr, MV_NONE);
      add_g_hash_long(ix->docs->id_table, base + d, d);
    }
  }
  set_aux_mv_index(x.get(), aux.get());
  EXPECT_EQ(find_extern_doc(202, x.get()), 2u);
  // The global number adds the four documents of the main index, 4 + 2 = 6, while the plain lookup
  // above gives the number within the index that holds the document.
  EXPECT_EQ(find_extern_doc_global(202, x.get()), 6u);
  EXPECT_EQ(find_extern_doc_global(101, x.get()), 1u);
  EXPECT_EQ(find_extern_doc_global(300, x.get()), MV_NONE);
  x->fas.reset(new_fas_table());
  // The entries are set directly and nothing is put in `fas_first`, so the lookups by new number
  // below depend on what the remap leaves there. 101 becomes 1 and 203 becomes 4 + 3 = 7.
  x->fas->fas_docs = {101, 101, 203};
  x->fas->fas_values = {5, 6, 7};
  remap_fas_table(x.get());
  EXPECT_EQ(x->fas->fas_docs, (std::vector<uint32_t>{1, 1, 7}));
  EXPECT_EQ(fas_values_of_doc(&got, 1, x->fas.get()), 2u);
  EXPECT_EQ(fas_values_of_doc(&got, 7, x->fas.get()), 1u);
  // Before the last call `got` held the two values of document 1, so a single 7 shows that the
  // call replaces the contents and does not append.
  EXPECT_EQ(got, std::vector<uint32_t>{7});
}

}  // namespace
