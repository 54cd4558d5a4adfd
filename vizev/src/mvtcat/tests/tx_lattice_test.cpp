// The word-lattice matcher's arcs and relation text, read back from the
// automata and checked by hand.
#include "mvtcat/tx/tx_lattice.h"

#include <gtest/gtest.h>

#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// "from-label->to" per arc, states in order, arcs in their order.
std::string lattice_arcs(FSOBJECT* f) {
  alph_o* a = FSO_getAlph(f, 0);
  d_string* text = new_d_string(16);
  std::string out;
  fso_trans_buf* buf = FSO_getTransX(f);
  uint32_t labels[16] = {};
  for (uint32_t s = 0; s < FSO_nb_states(f); ++s)
    for (fso_trans_buf* x = FSO_firstTransX(f, buf, s); x != nullptr; x = FSO_nextTransX(f, x)) {
      FSO_labelsX(f, labels, x);
      string_of_id_alph_o(a, text, labels[0]);
      out += (out.empty() ? "" : " ") + std::to_string(s) + "-" + get_d_string(text) + "->" +
             std::to_string(FSO_arrStateX(f, x));
    }
  FSO_freeTransX(f, buf);
  free_d_string(text);
  return out;
}

TEST(TxLatticeArcs, ConceptArcsSpanArcsAndRelationText) {
  alph_o* a = new_string_alph_o(16);
  ASSERT_NE(a, nullptr);
  FSOBJECT* lattice = new_fso_of_alphabets(1, &a, 1);
  ASSERT_NE(lattice, nullptr);
  for (int i = 0; i < 3; ++i) FSO_addState(lattice);
  const uint32_t symbols[2] = {find_or_add_alph_o(a, "PERSON"), find_or_add_alph_o(a, "CITY")};
  tx_data data{};
  data.nb_patterns = 2;
  data.pattern_symbols = const_cast<uint32_t*>(symbols);
  add_concept_arc_tx(lattice, 1, 0, 2, &data);
  add_concept_arc_tx(lattice, 2, 0, 2, &data);  // no such pattern
  add_concept_arc_tx(lattice, 0, 0, 7, &data);  // no such state
  EXPECT_EQ(lattice_arcs(lattice), "0-CITY->2");

  tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]");
  ASSERT_NE(tk, nullptr);
  sentence* s = new_sentence();
  ASSERT_EQ(tokenize_sentence(s, "new york", tk), 2u);
  const uint32_t spans[2] = {0, 2};
  const char* labels[1] = {"X,Y"};
  const uint32_t state_of_token[3] = {0, 1, 2};
  add_span_arcs_tx(lattice, 1, spans, labels, state_of_token, s);
  EXPECT_EQ(lattice_arcs(lattice), "0-CITY->2 0-X->3 0-Y->3 3-new->4 4-york->5 5-_s->2");

  // The first path of the lattice's arcs from state 0 up to the final
  // state 2: the first arc of each state.
  FSO_setStateType(lattice, 2, 5);
  d_string* out = new_d_string(16);
  relation_analysis_string_tx(out, lattice, nullptr);
  EXPECT_STREQ(get_d_string(out), "CITY ");
  FSOBJECT* chain = new_fso_of_alphabets(1, &a, 1);
  for (int i = 0; i < 3; ++i) FSO_addState(chain);
  const uint32_t arc_a[1] = {find_or_add_alph_o(a, "works_for")};
  const uint32_t arc_b[1] = {find_or_add_alph_o(a, "ACME")};
  const uint32_t arc_c[1] = {find_or_add_alph_o(a, "other")};
  FSO_addTrans(chain, 0, arc_a, 1);
  FSO_addTrans(chain, 0, arc_c, 2);
  FSO_addTrans(chain, 1, arc_b, 2);
  FSO_setStateType(chain, 2, 5);
  relation_analysis_string_tx(out, chain, nullptr);
  EXPECT_STREQ(get_d_string(out), "works_for ACME ");
  free_d_string(out);
  free_fso(chain);
  free_sentence(s, tk, 0);
  free_tokenizer_o(tk, 0);
  free_fso(lattice);
}

}  // namespace
