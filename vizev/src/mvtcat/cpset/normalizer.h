// normalizer: the number normalizer. Turns a stretch of text that names a
// value (numbers, years) into a canonical form: a matcher automaton finds
// the stretches over a text's token automaton, a transducer maps the
// stretch's tokens (band 0) to output symbols (band 1), a tokenizer splits
// texts for both, and the year switch fills "_YEAR" outputs with the digits
// they stand for.
//
// File form: type 20983843, version 1, the matcher and the transducer
// (each as its kind tag and body), the tokenizer (its kind code and body),
// then two words: reserved and year_mode. A normalizer file holds two
// words before the object, the second being 20983843.
//
// References: the normalizer holds one count on each of its three members;
// free_normalizer follows the owner-first rule and releases them with it.
//
// Thread safety: normalizing adds unseen token texts to the transducer's
// alphabet, so one normalizer serves one thread at a time; the working
// objects come from the caller's wtagger_context.
#ifndef MVTCAT_CPSET_NORMALIZER_H
#define MVTCAT_CPSET_NORMALIZER_H

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct d_int;
struct d_string;
struct tokenizer_o;
struct wtagger_context;
struct match_print_options;

inline constexpr uint32_t NORMALIZER_TYPE = 20983843;
inline constexpr uint32_t NORMALIZER_VERSION = 1;

struct normalizer {
  int32_t refcount;
  int32_t owner;
  FSOBJECT* matcher;     // finds the stretches over a token automaton
  FSOBJECT* transducer;  // tokens (band 0) to output symbols (band 1)
  tokenizer_o* tokenizer;
  uint32_t reserved;   // stored, never used
  uint32_t year_mode;  // 1: "_YEAR" outputs become "[Y:digits]"
};

// A normalizer over the two automata (bands 0 and 1 of second brought onto
// the alphabet of band 0 of first; both counts raised) and tokenizer (count
// raised when its owner is 0), reserved 0, year_mode `value`. Null when
// memory ran out or the alphabets cannot be unified (after raising code 0).
normalizer* new_normalizer(FSOBJECT* first, FSOBJECT* second, tokenizer_o* tokenizer,
                           uint32_t value);
// The same, with each automaton copied in depth-first order into the
// compact read-only multi-band form.
normalizer* new_compact_normalizer(FSOBJECT* first, FSOBJECT* second, tokenizer_o* tokenizer,
                                   uint32_t value);
// Owner-first release; the automata go with owner 0, the tokenizer with
// owner. Null is ignored.
void free_normalizer(normalizer* n, int32_t owner);

// Reads the record (type word not compared). A version other than 1 raises
// code 0 "[normalizer,%d,read_normalizer] error 0.\nUnknown file type.\n";
// a truncated or refused member raises code 0 "Bad normalizer\n" (or the
// member reader's own message). Null then. Caller owns the result.
normalizer* read_normalizer(FILE* stream);
// Type, version, both automata, the tokenizer, the two words. 1, or 0 when
// a write failed or a member is missing.
int write_normalizer(FILE* stream, normalizer* n);
// Words 1 and 20983843, then write_normalizer.
int write_normalizer_file(FILE* stream, normalizer* n);
// Loads a normalizer file. When it cannot be opened raises code 0 "I can't
// open %s\n"; when its second word is not 20983843 raises code 0 "Unknown
// file type in %s.\n"; null then, as when the record is refused.
normalizer* handle_normalizer(const char* path);

// Normalizes the whole text into out (emptied first on success). Returns
// nonzero on success; 0 (out unchanged) when the text has no token, the
// transducer accepts none of its token sequences, or the walk stops early.
int normalize_text_normalizer(d_string* out, const char* text, normalizer* n,
                              wtagger_context* context);
// The stretches the matcher finds in text: per stretch the pair (byte offset
// of its first token, byte offset just after its last token), appended to
// pairs from entry 0. Returns their number.
uint32_t find_spans_normalizer(d_int* pairs, const char* text, normalizer* n,
                               wtagger_context* context);
// The same for any matcher automaton over the tokens that tokenizer cuts
// (its band 0 is the alphabet the tokens are looked up in).
uint32_t find_spans_normalizer_matcher(d_int* pairs, const char* text, FSOBJECT* matcher,
                                       tokenizer_o* tokenizer, wtagger_context* context);
// Prints every line of stream with its maximal stretches as concordance
// lines (10 bytes before, 40 after, "<<" and ">>") to the standard output.
// Returns the number of stretches found.
uint32_t print_spans_normalizer(void* unused, FILE* stream, normalizer* n);
// Prints every line of stream (parts of at most 1023 bytes, cut at their
// first CR or LF) with the stretches the matcher finds as the options ask
// (print_matches) to the standard output. Returns the number found.
uint32_t print_spans_normalizer_matcher(void* unused, FILE* stream, FSOBJECT* matcher,
                                        tokenizer_o* tokenizer, const match_print_options* options);
// Prints the line with each maximal stretch marked "<<" ... ">>" and its
// normalized form just before ">>", then a line feed.
void print_marked_line_normalizer(FILE* out, const char* line, uint32_t count, const d_int* pairs,
                                  normalizer* n, wtagger_context* context);
// For every line of stream (pieces of at most 1023 bytes, cut at the first
// CR or LF) prints it marked and normalized to the standard output. Returns
// the total number of stretches.
uint32_t normalize_stream_normalizer(void* unused, FILE* stream, normalizer* n);

#endif  // MVTCAT_CPSET_NORMALIZER_H
