// kqd: the question-type dictionary: the rules that recognise question
// types (a fact-extraction data, lei_data), the query string and query
// constraint of each type, named finite-state templates and an optional
// tree of concept paths. Compiled from a configuration text naming one file
// per section, saved and loaded as one binary file
// (doc/formats/question_answering.md).
//
// A dictionary whose question rules did not load cannot be saved: the file
// form has no place for missing rules, and a file without them would never
// recognise a question.
//
// Thread safety: read-only once built or loaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

struct FSOBJECT;
struct classifier;
struct lei_data;
struct path_tree;

struct kqd {
  int32_t refcount = 0;
  int32_t owner = 0;
  lei_data* question_rules = nullptr;                    // one count, or null
  classifier* word_classifier = nullptr;                 // never set here; freed when present
  std::map<std::string, std::string> query_strings;      // type -> query string
  std::map<std::string, std::string> query_constraints;  // type -> constraint
  std::vector<FSOBJECT*> templates;                      // one reference each
  std::map<std::string, uint32_t> template_names;        // name -> template index
  path_tree* concept_tree = nullptr;                     // null when the section is empty
  std::unordered_set<std::string> leaf_names;            // "C_" for a path ".../C"
};

kqd* new_kqd();
// Frees at once (no count or owner test) every member and the record.
void free_kqd(kqd* dict, int32_t owner);
// Compiles a dictionary from its configuration text ("KEY:value" lines; the
// value is a path). Null when the file cannot be opened or one of
// LEI_QUESTION, QUESTION_TO_QUERY_STRING, QUESTION_TO_FSO_TEMPLATE and
// QUESTION_TO_QUERY_CONSTRAINT is missing. An LEI_QUESTION file that does
// not load leaves the question rules empty; other unreadable section files
// give empty sections; templates whose automaton does not load or whose
// name is empty are left out. Caller owns the result (free_kqd).
kqd* build_kqd(const char* config_path);
// The leaf names of the concept tree: for every path with a "/", the text
// after its last "/" followed by "_".
void compute_leaf_names_kqd(kqd* dict);
// Builds, then writes the file (u32 1, u32 29874938, the object). False
// when the build gives nothing; false after raising code 0 "Question rules
// did not load: %s cannot be saved\n" when the dictionary has no question
// rules, or "%s: cannot write file\n" when the file cannot be written (no
// file is left in either case).
bool save_kqd(const char* path, const char* config_path);
// Writes the object, version 3. 1, or 0 when the dictionary has no
// question rules or a write failed.
int write_kqd(FILE* f, const kqd* dict);
// Raises code 0 "%s: cannot open file\n" or "%s: incorrect file type
// (%u)\n" (second header word not 29874938), else reads the object.
kqd* load_kqd(const char* path);
// Reads the type code (not checked) and the version: a version other than
// 1, 2 or 3 raises code 0 "Unknown version (%u)\n". Versions 1 and 2 have no
// query constraints, version 1 no concept tree; the leaf names are computed
// for version 3 only. A member that does not read, a cut file or a template
// index past the templates raises code 0 "Bad question-type dictionary
// file: %s" naming the member (after the member reader's own message). Null
// on every failure. Caller owns the result.
kqd* read_kqd(FILE* f);
