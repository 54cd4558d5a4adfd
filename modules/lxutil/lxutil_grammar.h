// The statements of LXUTIL: one table per statement lists its options (the
// keywords, how each is written, its slot or flag in the statement record,
// its limits, and the field of the run context it is unpacked into). The
// grammar block for the host's statement parser is built from the tables,
// and lxutil_read_statements unpacks the records by them.
//
// Thread-safety: the tables are constant; the grammar template is built on
// the first call; a module serves one step at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "qel_abi.h"

namespace lxutil {

struct lxutil_run;

// How an option is written (the grammar rules it gets).
enum class option_form : uint8_t {
  input_ds,   // KW=data set, opened for input, into `slot`
  output_ds,  // KW=data set, created as output, into `slot`
  flag,       // KW sets flag `slot`
  flag_pair,  // KW sets flags `slot` and `low`
  flag_eq,    // KW= sets flag `slot`
  number,     // KW=number in [low, high], into `slot`
  text,       // KW='quoted text', into `slot`
  name,       // KW=name, stored into `slot` with mode `low`
  ds_name,    // KW=data set name, stored into `slot` as a text
  choice,     // KW=one of `choices`, whose value goes into `slot`
  list,       // KW=numbers, into `slot`
  variable,   // KW=variable, whose number goes into `slot`
  unwritten,  // no keyword; a flag or slot that is only unpacked
};

// What an option is unpacked as.
enum class field_kind : uint8_t {
  none,      // not unpacked
  data_set,  // the data set handle; null when not given
  integer,   // the number cut to int32; `absent` when not given
  real,      // the number; `absent` when not given
  flag,      // 1 when the flag is set
  text,      // a copy of the text in the context's option pool
  list,      // a copy of the numbers in the context's option pool
  variable,  // the variable number; 0 when not given
  given,     // 1 when the option was given
};

struct option_choice {
  const char* name;
  uint16_t value;
};

struct statement_option {
  option_form form;
  std::array<const char*, 4> keywords;  // each gets the same rules; null ends the list
  uint16_t slot;                        // slot, or flag number for the flag forms
  uint16_t low, high;
  std::span<const option_choice> choices;
  field_kind kind = field_kind::none;
  void* (*place)(lxutil_run&) = nullptr;  // the field of the run context
  double absent = 0;
  bool only_given = false;  // an option not given leaves the field as it was

  // The option unpacked into the field at the end of `Path` (member
  // pointers from lxutil_run), with `absent_value` when not given. The
  // field's type must fit the option's form (checked when the tables are
  // compiled; both are defined in lxutil_grammar.cpp beside the tables).
  template <auto... Path>
  constexpr statement_option to(double absent_value = 0) const;
  // The same, but an option not given leaves the field as it was.
  template <auto... Path>
  constexpr statement_option to_if_given() const;
};

struct statement_form {
  const char* keyword;
  uint16_t slots;  // slots of its record; 0: the options go into the PROC record
  int kind;        // its index in lxutil_run::statement_given; -1 for none
  std::span<const statement_option> options;
};

// The statements: PROC LXUTIL first, then CONTROL, SYN, SELECT, FACTOR,
// OUTPUT, SCORE, WEIGHT, TOPIC, FILTER, CODE and SEARCH.
std::span<const statement_form> lxutil_statement_forms();

// A new 328-byte grammar block from the host pool (flags 0x2004), owned by
// the host afterwards; null after ending the step with 1016 when the pool
// has no block.
qel::grammar_block* lxutil_grammar_block();

// The static template the blocks are copied from (tests).
const qel::grammar_block& lxutil_grammar_template();

// Number of tokens of the grammar (generic classes and keywords).
int lxutil_token_count();

}  // namespace lxutil
