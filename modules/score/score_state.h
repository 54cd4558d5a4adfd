// The per-call-site state of the scoring functions LXSCORE (quorinel) and
// TERMRATE (zelbarot), and the text parse and term counting they share.
//
// A row-processing step of the host calls a function once per row; every
// place in the program that calls it (a call site) has one state, found
// through the host's call-site storage under the module's key and created
// zero-filled at the first call. The first call runs the set-up; when the
// set-up fails part-way the state remembers it and every later call of the
// step returns at once (LXSCORE then writes zeros). The end-of-step callback
// releases everything the state owns and the state itself.
//
// Term counting: the text is converted to UTF-8, parsed through the text
// front, the terms converted back to the session encoding, entities and
// the terms they cover de-duplicated, the part-of-speech and attribute
// filters applied, and each term looked up by its text (and role) among the
// rows of the key data set, which are read once at the set-up. A found row
// counts under its KEY, or its PARENT when that is not missing; a row with a
// KEEP variable counts only when KEEP begins with 'Y'. The counts come out
// in ascending term number.
//
// Thread-safety: none; the text front's engine objects are module globals,
// so a module serves one step at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine_option_record.h"
#include "lxscore_matrix.h"
#include "qel_abi.h"
#include "textfront.h"

namespace qelmod {

// Accumulated seconds of the debug timing lines.
struct scoring_timers {
  double parsing, projection, lookups, plugin_parsing, parser_initialization,
      projection_initialization, scoring, exit, list_allocation, string_moves, btree;
};

// What a key data set row gives a found term.
struct key_row {
  double number;  // KEY, or PARENT when that is not missing
  bool keep;
};

struct lxscore_call_state {
  int32_t call_count;
  bool setup_failed;                // the first call's set-up did not finish
  parser_options_record options;    // the options data set's row (handle first)
  int32_t factors;                  // LXSCORE
  std::string* prefix;              // LXSCORE: factor column prefix
  int32_t weighting_kind;           // LXSCORE: 0 plain, 1 BIN, 2 LOG
  qel::ds_handle* key_ds;           // LXSCORE: the projection data set; TERMRATE: the key data set
  qel::ds_handle* out_ds;           // TERMRATE
  qel::ds_handle* out_layout;       // TERMRATE
  bool out_defined;                 // TERMRATE
  double* output;                   // LXSCORE
  std::vector<term_count>* counts;  // the current call's counts
  engine_option_record engine;
  qel::slot_object* hqbplus;
  qel::btree_object* scratch;  // de-duplication of entities and terms
  int32_t term_width, role_width;
  parser_table table;
  bool engine_ready, liti_ready;
  lxscore_matrix matrix;
  lxscore_weights weights;
  int32_t var_keep, var_parent, var_key, var_term, var_role;
  std::unordered_map<std::string, key_row>* keys;
  // With roles in the key data set: every term text, whatever its role (a
  // text known only under another role is reported once, not silently
  // left out of the counts).
  std::unordered_set<std::string>* texts;
  bool other_role_reported;
  // The forms the training run left out (its IGNORE= list, lowercased), as
  // the options data set keeps them.
  std::unordered_set<std::string>* ignored;
  std::string* utf8;  // conversion buffer
  scoring_timers timers;
  double step_start;
  uint32_t last_status;
};

constexpr uint32_t kStatusFailure = 0x80000000u;
constexpr uint32_t kStatusNoMemory = 0x80000803u;

// The keys of the two functions' call-site storage (14 characters).
inline constexpr char kLxscoreStateKey[] = "__FNC_QUORINSR";
inline constexpr char kTermrateStateKey[] = "__FNC_ZELBAROT";

// The state of the call site `call_site` (the call-site context of the
// host's function argument block), created zero-filled at its first use.
// Null when the host has no storage for it. The two differ only in the key.
lxscore_call_state* lxscore_state(void* call_site);
lxscore_call_state* termrate_state(void* call_site);
// The state of the current call site for an end-of-step callback.
lxscore_call_state* scoring_state_at_end(const char* key);
// Forgets and frees the state of the current call site.
void scoring_state_release(lxscore_call_state* s, const char* key);

// Text of a character argument (without trailing blanks), or empty.
std::string argument_text(const qel::function_argument_block* block, uint32_t slot);
// The double a numeric argument points to, or null.
double* argument_number(const qel::function_argument_block* block, uint32_t slot);
// The numbers the host gives room for from a numeric argument on (0 when
// the slot is not given).
uint32_t argument_cells(const qel::function_argument_block* block, uint32_t slot);
// The output argument `slot` when the host gives room for `cells` numbers
// there, else null.
double* argument_output(const qel::function_argument_block* block, uint32_t slot, int32_t cells);

// Opens "library.member" (or "member" in WORK) for input. Reports a host
// code through svc::report_code. Null when it cannot be opened.
qel::ds_handle* scoring_open(const std::string& name, uint32_t mode);

// The first-call set-up shared by both functions: options data set `options`
// read into s->options and s->engine, session converters, and the hqbplus
// extension. 0 or a failure status.
uint32_t scoring_setup_common(lxscore_call_state* s, const std::string& options);

// Counts the known terms of `text` (session encoding) into *s->counts.
// Runs the parser and key set-up at the first call. Returns 0 or a failure
// status; on failure the counts are empty. Also sets s->last_status.
uint32_t lxscore_parser_setup(lxscore_call_state* s, const char* text, int32_t length);

// Adds the terms of `list` that the key data set knows (after the
// part-of-speech and attribute filters) to `counts`, keyed by term number:
// KEY, or PARENT when that is not missing; rows whose KEEP does not begin
// with 'Y' are not counted. With stemming a term whose lemma is unknown is
// looked up by its own text. Returns 0.
uint32_t lxscore_lookup_terms(term_record* list, lxscore_call_state* s,
                              std::map<double, double>& counts);
// Converts the texts of every record of `list` from UTF-8 to the session
// encoding of `rec` and sets their token types (as TERMSIFT does). 0 or the
// failing status.
uint32_t lxscore_terms_to_session(engine_option_record* rec, term_record* list);

// Releases what the shared set-up and the parse made (engine, extension,
// data sets, converters, buffers); `failure` is handed to the text front.
void scoring_release(lxscore_call_state* s, uint32_t failure);

// The answers of a function entry: kind 1 the registration (count, name),
// kind 2 the implementation (count callbacks); null for another kind, and
// null after ending the step with 1016 when the record cannot be allocated.
void* function_register_record(int32_t kind, uint32_t count, const char* name,
                               void* const* callbacks);

// Time in seconds (host svc::time_seconds).
double scoring_now();
// One 710/856 line: the label and the seconds truncated to hundredths.
void scoring_timing_line(const char* label, double seconds);
// The debug timing lines of the end of a step: the exit time (since
// `exit_start`) is added to the scoring timer; LXSCORE (`projection`) prints
// twelve lines, TERMRATE ten. In `t`, `projection` holds TERMRATE's output
// time.
void scoring_timing_lines(scoring_timers& t, double exit_start, bool projection);

}  // namespace qelmod
