// The stored forms: the document table (every version, coded strings), the
// index alphabet, and save_index / load_mv_index with refusal of truncated
// and altered files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "mvcl/classifier_build.h"
#include "mvcl/clmatcher.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/alph_o.h"
#include "mvdt/g_hash_long.h"
#include "mvidx/alph_i.h"
#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/mv_postings.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace mvidx_testing;
using idocs_own = std::unique_ptr<idocs, free_fn<+[](idocs* t) { free_idocs(t, 0); }>>;
using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Builds a three-document table with the optional columns filled by hand, so that a round trip has
// something to lose in each of them. The caller owns the result. Other tests count on these exact
// values, so a change here must be carried into their expected ids, flags and types.
idocs* sample_docs() {
  idocs* t = new_idocs(4);
  // The third argument is the date, with MV_ABSENT for none; only the second document gets one.
  add_document_idocs(t, "url=http://a.example/1\ntitle=One", MV_ABSENT);
  add_document_idocs(t, "", 20240131);
  add_document_idocs(t, "url=file:///x\nname=\xE9t\xE9", MV_ABSENT);
  t->doc_tokens = {10, 0, 7};
  t->has_norms = 1;
  t->norms = {1.5f, 0.0f, 2.25f};
  t->has_extern_ids = 1;
  t->extern_long_id = {500, 7, 90000};
  t->has_string_ids = 1;
  // The length is given because the text holds zero bytes, which would otherwise end it after "a".
  // With their ending bytes the ids take 2, 3 and 4 bytes, hence starts 0, 2 and 5 and a total of
  // 9.
  t->string_ids = std::string("a\0bb\0ccc\0", 9);
  t->string_id_pos = {0, 2, 5};
  t->field_widths = {3, 5};
  t->row_bytes = 1;
  t->bit_rows = "\x12\x34\x56";
  t->doc_types = std::string("\x01\x00\x02", 3);
  t->doc_groups = {4, 4, 9};
  t->term_flags = std::string("\x00\x01\x00\x01", 4);
  // MV_ABSENT ends a list. Document 0 starts at 0 and has terms 1 and 3; documents 1 and 2 both
  // start at 3 and share the list holding only term 3.
  t->doc_terms = {1, 3, MV_ABSENT, 3, MV_ABSENT};
  t->list_starts = {0, 3, 3};
  // Two flags for three documents: the column may be shorter than the table, and a document past
  // its end counts as not deleted.
  t->deleted = std::string("\x00\x01", 2);
  // Offsets into name_texts: 0 is the empty name, 1 is "added".
  t->name_offsets = {0, 1};
  t->name_texts = std::string("\0added\0", 7);
  return t;
}

// Fetches one document's text through get_doc_string, which wants an index, by lending the table
// to a temporary one. The table stays the caller's, so the pointer is taken back before the
// temporary index is destroyed.
std::string doc_string(const idocs* t, uint32_t d) {
  mv_index x;
  x.docs = const_cast<idocs*>(t);
  std::string s;
  get_doc_string(&s, &x, d);
  x.docs = nullptr;
  return s;
}

TEST(DocumentTable, WritesAndReadsBackWithPlainAndCodedStrings) {
  // The first pass keeps the strings plain, the second codes them; everything expected below holds
  // for both, apart from the compressed flag.
  for (int coded = 0; coded < 2; ++coded) {
    idocs_own t(sample_docs());
    // An empty info text still takes its ending byte.
    EXPECT_EQ(t->doc_string_pos[2] - t->doc_string_pos[1], 1u);
    if (coded) {
      ASSERT_EQ(compress_doc_strings_idocs(t.get()), 1);
    }
    EXPECT_EQ(doc_string(t.get(), 0), "url=http://a.example/1\ntitle=One");
    EXPECT_EQ(doc_string(t.get(), 1), "");
    EXPECT_EQ(doc_string(t.get(), 2), "url=file:///x\nname=\xE9t\xE9");
    const std::string bytes = stream_bytes::written([&](FILE* f) { write_idocs(f, t.get()); });
    idocs_own back(stream_bytes::read_back(bytes, read_idocs));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->doc_strings_compressed, static_cast<uint32_t>(coded));
    // The comparison is with a fresh plain table, so in the second pass equal_idocs has to find
    // coded and plain strings equal by their content.
    idocs_own plain(sample_docs());
    EXPECT_TRUE(equal_idocs(back.get(), plain.get()));
    // sample_docs fills extern_long_id but not id_table, so this lookup needs a table made while
    // reading. 90000 is the third id, hence position 2.
    EXPECT_EQ(find_g_hash_long(90000, back->id_table), 2u);
    EXPECT_EQ(back->doc_dates[1], 20240131u);
  }
}

