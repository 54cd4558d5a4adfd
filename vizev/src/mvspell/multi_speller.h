// multi_speller: one thread speller per language (and optionally a second
// one), a language identifier and a tokenizer; named entries added by a
// query speller's text description are found by name.
//
// File form (type 99383; the writer writes version 2): u32 type, u32
// version, u32 count, the language identifier, the main spellers (version
// 1: bare spellers; version 2: thread spellers), version 2: per entry u32
// 2093893 and a thread speller or u32 100000000, count language ids, u32
// index size and the index, the tokenizer. Named entries have no language
// and no place in this form: a multi speller holding them is not written.
//
// Thread safety: read-only once built; corrections bring their own check
// context. Adding named entries must not overlap with corrections.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct language_id;
struct query_correction;
struct query_spelling;
struct sentence;
struct speller_check_context;
struct thread_speller;
struct tokenizer_o;

inline constexpr uint32_t MULTI_SPELLER_TYPE = 99383;

struct multi_speller {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint64_t image[4] = {};
  uint32_t count = 0;
  language_id* language_identifier = nullptr;
  std::vector<int32_t> languages;  // one per language entry
  std::vector<thread_speller*> spellers;
  std::vector<thread_speller*> alt_spellers;
  std::vector<uint32_t> index;  // language id -> entry
  tokenizer_o* tokenizer = nullptr;
  int32_t by_name = 0;
  std::unordered_map<std::string, uint32_t> names;
};

multi_speller* new_multi_speller();
// Takes a reference on each part; the index has size 1 + the largest id.
multi_speller* new_multi_speller_from_parts(uint32_t n, language_id* identifier,
                                            thread_speller* const* main,
                                            thread_speller* const* second, const int32_t* languages,
                                            tokenizer_o* tokenizer);
void free_multi_speller(multi_speller* ms, int32_t owner);
void set_owner_multi_speller(multi_speller* ms, int32_t owner, int force);
// Reads versions 1 and 2. Null (silently) for another type or version;
// null after raising code 0 "Incorrect multi speller file\n" for a
// truncated or altered form.
multi_speller* read_multi_speller(FILE* stream);
// Writes version 2. 0 when a write failed or, after raising code 0 "A
// multi speller with named entries cannot be written\n", for named entries.
int write_multi_speller(FILE* stream, const multi_speller* ms);
// The configuration text: lines "KEY:value" ('#' lines and lines without
// ':' skipped): "LANGUAGEID", "TOKENIZER", or a language name or code with
// a speller path and options ",EXCLUDED_WORDS=", ",USER_DICTIONARY=",
// ",DATA2=". Bare file names are taken from the configuration's folder.
// Null after raising code 0 "Cannot open %s." or when any line failed (with
// its loader's message, or "Unknown language: %s." for a language key).
// Entries are not limited in number.
multi_speller* load_multi_speller(const char* path);
// Opens a file with the two-word prefix (tag, 99383). Null, without a
// message, when it does not open or has another type.
multi_speller* load_multi_speller_file(const char* path, int32_t owner);
void add_named_speller_multi_speller(multi_speller* ms, const char* name, thread_speller* ts);
// The allowed list ends with 1. 0 when no language applies.
int32_t identify_language_multi_speller(const sentence* s, const int32_t* allowed,
                                        const multi_speller* ms);
thread_speller* find_speller_multi_speller(const multi_speller* ms, int32_t language,
                                           int main_only);
// The named entry's thread speller at an entry index, or null.
thread_speller* named_entry_multi_speller(const multi_speller* ms, uint32_t entry);
// mode 2: `language` is an entry index (its second speller is used); mode
// 1: a language id; mode 0: identified from the sentence among `allowed`.
uint32_t correct_multi_speller(query_spelling* out, const sentence* s, const char* text,
                               const multi_speller* ms, int main_only, int32_t language,
                               const int32_t* allowed, int mode, uint32_t min_length,
                               int phrase_mode, int force, speller_check_context* ctx,
                               query_correction* lattice);
tokenizer_o* get_tokenizer_multi_speller(const multi_speller* ms);
