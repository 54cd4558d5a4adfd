// STR_FSO: one multi-band string presented as a finite-state object.
//
// The record holds a table of label rows (`dimension` labels per row); as a
// finite-state object (kind 99953) it is the linear automaton whose
// transition i carries row i and leads from state i to state i + 1, state
// `length` being the only final state (type 1). Transducer application
// turns its input into one of these so that the generic intersection can
// combine it with a transducer. The object is read-only: it answers the
// walking, label and alphabet slots and leaves the editing slots empty.
//
// A transition is named by its arrival state: the 4-byte transition buffer
// and the legacy handle hold i + 1 for the transition of state i.
//
// Alphabets belong to the caller: the record keeps pointers to them and
// never releases them. The file form holds length, dimension and the rows
// only (doc/formats/tr_l143.md, section STR_FSO).
//
// Thread safety: a record is filled by one thread; a filled one may be
// walked by several, each with its own transition buffer.
#pragma once

#include <cstdint>
#include <cstdio>

struct alph_o;
struct fso_props;
struct FSOBJECT;

inline constexpr uint32_t STR_FSO_TAG = 99953;
// Label words of the buffer made by init_str_fso (999 labels and the end).
inline constexpr uint32_t STR_FSO_BUFFER = 1000;
// Most bands a record read from a file may have.
inline constexpr uint32_t STR_FSO_MAX_DIMENSION = 256;

struct STR_FSO {
  uint32_t dimension;       // labels per row
  alph_o** alphabets;       // `dimension` pointers, not owned
  int32_t* labels;          // rows, then 100000001
  uint32_t length;          // rows
  fso_props* props;         // `dimension` bands
  uint32_t label_capacity;  // words allocated for labels
};

// A new record of `dimension` bands whose alphabet table copies the given
// pointers (none taken when alphabets is null) and whose label buffer has
// STR_FSO_BUFFER words; length 0. `capacity` is not consulted. Null when
// memory ran out. Release with free_str_fso (or the object's destroy slot).
STR_FSO* init_str_fso(uint32_t capacity, uint32_t dimension, alph_o** alphabets);
// Makes room for `words` label words (the closing word included); never
// shrinks. Returns 1, or 0 when memory ran out (the record unchanged).
int reserve_str_fso(STR_FSO* s, uint64_t words);
// Replaces the rows by `rows` rows of labels (rows x dimension values),
// growing the buffer when needed, and writes the closing 100000001.
// Returns 1, or 0 when memory ran out.
int set_rows_str_fso(STR_FSO* s, const uint32_t* labels, uint32_t rows);
// Frees the alphabet table (not the alphabets), labels, properties and
// record, and sets *s to null. Null is accepted.
void free_str_fso(STR_FSO** s);

// Writes length, dimension and the rows. Returns 1.
int write_str_fso(FILE* stream, const STR_FSO* s);
// Reads that form: a record with an empty alphabet table and fresh
// properties. Null after raising code 0 "Incorrect STR_FSO body\n" when the
// dimension is 0 or above STR_FSO_MAX_DIMENSION while rows are present, or
// the stream cannot hold the rows.
STR_FSO* read_str_fso(FILE* stream);

// A new kind-99953 object with its slots and no record yet.
FSOBJECT* new_str_fso();
// A new object over s (the object takes s: its destroy slot frees it), with
// nb_states = length + 1 and nb_transitions = length. Null when memory ran
// out (s is then left to the caller).
FSOBJECT* new_fso_of_str_fso(STR_FSO* s);
