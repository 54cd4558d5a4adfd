// Changing a built index: compaction and reversal (against the postings
// renumbered by hand, through a save and reload), term patches, bit fields
// and ".modif", document patches with union and mirror, field updates and
// document-term files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/g_hash_long.h"
#include "mvfs/alp_dic_d143.h"
#include "mvidx/catalog.h"
#include "mvidx/collection_context.h"
#include "mvidx/doc_reader.h"
#include "mvidx/mv_compact.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_check.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/mv_maintenance.h"
#include "mvidx/mv_patch.h"
#include "mvidx/mv_rewrite.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvltk/xml_filter.h"
#include "mvstd/base.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace mvidx_testing;

// A catalog of 50 small text files in a folder of its own, with external ids and groups set by
// hand. Members are destroyed in reverse order of declaration, so the folder is still there when
// the index is released.
struct cataloged {
  temp_folder dir;
  tokenizer_o* tk = wrap_charset_tkize(new_charset_table(default_class_text_mv_index()));
  mv_index_own index;
  cataloged() {
    // The source built below is freed inside this constructor. The extra reference keeps the
    // tokenizer valid until the destructor gives it back.
    incref_tokenizer_o(tk);  // the test's own reference
    std::vector<std::string> paths;
    for (int d = 0; d < 50; ++d) {
      std::string text;
      // Document d has 3 + d % 7 words drawn from w0 .. w22, so terms recur across documents.
      // Document 0 is "w0 w1 w4", and document 1 has the four words w7 w8 w11 w16.
      for (int k = 0; k < 3 + d % 7; ++k) text += "w" + std::to_string((d * 7 + k * k) % 23) + " ";
      paths.push_back(dir / ("d" + std::to_string(d)));
      // The stream is a temporary, closed at the end of the statement, so the text is on disk
      // before the source reads it.
      std::ofstream(paths.back()) << text;
    }
    doc_source* s = new_file_list_doc_source(paths, tk);
    index.reset(catalog_source(s, nullptr, 0));
    free_doc_source(s, 0);
    idocs* t = index->docs;
    // External ids are kept both ways, number to id in the vector and id to number in the hash
    // table. The two must agree, so one loop fills both: document 3 has id 1003, and 1003 finds 3.
    t->has_extern_ids = 1;
    t->extern_long_id.clear();
    t->id_table = new_g_hash_long(100);
    for (uint32_t d = 0; d < t->nb_docs; ++d) {
      t->extern_long_id.push_back(1000 + d);
      add_g_hash_long(t->id_table, 1000 + d, d);
    }
    t->doc_groups.assign(t->nb_docs, 0);
    // Three neighbours share a group: documents 0 .. 2 are in group 0, and 48 and 49 are in group
    // 16.
    for (uint32_t d = 0; d < t->nb_docs; ++d) t->doc_groups.mut(d) = d / 3;
  }
  ~cataloged() {
    // Released here rather than by the member's own destructor, which would run after this body
    // and so after the tokenizer reference is gone.
    index.reset();
    free_tokenizer_o(tk, 0);
  }
};

// Each term up to and including max_term gets an entry, even when it has no postings, because
// out[t] creates the key. Two such maps can thus be compared term by term, and a lookup with at()
// fails only when the term range itself has shrunk.
std::map<uint32_t, std::vector<wide_posting>> all_postings(const mv_index* x) {
  std::map<uint32_t, std::vector<wide_posting>> out;
  for (uint32_t t = 0; t <= x->max_term; ++t) current_postings(&out[t], x, t);
  return out;
}