TEST(DocumentTable, OlderVersionsReadWithoutStrings) {
  // Version 1: documents, used bytes, norms flag, token counts.
  std::string v1 = stream_bytes::written([](FILE* f) {
    write_u32(f, IDOCS_TYPE);
    write_u32(f, 1);
    write_u32(f, 2);
    write_u32(f, 0);
    write_u32(f, 0);
    write_u32(f, 5);
    write_u32(f, 6);
  });
  idocs_own t(stream_bytes::read_back(v1, read_idocs));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->nb_docs, 2u);
  EXPECT_EQ(t->doc_tokens, (std::vector<uint32_t>{5, 6}));
  // This version stores no strings, and asking for one gives an empty text instead of failing.
  EXPECT_EQ(doc_string(t.get(), 1), "");
  // Another type or version: null and no message.
  vizev_testing::recording_handler rec;
  // Byte 4 is the low byte of the second word, the version, which becomes 9.
  v1[4] = 9;
  EXPECT_FALSE(stream_bytes::read_back(v1, read_idocs));
  EXPECT_EQ(rec.count(), 0u);
}

// Norms that are not finite numbers (NaN would reach the relevance sort)
// make the table damaged; finite ones, zero included, read.
TEST(DocumentTable, NormsThatAreNotFiniteAreRefused) {
  const float cases[] = {0.0f, 3.5f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
  for (float norm : cases) {
    // Version 1: documents, used bytes, norms flag, norms, token counts.
    const std::string v1 = stream_bytes::written([&](FILE* f) {
      write_u32(f, IDOCS_TYPE);
      write_u32(f, 1);
      write_u32(f, 2);
      write_u32(f, 0);
      write_u32(f, 1);
      write_float(f, 1.0f);
      // The tested norm belongs to the second document while the first stays a valid 1.0, so a
      // check of the first norm alone would not pass this test.
      write_float(f, norm);
      write_u32(f, 5);
      write_u32(f, 6);
    });
    // A new recorder for each value, so that the count below is that of one read: a refused norm
    // gives exactly one message.
    vizev_testing::recording_handler rec;
    idocs_own t(stream_bytes::read_back(v1, read_idocs));
    EXPECT_EQ(t != nullptr, std::isfinite(norm)) << norm;
    if (!t) {
      EXPECT_EQ(rec.count(), 1u) << norm;
    }
  }
}

TEST(DocumentTable, TruncatedOrAlteredTablesAreRefused) {
  idocs_own t(sample_docs());
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_idocs(f, t.get()); });
  vizev_testing::recording_handler rec;
  // Cuts begin after the type and version words, because a message is expected for each cut and an
  // unknown type or version is refused silently.
  for (size_t cut = 8; cut < bytes.size(); ++cut) {
    rec.clear();
    idocs_own back(stream_bytes::read_back(bytes.substr(0, cut), read_idocs));
    EXPECT_FALSE(back) << cut;
    EXPECT_GE(rec.count(), 1u) << cut;
  }
  // Every altered word reads as a sound table or is refused.
  for (size_t at = 8; at + 4 <= bytes.size(); at += 4) {
    std::string b = bytes;
    // Flips bit 30 of a little-endian word, so a count of 3 would become 1073741827. Sizes and
    // positions turn far too large, while a change inside text or plain values may still give a
    // readable table.
    b[at + 3] = static_cast<char>(b[at + 3] ^ 0x40);
    idocs_own back(stream_bytes::read_back(b, read_idocs));
    if (back) {
      EXPECT_TRUE(verify_idocs(back.get()));
      // The texts are fetched but not compared, since the altered byte may lie in one of them.
      // What matters is that fetching works for any table the reader accepted.
      std::string s;
      for (uint32_t d = 0; d < back->nb_docs; ++d) s = doc_string(back.get(), d);
    }
  }
}

