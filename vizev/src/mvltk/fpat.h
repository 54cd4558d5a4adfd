// fpat: the finite-state pattern matcher. A compiled list of patterns that
// finds every occurrence of any pattern in a text, with its start, its end
// and a type number. Simple matchers hold a match automaton with a failure
// table and a reverse automaton; composites hold sub-matchers tried in turn.
//
// File form (type 23984738): nine versions chosen by the compatibility date;
// see doc/formats/fpat.md. A built or read matcher is read-only and may be
// shared between threads; its transition cache is filled when it is built or
// read, never while matching.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

struct FSOBJECT;
struct alph_o;
struct case_semantic;
struct tokenizer_o;
struct key_info_table;
struct d_int;
struct d_string;
struct d_strings;

inline constexpr uint32_t FPAT_TYPE = 23984738;

// The transitions of one automaton in a direct-access table, read once
// when a matcher is finished: each state with transitions has a base, and
// state s goes on byte c to next[base + c] when check[base + c] is c. A
// dictionary transducer (kind 164) is already of that form and is read in
// place (its states are bases, its outputs the weights), and so is a packed
// automaton (kind 486949).
struct fpat_table {
  // A packed table read in place: cell b + c holds check byte c and the
  // target base; cell b + end marks a final state and holds its type.
  struct packed_view {
    const uint8_t* check = nullptr;
    const uint32_t* v32 = nullptr;
    const uint16_t* v16 = nullptr;
    const int32_t* weight = nullptr;  // kind 164 only
    uint32_t size = 0;
    uint8_t filler = 0, end = 0;
    uint32_t value(uint32_t cell) const { return v32 != nullptr ? v32[cell] : v16[cell]; }
  };
  static constexpr uint32_t kNoBase = 0xffffffffu;
  static constexpr uint16_t kFreeCell = 0xffffu;
  std::vector<uint32_t> base;   // state -> base, kNoBase without transitions
  std::vector<uint16_t> check;  // cell -> label, kFreeCell when unused
  std::vector<uint32_t> next;   // cell -> target state
  std::vector<uint32_t> type;   // state -> final type
  packed_view packed;
  bool in_place = false;
  uint32_t default_symbol = 100000000;  // band-0 default symbol, when a byte
  uint32_t start_anchor = 0, end_anchor = 0;
  // Target of state s on byte c, or -1; adds the weight to *w (kind 164).
  int64_t step(uint32_t s, uint32_t c, uint32_t* w = nullptr) const;
  // One forward step of matching from s on byte c: the transition, else the
  // default symbol's, else along the failure links (fail, n entries; the
  // default symbol is not tried there) down to the start state. -1 when s
  // is the start state and neither transition exists (the byte is passed
  // over).
  int64_t advance(uint32_t s, uint32_t c, const int32_t* fail, uint32_t n) const;
  // Nonzero when s is final (kind 164: its final value, at least 1).
  uint32_t final_type(uint32_t s) const;
  bool has_weights() const { return packed.weight != nullptr; }
};

// The class block: carried by the file format only.
struct fpat_class_block {
  FSOBJECT* class_fso = nullptr;
  alph_o* class_alphabet = nullptr;
  std::vector<uint32_t> class_a, class_b;
  std::vector<uint8_t> class_c1, class_c2;
  std::vector<uint32_t> class_c3;
  uint32_t class_value = 0;
  std::vector<uint32_t> class_d1, class_d2, class_d3;
  std::vector<uint8_t> class_e;
  bool present = false;
};

struct fpat {
  int32_t refcount = 0;
  int32_t owner = 0;
  FSOBJECT* match_fso = nullptr;
  uint32_t dictionary_mode = 0;
  uint32_t failure_count = 0;
  d_int* failure = nullptr;
  FSOBJECT* reverse_fso = nullptr;
  fpat_class_block classes;
  case_semantic* case_sem = nullptr;
  tokenizer_o* pattern_tokenizer = nullptr;
  uint8_t token_separator = 0;
  key_info_table* type_table = nullptr;
  uint32_t case_folded = 0;
  uint32_t has_breaks = 0;
  uint8_t* break_table = nullptr;  // 256 bytes when present
  uint32_t subpattern_count = 0;
  std::vector<fpat*> subpatterns;
  // Filled by finish_fpat (after building or reading).
  std::unique_ptr<fpat_table> match_cache;
  std::unique_ptr<fpat_table> reverse_cache;
};