TEST(Compaction, ReloadFindsEveryKeptIdAtItsNewNumber) {
  cataloged c;
  mv_index* x = c.index.get();
  // Postings and document strings are copied before anything is removed, as the compaction works
  // on this same index.
  const auto before = all_postings(x);
  std::vector<std::string> strings(50);
  for (uint32_t d = 0; d < 50; ++d) get_doc_string(&strings[d], x, d);
  const std::string list = c.dir / "remove";
  // Ids 1003, 1017 and 1040 are documents 3, 17 and 40. One line ends in CR LF and must still
  // count, and 999 belongs to no document. With document 9 deleted by number below, 46 of the 50
  // remain.
  std::ofstream(list) << "1003\n1017\n1040\r\n999\n";
  remove_docs_by_number_mv_index(x, nullptr, list.c_str(), nullptr);
  delete_doc_mv_index(x, 9);
  const std::string prefix = c.dir / "idx";
  ASSERT_EQ(compact_mv_index(x, prefix.c_str()), 1);
  ASSERT_EQ(save_index(prefix.c_str(), x), 1);
  mv_index_own back(load_mv_index(prefix.c_str()));
  ASSERT_TRUE(back);
  ASSERT_EQ(nb_docs_mv_index(back.get()), 46u);
  // Old number -> new number, by hand.
  std::map<uint32_t, uint32_t> renum;
  // A kept document moves down by the count of removed ones before it: 4 becomes 3, 10 becomes 8,
  // 18 becomes 15, 41 becomes 37 and 49 becomes 45.
  for (uint32_t d = 0, k = 0; d < 50; ++d)
    if (d != 3 && d != 9 && d != 17 && d != 40) renum[d] = k++;
  for (auto [old, now] : renum) {
    EXPECT_EQ(find_g_hash_long(1000 + old, back->docs->id_table), now);
    std::string s;
    get_doc_string(&s, back.get(), now);
    EXPECT_EQ(s, strings[old]);
    // The group number travels with the document and is not worked out again: old document 18 is
    // now 15 and stays in group 6, where 15 / 3 would give 5.
    EXPECT_EQ(back->docs->doc_groups[now], old / 3);
  }
  for (uint32_t gone : {3u, 9u, 17u, 40u})
    EXPECT_EQ(find_g_hash_long(1000 + gone, back->docs->id_table), MV_NONE);
  const auto after = all_postings(back.get());
  for (auto& [t, list0] : before) {
    // The expected list drops the postings of removed documents and changes just the document
    // number, p[0], of the others. Renumbering keeps the order of documents, so no sorting is
    // needed. A term that has lost all its documents must still be there, with an empty list.
    std::vector<wide_posting> want;
    for (wide_posting p : list0)
      if (renum.count(p[0])) {
        p[0] = renum[p[0]];
        want.push_back(p);
      }
    EXPECT_EQ(after.at(t), want) << t;
  }
  // These are the two progress lines of the check. Comparing the whole output makes the test fail
  // on any further line it prints.
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { check_mv_index_to(f, back.get()); }),
            "checking tdpos\nchecking ld\n");
}

// Documents named by path: read by their format's reader, numbered by the
// configuration's function (here the "num" line of the info text).
TEST(Compaction, RemovalByReaderDeletesTheNumberedDocuments) {
  cataloged c;
  mv_index* x = c.index.get();
  collection_context_own cc(parse_config_collection_context("std:body:p\ninfo:num\n"));
  xml_filter* filter = xml_filter_new();
  set_formats_collection_context({"XML"}, {"xml"}, filter, cc.get());
  // The unary plus turns the captureless lambda into a plain function pointer.
  set_docnum_function_collection_context(
      cc.get(), +[](doc_reader* r, void*) { return info_number_doc_reader(r, "num"); });
  std::ofstream(c.dir / "a.xml") << "<doc><num>1003</num><p>x</p></doc>";
  std::ofstream(c.dir / "b.xml") << "<doc><num>1017</num><p>y</p></doc>";
  // This file carries 1020, but the xml extension is the one given a format above, so document 20
  // must stay.
  std::ofstream(c.dir / "c.txt") << "<doc><num>1020</num></doc>";
  const std::string list = c.dir / "by_reader";
  // The path with no file stands before b.xml, which shows that a document that can't be read does
  // not end the run: 1017 is still removed.
  std::ofstream(list) << (c.dir / "a.xml") << "\n"
                      << (c.dir / "c.txt") << "\n"
                      << (c.dir / "missing.xml") << "\n"
                      << (c.dir / "b.xml") << "\n";
  remove_docs_by_reader_mv_index(x, nullptr, list.c_str(), cc.get());
  std::vector<uint32_t> deleted;
  // The size is tested first because the vector of deletion marks may be shorter than the number
  // of documents. A document past its end counts as not deleted.
  for (uint32_t d = 0; d < 50; ++d)
    if (d < x->docs->deleted.size() && x->docs->deleted[d]) deleted.push_back(d);
  EXPECT_EQ(deleted, (std::vector<uint32_t>{3, 17}));
  xml_filter_free(filter);
}

