/*
 * Checks the document table by comparing the bytes it writes: a table built in memory, written and
 * read back must write, merge and grow exactly as the built one. Reading may drop or pack arrays
 * that can be worked out again and sets flags that tell so, which is why many tests run the same
 * step on both forms. The flags are compared with simple brute-force readings of the arrays. Other
 * tests cover info lookups, remapped merges, damaged bytes, boolean terms as text and the list of
 * fields.
 */
#include "mvix/vix/vix_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/vix_alph.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using docs_own = std::unique_ptr<vix_docs, free_fn<free_vix_docs>>;

// The written form serves as the equality test for whole tables, whatever form their arrays have
// in memory.
std::string bytes(const vix_docs* t) {
  return stream_bytes::written([&](FILE* f) { write_vix_docs(t, f); });
}

// The caller owns the result, which is null when the bytes are refused. The stream is closed
// before returning, so the table has to hold all it needs by then.
vix_docs* read_bytes(const std::string& b) {
  FILE* f = stream_bytes::stream_of(b);
  vix_docs* t = read_vix_docs(f);
  std::fclose(f);
  return t;
}

// n documents named prefix0.., two vdocs each (fields 0 and 1), with
// optional arrays when `optional` is set.
docs_own table(const std::string& prefix, uint32_t n, bool optional, uint32_t ints = 0) {
  // The flags and the number of int fields are set before the first document is added, because the
  // arrays grow with each document according to them. Without its flag an array stays empty, and
  // back() on it would be undefined.
  docs_own t(new_vix_docs());
  t->has_end_dates = t->has_sort_keys = t->has_term_counts = t->has_x = t->has_y = t->has_z =
      optional ? 1 : 0;
  t->nb_int_fields = ints;
  for (uint32_t d = 0; d < n; ++d) {
    const std::string url = prefix + std::to_string(d);
    const std::string info = "title=" + url + "\nlang=en\n";
    // The boolean ids are given unsorted and with a duplicate on purpose. Document 1 passes 6, 3,
    // 6 and the table keeps 3, 6.
    add_doc_vix_docs(t.get(), {0, 1}, url.c_str(), info.c_str(), 20240101 + d, {d + 5, 3, d + 5});
    if (optional) {
      t->end_dates.back() = 20250000 + d;
      t->x.back() = 1.5f * static_cast<float>(d);
      t->sort_keys.back() = d * 7;
    }
    // Int values lie row by row, one row per document: with 2 fields, field 1 of document 2 is at
    // index 2 * 2 + 1 = 5 and holds 201.
    for (uint32_t i = 0; i < ints; ++i) t->int_values[d * ints + i] = d * 100 + i;
  }
  return t;
}

TEST(VixDocs, RoundTripsWithAndWithoutOptionalArrays) {
  for (bool optional : {false, true}) {
    docs_own t = table("doc", 3, optional, optional ? 2 : 0);
    const std::string b = bytes(t.get());
    docs_own back(read_bytes(b));
    ASSERT_TRUE(back);
    EXPECT_EQ(bytes(back.get()), b);
    EXPECT_EQ(back->end_dates.size(), optional ? 3u : 0u);
    EXPECT_EQ(back->x, t->x);
    EXPECT_EQ(back->int_values, t->int_values);
    EXPECT_STREQ(get_url_vix_docs(back.get(), 2), "doc2");
    const uint32_t* ids = nullptr;
    ASSERT_EQ(get_bterms_vix_docs(&ids, back.get(), 1), 2u);
    EXPECT_EQ(ids[0], 3u);
    EXPECT_EQ(ids[1], 6u);
    if (!optional) {
      // Only the flags (0) are written for the absent arrays: 6 words.
      docs_own with(table("doc", 3, true));
      // Six arrays of 4-byte values for 3 documents add 4 * 3 * 6 = 72 bytes. The flag words are
      // written in both cases and cancel out.
      EXPECT_EQ(bytes(with.get()).size(), b.size() + 4 * 3 * 6);
    }
  }
}

