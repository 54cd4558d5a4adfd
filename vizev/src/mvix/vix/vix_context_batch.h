// vix_context_batch: one context (passage) of a virtual document in memory.
//
// Holds the context's term ids in word order with their positions and, by
// context level, the skips laid over its terms (runs of terms labelled with
// a symbol term such as a concept found in the text; level 3 and above),
// each term's form code and the spellings that differ from the stored term
// (level 4). The builder fills a batch per context and writes its record to
// the context file; the search reads a record back, formats it into a
// lattice, renders it as text and matches question patterns over it.
//
// Context levels: 0 no contexts; 1 contexts in postings only; 2 term ids
// stored; 3 and skips; 4 and form codes and other spellings.
//
// Lattice: position by position, every skip starting there as two identical
// skip entries, then the term of the position as one entry.
//
// Context record (doc/formats/vix_ctx.md): u32 byte count S of the term ids
// as prefix varints, those S bytes; level >= 3: varint m and m varint
// triples (delta, length, symbol); level 4: a varint form code per term,
// then one NUL-terminated text per code 2.
//
// Thread safety: a batch belongs to one builder or search context.
#ifndef MVIX_VIX_VIX_CONTEXT_BATCH_H
#define MVIX_VIX_VIX_CONTEXT_BATCH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct vix;
struct vix_alph;

// Form codes of a term.
inline constexpr uint32_t VIX_FORM_STORED = 0;
inline constexpr uint32_t VIX_FORM_CAPITAL = 1;
inline constexpr uint32_t VIX_FORM_OTHER = 2;
// End mark of id lists.
inline constexpr uint32_t VIX_END_IDS = 100000001;

struct vix_context_batch {
  std::string text;
  uint32_t nb_terms;
  std::vector<uint32_t> ids;
  std::vector<uint32_t> positions;
  std::string bool_flags;  // 1 for an "xybt-" boolean term
  uint32_t level;
  uint32_t para;
  uint32_t nb_skips;
  std::vector<uint32_t> skip_deltas;
  std::vector<uint32_t> skip_lengths;
  std::vector<uint32_t> skip_symbols;
  std::vector<uint32_t> forms;
  std::vector<std::string> spellings;
  uint32_t nb_spellings;
  uint32_t formatted;
  std::string lat_kinds;       // '1' skip entry, 0 term entry
  std::string lat_term_flags;  // 1 term entry, 0 skip entry
  std::vector<uint32_t> lat_lengths;
  std::vector<uint32_t> lat_labels;
  uint32_t nb_entries;
};

// Term cursor over a batch.
struct vix_term_cursor {
  uint32_t term;      // current term id or skip symbol
  uint32_t index;     // index of the current term
  uint32_t position;  // current position
  uint8_t boolean;    // boolean flag of the current term
  uint32_t next_skip;
};

vix_context_batch* new_vix_context_batch();
void free_vix_context_batch(vix_context_batch* batch);
// Empties terms, skips, forms, spellings and positions; para 0; unformatted.
void clear_vix_context_batch(vix_context_batch* batch);
// Appends one term (id, position, boolean flag) and, at level 4, its form.
void add_term_vix_context_batch(vix_context_batch* batch, uint32_t id, uint32_t position,
                                int boolean);
// Appends one skip: start position (absolute), length, symbol. REQUIRES:
// skips are added in order of start.
void add_skip_vix_context_batch(vix_context_batch* batch, uint32_t start, uint32_t length,
                                uint32_t symbol);

// Appends the record of the batch to out and returns its length.
size_t write_vix_context_batch(std::string& out, const vix_context_batch* batch);
// Reads one record of `length` bytes into the cleared batch (level 4 after
// the read), then formats it. Returns 1, or 0 after raising code 0
// "context corrupted\n" when a count, varint or text does not fit the
// record.
int read_record_vix_context_batch(vix_context_batch* batch, const uint8_t* record, size_t length);
// Reads context `index` of a context file of `file_size` bytes whose
// records start at offsets[0 .. nb_contexts - 1] (each record ends where the
// next begins, the last at the end of the file). Returns 1, or 0 after
// raising code 0: "not enough context level\n" (level below 3), "corrupted
// index\n" (an index or offset outside the file), or the record's error.
int read_vix_context_batch(vix_context_batch* batch, uint32_t index, const uint64_t* offsets,
                           uint32_t nb_contexts, const uint8_t* file, uint64_t file_size,
                           uint32_t level);
