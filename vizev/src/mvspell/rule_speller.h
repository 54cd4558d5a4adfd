// rspeller: the rule speller, which corrects whole queries. It wraps a
// thread speller and adds lists that steer the result: variations of words,
// predefined single-word and multi-word replacements, word and word-sequence
// frequencies (from the language and from the user), a blacklist of
// suggestions, and switches. For one query it fills a correction lattice
// (query_correction) with candidates per token and per token range; the
// lattice then selects non-overlapping spans.
//
// List values (string classifiers: a key and its information text):
//   predefined, variations, comp_predefined: replacements separated by ':';
//   simple_freq, user_simple_freq: a decimal frequency;
//   compound_freq, user_compound_freq: entries "t0/t1/...;freq" separated by
//     ':', where the token "_x" stands for the looked-up word;
//   blacklist: token sequences joined by '/' (membership only).
//
// File form (type 9872383): u32 type, u32 version, version 3: u32 encoding;
// the speller in its own form, the variations, simple-frequency and
// compound-frequency classifiers, u32 restrict_ws_to_compound; version 2:
// the blacklist classifier; version 3: u32 1 and the blacklist, or u32
// 100000000. The version follows the compatibility date (below 20030729:
// 2 with a blacklist, else 1; otherwise 3).
//
// Thread safety: read-only once built; each correction brings its own
// lattice and call context.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct classifier;
struct query_correction;
struct rspeller_options;
struct speller_call_context;
struct thread_speller;

inline constexpr uint32_t RSPELLER_TYPE = 9872383;

struct rspeller {
  int32_t refcount;
  int32_t owner;
  uint64_t image[4];
  uint32_t encoding;
  thread_speller* thread;
  classifier* variations;
  classifier* unused_list;
  classifier* simple_freq;
  classifier* user_simple_freq;
  classifier* compound_freq;
  classifier* user_compound_freq;
  classifier* unused_list2;
  classifier* comp_predefined;
  uint32_t has_blacklist;
  classifier* blacklist;
  uint32_t restrict_ws_to_compound;
};

rspeller* new_rspeller();
void free_rspeller(rspeller* rs, int32_t owner);
// A rule speller from a configuration line "name: item, KEY=value, ...".
// dir, when not null, prefixes values without '/' or '\'. Null after the
// messages of the line's loaders ("Missing BINDATA\n", ...).
rspeller* load_from_line_rspeller(const char* line, const char* dir);
// The first line of a text file. Null after raising "%s: cannot open file\n".
rspeller* load_config_rspeller(const char* path);
// A file with the two-word prefix. Null after raising "%s: cannot open
// file\n" or "%s: unknown file type (%u)\n".
rspeller* load_rspeller(const char* path);
// Null after raising "Incorrect file type (%u)\n", "Unknown format version
// (%u)\n" or, for a truncated or altered form, "Incorrect rule speller
// file\n".
rspeller* read_rspeller(FILE* stream);
// 1, or 0 when a write failed or, after raising code 0 "A rule speller
// without its variation and frequency lists cannot be written\n", when a
// list the form needs is missing.
int write_rspeller(FILE* stream, const rspeller* rs);

// The query correction (mode 0) and its all-words mode (mode 1). Returns 1.
int correct_query_rspeller(query_correction* qc, const char* text, const rspeller* rs,
                           const rspeller_options* options, speller_call_context* cc);
int correct_query_all_rspeller(query_correction* qc, const char* text, const rspeller* rs,
                               const rspeller_options* options, speller_call_context* cc);

// Reordering by frequency: for m = 1, 2, ... and each v < m, when the cost
// of m (before this round) is at most costs[v] + 0.15 and freq[m] >=
// freq[v] + 1, costs[m] becomes min(costs[v] - 0.01, costs[m]), but never
// less than the cost of an earlier suggestion at least as frequent as m.
void reorder_by_frequency_rspeller(std::vector<float>* costs, const std::vector<int32_t>& freq);
// f when u is 0, u when f is 0, else round(f x 0.45 + u x 0.55).
int32_t combined_frequency_rspeller(int32_t f, int32_t u);
