/*
 * Exercises a read-only automaton laid over a table of label rows, in which row i is the one
 * transition from state i to state i + 1 and the last state is final. The same rows are walked in
 * two ways, with a cursor buffer and with integer handles. Further tests cover growth, alphabets
 * that stay with the caller, and the binary form with damaged input.
 */
#include "mvfs/str_fso.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "testing/recording_handler.h"

namespace {

FSOBJECT* object_of(uint32_t dim, const std::vector<uint32_t>& labels) {
  STR_FSO* s = init_str_fso(STR_FSO_BUFFER, dim, nullptr);
  // The labels come as one flat list, cut into rows of dim values: {5, 7, 6, 8} with dim 2 gives
  // the rows (5, 7) and (6, 8).
  EXPECT_EQ(set_rows_str_fso(s, labels.data(), static_cast<uint32_t>(labels.size() / dim)), 1);
  return new_fso_of_str_fso(s);
}

void destroy(FSOBJECT* f) { f->destroy(f); }

TEST(StrFso, EmptyStringIsOneFinalState) {
  FSOBJECT* f = object_of(1, {});
  EXPECT_EQ(f->nb_states, 1u);
  EXPECT_EQ(f->nb_transitions, 0u);
  EXPECT_EQ(f->stateType(f, 0), 1u);
  fso_trans_buf* b = f->getTransX(f);
  EXPECT_EQ(f->firstTransX(f, b, 0), nullptr);
  EXPECT_EQ(f->firstTrans(f, 0), fso_handle{0});
  f->freeTransX(f, b);
  destroy(f);
}

TEST(StrFso, RowsAsTransitions) {
  FSOBJECT* f = object_of(2, {5, 7, 6, 8});
  EXPECT_EQ(f->spaceDim(f), 2u);
  EXPECT_EQ(f->nb_states, 3u);
  EXPECT_EQ(f->stateType(f, 1), 0u);
  EXPECT_EQ(f->stateType(f, 2), 1u);
  fso_trans_buf* b = f->getTransX(f);
  ASSERT_NE(f->firstTransX(f, b, 0), nullptr);
  EXPECT_EQ(f->labelX(f, b, 0), 5u);
  EXPECT_EQ(f->labelX(f, b, 1), 7u);
  EXPECT_EQ(f->arrStateX(f, b), 1u);
  EXPECT_EQ(f->nextTransX(f, b), nullptr);
  // Label 7 stands in the second band of the first row, so the search finds it in band 1 and not
  // in band 0.
  EXPECT_NE(f->firstTransLetX(f, b, 0, 7, 1), nullptr);
  EXPECT_EQ(f->firstTransLetX(f, b, 0, 7, 0), nullptr);
  ASSERT_NE(f->firstTransLetX(f, b, 1, 6, 0), nullptr);
  uint32_t row[2];
  f->labelsX(f, row, b);
  EXPECT_EQ(row[0], 6u);
  EXPECT_EQ(row[1], 8u);
  EXPECT_EQ(f->firstTransX(f, b, 2), nullptr);  // after the last row
  EXPECT_EQ(f->firstTrans(f, 2), fso_handle{0});
  // A handle is the row number plus one, which keeps 0 free to mean no transition. State 1 leaves
  // through row 1, hence handle 2.
  EXPECT_EQ(f->firstTrans(f, 1), fso_handle{2});
  EXPECT_EQ(f->label(f, 2, 1), 8u);
  EXPECT_EQ(f->arrState(f, 2), 2u);
  EXPECT_EQ(f->firstTransLet(f, 0, 5), fso_handle{1});
  EXPECT_EQ(f->firstTransLet(f, 0, 7), fso_handle{0});
  f->freeTransX(f, b);
  EXPECT_EQ(f->addTrans, nullptr);  // read-only
  EXPECT_EQ(f->release, nullptr);
  destroy(f);
}

TEST(StrFso, GrowsBeyondTheFirstBuffer) {
  std::vector<uint32_t> labels(2500);
  for (uint32_t i = 0; i < labels.size(); ++i) labels[i] = i;
  FSOBJECT* f = object_of(1, labels);
  EXPECT_EQ(f->nb_transitions, 2500u);
  fso_trans_buf* b = f->getTransX(f);
  f->firstTransX(f, b, 2499);
  EXPECT_EQ(f->labelX(f, b, 0), 2499u);
  // An end mark follows the last label, so the buffer must have room for one value more than the
  // labels themselves.
  EXPECT_EQ(static_cast<STR_FSO*>(f->underlying)->labels[2500], static_cast<int32_t>(MV_END));
  f->freeTransX(f, b);
  destroy(f);
}

TEST(StrFso, AlphabetsBelongToTheCaller) {
  alph_o* a = new_alp_ascii_alph_o('0');
  STR_FSO* s = init_str_fso(STR_FSO_BUFFER, 1, &a);
  const uint32_t row[] = {'h', 'i'};
  set_rows_str_fso(s, row, 2);
  FSOBJECT* f = new_fso_of_str_fso(s);
  EXPECT_EQ(f->getAlph(f, 0), a);
  EXPECT_EQ(f->getAlph(f, 1), nullptr);
  f->setAlph(f, 0, a);  // the same: nothing
  // The object takes no reference of its own, so the count stays at 0 and the test releases the
  // alphabet at the end.
  EXPECT_EQ(a->refcount, 0);
  char text[1000];
  f->vlabel(text, f, 'h', 0);
  EXPECT_STREQ(text, "h");
  destroy(f);
  EXPECT_EQ(a->refcount, 0);  // still the caller's
  release_alph_o(a, 0);
}

std::string written(FSOBJECT* f) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* m = open_memstream(&buf, &len);
  f->write(f, m);
  // The buffer and its length are valid only after a flush or close, so the stream is closed
  // before the string is built.
  fclose(m);
  std::string out(buf, len);
  free(buf);
  return out;
}

