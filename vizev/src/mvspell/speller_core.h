// speller_core: the read-only dictionary side of a word speller.
//
// The core holds the main dictionary automaton that the edit search walks
// (two bands: band 0 the letter, band 1 the letter's phonetic code, whose
// epsilon marks a silent letter), the gene map that turns words into
// phonetic codes, and two optional structures for the plain question whether
// a word is in the dictionary: a deterministic checking automaton and a
// packed exact-word automaton (fcheck). checking_complete says that fcheck
// holds every dictionary word.
//
// When built, the core precomputes for state 0 a table from the first byte
// of a word to the states it leads to: checking_first with a checking
// automaton, else first_index / first_targets (groups of targets ended by
// 100000000; position 0 unused; an index of 0 means no group).
//
// Binary form (type 24343): u32 24343, u32 version (2 or 3; 3 is written),
// the main automaton (kind tag and body), the gene map body, u32 543 and the
// checking automaton or u32 100000000, u32 486949 and fcheck or u32
// 100000000, and (version 3) u32 checking_complete.
//
// Initialisation file: lines "key\tpath" with the keys "zip" (main
// automaton, a T_FSOBJECT file), "map" (gene map file: u32 106, u32 34949,
// body), "checking", "fcheck" (u32 106 and an AT_DIR_13 body) and
// "checking_complete" (value exactly 1).
//
// References: created with count 0 and owner 0; holders take a count and
// release with free_speller_core. Thread safety: read-only once built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "mvstd/mem.h"

struct AT_DIR_13;
struct FSOBJECT;
struct gene_map_fso;

inline constexpr uint32_t SPELLER_CORE_TYPE = 24343;
inline constexpr uint32_t SPELLER_ABSENT = 100000000u;
inline constexpr uint32_t SPELLER_FCHECK_TAG = 486949;

struct speller_core {
  int32_t refcount;
  int32_t owner;
  FSOBJECT* main_fso;
  uint32_t* first_index;    // 256 entries, or null
  uint32_t* first_targets;  // groups ended by SPELLER_ABSENT, or null
  gene_map_fso* gene_map;
  FSOBJECT* checking_fso;
  int32_t* checking_first;  // 256 entries, or null
  AT_DIR_13* fcheck;
  uint32_t checking_complete;
  uint32_t nb_first_targets;  // entries of first_targets
};

// 1 when f has `bands` bands and the slots the search and the checks call.
bool usable_speller_fso(FSOBJECT* f, uint32_t bands);
// An empty core. Null when memory ran out. Caller owns it.
speller_core* new_speller_core();
// A core of the given parts: takes one reference to each automaton and owns
// the gene map (which has no count), then builds the first-letter tables.
// REQUIRES: main_fso has two bands and gene_map is usable. Null when memory
// ran out (the parts are then released as if the core had held them).
speller_core* new_speller_core_from_parts(FSOBJECT* main_fso, gene_map_fso* gene_map,
                                          FSOBJECT* checking_fso, AT_DIR_13* fcheck);
// Reads the binary form. Null after raising code 0 "incorrect file type",
// "unknown version." or "Incorrect speller core\n" (a truncated or altered
// body, a main automaton without two bands or a part missing).
speller_core* read_speller_core(FILE* stream);
// Writes version 3. Returns 1, or 0 when a write failed.
int write_speller_core(FILE* stream, const speller_core* core);
// Reads an initialisation file and the files it names. Null after raising
// code 0 with the messages of the key table, "init_file: incorrect
// syntax.", "No zip dictionary specified." or, for a file without a "map"
// line, "No map specified." (a core cannot correct without a gene map).
speller_core* read_with_init_file_speller_core(FILE* stream);
// Count rule: at most 1 frees the parts and the record; else the count
// drops when owner matches. Null allowed.
void free_speller_core(speller_core* core, int32_t owner);
void free_parts_speller_core(speller_core* core);
int assert_speller_core(const speller_core* core);
// Prints "Memory used within SPELLER_CORE:\n", "The structure
// itself:%d\n" (the record), "The main automaton: %d.\n", "the extended
// mapping GENE_MAP: %d\n" and "TOTAL MEMORY OF SPELLER CORE:%d.\n", the
// total counting the checking automaton and fcheck too ("Unable to compute
// the memory of spc->NAME.\n" for an automaton that reports no size), and
// returns the total; 0 when the stream's error flag is set after printing.
// The first-letter tables are not counted.
uint64_t display_memory_speller_core(FILE* stream, const speller_core* core);
// The epsilon symbol of band 1 of the main automaton, or 100000000.
uint32_t band1_epsilon_speller_core(const speller_core* core);

void free_speller_core_any(speller_core* core);
using speller_core_own = std::unique_ptr<speller_core, free_fn<free_speller_core_any>>;
