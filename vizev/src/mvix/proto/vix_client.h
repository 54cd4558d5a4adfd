// The search client: a request record filled through setters and written
// as one line of the request language (write_vix_request), an answer
// record read from an answer text. The in-process runner that writes,
// runs and reads in one call (run_request_vix_protocol) goes through a
// protocol object (vix_request_protocol.h).
//
// Every value goes into the request text escaped as its field requires,
// or is refused, so a value can never end its field early, add options or
// start a second request:
// - quoted values (INDEX_PREFIX, SESSION_KEY, TYPE names, ISEARCH terms,
//   FIELD_WEIGHTS names, CONCEPT_RETURN, DUMP texts) admit no double quote;
// - a type block's query text has every double quote written as "^";
// - STFD and field names admit no blank and none of the marks that end
//   their field (double quote, comma, bar, braces, backslash, colon);
// - BLNCONSTR has every "}" written as "\}" (a text ending in a backslash
//   is refused);
// - BSEARCH and SQUERY texts must be what their field reads as one value
//   (backslash escapes, braces nested one level), else they are refused;
// - no value may hold a control character (line feed, carriage return,
//   NUL and the other bytes below 0x20).
// A setter given a value it refuses returns 0 and leaves the record as it
// was. Boolean values are written as boolean terms, whose values are coded.
//
// Thread safety: records belong to one thread; the process-wide default of
// the current-syntax flag is set during start-up.
#ifndef MVIX_PROTO_VIX_CLIENT_H
#define MVIX_PROTO_VIX_CLIENT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct vix;
struct vix_protocol;
struct vix_request;
struct vix_result;
struct vix_search_context;

struct vix_client_request {
  uint32_t kind;  // 0 FSEARCH, 1 BSEARCH, 2 ISEARCH
  std::string index_prefix;
  uint32_t from, to, from_date, to_date;
  uint32_t sort;
  std::string stfd;
  std::string query;  // type blocks or the BSEARCH query
  uint32_t maxbln;
  std::string boolean_return;
  std::string concept_return;
  int32_t blndisp;
  std::string bsearch_terms;
  std::string blnconstr;
  std::string normbool;
  uint32_t normbool_length;
  std::string dump, dump_file;
  int32_t dump_flag;
  std::string nbterm;
  int32_t current_syntax;
  uint32_t time_sampling;  // 0 none, 1 day, 2 month, 3 year
  std::string isearch_terms;
  int32_t weights[5];  // COSINE, PROXIMITY, POSITION, DENSITY, FRESHNESS
  uint32_t field_weight_count;
  std::vector<std::string> field_names;
  std::vector<int32_t> field_weights;
  std::string session_key;
  std::string dump_field, dump_term;
  int32_t dump_field_flag;
  int32_t location_flag;
  float max_dist;
  int32_t loc_x_flag;
  float loc_x;
  int32_t loc_y_flag;
  float loc_y;
  float loc_z_flag;
  float loc_z;
  int32_t ccd[4];  // CCD_DISP, CCD_LINE_WIDTH, CCD_MAX_LINES, CCD_MAX_LINES_PER_WORD
};

// A new record: TO 9, TODATE 99999999, COSINE 1, concordance values
// 100000000 (not sent), current syntax from the process default. Caller
// owns it; free with free_vix_client_request.
vix_client_request* new_vix_client_request();
void free_vix_client_request(vix_client_request* record);
// As new, except TODATE 30000000.
void reset_vix_client_request(vix_client_request* record);
// The process-wide default of the current-syntax flag (1 at start).
void set_default_syntax_vix_client_request(int32_t current);

// Setters; those that take texts return 1, or 0 for a refused value.
int set_index_prefix_vix_client_request(vix_client_request* r, const char* prefix);
void set_range_vix_client_request(vix_client_request* r, uint32_t from, uint32_t to);
void set_dates_vix_client_request(vix_client_request* r, uint32_t from_date, uint32_t to_date);
void set_sort_vix_client_request(vix_client_request* r, uint32_t sort);
int set_stfd_vix_client_request(vix_client_request* r, const char* field);
void set_blndisp_vix_client_request(vix_client_request* r, int32_t blndisp);
void set_syntax_vix_client_request(vix_client_request* r, int32_t current);
void set_time_sampling_vix_client_request(vix_client_request* r, uint32_t unit);
// Also sets kind 2.
int set_isearch_terms_vix_client_request(vix_client_request* r, const char* terms);
void set_weights_vix_client_request(vix_client_request* r, int32_t cosine, int32_t proximity,
                                    int32_t position, int32_t density, int32_t freshness);
