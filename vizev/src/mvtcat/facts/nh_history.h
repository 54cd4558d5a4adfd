// Named-human history: the mentions of people in a text (names found by the
// concept set, pronouns), each resolved to an antecedent mention, so that a
// fact argument covering "he" can report the name it refers to. The person
// data (nh_data) holds a classifier from a first name to its derived forms
// and the history rules (semantic fact rules that split a person mention
// into its parts: argument 1 the name, argument 3 a second label).
//
// File forms: nh_data type 239837, version 1, then 29387938 and the
// nh_names or 100000000; nh_names type 29387938, version 1, then 20398493
// and the classifier or 100000000, then 23387 and the history rules or
// 100000000. doc/formats/nh_data.md.
//
// Thread safety: nh_data is read-only once built or read; a history belongs
// to one run context.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct classifier;
struct d_string;
struct fsrules;
struct lei_context;
struct lei_data;
struct lei_options;
struct lei_result;
struct tei;

inline constexpr uint32_t NH_DATA_TYPE = 239837;
inline constexpr uint32_t NH_NAMES_TYPE = 29387938;
inline constexpr uint32_t NH_VERSION = 1;
inline constexpr uint32_t NH_WINDOW = 10;

struct nh_names {
  int32_t refcount = 0;
  int32_t owner = 0;
  classifier* derived_firstnames = nullptr;  // one count, or null
  fsrules* history_rules = nullptr;          // one count, or null
};

struct nh_data {
  int32_t refcount = 0;
  int32_t owner = 0;
  nh_names* names = nullptr;
};

struct nh_mention {
  std::string text;
  uint32_t first_token = 0;
  uint32_t last_token = 0;
  uint32_t score = 0;
  uint32_t antecedent = 100000000;
  int pronoun = 0;
  // The name, its derived first names and the second label are compared by
  // their texts (the shared data alphabet is never extended by a run).
  int has_name = 0;
  std::string name_text;
  std::vector<std::string> derived;
  int has_second = 0;
  std::string second_label;
};

struct nh_history {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t window = NH_WINDOW;
  std::vector<nh_mention> mentions;
};

struct nh_holder {
  int32_t refcount = 0;
  int32_t owner = 0;
  nh_history* history = nullptr;
};

// The company history: mentions of companies with their antecedents,
// looked up and applied as the person history's. No run creates or fills
// one (company mentions are not recorded).
struct comp_mention {
  std::string text;
  uint32_t first_token = 0;
  uint32_t last_token = 0;
  uint32_t score = 0;
  uint32_t antecedent = 100000000;
};

struct comp_history {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t window = NH_WINDOW;
  std::vector<comp_mention> mentions;
};

// A marker record (type 93287939, version 1) of no content; no data holds
// one.
inline constexpr uint32_t NH_MARKER_TYPE = 93287939;
struct nh_marker {
  int32_t refcount = 0;
  int32_t owner = 0;
};

nh_data* new_nh_data();
void free_nh_data(nh_data* data, int32_t owner);
nh_names* new_nh_names();
void free_nh_names(nh_names* names, int32_t owner);
// Null after raising code 0 "Incorrect file type", "Unknown version" or a
// member reader's message ("Bad nh_data file" when truncated).
nh_data* read_nh_data(FILE* stream);
nh_names* read_nh_names(FILE* stream);
// 1, or 0 when a write failed.
int write_nh_data(FILE* stream, const nh_data* data);
int write_nh_names(FILE* stream, const nh_names* names);

nh_history* new_nh_history();
void free_nh_history(nh_history* history, int32_t owner);
void clear_nh_history(nh_history* history);
nh_holder* new_nh_holder();
void free_nh_holder(nh_holder* holder, int32_t owner);
void clear_nh_holder(nh_holder* holder);

comp_history* new_comp_history();
// Owner first, then count. Null is allowed.
void free_comp_history(comp_history* history, int32_t owner);
// Every score 0, every antecedent 100000000.
void reset_comp_history(comp_history* history);
// Sets the mention's score to 0; 1, or 0 when it does not exist.
int clear_score_comp_history(comp_history* history, uint32_t mention);
// As antecedent_text_nh and apply_nh_antecedents_lei.
int antecedent_text_comp(d_string* text, uint32_t first_token, uint32_t last_token,
                         const comp_history* history);
void apply_comp_antecedents_lei(lei_result* result, const comp_history* history);

nh_marker* new_nh_marker();
void free_nh_marker(nh_marker* marker, int32_t owner);
// The type and version words. 1, or 0 when a write failed.
int write_nh_marker(FILE* stream, const nh_marker* marker);
// Null after raising code 0 "Incorrect file type" or "Unknown version".
nh_marker* read_nh_marker(FILE* stream);

int is_person_nhum_comp(const char* class_name);
int is_nhum_class(const char* class_name);
int is_comp_class(const char* class_name);

// Analyses the state's sentence (its text set) and records its person
// mentions in the holder's history. Returns 1.
int collect_nh_mentions_lei(nh_holder* holder, tei* state, const lei_data* data,
                            const lei_options* options, lei_context* context);
// Records a mention of the class (a pronoun, or a name on which the history
// rules find a fact). Returns 1.
int add_nh_mention(nh_history* history, const char* class_name, uint32_t first_token,
                   uint32_t last_token, const char* text, const lei_data* data,
                   const lei_options* options, lei_context* context);
// Records a mention with the given values; returns its number.
// A null name or second label is absent.
uint32_t add_nh_mention_values(nh_history* history, uint32_t first_token, uint32_t last_token,
                               const char* text, int pronoun, const char* name_text,
                               const char* second_label);
// Derived names (the classifier's information text of the name, forms
// separated by colons), scores and antecedents of every mention. Returns 1.
int resolve_nh_mentions(nh_history* history, const lei_data* data);
int resolve_nh_holder(nh_holder* holder, const lei_data* data);
// Replaces every argument whose span is a mention with an antecedent by the
// antecedent's text.
void apply_nh_antecedents_lei(lei_result* result, const nh_history* history);
void apply_nh_holder_lei(lei_result* result, const nh_holder* holder);
// The first mention of exactly this span: 1 and the antecedent's text when
// it has one, else 0.
int antecedent_text_nh(d_string* text, uint32_t first_token, uint32_t last_token,
                       const nh_history* history);
int nh_mentions_compatible(const nh_history* history, uint32_t i, uint32_t k);
// As antecedent_text_nh, for the class "NHUM" only (0 for any other class).
int nhum_antecedent_text(d_string* text, uint32_t first_token, uint32_t last_token,
                         const char* class_name, const nh_holder* holder);
// Sets the score resolve_nh_mentions gives one mention: 0 without a name,
// else 10 plus its number of derived names; 100 more with a second label.
// 1, or 0 when the mention does not exist.
int score_nh_mention(nh_history* history, uint32_t mention);
// Scores every mention as score_nh_mention does (from the derived names
// they hold). Returns 1.
int score_nh_mentions(nh_history* history);
// The last mention that is not a pronoun and begins before the token, or
// 100000000.
uint32_t last_name_mention_before(uint32_t token, const nh_history* history);
// Splits "text,class,first,last" (first and last decimal token numbers).
// 1, or 0 when a comma is missing (outputs then unspecified).
int parse_nh_mention_line(d_string* text, d_string* class_name, const char* line,
                          uint32_t* first_token, uint32_t* last_token);
