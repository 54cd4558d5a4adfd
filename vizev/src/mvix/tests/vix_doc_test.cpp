/*
 * Fills a document field by field and checks what was stored, then reads the same content back
 * through the document's ops table as texts and context batches. Entries carry a position and a
 * context number; the batch level decides whether the reader splits them by context. The second
 * test covers boolean terms, refused input and copying a field between documents. Both tests share
 * one fixture, and the field tried through ops is chosen by setting the current field of the
 * document first.
 */
#include "mvix/vix/vix_doc.h"

#include <gtest/gtest.h>

#include "mvix/coll_context/coll_context.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

// Members are initialised in declaration order, so cc must stay above doc, and doc above ops. In
// the configuration title becomes field 0 and body field 1, the indexes used below.
struct fixture {
  coll_context* cc = parse_config_coll_context("std:title:t\nstd:body:b\n");
  vix_doc* doc = new_vix_doc(cc);
  vix_alph* dict = new_vix_alph();
  vdoc_ops* ops = new_vix_doc_ops_for(doc);
  vix_context_batch* batch = new_vix_context_batch();
  fixture() { attach_alph_vix_doc(doc, dict); }
  ~fixture() {
    ops->free(ops);
    release_vix_alph(dict, 0);
    free_coll_context(cc, 0);
    free_vix_context_batch(batch);
  }
};

TEST(VixDoc, PositionsContextsAndText) {
  fixture fx;
  for (const char* w : {"a", "b", "c"}) set_field_vix_doc(fx.doc, "body", w);
  add_at_same_position_vix_doc(fx.doc, "body", "C");
  add_in_new_context_vix_doc(fx.doc, "body", "d");
  set_field_vix_doc(fx.doc, "body", "e");
  struct want {
    uint32_t position, context;
    const char* text;
  };
  // A plain value takes the next position, C shares position 2 with c, and d opens context 1,
  // where positions start again at 0.
  const want rows[] = {{0, 0, "a"}, {1, 0, "b"}, {2, 0, "c"},
                       {2, 0, "C"}, {0, 1, "d"}, {1, 1, "e"}};
  const vix_field_value& v = fx.doc->fields[1];
  ASSERT_EQ(v.nb_entries, 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(v.entries[i].position, rows[i].position) << i;
    EXPECT_EQ(v.entries[i].context, rows[i].context) << i;
    EXPECT_STREQ(entry_text_vix_doc(fx.doc, 1, i), rows[i].text);
  }
  // Field value texts follow each other NUL-terminated.
  EXPECT_EQ(v.used, 12u);
  fx.doc->current = 1;
  // Each entry is followed by one space, the last one included.
  EXPECT_STREQ(fx.ops->ccd_text(fx.ops), "a b c C d e ");
  // The first field is empty: the url is given on the second field only.
  set_id_vix_doc(fx.doc, "doc-1");
  EXPECT_STREQ(fx.ops->url(fx.ops), "doc-1");
  fx.doc->current = 0;
  EXPECT_EQ(fx.ops->url(fx.ops), nullptr);
  // Batches per context at level 1, all at once at level 0.
  fx.doc->current = 1;
  fx.batch->level = 1;
  ASSERT_NE(fx.ops->first_context(fx.ops, fx.batch, nullptr), nullptr);
  EXPECT_EQ(fx.batch->nb_terms, 4u);
  EXPECT_EQ(fx.batch->ids[3], fx.batch->ids[2]);  // C folds to c
  ASSERT_NE(fx.ops->next_context(fx.ops, fx.batch, nullptr), nullptr);
  EXPECT_EQ(fx.batch->nb_terms, 2u);
  EXPECT_EQ(fx.batch->positions[1], 1u);
  // The two contexts are used up, so the reader ends with null.
  EXPECT_EQ(fx.ops->next_context(fx.ops, fx.batch, nullptr), nullptr);
  fx.batch->level = 0;
  ASSERT_NE(fx.ops->first_context(fx.ops, fx.batch, nullptr), nullptr);
  EXPECT_EQ(fx.batch->nb_terms, 6u);
  EXPECT_EQ(fx.batch->level, 0u);
  // Reset keeps the third value, clears the rest.
  set_value3_vix_doc(fx.doc, 7);
  set_date_vix_doc(fx.doc, 20240101);
  reset_vix_doc(fx.doc);
  EXPECT_EQ(fx.doc->fields[1].nb_entries, 0u);
  EXPECT_EQ(fx.ops->date(fx.ops), 0);
  // With no end date set, the upper date lies above any eight-digit date.
  EXPECT_EQ(fx.ops->to_date(fx.ops), 100000000);
  EXPECT_EQ(fx.ops->value3(fx.ops), 7);
  EXPECT_EQ(fx.ops->first_context(fx.ops, fx.batch, nullptr), nullptr);
}

TEST(VixDoc, BooleansAndErrors) {
  fixture fx;
  vizev_testing::recording_handler rec;
  EXPECT_EQ(set_field_vix_doc(fx.doc, "nofield", "x"), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "invalid field name\n"));
  EXPECT_EQ(add_boolean_vix_doc(fx.doc, "body", "ab"), 1);
  EXPECT_EQ(add_boolean_vix_doc(fx.doc, "kw", "  "), 0);
  EXPECT_EQ(add_boolean_vix_doc(fx.doc, "kw", "x"), 1);  // a bol field that is no std field
  // The unknown field name gave the one message; the blank boolean value was refused silently.
  EXPECT_EQ(rec.count(), 1u);
  ASSERT_EQ(fx.doc->nb_booleans, 2u);
  // Value bytes are written as decimal codes after an x: a is 97 and b is 98, so ab gives x97x98.
  // The xybt form goes to the list of booleans, the stbt form into the entries of a text field, if
  // there is one.
  EXPECT_EQ(fx.doc->booleans[0], "xybt-body-x97x98");
  EXPECT_EQ(fx.doc->booleans[1], "xybt-kw-x120");
  ASSERT_EQ(fx.doc->fields[1].nb_entries, 1u);
  EXPECT_STREQ(entry_text_vix_doc(fx.doc, 1, 0), "stbt-body-x97x98");
  EXPECT_EQ(fx.doc->fields[1].entries[0].surface, 0u);
  add_entry_vix_doc(fx.doc, "title", "en", 3, 0, 0, 1);
  EXPECT_STREQ(entry_text_vix_doc(fx.doc, 0, 0), "stbt-title-x101x110");
  EXPECT_EQ(fx.doc->booleans.back(), "xybt-title-x101x110");
  // Boolean flags of xybt terms in a batch.
  add_entry_vix_doc(fx.doc, "title", "xybt-t-x1", 4, 0, 0, 0);
  fx.batch->level = 0;
  ASSERT_NE(fx.ops->first_context(fx.ops, fx.batch, nullptr), nullptr);
  // Entry 0 is an stbt term and gets flag 0, entry 1 an xybt term and gets 1. The explicit length
  // 2 keeps the leading NUL byte in the expected string.
  EXPECT_EQ(fx.batch->bool_flags, std::string("\0\1", 2));
  // Copy of a field.
  vix_doc* other = new_vix_doc(fx.cc);
  EXPECT_EQ(copy_field_vix_doc(other, 0, fx.doc), 1);
  EXPECT_STREQ(entry_text_vix_doc(other, 0, 1), "xybt-t-x1");
  free_vix_doc(other, 0);
}

}  // namespace
