// kqd: the question-type dictionary: the rules that recognise question
// types, the query string and query constraint of each type, named
// finite-state templates and an optional tree of concept paths. Compiled
// from a configuration text naming one file per section.
//
// The question rules are rule sets of the language interpretation
// subsystem, whose reader and writer are not available in this build: a
// dictionary is built with its rules left empty (as when the rule file does
// not load), and the file form, which begins with the rules, can be neither
// written nor read; both raise an engine error saying so.
//
// Thread safety: read-only once built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

struct FSOBJECT;
struct path_tree;

struct kqd {
  int32_t refcount = 0;
  int32_t owner = 0;
  void* question_rules = nullptr;                        // never loaded in this build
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
// QUESTION_TO_QUERY_CONSTRAINT is missing. Unreadable section files give
// empty sections; templates whose automaton does not load or whose name is
// empty are left out. Caller owns the result (free_kqd).
kqd* build_kqd(const char* config_path);
// The leaf names of the concept tree: for every path with a "/", the text
// after its last "/" followed by "_".
void compute_leaf_names_kqd(kqd* dict);
// Raises code 0 "Question rules are not available in this build: %s cannot
// be saved\n" and returns false (nothing is written) when the dictionary
// builds; false without a message when it does not.
bool save_kqd(const char* path, const char* config_path);
// Raises code 0 "%s: cannot open file\n" or "%s: incorrect file type
// (%u)\n" (second header word not 29874938), else reads the object.
kqd* load_kqd(const char* path);
// Reads the type code (not checked) and the version: a version other than
// 1, 2 or 3 raises code 0 "Unknown version (%u)\n"; any of them raises code
// 0 "Question rules are not available in this build\n". Null in every case.
kqd* read_kqd(FILE* f);