// Ids below 1000000 stand for "__c" names and are computed from the number in the name; other
// strings live in an inner alphabet whose ids are shifted up by 1000000. The test checks both
// directions, then the stored form.
TEST(AlphI, ConceptIdsOffsetIdsAndFileForm) {
  alph_i* raw = new_alph_i(100, 1);
  ASSERT_NE(raw, nullptr);
  alph_o* a = alph_i_as_alph_o(raw);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(find_alph_o(a, "__c42"), 42u);
  EXPECT_EQ(find_or_add_alph_o(a, "__c42"), 42u);
  // A name with the prefix but no number gives 0, not MV_NONE, so callers can't take it for an
  // unknown string.
  EXPECT_EQ(find_alph_o(a, "__cx"), 0u);
  EXPECT_EQ(a->size(a), 1000000u);  // nothing added to the inner alphabet
  // With a single underscore this is an ordinary string: unknown at first, then given the first
  // inner id.
  EXPECT_EQ(find_alph_o(a, "_c42"), MV_NONE);
  EXPECT_EQ(find_or_add_alph_o(a, "_c42"), 1000000u);
  for (int i = 1; i < 10; ++i)
    EXPECT_EQ(find_or_add_alph_o(a, ("w" + std::to_string(i)).c_str()), 1000000u + i);
  // The ten inner strings are "_c42" and "w1" to "w9". The size includes the offset, so it is one
  // past the highest id and not the number of strings.
  EXPECT_EQ(a->size(a), 1000010u);
  d_string_own s(new_d_string(4));
  string_of_id_alph_o(a, s.get(), 42);
  EXPECT_STREQ(get_d_string(s.get()), "__c42");
  string_of_id_alph_o(a, s.get(), 1000003);
  EXPECT_STREQ(get_d_string(s.get()), "w3");
  // One stream holding the alphabet twice reads it once.
  const std::string bytes = stream_bytes::written([&](FILE* f) {
    write_alph_o(f, a);
    write_alph_o(f, a);
  });
  FILE* f = stream_bytes::stream_of(bytes);
  alph_o* b = read_alph_i(f);
  ASSERT_NE(b, nullptr);
  // The second read returns the same pointer, not an equal copy, so both reads have to be made on
  // the same open stream.
  EXPECT_EQ(read_alph_i(f), b);
  fclose_file(f);
  EXPECT_EQ(tag_alph_o(b), ALPH_I_TAG);
  EXPECT_EQ(b->size(b), 1000010u);
  EXPECT_EQ(find_alph_o(b, "w7"), 1000007u);
  string_of_id_alph_o(b, s.get(), 1000000);
  EXPECT_STREQ(get_d_string(s.get()), "_c42");
  release_alph_o(b, 0);
  release_alph_o(a, 0);
  // Damaged streams are refused.
  vizev_testing::recording_handler rec;
  // Each prefix is shorter than half the stream and so ends inside the first copy; a longer one
  // could hold a complete alphabet and be read. The empty stream is included.
  for (size_t cut = 0; cut + 1 < bytes.size() / 2; ++cut) {
    FILE* g = stream_bytes::stream_of(bytes.substr(0, cut));
    alph_o* c = read_alph_i(g);
    fclose_file(g);
    EXPECT_EQ(c, nullptr) << cut;
  }
}

// An index with postings in memory, a document table, an alph_i alphabet
// and a tokenizer.
mv_index* sample_index(const inverted& inv) {
  mv_index* x = new_mv_index();
  fill_index(x, inv, 3);
  x->type = new_index_type();
  // A marker value, looked for after loading to show that the index type was stored too.
  x->type->type_values[2] = 77;
  x->docs = sample_docs();
  x->nb_words = 123;
  // Term ids start at 0, so the count is one more than the highest id; group_counts below is sized
  // the same way.
  x->stored_count = x->max_term + 1;
  alph_i* a = new_alph_i(100, 1);
  x->alphabet = alph_i_as_alph_o(a);
  // Added in id order, so that "term0" gets 1000000 and term t gets 1000000 + t. expect_same_index
  // looks the strings up by that sum.
  for (uint32_t t = 0; t <= x->max_term; ++t)
    find_or_add_alph_o(x->alphabet, ("term" + std::to_string(t)).c_str());
  x->alphabet->refcount = 1;
  tokenizer_o* tk = wrap_charset_tkize(new_charset_table(default_class_text_mv_index()));
  set_tokenizer_mv_index(x, tk);  // the index holds the only reference
  x->has_group_counts = 1;
  x->group_counts.assign(x->max_term + 1u, 2);
  x->occurrences = {4, 5, 6};
  x->nb_occurrences = 3;
  return x;
}