// With 50 documents a reversal sends d to 49 - d, and a second one sends it back, so the state
// saved before the first call is what must be found after the second.
TEST(Compaction, ReversalTwiceIsTheIdentity) {
  cataloged c;
  mv_index* x = c.index.get();
  // One row of one byte per document, holding a single field of 8 bits. The mark on row 1 shows
  // whether rows move with their documents: it must be at 48 after one reversal and at 1 after
  // two.
  x->docs->bit_rows = std::string(50, '\0');
  x->docs->row_bytes = 1;
  x->docs->field_widths = {8};
  x->docs->bit_rows[1] = 'x';
  const auto before = all_postings(x);
  // A copy, since the reversals change the index in place and the array is compared at the end.
  const std::vector<uint32_t> lastdoc(x->lastdoc.begin(), x->lastdoc.end());
  const std::string prefix = c.dir / "rev";
  ASSERT_EQ(reverse_docs_mv_index(x, prefix.c_str()), 1);
  EXPECT_EQ(x->docs->bit_rows[48], 'x');
  EXPECT_EQ(find_g_hash_long(1000, x->docs->id_table), 49u);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { check_mv_index_to(f, x); }),
            "checking tdpos\nchecking ld\n");
  ASSERT_EQ(reverse_docs_mv_index(x, prefix.c_str()), 1);
  EXPECT_EQ(all_postings(x), before);
  EXPECT_EQ(x->lastdoc, lastdoc);
  EXPECT_EQ(x->docs->bit_rows[1], 'x');
  for (uint32_t d = 0; d < 50; ++d) EXPECT_EQ(x->docs->extern_long_id[d], 1000 + d);
  // w0 is the first word of document 0, so the lookup finds a term and at least one group holds
  // it.
  EXPECT_NE(x->group_counts[find_alph_o(x->alphabet, "w0")], 0u);
}

// A small index: four documents with URLs, external ids 100.., two bit
// fields (widths 3 and 5), term lists, an alphabet of three terms.
mv_index* small_index() {
  mv_index* x = new_mv_index();
  x->docs = new_idocs(4);
  for (const char* u : {"url=a", "url=b", "url=a", "url=c"})
    add_document_idocs(x->docs, u, MV_NONE);
  idocs* t = x->docs;
  t->has_extern_ids = 1;
  t->extern_long_id = {100, 101, 102, 103};
  t->id_table = new_g_hash_long(10);
  for (uint32_t d = 0; d < 4; ++d) add_g_hash_long(t->id_table, 100 + d, d);
  // The widths add up to 8 bits, which is why a row takes one byte. Field 0 has bits 0 .. 2 and
  // field 1 has bits 3 .. 7.
  t->field_widths = {3, 5};
  t->row_bytes = 1;
  t->bit_rows = std::string(4, '\0');
  t->bol_doc = {0, 1, 2, 3};
  t->list_starts = {0, 2, 3, 5};
  t->doc_terms = {1, 2, MV_NONE, MV_NONE, 0, MV_NONE};
  // A list runs from its start to the next MV_NONE. Document 0 has {1, 2} from 0, document 1 is
  // empty at 3, document 2 has {0} from 4, and document 3 is empty at 6.
  t->list_starts = {0, 3, 4, 6};
  t->doc_terms = {1, 2, MV_NONE, MV_NONE, 0, MV_NONE, MV_NONE};
  x->alphabet = new_string_alph_o(100);
  x->alphabet->refcount = 1;
  for (const char* w : {"zero", "one", "two"}) find_or_add_alph_o(x->alphabet, w);
  inverted inv;
  inv[0] = {{0, 1, 0, 0}, {2, 1, 0, 0}};
  inv[1] = {{1, 2, 0, 0}};
  inv[2] = {{3, 1, 0, 0}};
  // A term with an entry but no postings, so the tests also meet an empty list.
  inv[3] = {};
  fill_index(x, inv, 2);
  return x;
}

// Follows the list from its start to the MV_NONE that closes it. The size test also ends a list
// that runs to the end of the array without one.
std::vector<uint32_t> list_of(const mv_index* x, uint32_t d) {
  std::vector<uint32_t> out;
  for (size_t k = x->docs->list_starts[d];
       k < x->docs->doc_terms.size() && x->docs->doc_terms[k] != MV_NONE; ++k)
    out.push_back(x->docs->doc_terms[k]);
  return out;
}

