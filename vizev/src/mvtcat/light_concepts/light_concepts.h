// Light concept sets: a small concept matcher compiled from a configuration
// of dictionary entries ("CLASSIFIER:name:phrase") and regular-expression
// entries ("REGEX:name:expression"), embedded by the entity-rule and
// fact-extraction files.
//
// A set holds the tokenizer that cuts phrases and texts into tokens, one
// dictionary matcher (fpat) that finds every entry phrase as a run of whole
// tokens (texts joined and framed by "/"), and one automaton, the union of
// all regular expressions, run over the raw text. Every match leads to a
// concept set: match type t of the dictionary matcher, and final output t of
// the automaton, designate set t - 1, whose members (ascending concept
// numbers) are row t - 1 of `set_members`, ended by 100000001.
//
// File form (type 9283749, version 1): doc/formats/light_concepts.md.
//
// Ownership: unlike the other engine records the owner id is the first word
// and the reference count the second. A set is read-only once built or read
// and may be shared between threads by reference count.
#ifndef MVTCAT_LIGHT_CONCEPTS_LIGHT_CONCEPTS_H
#define MVTCAT_LIGHT_CONCEPTS_LIGHT_CONCEPTS_H

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct fpat;
struct light_concepts_builder;
struct object_pool_set;
struct pair_lset;
struct static_d_int2;
struct static_d_strings;
struct tokenizer_o;

inline constexpr uint32_t LIGHT_CONCEPTS_TYPE = 9283749;
inline constexpr uint32_t LIGHT_CONCEPTS_VERSION = 1;

struct light_concepts {
  int32_t owner;
  int32_t refcount;
  tokenizer_o* tokenizer;  // counted reference, or null
  uint32_t concept_count;
  static_d_strings* names;  // name of concept n at index n
  uint32_t set_count;
  uint32_t* set_sizes;         // set_count entries: members per set
  static_d_int2* set_members;  // row s: members of set s, ended by 100000001
  fpat* dictionary;            // counted reference, or null
  FSOBJECT* regex;             // union of the expressions, or null
};

// The build scratch: the pool set of the union product's lists and its pair
// table (made at first use for 10000 pairs, cleared before each later use).
struct light_concepts_scratch {
  int32_t owner;
  int32_t refcount;
  object_pool_set* pools;
  pair_lset* pairs;
};

// An empty, zeroed set (count 0, owner 0). Null after the memory handler
// returned.
light_concepts* new_light_concepts();
// Nothing when owner differs from the stored owner; drops one count when the
// count is 2 or more; otherwise releases the tokenizer and the dictionary
// matcher (with owner), the automaton, the names, the sizes and the members,
// then the set. Null is ignored.
void free_light_concepts(light_concepts* set, int32_t owner);

// Writes the set (type, version, the three marked members, the names, the
// set sizes and the members). 1, or 0 when a write failed. REQUIRES: set
// holds names and members (as every built or read set does).
int write_light_concepts(FILE* stream, light_concepts* set);
// Reads a set written by write_light_concepts. Returns a new set with count
// 0, or null after raising code 0 "Incorrect file type" or "Unknown
// version", or "Bad light concepts file" when a member cannot be read or a
// count, size or member does not fit the set (sizes against the names and
// the members, members against the concept count, automaton outputs against
// the set count). A caller that keeps the set takes one count (second word).
light_concepts* read_light_concepts(FILE* stream);
// Opens path, reads two words (the first is not checked; the second must be
// 9283749) and then the set. Null after raising code 0 "Unable to open %s."
// or "Incorrect file type in %s.", or what the reader raised.
light_concepts* load_light_concepts(const char* path);

// Reads the configuration at path and compiles it with the tokenizer (which
// must be able to tokenize; the builder holds one count while it works and
// the result keeps one of its own). Returns a new set (count 0, owner 0), or
// null when the file cannot be opened (after raising code 0 "Unable to open
// %s.") or holds no usable entry (no message). An entry naming a concept of
// the other kind raises code 0 "Incompatible concept type for %s (with
// value=%s)." and is skipped. A regular expression that does not compile is
// skipped after the compiler's report.
light_concepts* build_from_conf_light_concepts(const char* path, tokenizer_o* tokenizer);

// An empty builder (all counts 0, all containers empty). Release with
// free_light_concepts_builder.
light_concepts_builder* new_light_concepts_builder();
// The owner rule of free_light_concepts; drops the tokenizer reference
// (owner 0) and frees every container.
void free_light_concepts_builder(light_concepts_builder* builder, int32_t owner);
// Add one entry; 1, or 0 when the name is known with the other kind (after
// raising code 0 "Incompatible concept type for %s (with value=%s).").
// REQUIRES: the builder holds a tokenizer for dictionary entries.
int add_classifier_entry_light_concepts_builder(light_concepts_builder* builder, const char* name,
                                                const char* phrase);
int add_regex_entry_light_concepts_builder(light_concepts_builder* builder, const char* name,
                                           const char* expression);
// Compiles the builder's entries. Null when there is none (or nothing could
// be compiled).
light_concepts* compile_light_concepts_builder(light_concepts_builder* builder,
                                               light_concepts_scratch* scratch);

light_concepts_scratch* new_light_concepts_scratch();
void free_light_concepts_scratch(light_concepts_scratch* scratch, int32_t owner);

#endif  // MVTCAT_LIGHT_CONCEPTS_LIGHT_CONCEPTS_H
