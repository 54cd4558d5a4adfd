// speller_phase and speller_context: the correction phases of a word
// speller and the limits that hold for the speller as a whole.
//
// A phase is one set of edit costs and switches for the best-first edit
// search (speller_word_engine.h): which operations may be applied, what each
// costs, the phase's search budget and how much worse than the best solution
// a candidate may be. A phase may carry two procedures: a rescoring of its
// suggestions by spelling and phonetic distance (scaled_cost) and a filter of
// suggestions made by blank insertion (candidate_check). They are never
// stored; the readers install them.
//
// The context holds the ordered phases (it owns them), the word-check budget,
// the number of suggestions returned, the cost window of the returned list and
// the two switches that make the word check consult user dictionaries and
// added words.
//
// Binary phase: u32 version 1, i32 mandatory, ten f32 costs (insert_cost ..
// upper_to_lower_cost), seven i32 switches (do_insertion .. do_phonetics), f32
// threshold, u32 maxstates. Binary context: u32 version 1, u32 maxstates, u32
// nb_phases, u32 size_phases, the phases, u32 max_suggestions, f32
// global_threshold, u8 uses_user_dic, u8 uses_ignore. Text phase: lines
// "%f\t%d\t%s" (value, ignored integer, parameter name).
//
// Thread safety: phases and contexts are read-only once built and may be
// shared by any number of readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "mvstd/mem.h"

struct edit_matrix;
struct speller_phase;

// Rescoring procedure: typed word, suggestion, their phonetic codes, the
// search cost and the distance work table (null = no rescoring) -> new cost.
using speller_scaled_cost_fn = float (*)(const speller_phase* phase, const char* word,
                                         const char* suggestion, const char* word_code,
                                         const char* suggestion_code, float cost,
                                         edit_matrix* work);
// Candidate filter: 1 keeps the suggestion, 0 drops it.
using speller_candidate_check_fn = int (*)(const speller_phase* phase, const char* word,
                                           const char* suggestion);

struct speller_phase {
  int32_t unused_word;
  int32_t mandatory;
  float insert_cost;
  float delete_cost;
  float identity_cost;
  float identity_spell_cost;
  float identity_phon_cost;
  float whitespace_cost;
  float transpose_cost;
  float replace_cost;
  float first_letter_to_upper_weight;
  float upper_to_lower_cost;
  float accent_cost;
  int32_t do_insertion;
  int32_t do_deletion;
  int32_t do_identity;
  int32_t do_whitespaceinsertion;
  int32_t do_transposition;
  int32_t do_replacement;
  int32_t do_phonetics;
  float threshold;
  uint32_t maxstates;
  int32_t phase_scale;
  speller_scaled_cost_fn scaled_cost;
  speller_candidate_check_fn candidate_check;
};

inline constexpr uint32_t SPELLER_NO_LIMIT = 100000000u;

struct speller_context {
  int32_t refcount;
  int32_t owner;
  uint32_t maxstates;
  uint32_t nb_phases;
  speller_phase** phases;
  uint32_t size_phases;
  uint32_t max_suggestions;
  float global_threshold;
  uint8_t uses_user_dic;
  uint8_t uses_ignore;
};

// ---- phases ----

// A phase with the defaults (mandatory 1, accent_cost 0.03, all else 0).
// Null when memory ran out. Caller owns it; free with free_speller_phase.
speller_phase* new_speller_phase();
void free_speller_phase(speller_phase* phase);
// Reads the text form to the end of the stream. A line that is not empty and
// does not give three fields raises code 0 "The line \"%s\" has not the
// correct syntax."; an unknown name raises code 0 "unknown parameter:
// \"%s\""; reading goes on after both. Null only when memory ran out.
speller_phase* read_ascii_speller_phase(FILE* stream);
// Reads the binary form. A version other than 1 raises code 0 "Unknown
// version (%u)\n" and the fields are read all the same. Null after raising
// code 0 "Incorrect speller phase\n" when the stream ends first. A nonzero
// do_whitespaceinsertion installs the candidate check, a nonzero
// do_phonetics the rescoring.
speller_phase* read_speller_phase(FILE* stream);
// Writes the binary form. Returns 1, or 0 when a write failed.
int write_speller_phase(FILE* stream, const speller_phase* phase);
void display_speller_phase(FILE* stream, const speller_phase* phase);
int assert_speller_phase(const speller_phase* phase);

// The rescoring procedure (see the format notes in speller_phase.cpp).
float scaled_cost_speller_phase(const speller_phase* phase, const char* word,
                                const char* suggestion, const char* word_code,
                                const char* suggestion_code, float cost, edit_matrix* work);
// The blank-insertion candidate check. Returns 1 to keep, 0 to drop.
int check_whitespace_insertion_speller_phase(const speller_phase* phase, const char* word,
                                             const char* suggestion);

// ---- contexts ----

// A context with the defaults (maxstates 50000, no phase, max_suggestions
// 100000000, global_threshold 1000). Null when memory ran out. Caller owns
// it; release with free_speller_context.
speller_context* new_speller_context();
// Count rule: at most 1 frees the phases, the array and the record; else the
// count drops when owner matches. Null allowed.
void free_speller_context(speller_context* context, int32_t owner);
void free_parts_speller_context(speller_context* context);
// free_speller_context with owner 0 (the deleter of speller_context_own).
// Stores the phase at index and takes ownership of it. A phase already there
// is freed. An index above nb_phases would leave a slot without a phase: it
// is refused with code 0 "Phase index %u leaves phase %u unset." and the
// phase is freed. Returns 1, or 0 when refused or memory ran out.
int set_phase_speller_context(speller_context* context, speller_phase* phase, uint32_t index);
// Largest maxstates of the phases; 0 without a phase.
uint32_t max_maxstates_speller_context(const speller_context* context);
// Reads the binary form. A version other than 1 raises code 0 "Unknown
// version: %d" and reading goes on. Null after raising code 0 "Incorrect
// speller context\n" when the stream ends first or a count is impossible.
speller_context* read_speller_context(FILE* stream);
// Writes the binary form. Returns 1, or 0 when a write failed.
int write_speller_context(FILE* stream, const speller_context* context);
void display_speller_context(FILE* stream, const speller_context* context);
int assert_speller_context(const speller_context* context);

void free_speller_context_any(speller_context* context);
using speller_phase_own = std::unique_ptr<speller_phase, free_fn<free_speller_phase>>;
using speller_context_own = std::unique_ptr<speller_context, free_fn<free_speller_context_any>>;