// The stream is rewound so that the reader starts at the first byte. The caller closes it, and the
// temporary file goes with it.
FILE* text_stream(const std::string& s) {
  FILE* f = std::tmpfile();
  std::fputs(s.c_str(), f);
  std::rewind(f);
  return f;
}

TEST(TermPatch, LaterGroupWinsAndTheWrittenPatchAppliesAlike) {
  mv_index_own x(small_index());
  term_patch_own p(new_term_patch());
  // Document 1 has two groups, (7, 5) and then (6), because the line for document 0 stands between
  // them. Lines for the same document that follow each other form one group.
  FILE* terms = text_stream("101,7\n101,5\n100,4\n101,6\n");
  FILE* types = text_stream("102,9\n");
  ASSERT_EQ(add_terms_term_patch(p.get(), terms, x.get()), 1);
  ASSERT_EQ(add_types_term_patch(p.get(), types, x.get()), 1);
  std::fclose(terms);
  std::fclose(types);
  // The patch is written before it is applied, and the copy read back goes to a second, equal
  // index. Comparing the two indexes at the end shows that the file form loses nothing.
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_term_patch(f, p.get()); });
  term_patch_own back(new_term_patch());
  FILE* in = stream_bytes::stream_of(bytes);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(read_term_patch(back.get(), in), 1);
  std::fclose(in);
  mv_index_own y(small_index());
  ASSERT_EQ(apply_term_patch(x.get(), p.get()), 1);
  ASSERT_EQ(apply_term_patch(y.get(), back.get()), 1);
  // Document 1's later group (6) replaces its first (7, 5).
  EXPECT_EQ(list_of(x.get(), 1), (std::vector<uint32_t>{6}));
  // The list already there is kept and the patch adds to it: {1, 2} gains 4.
  EXPECT_EQ(list_of(x.get(), 0), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(x->docs->doc_types[2], 9);
  // Term 7 stands only in the group that was replaced, yet it still raises max_term. The arrays by
  // term must reach it, with no documents and no positions, or a loop up to max_term would read
  // past their end.
  EXPECT_EQ(x->max_term, 7u);
  EXPECT_EQ(x->ft[7], 0u);
  EXPECT_EQ(x->tdpos[7], MV_NONE);
  EXPECT_EQ(x->lastdoc[7], MV_NONE);
  EXPECT_EQ(x->docs->term_flags[6], 1);
  EXPECT_TRUE(equal_idocs(x->docs, y->docs));

  // A type above 255 stops the application, unchanged.
  vizev_testing::recording_handler rec;
  term_patch_own bad(new_term_patch());
  FILE* t256 = text_stream("100,256\n");
  // The type is accepted here and refused when the patch is applied. An unknown document id, tried
  // further down, is refused while the patch is being built.
  add_types_term_patch(bad.get(), t256, x.get());
  std::fclose(t256);
  EXPECT_EQ(apply_term_patch(x.get(), bad.get()), 0);
  EXPECT_EQ(rec.last().message, "wrong type in applying patch to index doc=0\n");
  FILE* unknown = text_stream("555,1\n");
  EXPECT_EQ(add_terms_term_patch(bad.get(), unknown, x.get()), 0);
  std::fclose(unknown);
  EXPECT_EQ(rec.last().message, "unknow doc id in the patch\n");
}

TEST(BitFields, ModifSetsAndClearsMostSignificantFirst) {
  mv_index_own x(small_index());
  mv_index* aux = small_index();
  aux->docs->extern_long_id = {200, 201, 202, 203};
  // The id table still maps 100 .. 103, so it is replaced to match the new ids. These must differ
  // from those of the main index for an id to tell which of the two it belongs to.
  free_g_hash_long(aux->docs->id_table, 0);
  aux->docs->id_table = new_g_hash_long(10);
  for (uint32_t d = 0; d < 4; ++d) add_g_hash_long(aux->docs->id_table, 200 + d, d);
  set_aux_mv_index(x.get(), aux);
  // Gives up the test's own reference. The main index holds one too, which is why x->aux can be
  // read below.
  free_mv_index(aux, 0);
  FILE* m = text_stream(
      "101\t1\t2\t1\n# comment\n 102\t0\t0\t1\n103\t0\t0\t1\n103\t0\t0\t0\n202\t0\t1\t5\n");
  read_modif(x.get(), m);
  std::fclose(m);
  // Field 1 starts at bit 3, so its bit 2 is bit 5 of the row, and 0x80 >> 5 is 0x04.
  EXPECT_EQ(static_cast<uint8_t>(x->docs->bit_rows[1]), 0x04);  // bit position 5
  EXPECT_EQ(x->docs->bit_rows[2], 0);
  EXPECT_EQ(x->docs->bit_rows[3], 0);
  // Bit 1 of field 0 gives 0x80 >> 1 = 0x40. The value 5 sets the bit as 1 would, being nonzero.
  EXPECT_EQ(static_cast<uint8_t>(x->aux->docs->bit_rows[2]), 0x40);
  // The documents are 0 .. 3, so number 4 is refused, as is the unknown id 999 below.
  EXPECT_EQ(set_bit_field(x.get(), "4", 0, 0, 1), 0);
  EXPECT_EQ(set_bit_field_by_id(x.get(), 999, 0, 0, 1), 0);
}

