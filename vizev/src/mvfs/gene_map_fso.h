// gene_map_fso: the compiled, read-only form of a generalized gene_map. All
// context trees are merged under one start state into a MUL_HF object whose
// state types are small class numbers; class_values maps a class back to the
// tree type it stands for (256 + image for a deciding state, a plain byte
// for a majority image, 0 for class 0). Spellers load one and map every
// word through it.
//
// File body (write_gene_map_fso / read_gene_map_fso): u32 34949, u32
// version 106, u32 epsilon character, u32 state; in state 1: u32 543 and
// the object as its write slot writes it (or u32 100000000), u32 class
// count and that many u32 class values. Files of this type carry the words
// 106, 34949 in front of the body.
//
// Thread safety: a built or read record is read-only; any number of threads
// may map words through it, each with its own work strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct d_string;
struct gene_map;

inline constexpr uint32_t GENE_MAP_FSO = 34949;
inline constexpr uint32_t GENE_MAP_FSO_VERSION = 106;

struct gene_map_fso {
  int32_t state;          // 1 when usable
  int32_t reserved[2];    // 0, not used
  uint32_t epsilon;       // 100000000 (none) or the map's epsilon character
  FSOBJECT* automaton;    // the merged map, one band of bytes
  void* cursor;           // not used: each mapping makes its own cursor
  int32_t* class_values;  // 256 entries
  uint32_t class_count;
  // Filled when built or read, read-only after: the target of state 0's
  // transition for each source byte, or 100000000. Saves decoding the
  // widest state of the automaton for every byte of every word.
  uint32_t* start_targets;
};

// An empty record (state 0, epsilon none, class values 0). Null when memory
// ran out. Release with free_gene_map_fso.
gene_map_fso* new_gene_map_fso();
// Releases the automaton (one reference) and frees the record. Null allowed.
void free_gene_map_fso(gene_map_fso* g);

// Counts the distinct state types over all trees, in tree and state order,
// into class_values (256 entries); at 255 distinct types a further new type
// raises code 0 "Sorry I can't handle mappings with more characters than
// half the ASCII (128)." and is not entered. Returns the count.
uint32_t compute_new_state_types_gene_map_fso(int32_t* class_values, const gene_map* map);

// Builds the compiled form of a generalized map. Null after raising code 0
// (too many classes, or a map that is not generalized) or when memory ran
// out. Caller owns the result.
gene_map_fso* gene_map_fso_of_gene_map(const gene_map* map);

// Replaces each state type of the automaton by the first class whose value
// equals it; types without a class are left.
void classify_state_types_gene_map_fso(FSOBJECT* automaton, const gene_map_fso* g);

// Maps a NUL-terminated word into out (NUL-terminated), as map_word_gene_map
// does with the map it was built from. Returns 1, or 0 when memory ran out.
// REQUIRES: g in state 1; work is a scratch string.
int map_word_gene_map_fso(d_string* out, const char* word, const gene_map_fso* g, int keep_epsilon,
                          d_string* work);
// Prints every non-empty line mapped, followed by "\n". Returns 1, or 0 when
// a write failed.
int map_file_gene_map_fso(FILE* out, FILE* in, const gene_map_fso* g, int keep_epsilon);

// Writes the body. A record not in state 1 raises code 0 "The structure
// cannot be saved in that state." after the four header words. Returns 1,
// or 0 when a write failed or the state was wrong.
int write_gene_map_fso(FILE* file, const gene_map_fso* g);
// Reads a body. Null after raising code 0 ("Incorrect input type.",
// "Unknown file version.", or "Incorrect gene_map_fso body\n" for a class
// count above 256, a state type without a class, or a truncated body); a
// state other than 1 raises "I can't read the object in that state." and
// returns the record as it is. Caller owns the result.
gene_map_fso* read_gene_map_fso(FILE* file);
