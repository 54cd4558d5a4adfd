// syndic_trans: the word mapping between the key phrase and the canonical
// phrase of one synonym-dictionary entry.
//
// A mapping is a list of pairs (canonical position, key position); a word
// without counterpart pairs with QA_MISSING ("?") or, when it may be left
// out, QA_ELIDED ("E"). A pair never holds two marks. The mapping is
// computed once when a dictionary is compiled, stored in the entry record
// (u32 m, then the 2m values) and applied at question time in both
// directions (apply_syndic_trans).
//
// Thread safety: a transformation belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct syndic;
struct syndic_parse;
struct syndic_work;
struct byte_reader;

struct syndic_trans {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t canonical_count = 0;
  std::vector<uint32_t> canonical_symbols;  // without the end mark
  std::vector<uint32_t> canonical_numbers;
  std::string canonical_flags;  // one byte a canonical word: elidable
  uint32_t key_count = 0;
  std::vector<uint32_t> key_symbols;
  std::vector<uint32_t> key_numbers;
  std::string key_flags;
  int32_t formal = 0;             // 1 once the mapping is computed or loaded
  std::vector<uint32_t> mapping;  // 2m values
  std::string note;
};

// A new, empty transformation. Caller owns it; free with free_syndic_trans.
syndic_trans* new_syndic_trans();
// Owner first, then count: returns when the owner differs, decrements a count
// of 2 or more, frees at 1 or less. Null is ignored.
void free_syndic_trans(syndic_trans* trans, int32_t owner);
// formal 0, no pairs, both number lists emptied.
void reset_syndic_trans(syndic_trans* trans);
// Resets, then copies both sides (symbol lists end at MV_END; the number
// lists give one number a word, or are null for all 0), takes each word's
// elidable flag from the dictionary (none when dict is null) and the note.
void set_syndic_trans(syndic_trans* trans, const uint32_t* key_symbols, const uint32_t* key_numbers,
                      const uint32_t* canonical_symbols, const uint32_t* canonical_numbers,
                      const char* note, const syndic* dict);
// Computes the mapping unless formal is already 1. Returns 1.
int compute_syndic_trans(syndic_trans* trans, const syndic* dict, syndic_work* work);
// Computes, then appends the stored form (u32 m, 2m values) to out. Returns
// its length 8m + 4.
uint32_t store_syndic_trans(std::string* out, syndic_trans* trans, const syndic* dict,
                            syndic_work* work);
// Resets, then reads the stored form from r: m and the 2m values; formal 1.
// Returns the bytes read (8m + 4), or 0 when the data ends first or a pair
// holds two marks (nothing kept). The caller then fills both symbol lists and
// counts and checks the positions (check_positions_syndic_trans).
uint32_t load_syndic_trans(syndic_trans* trans, byte_reader* r, const syndic* dict,
                           syndic_work* work);
// 1 when every position of the mapping is a mark or below its side's count.
int check_positions_syndic_trans(const syndic_trans* trans);
// Applies the mapping from source into destination: direction 1 from the
// key shape to the canonical shape, 0 the other way (see the header of this
// file). Source positions the mapping names beyond the source's words give
// empty alternatives.
void apply_syndic_trans(syndic_parse* destination, const syndic_parse* source,
                        const syndic_trans* trans, int direction, const syndic* dict,
                        syndic_work* work);
// Prints "TRANSFORMATION: %d MAPPINGS.\n" and the pairs. A transformation
// whose formal flag is 0 raises code 0 "Cannot display non-formal
// transformations\n" and prints nothing.
void display_syndic_trans(FILE* out, const syndic_trans* trans, const syndic* dict,
                          syndic_work* work);