// Compares the parts of two indexes field by field, the alphabets by their strings and the
// tokenizers by kind only. The ASSERT lines keep a null pointer from being followed, but they
// leave just this function: the calling test goes on.
void expect_same_index(const mv_index* a, const mv_index* b) {
  EXPECT_EQ(a->max_term, b->max_term);
  EXPECT_EQ(a->ft, b->ft);
  EXPECT_EQ(a->tdpos, b->tdpos);
  EXPECT_EQ(a->lastdoc, b->lastdoc);
  EXPECT_EQ(a->td_values, b->td_values);
  EXPECT_EQ(a->td_memory, b->td_memory);
  EXPECT_EQ(a->occurrences, b->occurrences);
  EXPECT_EQ(a->group_counts, b->group_counts);
  EXPECT_EQ(a->nb_words, b->nb_words);
  EXPECT_EQ(a->stored_count, b->stored_count);
  EXPECT_TRUE(equal_idocs(a->docs, b->docs));
  ASSERT_NE(b->index_tokenizer, nullptr);
  EXPECT_EQ(a->index_tokenizer->kind, b->index_tokenizer->kind);
  ASSERT_NE(b->alphabet, nullptr);
  EXPECT_EQ(tag_alph_o(a->alphabet), tag_alph_o(b->alphabet));
  EXPECT_EQ(a->alphabet->size(a->alphabet), b->alphabet->size(b->alphabet));
  d_string_own s(new_d_string(8)), u(new_d_string(8));
  for (uint32_t t = 0; t <= a->max_term; ++t) {
    string_of_id_alph_o(a->alphabet, s.get(), 1000000 + t);
    string_of_id_alph_o(b->alphabet, u.get(), 1000000 + t);
    EXPECT_STREQ(get_d_string(s.get()), get_d_string(u.get()));
  }
}

TEST(IndexFiles, SaveAndLoadGiveTheSameIndex) {
  temp_folder dir;
  const inverted inv = random_inverted(30, 200, 3);
  mv_index_own x(sample_index(inv));
  const std::string prefix = dir / "ix";
  ASSERT_EQ(save_index(prefix.c_str(), x.get()), 1);
  mv_index_own y(load_mv_index(prefix.c_str()));
  ASSERT_TRUE(y);
  expect_same_index(x.get(), y.get());
  // expect_same_index does not look at the type, so the marker set in sample_index is checked
  // here.
  EXPECT_EQ(y->type->type_values[2], 77u);
  EXPECT_EQ(y->has_aux, 0u);
  // The version 1 loaders refuse what save_index writes.
  vizev_testing::recording_handler rec;
  // This loader takes the file's full name, while load_idx_with_modif_mv_index below takes the
  // prefix and adds ".idx" itself. The recorder is cleared between calls because saw(0, ...) looks
  // at the first message.
  EXPECT_FALSE(load_file_mv_index((prefix + ".idx").c_str()));
  EXPECT_TRUE(rec.saw(0, "Unknown version (3)\n"));
  rec.clear();
  EXPECT_FALSE(load_idx_with_modif_mv_index(prefix.c_str()));
  EXPECT_TRUE(rec.saw(0, "Unknown version (3)\n"));
  rec.clear();
  EXPECT_FALSE(load_idx_with_modif_mv_index((dir / "none").c_str()));
  EXPECT_TRUE(rec.saw(0, (dir / "none") + ".idx: cannot open file\n"));
  // An auxiliary index under prefix".aux" is attached.
  ASSERT_EQ(save_index((prefix + ".aux").c_str(), x.get()), 1);
  mv_index_own z(load_mv_index(prefix.c_str()));
  ASSERT_TRUE(z);
  EXPECT_EQ(z->has_aux, 1u);
  // The auxiliary index is a copy of the main one, so a term's count over both is exactly twice
  // its own count.
  EXPECT_EQ(ft_mv_index(inv.begin()->first, z.get()), 2 * x->ft[inv.begin()->first]);
  // The accessors over the index and its auxiliary index.
  EXPECT_EQ(has_aux_mv_index(z.get()), 1u);
  ASSERT_EQ(get_aux_mv_index(z.get()), z->aux);
  EXPECT_EQ(nb_docs_aux_mv_index(z.get()), nb_docs_mv_index(x.get()));
  // Three flags, where the main table has two, so the count reported below shows which table it
  // came from.
  const char flags[] = {0, 1, 0};
  set_deleted_flags_mv_index(z->aux, flags, 3);
  ASSERT_NE(deleted_flags_aux_mv_index(z.get()), nullptr);
  EXPECT_EQ(std::string(deleted_flags_aux_mv_index(z.get())->view()), std::string(flags, 3));
  // These accessors are compared by address: they hand out the main table's own columns, not
  // copies, so writing through them would change the index.
  EXPECT_EQ(deleted_flags_mv_index(z.get()), &z->docs->deleted);
  EXPECT_EQ(extern_ids_mv_index(z.get()), &z->docs->extern_long_id);
  EXPECT_EQ(doc_types_mv_index(z.get()), &z->docs->doc_types);
  EXPECT_EQ(nb_deleted_flags_of(z.get()), 3u);  // the auxiliary table's
  EXPECT_EQ(get_id_table(z.get()), z->docs->id_table);
  EXPECT_EQ(get_aux_id_table(z.get()), z->aux->docs->id_table);
  // Runs one step past the end on purpose. The types are 1, 0 and 2, and document 3, which has
  // none, must give 0.
  for (uint32_t d = 0; d <= z->docs->doc_types.size(); ++d)
    EXPECT_EQ(get_doc_type_idocs(d, z->docs),
              d < z->docs->doc_types.size() ? static_cast<uint8_t>(z->docs->doc_types[d]) : 0u);
  // The pointer has to be taken before detaching, since the index gives null for it afterwards.
  // Detaching does not free the auxiliary index; its reference passes to this test, which releases
  // it below.
  mv_index* aux = get_aux_mv_index(z.get());
  detach_aux_mv_index(z.get());
  EXPECT_EQ(has_aux_mv_index(z.get()), 0u);
  EXPECT_EQ(get_aux_mv_index(z.get()), nullptr);
  EXPECT_EQ(nb_docs_aux_mv_index(z.get()), 0u);
  EXPECT_EQ(deleted_flags_aux_mv_index(z.get()), nullptr);
  EXPECT_EQ(get_aux_id_table(z.get()), nullptr);
  // With the auxiliary index gone the count is again that of the main table, 2 instead of 3.
  EXPECT_EQ(nb_deleted_flags_of(z.get()), z->docs->deleted.size());
  EXPECT_EQ(ft_mv_index(inv.begin()->first, z.get()), x->ft[inv.begin()->first]);
  release_mv_index(aux);  // the reference the index held
  // An empty ".idx" gives null without a message; a missing one too.
  rec.clear();
  // Unlike load_idx_with_modif_mv_index above, which reports a file it cannot open, load_mv_index
  // stays silent here. The single count at the end covers both calls.
  stream_bytes::write_file(prefix + ".idx", "");
  EXPECT_FALSE(load_mv_index(prefix.c_str()));
  EXPECT_FALSE(load_mv_index((dir / "none").c_str()));
  EXPECT_EQ(rec.count(), 0u);
}

