// A small German compound dictionary built with the engine's own builders:
// every noun of a list is a word, and "#" after every noun leads to a tail
// dictionary in which each noun has the analyses noun:N and noun+en:V, so
// compounds of the nouns split into them. Header-only; tests only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "testing/stream_bytes.h"

namespace german_compounds {

// The state reached by text from state, or MV_NONE.
inline uint32_t walk(const AT_L13* aut, uint32_t state, const std::string& text) {
  for (char ch : text) {
    const atl13_trans* t = aut->state[state]->first;
    while (t && label_atl13_trans(t) != static_cast<uint8_t>(ch)) t = t->next;
    if (!t) return MV_NONE;
    state = arrival_atl13_trans(t);
  }
  return state;
}

inline const std::vector<std::string> kNouns = {
    "haus",   "tuer",    "bahn",   "hof",    "zug",     "fahrt", "schiff", "kapitaen",
    "wasser", "flasche", "kinder", "garten", "arbeit",  "platz", "stadt",  "rat",
    "apfel",  "baum",    "brief",  "marke",  "fenster", "glas",  "hand",   "schuh",
    "land",   "karte",   "post",   "amt",    "tag",     "buch",  "sonne",  "schein",
    "regen",  "schirm",  "auto",   "bus",    "strasse"};

// German dictionary: every noun is a word (analyses noun:N and noun+en:V
// from the tail), "#" after every noun leads to the tail dictionary.
inline mdic* german_dictionary() {
  std::string cod = std::to_string(kNouns.size() + 1) + "\n100\n";
  for (size_t i = 0; i < kNouns.size(); ++i) cod += ":N\n";
  cod += ":N,en:V\n";  // the tail entry: noun:N, nounen:V
  FILE* f = stream_bytes::stream_of(cod);
  AT_L13* aut = init_at_l13(1000);
  add_state_atl13(aut);
  for (size_t i = 0; i < kNouns.size(); ++i) add_path_tree_atl13(aut, 0, kNouns[i].c_str(), 1);
  const uint32_t tail = add_state_atl13(aut) - 1;
  add_trans_atl13(aut, 0, '!', tail);
  for (const auto& n : kNouns)
    add_path_tree_atl13(aut, tail, n.c_str(), static_cast<uint32_t>(kNouns.size() + 1));
  // "#" after every noun, in the main and in the tail dictionary.
  for (const uint32_t from : {uint32_t{0}, tail}) {
    for (const auto& n : kNouns) {
      const uint32_t s = walk(aut, from, n);
      const atl13_trans* t = aut->state[s]->first;
      bool has = false;
      for (; t; t = t->next) has |= label_atl13_trans(t) == '#';
      if (!has) add_trans_atl13(aut, s, '#', tail);
    }
  }
  mdic* d = build_mdic(aut, f, nullptr);
  std::fclose(f);
  d->compounds = 1;
  // A tail dictionary is found when the record is read; set it here.
  d->has_tail = 1;
  d->tail_state = tail;
  return d;
}

}  // namespace german_compounds
