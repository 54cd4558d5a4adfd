/*
 * Checks fso_props records: the values of a fresh one, the byte layout written and read back,
 * partial copies and the two text dumps. The helpers work on memory streams: written() turns a
 * record into bytes, read_back() parses bytes into a new record, and expect_same() compares two
 * records by their bytes. The layout depends on a global compatibility date, so the layout test
 * sets it through a scope object.
 */
#include "mvfs/fso_props.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "testing/recording_handler.h"

namespace {

using props_own = std::unique_ptr<fso_props, void (*)(fso_props*)>;
props_own make(uint32_t n) { return props_own(new_fso_props(n), free_fso_props); }

// The destructor puts the old date back on every exit from the scope, also when a failed ASSERT_NE
// returns from the middle of the loop, so the date does not leak into later tests.
struct compat_date_scope {
  explicit compat_date_scope(uint32_t d) : saved(get_compatibility_date()) {
    set_compatibility_date(d);
  }
  ~compat_date_scope() { set_compatibility_date(saved); }
  uint32_t saved;
};

std::string written(const fso_props* p) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write_fso_props(f, p);
  // open_memstream makes buf and len valid only after a flush or close, so the string is built
  // after fclose; the buffer then belongs to the caller, hence the free.
  fclose(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

props_own read_back(const std::string& bytes) {
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  props_own p(read_fso_props(f), free_fso_props);
  fclose(f);
  return p;
}

// Fields that the layout of the current date leaves out are not compared.
void expect_same(const fso_props* a, const fso_props* b) { EXPECT_EQ(written(a), written(b)); }

props_own sample() {
  props_own p = make(2);
  p->deterministic = FSO_YES;
  p->acyclic = FSO_NO;
  p->trash_state = 7;
  p->p_subsequentiality = 2;
  p->functional = 1;
  p->output_space = 1;
  p->epsilon[1] = 0;
  p->defaults[0] = 9;
  p->band_p[1] = 4;
  p->subsequential[0] = FSO_YES;
  p->default_band = 0;
  p->start_anchor = 1;
  p->extra_anchor = 1;
  return p;
}

TEST(FsoProps, FreshRecord) {
  props_own p = make(2);
  EXPECT_EQ(p->ordered, FSO_YES);
  EXPECT_EQ(p->deterministic, FSO_UNKNOWN);
  EXPECT_EQ(p->trash_state, MV_NONE);
  EXPECT_EQ(p->default_band, MV_NONE);
  EXPECT_EQ(p->epsilon[1], MV_NONE);
  EXPECT_EQ(p->defaults[0], MV_NONE);
}

TEST(FsoProps, LayoutFollowsCompatibilityDate) {
  props_own p = sample();
  struct row {
    uint32_t date;
    // True for date 0 and from 20040909 on; the rows 20040909 and 20040908 pin the boundary to the
    // day.
    bool anchors;
  } rows[] = {{0, true}, {20040909, true}, {20040908, false}, {20000101, false}};
  for (const row& r : rows) {
    compat_date_scope scope(r.date);
    std::string bytes = written(p.get());
    // 106, 89, then either the anchor block marker or the band count.
    uint32_t third;
    memcpy(&third, bytes.data() + 8, 4);
    EXPECT_EQ(third, r.anchors ? FSO_PROPS_ANCHOR_BLOCK : 2u) << r.date;
    props_own q = read_back(bytes);
    ASSERT_NE(q, nullptr);
    if (r.anchors) {
      expect_same(p.get(), q.get());
    } else {
      EXPECT_EQ(q->start_anchor, 0u);
      EXPECT_EQ(q->extra_anchor, 0u);
      q->start_anchor = p->start_anchor;
      q->extra_anchor = p->extra_anchor;
      expect_same(p.get(), q.get());
    }
  }
}

TEST(FsoProps, TruncatedOrOversizedBodiesAreRefused) {
  vizev_testing::recording_handler rec;
  props_own p = sample();
  std::string bytes = written(p.get());
  // Each proper prefix is tried, from 0 bytes to one short of the whole, so a cut inside any field
  // has to give null.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_EQ(read_back(bytes.substr(0, n)), nullptr) << n;
  }
  // A band count far beyond what the stream holds is refused before any
  // allocation for it.
  std::string huge = bytes;
  uint32_t n = 0x7fffffff;
  memcpy(&huge[24], &n, 4);
  EXPECT_EQ(read_back(huge), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

TEST(FsoProps, Copies) {
  props_own src = sample();
  props_own one = make(1);
  // The target keeps its own band count of 1: band 0 is copied and band 1 of the source is
  // dropped.
  copy_fso_props(one.get(), src.get());
  EXPECT_EQ(one->nb_bands, 1u);
  EXPECT_EQ(one->defaults[0], 9u);
  EXPECT_EQ(one->trash_state, 7u);

  props_own dst = make(2);
  // default_band is a band index, so copying band 0 to band 1 turns it from 0 into 1.
  copy_fso_props_band(dst.get(), 1, src.get(), 0);
  EXPECT_EQ(dst->default_band, 1u);
  EXPECT_EQ(dst->defaults[1], 9u);
  EXPECT_EQ(dst->subsequential[1], FSO_YES);
  EXPECT_EQ(dst->functional, 1);

  props_own g = make(2);
  copy_fso_props_global(g.get(), src.get());
  EXPECT_EQ(g->trash_state, 7u);
  // The global copy leaves functional unset, whereas the band copy above brought it along as 1.
  EXPECT_EQ(g->functional, FSO_UNKNOWN);
  EXPECT_EQ(g->default_band, MV_NONE);
  EXPECT_EQ(g->defaults[0], MV_NONE);
}

TEST(FsoProps, Display) {
  props_own p = make(2);
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  display_fso_props(f, p.get());
  fclose(f);
  std::string text(buf, len);
  free(buf);
  for (const char* line :
       {"PROP_DIM:2\n", "TRANSITION ORDERED.\n", "!!!!!!!!!!!  CYCLICITY UNKNOWN.\n",
        "NO trash state\n", "GLOBAL P SUBSEQUENTIALITY: 0!!!!!!!!!!!  AMBIGUITY",
        "----- BAND 1 --------\n", "Epsilon: EMPTY\n", "Defaults: EMPTY\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  d_string* s = new_d_string(10);
  sprint_fso_props(s, p.get());
  std::string stext(get_d_string(s), length_d_string(s));
  free_d_string(s);
  EXPECT_NE(stext.find("----- BAND 1--------\n"), std::string::npos);
  // Apart from the band headers the two dumps agree.
  size_t a = text.find("----- BAND 0");
  size_t b = stext.find("----- BAND 0");
  EXPECT_EQ(text.substr(0, a), stext.substr(0, b));
}

}  // namespace
