// thread_speller: what is needed to check and correct the words of a text
// from several threads at once: a speller and/or a compound speller, words
// always accepted (`excluded`), a classifier of predefined corrections, and
// the per-caller working context (speller_check_context) that every check
// and correction runs with, so that the speller's own word state is never
// used.
//
// File form (type 2093893, version 1): u32 type, u32 version, u32 32098
// followed by a speller in its own form (else 100000000), u32 9837832
// followed by a compound speller in its own form (else 100000000). The
// excluded words and predefined corrections are attached by the
// configuration loaders and are not stored.
//
// References: records start with count 0 and owner 0.
// Thread safety: a finished thread speller is only read; each caller brings
// its own speller_check_context. Attaching words or user dictionaries must
// not overlap with checks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct classifier;
struct cspeller;
struct edit_matrix;
struct hash_string;
struct query_correction;
struct query_spelling;
struct sentence;
struct speller;
struct speller_word_engine;
struct speller_word_state;
struct thsrs_speller;
struct tokenizer_o;

inline constexpr uint32_t THREAD_SPELLER_TYPE = 2093893;
inline constexpr uint32_t SPELLER_FILE_TAG = 106;

struct thread_speller {
  int32_t refcount;
  int32_t owner;
  uint64_t image[4];  // memory-image bookkeeping, zero for a read object
  speller* sp;
  cspeller* csp;
  hash_string* excluded;   // words accepted as they are, or null
  classifier* predefined;  // word -> replacements separated by ':', or null
  thsrs_speller* thsrs;    // variations confirmed by phrases (one count), or null
};

struct speller_check_context {
  int32_t refcount;
  int32_t owner;
  speller_word_state* word_state;
  speller_word_engine* word_engine;
  edit_matrix* matrix;
  int32_t check_digits;  // 0: a word with a digit is accepted unchecked
};

// One caller's reusable working objects.
struct speller_call_context {
  int32_t refcount;
  int32_t owner;
  speller_check_context* check;
};

// A sentence for the walks of one call with one tokenizer, freed with that
// tokenizer at the end of the call (its token records are the
// tokenizer's). `s` is null when memory ran out.
struct call_sentence {
  sentence* s;
  tokenizer_o* tokenizer;
  explicit call_sentence(tokenizer_o* t);
  ~call_sentence();
  call_sentence(const call_sentence&) = delete;
  call_sentence& operator=(const call_sentence&) = delete;
};
thread_speller* new_thread_speller(speller* sp, cspeller* csp);
void free_thread_speller(thread_speller* ts, int32_t owner);
void set_owner_thread_speller(thread_speller* ts, int32_t owner, int force);
speller* get_speller_thread_speller(const thread_speller* ts);
void set_second_search_thread_speller(thread_speller* ts);
void set_debug_thread_speller(int flag);

// Opens a thread speller, bare speller or bare compound speller file (with
// or without the two-word file prefix), or, for a path ending in ".ss", maps
// a memory image (load_mmap_thread_speller: owner -1, released by its last
// holder). Null after raising code 0 "Unable to open %s." or "Incorrect file
// type for %s.", or the image loader's messages.
thread_speller* load_thread_speller(const char* path, int32_t owner);
// Null (silently) for another type or version; the embedded readers raise
// their own messages.
thread_speller* read_thread_speller(FILE* stream);
// 1, or 0 when a write failed.
int write_thread_speller(FILE* stream, const thread_speller* ts);

speller_check_context* new_speller_check_context();
void free_speller_check_context(speller_check_context* ctx, int32_t owner);
speller_call_context* new_speller_call_context();
void free_speller_call_context(speller_call_context* cc, int32_t owner);

// 1 when the word is accepted. ctx may be null (a temporary one is made).
int check_word_thread_speller(const char* word, const thread_speller* ts,
                              speller_check_context* ctx);
int check_word_unless_digits_thread_speller(const char* word, const thread_speller* ts,
                                            speller_check_context* ctx, int check_digits);
// 1 when every token of the text (split with tokenizer, else the speller's)
// passes.
int check_text_thread_speller(const char* text, const thread_speller* ts, sentence* s,
                              tokenizer_o* tokenizer, uint32_t min_length, int check_digits);
// Suggestions from the speller, else the compound speller. Their number.
uint32_t suggest_word_thread_speller(std::vector<std::string>* out, std::vector<float>* costs,
                                     const char* word, const thread_speller* ts,
                                     speller_check_context* ctx);
// Corrects the tokens of the tokenized text: each correction is appended to
// out (token span [k, k + 1], character span of the token, suggestions and
// their costs). When the speller has a phrase matcher its suggestions are
// confirmed in the text (confirm_phrases_speller); with phrase_mode set a
// confirming phrase replaces the tokens it spans as the single suggestion.
// A token without suggestions goes to the lattice when one is given.
// Returns the number of corrections appended.
uint32_t correct_tokens_thread_speller(query_spelling* out, const sentence* s, const char* text,
                                       const thread_speller* ts, uint32_t min_length,
                                       int phrase_mode, int force, speller_check_context* ctx,
                                       query_correction* lattice);

// Corrects a whole text: a copy with every byte lowered through the word
// speller's accent table (when it has one) is cut by the speller's
// tokenizer and its tokens corrected as correct_tokens_thread_speller does
// (words of 2 bytes or more, no phrase replacement, force as given); the
// text is kept in out when there are corrections. Returns their number.
uint32_t correct_text_thread_speller(query_spelling* out, const char* text,
                                     const thread_speller* ts, int force,
                                     speller_check_context* ctx);

// 1 when the word contains an ASCII digit.
int has_digit_thread_speller(const char* word);

// Reads the next u32 of the stream: 0 when it is the absence mark
// (100000000); otherwise steps back over it so that the object's own
// reader sees it, and returns 1. *ok is cleared when the stream ended or
// could not step back.
int object_follows_stream(FILE* stream, int* ok);

// Helpers of the configuration loaders and the corrections.
//
// 1 and the information text of key in the classifier (string
// information), else 0; a null classifier gives 0.
int classifier_text_speller(const classifier* c, const std::string& key, std::string* value);
// A value of a configuration: a value naming a file without '/' or '\' is
// taken from dir (when dir is not empty), joined with sep.
std::string resolve_path_speller(const std::string& dir, const std::string& value, char sep = '/');
// Adds the words of the file (one a line) to the excluded words. 0 when the
// file cannot be read (after "Unable to open %s.") or memory ran out.
int add_excluded_words_thread_speller(thread_speller* ts, const char* path);
// Reads the file as a user dictionary of the speller, activates it and adds
// its words to the excluded words. -1 when the file does not open (nothing
// raised: callers name it in their own message), 0 when it could not be
// used, else 1. 1 without change when the thread speller has no speller.
int add_user_dic_thread_speller(thread_speller* ts, const char* path);
