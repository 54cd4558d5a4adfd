// mdic_o: the dictionary object over word lists.
//
// Maps a word to a list of analyses, each a (root, tag) pair, by searching
// word automata whose final states point into tables of analysis strings.
// Four variants share one header, one set of entry points and one file
// container:
//   1 affix dictionary: prefix list, stem dictionary and suffix list per
//     entry; Arabic short vowels are stripped on a second try;
//   2 chained dictionary: chains of dictionaries applied one after the
//     other along the word; compound nouns built from "N" parts;
//   3 pattern segmenter: segments the word into dictionary words whose tags
//     a tag grammar accepts; pattern replacements must split;
//   0 (any other code) plain segmenter: the same without the split rule.
//
// File format: doc/formats/mdic_o.md (no header beyond the variant code).
//
// References: the extra-reference count is 0 while the object has one
// holder; free_mdic_o decrements it or frees.
//
// Thread-safety: lookups only read the object (each creates its scratch).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct d_int;
struct d_strings;
struct FSOBJECT;
struct mdic;

// Common head of every variant.
struct mdic_o {
  uint32_t code;
  uint32_t extra_refs;
};

struct mdic_o_affix {
  mdic_o head;  // code 1
  std::vector<FSOBJECT*> stems;
  std::vector<FSOBJECT*> prefixes;  // null when absent
  std::vector<FSOBJECT*> suffixes;  // null when absent
  std::vector<d_strings*> infos;
};

struct mdic_o_chain {
  mdic_o head;                                // code 2
  std::vector<std::vector<uint32_t>> chains;  // dictionary ids per position
  std::vector<FSOBJECT*> dictionaries;        // by id
  std::vector<d_strings*> infos;              // by id
};

struct mdic_o_segmenter {
  mdic_o head;                   // code 3, or the plain segmenter's code (0 when built)
  FSOBJECT* patterns = nullptr;  // optional
  std::vector<std::vector<uint32_t>> replacements;  // pool offsets per pattern entry
  FSOBJECT* main = nullptr;                         // required
  std::vector<std::vector<uint32_t>> roots;         // pool offsets per main entry
  std::vector<std::vector<uint32_t>> tags;          // parallel to roots
  FSOBJECT* grammar = nullptr;                      // tag grammar
  std::vector<char> pool;                           // NUL-terminated strings, plus a final NUL
};

// Constructors: empty records with their code set. Release with free_mdic_o.
mdic_o_affix* new_affix_mdic_o();
mdic_o_chain* new_chain_mdic_o();
mdic_o_segmenter* new_segmenter_mdic_o(uint32_t code);

// Reads the variant code and the variant's body. Null after raising code 0
// "can't read this version" (a segmenter version other than 1), "Invalid
// dictionary object.\n" (data ends early; a count, id, offset or final type
// out of range; a required automaton missing), or an automaton's error.
mdic_o* read_mdic_o(FILE* file);
// Null when the file cannot be opened, else read_mdic_o.
mdic_o* load_mdic_o(const char* path);
// Writes the code and the body. 1, or 0 when a write failed.
int write_mdic_o(const mdic_o* object, FILE* file);
// A non-zero extra-reference count is decremented; otherwise every member
// and the record are freed. Null allowed.
void free_mdic_o(mdic_o* object);

// Writes the analyses at indexes 0.. of roots and tags (entries after them
// are left alone) and returns their number.
uint32_t lookup_mdic_o(d_strings* roots, d_strings* tags, const char* word, const mdic_o* object);

// A word-list automaton of the text file's lines (with numbered set, lines
// KEY,N give the key the final type N + 1; else every line is a key with
// type 5). Null when the file cannot be opened or the build failed. Caller
// owns one reference; release with free_fso.
FSOBJECT* load_word_fso_mdic_o(const char* path, int numbered);
// The lines of the text file (CR and LF stripped); an empty list when the
// file cannot be opened. Caller frees with free_d_strings(list, 0).
d_strings* load_info_mdic_o(const char* path);

// A morphological dictionary wrapping the object (kind = the variant code,
// the object's extra-reference count raised). Codes other than 1, 2 and 3
// raise code 0 "Invalid object type" and give null.
mdic* new_mdic_from_mdic_o(mdic_o* object);

// The analyses of the word as "root:tag" pairs joined by "," (out from
// index 0); the number of pairs.
struct d_string;
uint32_t lookup_word_mdic_o_joined(d_string* out, const char* word, const mdic_o* object);

// The four searches lookup_mdic_o hands a word to, by variant (affix 1,
// chain 2, pattern segmenter 3, plain segmenter 0). Each writes its results
// at indexes 0.. of roots and tags and returns their number.
uint32_t lookup_affix_mdic_o(d_strings* roots, d_strings* tags, const char* word,
                             const mdic_o_affix* dictionary);
uint32_t lookup_chain_mdic_o(d_strings* roots, d_strings* tags, const char* word,
                             const mdic_o_chain* dictionary);
uint32_t lookup_pattern_mdic_o(d_strings* roots, d_strings* tags, const char* word,
                               const mdic_o_segmenter* dictionary);
uint32_t lookup_plain_mdic_o(d_strings* roots, d_strings* tags, const char* word,
                             const mdic_o_segmenter* dictionary);

// Pieces of the searches.
// The prefix-match walk of the word from byte `start` (a " " transition is
// taken without reading a byte): for every final state reached, in walk
// order, the position after the match goes to ends and the entry (state
// type - 1) to entries. Returns the number of matches.
uint32_t prefix_matches_mdic_o(d_int* ends, d_int* entries, FSOBJECT* fso, const char* word,
                               uint32_t start);
// An affix info text split into (root, tag) items; the number of items.
uint32_t parse_affix_info_mdic_o(d_strings* roots, d_strings* tags, const char* text);
// A chain info text split into (root, tag, back-off) items; the number of
// items. A "," without digits before it raises code 0 "err: 03425093853".
uint32_t parse_chain_info_mdic_o(d_strings* roots, d_strings* tags, d_int* backs, const char* text);
// The replacement spans of the pattern automaton over the word: start (the
// byte where the span begins), end (the byte after it) and replacement
// text of each; their number.
uint32_t pattern_spans_mdic_o(d_int* starts, d_int* ends, d_strings* texts, const char* word,
                              const mdic_o_segmenter* dictionary);
// One result for a path of n (root, tag) words at `index` of roots and
// tags: the pattern form "/r1/r2/" and "/t1/t2/" ("/" and "\\" in roots
// escaped, an empty root standing for the whole word), or the plain form
// "r1/r2" and "t1/t2".
void emit_pattern_path_mdic_o(d_strings* roots, d_strings* tags, uint32_t index,
                              const char* const* path_roots, const char* const* path_tags,
                              uint32_t n, const char* word);
void emit_plain_path_mdic_o(d_strings* roots, d_strings* tags, uint32_t index,
                            const char* const* path_roots, const char* const* path_tags,
                            uint32_t n);
uint32_t grammar_step_mdic_o(FSOBJECT* grammar, uint32_t state, const char* tag);
