// The pattern matcher: finds every occurrence of every pattern of the
// pattern data (tx_data) in one text and appends the occurrences that
// survive overlap resolution to a match list (mcat_work), each with its
// token span, byte span, pattern, matched text and information string.
//
// The merged classifiers run over the text's tokens joined by "/"; the
// merged regular-expression matchers over the framed token text or the raw
// text. Records are five-word tx_match values in one integer array;
// resolution sorts them and marks losers (string 100000000 removed,
// 100000001 suppressed by a relation) and collection turns the survivors
// into matches.
//
// Pattern data with grammar levels is also matched over a token lattice
// (mvtcat/cpset/token_lattice.h): classifier and regular-expression
// matches become arcs of their patterns' symbols, and each level's matches
// arcs for the levels above.
//
// Thread safety: the pattern data and options are only read; a match list
// and a linguistic work context serve one run at a time.
#ifndef MVTCAT_TX_TX_MATCH_H
#define MVTCAT_TX_TX_MATCH_H

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct classifier;
struct d_int;
struct d_string;
struct fpat;
struct category_document;
struct hash_string;
struct ling_work_context;
struct mcat_work;
struct tokenizer_o;
struct tx_context;
struct chmap;
struct tx_data;
struct u_tokenizer_o;

struct tx_match {
  uint32_t start;    // first token
  uint32_t end;      // last token (inclusive)
  uint32_t pattern;  // pattern index
  uint32_t weight;   // 1 for every record of the matchers
  uint32_t string;   // string index, or 100000000 removed, 100000001 suppressed
};
static_assert(sizeof(tx_match) == 20);

inline constexpr uint32_t TX_REMOVED = 100000000;
inline constexpr uint32_t TX_SUPPRESSED = 100000001;

// ---- runs (each returns the match list's count after the call) ----

// The plain run. A null text clears the list and gives 0. With a word
// segmenter the text is first rewritten as its words
// (segment_text_u_tokenizer) and every match maps back to the text as
// written. A tagged lattice whose tokens differ from the tokenizer's raises
// code 0 "The tagger's tokens differ from the tokenizer's (%u, %u)\n" and
// gives 0.
int match_tx_data(mcat_work* list, const char* text, const tx_data* data, const tx_context* ctx,
                  ling_work_context* work);
// The conditional run: with a document (holding the text and its format)
// and the pattern data's condition category object, the text is first
// categorized with that object (match_conditions_tx_data) and an entry
// under "__MVOP1:k:" counts only when category k was assigned, under
// "__MVOP2:k:" only when it was not. Otherwise as match_tx_data.
int match_tx_data_with_conditions(mcat_work* list, const char* text, category_document* document,
                                  const tx_data* data, const tx_context* ctx,
                                  ling_work_context* work);
// Empties the condition set and enters the name of every category the
// condition category object assigns to the document's text (value: its
// result position). A document in XML form that was not prepared yet is
// parsed and categorized by its elements (as plain text when it does not
// parse) and marked prepared; any other is categorized as plain text.
// Nothing without an object or a document.
void match_conditions_tx_data(hash_string* conditions, const tx_data* data,
                              category_document* document);
// The same run (extraction's entry when the options' use_mcatobj is off).
int apply_tx_data(mcat_work* list, const char* text, const tx_data* data, const tx_context* ctx,
                  ling_work_context* work);

// Test drivers: read standard input line by line (each line without its
// line end) and, for each, run the matcher on it and print the match list
// to out (print_mcat_work). match_lines_tx_data_inline runs the matcher's
// run itself rather than through match_tx_data; both print the same.
// `ignored` is not used. Return 1 after the end of the input, 0 when
// reading standard input or writing to out failed.
int match_lines_tx_data(FILE* out, int32_t ignored, mcat_work* list, const tx_data* data,
                        const tx_context* ctx, ling_work_context* work);
int match_lines_tx_data_inline(FILE* out, int32_t ignored, mcat_work* list, const tx_data* data,
                               const tx_context* ctx, ling_work_context* work);

// ---- steps ----

