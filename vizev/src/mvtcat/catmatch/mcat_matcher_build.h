// Term matcher build: compiles the term file of one term group into an
// mcat_matcher and appends the action sets its outputs stand for.
//
// Term file lines are "TERM,ID" (the last comma separates the rule-term id).
// Markers: "_C" before the comma keeps case, "_L" makes a literal term, the
// truncation mark (default "*") lets a term begin or end inside a token,
// '?' is a one-byte wildcard, "FIELDEXIST"/"FIELDNOTEXIST" are field tests
// and "MVNUMGT"/"MVNUMLT" numeric comparisons. Terms are sorted into eleven
// classes (classify_term_mcat_matcher) and each class compiles into one
// component, in the fixed order 1, 2, 3, 5, 8, 9, 4, 6, 7, 10, 11 that fixes
// which action-set ids each class receives. Concept references "[NAME]" and
// "[NAME:ARG]" (class 4) go to a concept matcher when the build is given
// concepts; without, a "[name]" term is matched as a plain term.
//
// Every build works in a private work directory (catmatch_files.h) that is
// removed when it returns.
//
// Thread-safety: builds are independent; each uses its own work directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct AT_L13;
struct action_set_table;
struct case_semantic;
struct concepts;
struct d_int;
struct fpat;
struct mcat_concept_matcher;
struct mcat_matcher;
struct tokenizer_o;

// The class (0 to 11) of one term-file line and the line to write for it in
// *out_line (markers removed). concepts_available 0 sends "[" lines to the
// plain classes.
int classify_term_mcat_matcher(std::string* out_line, const std::string& line, int fpat_only,
                               int concepts_available, const char* truncation_mark);

// Builds the matcher of a term file. field_exist_set_out and
// field_not_exist_set_out receive the field action sets of the FIELDEXIST
// and FIELDNOTEXIST terms (100000000 when none). Returns a matcher holding
// the tokenizer (count raised), or null when no component was built or the
// term file cannot be read (counters unchanged then) or a component failed
// (after its error was raised). Without a tokenizer it raises "NO Tokenizer
// found \n" (code 0) and builds nothing.
mcat_matcher* build_mcat_matcher(const char* term_file, int32_t* next_set_id, d_int* set_offsets,
                                 int32_t* next_list_index, d_int* set_lists,
                                 int32_t* field_exist_set_out, int32_t* field_not_exist_set_out,
                                 tokenizer_o* tokenizer, case_semantic* case_semantic,
                                 int fpat_only, const char* truncation_mark);
// The same with concepts: a concept set (concept_set, one count taken) or
// the file to load one from (concepts_file) makes "[" lines concept
// references, which build the matcher's concept matcher. Each such line
// raises *concept_term_count (may be null) by one and is listed in
// all_concepts_file (may be null) with group and its set id ("%s,%d,%d").
// The set's context (made when it has none) gets match type 0 and case
// folding unless concept_tx_flag is set. When the set cannot be had, raises
// "No concepts specified, yet some rules are using concepts\n" (code 0);
// the concept matcher then has no set and finds nothing.
mcat_matcher* build_mcat_matcher(const char* term_file, int32_t* next_set_id, d_int* set_offsets,
                                 int32_t* next_list_index, d_int* set_lists,
                                 int32_t* field_exist_set_out, int32_t* field_not_exist_set_out,
                                 int32_t* concept_term_count, FILE* all_concepts_file,
                                 int32_t group, tokenizer_o* tokenizer,
                                 case_semantic* case_semantic, const char* concepts_file,
                                 int fpat_only, concepts* concept_set, const char* truncation_mark,
                                 int32_t concept_tx_flag);

// Gives a built concept matcher its concept set: the given set (one count
// taken), else the one loaded from concepts_file, with the set's context
// (made when it has none) at match type 0 and folding case unless
// concept_tx_flag is set. 1, or 0 after raising code 0 "No concepts
// specified, yet some rules are using concepts\n" when there is no set (or
// what loading raised).
int give_concept_set_mcat_concept_matcher(mcat_concept_matcher* matcher, const char* concepts_file,
                                          concepts* concept_set, int32_t concept_tx_flag);

// One pattern matcher from a file of "%s,%d" lines by the truncated-term
// route (or the wildcard route), terms folded when `fold` is set, with the
// tokenizer and case semantic attached (counts raised). Null after an error.
fpat* build_fpat_action_sets_mcat_matcher(const char* term_file, tokenizer_o* tokenizer,
                                          case_semantic* case_semantic, int32_t* next_set_id,
                                          d_int* set_offsets, int32_t* next_list_index,
                                          d_int* set_lists, int wildcard_route,
                                          const char* truncation_mark, int fold);

// The wildcard route: a sorted file of normalized terms (the wildcard as
// byte 31) and rule-term ids compiled into one pattern matcher whose every
// accepting state reports the union of the action sets of all terms that
// accept the text. Null after raising "%s: cannot open file\n" or when an
// automaton could not be built.
fpat* build_action_sets_from_file_mcat_matcher(int32_t* next_set_id, d_int* set_offsets,
                                               int32_t* next_list_index, d_int* set_lists,
                                               const char* sorted_file);

// Replaces in every state its first transition labelled 31 by one
// transition per byte of the wildcard byte set ('0'-'9', 'A'-'Z', 'a'-'z',
// 0xC0-0xFC) to the same state.
void expand_wildcard_atl13(AT_L13* automaton);

// A new deterministic automaton of the same language. With sets, a final
// state's type is the output of the union of the action-set lists behind
// the types of its final old states; without, 5. Null when memory ran out.
AT_L13* determinize_action_sets_atl13(const AT_L13* automaton, action_set_table* table,
                                      int with_sets);
