// Rule macros: rules that use other rules through terms of the macro field
// ("vmac"), the order in which they must be evaluated (levels), the macro
// lists of the rule set and the positional flags that flow along the uses.
//
// The parser records one use (using rule, used rule) for every macro term,
// with rule numbers below the rule count (it refuses other rules).
//
// Thread-safety: a table belongs to one rule-set build.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct d_int;
struct mcatrules;

struct mcat_rule_macros {
  int32_t refcount = 0;
  int32_t owner = 0;
  std::vector<std::pair<uint32_t, uint32_t>> uses;  // (using rule, used rule)
  std::vector<std::vector<uint32_t>> rows;          // used rules per using rule
};

// An empty table (count 0, room for 100 uses and rows), or null when memory
// ran out. Release with free_mcat_rule_macros.
mcat_rule_macros* new_mcat_rule_macros();
// Owner-first rule: nothing when the owner differs; a count of 0 or 1 frees
// the table, a higher count drops by one. Null is ignored.
void free_mcat_rule_macros(mcat_rule_macros* table, int32_t owner);

// Records one use.
void add_mcat_rule_macros(mcat_rule_macros* table, uint32_t using_rule, uint32_t used_rule);
// Forgets the uses.
void clear_mcat_rule_macros(mcat_rule_macros* table);

// The macro action sets of the macro field's term file ("@N,ID" or "N,ID"
// lines): sorted and grouped into action sets (one per distinct term) in
// the work directory `work`; macro_sets_out gets, per rule, the set that its
// macro terms fire (100000000 for rules nobody uses). 1, or 0 when a step
// failed (after its error was raised).
int build_macro_sets_mcat_rule_macros(const char* term_file, const char* work, int32_t* next_set_id,
                                      d_int* set_offsets, int32_t* next_list_index,
                                      d_int* set_lists, std::vector<uint32_t>* macro_sets_out,
                                      uint32_t rule_count);

// Fills rule_macro_start, macro_word_count and macro_words of the rule set:
// per rule the rules it uses, in recording order, then 100000001. 1, or 0
// when memory ran out.
int flatten_mcat_rule_macros(mcatrules* rules, uint32_t rule_count, const mcat_rule_macros* table);

// Levels: 0 for a rule that uses no macro, else one more than the highest
// level of the rules it uses. Returns the highest level plus one, or
// 100000000 after raising code 0 "Cyclic rules: %d rules pair(s) involved in
// cycles\n" (the pairs left unresolved) when the uses form a cycle.
uint32_t compute_levels_mcat_rule_macros(uint32_t* levels, uint32_t rule_count,
                                         const mcat_rule_macros* table);

// Sets the positional flag of every rule used, directly or through further
// macros, by a rule whose flag is set.
void propagate_flags_mcat_rule_macros(mcatrules* rules, const mcat_rule_macros* table);