TEST(VixDocs, VdocOrderIsKnownOnlyWhenEachDocumentHoldsItsRun) {
  // Against a brute-force reading: every vdoc's document is the last d with
  // first_vdoc[d] <= v, and doc_of_vdoc agrees.
  auto brute = [](const vix_docs* t) {
    // An empty table, or a first run that starts after vdoc 0, counts as not in order.
    if (t->nb_docs == 0 || t->first_vdoc[0] != 0) return 0u;
    for (uint32_t d = 1; d < t->nb_docs; ++d)
      if (t->first_vdoc[d] < t->first_vdoc[d - 1]) return 0u;
    for (uint32_t v = 0; v < t->nb_vdocs; ++v) {
      // The scan goes on over equal starts, so a document with an empty run is passed over and the
      // last document that starts at or before v is taken.
      uint32_t d = 0;
      while (d + 1 < t->nb_docs && t->first_vdoc[d + 1] <= v) ++d;
      if (t->doc_of_vdoc[v] != d) return 0u;
    }
    return 1u;
  };
  // Each change starts from 4 documents with two vdocs each: the starts are 0, 2, 4, 6 and the
  // documents per vdoc 0, 0, 1, 1, 2, 2, 3, 3. The lambdas capture nothing, so they convert to the
  // plain function pointer.
  struct row {
    const char* what;
    void (*change)(vix_docs*);
  } rows[] = {
      {"as built", [](vix_docs*) {}},
      {"a vdoc given to another document", [](vix_docs* t) { t->doc_of_vdoc[3] = 0; }},
      {"runs out of order", [](vix_docs* t) { std::swap(t->first_vdoc[1], t->first_vdoc[2]); }},
      {"a document without vdocs",
       [](vix_docs* t) {
         // Document 2 gets an empty run and document 1 takes over its vdocs: the starts become 0,
         // 2, 6, 6. Vdocs 4 and 5 now belong to document 1 and vdoc 6 still to document 3, so this
         // table is in order.
         t->first_vdoc[2] = t->first_vdoc[3];
         t->doc_of_vdoc[4] = t->doc_of_vdoc[5] = 1;
       }},
      {"the first run not at 0", [](vix_docs* t) { t->first_vdoc[0] = 1; }},
  };
  for (const auto& r : rows) {
    docs_own t = table("doc", 4, false);
    r.change(t.get());
    EXPECT_EQ(vdocs_in_order_vix_docs(t.get()), brute(t.get())) << r.what;
    // Read back, the table says what it is; a table being built does not.
    EXPECT_EQ(t->vdocs_in_order, 0u) << r.what;
    // Runs out of order do not make the reader refuse the table; they only leave the flag 0.
    docs_own back(read_bytes(bytes(t.get())));
    ASSERT_TRUE(back) << r.what;
    EXPECT_EQ(back->vdocs_in_order, brute(t.get())) << r.what;
  }
  EXPECT_EQ(vdocs_in_order_vix_docs(table("doc", 4, false).get()), 1u);
}

