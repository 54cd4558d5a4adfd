// fsrules: the compiled semantic fact rules. A four-band automaton (see
// fsrules_compile.h) whose band 0 reads the labels of a sentence graph and
// whose band 1 names, on capturing steps, the argument a step fills
// ("CONCEPT|position|predicate"); tables indexed by band-1 label id give
// that argument's concept label, position, predicate label and predicate
// number in the semantic database.
//
// File form: type 23387, version 1; an optional pattern matcher (23984738
// and the matcher, or 100000000), the automaton (543 and the automaton, or
// 100000000), the number of entries and four tables, each a u32 capacity
// followed by that many u32. doc/formats/fsrules.md.
//
// The start states of matches are found exactly by walking the rules from
// every graph state (the walk is cheap on sentence graphs), so a built set
// carries no matcher; a matcher read from a file is kept and written back.
//
// Thread safety: read-only once built or read; the transition cache is
// filled then.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct FSOBJECT;
struct SSEM_DB;
struct alph_o;
struct fpat;

inline constexpr uint32_t FSRULES_TYPE = 23387;
inline constexpr uint32_t FSRULES_VERSION = 1;

// One transition of the rule automaton, as the walk reads it.
struct fsrules_step {
  uint32_t label;   // band 0
  uint32_t arg;     // band 1
  uint32_t kind;    // band 2
  uint32_t weight;  // band 3
  uint32_t target;
};

struct fsrules {
  int32_t refcount = 0;
  int32_t owner = 0;
  fpat* matcher = nullptr;    // one count held, or null
  FSOBJECT* rules = nullptr;  // one count held, or null
  uint32_t nb_entries = 0;
  std::vector<uint32_t> arg_concept;   // by band-1 label id
  std::vector<uint32_t> arg_position;  // by band-1 label id
  std::vector<uint32_t> pred_label;    // by band-1 label id
  std::vector<uint32_t> predicate;     // by band-1 label id (100000000: undeclared)
  // Filled when built or read: transitions by rule state, final values.
  std::vector<std::vector<fsrules_step>> steps;
  std::vector<uint32_t> final_value;
};

// An empty set. Release with free_fsrules(rules, 0).
fsrules* new_fsrules();
// Nothing when owner differs; a count of 2 or more is decremented; else the
// matcher, the automaton and the tables are released. Null is allowed.
void free_fsrules(fsrules* rules, int32_t owner);

// Compiles the four-band automaton: bands 0 and 1 are put on `alphabet`
// (band 0's own alphabet when null) through their label texts, and every
// band-1 text of the form A|digits|B fills the tables at its label id (A
// and B found or added in the alphabet, B looked up in db). The automaton
// stays the caller's (it is copied). Null when the automaton has not four
// bands or memory ran out. Caller owns the result.
fsrules* build_fsrules(FSOBJECT* automaton, const SSEM_DB* db, alph_o* alphabet);

// The tables at band-1 label `label`: 1, or 0 when label is 100000000 or
// not below the number of entries (outputs untouched).
int get_arg_label_fsrules(uint32_t* concept_label, uint32_t* position, uint32_t* predicate_label,
                          uint32_t* predicate, uint32_t label, const fsrules* rules);

// The label alphabet of band 0 of the automaton, or null.
alph_o* get_alphabet_fsrules(const fsrules* rules);

// 1, or 0 when a write failed.
int write_fsrules(FILE* stream, const fsrules* rules);
// Null after raising code 0 "Unknown file type", "Unknown version", or
// "Bad fsrules data" (truncated, an automaton that is not four bands, a
// table shorter than the number of entries, a step whose target is not a
// state), or a member reader's message.
fsrules* read_fsrules(FILE* stream);

// Loads the two-band automaton at source_path, compiles it for the
// predicate (compile_rule_fso_fsrules) and saves the result with the
// automaton file prefix. 1, or 0 after raising code 0.
int save_compiled_rule_fso_fsrules(const char* target_path, const char* source_path,
                                   const char* predicate);