int add_field_weight_vix_client_request(vix_client_request* r, const char* name, int32_t weight);
// Ignored (1) when key is null.
int set_session_key_vix_client_request(vix_client_request* r, const char* key);
void set_loc_x_vix_client_request(vix_client_request* r, float x);
void set_loc_y_vix_client_request(vix_client_request* r, float y);
void set_loc_z_vix_client_request(vix_client_request* r, float z);
void set_max_dist_vix_client_request(vix_client_request* r, float distance);
void set_ccd_vix_client_request(vix_client_request* r, int32_t disp, int32_t line_width,
                                int32_t max_lines, int32_t max_lines_per_word);
int set_dump_fields_vix_client_request(vix_client_request* r, const char* field, const char* term);
// Only under the older syntax: DUMP = first ":" second, DUMPFILE = file.
int set_dump_vix_client_request(vix_client_request* r, const char* first, const char* second,
                                const char* file);

// A (field, value) pair of a boolean term.
using vix_client_bterm = std::pair<std::string, std::string>;

// Appends a ranked type block (switching the record to FSEARCH first).
int add_type_block_vix_client_request(vix_client_request* r, const std::vector<std::string>& types,
                                      const char* query,
                                      const std::vector<vix_client_bterm>& bterms, int32_t weight);
// The same with a plain query (SQUERY={...}).
int add_squery_block_vix_client_request(vix_client_request* r,
                                        const std::vector<std::string>& types, const char* query,
                                        const std::vector<vix_client_bterm>& bterms,
                                        int32_t weight);
// The BSEARCH query (kind 1).
int set_bsearch_query_vix_client_request(vix_client_request* r, const char* query);
int set_bsearch_terms_vix_client_request(vix_client_request* r,
                                         const std::vector<vix_client_bterm>& excluded,
                                         const std::vector<vix_client_bterm>& required);
int add_nbterm_vix_client_request(vix_client_request* r,
                                  const std::vector<vix_client_bterm>& terms);
int add_normbool_group_vix_client_request(vix_client_request* r,
                                          const std::vector<vix_client_bterm>& terms);
int set_blnconstr_vix_client_request(vix_client_request* r, const char* constraints);
int set_concept_return_vix_client_request(vix_client_request* r, const char* concept_name,
                                          uint32_t count);
// BLNRTN over the fields with MAXBLN: without sorts every value of each
// field and BLNSORT 0 each; with sorts (one per field) the field's terms
// and those sorts; with balances also BLNFBAL.
int set_boolean_return_vix_client_request(vix_client_request* r, uint32_t maxbln,
                                          const std::vector<std::string>& fields,
                                          const std::vector<uint32_t>* sorts,
                                          const std::vector<float>* balances);

// Replaces text by the request line (ending with "\n"). Returns 1.
int write_vix_request(std::string* text, const vix_client_request* record);

// ---- answers ----

struct vix_client_answer {
  uint32_t nb_doc;
  float nb_doc_var;
  uint32_t doc_count;
  std::vector<std::string> docs;  // one block per document, lines ended by "\n"
  std::string text[2];
  uint32_t alert_count;
  std::vector<std::string> alert_names;
  std::vector<std::string> alert_bodies;
};
vix_client_answer* new_vix_client_answer();
void free_vix_client_answer(vix_client_answer* answer);
void reset_vix_client_answer(vix_client_answer* answer);
// 0 when NB_DOC is at most 1000, else (NB_DOC - 1000) / 10.
uint32_t excess_vix_client_answer(const vix_client_answer* answer);
// 1 and body set for the alert named name, else 0.
int get_alert_vix_client_answer(const vix_client_answer* answer, const char* name,
                                std::string* body);
// In block i, the rest of the first line that starts with key and "=". 1
// when found, else 0.
int get_key_answer_doc(const vix_client_answer* answer, uint32_t i, const char* key,
                       std::string* value);
// Key and value of every line of block i that holds "="; the number of
// strings appended to list (emptied first).
uint32_t split_answer_doc(const vix_client_answer* answer, uint32_t i,
                          std::vector<std::string>* list);
// Values and counts of field from the BOOLEAN alert; their number.
uint32_t get_boolean_alert_values(std::vector<std::string>* values, std::vector<uint32_t>* counts,
                                  const char* field, const vix_client_answer* answer);
// Parses an answer text line by line into answer (appending).
void parse_vix_client_answer(vix_client_answer* answer, const std::string& text);

#endif  // MVIX_PROTO_VIX_CLIENT_H
