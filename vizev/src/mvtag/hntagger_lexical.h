// Lexical rules and concept rules of the rule-based tagger.
//
// Lexical rules are patterns over the framed word text ("/" w1 "/" w2 ...
// "/", lower-cased) that raise or force the tags of the words they cover,
// mark multi-word compounds and record concept matches. They are built from
// lines "pattern,tags":
//   TAG/TAG/...:WEIGHT[:EQUIVALENT][;CONCEPT]   or   ;CONCEPT
// WEIGHT "-" forces the tags (50000). Patterns with equal tag parts
// share one match type.
//
// Lexical file body: 23873778, version 1|2, [type count T and, when T > 0,
// T type rules and T type concepts (v2)], rule count R and, when R > 0, R
// lengths, R weights, R equivalent tags and the outputs, [concept count C
// and C values (v2)], 23984738 and the matcher | 100000000.
// Concept file body: 20394893, version 1|2, matcher, [23984738 and a second
// matcher | 100000000 (v2)].
//
// Thread safety: built or read rules are read-only and may be shared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct fpat;
struct static_d_int2;
struct hntagger;

inline constexpr uint32_t HNTAGGER_LEXICAL_FILE_TYPE = 23873778u;
inline constexpr uint32_t HNTAGGER_CONCEPT_FILE_TYPE = 20394893u;
inline constexpr uint32_t HNTAGGER_MATCHER_MARK = 23984738u;

struct hntagger_lexical {
  int32_t refcount = 0;
  int32_t owner = 0;
  // Per match type (only when there are concepts): rule and concept number,
  // MV_NONE for none. Without concepts the match type is the rule number.
  std::vector<uint32_t> type_rules, type_concepts;
  std::vector<uint32_t> lengths, weights, equivalents;  // per rule
  static_d_int2* outputs = nullptr;                     // row r: output tag of each position
  std::vector<uint32_t> concepts;                       // concept name ids in the tag alphabet
  fpat* matcher = nullptr;                              // match type = tag-part type + 1
};

struct hntagger_concept {
  int32_t refcount = 0;
  int32_t owner = 0;
  fpat* main = nullptr;
  fpat* second = nullptr;
};

// Builds lexical rules from a rule file over the tagger's dictionary (whose
// alphabet receives the concept names). Null after raising code 0: "The
// dictionary needs to be built before lexical rules", "%s: cannot open
// file\n", "error: tag \"%s\" does not occur in tagger dictionary",
// "Incorrect tag in lexical rules: %s.". A line without "," raises the
// warning "Incorrect lexical line: [%s]\n" and is skipped.
hntagger_lexical* build_hntagger_lexical(const char* path, hntagger* t, void* unused);
// Null after "Incorrect file type." or "Unknown version" (code 0), or a
// part that does not hold.
hntagger_lexical* read_hntagger_lexical(FILE* stream);
// Version 1 before 20030621, else 2. 1, or 0 (a failed write; "Cannot
// write old version if any lexical concept is defined").
int write_hntagger_lexical(FILE* stream, const hntagger_lexical* x);
void free_hntagger_lexical(hntagger_lexical* x, int32_t owner);
// The rule's weight, length, equivalent tag and output tag names.
void print_lexical_rule_hntagger(FILE* stream, uint32_t rule, const hntagger_lexical* x,
                                 const hntagger* t);
// The same text as a string (for the trace).
std::string format_lexical_rule_hntagger(uint32_t rule, const hntagger_lexical* x,
                                         const hntagger* t);
// Rule and concept of a match type (MV_NONE when none).
uint32_t rule_of_type_hntagger_lexical(const hntagger_lexical* x, uint32_t type);
uint32_t concept_of_type_hntagger_lexical(const hntagger_lexical* x, uint32_t type);

// Builds concept rules from a pattern file over the tagger's tag alphabet:
// each line "SYMBOL/SYMBOL/...,N" is a sequence of alphabet symbols (tags
// are written ":NN", concepts "_name"), compiled into the main matcher,
// which matches texts whose bytes are tag ids. The tagger is not changed: a
// symbol it does not hold gets an id of its own that tagged text never
// carries. Null after raising code 0 "Unable to open %s.", "The dictionary
// needs to be built before concept rules" or, when the ids outgrow byte
// labels, "Too many tags for concept rules: %u".
hntagger_concept* build_hntagger_concept(const char* path, hntagger* t);
hntagger_concept* read_hntagger_concept(FILE* stream);
// Version 1 before 20041203 (no second matcher), else 2.
int write_hntagger_concept(FILE* stream, const hntagger_concept* x);
void free_hntagger_concept(hntagger_concept* x, int32_t owner);
