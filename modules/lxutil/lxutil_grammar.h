// The statement grammar block of LXUTIL (rules with semantic actions that
// the host's statement parser runs; lxutil_grammar.cpp lists the slot and
// flag of every option).
//
// Thread-safety: the static tables are built on the first call; a module
// serves one step at a time.
#pragma once

#include "qel_abi.h"

namespace lxutil {

// A new 328-byte grammar block from the host pool (flags 0x2004), owned by
// the host afterwards; null after ending the step with 1016 when the pool
// has no block.
qel::grammar_block* lxutil_grammar_block();

// The static template the blocks are copied from (tests).
const qel::grammar_block& lxutil_grammar_template();

// Number of tokens of the grammar (generic classes and keywords).
int lxutil_token_count();

}  // namespace lxutil
