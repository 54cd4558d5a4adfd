// Operations of a language package over whole texts through its tagger:
// tagging, class matching, the maximal spans that its pattern automata
// accept, and candidate terms by fixed part-of-speech patterns over the
// tags "A" (adjective; "Adj" when the tagger has no "A"), "N", "Npl" and
// "PN".
//
// Term kinds, over the tags of consecutive tokens: 1 A N; 2 N N or Npl N;
// 3 a maximal run of PN; 4 a maximal run of A, N and Npl ending in N or
// Npl; 5 A Npl; 6 N Npl or Npl Npl; 7 the whole text of exactly four
// tokens N|Npl, a word beginning with "and", N|Npl, N|Npl; 8 A A N; 9 A A
// Npl. Kinds 1, 2, 5, 6, 8 and 9 are found inside the runs of a request 4.
//
// A package without a tagger (or without the pattern automaton asked for)
// gives no tokens, no spans and no terms.
//
// Thread-safety: the package is only read; the tagger's dictionary
// receives the texts of unknown words, so one package tags on one thread at
// a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct d_int;
struct d_string;
struct language_pkg;
struct language_pkg_work;
struct wtagger_context;

// Tags the text: the tag strings of the first max tokens, separated by
// blanks, in tags; each token's first and last byte in starts and ends
// (max entries each). Returns the number of tokens of the text.
uint32_t tag_text_language_pkg(std::string* tags, int32_t* starts, int32_t* ends, uint32_t max,
                               const char* text, const language_pkg* package,
                               language_pkg_work* work);
// Runs the package's class matcher over the text (token pairs, byte pairs,
// NUL-ended class strings). Returns 0.
int classify_text_language_pkg(d_int* token_pairs, d_int* byte_pairs, d_string* classes,
                               const char* text, const language_pkg* package);
// A tagging context of the package's tagger (wtagger.h), for
// tag_and_classify_language_pkg. Null without a tagger (or when the
// tagger has no tokenizer or memory ran out).
wtagger_context* new_tagging_context_language_pkg(const language_pkg* package);
// Tags the text into the tagging context and, when the package has a class
// matcher, stores the matcher's matches of the text there (the context's
// match count, token and byte pairs, match strings and their offsets; a
// count of 0 otherwise, and when the offsets cannot grow). Returns the
// number of tokens; 0 after raising code 0 when the context is no tagging
// context of the package's tagger.
uint32_t tag_and_classify_language_pkg(wtagger_context* context, const char* text,
                                       const language_pkg* package, language_pkg_work* work);
// The maximal spans of the text whose tagged words pattern automaton 1 (or
// 2) accepts, each copied NUL-ended into spans. Returns their number.
uint32_t extract_spans1_language_pkg(std::string* spans, const char* text,
                                     const language_pkg* package, language_pkg_work* work);
uint32_t extract_spans2_language_pkg(std::string* spans, const char* text,
                                     const language_pkg* package, language_pkg_work* work);
// Candidate terms for the requested kinds, in request order: each term's
// bytes NUL-ended in buffer (size bytes; a term that would not leave one
// free byte is dropped), its kind in kinds (room for size entries), double
// quotes removed. Returns the number of terms.
uint32_t extract_terms_language_pkg(char* buffer, uint32_t size, int32_t* kinds, const char* text,
                                    const int32_t* requests, uint32_t request_count,
                                    const language_pkg* package, language_pkg_work* work);
