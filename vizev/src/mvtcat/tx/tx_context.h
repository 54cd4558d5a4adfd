// tx_context: the option block of the concept pattern matcher. How
// overlapping matches are resolved, whether tokens are tagged, case
// folding, the input encoding, an optional table of relations between
// patterns and an optional selection of patterns. A concepts context embeds
// one and stores it in its own file; index queries create their own.
//
// File form (type 2005030745, version 1): doc/formats/tx_context.md. The
// selection is not stored: a context read back has none.
//
// Thread safety: a context belongs to one caller at a time; the matcher
// only reads it.
#ifndef MVTCAT_TX_TX_CONTEXT_H
#define MVTCAT_TX_TX_CONTEXT_H

#include <cstdint>
#include <cstdio>

struct tx_data;

inline constexpr uint32_t TX_CONTEXT_TYPE = 2005030745;
inline constexpr uint32_t TX_CONTEXT_VERSION = 1;

// Relation codes of `relations` (entry a * nb_patterns + b: a to b).
enum tx_relation : int32_t {
  TX_RELATION_NONE = 0,
  TX_RELATION_SAME = 1,         // "~"
  TX_RELATION_MUCH_BEFORE = 2,  // "<<"
  TX_RELATION_BEFORE = 3,       // "<"
  TX_RELATION_MUCH_AFTER = 4,   // ">>"
  TX_RELATION_AFTER = 5,        // ">"
};

struct tx_context {
  int32_t refcount;
  int32_t owner;
  int32_t resolve_overlaps;  // keep the heavier, then the longer match
  int32_t use_tagger;
  int32_t option_c;
  int32_t option_d;
  int32_t option_e;
  int32_t has_relations;  // relations decide overlaps
  uint32_t relations_size;
  int32_t* relations;            // relations_size entries
  int32_t resolve_overlaps_alt;  // the same with the shorter match kept
  int32_t option_i;
  int32_t merge_mode;  // 1 merge, 2 keep the longer, else drop exact duplicates
  int32_t analysis;
  int32_t print_positions;
  int32_t option_m;
  int32_t print_text;
  int32_t print_count;
  int32_t print_names;
  int32_t option_q;
  int32_t fold_case;
  int32_t has_selection;  // not stored
  uint32_t selected_size;
  int32_t* selected;  // one flag per pattern and one more; not stored
  int32_t encoding;
  int32_t use_mcatobj;
  int32_t record_tags;
};

// A context with the defaults (count 0). Null after the memory handler
// returned.
tx_context* new_tx_context();
// A context with the defaults. The pattern data's priorities are a vector
// of one value per pattern, not the nb_patterns x nb_patterns table the
// matcher reads as relations, so they are not installed and has_relations
// stays 0.
tx_context* new_tx_context_from_tx_data(const tx_data* data);
// Nothing when owner differs; drops one count at 2 or more; otherwise frees
// the relations, the selection and the record. Null is ignored.
void free_tx_context(tx_context* context, int32_t owner);
// A deep copy (count 0), the selection included. Null when memory ran out.
tx_context* copy_tx_context(const tx_context* context);

// Reads a context written by write_tx_context: count 1, no selection. Null
// after raising code 0 "Incorrect file type (%u)\n", "Unknown version
// (%u)\n", or "Truncated tx_context\n" when the data ends early or the
// relations table is larger than the bytes left.
tx_context* read_tx_context(FILE* stream);
// 1, or 0 when a write failed.
int write_tx_context(FILE* stream, const tx_context* context);

// Reads the pattern-relations text file ("A ~ B", "A << B", ...) against the
// patterns of data: relations becomes a new n x n table, filled
// symmetrically; has_relations becomes 1. An unopenable file raises code 0
// "Can't open file %s\n" and changes nothing. Returns 1, or 0 on failure.
int load_relations_tx_context(tx_context* context, const char* path, const tx_data* data);
// Switches the selection on and marks the named pattern selected; its
// number, or 100000000 when the name is no pattern of data.
uint32_t select_pattern_tx_context(tx_context* context, const char* name, const tx_data* data);
// The encoding id of the name or alias (0 for an unknown name), stored.
int32_t set_encoding_tx_context(tx_context* context, const char* name);

void set_resolve_overlaps_tx_context(tx_context* context, int32_t value);
void set_use_tagger_tx_context(tx_context* context, int32_t value);
void set_option_c_tx_context(tx_context* context, int32_t value);
void set_option_d_tx_context(tx_context* context, int32_t value);
void set_option_e_tx_context(tx_context* context);  // always 1
void set_resolve_overlaps_alt_tx_context(tx_context* context, int32_t value);
void set_analysis_tx_context(tx_context* context, int32_t value);
void set_fold_case_tx_context(tx_context* context, int32_t value);
void set_record_tags_tx_context(tx_context* context, int32_t value);

#endif  // MVTCAT_TX_TX_CONTEXT_H
