// Language packages: per language, what turns a word into the forms that
// stand for it (a user table of variants, an analysis dictionary giving
// lemma:tag readings, a forms dictionary giving a lemma's form:tag
// entries, a case semantic), with the tagger, pattern automata and class
// matcher that text operations use; the text context that tells which tags
// count per language; and the rewriting of category definition lines that
// expands field terms marked "@N" / "@V" into their forms.
//
// File format: container header (u32, 123098), then u32 123098, version
// (6 written, 2 to 6 read) and the members behind their markers; an absent
// member is the single word 100000000.
//
// Thread-safety: a loaded package and context are only read, except the
// context's filter fields, set per analysis; each caller owns its work.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct case_semantic;
struct clmatcher;
struct d_int;
struct d_string;
struct hash_long;
struct mdic;
struct mdic_context;
struct static_hash_string;
struct wtagger;
struct FSOBJECT;

inline constexpr uint32_t LANGUAGE_PKG_TYPE = 123098;
inline constexpr uint32_t LANGUAGE_PKG_VERSION = 6;

struct language_pkg {
  int32_t refcount;
  int32_t owner;
  int32_t version;
  wtagger* tagger;
  mdic* forms;     // lemma -> form:tag entries
  mdic* analysis;  // word -> lemma:tag readings
  // Ids in the tagger's tag alphabet of "A" (or "Adj" when there is no
  // "A"), "N", "Npl" and "PN"; 100000000 for a tag the alphabet lacks, 0
  // without a tagger. Filled when the package is read or built.
  int32_t adjective_tag;
  int32_t noun_tag;
  int32_t plural_noun_tag;
  int32_t proper_noun_tag;
  uint32_t language_id;
  FSOBJECT* pattern1;
  FSOBJECT* pattern2;
  case_semantic* semantic;
  clmatcher* classes;
  static_hash_string* user_table;
  int32_t prefix_count;
  d_int* prefix_offsets;
  d_string* prefixes;
};

struct language_pkg_work {
  int32_t refcount;
  std::string normalised;
  d_string* answer;
  d_string* forms;
  mdic_context* lookup;  // compound analysis of unknown words
  d_string* parts;       // a compound's parts, each NUL-ended
  d_string* part_readings;
};

struct language_pkg_context {
  int32_t refcount;
  int32_t owner;
  int32_t language_count;
  d_int* language_ids;
  hash_long* language_index;
  d_int* prefix_counts;
  d_int* first_prefix;
  d_int* prefix_offsets;
  d_string* prefixes;
  int32_t filter;
  char filter_letter;
};

language_pkg* new_language_pkg();
void free_language_pkg(language_pkg* package, int32_t owner);
// Null after raising code 0 "%s: cannot open file\n", for a wrong member,
// or for an unknown version ("Unknown file version (%u)\n").
language_pkg* load_language_pkg(const char* path);
language_pkg* read_language_pkg(FILE* stream);
// A bare tagger file: a tagger, then optionally 90532 and a forms
// dictionary. Version 1, language 2.
language_pkg* read_tagger_language_pkg(FILE* stream);
// Writes version 6. 1, or 0 when a write failed.
int write_language_pkg(FILE* stream, const language_pkg* package);
// Holds the parts given (counts raised). The tagger is held as it is: the
// analysis dictionary stays the package's own and the tagger is never
// changed.
language_pkg* build_language_pkg(wtagger* tagger, mdic* forms, mdic* analysis, uint32_t language_id,
                                 FSOBJECT* pattern1, FSOBJECT* pattern2, case_semantic* semantic,
                                 clmatcher* classes);
language_pkg* build_short_language_pkg(wtagger* tagger, mdic* forms, mdic* analysis);
int set_tag_prefixes_language_pkg(language_pkg* package, const char* list);
// Loads a user table ("word:variant,variant" lines); keys are stored in
// their normalised form. 0 after raising "%s: cannot open file\n".
int add_user_language_pkg(language_pkg* package, const char* path);

// Sets destination to the name of the package's language
// (language_name_of_id: "LINGP_UNKNOWN_LANGUAGE" for an id without one).
void language_name_language_pkg(d_string* destination, const language_pkg* package);

language_pkg_work* new_language_pkg_work();
void free_language_pkg_work(language_pkg_work* work, const language_pkg* package);
inline void free_language_pkg_work_alone(language_pkg_work* work) {
  free_language_pkg_work(work, nullptr);
}

// The forms that stand for word, each NUL-ended in out; their number: the
// user table's line, else the forms of the word's lemmas whose tags are
// accepted, else, for a word the dictionary does not know but splits into
// two or more parts (a dictionary that allows compounds), the forms of the
// last part's accepted lemma behind the earlier parts, else the word
// itself.
uint32_t analyze_word_language_pkg(d_string* out, const char* word, language_pkg_context* context,
                                   const language_pkg* package, language_pkg_work* work);
// The dictionary's readings of word (not normalised), each NUL-ended.
uint32_t lookup_word_language_pkg(std::string* out, const char* word, const language_pkg* package,
                                  language_pkg_work* work);

language_pkg_context* new_language_pkg_context();
void free_language_pkg_context(language_pkg_context* context, int32_t owner);
language_pkg_context* load_txt_language_pkg_context(const char* path);
int match_tag_language_pkg_context(const char* tag, uint32_t language_id,
                                   const language_pkg_context* context);
void display_language_pkg_context(FILE* stream, const language_pkg_context* context);
// The display through the diagnostic route (p_diag).
void print_language_pkg_context(const language_pkg_context* context);

// Rewrites one definition line: field terms asking for forms ("@N", "@V")
// become (OR,...) over the forms, equality terms anchored terms.
int rewrite_line_language_pkg(std::string* out, const std::string& line,
                              const language_pkg* package, language_pkg_context* context,
                              language_pkg_work* work);
// The forms of a value (quotes included) as values; 1 (out untouched) when
// fewer than two.
uint32_t expand_term_language_pkg(std::vector<std::string>* out, const std::string& value,
                                  const language_pkg* package, language_pkg_context* context,
                                  language_pkg_work* work);