// The handle form: context number `context` of virtual document vdoc of a
// local index (its first-context array, context offsets and mapped
// contexts, at its context level). Returns 1, or 0
// after the raises above ("corrupted index\n" also for a vdoc or context
// outside the index).
int read_vix_context_batch(vix_context_batch* batch, uint32_t vdoc, uint32_t context,
                           const vix* handle);
// Builds the lattice. Returns 1, or 0 after raising code 0 "context
// corrupted\n" when a skip does not start at a term position.
int format_vix_context_batch(vix_context_batch* batch);

// Term cursor: null after the last term and skip.
vix_term_cursor* first_term_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b);
vix_term_cursor* next_term_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b);
vix_term_cursor* first_term_pos_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b);
vix_term_cursor* next_term_pos_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b);
vix_term_cursor* next_skip_vix_context_batch(vix_term_cursor* c, const vix_context_batch* b);

// Rendering with the dictionary's texts (a missing text renders empty).
void text_vix_context_batch(std::string& out, const vix_context_batch* batch, const vix_alph* dict);
// One term; *spelling is the index of the next other spelling and advances
// past the one used.
void term_text_vix_context_batch(std::string& out, const vix_context_batch* batch, uint32_t term,
                                 uint32_t* spelling, const vix_alph* dict);
void skips_text_vix_context_batch(std::string& out, const vix_context_batch* batch,
                                  const vix_alph* dict);
void dump_vix_context_batch(FILE* out, const vix_context_batch* batch, const vix_alph* dict);
// The texts of ids up to VIX_END_IDS, joined by single spaces.
void terms_text_vix(std::string& out, const uint32_t* ids, const vix_alph* dict);

// ---- patterns over the lattice ----

// A weighted pattern over term ids: state 0 starts; transitions carry a
// label (a term id or skip symbol), a target, a weight and a capture flag.
struct vix_lattice_arc {
  uint32_t label;
  uint32_t target;
  float weight;
  int capture;
};
struct vix_lattice_pattern {
  std::vector<std::vector<vix_lattice_arc>> arcs;  // per state
  std::vector<uint8_t> final;                      // per state
  uint32_t answer_label;                           // MV_NONE when none
};
struct vix_lattice_match {
  int64_t score;
  uint32_t start, end;
  std::vector<uint32_t> captured;
};
// Most captured ids a configuration carries.
inline constexpr size_t VIX_MAX_CAPTURED = 996;

// The answer label (MV_NONE: none) stands for any term at a term entry
// whose own label no transition of the state carries, as the default
// symbol of a pattern automaton does.
// Matches the pattern at every start entry of the formatted lattice and
// appends the matches to out (cleared first). Returns the number of
// matches, or 0 after a warning (code 1) "Non formatted concept".
size_t match_lattice_vix_context_batch(std::vector<vix_lattice_match>& out,
                                       const vix_context_batch* batch,
                                       const vix_lattice_pattern* pattern);

// The question-answering side of a context (the question search).
// vix_concept_pattern_apply matches the pattern over the formatted lattice
// into matches (cleared; its document is the vdoc, its context offset the
// context number; each match weighs its score less the entries it spans,
// its captured ids ended by QA_LIST_END) and accumulates them into the
// answer table for qa; returns 0. extract_concepts_vix_context_batch adds
// one occurrence to answers for every skip whose symbol qa wants (all
// concepts, or the symbol marked in its concept flags): the skip's term
// ids, ended by QA_LIST_END, with the symbol's text from dict; returns 1.
// Both give the warning (code 1) "Non formatted concept" and 0 for a batch
// that is not formatted.
struct answer_set;
struct cont_result;
struct qa_answer_table;
struct qa_state;
int vix_concept_pattern_apply(qa_answer_table* answers, cont_result* matches,
                              const vix_context_batch* batch, uint32_t vdoc, uint32_t context,
                              const vix_lattice_pattern* pattern, qa_state* qa);
int extract_concepts_vix_context_batch(answer_set* answers, const vix_context_batch* batch,
                                       uint32_t vdoc, uint32_t context, qa_state* qa,
                                       const vix_alph* dict);

#endif  // MVIX_VIX_VIX_CONTEXT_BATCH_H