TEST(VixDocs, OneVdocEachIsKnownOnlyWhenVdocVIsDocumentV) {
  // Against a brute-force reading: as many vdocs as documents, and each
  // vdoc v lies in the run of document v and doc_of_vdoc says so.
  auto brute = [](const vix_docs* t) {
    // Equal counts are needed but do not suffice, since one document may have no vdoc while
    // another has two.
    if (t->nb_vdocs != t->nb_docs) return 0u;
    for (uint32_t v = 0; v < t->nb_vdocs; ++v) {
      // The run of the last document ends at the number of vdocs, as no further start exists to
      // bound it.
      const uint32_t end = v + 1 < t->nb_docs ? t->first_vdoc[v + 1] : t->nb_vdocs;
      if (t->first_vdoc[v] > v || end <= v || t->doc_of_vdoc[v] != v) return 0u;
    }
    return 1u;
  };
  // Documents d0, d1 and so on, each with a single vdoc of field 0 and no info, date or boolean
  // ids.
  auto single = [](uint32_t n) {
    docs_own t(new_vix_docs());
    for (uint32_t d = 0; d < n; ++d)
      add_doc_vix_docs(t.get(), {0}, ("d" + std::to_string(d)).c_str(), "", 0, {});
    return t;
  };
  struct row {
    const char* what;
    bool two_vdocs;
    void (*change)(vix_docs*);
  } rows[] = {
      {"one vdoc each", false, [](vix_docs*) {}},
      {"two vdocs each", true, [](vix_docs*) {}},
      {"a vdoc given to another document", false, [](vix_docs* t) { t->doc_of_vdoc[2] = 1; }},
      {"a document without its vdoc, the next with two", false,
       [](vix_docs* t) {
         // The starts become 0, 1, 3, 3: document 1 holds vdocs 1 and 2, document 2 holds none.
         // There are still 4 vdocs for 4 documents, so only the check of the runs can tell.
         t->first_vdoc[2] = 3;
         t->doc_of_vdoc[2] = 1;
       }},
      {"runs out of order", false,
       [](vix_docs* t) { std::swap(t->first_vdoc[1], t->first_vdoc[2]); }},
  };
  for (const auto& r : rows) {
    docs_own t = r.two_vdocs ? table("doc", 4, false) : single(4);
    r.change(t.get());
    EXPECT_EQ(one_vdoc_each_vix_docs(t.get()), brute(t.get())) << r.what;
    EXPECT_EQ(t->one_vdoc_each, 0u) << r.what;
    docs_own back(read_bytes(bytes(t.get())));
    ASSERT_TRUE(back) << r.what;
    EXPECT_EQ(back->one_vdoc_each, brute(t.get())) << r.what;
    // Each vdoc's document is the one the table holds, read or not.
    for (uint32_t v = 0; v < back->nb_vdocs; ++v)
      EXPECT_EQ(doc_of_vdoc_vix_docs(back.get(), v), t->doc_of_vdoc[v]) << r.what;
  }
  EXPECT_EQ(one_vdoc_each_vix_docs(single(4).get()), 1u);
  // Read with one vdoc each, the table holds no document per vdoc, and
  // still writes, merges and checks as the table built.
  const docs_own three = single(3);
  docs_own back(read_bytes(bytes(three.get())));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->one_vdoc_each, 1u);
  EXPECT_TRUE(back->doc_of_vdoc.empty());
  EXPECT_TRUE(back->first_vdoc.empty());
  // The functions that return whole lists rebuild them from the flag, since the vectors themselves
  // are empty here.
  EXPECT_EQ(doc_of_vdocs_vix_docs(back.get()), three->doc_of_vdoc);
  EXPECT_EQ(first_vdocs_vix_docs(back.get()), three->first_vdoc);
  for (uint32_t d = 0; d < 3; ++d) {
    EXPECT_EQ(first_vdoc_vix_docs(back.get(), d), three->first_vdoc[d]);
    EXPECT_EQ(end_vdoc_vix_docs(back.get(), d), d + 1);
  }
  EXPECT_EQ(bytes(back.get()), bytes(three.get()));
  EXPECT_EQ(verify_vix_docs(back.get()), 1);
  EXPECT_EQ(vdocs_in_order_vix_docs(back.get()), 1u);
  EXPECT_EQ(one_vdoc_each_vix_docs(back.get()), 1u);
  const docs_own pair = table("p", 2, false);
  // The pair table has two vdocs per document, so merging with it gives a table that is no longer
  // one vdoc each. Merging back with itself covers two inputs that both lack the arrays; the built
  // side then uses three twice.
  for (const vix_docs* other : {pair.get(), back.get()}) {
    docs_own built(merge_vix_docs(three.get(), other == back.get() ? three.get() : other));
    docs_own read(merge_vix_docs(back.get(), other));
    ASSERT_TRUE(built && read);
    EXPECT_EQ(bytes(read.get()), bytes(built.get()));
  }
  // A document added after reading leaves the flag unknown, and the table
  // grows as the one built.
  add_doc_vix_docs(back.get(), {0}, "d3", "", 0, {});
  EXPECT_EQ(back->one_vdoc_each, 0u);
  docs_own four = single(4);
  EXPECT_EQ(bytes(back.get()), bytes(four.get()));
  EXPECT_EQ(back->doc_of_vdoc, four->doc_of_vdoc);
  EXPECT_EQ(back->first_vdoc, four->first_vdoc);
  EXPECT_EQ(back->field_of_vdoc, four->field_of_vdoc);
}

