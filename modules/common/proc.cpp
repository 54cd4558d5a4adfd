/*
 * Sets up the state of a procedure step and hands the step's statements to the host's parser.
 * proc_start hangs a pool block from the host's step context and fills it with host values and two
 * debug flags. proc_parse_statements finds that block again through the same chain of pointers and
 * turns the flags into a parse mode. grammar_block_copy supplies a writable block, whose
 * interfaces and option object are bound by the first parse that finds them zero.
 */
#include "proc.h"

#include <cstring>

#include "binding.h"

namespace qelmod {
namespace {

qel::step_context* step_context() { return host_word<qel::step_context*>(qel::kWordStepContext); }

// Word 56, or the step context when it is null or 1.
qel::step_context* binding_context() {
  auto* b = host_word<qel::step_context*>(qel::kWordBinding);
  if (!b || reinterpret_cast<uintptr_t>(b) == 1) return step_context();
  return b;
}

// The result starts at 0 and is stored even after a failure if host_end_step returns, so a factory
// that wrote nothing leaves the word at 0 and the next parse binds again.
void bind_interface(qel::grammar_block* block, uint64_t* word, void* factory) {
  qel::step_context* ctx = binding_context();
  uint64_t result = 0;
  uint32_t rc =
      host_entry<qel::svc::bind_statements, uint32_t (*)(void*, uint64_t*, void*, void*)>()(
          factory, &result, ctx ? ctx->context : nullptr, g_host_context);
  if (rc != 0) {
    host_message(qel::msg::statements_not_bound);
    host_end_step(1012);
  }
  *word = result;
  (void)block;
}

// Two lookups: the host vector's word gives an array of tables, and its entry 31 is the table that
// slot indexes. The tables must be in place before the call, as no pointer is tested.
void* factory_entry(int slot) {
  void** tables = reinterpret_cast<void**>(g_host_vector[qel::kWordExtensionTables]);
  return reinterpret_cast<void**>(tables[31])[slot];
}

}  // namespace

qel::proc_step_state* proc_step_state_of_step() {
  qel::step_context* c = step_context();
  if (!c || !c->binding || !c->binding->step) return nullptr;
  return static_cast<qel::proc_step_state*>(c->binding->step->step_state);
}

void proc_start() {
  auto* state =
      static_cast<qel::proc_step_state*>(host_pool_alloc(sizeof(qel::proc_step_state), 0x3006));
  qel::step_context* c = step_context();
  if (state && c && c->binding && c->binding->step) c->binding->step->step_state = state;
  qel::step_context* bc = binding_context();
  host_entry<qel::svc::init_step, uint32_t (*)(void*)>()(bc);
  uint64_t bound_scratch = 0;
  // Without a state block a local word takes the host's value and is dropped, so the step is still
  // bound.
  host_entry<qel::svc::bind_step_context, uint32_t (*)(void*, uint64_t*)>()(
      bc, state ? &state->bound_context : &bound_scratch);
  void* v119 = host_entry<qel::svc::context_value_119, void* (*)(uint64_t)>()(0);
  void* v116 = host_entry<qel::svc::context_value_116, void* (*)(uint64_t)>()(0);
  void* v117 = host_entry<qel::svc::context_value_117, void* (*)(uint64_t)>()(0);
  if (state) {
    state->context_values[0] = v119;
    state->context_values[1] = v116;
    state->context_values[2] = v117;
  }
  host_entry<qel::svc::step_flag, uint32_t (*)(int64_t, int64_t)>()(0, -2);

  const char* text = nullptr;
  uint32_t len = 0;
  if (host_system_option("DEBUG", &text, &len) != 0 || !text || len == 0) return;
  uint32_t i = 0;
  while (i < len && text[i] == ' ') ++i;
  if (i == len) return;
  char local[200];
  char* copy = local;
  // A text of 200 bytes still fits the local buffer; one of 201 takes a pool block, which must be
  // given back below.
  if (len > sizeof local) {
    copy = static_cast<char*>(host_pool_alloc(len, 0x3006));
    if (!copy) return;
  }
  memcpy(copy, text, len);
  auto* nls = host_word<qel::nls_record*>(qel::kWordNls);
  if (nls && nls->words[3]) {
    host_uppercase(copy, len);
  } else {
    const uint8_t* up = host_word<const uint8_t*>(qel::kWordUpperTable);
    for (uint32_t k = 0; k < len; ++k)
      copy[k] = static_cast<char>(up[static_cast<uint8_t>(copy[k])]);
  }
  auto contains = [&](const char* what) {
    // Adding to k instead of subtracting from len keeps the unsigned test right for short texts:
    // with len 2, 3 <= 2 fails at once. A match may lie inside a longer word, so "syntax",
    // uppercased, sets the syntax flag.
    for (uint32_t k = 0; k + 3 <= len; ++k)
      if (memcmp(copy + k, what, 3) == 0) return true;
    return false;
  };
  if (state) {
    state->syntax_debug = contains("SYN") ? 1 : 0;
    state->semantics_debug = contains("SEM") ? 1 : 0;
  }
  if (copy != local) {
    qel::pool* p = host_pool_object();
    p->ops->free(p, copy, 0, 4);
  }
}

void grammar_bind_factory1(qel::grammar_block* block, void* factory) {
  bind_interface(block, &block->interface1, factory);
}
void grammar_bind_factory2(qel::grammar_block* block, void* factory) {
  bind_interface(block, &block->interface2, factory);
}
void grammar_set_option_object(qel::grammar_block* block, void* object) {
  block->option_object = reinterpret_cast<uint64_t>(object);
}

uint32_t proc_parse_statements(qel::grammar_block* block, void* context) {
  if (block->interface1 == 0) grammar_bind_factory1(block, factory_entry(121));
  if (block->interface2 == 0) grammar_bind_factory2(block, factory_entry(236));
  if (block->option_object == 0)
    grammar_set_option_object(block,
                              host_entry<qel::svc::statement_option_object, void* (*)()>()());
  qel::proc_step_state* state = proc_step_state_of_step();
  uint32_t mode = 0;
  // Semantics adds 1 and syntax adds 2, so both flags give mode 3; a step without state parses
  // with mode 0.
  if (state) mode = (state->semantics_debug ? 1u : 0u) + (state->syntax_debug ? 2u : 0u);
  return host_entry<qel::svc::parse_statements,
                    uint32_t (*)(qel::grammar_block*, qel::proc_step_state*, uint32_t, void*,
                                 uint64_t, uint64_t)>()(block, state, mode, context, 0, 0);
}

qel::grammar_block* grammar_block_copy(const qel::grammar_block& tmpl) {
  auto* b = static_cast<qel::grammar_block*>(host_pool_alloc(sizeof(qel::grammar_block), 0x2004));
  if (!b) {
    host_end_step(1016);
    return nullptr;
  }
  // Binding writes into the block, so working on a copy leaves the template's words as they were
  // for the next copy.
  memcpy(b, &tmpl, sizeof tmpl);
  return b;
}

}  // namespace qelmod