fpat* new_fpat();
void free_fpat(fpat* p, int32_t owner);
// Fills the transition caches of p and its sub-patterns from their automata.
// Builders and readers call it; callers that change the automata of a
// matcher by hand call it again before matching.
void finish_fpat(fpat* p);

fpat* load_fpat(const char* path);
fpat* read_fpat(FILE* stream);
// 1, or 0 when a write failed.
int write_fpat(FILE* stream, fpat* p);
int write_fpat_without_tokenizer(FILE* stream, fpat* p);
// Writes words 1 and 23984738 and the record to a temporary name beside
// path and renames it; 1, or 0 after raising code 0.
int save_fpat_file(const char* path, fpat* p);

void set_tokenizer_fpat(fpat* p, tokenizer_o* tokenizer, case_semantic* cs);
int has_tokenizer_fpat(const fpat* p);
tokenizer_o* tokenizer_of_fpat(const fpat* p);
int is_case_folded_fpat(const fpat* p);
int has_type_names_fpat(const fpat* p);
int has_type_values_fpat(const fpat* p);
int32_t type_value_fpat(uint32_t type, const fpat* p);
int type_name_fpat(d_string* out, uint32_t type, const fpat* p);
void display_fpat(fpat* p);
void print_fpat(FILE* stream, fpat* p);

// ---- matching over a string ----
int match_core_fpat(d_int* positions, void* unused, d_int* types, const char* text, uint32_t limit,
                    const fpat* p, int match_type, int count);
int match_fpat(d_int* positions, void* unused, d_int* types, const char* text, const fpat* p,
               int match_type);
int match_folded_fpat(d_int* positions, void* unused, d_int* types, const char* text, const fpat* p,
                      int match_type);
int lookup_one_fpat(uint32_t* type, const char* text, const fpat* p);
int lookup_fpat(uint32_t* type, const char* text, const fpat* p);
int match_all_one_fpat(uint32_t* type, const char* text, const fpat* p);
int match_all_fpat(uint32_t* type, const char* text, const fpat* p);

// ---- compiling ----
FSOBJECT* compile_match_fso_fpat(d_int* failure, uint32_t* count, FSOBJECT* pattern);
FSOBJECT* compile_match_minimal_fso_fpat(d_int* failure, uint32_t* count, FSOBJECT* pattern);
fpat* new_fpat_from_fso(FSOBJECT* pattern);
// Builder steps: a matcher holding the compiled match automaton of pattern
// and its failure table (no reverse automaton yet); then the reverse
// automaton (taken over, minimized and trimmed) set and the matcher
// finished. set_reverse_fpat frees p and gives null when reverse is null or
// cannot be trimmed.
fpat* new_fpat_from_match_fpat(FSOBJECT* pattern);
fpat* set_reverse_fpat(fpat* p, FSOBJECT* reverse);
fpat* new_fpat_from_fso_folded(FSOBJECT* pattern);
fpat* new_fpat_from_string(const char* text);
fpat* new_fpat_from_string_folded(const char* text);
fpat* new_fpat_from_strings(uint32_t count, const d_strings* strings);
fpat* new_fpat_from_strings_folded(uint32_t count, const d_strings* strings);
fpat* new_fpat_from_regex(const char* regex);
// A matcher from two sorted key sources (the callbacks of the incremental
// builder, both given `argument`): the keys, compiled as the match
// automaton, and the keys read backwards, whose minimal automaton becomes
// the reverse automaton as it is (its final types, each key's number + 1,
// are the match types). The option is not used. Null when a source is not
// sorted (raised by the builder) or memory ran out.
fpat* new_fpat_from_key_sources(const char* (*forward)(uint32_t*, uint32_t*, void*),
                                const char* (*reversed)(uint32_t*, uint32_t*, void*),
                                void* argument, int option);
fpat* new_fpat_from_regex_folded(const char* regex);