TEST(VixDocs, OneFieldIsKnownOnlyWhenEveryVdocHasTheSameField) {
  // Tables of documents with the given fields per vdoc; each read back,
  // the flag and the field each vdoc gets against the table's own list.
  struct row {
    // The expected field is compared only where one is 1. The rows with a differing first or last
    // vdoc catch a check that skips either end of the list.
    const char* what;
    std::vector<std::vector<uint32_t>> fields;  // per document
    uint32_t one, field;
  } rows[] = {
      {"every vdoc of field 0", {{0}, {0}, {0}}, 1, 0},
      {"every vdoc of field 3", {{3}, {3, 3}, {3}}, 1, 3},
      {"two fields", {{0, 1}, {0, 1}}, 0, 0},
      {"one vdoc of another field last", {{2}, {2}, {5}}, 0, 0},
      {"one vdoc of another field first", {{1}, {2}, {2}}, 0, 0},
  };
  for (const auto& r : rows) {
    docs_own t(new_vix_docs());
    for (size_t d = 0; d < r.fields.size(); ++d)
      add_doc_vix_docs(t.get(), r.fields[d], ("d" + std::to_string(d)).c_str(), "", 0, {});
    // Only reading sets the flag; a table under construction keeps 0 even if its vdocs all have
    // one field.
    EXPECT_EQ(t->one_field, 0u) << r.what;
    docs_own back(read_bytes(bytes(t.get())));
    ASSERT_TRUE(back) << r.what;
    EXPECT_EQ(back->one_field, r.one) << r.what;
    if (r.one) {
      EXPECT_EQ(back->sole_field, r.field) << r.what;
    }
    for (uint32_t v = 0; v < back->nb_vdocs; ++v)
      EXPECT_EQ(field_of_vdoc_vix_docs(back.get(), v), t->field_of_vdoc[v]) << r.what;
    // Of one field, the read table holds no field per vdoc, and still
    // writes and merges as the table built.
    EXPECT_EQ(back->field_of_vdoc.empty(), r.one != 0) << r.what;
    EXPECT_EQ(field_of_vdocs_vix_docs(back.get()), t->field_of_vdoc) << r.what;
    EXPECT_EQ(bytes(back.get()), bytes(t.get())) << r.what;
    // Each table is merged with itself, so both inputs are in the same form, built or read.
    docs_own built(merge_vix_docs(t.get(), t.get()));
    docs_own read(merge_vix_docs(back.get(), back.get()));
    ASSERT_TRUE(built && read) << r.what;
    EXPECT_EQ(bytes(read.get()), bytes(built.get())) << r.what;
    // A document of another field added after reading leaves it unknown,
    // and the table grows as the one built.
    add_doc_vix_docs(back.get(), {7}, "late", "", 0, {});
    add_doc_vix_docs(t.get(), {7}, "late", "", 0, {});
    EXPECT_EQ(back->one_field, 0u) << r.what;
    EXPECT_EQ(field_of_vdoc_vix_docs(back.get(), back->nb_vdocs - 1), 7u) << r.what;
    EXPECT_EQ(back->field_of_vdoc, t->field_of_vdoc) << r.what;
    EXPECT_EQ(bytes(back.get()), bytes(t.get())) << r.what;
  }
  docs_own empty(new_vix_docs());
  uint32_t field = 9;
  // Without any vdoc there is no field to name, so the answer is 0.
  EXPECT_EQ(one_field_vix_docs(empty.get(), &field), 0u);
}

