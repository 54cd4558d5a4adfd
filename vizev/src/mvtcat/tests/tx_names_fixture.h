// Test fixture: pattern data whose table names two patterns, "Place/City"
// (0, short name City, CLASSIFIER) and "Person" (1, REGEX), with full names.
#pragma once

#include <cstring>

#include "mvstd/mem.h"
#include "mvtcat/tx/tx_data.h"

namespace tx_fixture {

// Fills the name table, the types and both name offsets of d.
inline void set_two_names(tx_data* d) {
  static const char kNames[] = "Place/City\0Person";
  d->nb_patterns = 2;
  d->names_size = sizeof kNames;
  d->names = static_cast<char*>(mem_alloc(sizeof kNames));
  std::memcpy(d->names, kNames, sizeof kNames);
  d->pattern_types = static_cast<int32_t*>(mem_alloc(8));
  d->pattern_types[0] = TX_PATTERN_CLASSIFIER;
  d->pattern_types[1] = TX_PATTERN_REGEX;
  d->pattern_names = static_cast<uint32_t*>(mem_alloc(8));
  d->pattern_names[0] = 6;
  d->pattern_names[1] = 11;
  d->pattern_full_names = static_cast<uint32_t*>(mem_alloc(8));
  d->pattern_full_names[0] = 0;
  d->pattern_full_names[1] = 11;
}

}  // namespace tx_fixture
