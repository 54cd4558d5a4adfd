// The host's parser of procedure statements (service svc::parse_statements).
//
// The module hands over a grammar block (qel_abi.h grammar_block). The host
// reads its token names (tables 9 to 11) and its rules (tables 1 to 3) with
// their semantic actions (tables 6 to 8), and parses each statement of the
// step by ordered choice over the rules: a nonterminal tries its rules in
// table order, a rule matches its items left to right, and the actions of
// the rules that matched are run when the whole statement has matched. The
// actions build the statement records, slots and flags that the procedure
// reads, open the data sets named in options and resolve variable names.
//
// Statement errors are logged and counted in the step state's error count.
//
// Thread-safety: not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qel_abi.h"

namespace qel {

class session;
struct step;

// Marks in byte 7 of a slot (its padding) that tell the host's list
// services which slots hold item lists and variable lists.
constexpr uint8_t kItemListMark = 'I';
constexpr uint8_t kVariableListMark = 'V';
constexpr uint8_t kNumberListMark = 'N';

// One lexical token of statement text.
struct stmt_token {
  enum kind_t { name, string, number, punct, end } kind;
  std::string text;  // names upper-cased; strings without quotes
  double value = 0;
  bool integer = false;
};

// Splits one statement's text into tokens (an end token is appended).
// False with `error` on an unterminated string or a stray character.
bool tokenize_statement(const std::string& text, std::vector<stmt_token>& out, std::string* error);

// Parses the step's statements against the block into records hung from the
// step state. Returns 0, or kRcFailure when the block itself is unusable.
uint32_t parse_step_statements(session& s, step& st, const grammar_block* block,
                               proc_step_state* state, uint32_t mode);

}  // namespace qel