TEST(VixDocs, InfoLookups) {
  docs_own t(new_vix_docs());
  add_doc_vix_docs(t.get(), {0}, "u", "title=x\nlang=en\nlanguage=fr", 0, {});
  struct row {
    const char* key;
    const char* value;
  };
  // A key matches at the start of a line and one equals sign after it is skipped if present. So
  // lang finds its own line before language, lang= gives the same value, and languag matches the
  // start of language=fr and returns the rest, e=fr. The last line has no line end and is still
  // found.
  const row rows[] = {{"lang", "en"},      {"lang=", "en"}, {"title", "x"},
                      {"languag", "e=fr"}, {"missing", ""}, {"language", "fr"}};
  std::string out;
  for (const row& r : rows) {
    get_info_value_vix_docs(out, t.get(), 0, r.key);
    EXPECT_EQ(out, r.value) << r.key;
  }
  // Document 5 does not exist. The string still holds fr from the last row, so this also checks
  // that it is emptied.
  get_info_value_vix_docs(out, t.get(), 5, "lang");
  EXPECT_EQ(out, "");
}

TEST(VixDocs, MergesAndSameDocs) {
  vizev_testing::recording_handler rec;
  docs_own a = table("a", 3, false), b = table("b", 2, false);
  b->first_vdoc[0] = 0;
  docs_own m(merge_vix_docs(a.get(), b.get()));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->nb_docs, 5u);
  EXPECT_EQ(m->nb_vdocs, 10u);
  // Starts of the second table are shifted by the vdocs of the first: document 3 is b0 and starts
  // at 6 + 0 = 6.
  EXPECT_EQ(m->first_vdoc[3], a->nb_vdocs + b->first_vdoc[0]);
  // Document numbers are shifted as well: vdoc 9 is the last of b1, and 3 + 1 = 4.
  EXPECT_EQ(m->doc_of_vdoc[9], 4u);
  EXPECT_STREQ(get_url_vix_docs(m.get(), 3), "b0");
  EXPECT_STREQ(get_info_vix_docs(m.get(), 4), "title=b1\nlang=en\n");
  const uint32_t* ids = nullptr;
  ASSERT_EQ(get_bterms_vix_docs(&ids, m.get(), 4), 2u);
  EXPECT_EQ(ids[1], 6u);
  EXPECT_EQ(m->garbage_break, 0u);
  docs_own back(read_bytes(bytes(m.get())));
  ASSERT_TRUE(back);
  // same_docs: itself 1; a table with one more identifier only as first.
  EXPECT_EQ(same_docs_vix_docs(m.get(), m.get()), 1);
  EXPECT_EQ(same_docs_vix_docs(m.get(), a.get()), 1);
  EXPECT_EQ(same_docs_vix_docs(a.get(), m.get()), 0);
  // Different configurations.
  docs_own e = table("e", 1, true);
  EXPECT_EQ(merge_vix_docs(a.get(), e.get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't merge two index with different configruation\n"));
  docs_own i = table("i", 1, false, 1);
  EXPECT_EQ(merge_vix_docs(a.get(), i.get()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "int fields does not match\n"));
  // Remapped merge: ids of the second table go through the map and are
  // sorted again; a map that makes two ids equal is refused.
  std::vector<uint32_t> map(10);
  // The map reverses the order: b0 has ids 3 and 5, which become 97 and 95 and must be stored as
  // 95, 97. Ten entries cover the largest id in b, 6.
  for (uint32_t k = 0; k < 10; ++k) map[k] = 100 - k;
  docs_own r(merge_remap_vix_docs(a.get(), b.get(), map.data(), 10));
  ASSERT_TRUE(r);
  ASSERT_EQ(get_bterms_vix_docs(&ids, r.get(), 3), 2u);
  EXPECT_EQ(ids[0], 95u);
  EXPECT_EQ(ids[1], 97u);
  // Ids 3 and 5 both become 1 here, which would leave a duplicate in a list that has to be
  // strictly increasing.
  std::vector<uint32_t> same(10, 1);
  EXPECT_EQ(merge_remap_vix_docs(a.get(), b.get(), same.data(), 10), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Boolean term corrupt\n"));
}

// A table read from file keeps its info starts in 32 bits: whatever is
// done with it gives what the same work on the table as built gives.
TEST(VixDocs, TablesReadFromFileActAsBuilt) {
  docs_own a = table("a", 3, false), b = table("b", 2, false);
  docs_own ra(read_bytes(bytes(a.get()))), rb(read_bytes(bytes(b.get())));
  ASSERT_TRUE(ra && rb);
  EXPECT_TRUE(ra->info_offsets.is_narrow());
  EXPECT_EQ(ra->info_offsets.size(), 3u);
  EXPECT_EQ(info_offsets_vix_docs(ra.get()), info_offsets_vix_docs(a.get()));
  // The loop goes one past the last document, so the answer for a number out of range has to agree
  // too.
  for (uint32_t d = 0; d < 4; ++d)
    EXPECT_STREQ(get_info_vix_docs(ra.get(), d), get_info_vix_docs(a.get(), d)) << d;
  EXPECT_EQ(verify_vix_docs(ra.get()), 1);
  // Without any boolean id a read table keeps no boolean starts.
  docs_own n(new_vix_docs());
  for (const char* url : {"x", "y", "z"}) add_doc_vix_docs(n.get(), {0}, url, "", 1, {});
  docs_own rn(read_bytes(bytes(n.get())));
  ASSERT_TRUE(rn);
  EXPECT_TRUE(rn->first_bterm.empty());
  EXPECT_FALSE(ra->first_bterm.empty());
  const uint32_t* ids = nullptr;
  EXPECT_EQ(get_bterms_vix_docs(&ids, rn.get(), 1), 0u);
  EXPECT_EQ(bytes(rn.get()), bytes(n.get()));
  // Every start 0 with ids: all of them the last document's.
  docs_own l(new_vix_docs());
  // The first document has no ids, so both starts are 0. A reader that took starts of 0 alone to
  // mean no ids would lose 3 and 8.
  add_doc_vix_docs(l.get(), {0}, "x", "", 1, {});
  add_doc_vix_docs(l.get(), {0}, "y", "", 1, {3, 8});
  docs_own rl(read_bytes(bytes(l.get())));
  ASSERT_TRUE(rl);
  EXPECT_EQ(get_bterms_vix_docs(&ids, rl.get(), 0), 0u);
  ASSERT_EQ(get_bterms_vix_docs(&ids, rl.get(), 1), 2u);
  EXPECT_EQ(ids[1], 8u);
  EXPECT_EQ(bytes(rl.get()), bytes(l.get()));
  struct step {
    const char* what;
    std::function<docs_own(const vix_docs*, const vix_docs*)> run;
  };
  // Both argument orders are run, because the first and the second table of a merge are handled
  // differently: the second one has its numbers shifted.
  const step steps[] = {
      {"merge",
       [](const vix_docs* x, const vix_docs* y) { return docs_own(merge_vix_docs(x, y)); }},
      {"merge with the read one second",
       [](const vix_docs* x, const vix_docs* y) { return docs_own(merge_vix_docs(y, x)); }},
  };
  for (const step& s : steps) {
    // The second table is once one with boolean ids and once one without, whose read form has no
    // boolean starts. These merges come before the additions below, which change the tables.
    for (const vix_docs* second : {b.get(), n.get()}) {
      const vix_docs* read_second = second == b.get() ? rb.get() : rn.get();
      docs_own built = s.run(a.get(), second), read = s.run(ra.get(), read_second);
      ASSERT_TRUE(built && read) << s.what;
      EXPECT_EQ(bytes(read.get()), bytes(built.get())) << s.what;
    }
  }
  // Documents added to the read tables, one with boolean ids.
  add_doc_vix_docs(n.get(), {0}, "w", "", 2, {4, 9});
  // The read table kept no boolean starts, so the first ids added must also give the three earlier
  // documents empty ranges. Document 3 then has 4 and 9, and document 2 still has none.
  add_doc_vix_docs(rn.get(), {0}, "w", "", 2, {4, 9});
  EXPECT_EQ(bytes(rn.get()), bytes(n.get()));
  ASSERT_EQ(get_bterms_vix_docs(&ids, rn.get(), 3), 2u);
  EXPECT_EQ(ids[1], 9u);
  EXPECT_EQ(get_bterms_vix_docs(&ids, rn.get(), 2), 0u);
  // A document added to the read table.
  add_doc_vix_docs(a.get(), {0}, "new", "title=new\n", 7, {});
  add_doc_vix_docs(ra.get(), {0}, "new", "title=new\n", 7, {});
  EXPECT_EQ(bytes(ra.get()), bytes(a.get()));
  EXPECT_STREQ(get_info_vix_docs(ra.get(), 3), "title=new\n");
}

// A larger table read from file packs its url and info starts: it reads,
// writes, merges and grows as the table as built.
TEST(VixDocs, TablesReadFromFilePackTheirStarts) {
  // With 300 documents the starts are packed, while the table of 3 documents in the test above had
  // narrow ones; the sizes here matter for reaching that form.
  docs_own a = table("url", 300, false), b = table("other", 70, false);
  docs_own ra(read_bytes(bytes(a.get()))), rb(read_bytes(bytes(b.get())));
  ASSERT_TRUE(ra && rb);
  EXPECT_TRUE(ra->url_offsets.is_packed());
  EXPECT_TRUE(ra->info_offsets.is_packed());
  for (uint32_t d = 0; d < 300; ++d) {
    ASSERT_STREQ(get_url_vix_docs(ra.get(), d), get_url_vix_docs(a.get(), d)) << d;
    ASSERT_STREQ(get_info_vix_docs(ra.get(), d), get_info_vix_docs(a.get(), d)) << d;
  }
  EXPECT_EQ(verify_vix_docs(ra.get()), 1);
  EXPECT_EQ(bytes(ra.get()), bytes(a.get()));
  docs_own built(merge_vix_docs(a.get(), b.get())), read(merge_vix_docs(ra.get(), rb.get()));
  ASSERT_TRUE(built && read);
  EXPECT_EQ(bytes(read.get()), bytes(built.get()));
  // The same document goes into both tables. A packed array is not extended in place: the info
  // starts leave the packed form when the table grows, and the old values must survive that.
  add_doc_vix_docs(a.get(), {0}, "new", "title=new\n", 7, {});
  add_doc_vix_docs(ra.get(), {0}, "new", "title=new\n", 7, {});
  EXPECT_FALSE(ra->info_offsets.is_packed());
  EXPECT_EQ(bytes(ra.get()), bytes(a.get()));
  EXPECT_STREQ(get_url_vix_docs(ra.get(), 300), "new");
}

TEST(VixDocs, DamagedTablesAreRefused) {
  vizev_testing::recording_handler rec;
  docs_own t = table("doc", 2, true, 1);
  const std::string b = bytes(t.get());
  // No proper prefix of the bytes is a table, not even the empty one.
  for (size_t cut = 0; cut < b.size(); ++cut) EXPECT_EQ(read_bytes(b.substr(0, cut)), nullptr);
  for (size_t i = 0; i < b.size(); ++i) {
    std::string bad = b;
    bad[i] = static_cast<char>(bad[i] ^ 0x41);
    // A changed byte may still give a readable table, for example when it is a letter of a url, so
    // no result is demanded. An accepted table is walked through its lookups for each document,
    // which must cope with whatever values were let in.
    if (vix_docs* r = read_bytes(bad)) {
      std::string out;
      const uint32_t* ids = nullptr;
      for (uint32_t d = 0; d < r->nb_docs; ++d) {
        get_bterms_vix_docs(&ids, r, d);
        get_info_value_vix_docs(out, r, d, "lang");
        get_url_vix_docs(r, d);
      }
      free_vix_docs(r);
    }
  }
}

TEST(VixDocs, BooleanTermsAsText) {
  vizev_testing::recording_handler rec;
  vix_alph* dict = new_vix_alph();
  std::string t;
  std::vector<uint32_t> ids;
  for (auto [field, value] : {std::pair{"lang", "en"}, std::pair{"kw", "a b"}}) {
    // The terms are built in the encoded xybt form and entered into the dictionary, so that the
    // table holds only their ids. The text is made by going back from id to term to readable form.
    make_xybt_term_vix(t, field, value);
    ids.push_back(lookup_vix_alph(dict, t.data(), 1, 0, 1, nullptr));
  }
  docs_own d(new_vix_docs());
  add_doc_vix_docs(d.get(), {0}, "u", "", 0, ids);
  // Id 77 is not in the dictionary, which holds just two terms, so the text of this document fails
  // with a message.
  add_doc_vix_docs(d.get(), {0}, "v", "", 0, {77});
  std::string out;
  EXPECT_EQ(get_bterms_text_vix_docs(out, dict, d.get(), 0), 1);
  // Each term is followed by a semicolon and a space, the last one too.
  EXPECT_EQ(out, "lang:en; kw:a b; ");
  EXPECT_EQ(get_bterms_text_vix_docs(out, dict, d.get(), 1), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "the index corrupt\n"));
  struct row {
    const char* term;
    int kind;
    const char* text;
  };
  // The kind is 1 for xybt terms, 2 for stbt terms and 0 for ordinary ones. Codes are decimal
  // bytes: x97x32x98 is a, space, b. A term without a value part gives the field name alone, while
  // an empty value part keeps the colon. For paris the output must be emptied, as it still holds
  // kw from the row before.
  const row rows[] = {{"xybt-lang-x101x110", 1, "lang:en"},
                      {"stbt-kw-x97x32x98", 2, "kw:a b"},
                      {"stbt-kw", 2, "kw"},
                      {"paris", 0, ""},
                      {"xybt-f-", 1, "f:"}};
  for (const row& r : rows) {
    EXPECT_EQ(parse_bterm_vix(out, r.term), r.kind) << r.term;
    EXPECT_EQ(out, r.text) << r.term;
  }
  release_vix_alph(dict, 0);
}

TEST(VixFields, RoundTrip) {
  // Text and int fields are numbered separately, each from 0 in the order added: title is 0 and
  // body 1, and rank is again 0.
  vix_fields* f = new_vix_fields();
  add_text_field_vix(f, "title");
  add_text_field_vix(f, "body");
  add_int_field_vix(f, "rank");
  const std::string b = stream_bytes::written([&](FILE* s) { write_vix_fields(s, f); });
  EXPECT_EQ(text_field_id_vix("body", f), 1u);
  // The original is freed before the bytes are read, so the table read back cannot lean on it.
  free_vix_fields(f, 0);
  FILE* s = stream_bytes::stream_of(b);
  vix_fields* back = read_vix_fields(s);
  std::fclose(s);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nb_text, 2u);
  EXPECT_EQ(text_field_id_vix("title", back), 0u);
  EXPECT_EQ(text_field_id_vix("body", back), 1u);
  EXPECT_EQ(int_field_id_vix("rank", back), 0u);
  // A name is looked up among fields of its own type only: body exists as a text field, yet not as
  // an int field.
  EXPECT_EQ(int_field_id_vix("body", back), MV_NONE);
  free_vix_fields(back, 0);
  vizev_testing::recording_handler rec;
  // As with the document table, each shortened form must be refused with null; the stream remains
  // the caller's to close.
  for (size_t cut = 0; cut < b.size(); ++cut) {
    FILE* g = stream_bytes::stream_of(b.substr(0, cut));
    EXPECT_EQ(read_vix_fields(g), nullptr) << cut;
    std::fclose(g);
  }
}

}  // namespace
