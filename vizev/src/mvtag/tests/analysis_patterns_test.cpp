// Analysis pattern symbols: label normalization and the part scanner.
#include "mvtag/analysis_patterns.h"

#include <gtest/gtest.h>

#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "testing/mrph_dic_fixture.h"

namespace {

TEST(AnalysisPatterns, NormalizesLabels) {
  struct row {
    const char* label;
    const char* expect;
  } rows[] = {
      {":N", "<:N>"},        {"run,V", "<run;:V>"}, {",x", ",x"}, {"plain", "plain"},
      {"a,b,c", "<a;:b,c>"}, {":N:V", "<:N:V>"},    {"", ""},
  };
  std::string out;
  for (const row& r : rows) {
    normalize_pattern_label(&out, r.label);
    EXPECT_EQ(out, r.expect) << r.label;
  }
}

// The parts of a symbol as "W:w C:c T:t" (kind letter and text).
std::string parts(const char* symbol) {
  std::string out, part;
  int state = SYMBOL_START;
  size_t at = 0, consumed = 0;
  for (int guard = 0; guard < 20; ++guard) {
    const int kind = next_symbol_part(&part, symbol + at, &state, &consumed);
    if (kind == SYMBOL_END) break;
    at += consumed;
    out += std::string(out.empty() ? "" : " ") + "?WCT"[kind] + ":" + part;
  }
  return out;
}

TEST(AnalysisPatterns, ScansSymbolParts) {
  struct row {
    const char* symbol;
    const char* expect;
  } rows[] = {
      {"<w;c:t1:t2>", "W:w C:c T:t1 T:t2"},
      {"<c:t>", "C:c T:t"},
      {"<c>", "C:c"},
      {"<w;:t>", "W:w T:t"},
      {"<:t1:t2>", "T:t1 T:t2"},
      {"<;c:t>", "C:c T:t"},
      {"<>", ""},
      {"<:a::b>", "T:a T: T:b"},  // "::" gives an empty tag
      {"<w;c:t", "W:w C:c T:t"},  // ended before its ">": what was read
      {"word", "W:word"},
      {"<w;>", "W:w"},
  };
  for (const row& r : rows) EXPECT_EQ(parts(r.symbol), r.expect) << r.symbol;
}

TEST(AnalysisPatterns, NormalizesTheLabelsOfAnAutomaton) {
  alph_o* a = new_string_alph_o(100);
  ++a->refcount;
  alph_o* bands[1] = {a};
  FSOBJECT* f = new_fso_of_alphabets(1, bands, 1);
  for (int i = 0; i < 4; ++i) FSO_addState(f);
  const char* labels[] = {":N", "run,V", "plain"};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t l = find_or_add_alph_o(a, labels[i]);
    FSO_addTrans(f, i, &l, i + 1);
  }
  FSO_setStateType(f, 3, 5);
  normalize_labels_fso(f);
  EXPECT_EQ(vizev_testing::dump_fso(f, a), "0: <:N>->1 | 1: <run;:V>->2 | 2: plain->3 | 3*:");
  free_fso(f);
  release_alph_o(a, 0);
}

}  // namespace
