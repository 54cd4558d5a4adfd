// Depth-first path walks over the kinds whose states hold linked transition
// lists (AT_L13, TR_L143), sharing the atl13_path_iter record: the state and
// the index of the taken transition at each depth, and the input labels.
//
// A walk adapter W names the kind and its cells:
//   using kind = ...; using cell = ...;
//   static const cell* first(const kind*, uint32_t state);
//   static const cell* next(const cell*);
//   static uint8_t label(const cell*);
//   static uint32_t target(const cell*);
//   static uint32_t final_value(const kind*, uint32_t state);  // 0: not final
//
// Paths end at final states or at states without transitions; the value of
// a path is its end state's final value, MV_NONE when that is not final.
// When the start state is final, the empty path comes first and the paths
// through its transitions follow. A path that would outgrow the record ends
// the enumeration (depth 0).
//
// Thread safety: a walk reads the kind and writes only its record.
#pragma once

#include <cstdint>

#include "mvfs/at_l13_words.h"
#include "mvstd/base.h"

namespace list_path_walk {

template <class W>
const typename W::cell* nth(const typename W::kind* k, uint32_t state, uint32_t i) {
  const typename W::cell* c = W::first(k, state);
  while (i-- > 0 && c != nullptr) c = W::next(c);
  return c;
}

template <class W>
uint32_t value_of(const typename W::kind* k, uint32_t state) {
  const uint32_t v = W::final_value(k, state);
  return v == 0 ? MV_NONE : v;
}

// Descends along first transitions from `state` until a final state or one
// without transitions. False when the path outgrows the record.
template <class W>
bool descend(atl13_path_iter* it, const typename W::kind* k, uint32_t state, uint32_t* end) {
  for (;;) {
    const typename W::cell* c = W::first(k, state);
    if (c == nullptr || W::final_value(k, state) != 0) break;
    if (it->depth + 1 >= it->max) return false;
    it->states[it->depth] = state;
    it->links[it->depth] = 0;
    it->labels[it->depth] = W::label(c);
    ++it->depth;
    state = W::target(c);
  }
  *end = state;
  return true;
}

template <class W>
uint32_t first(atl13_path_iter* it, const typename W::kind* k, uint32_t start) {
  it->depth = 0;
  // A final start state gives the empty path first; links[0] = MV_NONE marks
  // that its extensions are still to come (descend overwrites it otherwise).
  it->states[0] = start;
  it->links[0] = MV_NONE;
  uint32_t end = start;
  const bool ok = descend<W>(it, k, start, &end);
  it->labels[it->depth] = 0;
  if (!ok) {
    it->depth = 0;
    it->links[0] = 0;
    return MV_NONE;
  }
  return value_of<W>(k, end);
}

template <class W>
uint32_t next(atl13_path_iter* it, const typename W::kind* k) {
  uint32_t end = 0;
  if (it->depth == 0) {
    // After the empty path of a final start state, the paths through its
    // transitions follow; any other depth 0 means the enumeration is over.
    if (it->links[0] != MV_NONE) return MV_NONE;
    it->links[0] = 0;
    const typename W::cell* f = W::first(k, it->states[0]);
    if (f == nullptr || it->max < 2) return MV_NONE;
    it->labels[0] = W::label(f);
    it->depth = 1;
    if (!descend<W>(it, k, W::target(f), &end)) {
      it->depth = 0;
      return MV_NONE;
    }
    it->labels[it->depth] = 0;
    return value_of<W>(k, end);
  }
  const uint32_t s = W::target(nth<W>(k, it->states[it->depth - 1], it->links[it->depth - 1]));
  end = s;
  if (const typename W::cell* f = W::first(k, s); f != nullptr) {
    // Extend the path past the final state it ended at.
    if (it->depth + 1 >= it->max) {
      it->depth = 0;
      return MV_NONE;
    }
    it->states[it->depth] = s;
    it->links[it->depth] = 0;
    it->labels[it->depth] = W::label(f);
    ++it->depth;
    if (!descend<W>(it, k, W::target(f), &end)) {
      it->depth = 0;
      return MV_NONE;
    }
  } else {
    // Backtrack to the deepest level with a further transition.
    for (;;) {
      if (it->depth == 0) return MV_NONE;
      const uint32_t d = it->depth - 1;
      const typename W::cell* cur = nth<W>(k, it->states[d], it->links[d]);
      const typename W::cell* sib = cur != nullptr ? W::next(cur) : nullptr;
      if (sib != nullptr) {
        ++it->links[d];
        it->labels[d] = W::label(sib);
        it->depth = d + 1;
        if (!descend<W>(it, k, W::target(sib), &end)) {
          it->depth = 0;
          return MV_NONE;
        }
        break;
      }
      it->depth = d;
    }
  }
  it->labels[it->depth] = 0;
  return value_of<W>(k, end);
}

}  // namespace list_path_walk