TEST(MipPatch, AddRemoveUnionMirrorAndApply) {
  mv_index_own x(small_index());
  collection_context_own cc(new_collection_context());
  cc->stds.push_back({"body", {}});
  mip_patch_own m(new_mip_patch());
  FILE* del = text_stream("c\nnowhere\n");
  // URL a belongs to documents 0 and 2, and the patch takes the first of them, as the changed list
  // below shows.
  FILE* add = text_stream("b <== color:red\nb <== color:red\na <== color:blue\n");
  FILE* rem = text_stream("b <== color:green\n");
  ASSERT_EQ(build_mip_patch(m.get(), del, add, rem, x.get(), cc.get()), 1);
  std::fclose(del);
  std::fclose(add);
  std::fclose(rem);
  EXPECT_EQ(m->deleted_docs, (std::vector<uint32_t>{3}));
  // Changed in the order met: 1 (removal, then two adds), then 0.
  EXPECT_EQ(m->changed_docs, (std::vector<uint32_t>{1, 0}));
  std::string red;
  make_xybt_term(&red, "color", "red");
  const uint32_t red_id = find_alph_o(x->alphabet, red.c_str());
  // Building the patch already adds the new name to the alphabet of the index, while max_term
  // stays as it was until the patch is applied.
  EXPECT_GT(red_id, x->max_term);
  // Equal to the maximum of itself and red_id means at least red_id. The other new value, blue,
  // may have the higher number.
  EXPECT_EQ(m->max_new_term, std::max(red_id, m->max_new_term));

  // Written and read back, applied: the same lists as applying the patch.
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_mip_patch(f, m.get()); });
  mip_patch_own back(new_mip_patch());
  FILE* in = stream_bytes::stream_of(bytes);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(read_mip_patch(back.get(), in), 1);
  std::fclose(in);
  mv_index_own y(small_index());
  apply_mip_patch(x.get(), nullptr, m.get());
  // The second index has never seen the names red and blue. The patch carries term numbers, so its
  // document data still comes out the same.
  apply_mip_patch(y.get(), nullptr, back.get());
  EXPECT_EQ(list_of(x.get(), 1), (std::vector<uint32_t>{red_id}));  // once, though added twice
  EXPECT_EQ(list_of(x.get(), 0).size(), 3u);
  EXPECT_EQ(x->docs->deleted[3], 1);
  EXPECT_TRUE(equal_idocs(x->docs, y->docs));

  // Union: the second patch's list of a document both change wins.
  mip_patch_own a(new_mip_patch()), b(new_mip_patch());
  // A union needs the same document count on both sides, so these hand-made patches must carry it.
  for (mip_patch* p : {a.get(), b.get()}) p->nb_index_docs = 4;
  // The changed table maps a document to the start of its list in lists. In b, document 2 starts
  // at 0 and document 0 at 2, just after the MV_NONE that closes the first list.
  a->changed.reset(new_g_hash_long(10));
  b->changed.reset(new_g_hash_long(10));
  a->changed_docs = {2};
  a->lists = {1, MV_NONE};
  add_g_hash_long(a->changed.get(), 2, 0);
  b->changed_docs = {2, 0};
  b->lists = {0, MV_NONE, 2, MV_NONE};
  add_g_hash_long(b->changed.get(), 2, 0);
  add_g_hash_long(b->changed.get(), 0, 2);
  mip_patch_own u(union_mip_patch(a.get(), b.get()));
  ASSERT_TRUE(u);
  mv_index_own z(small_index());
  apply_mip_patch(z.get(), nullptr, u.get());
  // The list {0} comes from b, where a had {1}. For document 0 below, {2} takes the place of the
  // old {1, 2}: a list in this kind of patch replaces and does not add.
  EXPECT_EQ(list_of(z.get(), 2), (std::vector<uint32_t>{0}));
  EXPECT_EQ(list_of(z.get(), 0), (std::vector<uint32_t>{2}));  // out of order: still applied
  mip_patch_own mirrored(mirror_mip_patch(u.get()));
  // Among four documents d becomes 3 - d, so the changed documents 2 and 0 become 1 and 3.
  EXPECT_EQ(mirrored->changed_docs, (std::vector<uint32_t>{1, 3}));
  b->nb_index_docs = 5;
  vizev_testing::recording_handler rec;
  EXPECT_EQ(union_mip_patch(a.get(), b.get()), nullptr);
  EXPECT_EQ(rec.last().message, "can't union two patch without the same document sets\n");
}

