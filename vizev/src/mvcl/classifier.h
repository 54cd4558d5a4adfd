// classifier: assigns information to strings.
//
// A word, or a sequence of words joined by a separator, is looked up and
// answers with an integer class, a list of (class, percentage) pairs, or an
// information text. The record sits over one storage member: a
// Huffman-coded string hash (string table), a pattern hash matcher that
// finds entries inside longer texts, a compound table of word sequences, or
// an automaton; an info record and its coder say how coded information is
// stored. Builders from text files are in classifier_build.h.
//
// File format: doc/formats/classifier.md (type code 20398493, version 6
// written, 1..6 read).
//
// References: created with count 0 and owner 0; holders raise the count and
// release with free_classifier(classifier, owner).
//
// Thread-safety: a built or read classifier is only read; lookups keep no
// state in it (scratch integers live in the caller's int_holder).
#pragma once

#include <cstdint>
#include <cstdio>

struct d_int;
struct d_string;
struct FSOBJECT;
struct hash_match;
struct huf_hash_string;
struct hash_compounds;
struct percent_cl_info;
struct string_cl_info;
struct info_coder;
struct plmr;

inline constexpr uint32_t CLASSIFIER_TYPE = 20398493;
// Versions (members in file order):
// v1: automaton only, without marker.
// v2: automaton, compound table.
// v3: adds the string table before them.
// v4: adds the percent info.
// v5: adds the string info.
// v6: adds the pattern matcher first.
inline constexpr uint32_t CLASSIFIER_VERSION = 6;
inline constexpr uint32_t CLASSIFIER_AUTOMATON_MARKER = 543;
inline constexpr uint32_t HASH_COMPOUNDS_MARKER = 309384;

struct classifier {
  uint32_t refcount;
  int32_t owner;          // -1: a relocated image copy
  void* self_address;     // images: relocation base; 0 otherwise
  void* mapping_base;     // mapped images
  uint64_t mapping_size;  // mapped images
  plmr* image_pool;       // mapped images
  hash_match* matcher;
  huf_hash_string* strings;
  hash_compounds* compounds;
  FSOBJECT* automaton;
  percent_cl_info* percent_info;
  string_cl_info* string_info;
  info_coder* coder;  // set when the information is coded
};

// Scratch integers kept by callers between classification calls.
struct int_holder {
  uint32_t refcount;
  int32_t owner;
  d_int* ints;  // capacity 100
};

// A zeroed record. Null when no memory.
classifier* new_classifier();

// Release: an image copy (owner -1) releases its matcher copy and frees its
// string-table record and itself; otherwise a different owner does nothing,
// a count above 1 is decremented, and a count of 0 or 1 releases every
// member and frees the record. Null is allowed.
void free_classifier(classifier* c, int32_t owner);

// 0 when not found; otherwise, by the first member present: the string
// table's value + 1, the compound table's value, or the automaton's value
// (isin_fso with the separator and the comma). A classifier without members
// answers 0.
uint32_t classify_value(const char* key, char separator, const classifier* c);

// Copies the (class, percentage) pairs of the key to out (2 x n integers)
// and returns n; 0 when not found or when the classifier has no info coder.
// REQUIRES: out has room for the pairs (at most 2 x 50 for the system's
// sources; the pair count is bounded by the holder). holder != null.
uint32_t classify_percent(int32_t* out, uint32_t out_capacity, const char* key, const classifier* c,
                          int_holder* holder);

// classify_value under its other name.
uint32_t class_of_string_classifier(const char* text, char separator, const classifier* c);
// The (class, percentage) pairs of the text into out_pairs (two integers
// each, growing as needed); their number, 0 when not found or when the
// classifier has no percent information. holder != null.
uint32_t percent_classes_classifier(d_int* out_pairs, const char* text, const classifier* c,
                                    int_holder* holder);

// 1 and the key's information text in out (from index 0), or 0 when not
// found or the classifier has no info coder.
int classify_string(d_string* out, const char* key, const classifier* c);

// Finds the entries of the pattern matcher in text (words joined by
// separator); see match_pattern_hash_match for the match types. For every
// match, its information text is appended to infos with its terminating 0
// (the first from index 0). Returns the number of matches (0 when the
// classifier has no pattern matcher or string info). holder may be null.
uint32_t classify_match(d_int* words, d_int* spans, d_string* infos, const char* text,
                        char separator, const classifier* c, uint32_t match_type, int single_word,
                        int_holder* holder);

// Holders: count 0, owner 0 and a d_int of capacity 100. Release: a
// different owner does nothing; count 0 or 1 frees; else decrements.
int_holder* new_int_holder();
void free_int_holder(int_holder* holder, int32_t owner);

// Writes the file format (version 6). Returns 1, or 0 when a write failed.
int write_classifier(FILE* file, const classifier* c);
// Reads versions 1 to 6. A new classifier (count 0), or null after raising
// code 0 "incorrect file type (%u)\n", "Unknown file version.\n", a
// member's own error, or "Invalid classifier member marker (%u).\n" when a
// marker word is neither the member's marker nor 100000000.
classifier* read_classifier(FILE* file);

// Writes the words 106 and 20398493 and the classifier to a temporary file
// beside path and renames it over path. Returns 1, or 0 after raising code
// 0 "%s: cannot open file for writing\n" / "%s: write error\n" (the target
// is then left as it was).
int save_classifier(const char* path, const classifier* c);
// Reads a saved classifier. Null after raising code 0 "Cannot open %s.\n",
// "Unknown file type in %s.\n", or an error of read_classifier.
classifier* load_classifier(const char* path);