// ---- building from pattern lists ("KEY,INFO" lines) ----
// Lists are read into memory: no work files are written beside them. An
// unopenable list raises "Unable to open %s." (code 0) and gives null.
// build_fpat_from_file: the list form when dicnum is 0 or expand is set,
// else the dictionary-numbered form.
fpat* build_fpat_from_file(const char* path, int expand, int dicnum, int dictionary_option);
fpat* build_fpat_from_file_folded(const char* path, int expand, int dicnum, int dictionary_option);
// Dictionary-numbered form: the type of a match is the number of its
// (reversed) key in the reverse transducer; type_table maps it to INFO.
fpat* build_dicnum_fpat(const char* path, int dictionary_option, int fold);
// The same without folding, keys reversed byte by byte (no escape pairs).
fpat* build_dicnum_fpat_unfolded(const char* path, int dictionary_option);
// List form: match type INFO + 1; expand: "?" stands for any letter.
fpat* build_dicnum_list_fpat(const char* path, int expand, int fold);

// ---- matching over tokens ----
// The caller's work area, reused between calls: the token string, the token
// of each of its bytes (a separator belongs to the token after it), the
// first and last text byte of each token (entries 2f, 2f+1), and the match
// positions in token-string offsets. `unused` is not read.
struct fpat_token_work {
  uint32_t unused;
  d_string* token_string;
  d_int* token_of_byte;
  d_int* token_spans;
  d_int* match_positions;
};
// A work area with empty arrays; null when memory ran out. Release with
// free_fpat_token_work.
fpat_token_work* new_fpat_token_work();
void free_fpat_token_work(fpat_token_work* work);

// Match j (below count) of match_positions becomes its first and last token
// (token_positions 2j, 2j+1) and the first byte of the first and the last
// byte of the last (text_positions 2j, 2j+1). A match that ends on a
// separator byte ends in the token before it. Returns count.
// REQUIRES: the positions lie inside token_string.
int collect_matches_fpat(d_int* token_positions, d_int* text_positions, int count,
                         const char* token_string, int separator, const d_int* match_positions,
                         const d_int* token_of_byte, const d_int* token_spans);
// Tokenizes text with p's tokenizer (through its break table when it has
// one), matches the token string and appends the matches from `count` on:
// token positions and text positions (inclusive ends), and types. Without a
// tokenizer, or for a dictionary matcher that is not a TR_D143 over a
// character-set tokenizer, returns count. Dictionary matchers take the word
// path (match_words_dictionary_fpat). Returns the new count.
int match_tokens_one_fpat(d_int* token_positions, d_int* text_positions, void* unused, d_int* types,
                          const char* text, int match_type, const fpat* p, fpat_token_work* work,
                          int count);
// Every sub-pattern in turn (a simple matcher alone), from count 0.
int match_tokens_fpat(d_int* token_positions, d_int* text_positions, void* unused, d_int* types,
                      const char* text, int match_type, const fpat* p, fpat_token_work* work);
// match_tokens_fpat over a copy of text with A-Z lowered.
int match_tokens_folded_fpat(d_int* token_positions, d_int* text_positions, void* unused,
                             d_int* types, const char* text, int match_type, const fpat* p,
                             fpat_token_work* work);
// The word path of a dictionary matcher (TR_D143 match automaton whose
// entries are words joined by "/", character-set tokenizer): the longest
// entry starting at each word, scanning on after it. Text positions are the
// first byte and one past the last byte, token positions the first word and
// one past the last word; the type is the entry's number. Returns the new
// count (count when p is not of that shape).
int match_words_dictionary_fpat(d_int* token_positions, d_int* text_positions, d_int* types,
                                const char* text, const fpat* p, int count);
// Single words only: a word that is an entry as a whole is recorded with
// token positions (word, word).
int match_words_one_fpat(d_int* token_positions, d_int* text_positions, d_int* types,
                         const char* text, const fpat* p, int count);
int match_words_fpat(d_int* token_positions, d_int* text_positions, d_int* types, const char* text,
                     const fpat* p);
int match_words_folded_fpat(d_int* token_positions, d_int* text_positions, d_int* types,
                            const char* text, const fpat* p);