// The tokenizer the text is tokenized with, stored in the list.
void select_tokenizer_tx_data(mcat_work* list, const tx_data* data);
// The working text: the text, or its conversion to the tagger's internal
// encoding through the character map (positions then filled, per output
// byte the offset of its source byte). Raises "Internal encoding (%s) not
// same as encoding set (%s). Include chmap.bin while building concepts.\n"
// without a map and goes on with the text.
const char* get_input_str_with_encoding(d_string* out, d_int* positions, int32_t* internal_encoding,
                                        const tx_data* data, const tx_context* ctx,
                                        const char* text);
// Rewrites text (of encoding, through the character map) as the words the
// UTF-16 word segmenter finds, each followed by one space. positions (may
// be null) gets, per output byte, the offset of its source byte (a space
// that of the word's last byte); positions are kept for UTF-8 text only.
// 1, or 0 when the text does not convert (out is then empty).
int segment_text_u_tokenizer(d_string* out, d_int* positions, const char* text, int32_t encoding,
                             u_tokenizer_o* segmenter, const chmap* map);
// Tokenizes text: the token texts joined by "/" (a "/" inside a token
// written " s"), per byte of text its token (raw_map, bytes before the
// first token 4294967295), per byte of the joined text its token
// (joined_map) and per token its first and last byte (token_spans); the
// maps may be null. The number of tokens.
uint32_t tokenize_joined_text(d_string* joined, d_int* raw_map, d_int* joined_map,
                              d_int* token_spans, const char* text, tokenizer_o* tokenizer);
// Runs one merged classifier over a "/"-joined token text and appends
// records and their information strings (pool, offsets indexed by record).
// kind 1: entry ids are pattern numbers; kind 2: pattern names (pattern_ids).
// conditions may be null (an empty condition set).
void run_classifier_tx(d_int* matches, uint32_t* count, d_string* pool, d_int* offsets,
                       const char* text, char delimiter, const classifier* c, uint32_t kind,
                       const hash_string* conditions, const tx_data* data, ling_work_context* work);
// Runs a classifier over a text of tokens joined by delimiter (match type
// mode, as classify_match takes it) and adds one lattice arc per label of
// each match (add_classifier_arcs: labels separated by ","), from the state
// of its first token to the state of the token after its last.
void classify_into_lattice(FSOBJECT* lattice, const char* text, char delimiter, const classifier* c,
                           uint32_t mode, const d_int* state_of_token, ling_work_context* work);
// Runs one merged regular-expression matcher. kind 1: over the framed
// token text (positions through the joined map); kind 2: over the raw text
// (positions through the raw map; each record's byte pair appended to
// raw_positions).
void run_regex_tx(d_int* matches, uint32_t* count, d_int* raw_positions, d_string* pool,
                  d_int* offsets, const char* text, const d_int* position_to_token, const fpat* p,
                  uint32_t kind, const hash_string* conditions, const tx_data* data,
                  ling_work_context* work);

// ---- resolution and collection ----

int compare_matches_by_pattern(const void* a, const void* b);
int compare_matches_by_position(const void* a, const void* b);
// 2 both stay, 1 suppress k, -1 suppress j, 0 suppress both.
int relation_verdict(uint32_t first_j, uint32_t last_j, uint32_t first_k, uint32_t last_k,
                     int32_t code);
// Sorts the n records and marks those that lose (merge mode, relations,
// chain rule).
void resolve_matches_tx(tx_match* records, uint32_t n, uint32_t nb_patterns, const tx_context* ctx);
// Appends the surviving records to the list: token-level records take their
// bytes from token_spans (through positions when converted), text-level
// records (from token_bound to text_bound) from raw_positions.
void collect_matches_tx(mcat_work* list, const tx_match* records, uint32_t n, uint32_t text_bound,
                        uint32_t token_bound, const d_int* raw_positions, const d_int* token_spans,
                        const d_string* pool, const d_int* offsets, uint32_t token_base,
                        uint32_t byte_base, const tx_context* ctx, const tx_data* data,
                        const d_int* positions);

#endif  // MVTCAT_TX_TX_MATCH_H
