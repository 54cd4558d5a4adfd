// vix_result: what one request produces, ready for the answer writer: the
// documents kept after ordering (at most TO + 1, best first) with their
// relevance, date, matched-term count, url, info, boolean display and
// concordance text; the number of all matching documents; named alerts;
// the boolean-display values and counts; the time-sampling counters; and
// the short answers of PING, GETDOC and ISEARCH. A composite index fills
// one result per part (the search context's slots) and merges them into
// the request's result (sort_methods.h orders the documents).
//
// Time sampling counts each matching document under its year (unit 3), its
// month (unit 2) or its day (unit 1). Counter numbers start from zero for
// every unit: y for a year, 12 y + (m - 1) for a month, 372 y + 31 (m - 1)
// + (d - 1) for a day, so that time_sample_label_vix_result turns every
// counter back into its own date.
//
// query_mapping: replacement texts for whole query texts (the MAPPING
// alert).
//
// Thread safety: a result belongs to one thread at a time (its search
// context's); the parts of a merge are borrowed, never freed by the merged
// result.
#ifndef MVIX_SEARCH_RESULT_SET_H
#define MVIX_SEARCH_RESULT_SET_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct qa_result;
struct socket_reader;
struct vix;
struct vix_concept_tree;
struct vix_request;
struct vix_search_context;

// Corpus statistics of the first pass of a distributed ranked search: the
// vdoc count of every OR term of the request, in query order, and the
// number of vdocs searched.
struct vix_global_stats {
  uint32_t count;                // OR terms with a value
  std::vector<uint32_t> values;  // vdoc count per OR term
  uint32_t total;                // vdocs
};

// Named alerts: the first count names and value rows are in use. Rows
// beyond count are kept, emptied, for the next alerts, so a cleared record
// takes alerts again without allocating for them.
struct vix_alerts {
  uint32_t count;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> values;  // one row per alert
};

// An empty record (count 0). Null after the memory handler returned. Caller
// owns it; free with free_vix_alerts (null ignored).
vix_alerts* new_vix_alerts();
void free_vix_alerts(vix_alerts* alerts);

enum : int32_t {
  VIX_RESULT_RESET = 0,
  VIX_RESULT_FILLED = 1,  // by a search on one index
  VIX_RESULT_MERGED = 2,  // collecting or merged from parts
};

enum : uint32_t {
  VIX_TIME_NONE = 0,
  VIX_TIME_DAY = 1,
  VIX_TIME_MONTH = 2,
  VIX_TIME_YEAR = 3,
};

// A table of pairs of doubles kept by the search context; the ranked search
// resets it and sizes it to the query's OR terms.
struct value_pairs {
  uint32_t count;
  std::vector<std::pair<double, double>> pairs;
};
// The pair at position, made (0.0, 0.0) with every pair before it when the
// table is shorter; the count grows to cover it.
std::pair<double, double>& get_value_pairs(value_pairs* table, uint32_t position);
// Every pair 0.0, 0.0; count 0.
void reset_value_pairs(value_pairs* table);

struct vix_result {
  vix_alerts* alerts;  // made with the result
  int32_t state;
  std::vector<vix_result*> parts;  // borrowed
  uint32_t document_count;         // documents held
  uint32_t total;                  // matching documents in all
  std::vector<uint32_t> documents;
  std::vector<uint32_t> dates;
  std::vector<uint32_t> counts;
  std::vector<int32_t> integers;  // sorter value or a method's integer key
  std::vector<float> relevances;
  std::vector<std::string> urls;
  std::vector<std::string> infos;
  std::vector<std::string> displays;
  std::vector<std::string> concordances;
  uint32_t display_count;
  std::vector<std::string> display_values;
  std::vector<uint32_t> display_counts;
  int32_t ping_version;  // -1 when not a PING answer
  std::string getdoc_name;
  uint32_t getdoc;
  std::vector<uint32_t> time_counters;
  uint32_t time_unit;   // VIX_TIME_*; 2 after a reset
  uint32_t time_bound;  // one more than the highest counter used
  std::string isearch_terms;
  uint32_t isearch;
  // A first-pass answer: the statistics are the answer (set by a local
  // first pass or read from a remote one).
  int32_t has_global_stats;
  vix_global_stats global_stats;
  // The connection to a remote part between sending its request and
  // reading its answer (not touched by a reset).
  socket_reader* remote;
  // Concept counts (CONCEPT_RETURN): per concept 0 unmarked, else 1 + the
  // terms counted under it; per term id its count. Bounds: one past the
  // highest marked concept and the highest counted term.
  uint32_t concept_bound;
  std::vector<uint32_t> concept_counts;
  uint32_t term_bound;
  std::vector<uint32_t> term_counts;
  // The answers of a question or concept search (made with the result;
  // reset_qa_result at every reset that follows a change).
  qa_result* answers;
  // 1 while answers are as a reset left them: set by reset_vix_result and
  // cleared by every step that fills or reads in answers, so that the
  // resets of a search that asks no question skip emptying them again.
  int answers_clean;
};

