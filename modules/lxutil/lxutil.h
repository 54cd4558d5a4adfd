// LXUTIL: the text-mining utility procedure of module nokturin.
//
// A step reads its statements into the run context `lxutil_run`, checks the
// options, runs the phases in a fixed order (lxutil_run_phases) and writes
// its outputs. A run context created with CONTROL INITIAL MEMLOC=name
// outlives the step and is found again by that name; RELEASE frees it.
//
// The collection model: `lxutil_terms` holds one `lxutil_term` per term
// number (record t-1 belongs to term t), one `lxutil_doc` per document
// number, and for every term a chain of `lxutil_cell` (document, count) in
// increasing document order. Synonym chains are flat: a root has no
// `parent` and its `next` starts its chain. Filters put terms and documents
// at a level of `filter_stack`; the recount (lxutil_update_all) derives
// columns, rows and counts from keep flags, chains and filters.
//
// Phases return 0 or a code, mostly the number of the catalog-710 message
// they issued. The phases of later releases (topics, the document output,
// the index and its searches, the scoring code) fail with message 710/990
// naming the phase.
//
// Thread-safety: a module serves one step at a time; stored contexts are
// process-wide and not guarded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lx_numerics.h"
#include "lxscore_matrix.h"
#include "qel_abi.h"

namespace lxutil {

// ------------------------------------------------ model
struct lxutil_cell {
  int32_t doc;  // document index (number - 1)
  int32_t count;
  lxutil_cell* next_cell;
};

struct lxutil_doc {
  int32_t filter;          // level that excluded it; 0 when included
  int32_t category;        // target category, kNoCategory when none
  int32_t distinct_terms;  // distinct kept root terms in the document
  int32_t row;             // matrix row, -1 when none
  int32_t index;           // number - 1 once a row named it, else -1
};
constexpr int32_t kNoCategory = 0x7FFFFFFF;

struct lxutil_term {
  int32_t freq;
  int32_t numdocs;
  lxutil_term* parent;  // previous node of the synonym chain; null for a root
  lxutil_term* next;    // next chain member; for a root its first member
  char keep;            // 'Y', 'N' (or 0 for a record no row filled)
  lxutil_cell* cells;
  int32_t key;  // the term number; -1 for an unused record
  lxutil_cell* last_cell;
  double weight;
  int32_t family_numdocs;
  int32_t family_freq;
  int32_t filter;
  int32_t column;
};

struct lxutil_terms {
  lxutil_doc* docs;
  lxutil_term* terms;
  int32_t term_count;
  int32_t nonempty_docs;
  int32_t included_docs;
  int32_t doc_count;
  int32_t key_rows;
  int32_t kept_terms;
  qel::pool* term_pool;
  qel::pool* doc_pool;
  qel::pool* cell_pool;
  int32_t cell_count;
  int32_t weights_needed;
  int32_t update_needed;
  int32_t doc_cell_count;
  qel::pool* scratch_pool;  // holder of the scratch array ("fixedPool")
  int32_t* scratch;
  lxutil_cell* cell_array;
  lxutil_doc** touched;
  int32_t touched_count;
  qel::pool* touched_pool;
  int32_t next_cell;
  int32_t data_read;
  int64_t cell_capacity;     // cells of cell_array
  uint64_t scratch_bytes;    // size of the scratch array
  int32_t touched_capacity;  // entries of the touched list
};

struct target_category {
  int32_t index;
  int32_t doc_count;
  int32_t term_doc_count;
  char* value;  // character targets: target_length bytes
};

// The DOC part of the run context.
struct lxutil_doc_record {
  int32_t target_type;    // 1 numeric, 2 character
  int32_t target_length;  // character targets
  int32_t untargeted_docs;
  int32_t category_count;
  target_category* categories;
  qel::pool* category_pool;
};

constexpr int kMaxFilterLevels = 100;
struct filter_stack {
  int32_t depth;
  int32_t level_kind[kMaxFilterLevels];  // 0 filter level, 1 search level
};

struct number_list {
  const double* values;
  int32_t count;
};
struct text_ref {
  const char* text;
  int32_t length;
};

// A lookup column bound for keyed reads: its column in the lookup table (0
// when the table has no such column: blanks are read) and its place in the
// text buffer.
struct lookup_binding {
  int32_t column;
  int32_t width;
  int32_t offset;
};

struct key_lookup {
  qel::ds_handle* lookup_ds;
  int32_t key_column;
  char key_name[10];
  int32_t key_name_length;
  uint64_t index;
  int32_t term_column, role_column, attribute_column;
  char* text_buffer;
  int32_t text_size;
  int32_t term_length, role_length, attribute_length;
  int32_t has_role, has_attribute;
  int32_t opened_once;
  int32_t wanted;
  char member[32];  // the lookup table's member name ("<MEMLOC>_I")
  int32_t member_length;
  lookup_binding bound[3];  // the columns of the last bind, in text-buffer order
  int32_t bound_count;
  qel::ds_handle* bound_ds;  // the table opened by the last bind (this step only)
};

struct input_tables {
  qel::ds_handle* key_ds;
  qel::ds_handle* data_ds;
  qel::ds_handle* doc_ds;
  qel::ds_handle* config_ds;
  int32_t target_var;
  int32_t text_var;
  int32_t time_phases;
  int32_t lookup_ready;
  lxutil_doc_record doc;
};

struct output_tables {
  qel::ds_handle* key_out;
  qel::ds_handle* out;
  int32_t unweighted;
  qel::ds_handle* stop_out;
  qel::ds_handle* syn_out;
  qel::ds_handle* doc_out;
  int32_t filter_column;
  int32_t keep_only;
  int32_t key_format;
  int32_t reindex;
  qel::ds_handle* topics_out;
  qel::ds_handle* outchild_out;
  int32_t term_text;
};

struct factor_options {
  int32_t method, k, p;
  double svd_tol;
  int32_t iter, seed;
  qel::ds_handle *u_out, *v_out, *s_out;
  double zero_tol;
  int32_t resolution, on_key, on_doc;
  text_ref prefix;
  int32_t center_docs;
  double sample;
  // Results of the factorization; they outlive the step with the context.
  int32_t recommended_k;
  int32_t sampled;
  qelmod::lxscore_matrix u, v, s;
  // Sparse path: the weighted cells term by term and their count per column.
  qel::pool* cell_pool;
  sparse_cell* cells;
  int32_t* cell_counts;
  int32_t* cell_terms;   // column -> term index of the decomposed columns
  int32_t cell_columns;  // number of decomposed columns
  // U and V read from data sets (IN_U=, IN_V=): their index maps a number - 1
  // to a row; the factorization's index names, row by row, the term or
  // document of each row.
  int32_t u_read, v_read;
  // CENTERDOCS: the mean subtracted from (dense) or computed for (sparse)
  // each matrix row.
  double* doc_means;
  int32_t doc_mean_count;
  qel::pool* mean_pool;
};

struct score_options {
  int32_t score_terms, score_docs, norm_doc, norm_word, scale_doc, scale_word;
  qel::ds_handle *s_in, *u_in, *v_in;
  int32_t distance, activation;
};

// One topic of the topic term pool: a term chosen by its topic weight.
struct topic_term_entry {
  lxutil_term* term;  // null for an unused entry
  double weight;
  topic_term_entry* next;
  char name[256];  // the term's text without trailing blanks
  int32_t name_length;
};

struct topic_options {
  int32_t all_terms;
  text_ref topic_name;
  number_list topic_terms;
  qel::ds_handle* topic_ds;
  int32_t add_tags, top_n_terms, top_n_method, max_topics, start_num, no_scale;
  int32_t topic_count;  // entries in use
  // The topic term pool, which lives with the context: `entries` has room
  // for `entry_capacity` (MAXTOPICS=, grown when a selection needs more);
  // entries chained to a used one are drawn from blocks of 1000, the cursor
  // of the current block kept here.
  qel::pool* pool;
  topic_term_entry* entries;
  int32_t entry_capacity;
  topic_term_entry* block;
  int32_t block_used;
};

struct select_options {
  number_list keep_list, drop_list;
  qel::ds_handle *keep_ds, *drop_ds;
  double select_reduce_w;
  int32_t select_reduce_f, select_reduce_n, select_reduce_p, select_reduce_nsqr;
};

struct filter_options {
  qel::ds_handle *term_filter_ds, *doc_filter_ds;
  int32_t complement, undo_filter, undo_all_filters;
  number_list term_filter_list, doc_filter_list;
  double filter_reduce_w;
  int32_t filter_reduce_f, filter_reduce_n, filter_reduce_p, in_docs;
};

struct syn_options {
  qel::ds_handle* syn_ds;
  int32_t syn_parent;
  number_list syn_children;
  int32_t syn_unset;
  text_ref syn_parent_term;
};

struct search_options {
  text_ref simple_query, resources_path, index_path, stob_query, boolean_query, index_name,
      index_language;
  int32_t first_result, last_result, no_snippet;
  int32_t w_cos, w_prox, w_pos, w_dens, w_fresh;
  int32_t build_index, load_index, undo_search, undo_all_searches, complement_search;
  qel::ds_handle* query_ds;
  int32_t index_files_ready, index_open, flag17;
  struct lxutil_search_state* state;  // index file names and the open index (lxutil_index.cpp)
};

enum statement_index : int {
  kStmtSyn,
  kStmtOutput,
  kStmtFilter,
  kStmtSelect,
  kStmtWeight,
  kStmtScore,
  kStmtFactor,
  kStmtTopic,
  kStmtCode,
  kStmtSearch,
  kStatementKinds
};

struct lxutil_run;

// The CODE statement's options: where the scoring code goes.
enum code_destination : uint8_t {
  kCodeToLog = 0,      // no FILE=, or FILE=LOG
  kCodeToPrint = 1,    // FILE=PRINT
  kCodeToFileref = 2,  // FILE=name of an assigned file reference
  kCodeToPath = 3,     // FILE='path'
};
// The parts of a CATALOG= name: library, catalog, entry and type in slots 0
// to 3, the READ= and PROTECT= values in slots 4 and 5; each blank padded
// with its length (0 when the part is absent).
struct code_entry_slot {
  uint16_t length;
  char text[32];
};
struct code_entry_name {
  code_entry_slot slot[6];
};
struct code_output_context {
  uint8_t destination;
  text_ref file;          // FILE= as given
  text_ref catalog;       // CATALOG= as given
  int32_t catalog_given;  // CATALOG= was given
  code_entry_name entry;  // CATALOG= in parts
  text_ref format;        // FORMAT= as given
  int32_t format_value;   // from FORMAT=: the decimals, 99 without one
  int32_t format_width;   // from FORMAT=: the width, 20 without one
  int32_t line_size;      // LINESIZE=, 78 by default
  int32_t xml;            // PMML or XML
  int32_t status;         // the last status of the destination
  char target[4096];      // the file path or LIB.CATALOG.ENTRY.TYPE
  std::string* text;      // the lines written between open and close
};

// Copies the CODE statement's options into `context`; `node` is the CODE
// statement's record. 0, or 2000 when both FILE= and CATALOG= are given
// (message 678/21) or the CATALOG= name is not valid.
uint32_t code_options_from_statement(code_output_context* context,
                                     const qel::statement_record* node);
// Stores one part of a CATALOG= name in `entry`: kind 1 the dotted name
// (up to four parts of at most 8 characters: one part is the catalog, else
// library, catalog, entry, type), kind 2 READ=, kind 3 PROTECT=. 0, or 1
// after message 175/1 (a fifth part) or 175/2 (a part too long, another
// kind).
uint16_t code_name_callback(std::string_view token, int kind, code_entry_name* entry);
// Splits a numeric format "NAMEw.d" and checks it against the numeric
// formats: 0 with the decimals in `value_out` and the width (clamped to the
// format's range, its default when absent) in `width_out`; 1 when it is not
// a numeric format (`value_out` 0, `width_out` the parsed width).
uint32_t parse_format_spec(std::string_view text, int32_t* value_out, int32_t* width_out);
// Opens the destination of the scoring code: the log, the print output, a
// file or a catalog entry of a library. `catalog_option` goes with a catalog
// entry (null: 0; the host keeps no entry options, so it must be 0). 0
// (ready), 4 (ready after warnings) or 1020 (no destination). Lines written
// before close go to `context->text` when it is set (file, entry), else to
// the log.
uint32_t lxutil_code_output(code_output_context* context, const uint16_t* catalog_option);
// Writes the collected text to its file or catalog entry. 0, or 1020 when
// it cannot be written.
uint32_t close_code_output(code_output_context* context);
// The statement set-up's switches: no grammar hand-over for debugging, and
// a routine that returns 0.
bool grammar_debug_switch();
int32_t return_zero();

// Writes the scoring code at the end of the step (the CODE statement was
// given). 0, -1 (0xFFFFFFFF) when the projection (OUTPUT KEY=) or options
// (CONFIG=) data set is missing or its name cannot be read, or 1020 when the
// destination cannot be written.
uint32_t lxutil_write_score_code(int32_t k, qel::ds_handle* key_output, const input_tables* inputs,
                                 lxutil_run* run);
// The scoring code for k factors over the two quoted data set names; one
// string per line (also for tests).
std::vector<std::string> lxutil_scoring_code(int32_t k, const std::string& projection,
                                             const std::string& options,
                                             const std::string& weighting,
                                             const std::string& prefix);
// "LIB.MEMBER" of a data set in double quotes (embedded quotes doubled);
// empty after message 710/872 when its name cannot be read.
std::string lxutil_quote_data_set_name(qel::ds_handle* ds);

struct lxutil_run {
  code_output_context code;
  int32_t code_requested;
  topic_options topics;
  factor_options factors;
  output_tables outputs;
  lxutil_terms terms;
  int32_t term_weight, cell_weight;
  qel::ds_handle* weight_in;
  score_options score;
  filter_options filter;
  filter_stack stack;
  syn_options syn;
  select_options select;
  input_tables inputs;
  key_lookup lookup;
  search_options search;
  int32_t statement_given[kStatementKinds];
  char name[64];
  int32_t name_length;
  int32_t initial, release;
  char language[16];
  int32_t language_length;
  qel::pool* option_pool;  // copies of option texts and lists that outlive the step
};

// ------------------------------------------------ entry, statements, run context
uint32_t lxutil_check_options(lxutil_run* run, const char* name, int32_t length);
uint32_t lxutil_fail(lxutil_run* run, const char* name, int32_t length, uint32_t code);
void lxutil_end_step(lxutil_run* run);
void lxutil_release_context(lxutil_run* run);
void lxutil_reset_step(lxutil_run* run);
void lxutil_init_context(lxutil_run* run);
// Reads the statement records (the first is the PROC LXUTIL record with the
// CONTROL options) into `run`; returns 0 or a message number after the
// plain failure.
uint32_t lxutil_read_statements(lxutil_run* run, const qel::statement_record* first);
// The whole step: parse, context, checks, phases, clean-up.
void lxutil_main();
// Issues the plain failure: message text into SYSLXUTIL, step ends with
// 1012. Returns `code`.
uint32_t lxutil_plain_fail(uint32_t code);

// ------------------------------------------------ phase driver
uint32_t lxutil_run_phases(lxutil_run* run);
void lxutil_keep_stored_context(int32_t* flags);

// ------------------------------------------------ key reader and term lookup
uint32_t lxutil_read_key(lxutil_terms* terms, input_tables* inputs, key_lookup* lookup,
                         const char* name, int32_t name_length);
// Defines the index on KEY of the lookup table written by lxutil_read_key,
// sets *ready_flag and closes the table. 0, -1 without a table, or the
// host's code after message 885.
uint32_t key_lookup_index(int32_t* ready_flag, key_lookup* lookup);
// Keyed read of the lookup row of term number `k`: its bound texts, blank
// padded, land in the text buffer (blanks when the term has no row).
uint32_t key_lookup_find(int32_t k, key_lookup* lookup);
// Open the lookup table for keyed reads of the texts named: 0, 531 (a column
// cannot be bound, message 825), 532 (no text buffer, message 800) or 885.
uint32_t key_lookup_bind_term_attr(key_lookup* lookup);
uint32_t key_lookup_bind_term_role_attr(key_lookup* lookup);
uint32_t key_lookup_bind_term_role(key_lookup* lookup);
uint32_t key_lookup_bind_term(key_lookup* lookup);
// Closes the table of the last bind and gives its text buffer back.
void key_lookup_close(key_lookup* lookup);

// ------------------------------------------------ data reader and counts output
uint32_t lxutil_read_data(lxutil_terms* terms, input_tables* inputs, int32_t initial);
uint32_t lxutil_new_term_table(lxutil_terms* terms);
uint32_t lxutil_write_counts(output_tables* outputs, lxutil_terms* terms,
                             const int32_t* cell_weight);
// Adds the cell (d, c) to term index t (used by the reader; public for tests).
// Returns 0, 1 for a duplicate (the cell is not added) or 891.
uint32_t lxutil_add_cell(lxutil_terms* terms, int32_t t, int32_t d, int32_t c);

// ------------------------------------------------ recount
uint32_t lxutil_collect_term_cells(lxutil_terms* terms, lxutil_term* t);
// Clears the scratch counts of the documents gathered last and the list.
void lxutil_clear_scratch(lxutil_terms* terms);
uint32_t lxutil_update_all(lxutil_terms* terms, lxutil_run* run);
uint32_t lxutil_scratch_ints(lxutil_terms* terms, int32_t** array, uint64_t bytes);
uint32_t lxutil_number_children(lxutil_terms* terms);

// ------------------------------------------------ keep, drop and term reductions
uint32_t lxutil_drop_term(lxutil_terms* terms, int32_t i);
uint32_t lxutil_keep_term(lxutil_terms* terms, int32_t i);
uint32_t lxutil_keep_data(lxutil_terms* terms, qel::ds_handle* keep_ds);
uint32_t lxutil_drop_data(lxutil_terms* terms, qel::ds_handle* drop_ds);
uint32_t lxutil_keep_list(lxutil_terms* terms, select_options* select);
uint32_t lxutil_drop_list(lxutil_terms* terms, select_options* select);
uint32_t lxutil_reduce_weight(lxutil_terms* terms, select_options* select);
uint32_t lxutil_reduce_docs(lxutil_terms* terms, select_options* select);
uint32_t lxutil_reduce_top_n(lxutil_terms* terms, select_options* select);
uint32_t lxutil_reduce_top_n_sqrt(lxutil_terms* terms, select_options* select);
uint32_t lxutil_reduce_percent(lxutil_terms* terms, select_options* select);
uint32_t lxutil_write_stop_list(lxutil_terms* terms, qel::ds_handle* ds, lxutil_run* run);

struct top_n_node {
  double key;
  lxutil_term* term;
};
struct top_n_heap {
  int32_t count;
  int32_t capacity;
  top_n_node** nodes;  // positions 1 .. count
};
top_n_heap* top_n_heap_new(qel::pool* pool, int32_t n);
uint32_t top_n_heap_offer(qel::pool* pool, top_n_heap* heap, double key, lxutil_term* term);
double top_n_heap_threshold(const top_n_heap* heap);

// ------------------------------------------------ synonyms
uint32_t lxutil_link_term(lxutil_terms* terms, int32_t a, int32_t b);
uint32_t lxutil_unlink_term(lxutil_terms* terms, lxutil_term* c, lxutil_term* p);
uint32_t lxutil_read_syndata(qel::ds_handle* syn_ds, lxutil_terms* terms);
uint32_t lxutil_syn_list(syn_options* syn, lxutil_terms* terms);
// The number of the term whose text is `term` (blanks at the end and case
// ignored) among terms 1 to `term_count` of the lookup table; 0 when none.
int32_t lxutil_find_term(key_lookup* lookup, int32_t term_count, const text_ref& term);
uint32_t lxutil_syn_unset(syn_options* syn, lxutil_terms* terms);
uint32_t lxutil_write_synonyms(qel::ds_handle* ds, lxutil_terms* terms, lxutil_run* run);

// ------------------------------------------------ filters
// Opens a level of `kind`; 0, or 893 (message 710/893) when the stack is full.
uint32_t lxutil_push_level(filter_stack* stack, int32_t kind);
uint32_t lxutil_filter_termdata(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_filter_termlist(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_filter_docdata(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_exclude_docdata(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_filter_doclist(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_exclude_doclist(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_filter_weight(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_filter_docs(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_filter_top_n(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_filter_percent(lxutil_terms* terms, filter_stack* stack, filter_options* f);
uint32_t lxutil_filter_doc(lxutil_terms* terms, filter_stack* stack, int32_t index, int32_t report);
// Puts every included document at `level`.
void lxutil_filter_all_docs(lxutil_terms* terms, int32_t level);
uint32_t lxutil_undo_filter(lxutil_terms* terms, filter_stack* stack);
uint32_t lxutil_undo_all_filters(lxutil_terms* terms, filter_stack* stack);
uint32_t lxutil_undo_search(lxutil_terms* terms, filter_stack* stack);
uint32_t lxutil_undo_all_searches(lxutil_terms* terms, filter_stack* stack);

// ------------------------------------------------ term and cell weighting
// Term weighting: the weight of every used term by the chosen weighting (NONE
// gives 1 to the terms in the matrix and 0 to the other used terms).
uint32_t lxutil_weight_terms(lxutil_terms* terms, int32_t weighting, lxutil_doc_record* doc_record,
                             filter_stack* stack, lxutil_run* run);
void lxutil_term_category_counts(lxutil_terms* terms, lxutil_doc_record* doc_record,
                                 lxutil_term* term);
void lxutil_category_contingency(const lxutil_doc_record* doc_record, int64_t counts[3], int32_t j);
uint32_t lxutil_exclude_untargeted(lxutil_terms* terms, filter_stack* stack, lxutil_run* run);
uint32_t lxutil_restore_untargeted(lxutil_terms* terms, filter_stack* stack, lxutil_run* run);
// CONFIG=: language, term and cell weighting from the first observation.
uint32_t lxutil_read_config(qel::ds_handle* ds, char* language, int32_t* language_length,
                            int32_t* term_weight, int32_t* cell_weight);
// IN_WEIGHT=: every term's weight from the data set (0 when not listed).
uint32_t lxutil_read_weights(qel::ds_handle* ds, lxutil_terms* terms);
// The value of a cell with `count` of a term of `weight`: none, binary, log.
double lxutil_cell_value(int32_t cell_weight, int32_t count, double weight);

// ------------------------------------------------ factorization
uint32_t lxutil_factorize(factor_options* factors, lxutil_terms* terms, int32_t cell_weight,
                          lxutil_run* run);
// U after the sparse path: each decomposed term's cells folded into V.
// 0 or 532.
uint32_t lxutil_fold_in_u(factor_options* factors, lxutil_terms* terms);
// out[i] := the sum over the `count` documents (rows of v) of counts[d] x
// v[rows[d]][i], for i < k; divided by s[i] when s is given (0 where s[i] is
// 0 or missing); with `normalize` scaled to unit length when the sum of
// squares exceeds 1.110223024625157e-14, else zeros.
void lxutil_fold_in_term(double* out, int32_t k, int32_t count, const int32_t* rows,
                         const int32_t* counts, const qelmod::lxscore_matrix* v,
                         const qelmod::lxscore_matrix* s, bool normalize);
// Folds the next counts[i] cells from cells[*cursor] into m (a row of m per
// cell's index): out[f] := the sum of value x m[index][f] for f < k, 0 when
// its magnitude is below `threshold`, divided by s[f] (0 where s[f] is 0).
// The cursor advances past the cells.
void lxutil_fold_in_cells(double* out, int32_t k, const qelmod::lxscore_matrix* m,
                          const int32_t* counts, int32_t i, const sparse_cell* cells,
                          const qelmod::lxscore_matrix* s, double threshold, int64_t* cursor);
// Copies the first k values of row r of m into out.
void lxutil_copy_row(double* out, int32_t r, const qelmod::lxscore_matrix* m, int32_t k);
void lxutil_recommend_factors(factor_options* factors);
void lxutil_release_factors(factor_options* factors);

// ------------------------------------------------ projection data set
// Row of `m` of each term or document (number - 1), -1 when none: by the
// matrix's index read with the rows (`indexed_by_number`: the index maps a
// number - 1 to a row) or as the factorization left it (row r names the
// term or document index[r]).
std::vector<int32_t> lxutil_rows_by_number(const qelmod::lxscore_matrix& m, bool indexed_by_number,
                                           int32_t count);
// OUTPUT KEY=: the projection data set.
uint32_t lxutil_write_projection(output_tables* outputs, factor_options* factors,
                                 lxutil_terms* terms, key_lookup* lookup, score_options* score);

// ------------------------------------------------ factor outputs and singular
// values input SCORE IN_S=: the singular values into factors->s.
uint32_t lxutil_read_svalues(factor_options* factors, score_options* score);
uint32_t lxutil_write_matrix(qelmod::lxscore_matrix* matrix, qel::ds_handle* ds);
// OUT_U= after the sparse path: the folded-in term factors (INDEX, COL1..COLk),
// written as computed. 0, 532 or 800.
uint32_t lxutil_write_sparse_u(qel::ds_handle* ds, factor_options* factors, lxutil_terms* terms);
uint32_t lxutil_write_svalues(const qelmod::lxscore_matrix* s, qel::ds_handle* ds,
                              int32_t recommended_k, int32_t k);

// ------------------------------------------------ documents
uint32_t lxutil_read_docs(lxutil_terms* terms, input_tables* inputs);

// ------------------------------------------------ document output
// OUTPUT DOC=: one row per document with its factor scores, topic columns,
// filter level and mean. 0, 22, 532, 800 or a lookup or reading code.
uint32_t lxutil_write_docs(lxutil_run* run);
// out[i] for i < k: the cells (column, value) folded into U (row of column
// c at u_rows[c]), divided by s[i] when s is given, optionally normalised,
// then the activation (1 SIGMOID) over `count` cells.
void lxutil_doc_scores(double* out, int32_t k, const double* cells, int32_t count,
                       const qelmod::lxscore_matrix* u, const std::vector<int32_t>& u_rows,
                       const double* s, bool normalize, int32_t activation);
// ALLTERMS: value c := the cell value of column c; unless no_scale, values
// above 0 become ln(value) + 1.
void lxutil_term_topic_scores(double* out, int32_t f, const double* cells, int32_t count,
                              bool no_scale);
// TOPNTERMS=: value i := the cell value of topic i's term column.
void lxutil_topic_scores(double* out, const std::vector<int32_t>& topic_columns,
                         const double* cells, int32_t count, bool no_scale);

// ------------------------------------------------ topic term pool
// Selects the TOPNTERMS= terms of highest topic weight into the topic pool.
// 0, 532 or 800.
uint32_t lxutil_topic_pool_build(topic_options* topics, lxutil_terms* terms, key_lookup* lookup,
                                 int32_t lookup_ready);
// Writes the pool's topics to TOPICS=. 0, or 22 when a column cannot be
// defined.
uint32_t lxutil_topic_pool_write(output_tables* outputs, topic_options* topics,
                                 lxutil_terms* terms);
void lxutil_release_topics(topic_options* topics);

// ------------------------------------------------ index files and index building
// Converters between the session encoding and UTF-8.
struct lxutil_session_transcoders {
  void* factory = nullptr;
  int32_t session_id = -1, utf8_id = -1;
  void* to_utf8 = nullptr;
  void* from_utf8 = nullptr;
  ~lxutil_session_transcoders();
};
// 0, or 504 after message 504.
uint32_t lxutil_make_transcoders(lxutil_session_transcoders* transcoders);
// The text in UTF-8 (or back in the session encoding) in `out`, which grows
// to fit any length. 0, or 504 after message 504 (out holds what converted).
uint32_t lxutil_transcode(lxutil_session_transcoders* transcoders, const char* text, int32_t length,
                          std::string* out);
uint32_t lxutil_transcode_back(lxutil_session_transcoders* transcoders, const char* text,
                               int32_t length, std::string* out);
// The phases of SEARCH: BUILD (index the DOC= texts), LOAD (open the
// index). 0 or the code of the failing phase.
uint32_t lxutil_build_index_phase(lxutil_run* run);
uint32_t lxutil_load_index_phase(lxutil_run* run);
// The index tokenizer file of a LANGUAGE= text ("en.utf8.tkzo" when empty);
// empty for a language without one.
std::string lxutil_index_tokenizer_name(std::string language);
// Frees the search state (at the release of the context).
void lxutil_release_search(search_options* search);

// ------------------------------------------------ stored contexts and status
uint32_t lxutil_store_context(lxutil_run* run, const char* name, int32_t length);
uint32_t lxutil_find_context(lxutil_run** run, const char* name, int32_t length);
uint32_t lxutil_forget_context(const char* name, int32_t length);
uint32_t lxutil_set_status(const char* text, int32_t length);
// Publishes a random stream's seed as the macro variable SYSRANDOM.
void lxutil_set_sysrandom(void* context, uint32_t seed);
uint32_t lxutil_status_from_code(uint32_t code);
// Removes `run` from the set of stored contexts (on release).
void lxutil_unregister_context(lxutil_run* run);

}  // namespace lxutil
