// The key table that TERMSIFT writes (KEY=) as the modules read it back:
// LXUTIL, the scoring functions LXSCORE and TERMRATE, and TERMSIFT's INKEY=.
//
// One reader finds the variables by name (as written: "term", "key",
// "role", "parent", "keep", ...), reports a missing required one with one
// message (842/123: the variable and the data set's name), and takes the
// widths of the character variables from the data set, so that every
// reader agrees on what a term's text is.
//
// Thread-safety: none; module code runs one step at a time.
#pragma once

#include <cstdint>
#include <string>

#include "qel_abi.h"

namespace qelmod {

// "LIBRARY.MEMBER" of an open data set, for messages ("?" when unknown).
std::string data_set_name(qel::ds_handle* ds);

// One variable a reader asks for.
struct key_table_column {
  const char* name;  // as written in the data set
  bool required;
  uint32_t type;   // 1 numeric, 2 character: a variable of the other type is an error
  int32_t number;  // out: the variable's number, 0 when absent
  uint32_t width;  // out: bytes of a character variable, 8 for a numeric one, 0 when absent
  // Names that may stand for the variable, in order of preference, ending in
  // null (the first present is taken; `name` then only names them in
  // messages), or null for `name` alone.
  const char* const* names = nullptr;
  const char* found = nullptr;  // out: the name of the variable taken
};

// Finds every column of `columns` (count of them) in `ds`. A missing
// required column: message 842/123 with its name and the data set's name,
// and false; a column of the wrong type: message 710/978, and false. The message text is also
// formatted into `message` when given.
bool key_table_find(qel::ds_handle* ds, key_table_column* columns, uint32_t count,
                    std::string* message = nullptr);

}  // namespace qelmod
