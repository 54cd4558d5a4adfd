// The procedure skeleton shared by the procedure modules: the step state
// hung from the host's step context, the DEBUG system option, and the
// parse of the step's statements against a statement grammar block.
//
// Thread-safety: a module serves one step at a time.
#pragma once

#include <cstdint>

#include "qel_abi.h"

namespace qelmod {

// Prepares the step: allocates the 320-byte step state (pool flags 0x3006)
// and hangs it from the step context, initialises the step through the host
// (svc::init_step, svc::bind_step_context, svc::context_value_119, svc::context_value_116,
// svc::context_value_117, svc::step_flag) and sets the debug flags from the DEBUG system option
// ("SYN", "SEM", any case). No result.
void proc_start();

// The step state of the running step, or null before proc_start.
qel::proc_step_state* proc_step_state_of_step();

// Binds the block's statement interfaces and option object when not yet
// done, then asks the host to parse the step's statements (svc::parse_statements).
// Returns the host's parse result (0 = success). A failed interface binding
// issues message 54 of catalog 129 and ends the step with 1012.
uint32_t proc_parse_statements(qel::grammar_block* block, void* context);

void grammar_bind_factory1(qel::grammar_block* block, void* factory);
void grammar_bind_factory2(qel::grammar_block* block, void* factory);
void grammar_set_option_object(qel::grammar_block* block, void* object);

// A copy of a static 328-byte block template into a new host-pool block
// (flags 0x2004); null after ending the step with 1016 when the pool has no
// block.
qel::grammar_block* grammar_block_copy(const qel::grammar_block& tmpl);

}  // namespace qelmod