// Files other tools keep beside an index: positions and texts of an index
// type that keeps token text, ".concpos" and ".conc", and the term classes,
// read from the index's folder and used by the key-term selection.
TEST(IndexFiles, SideFilesLoadBesideTheIndex) {
  temp_folder dir;
  const inverted inv = random_inverted(10, 40, 5);
  mv_index_own x(sample_index(inv));
  // Has to be set before saving, because the loader goes by the stored type when it looks for the
  // token text files.
  x->type->with_text = 1;
  const std::string prefix = dir / "ix";
  ASSERT_EQ(save_index(prefix.c_str(), x.get()), 1);
  // Gives the numbers as raw bytes in the machine's own order, four for each.
  auto words = [](const std::vector<uint32_t>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), 4 * v.size());
  };
  stream_bytes::write_file(prefix + ".txtpos", words({7, 8}));
  stream_bytes::write_file(prefix + ".tokens", "text");
  // The first word is the number of positions, 3, and is not kept: conc_pos holds only the 0, 10
  // and 20 after it.
  stream_bytes::write_file(prefix + ".concpos", words({3, 0, 10, 20}));
  {
    vizev_testing::recording_handler rec;
    mv_index_own y(load_mv_index(prefix.c_str()));
    ASSERT_TRUE(y);
    // ".conc" is missing: said, and the index loads without it.
    EXPECT_TRUE(rec.saw(0, prefix + ".conc: cannot open file\n"));
    EXPECT_EQ(y->conc_pos, (std::vector<uint32_t>{0, 10, 20}));
    EXPECT_EQ(y->conc_file, nullptr);
    EXPECT_EQ(y->index_name, prefix);
    // The ".txtpos" file holds two words for a larger number of documents; the loader fills the
    // remaining positions with 0.
    std::vector<uint32_t> text(nb_docs_mv_index(y.get()), 0);
    text[0] = 7;
    if (text.size() > 1) text[1] = 8;
    EXPECT_EQ(y->text_positions, text);
    // No file was written for these, so they come out as zeros, one for each of the 123 words that
    // sample_index sets in nb_words.
    EXPECT_EQ(y->token_positions, std::vector<uint32_t>(123, 0));
    EXPECT_NE(y->tokens_file, nullptr);
    EXPECT_EQ(y->set1, nullptr);
  }
  stream_bytes::write_file(prefix + ".conc", "abc");
  const std::string list = dir / "classes.txt";
  stream_bytes::write_file(list, "term3,KEY\n");
  // The setting is global, so it is put back right after the build, before the ASSERT that could
  // leave the test.
  set_verbose_build(0);
  classifier* c = new_string_classifier(list.c_str(), ',', 1);
  set_verbose_build(1);
  ASSERT_NE(c, nullptr);
  clmatcher* m = new_clmatcher(new_from_charset_tokenizer_o("[a-z0-9]"), c, nullptr);
  ASSERT_NE(m, nullptr);
  ++m->refcount;
  // The class file is found by this fixed name in the index's folder, not by the index's prefix,
  // so indexes in one folder would share it.
  ASSERT_EQ(save_clmatcher((dir / "morv.set1").c_str(), m), 1);
  free_clmatcher(m, 0);
  mv_index_own y(load_mv_index(prefix.c_str()));
  ASSERT_TRUE(y);
  EXPECT_NE(y->conc_file, nullptr);
  ASSERT_NE(y->set1, nullptr);
  EXPECT_EQ(y->set2, nullptr);
  // The class set puts "term3" first, before rarer terms.
  std::vector<uint32_t> ids;
  // "term3" stands second in the text, so its first place in the result comes from the class set
  // and not from the word order.
  select_key_terms(nullptr, &ids, "term1 term3 term2", y->alphabet, y.get(), 0);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids[0], find_alph_o(y->alphabet, "term3"));
  // A damaged class file refuses the index.
  stream_bytes::write_file(dir / "morv.set1", "damaged");
  vizev_testing::recording_handler rec;
  EXPECT_FALSE(load_mv_index(prefix.c_str()));
  EXPECT_GE(rec.count(), 1u);
}

