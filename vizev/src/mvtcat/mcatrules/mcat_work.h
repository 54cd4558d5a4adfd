// mcat_work: the match list of the concept pattern matcher. The matches
// that survive in one text, with their token spans, byte spans (inclusive
// ends), matched texts, pattern-number lists, analysis and information
// texts, kept in shared buffers with one offset per match; besides them the
// matched text, its sentence of tokens, the tokenizer that made them and
// the string pairs the matcher records per token.
//
// A list lives as long as its owner (a concept result, an entity-rule
// context) and is cleared, not recreated, before each text.
//
// Thread safety: one list serves one text at a time.
#ifndef MVTCAT_MCATRULES_MCAT_WORK_H
#define MVTCAT_MCATRULES_MCAT_WORK_H

#include <cstdint>
#include <cstdio>

struct d_int;
struct d_string;
struct d_strings;
struct sentence;
struct tokenizer_o;
struct tx_context;
struct tx_data;

struct mcat_work {
  int32_t refcount;
  int32_t owner;
  d_string* text;  // copy of the matched text
  sentence* sentence_;
  int32_t tagged;
  int32_t token_count;
  tokenizer_o* tokenizer;  // not owned; releases the sentence's tokens
  uint32_t match_count;
  d_int* token_spans;  // pair per match: first, last token
  d_int* byte_spans;   // pair per match: first, last byte
  uint32_t match_text_length;
  d_int* match_text_offsets;
  d_string* match_texts;
  d_int* pattern_lists;  // lists ended by 100000001
  uint32_t pattern_list_length;
  d_int* pattern_list_offsets;  // 100000000: no list
  uint32_t analysis_length;
  d_int* analysis_offsets;
  d_string* analysis_texts;
  uint32_t info_length;
  d_int* info_offsets;
  d_string* info_texts;
  uint32_t pair_count;
  d_strings* pairs;  // pair k at 2k, 2k + 1
  int32_t condition_matched;
};

// A list with empty buffers and a new sentence. Null after the memory
// handler returned. Release with free_mcat_work.
mcat_work* new_mcat_work();
// Nothing when owner differs; drops one count at 2 or more; otherwise
// releases every member (the sentence with `tokenizer` and owner).
void free_mcat_work(mcat_work* list, int32_t owner);
// Forgets the matches, texts, lists and pairs (buffers keep their room).
void clear_mcat_work(mcat_work* list);
// Appends a match and returns its index. pattern 100000000: no list.
// analysis and info may be null (empty); in info each "\c" becomes ",".
// REQUIRES: matched_text not null. MV_NONE when a buffer could not grow.
uint32_t add_match_mcat_work(mcat_work* list, int32_t first_token, int32_t last_token,
                             int32_t first_byte, int32_t last_byte, uint32_t pattern,
                             const char* matched_text, const char* analysis, const char* info);
uint32_t get_match_count_mcat_work(const mcat_work* list);
// REQUIRES: i below the match count.
int32_t get_match_first_token_mcat_work(uint32_t i, const mcat_work* list);
int32_t get_match_last_token_mcat_work(uint32_t i, const mcat_work* list);
int32_t get_match_first_byte_mcat_work(uint32_t i, const mcat_work* list);
int32_t get_match_last_byte_mcat_work(uint32_t i, const mcat_work* list);
// Copy match i's text into out; 1.
int get_match_text_mcat_work(d_string* out, uint32_t i, const mcat_work* list);
int get_match_analysis_mcat_work(d_string* out, uint32_t i, const mcat_work* list);
int get_match_info_mcat_work(d_string* out, uint32_t i, const mcat_work* list);
// The text read at an offset of a buffer (the empty text beyond its end).
const char* match_text_at_mcat_work(uint32_t i, const mcat_work* list);
const char* match_info_at_mcat_work(uint32_t i, const mcat_work* list);
const char* match_analysis_at_mcat_work(uint32_t i, const mcat_work* list);
// Give match i a new analysis text or pattern list, appended to the buffer.
void set_match_analysis_mcat_work(mcat_work* list, uint32_t i, const char* text);
void set_match_patterns_mcat_work(mcat_work* list, uint32_t i, const int32_t* numbers);
// The first pattern number of match i, or 100000000 without a list.
uint32_t get_first_pattern_mcat_work(uint32_t i, const mcat_work* list);
// The short names (full names) of match i's patterns into out, each ended
// by a zero byte; their number (0 and out empty without a list). Numbers
// beyond the pattern data's patterns (concepts that category rules add to a
// concept set) have no name here and are left out.
uint32_t get_match_names_mcat_work(d_string* out, uint32_t i, const mcat_work* list,
                                   const tx_data* data);
uint32_t get_match_full_names_mcat_work(d_string* out, uint32_t i, const mcat_work* list,
                                        const tx_data* data);
// The look-up key of match i into out: for a match of one token, when the
// holder carries a morphological dictionary (set_mdic_tx_data) and the
// options' dictionary switch (option_c, on by default) is set, the lemma of
// its text (the dictionary's answer before its first ':'); else, or when
// the dictionary does not know the text, the matched text. ASCII capitals
// are then made small. Returns 1. REQUIRES: i below the match count.
int get_match_key_mcat_work(d_string* out, uint32_t i, const mcat_work* list,
                            const tx_context* options, const tx_data* holder);
void add_pair_mcat_work(mcat_work* list, const char* first, const char* second);
// 0 when k is not below the pair count; else copies pair k and returns 1.
int get_pair_mcat_work(d_string* first, d_string* second, const mcat_work* list, uint32_t k);
// The text, the count and one line per match, by the printing switches of
// the context.
void print_mcat_work(FILE* stream, const mcat_work* list, const tx_context* context,
                     const tx_data* data);
void dump_mcat_work(const mcat_work* list, const tx_context* context, const tx_data* data);
void noop_mcat_work();

#endif  // MVTCAT_MCATRULES_MCAT_WORK_H
