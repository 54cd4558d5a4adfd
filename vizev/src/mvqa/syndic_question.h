// syndic_question: the synonym-dictionary side of one question: the chosen
// entry, the question in the entry's key shape and canonical shape, and the
// equivalent wordings of the entry's group. parse_syndic fills it.
//
// Thread safety: a question belongs to one request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct concepts_result;
struct FSOBJECT;
struct syndic;
struct syndic_entry;
struct syndic_parse;
struct syndic_parses;
struct syndic_work;

// The word lattice of a question: states 0..n (state i before word i),
// edges (symbol, weight, destination) per state; state n is final.
struct syndic_lattice_edge {
  uint32_t symbol;
  uint32_t weight;
  uint32_t to;
};
struct syndic_lattice {
  std::vector<std::vector<syndic_lattice_edge>> edges;
};

struct syndic_question {
  int32_t refcount = 0;
  int32_t owner = 0;
  concepts_result* concept_result = nullptr;
  syndic_lattice* lattice = nullptr;  // made at the first parse and kept
  uint32_t entry_index = 0;
  syndic_entry* entry = nullptr;
  syndic_parse* key_parse = nullptr;
  syndic_parse* canonical_parse = nullptr;
  int32_t has_equivalents = 0;
  syndic_parses* equivalents = nullptr;
};

syndic_question* new_syndic_question();
void free_syndic_question(syndic_question* question, int32_t owner);
// Equivalent i copied into destination (see get_syndic_parses).
syndic_parse* get_parse_syndic_parses(syndic_parse* destination, uint32_t i,
                                      syndic_question* question);
uint32_t count_syndic_parses(const syndic_question* question);

// Matches the question text against the dictionary's keys: its words (and
// the class stretches that concept extraction labels, scored by class
// weight) form a lattice, and the best-scoring path that spells a whole key
// chooses the entry. Fills the entry, the key parse and the canonical parse
// (printing both on standard output) and returns true; false when no key
// covers the question (nothing changed). Question words the alphabet lacks
// get ids of this request; the dictionary is not changed. The parses are
// printed through the diagnostic route (p_diag). Words are the tokens of
// the dictionary's tokenizer; a class match spans the words its byte
// offsets cover and stands for the key symbol of its name, or of its name
// in angle brackets.
bool parse_syndic(syndic_question* question, const char* text, const syndic* dict,
                  syndic_work* work);
// The best path through lattice and key automaton (a breadth-first search
// over pairs of states; ties go to the path found first, a score of 0 never
// wins): true with the entry number and the lattice states of the path in
// order. The search stops after 1,000,000 queue records.
bool best_path_syndic(uint32_t* entry_number, std::vector<uint32_t>* states,
                      const syndic_lattice* lattice, FSOBJECT* keys, syndic_work* work);
// Fills the equivalents from the members of the entry's group that can be
// generated in mode. Returns 0; raises code 0 "Dictionary inconsistency."
// when a member cannot be loaded.
int generate_equic_syndic(syndic_question* question, const syndic* dict, int mode,
                          syndic_work* work);
// True when mode is 1 and no pair of the entry's mapping has the missing
// mark as its key position.
bool can_generate_syndic_entry(const syndic_entry* entry, const syndic_parse* parse, int mode,
                               const syndic* dict);
void display_syndic_question(FILE* out, syndic_question* question, const syndic* dict,
                             syndic_work* work);
