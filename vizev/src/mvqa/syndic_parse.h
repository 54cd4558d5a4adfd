// syndic_parse: a question described in the shape of one phrase of a
// synonym-dictionary entry (per word position: the phrase's symbol, the
// question words it covers as alternatives, and the missing and elided
// flags), and syndic_parses, a reusable list of them.
//
// Thread safety: a parse belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct syndic;
struct syndic_work;

struct syndic_parse {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t word_count = 0;
  std::vector<uint32_t> symbols;
  std::vector<std::vector<uint32_t>> alternatives;  // one row a position
  std::vector<uint8_t> missing;
  std::vector<uint8_t> elided;
  int32_t texts_resolved = 0;
  std::vector<std::string> word_texts;
  std::vector<std::vector<std::string>> alternative_texts;
};

// A new, empty parse. Caller owns it; free with free_syndic_parse.
syndic_parse* new_syndic_parse();
// Owner first, then count (see free_syndic_trans). Null is ignored.
void free_syndic_parse(syndic_parse* parse, int32_t owner);
// Word count 0, texts resolved 0.
void clear_syndic_parse(syndic_parse* parse);
// Stores word `position`: its symbol, `count` alternatives, both flags; the
// texts are no longer resolved. The word count is not changed.
void set_word_syndic_parse(syndic_parse* parse, uint32_t position, uint32_t symbol, uint32_t count,
                           const uint32_t* alternatives, uint8_t missing, uint8_t elided);
// Copies counts, symbols, alternatives, flags and, when resolved, the texts.
void copy_syndic_parse(syndic_parse* destination, const syndic_parse* source);
// Fills the texts from the dictionary's alphabet (and the work's words of
// this request for ids past it). Returns 1.
int resolve_syndic_parse(syndic_parse* parse, const syndic* dict, const syndic_work* work);
// Accessors; the text ones need resolved texts. Out of range: empty text,
// count 0, flag 0.
const char* word_syndic_parse(uint32_t i, const syndic_parse* parse);
uint32_t count_alternatives_syndic_parse(uint32_t i, const syndic_parse* parse);
const char* alternative_syndic_parse(uint32_t i, uint32_t j, const syndic_parse* parse);
uint32_t flag1_syndic_parse(uint32_t i, const syndic_parse* parse);
uint32_t flag2_syndic_parse(uint32_t i, const syndic_parse* parse);
// "SYNDIC_PARSE: %d WORDS.\n" and each word as "text(alternatives,M,E) "
// (M 1 when missing; E "0" when elided, "1" otherwise), then "\n".
void display_syndic_parse(FILE* out, syndic_parse* parse, const syndic* dict,
                          const syndic_work* work);
void print_syndic_parse(syndic_parse* parse, const syndic* dict, const syndic_work* work);

struct syndic_parses {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t count = 0;
  uint32_t high_water = 0;
  std::vector<syndic_parse*> parses;  // slots reused, never shrunk
};

syndic_parses* new_syndic_parses();
// Owner first, then count; at the last release frees every parse below the
// high-water mark under the same rule.
void free_syndic_parses(syndic_parses* set, int32_t owner);
void clear_syndic_parses(syndic_parses* set);
// Copies parse into the slot at count (reusing the parse there); count + 1.
void add_syndic_parses(syndic_parses* set, const syndic_parse* parse);
// The parse in slot i (also beyond the count, from an earlier fill), copied
// into destination when one is given (destination returned); null when the
// slot never held a parse.
syndic_parse* get_syndic_parses(syndic_parse* destination, uint32_t i, syndic_parses* set);