// ---- matching over a text automaton ----
// Runs the matcher over every path of `text` (any automaton whose band 0
// carries bytes, start state 0) at once and appends each match found, from
// `count` on, as (start text state, end text state) to positions. The two
// pointer arguments are not read. Returns the new count (count when the
// text automaton or the match automaton has no states).
int match_alternatives_one_fpat(d_int* positions, void* unused, FSOBJECT* text, const fpat* p,
                                void* unused2, int count);
// Every sub-pattern in turn (a simple matcher alone), from count 0.
int match_alternatives_fpat(d_int* positions, void* unused, FSOBJECT* text, const fpat* p,
                            void* unused2);
// The same over a lowercased copy of the text automaton (fso_tolower).
int match_alternatives_folded_fpat(d_int* positions, void* unused, FSOBJECT* text, const fpat* p,
                                   void* unused2);

// The older core: no limit, no anchors, count from 0; match types 0 to 2
// (others raise "Unknown match_type" and run as 0). Type 1 replaces only
// the last recorded match; type 2 stores 1 in place of the end. With an
// AT_DIR_13 reverse automaton the type is 0, with a TR_D143 the weight sum.
int match_simple_fpat(d_int* positions, void* unused, d_int* types, const char* text, const fpat* p,
                      int match_type);
// Whole-string lookup through the reverse automaton (text read backwards,
// anchored as for matching): 1 with the type stored (TR_D143: weight sum;
// AT_DIR_13: final type; other kinds: final type - 1), else 0 with 0 stored.
// Without a reverse automaton the match automaton is walked forwards.
int lookup_reverse_one_fpat(uint32_t* type, void* unused, const char* text, const fpat* p);
int lookup_reverse_fpat(uint32_t* type, void* unused, const char* text, const fpat* p);

// Converts a built matcher (and its sub-patterns) to the direct-access
// kinds: an AT_L13 match automaton to AT_DIR_13 with the failure table
// renumbered, an AT_L13 reverse automaton to a weighted TR_D143 (transducer
// set: types become entry numbers) or to AT_DIR_13. Matching results are
// unchanged (but for the types under the transducer flag). Returns 1, or 0
// when a conversion failed (that automaton is left as it was).
int compact_types_fpat(fpat* p, int transducer);
int compact_direct_fpat(fpat* p);

// A copy (an AT_L13) of automaton in which every transition labelled "?"
// becomes one transition per letter (Latin-1 letters; only the lowercase
// class, plus the accented capitals it lists, when case_folded is set). Final
// types stay. Null when memory ran out. Caller owns the result.
FSOBJECT* expand_letter_wildcards_fpat(FSOBJECT* automaton, int case_folded);

// ---- token pattern lists ----
// Rewrite a pattern list so that its keys are token strings of the
// tokenizer ("/" before every token and after the last, "/" in a token
// written " s", "," written "\c"), written to output ("%s,%s\n" lines)
// through a checked save. 1, or 0 after raising "Unable to open %s." when
// the list or the output cannot be opened or written.
int normalize_entries_dicnum_fpat(const char* output, const char* list, tokenizer_o* t,
                                  case_semantic* cs);
// With partial-token markers (null: "*"): a key that begins with the marker
// gets no leading separator, one that ends with it no closing separator;
// "?" is a letter wildcard, "\?" a question mark.
int normalize_entries_fpat(const char* output, const char* list, tokenizer_o* t, case_semantic* cs,
                           const char* marker);
// Normalize into a work file (removed when done) and build from it; the
// result holds one reference to the tokenizer and to cs (when given).
fpat* build_token_dicnum_fpat(const char* list, tokenizer_o* t, case_semantic* cs, int option);
fpat* build_token_dicnum_fpat_folded(const char* list, tokenizer_o* t, case_semantic* cs,
                                     int option);
fpat* build_token_dicnum_fpat_fold(const char* list, tokenizer_o* t, case_semantic* cs, int option,
                                   int fold);
fpat* build_token_list_fpat(const char* list, tokenizer_o* t, case_semantic* cs);
fpat* build_token_list_fpat_folded(const char* list, tokenizer_o* t, case_semantic* cs);
fpat* build_token_list_fpat_fold(const char* list, tokenizer_o* t, case_semantic* cs, int fold);
