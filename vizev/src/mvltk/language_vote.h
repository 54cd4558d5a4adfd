// Language voting and word lookup over a language_id model: the languages
// of a word, and the language of a text by word votes among the caller's
// candidates (the first candidate with the most votes wins). Two diagnostic
// printers list the languages of words.
//
// Counters are arrays of LANGUAGE_ID_COUNTERS (300) entries indexed by
// language identifier; a model's identifiers are checked to be below 300
// when it is built, read or relocated.
//
// Thread safety: the model is only read; every call keeps its state in its
// own locals and the caller's arrays.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_int;
struct hash_long;
struct language_id;
struct sentence;

// Copies the set of word into out (room for model->language_count entries)
// and returns its size; 0 for an unknown word. With `allowed`, only the
// languages that are keys of it are kept.
uint32_t lookup_language_set(int32_t* out, const char* word, const language_id* model,
                             const hash_long* allowed);
// Sets the 300 counters to 0, then adds 1 to the counter of every language
// of the set of every token text of the sentence (no filter).
void count_language_votes(uint32_t* counters, const sentence* s, const language_id* model);
// Tokenizes text with the model's tokenizer and votes among the candidates
// (ended by 1): the first candidate other than 0 whose votes equal the
// largest count of all languages; 0 when none qualifies or the text has no
// token. Without a model tokenizer raises code 0 "No tokenizer defined for
// the language identifier\n" and returns 0.
int32_t identify_language_of_text(const char* text, const int32_t* candidates,
                                  const language_id* model);
// The same rule over a sentence the caller tokenized and `count`
// candidates, with the counters kept in the caller's d_int (grown to 300).
int32_t identify_language_of_sentence(const sentence* s, const int32_t* candidates, uint32_t count,
                                      const language_id* model, d_int* counters);
// For every line of in: "%s in %d languages:" (the line and its set size),
// then "%s," with the display name of each language of its set, then "\n".
void print_word_languages(FILE* out, FILE* in, const language_id* model);
// For every line of in, splits it with a character-set tokenizer over
// "[A-Za-z0-9]", counts the languages of its tokens (afresh on each line),
// and writes "(%s,%d)" with the display name and count of every language
// counted, in decreasing order of the count (smaller identifier first on
// ties), then "\n".
void print_language_votes_per_line(FILE* out, FILE* in, const language_id* model);
