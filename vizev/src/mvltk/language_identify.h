// The two-pass language identifier: decides the language of a text from a
// language_id model with hit counts, thresholds and pair confidences, and on
// request finds a text that mixes English with a second language and cuts it
// into single-language segments.
//
// The text is tokenized twice: tokenizer_a counts the plain identifiers
// (2 to 142), tokenizer_b the UTF-8 variants (144 to 286). Tokens that begin
// with a decimal digit are no words. Floating-point work is in single
// precision (the few-word rule in double), rounding halves to even.
//
// Status values: 0 decided by the ordinary rules, 1 no language had a hit,
// 2 too few words, 3 hits too sparse, 4 ambiguous.
//
// Thread safety: the model and tokenizers are only read; each call keeps its
// state in locals and the caller's outputs.
#pragma once

#include <cstdint>

struct d_int;
struct hash_long;
struct language_id;
struct tokenizer_o;

inline constexpr uint32_t IDENTIFY_DEFAULT_WORDS = 100000000;  // means 1000 words
inline constexpr int32_t IDENTIFY_BOTH_LANGUAGES = 100000000;  // a word of both languages

// The language of text, 0 when undecided (see the header). Either tokenizer
// may be null. token_map: 256 bytes every token text is copied through
// before lookup. max_set_size: the largest set whose languages count
// (doubled when tokenizer_b is given). max_words: words looked at per pass
// (IDENTIFY_DEFAULT_WORDS means 1000) unless keep_word_lists is set.
// group_flag, status, mixed, second_language and segment_count may be null;
// mixed is only ever set to 1 (the caller sets it to 0 first). ranking (may
// be null) receives the entry count, the words of the first entry's pass and
// up to three (identifier, hits) pairs. With `segment` (which needs
// keep_word_lists) the text's segments are appended to segment_flags (1
// where the segment's language is not the result) and segment_bounds (first
// and last byte of each). allowed (may be null) keeps only its keys'
// languages. REQUIRES: window >= 1.
int32_t identify_language(const char* text, const language_id* model, tokenizer_o* tokenizer_a,
                          tokenizer_o* tokenizer_b, const uint8_t* token_map, uint32_t max_set_size,
                          uint32_t max_words, float confidence, int32_t* group_flag,
                          int32_t* status, int keep_word_lists, uint32_t window, int32_t* mixed,
                          int32_t* second_language, d_int* ranking, int segment,
                          uint32_t* segment_count, d_int* segment_flags, d_int* segment_bounds,
                          const hash_long* allowed);

// The share, in per cent, of the first language's hits that the second may
// reach and still leave the first decided.
int32_t pair_confidence(int32_t first, int32_t second);

// Collapses a language and its UTF-8 variant among the `*count` ranked
// (counts[i], ids[i]) entries, keeping the one whose count scaled by its
// pass's words (nA for plain identifiers, nB for variants) is larger.
void merge_encoding_variants(uint32_t* counts, int32_t* ids, uint32_t* count, uint32_t nA,
                             uint32_t nB);

// The few-word rule: N words, H of them with hits, the best two languages
// with their hits and the confidence b. Sets *status to 2 when there are too
// few words (left alone otherwise) and returns the language or 0.
int32_t decide_few_words(int32_t* status, uint32_t N, uint32_t H, int32_t L1, uint32_t c1,
                         int32_t L2, uint32_t c2, float b);