TEST(FieldUpdates, PostingsAndTermLists) {
  temp_folder dir;
  mv_index_own x(small_index());
  collection_context_own cc(new_collection_context());
  // The order matters: a field's position picks the bit in the second number of a posting, so
  // title, at 0, gives 1 and body, at 1, gives 2.
  cc->stds.push_back({"title", {}});
  cc->stds.push_back({"body", {}});
  const std::string upd = dir / "upd";
  // The repeated line must not give a second posting, and the URL zzz, which no document has, is
  // passed over without failing the update.
  std::ofstream(upd) << "b <== body:fast\nb <== body:fast\na <== title:fast\nzzz <== body:x\n";
  const std::string prefix = dir / "up";
  ASSERT_EQ(update_field_postings(x.get(), prefix.c_str(), cc.get(), upd.c_str()), 1);
  std::string body, title;
  make_stbt_term(&body, "body", "fast");
  make_stbt_term(&title, "title", "fast");
  std::vector<wide_posting> got;
  current_postings(&got, x.get(), find_alph_o(x->alphabet, body.c_str()));
  EXPECT_EQ(got, (std::vector<wide_posting>{{2, 2, 0, 0}}));  // url b is document 1, field 1
  current_postings(&got, x.get(), find_alph_o(x->alphabet, title.c_str()));
  EXPECT_EQ(got, (std::vector<wide_posting>{{0, 1, 0, 0}}));
  current_postings(&got, x.get(), 0);
  // Term 0 has no line in the update, so its postings must come through the rewriting as they
  // were.
  EXPECT_EQ(got, (std::vector<wide_posting>{{0, 1, 0, 0}, {2, 1, 0, 0}}));
  vizev_testing::recording_handler rec;
  // Opening the stream again empties the file, so the bad line is all it holds. An unknown field
  // name fails the call, unlike an unknown URL.
  std::ofstream(upd) << "a <== nofield:x\n";
  EXPECT_EQ(update_field_postings(x.get(), prefix.c_str(), cc.get(), upd.c_str()), 0);
  EXPECT_EQ(rec.last().message, "no such a field nofield\n");

  // Document-term lines out of order are all applied; named terms leave
  // every other list.
  const std::string dt = dir / "dt";
  // Document 9 is beyond the four of the index and does not fail the call, and "new" is a name the
  // alphabet does not have yet.
  std::ofstream(dt) << "2,two\n0,new\n9,one\n";
  mv_index_own y(small_index());
  ASSERT_EQ(set_doc_terms(y.get(), dt.c_str()), 1);
  const uint32_t fresh = find_alph_o(y->alphabet, "new");
  const uint32_t two = find_alph_o(y->alphabet, "two");
  // Document 0 loses "one" (and keeps 1); document 2 gains "two".
  EXPECT_EQ(list_of(y.get(), 0), (std::vector<uint32_t>{1, fresh}));
  EXPECT_EQ(list_of(y.get(), 2), (std::vector<uint32_t>{0, two}));
  EXPECT_EQ(y->docs->term_flags[fresh], 1);

  // An index without documents: no URL table, nothing applied.
  mv_index_own empty(new_mv_index());
  // Room for one document but none added, so the table is built from nothing and a lookup must
  // give MV_NONE.
  empty->docs = new_idocs(1);
  url_table urls;
  build_url_table(&urls, empty.get());
  EXPECT_EQ(find_url(urls, "a"), MV_NONE);
}