// A reset result (time unit 2, ping version -1). Caller owns it; free with
// free_vix_result. Null after the memory handler returned.
vix_result* new_vix_result();
// Frees the record; the parts are not freed. Null is ignored.
void free_vix_result(vix_result* result, int32_t owner);
// Counts, total, state and every list emptied; alerts and global
// statistics cleared.
void reset_vix_result(vix_result* result);
// Sizes every per-document column to n entries (for the fills).
void resize_columns_vix_result(vix_result* result, uint32_t n);

// Concept counts over the concept tree. mark: the concept and every
// concept below it get count 1 (100000000 does nothing); count: a term
// whose concept is marked counts once more, and so does its concept and
// each concept above it while they are marked (add_concept_count).
void mark_concept_subtree_vix_result(vix_result* result, const vix_concept_tree* tree,
                                     uint32_t concept_id);
void count_concept_term_vix_result(vix_result* result, const vix_concept_tree* tree, uint32_t term);
void add_concept_count_vix_result(vix_result* result, const vix_concept_tree* tree,
                                  uint32_t concept_id);

// Count 0: every alert is gone.
void clear_vix_alerts(vix_alerts* alerts);
// Appends value to the alert named name (a new alert after the others when
// absent). Returns 1.
int add_vix_alert(vix_alerts* alerts, const char* name, const char* value);
// out becomes "ALERT=" name "\n", each value and "\n", "END_ALERT\n" for
// every alert in order.
void write_vix_alerts(std::string* out, const vix_alerts* alerts);

// Appends every given part whose state is VIX_RESULT_FILLED to the result's
// parts; the result's state becomes VIX_RESULT_MERGED. Returns n.
uint32_t collect_parts_vix_result(vix_result* result, vix_result* const* parts, uint32_t n);
// The first part with a MAPPING alert gives its values to the result; the
// boolean-display values of every part are summed by exact text and, when
// more than one part contributed, regrouped by field and cut to maxbln
// values per field.
void merge_alerts_vix_result(vix_result* result, uint32_t maxbln);
// Adds each part's counters into the result's; the bound becomes the
// largest, the unit the parts'.
void merge_time_samples_vix_result(vix_result* result);

// Counts date (yyyymmdd) under the result's unit (nothing for unit 0 or
// date 0).
void add_time_sample_vix_result(vix_result* result, uint32_t date);
// The counter number of date under unit, or 100000000 for unit 0.
uint32_t time_sample_number_vix_result(uint32_t unit, uint32_t date);
// The date a counter stands for: yyyy0000, yyyymm00 or yyyymmdd.
uint32_t time_sample_label_vix_result(uint32_t unit, uint32_t counter);

struct query_mapping {
  std::unordered_map<std::string, uint32_t> lines;  // lowercased text -> entry
  std::vector<std::string> replacements;
};
query_mapping* new_query_mapping();
// Reads "text|replacement" lines (empty lines and lines without "|"
// skipped; the text lowercased, the last line of a text wins). A file that
// cannot be opened gives an empty table after raising a warning (code 1)
// "can't open the query mapping file %s\n"; one whose read fails gives null
// after raising code 0 "can't read the query mapping file %s\n". Caller
// owns the table.
query_mapping* load_query_mapping(const char* path);
void add_query_mapping(const char* text, const char* replacement, query_mapping* table);
void free_query_mapping(query_mapping* table, int32_t owner);
// 1 and out set to the replacement when the text (without an enclosing
// pair of carets or double quotes, lowercased) has one; else 0. The
// caller's text is lowercased in place.
int map_query(std::string* out, std::string* text, const query_mapping* table);

#endif  // MVIX_SEARCH_RESULT_SET_H
