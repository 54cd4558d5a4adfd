// cspeller: the compound speller, which checks and repairs words that a
// dictionary of whole words does not hold because they are compounds or
// lack a linking character.
//
// It holds a packed dictionary of correct words (words), a transducer that,
// run over a word followed by '#', gives per input byte the character to
// insert before it ('@' for none), an optional second transducer (fso2,
// stored but not used) and an optional packed dictionary (heads) whose
// presence enables splitting a word into two dictionary words.
//
// File form (type 9837832): u32 9837832, u32 version (1 or 2; 2 is
// written), words (AT_DIR_13 body), fso (kind tag and body), and in version
// 2: u32 543 and fso2 or u32 100000000, u32 486949 and heads or u32
// 100000000. A saved file carries u32 106 and u32 9837832 in front.
//
// References: created with count 0 and owner 0; release with
// free_cspeller. Thread safety: read-only once built.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/mem.h"

struct AT_DIR_13;
struct FSOBJECT;

inline constexpr uint32_t CSPELLER_TYPE = 9837832;

struct cspeller {
  int32_t refcount;
  int32_t owner;
  AT_DIR_13* words;
  FSOBJECT* fso;
  FSOBJECT* fso2;
  AT_DIR_13* heads;
};

cspeller* new_cspeller();
// Holds the parts, each taking a reference when its owner is 0. words and
// fso are required. Null when memory ran out.
cspeller* new_cspeller_from_parts(AT_DIR_13* words, FSOBJECT* fso, FSOBJECT* fso2,
                                  AT_DIR_13* heads);
// Count-first rule: below 2 releases the parts and frees the record; else
// the count drops for a matching owner. Null allowed.
void free_cspeller(cspeller* c, int32_t owner);
void free_cspeller_any(cspeller* c);
using cspeller_own = std::unique_ptr<cspeller, free_fn<free_cspeller_any>>;

// Reads the file form. A wrong type code or a version other than 1 and 2
// gives null without a message; a truncated or altered body gives null
// after raising code 0 "Incorrect compound speller\n" (or a part's own
// message).
cspeller* read_cspeller(FILE* stream);
// Opens path (u32 106, u32 9837832, then the file form). Null after raising
// code 0 "Unable to open %s." or "Incorrect file type in %s.".
cspeller* load_cspeller(const char* path);
// Writes version 2. Returns 1, or 0 when a write failed.
int write_cspeller(FILE* stream, const cspeller* c);

// 1 when words holds the word.
int check_word_cspeller(const char* word, const cspeller* c);
// The compound correction: capitalisation, insertion by the transducer, one
// deletion, the split into two words (with heads), then deletion and
// insertion. Returns 1 with the corrected word in out, else 0.
int correct_word_cspeller(std::string* out, const char* word, const cspeller* c);
// Splits word into a prefix and a rest of at least four bytes each, both in
// words ("prefix rest"). Returns 1 with the split in out, else 0.
int split_word_cspeller(std::string* out, const char* word, size_t length, const cspeller* c);
// The split with a second automaton of reversed words: positions holds the
// lengths of the word's endings that `reversed` holds (read from the last
// byte backwards); the word splits after the first prefix of at least four
// bytes that `words` holds and whose ending has such a length ("prefix
// rest"). Returns 1 with the split in out, else 0.
int split_word_reverse_cspeller(std::string* out, const char* word, size_t length,
                                const AT_DIR_13* words, const AT_DIR_13* reversed,
                                std::vector<uint32_t>* positions);
// A listing of the corrections: for each line of in that is not empty once
// trimmed, "IN: w" when words holds it, else "OUT: w" and a line of its
// correction ("-> c,", empty when there is none). Returns 1, or 0 when a
// write failed.
int print_corrections_cspeller(FILE* out, FILE* in, const cspeller* c);