FSOBJECT* read_back(const std::string& bytes) {
  FILE* t = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), t);
  rewind(t);
  FSOBJECT* f = new_str_fso();
  int ok = f->read(f, t);
  fclose(t);
  if (ok) return f;
  // After a failed read only the outer object is left to free, so the full destroy is not used
  // here.
  free_fso_surface_default(f);
  return nullptr;
}

TEST(StrFso, FileRoundTripAndDamage) {
  vizev_testing::recording_handler rec;
  FSOBJECT* f = object_of(2, {5, 7, 6, 8});
  std::string bytes = written(f);
  // Seven words of four bytes, 28 in all: the tag, the row and band counts, and four labels.
  ASSERT_EQ(bytes.size(), 4u * (1 + 2 + 4));
  EXPECT_EQ(load_u32(bytes.data()), STR_FSO_TAG);
  // The read slot starts after the tag, so the tag is cut off first.
  std::string body = bytes.substr(4);
  FSOBJECT* g = read_back(body);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->nb_states, 3u);
  EXPECT_EQ(g->getAlph(g, 0), nullptr);  // an empty table until the caller sets one
  EXPECT_EQ(written(g), bytes);
  destroy(g);
  destroy(f);
  for (size_t n = 0; n < body.size(); ++n) EXPECT_EQ(read_back(body.substr(0, n)), nullptr) << n;
  std::string huge = body;
  store_u32(huge.data(), 0xFFFFFFFFu);  // rows the file cannot hold
  EXPECT_EQ(read_back(huge), nullptr);
  std::string no_bands = body;
  // The second word is the number of bands. With zero bands the rows would hold no labels, so the
  // reader must refuse the body.
  store_u32(no_bands.data() + 4, 0);
  EXPECT_EQ(read_back(no_bands), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect STR_FSO body\n"));
}

}  // namespace
