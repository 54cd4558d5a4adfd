// The word-lattice matcher's arcs and relation text.
#include "mvtcat/tx/tx_lattice.h"

#include <algorithm>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/sentence.h"

namespace {

constexpr uint32_t kMaxBands = 16;

uint32_t add_arc(FSOBJECT* f, uint32_t from, uint32_t label, uint32_t to) {
  uint32_t labels[kMaxBands] = {};
  labels[0] = label;
  return FSO_addTrans(f, from, labels, to);
}

// A new state's number.
uint32_t new_state(FSOBJECT* f) {
  const uint32_t id = FSO_nb_states(f);
  FSO_addState(f);
  return id;
}

}  // namespace

void add_concept_arc_tx(FSOBJECT* lattice, uint32_t pattern, uint32_t from, uint32_t to,
                        const tx_data* data) {
  if (lattice == nullptr || data == nullptr || data->pattern_symbols == nullptr ||
      pattern >= data->nb_patterns)
    return;
  const uint32_t states = FSO_nb_states(lattice);
  if (from >= states || to >= states) return;
  add_arc(lattice, from, data->pattern_symbols[pattern], to);
}

void relation_analysis_string_tx(d_string* out, FSOBJECT* output, ling_work_context*) {
  clear_d_string(out);
  if (output == nullptr || FSO_nb_states(output) == 0) return;
  alph_o* alphabet = FSO_getAlph(output, 0);
  d_string* text = new_d_string(32);
  if (text == nullptr) return;
  fso_trans_buf* buf = FSO_getTransX(output);
  uint32_t labels[kMaxBands] = {};
  uint32_t state = 0;
  for (uint32_t steps = 0; steps < FSO_nb_states(output); ++steps) {
    if (FSO_stateType(output, state) != 0) break;
    fso_trans_buf* x = FSO_firstTransX(output, buf, state);
    if (x == nullptr) break;
    FSO_labelsX(output, labels, x);
    if (alphabet != nullptr) {
      string_of_id_alph_o(alphabet, text, labels[0]);
      cat_d_string(out, get_d_string(text));
    } else {
      cat_d_string(out, std::to_string(labels[0]).c_str());
    }
    add_char_d_string(out, ' ');
    state = FSO_arrStateX(output, x);
  }
  FSO_freeTransX(output, buf);
  free_d_string(text);
}

void add_span_arcs_tx(FSOBJECT* lattice, uint32_t n, const uint32_t* spans,
                      const char* const* labels, const uint32_t* state_of_token,
                      const sentence* s) {
  if (lattice == nullptr || spans == nullptr || labels == nullptr || state_of_token == nullptr ||
      s == nullptr)
    return;
  alph_o* alphabet = FSO_getAlph(lattice, 0);
  if (alphabet == nullptr) return;
  const uint32_t tokens = token_count_sentence(s);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t first = spans[2 * k];
    const uint32_t end = spans[2 * k + 1];
    if (first >= end || end > tokens || labels[k] == nullptr) continue;
    const uint32_t from = state_of_token[first];
    const uint32_t to = state_of_token[end];
    if (from == MV_NONE || to == MV_NONE) continue;
    const uint32_t head = new_state(lattice);
    std::string all = labels[k];
    size_t at = 0;
    while (at <= all.size()) {
      const size_t comma = std::min(all.find(',', at), all.size());
      const std::string label = all.substr(at, comma - at);
      if (!label.empty()) add_arc(lattice, from, find_or_add_alph_o(alphabet, label.c_str()), head);
      at = comma + 1;
    }
    uint32_t state = head;
    for (uint32_t t = first; t < end; ++t) {
      const uint32_t next = new_state(lattice);
      add_arc(lattice, state, find_or_add_alph_o(alphabet, token_text_sentence(s, t)), next);
      state = next;
    }
    add_arc(lattice, state, find_or_add_alph_o(alphabet, "_s"), to);
  }
}
