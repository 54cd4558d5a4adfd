// The terms of one document for a term index: the document-info state (the
// text being read, its title, date and info text), the token record that
// carries a term, and the term source, which gives the document's tokens
// and then, with its bigram flag, one "__c<code>" term per pair of
// consecutive words (bigram_code of "previous word" + " " + "word", words
// as the bigram tokenizer cuts them; words beginning with "xybt" are passed
// over and begin no pair).
//
// Thread safety: a state and its term source serve one thread; the bigram
// tokenizer is made once per process, under a once-guard.
#ifndef MVIDX_TERM_SOURCE_H
#define MVIDX_TERM_SOURCE_H
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/mem.h"

struct tokenizer_o;
struct token;

inline constexpr uint32_t TERM_SOURCE_KIND = 3248979;

struct doc_info_state {
  int32_t refcount = 1;
  int32_t owner = 0;
  tokenizer_o* tokenizer = nullptr;  // one reference held
  token* tok = nullptr;              // made by the tokenizer
  uint32_t date = 100000000;         // none
  std::string title;
  std::string text;
  uint32_t has_text = 0;
  std::string info;
  // For the term source.
  int32_t part = 0;  // 1: the title is read, else the text
  uint32_t document = 0;
  int32_t bigrams = 0;
  std::vector<uint32_t> codes;  // bigram codes of the text being read
  uint32_t given = 0;           // bigram terms given out
  int32_t bigram_phase = 0;
};

// A state over the tokenizer (one reference taken). Release with
// free_doc_info_state.
doc_info_state* new_doc_info_state(tokenizer_o* tokenizer);
// Nothing when owner differs; drops a reference when the count is 2 or
// more; else frees the token and the state and releases the tokenizer.
void free_doc_info_state(doc_info_state* state, int32_t owner);
// Empties the info text; then for each of the n pairs: "PDATE" sets the
// date from the value's leading digits, any other appends "\n", the name,
// ":" and the value (cut to 170 bytes when 171 or longer); "TITLE" with a
// value also sets the title.
void set_info_doc_info_state(doc_info_state* state, uint32_t n, const char* const* names,
                             const char* const* values);
// Appends the line and a line feed to the text; returns its new length.
uint32_t append_text_doc_info_state(doc_info_state* state, const char* line);
void clear_text_doc_info_state(doc_info_state* state);

// One term of a document.
struct token_record {
  std::string text;
  int32_t doc_index = 0;
  int32_t char_start = 0;
  int32_t text_length = 0;
  int32_t word_start = 0;
  int32_t word_end = 0;
  int32_t word_length = 0;  // word_end - word_start + 1; 0 for a virtual token
  int32_t xybt = 0;         // 1 when the text begins with "xybt"
};
void fill_token_record(token_record* record, const token* t);

// The bigram codes of a text, in order (see above).
void collect_bigram_codes(std::vector<uint32_t>* codes, const char* text);

struct term_source {
  int32_t refcount = 1;
  uint32_t kind = TERM_SOURCE_KIND;
  doc_info_state* state = nullptr;  // freed with the source
};
// A term source over the state (its count unchanged; the source frees it).
term_source* new_term_source(doc_info_state* state);
// Frees the state and the source when the source's count is 1 or less,
// else drops a reference.
void free_term_source(term_source* source);
using term_source_own = std::unique_ptr<term_source, free_fn<free_term_source>>;
// The first term of the document text (computing its bigram codes first
// when the bigram flag is set) into record, or null when it has none.
token_record* first_term_source(term_source* source, token_record* record);
// The next token, then the bigram terms; null after the last.
token_record* next_term_source(term_source* source, token_record* record);
// The text being read: the title with the part flag, else the text.
const std::string& document_text_term_source(const term_source* source);
int32_t part_term_source(const term_source* source);
uint32_t document_term_source(const term_source* source);
// 2 x document number + part flag.
uint32_t index_document_term_source(const term_source* source);
uint32_t date_term_source(const term_source* source);
const std::string& info_term_source(const term_source* source);

#endif  // MVIDX_TERM_SOURCE_H
