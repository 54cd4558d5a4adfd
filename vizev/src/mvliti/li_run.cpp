#include "mvliti/li_run.h"

#include "mvfs/at_l44.h"
#include "mvliti/li.h"
#include "mvliti/li_match.h"
#include "mvstd/base.h"
#include "mvstd/ref_count.h"

action_record* new_action_record() {
  action_record* r = new action_record();
  r->memory.reserve(100);
  r->values.reserve(100);
  return r;
}

void clear_action_record(action_record* r) {
  r->value_count = 0;
  r->read_position = 0;
}

void free_action_record(action_record* r) { delete r; }

uint32_t next_action_value(action_record* r) {
  if (r->read_position >= r->memory_count) return MV_NONE;
  return r->memory[r->read_position++];
}

namespace {

void restart_automaton(li_run* run) {
  clear_at_l44(run->automaton);
  add_state_at_l44(run->automaton);
  run->rules->nb_states = run->automaton->nb_states;
}

}  // namespace

li_run* new_li_run() {
  li_run* run = new li_run();
  run->automaton = new_at_l44(100);
  run->rules = new_li();
  run->rules->dynamic_rules = run->automaton;
  restart_automaton(run);
  return run;
}

void reset_li_run(li_run* run) {
  run->count = 0;
  restart_automaton(run);
  run->rules_added = 0;
}

void free_li_run(li_run* run, int32_t owner) {
  if (run == nullptr || !ref_release_owned(run->refcount, run->owner, owner)) return;
  for (action_record* r : run->outputs) free_action_record(r);
  free_at_l44(run->automaton, 0);
  run->rules->dynamic_rules = nullptr;
  free_li(run->rules, 0);
  delete run;
}

int li_run_add_output(li_run* run, const trigset_table* table, uint32_t node, uint32_t action,
                      uint32_t rank, const uint32_t* values, uint32_t value_count) {
  if (run->count >= run->outputs.size()) run->outputs.push_back(new_action_record());
  action_record* r = run->outputs[run->count];
  clear_action_record(r);
  r->action = action;
  r->rank = rank;
  r->values.assign(values, values + value_count);
  r->value_count = value_count;
  r->memory.clear();
  collect_memory_stack(&r->memory, table, node);
  r->memory_count = static_cast<uint32_t>(r->memory.size());
  ++run->count;
  return 1;
}