// Works on the stream record alone, through write_mv_index and read_idx_mv_index, with no folder
// or side files. The unaltered record is read first, so that later refusals can be put down to the
// changes.
TEST(IndexFiles, TruncatedOrAlteredRecordsAreRefused) {
  const inverted inv = random_inverted(12, 60, 8);
  mv_index_own x(sample_index(inv));
  const std::string bytes = stream_bytes::written([&](FILE* f) { write_mv_index(f, x.get(), 1); });
  {
    mv_index_own y(stream_bytes::read_back(bytes, read_idx_mv_index));
    ASSERT_TRUE(y);
    expect_same_index(x.get(), y.get());
  }
  vizev_testing::recording_handler rec;
  // The step grows with the position: every length up to 50 is tried, but near 1000 only every
  // 21st. The dense part covers the header, and the number of full reads stays small.
  for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 50) {
    rec.clear();
    mv_index_own y(stream_bytes::read_back(bytes.substr(0, cut), read_idx_mv_index));
    EXPECT_FALSE(y) << cut;
    EXPECT_GE(rec.count(), 1u) << cut;
  }
  std::string b = bytes;
  // Low byte of the version word, 3 turned into 4; byte 0 further down belongs to the type word.
  b[4] = 4;
  rec.clear();
  EXPECT_FALSE(stream_bytes::read_back(b, read_idx_mv_index));
  EXPECT_TRUE(rec.saw(0, "Unknown version (4)\n"));
  b = bytes;
  b[0] = 1;
  EXPECT_FALSE(stream_bytes::read_back(b, read_idx_mv_index));
  // Altered words load as a consistent index or are refused; postings of a
  // loaded index stay readable.
  for (size_t at = 8; at + 4 <= bytes.size(); at += 12) {
    b = bytes;
    // Flips bits 16 and 20 of a little-endian word, so a small count such as 12 becomes 1114124.
    b[at + 2] = static_cast<char>(b[at + 2] ^ 0x11);
    mv_index_own y(stream_bytes::read_back(b, read_idx_mv_index));
    if (!y) continue;
    // Checked first because the loop below indexes ft up to max_term.
    ASSERT_EQ(y->ft.size(), y->max_term + 1u);
    // The postings of a term take ft times td_values entries from tdpos on: start 6, 2 postings
    // and 3 values each end at 12, which td_memory must reach. The sum is made in 64 bits, since
    // altered 32-bit values could wrap round and seem to fit.
    for (uint32_t t = 0; t <= y->max_term; ++t)
      ASSERT_LE(uint64_t{y->tdpos[t]} + uint64_t{y->ft[t]} * y->td_values, y->td_memory.size());
  }
}

}  // namespace

