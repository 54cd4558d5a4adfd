// Human-readable views of finite-state objects, the consistency checks, and
// the finite-state interchange text (FSIF).
//
// Everything here works through the slots, so it serves every kind. Label
// texts come from the band alphabets (a band without one shows "(%u)").
//
// FSIF (write_fsif_fso): "#! fsif 1.0", two comment lines, "DIM: d",
// "ALPHABETS: <kind>...", "STATE TYPE: INT", "STATES: n", "TRANSITIONS t",
// then one line per state: "[state,type]:" and its transitions
// "- labels ->arrival" separated by "; ".
//
// Thread safety: each call walks with its own transition buffer.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct d_string;

// The leveled display: 0 everything, 1 counts and transitions, 2 counts, 3
// kind and properties, other levels the dimension line only; 10 + level adds
// state names.
void display_fso(FILE* file, FSOBJECT* fso, int level);
// display_fso(stdout, fso, 1).
void print_fso(FSOBJECT* fso);
// Clears s and appends the level-1 text (labels unescaped).
void sprint_fso(d_string* s, FSOBJECT* fso);
// One "name: 0|1" line per slot of the fixed list.
void print_slots_fso(FILE* file, FSOBJECT* fso);
// Reports the states that have an epsilon transition.
void log_has_epsi_fso(FILE* file, FSOBJECT* fso);
// The interchange text.
void write_fsif_fso(FILE* file, FSOBJECT* fso);

// Raises code 0 "Incomplete FSO: fso-><slot>\n" for each missing mandatory
// slot of the extended interface. Returns 1 when none is missing, else 0.
int assert_fso_x(FSOBJECT* fso);
// 1 when every arrival state is below nb_states; else 0 with the first
// offending state and arrival.
int arr_state_exists_fso(FSOBJECT* fso, uint32_t* state, uint32_t* arrival);
// Transitions of states 0..nb_states-1 (dense kinds) or of the states
// reachable from state 0.
uint64_t count_transitions_fso(FSOBJECT* fso);
// Raises "<fso> has %u transitions, but fso->nb_transitions == %u\n" (code 0)
// when the count differs. Returns 1.
int assert_struct_common_fsobject(FSOBJECT* fso);
// assert_fso_x, the kind's assertStruct, assert_struct_common_fsobject.
// Returns 1.
int assert_struct_fsobject(FSOBJECT* fso);
// Check hook with the caller's location; accepts every object.
void assert_fso_at(FSOBJECT* fso, const char* file, int line, const char* function);
