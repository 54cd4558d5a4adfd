// The statement grammar block of TERMSIFT: the TERMSIFT statement with its
// options, VAR, ID, SELECT and FILTER, as rules with semantic actions that
// the host's statement parser runs (slots and flags of each option are
// listed in termsift_grammar.cpp).
//
// Thread-safety: the static tables are built on the first call; a module
// serves one step at a time.
#pragma once

#include "qel_abi.h"

// Returns a new 328-byte grammar block from the host pool (flags 0x2004);
// the host owns it afterwards. Null after ending the step with return code
// 1016 when the pool has no block.
qel::grammar_block* termsift_grammar_block();

// The static template the blocks are copied from (tests).
const qel::grammar_block& termsift_grammar_template();

// Token codes of the grammar (1 to 89) and their names.
int termsift_token_count();
const char* termsift_token_name(int code);
