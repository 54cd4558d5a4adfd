// sentence: the word tokens a tokenizer object finds in one text, kept as
// reusable token records; sentence_pool: sentences pooled per tokenizer
// object; and the token-path automata built from a token sequence.
//
// A sentence is reused text after text: tokenizing overwrites the first
// `count` records and creates more only when a text has more tokens than any
// before; records are released with the sentence. A pool entry stays bound
// to the tokenizer object it was first taken for.
//
// Thread safety: a sentence or pool belongs to one walk at a time.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct accentuated_char;
struct d_int;
struct d_ptr;
struct d_string;
struct token;
struct tokenizer_o;

struct sentence {
  int32_t refcount;
  int32_t owner;
  uint32_t count;      // tokens in use
  d_ptr* tokens;       // token records; entries up to `allocated` are valid
  uint32_t allocated;  // records created so far
  token* work_token;   // the walk's record, made by the tokenizer's new_token slot
};

struct sentence_pool {
  int32_t refcount;
  int32_t owner;
  uint32_t count;  // entries
  d_ptr* sentences;
  d_string* in_use;   // one flag byte per entry
  d_ptr* tokenizers;  // the tokenizer object each entry is bound to
};

// An empty sentence. Null when memory ran out.
sentence* new_sentence();
void clear_sentence(sentence* s);
// Tokenizes text into s; returns the number of tokens.
uint32_t tokenize_sentence(sentence* s, const char* text, tokenizer_o* tokenizer);
// Appends a copy of t (through the tokenizer's copy_token slot).
void add_token_sentence(sentence* s, token* t, tokenizer_o* tokenizer);
// Appends a record holding text and the offsets; its case class comes from
// the tokenizer's case semantics, its own classifier, or CASE_STR_UNKNOWN.
void add_token_with_offsets_sentence(sentence* s, tokenizer_o* tokenizer, const char* text,
                                     uint32_t char_start, uint32_t char_end, uint32_t word_start,
                                     uint32_t word_end);
// Owner-first rule: nothing for a foreign owner; the count drops when it is
// 2 or more; otherwise the records (released through the tokenizer's
// free_token slot when a tokenizer is given) and the sentence are freed.
void free_sentence(sentence* s, tokenizer_o* tokenizer, int32_t owner);
const char* token_text_sentence(const sentence* s, uint32_t i);
uint32_t token_char_start_sentence(const sentence* s, uint32_t i);
uint32_t token_char_end_sentence(const sentence* s, uint32_t i);
uint32_t token_user_value_sentence(const sentence* s, uint32_t i);
uint32_t token_count_sentence(const sentence* s);
int check_sentence(const sentence* s);
// The token texts joined by "/" (a "/" inside a token written " s"); with a
// case map, bytes lowered to the first byte of their lower forms.
void sentence_text(d_string* out, const sentence* s, int unused, const accentuated_char* case_map);
// The same text, with the offset map (input byte -> token) and the position
// map (joined position + 1 -> token) filled when given.
void join_tokens_sentence(d_string* out, d_int* offset_map, d_int* position_map, const sentence* s,
                          int unused, const accentuated_char* case_map);
void print_sentence(FILE* stream, const sentence* s);
void print_sentence_stdout(const sentence* s);

// An empty pool. Null when memory ran out.
sentence_pool* new_sentence_pool();
// A free sentence bound to the tokenizer (cleared), or a new bound one.
sentence* get_sentence_pool(sentence_pool* pool, tokenizer_o* tokenizer);
void put_sentence_pool(sentence_pool* pool, sentence* s);
void free_sentence_pool(sentence_pool* pool, int32_t owner);

// Token-path automata: state i -> i + 1 labelled with the band-0 id of token
// i's text, the last state final (type 5).
void sentence_to_fso(FSOBJECT* fso, const sentence* s);
// The same, with a "_YEAR" alternative for digit tokens of 2 or 4 bytes.
void sentence_to_fso_with_years(FSOBJECT* fso, const sentence* s);
void text_to_fso_tokenizer_o(FSOBJECT* fso, const char* text, tokenizer_o* tokenizer);