namespace {

// Writes an addition directory (".idxp") and its postings (".tdp") by hand beside a saved index,
// and checks that loading picks them up and that reading merges them with the main postings.
TEST(IndexFiles, AdditionDirectoryAndAdditionPostings) {
  temp_folder dir;
  inverted inv;
  // In each entry the first number is the document and the second its count. Term 0 is in
  // documents 1 and 5, term 1 in none, term 2 in document 9.
  inv[0] = {{1, 3, 0, 0}, {5, 1, 0, 0}};
  inv[1] = {};
  inv[2] = {{9, 4, 0, 0}};
  mv_index_own x(new_mv_index());
  fill_index(x.get(), inv, 2);
  x->docs = sample_docs();
  const std::string prefix = dir / "ix";
  ASSERT_EQ(save_index(prefix.c_str(), x.get()), 1);
  const std::string idxp =
      stream_bytes::written([](FILE* f) {
        // In order: highest term 2; counts 1, 0, 2; positions 0, 0, 2 in ".tdp"; list starts 0, 2,
        // 2; then 3 list entries, 7, MV_ABSENT and 8. The 2 written after the loop is the number
        // of flag bytes that follow.
        for (uint32_t w : {2u, 1u, 0u, 2u, 0u, 0u, 2u, 0u, 2u, 2u, 3u, 7u, MV_ABSENT, 8u})
          write_u32(f, w);
        write_u32(f, 2);
      }) +
      std::string("\1\0", 2);
  ASSERT_TRUE(stream_bytes::write_file(prefix + ".idxp", idxp));
  ASSERT_TRUE(stream_bytes::write_file(prefix + ".tdp", stream_bytes::written([](FILE* f) {
                                         // Pairs of document and count: (5, 1) for term 0, then
                                         // from position 2 on (1, 2) and (9, 1) for term 2.
                                         for (uint32_t w : {5u, 1u, 1u, 2u, 9u, 1u})
                                           write_u32(f, w);
                                       })));
  mv_index_own y(load_mv_index(prefix.c_str()));
  ASSERT_TRUE(y);
  EXPECT_EQ(y->tdp_present, 1u);
  EXPECT_EQ(y->tdp_ft, (std::vector<uint32_t>{1, 0, 2}));
  // The saved table had five list entries, starts 0, 3, 3 and four flags; the directory's lists
  // and flags replace them.
  EXPECT_EQ(y->docs->doc_terms, (std::vector<uint32_t>{7, MV_ABSENT, 8}));
  EXPECT_EQ(y->docs->list_starts, (std::vector<uint32_t>{0, 2, 2}));
  EXPECT_EQ(y->docs->term_flags, std::string("\1\0", 2));
  std::vector<uint32_t> out;
  EXPECT_EQ(read_tdp_postings(&out, 2, y.get()), 2u);
  EXPECT_EQ(out, (std::vector<uint32_t>{1, 2, 9, 1}));
  // Document 5 is in both sources, with 1 and 1, and comes out once with 2. The return value
  // counts documents after merging, not entries read.
  EXPECT_EQ(read_postings_with_additions(&out, 0, y.get()), 2u);
  EXPECT_EQ(out, (std::vector<uint32_t>{1, 3, 5, 2}));
  EXPECT_EQ(read_postings_with_additions(&out, 2, y.get()), 2u);
  // The added document 1 goes before document 9, so the result stays in document order; 9 gets 4 +
  // 1 = 5.
  EXPECT_EQ(out, (std::vector<uint32_t>{1, 2, 9, 5}));
  // Term 3 lies past the directory's highest term and has no additions.
  EXPECT_EQ(read_tdp_postings(&out, 3, y.get()), 0u);
  // Truncated or inconsistent directories are refused.
  vizev_testing::recording_handler rec;
  for (size_t cut = 0; cut < idxp.size(); ++cut) {
    rec.clear();
    FILE* f = stream_bytes::stream_of(idxp.substr(0, cut));
    EXPECT_EQ(read_idxp_mv_index(f, y.get()), 0) << cut;
    fclose(f);
    EXPECT_TRUE(rec.saw(0, "Invalid addition directory\n"));
  }
  std::string bad = idxp;
  // Byte 28 begins the eighth word, the first list start; 9 is past the 3 list entries.
  bad[28] = 9;  // a list start beyond the term lists
  FILE* f = stream_bytes::stream_of(bad);
  EXPECT_EQ(read_idxp_mv_index(f, y.get()), 0);
  fclose(f);
}

// Alias lines give the names after "=" to the line's document.
TEST(DocumentTable, AliasesByLineAndByList) {
  temp_folder dir;
  mv_index_own x(new_mv_index());
  x->docs = new_idocs(4);
  std::ofstream(dir / "aliases") << "a=x,y\nnothing here\r\nb=z,,w\nc=y";
  load_aliases((dir / "aliases").c_str(), x.get());
  const std::map<std::string, uint32_t> want = {{"x", 0}, {"y", 3}, {"z", 2}, {"w", 2}};
  EXPECT_EQ(x->docs->aliases, want);
  // A file that is missing leaves the aliases as they were.
  load_aliases((dir / "none").c_str(), x.get());
  EXPECT_EQ(x->docs->aliases, want);
  // Here the place in the list is the document, so "x" moves from 0 to 1.
  set_aliases(x.get(), {"p", "x"});
  EXPECT_EQ(x->docs->aliases.at("p"), 0u);
  EXPECT_EQ(x->docs->aliases.at("x"), 1u);
}

// String identifiers and deletion flags of an index and its auxiliary
// index, against the values the sample tables hold.
TEST(DocumentTable, StringIdsAndDeletionFlagsOverTheAuxIndex) {
  mv_index_own x(new_mv_index());
  x->docs = sample_docs();  // three documents: ids a, bb, ccc; flags 0, 1
  mv_index_own aux(new_mv_index());
  aux->docs = new_idocs(2);
  add_document_idocs(aux->docs, "", MV_ABSENT);
  add_document_idocs(aux->docs, "", MV_ABSENT);
  aux->docs->has_string_ids = 1;
  aux->docs->string_ids = std::string("x1\0y22\0", 7);
  aux->docs->string_id_pos = {0, 3};
  std::string id;
  const std::vector<std::pair<uint32_t, std::string>> main_ids = {{0, "a"}, {1, "bb"}, {2, "ccc"}};
  for (const auto& [d, want] : main_ids) {
    EXPECT_EQ(get_string_id(&id, x.get(), d), 1) << d;
    EXPECT_EQ(id, want) << d;
  }
  // Without the auxiliary index documents past the count have none.
  EXPECT_EQ(get_string_id(&id, x.get(), 3), 0);
  EXPECT_TRUE(id.empty());
  EXPECT_EQ(nb_deleted_flags_of(x.get()), 2u);
  EXPECT_EQ(is_deleted(0, x.get()), 0);
  EXPECT_EQ(is_deleted(1, x.get()), 1);
  EXPECT_EQ(is_deleted(2, x.get()), 0);  // past the flags
  // Document 2 had no flag, so the column grows from two to three entries.
  mark_deleted(2, x.get());
  EXPECT_EQ(is_deleted(2, x.get()), 1);
  EXPECT_EQ(nb_deleted_flags_of(x.get()), 3u);

  set_aux_mv_index(x.get(), aux.get());
  // The pointer alone is not enough: has_aux decides whether the auxiliary index counts, as the
  // later switch to 0 shows.
  x->has_aux = 1;
  // Documents of the auxiliary index are numbered on from the main table's three: 3 is its
  // document 0 and 4 its document 1. Document 5 is past both.
  for (const auto& [d, want] :
       std::vector<std::pair<uint32_t, std::string>>{{3, "x1"}, {4, "y22"}}) {
    EXPECT_EQ(get_string_id(&id, x.get(), d), 1) << d;
    EXPECT_EQ(id, want) << d;
  }
  EXPECT_EQ(get_string_id(&id, x.get(), 5), 0);
  // Marks past the count go to the auxiliary table, whose count is the one
  // reported while it is attached.
  EXPECT_EQ(nb_deleted_flags_of(x.get()), 0u);
  // 4 - 3 = 1, so the auxiliary flags grow from none to two, with only the second set.
  mark_deleted(4, x.get());
  EXPECT_EQ(nb_deleted_flags_of(x.get()), 2u);
  EXPECT_EQ(is_deleted(1, aux.get()), 1);
  EXPECT_EQ(is_deleted(0, aux.get()), 0);
  EXPECT_EQ(is_deleted_in(1, x.get(), aux.get()), 1);  // the auxiliary table's flag
  EXPECT_EQ(is_deleted_in(1, x.get(), nullptr), 1);    // the main table's
  EXPECT_EQ(is_deleted_in(0, x.get(), nullptr), 0);
  // Changes how is_deleted_in numbers documents: 0 + 2 = 2 was marked above, while 1 + 2 = 3 is
  // past the three flags and reads as not deleted.
  x->has_aux = 0;
  // Without an attached auxiliary index the flag of document + other's
  // count: document 0 past aux's two documents is the main document 2.
  EXPECT_EQ(is_deleted_in(0, x.get(), aux.get()), 1);
  EXPECT_EQ(is_deleted_in(1, x.get(), aux.get()), 0);
  x->has_aux = 1;  // the index drops its reference when released
}

}  // namespace
