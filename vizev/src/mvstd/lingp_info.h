// The linguistic parameter set: the names of the linguistic resources a tool
// works with (language, dictionaries, stemmer, lexical syntax, tokenizer
// type, macro directory, taggers, case semantics).
//
// lingparg gathers them from three places, in order of increasing weight:
// per-language environment variables ("LINGP_<language>_MDIC", ...), general
// environment variables ("LINGP_MDIC", ..., "CASE_SEMANTIC", "WTAGGER") and
// the "-set_" options of an argument vector. No parameter has a default: an
// unset parameter reads as null. The tokenizer factory reads the tokenizer
// type from the set, the word-tagger loader the word-tagger file name.
//
// Thread safety: lingparg reads the environment once; a set is used by one
// thread at a time.
#ifndef MVSTD_LINGP_INFO_H
#define MVSTD_LINGP_INFO_H

#include <cstdint>
#include <cstdio>

struct d_string;

// One parameter: is_set becomes 1 with the first value; value is created
// (capacity 100) when that value arrives.
struct lingp_value {
  uint32_t is_set;
  d_string* value;
};

struct lingp_info {
  int32_t refcount;
  int32_t owner;
  lingp_value language;
  lingp_value mdic;
  lingp_value wdic;
  lingp_value stem;
  lingp_value lex_syntax;
  lingp_value tkize_type;
  lingp_value macro_dir;
  lingp_value otagger;
  lingp_value case_semantic;
  lingp_value wtagger;
};

// Builds a set from argv (argv[0] not examined) and the environment. An
// option without a following entry raises code 0 "<option> takes an extra
// argument." (for example "-set_mdic takes an extra argument."); when the
// handler returns, parsing goes on and the parameter keeps its earlier
// value. The entry after an option is examined as an option in its turn.
// Unknown arguments are ignored. Returns the new set (null after the memory
// handler returned); release with free_lingp_info(info, 0).
lingp_info* lingparg(int argc, char** argv);
// An empty set (every parameter unset), or null after the memory handler
// returned.
lingp_info* new_lingp_info();
// With a reference count below 2 frees every value and the record;
// otherwise, when owner equals the record's owner id, drops the count by one.
// Null is ignored.
void free_lingp_info(lingp_info* info, int32_t owner);
// Writes "LINGP_INFO:\n", then one labelled line per set parameter in table
// order ("LANGUAGE: %s\n", "MDIC: %s\n", ...).
void print_lingp_info(FILE* fp, const lingp_info* info);

// Setters: a null text changes nothing; otherwise the parameter is set to a
// copy of the text. Getters: the value's text when set, else null (the text
// belongs to the set).
void set_language_lingp_info(lingp_info* info, const char* text);
void set_mdic_lingp_info(lingp_info* info, const char* text);
void set_wdic_lingp_info(lingp_info* info, const char* text);
void set_stem_lingp_info(lingp_info* info, const char* text);
void set_lex_syntax_lingp_info(lingp_info* info, const char* text);
void set_tkize_type_lingp_info(lingp_info* info, const char* text);
void set_macro_dir_lingp_info(lingp_info* info, const char* text);
void set_otagger_lingp_info(lingp_info* info, const char* text);
void set_case_semantic_lingp_info(lingp_info* info, const char* text);
void set_wtagger_lingp_info(lingp_info* info, const char* text);
const char* get_language_lingp_info(const lingp_info* info);
const char* get_mdic_lingp_info(const lingp_info* info);
const char* get_wdic_lingp_info(const lingp_info* info);
const char* get_stem_lingp_info(const lingp_info* info);
const char* get_lex_syntax_lingp_info(const lingp_info* info);
const char* get_tkize_type_lingp_info(const lingp_info* info);
const char* get_macro_dir_lingp_info(const lingp_info* info);
const char* get_otagger_lingp_info(const lingp_info* info);
const char* get_case_semantic_lingp_info(const lingp_info* info);
const char* get_wtagger_lingp_info(const lingp_info* info);

#endif  // MVSTD_LINGP_INFO_H
