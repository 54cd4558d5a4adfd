// category_thesaurus: the terms that suggest each category, and the query
// text of each category.
//
// A thesaurus file has one line per category: the name ("__MV_COLON__"
// standing for a colon), a colon, and terms separated by commas (leading
// blanks removed). The compiled form is a pattern matcher that maps every
// term to a list id (its match type is the list id plus 1) and a table whose
// row i holds the category ids of list i, each row ended by 100000001;
// terms with the same categories share one list.
//
// Serialized form (inside the category object's file): 6723653, version 1,
// the fpat, the static_d_int2 table (doc/formats/category_thesaurus.md).
//
// References: engine object header; free is owner first.
// Thread-safety: a built or read thesaurus is only read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct case_semantic;
struct fpat;
struct hash_string;
struct static_d_int2;
struct tokenizer_o;

inline constexpr uint32_t CATEGORY_THESAURUS_TYPE = 6723653;
// v1: the pattern matcher and the list table.
inline constexpr uint32_t CATEGORY_THESAURUS_VERSION = 1;

struct category_thesaurus {
  int32_t refcount;
  int32_t owner;
  fpat* matcher;
  static_d_int2* lists;
};

// The query flags and texts of a category object: flag k is 1 when
// category k has a query, text k its query. Both empty when no query line
// was read.
struct category_queries {
  std::vector<uint8_t> flags;
  std::vector<std::string> texts;
};

category_thesaurus* new_category_thesaurus();
// Nothing unless owner matches; at a count of 1 or less releases the
// matcher and the table and frees the record; else decrements the count.
void free_category_thesaurus(category_thesaurus* t, int32_t owner);

// Builds the thesaurus of a file for the categories named in `names`
// (name -> category id). Works in a private directory. Returns a new record,
// or null: after raising code 0 "Unable to open %s." when the file cannot
// be opened, "%s: cannot open file for writing\n" when a work file cannot
// be written, silently when no line names a known category or the matcher
// cannot be built.
category_thesaurus* build_category_thesaurus_mcatrules(const char* thesaurus_file,
                                                       const hash_string* names,
                                                       tokenizer_o* tokenizer, case_semantic* cs);

// Writes the serialized form. Returns 1, or 0 when a write failed.
int write_category_thesaurus(FILE* stream, const category_thesaurus* t);
// Reads the serialized form. Null without a message for a wrong type or
// version; null after raising code 0 "Bad category thesaurus data\n" (after
// what the member's own reader raised) when a member cannot be read.
category_thesaurus* read_category_thesaurus(FILE* stream);
// Opens the file and reads the record from its start; null when the file
// cannot be opened.
category_thesaurus* load_category_thesaurus(const char* path);

// The category ids of a term found by the matcher's match type (list id plus
// 1); empty for a type that names no list.
std::vector<int32_t> categories_of_type_category_thesaurus(const category_thesaurus* t,
                                                           uint32_t type);

// Reads a query file ("NAME:QUERY" lines) for category_count categories.
// A file that cannot be opened or holds no non-empty line leaves `out`
// empty; otherwise the flags and texts are sized to category_count and the
// lines of known names fill them.
void read_category_queries_mcatrules(category_queries* out, const char* query_file,
                                     const hash_string* names, uint32_t category_count);
