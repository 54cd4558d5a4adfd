// Building the dictionary automata of a speller core from words.
//
// The main dictionary is a two-band automaton (TR_L143: band 0 the letter,
// band 1 the letter's phonetic code from the gene map, one code per letter;
// the gene map's epsilon is band 1's epsilon and marks a silent letter).
// The packed exact-word automaton (fcheck) is an AT_DIR_13 of the words.
//
// Thread safety: a builder is used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AT_DIR_13;
struct FSOBJECT;
struct gene_map_fso;

// An empty main dictionary whose band-1 epsilon is the gene map's epsilon.
// Null when memory ran out. Caller owns one reference; release with
// free_fso.
FSOBJECT* new_speller_dictionary(const gene_map_fso* g);
// Adds word (letters and their codes) as a path whose last state gets the
// terminal type `type` (nonzero; suggestions of equal cost are listed by
// descending type). Returns 1; 0 for an empty word, a word longer than 255
// bytes, or when the map or the automaton refused it.
int add_word_speller_dictionary(FSOBJECT* dict, const char* word, const gene_map_fso* g,
                                uint32_t type = 1);
// The minimal automaton of the same words (a new object, one reference), or
// null when it could not be made.
FSOBJECT* minimize_speller_dictionary(FSOBJECT* dict);
// The packed automaton of the words, every word with value 1, with count 0
// (a holder takes its own count; release with free_at_dir_13). Null when
// memory ran out or a word could not be added.
AT_DIR_13* build_fcheck_speller(const std::vector<std::string>& words);