// Added and removed boolean values by URL, the stored names of added terms,
// and emptied field postings.
TEST(FieldUpdates, DeltaNamesAndDroppedPostings) {
  temp_folder dir;
  mv_index_own x(small_index());
  const std::string first = dir / "first", add = dir / "add", rem = dir / "rem";
  std::ofstream(first) << "a <== color:green\nb <== color:green\n";
  ASSERT_EQ(update_bool_terms(x.get(), first.c_str()), 1);
  std::string green, red;
  make_xybt_term(&green, "color", "green");
  make_xybt_term(&red, "color", "red");
  const uint32_t green_id = find_alph_o(x->alphabet, green.c_str());
  ASSERT_NE(green_id, MV_NONE);
  EXPECT_EQ(list_of(x.get(), 0), (std::vector<uint32_t>{1, 2, green_id}));
  // Document 1 gains red; document 0 loses green, document 1 keeps it; a
  // removal of a value the index does not know changes nothing.
  std::ofstream(add) << "b <== color:red\n";
  std::ofstream(rem) << "a <== color:green\nb <== color:nosuch\nzzz <== color:green\n";
  ASSERT_EQ(update_bool_terms_delta(x.get(), add.c_str(), rem.c_str()), 1);
  const uint32_t red_id = find_alph_o(x->alphabet, red.c_str());
  EXPECT_EQ(list_of(x.get(), 0), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(list_of(x.get(), 1), (std::vector<uint32_t>{green_id, red_id}));
  // Document 2 shares URL a with document 0 but is left alone by both updates.
  EXPECT_EQ(list_of(x.get(), 2), (std::vector<uint32_t>{0}));
  EXPECT_EQ(find_alph_o(x->alphabet, "xybt-color-nosuch"), MV_NONE);
  EXPECT_EQ(x->docs->term_flags[red_id], 1);
  // Must stop the test here, because building a std::string from a null pointer on the next line
  // is undefined.
  ASSERT_NE(bool_term_text(x.get(), red_id), nullptr);
  EXPECT_EQ(std::string(bool_term_text(x.get(), red_id)), red);
  EXPECT_EQ(bool_term_text(x.get(), 0), nullptr);
  std::string field;
  EXPECT_EQ(bool_field_of_term(&field, x.get(), red_id), 1);
  EXPECT_EQ(field, "color");
  EXPECT_EQ(bool_field_of_term(&field, x.get(), 1), 0);  // "one" from the alphabet
  // Files that do not open are empty: the lists stay.
  ASSERT_EQ(update_bool_terms_delta(x.get(), (dir / "none").c_str(), (dir / "none").c_str()), 1);
  EXPECT_EQ(list_of(x.get(), 1), (std::vector<uint32_t>{green_id, red_id}));

  collection_context_own cc(new_collection_context());
  // Body is now the sole field, at position 0, so its postings carry 1 as their second number.
  cc->stds.push_back({"body", {}});
  const std::string upd = dir / "upd", drop = dir / "drop", prefix = dir / "up";
  std::ofstream(upd) << "b <== body:fast\nc <== body:slow\n";
  ASSERT_EQ(update_field_postings(x.get(), prefix.c_str(), cc.get(), upd.c_str()), 1);
  std::string fast, slow;
  make_stbt_term(&fast, "body", "fast");
  make_stbt_term(&slow, "body", "slow");
  const uint32_t fast_id = find_alph_o(x->alphabet, fast.c_str());
  const uint32_t slow_id = find_alph_o(x->alphabet, slow.c_str());
  // The name without postings to drop must not fail the call.
  std::ofstream(drop) << "body:fast\nbody:unknown\n";
  ASSERT_EQ(drop_field_postings(x.get(), prefix.c_str(), drop.c_str()), 1);
  std::vector<wide_posting> got;
  current_postings(&got, x.get(), fast_id);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(x->ft[fast_id], 0u);
  current_postings(&got, x.get(), slow_id);
  // Dropping one term rewrites the postings, so a second new term and an old one are read back to
  // show that they are intact.
  EXPECT_EQ(got, (std::vector<wide_posting>{{3, 1, 0, 0}}));
  current_postings(&got, x.get(), 0);
  EXPECT_EQ(got, (std::vector<wide_posting>{{0, 1, 0, 0}, {2, 1, 0, 0}}));
}

}  // namespace
