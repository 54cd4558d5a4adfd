// Morphological code dictionaries built in memory from a short description,
// and a canonical dump of analysis builders. Header-only; tests only.
//
// A code is a list of states, each a list of (label, arrival). A label
// "@W" marks a word position, "@C<k>" a position of canonical-form rule k,
// and a label "text#n" carries the weight n (the dictionary then has
// weights). Placeholders get the label "?" in the template.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_lt44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvzp/bit_vector.h"

namespace vizev_testing {

struct code_desc {
  std::vector<std::vector<std::pair<std::string, uint32_t>>> states;
  std::vector<std::string> rules;  // canonical-form rule strings
};

// A dictionary over a new string alphabet; the word separator is "<W>", the
// default code `default_code`, the proper-noun code `pn` (100000000: none).
inline mrph_dic* make_mrph_dic(const std::vector<code_desc>& codes, uint32_t default_code = 0,
                               uint32_t pn = MRPH_DIC_DEFAULT) {
  mrph_dic* d = new_mrph_dic();
  d->alphabet = new_string_alph_o(100);
  ++d->alphabet->refcount;
  d->word_separator = find_or_add_alph_o(d->alphabet, "<W>");
  d->default_code = default_code;
  d->pn_code = pn;
  d->nb_codes = static_cast<uint32_t>(codes.size());
  std::vector<std::pair<uint32_t, int32_t>> weighted;  // transition word, weight
  for (const code_desc& c : codes) {
    d->code_nb_states.push_back(static_cast<uint32_t>(c.states.size()));
    d->code_trans_start.push_back(static_cast<uint32_t>(d->transitions.size()));
    d->code_state_start.push_back(d->size_state);
    d->code_weight_start.push_back(static_cast<uint32_t>(weighted.size()));
    std::vector<uint32_t> word_pos;
    std::vector<std::vector<uint32_t>> rule_pos(c.rules.size());
    const uint32_t base = static_cast<uint32_t>(d->transitions.size());
    for (const auto& st : c.states) {
      d->state_values.push_back(d->size_state++);
      for (const auto& [label, to] : st) {
        const uint32_t at = static_cast<uint32_t>(d->transitions.size()) - base;
        std::string text = label;
        if (text == "@W") {
          word_pos.push_back(at);
          text = "?";
        } else if (text.rfind("@C", 0) == 0) {
          rule_pos[std::stoul(text.substr(2))].push_back(at);
          text = "?";
        }
        const size_t hash = text.find('#');
        if (hash != std::string::npos && hash > 0) {
          weighted.emplace_back(static_cast<uint32_t>(d->transitions.size()),
                                std::stoi(text.substr(hash + 1)));
          text = text.substr(0, hash);
        }
        d->transitions.push_back(find_or_add_alph_o(d->alphabet, text.c_str()));
        d->transitions.push_back(to);
      }
      d->transitions.push_back(MRPH_DIC_END);
    }
    d->code_nb_can_forms.push_back(static_cast<uint8_t>(c.rules.size()));
    d->code_can_start.push_back(d->nb_can);
    d->code_can_pos_start.push_back(d->nb_can);
    for (size_t k = 0; k < c.rules.size(); ++k) {
      d->can_offsets.push_back(static_cast<uint32_t>(d->can_chars.size()));
      for (char ch : c.rules[k]) d->can_chars.push_back(static_cast<uint8_t>(ch));
      d->can_chars.push_back(0);
      d->can_pos_index.push_back(static_cast<uint32_t>(d->positions.size()));
      for (uint32_t p : rule_pos[k]) d->positions.push_back(p);
      d->positions.push_back(MRPH_DIC_END);
      ++d->nb_can;
    }
    d->code_word_pos_start.push_back(static_cast<uint32_t>(d->word_positions.size()));
    for (uint32_t p : word_pos) d->word_positions.push_back(p);
    d->word_positions.push_back(MRPH_DIC_END);
  }
  d->size_transitions = static_cast<uint32_t>(d->transitions.size());
  d->size_can_chars = static_cast<uint32_t>(d->can_chars.size());
  d->size_positions = static_cast<uint32_t>(d->positions.size());
  d->size_word_positions = static_cast<uint32_t>(d->word_positions.size());
  if (!weighted.empty()) {
    d->has_weights = 1;
    d->weight_bits = new_bit_vector(d->size_transitions + 8);
    for (const auto& [at, w] : weighted) {
      set_bit_bit_vector(d->weight_bits, at, 1);
      d->weights.push_back(w);
    }
    d->nb_weights = static_cast<uint32_t>(d->weights.size());
    d->int_alphabet = init_alph_o_from_type(ALPH_TAG_INT);
    ++d->int_alphabet->refcount;
  } else {
    d->code_weight_start.clear();
  }
  return d;
}

// "s: label->t label->t | s: ..." with the final state marked "*"; with
// weights, "label/w".
inline std::string dump_builder(AT_LT44* b, const d_int* weights = nullptr) {
  std::string out;
  d_string* s = new_d_string(32);
  uint32_t pair = 0;
  for (uint32_t st = 0; st < b->nb_states; ++st) {
    if (st) out += " | ";
    out += std::to_string(st) + (b->types[st] ? "*" : "") + ":";
    for (uint32_t i = b->state[st]; b->pairs[i] != AT_LT44_END; i += 2, ++pair) {
      string_of_id_alph_o(b->alph, s, b->pairs[i]);
      out += " " + std::string(get_d_string(s));
      if (weights) out += "/" + std::to_string(get_d_int(weights, pair));
      out += "->" + std::to_string(b->pairs[i + 1]);
    }
  }
  free_d_string(s);
  return out;
}

// A word automaton whose word w ends in a state of type code + 1.
inline FSOBJECT* code_words_fso(const std::vector<std::pair<std::string, uint32_t>>& words) {
  AT_L13* aut = init_at_l13(100);
  add_state_atl13(aut);
  for (const auto& [w, code] : words) add_path_tree_atl13(aut, 0, w.c_str(), code + 1);
  return at_l13_fso_wrap(aut);
}

// "s: label->t ..." per state ("*" after a final state), labels of band 0
// as their text in `alphabet` and, with two bands, "/" and the band-1 value.
inline std::string dump_fso(FSOBJECT* fso, alph_o* alphabet) {
  std::string out;
  d_string* s = new_d_string(32);
  fso_trans_buf* buf = FSO_getTransX(fso);
  const uint32_t bands = FSO_spaceDim(fso);
  uint32_t labels[8] = {};
  for (uint32_t st = 0; st < FSO_nb_states(fso); ++st) {
    if (st) out += " | ";
    out += std::to_string(st) + (FSO_stateType(fso, st) ? "*" : "") + ":";
    for (fso_trans_buf* x = FSO_firstTransX(fso, buf, st); x != nullptr;
         x = FSO_nextTransX(fso, x)) {
      FSO_labelsX(fso, labels, x);
      string_of_id_alph_o(alphabet, s, labels[0]);
      out += " " + std::string(get_d_string(s));
      if (bands > 1) out += "/" + std::to_string(static_cast<int32_t>(labels[1]));
      out += "->" + std::to_string(FSO_arrStateX(fso, x));
    }
  }
  FSO_freeTransX(fso, buf);
  free_d_string(s);
  return out;
}

}  // namespace vizev_testing
