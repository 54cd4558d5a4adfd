// li_run: a match context. match_li appends the rule outputs it reaches as
// action records; apply_actions_ti then carries them out. The context also
// holds the automaton of the rules that actions and the classifier stage add
// at run time, seen by the matcher as an li whose transitions are the
// automaton's lists.
//
// Records are reused: a reset keeps them, and the next output overwrites
// the record at its index. Not thread-safe; one per working context.
#pragma once

#include <cstdint>
#include <vector>

struct AT_L44;
struct li;

// One rule output: the action code, its rank, the remembered memory entries
// (newest first; item ids and labels, 100000100 ending a group of item ids),
// the rule's constant values and the read position of next_action_value.
struct action_record {
  uint32_t action = 0;
  uint32_t rank = 0;
  uint32_t memory_count = 0;
  std::vector<uint32_t> memory;
  std::vector<uint32_t> values;
  uint32_t value_count = 0;
  uint32_t read_position = 0;
};

action_record* new_action_record();
void clear_action_record(action_record* r);
void free_action_record(action_record* r);
// The memory entry at the read position (advancing it), or MV_NONE when all
// are read.
uint32_t next_action_value(action_record* r);

struct li_run {
  int32_t owner = 0;
  int32_t refcount = 0;
  uint32_t count = 0;                   // outputs in use
  std::vector<action_record*> outputs;  // records made (the capacity)
  uint32_t rules_added = 0;             // set when a run-time rule was added
  AT_L44* automaton = nullptr;          // rules added at run time
  li* rules = nullptr;                  // the li view of the automaton
};

li_run* new_li_run();
// Output count 0, the automaton cleared to its initial state, flag 0.
void reset_li_run(li_run* run);
// Owner first, then count.
void free_li_run(li_run* run, int32_t owner);

struct trigset_table;
// Appends an output: action, rank, the values and the memory stack of the
// chart node (newest first). Returns 1.
int li_run_add_output(li_run* run, const trigset_table* table, uint32_t node, uint32_t action,
                      uint32_t rank, const uint32_t* values, uint32_t value_count);
