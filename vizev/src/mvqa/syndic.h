// syndic: the synonym dictionary of question answering.
//
// Each entry pairs a key phrase (a way a question may be worded; a sequence
// of words and of class symbols written "<CLASS>") with a canonical phrase,
// an info text and the word mapping between both (syndic_trans). Entries
// with the same canonical phrase form a group of equivalent wordings. The
// dictionary maps each key's symbol sequence to its entry number through a
// key automaton, and keeps the entry records packed in one byte string.
//
// A loaded or compiled dictionary is read-only: question parsing looks its
// alphabet up without adding to it; words a question brings that the
// alphabet lacks get ids of the request (syndic_work) past the alphabet.
//
// Thread safety: a finished dictionary may be shared; each request uses its
// own syndic_work.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct alph_o;
struct concepts;
struct concepts_context;
struct hash_string;
struct tokenizer_o;
struct tx_work_context;
struct FSOBJECT;
struct syndic_trans;
struct syndic_parse;

struct syndic {
  int32_t refcount = 0;
  int32_t owner = 0;
  concepts* concept_set = nullptr;        // counted reference
  concepts_context* context = nullptr;    // made by new_syndic
  tokenizer_o* tokenizer = nullptr;       // kind 223498, counted reference
  alph_o* alphabet = nullptr;             // counted reference
  hash_string* elidable_words = nullptr;  // counted reference
  std::string flags;                      // one byte a symbol: elidable
  FSOBJECT* keys = nullptr;               // key symbols -> entry number
  std::vector<uint32_t> entry_offsets;
  std::string entry_data;
  std::vector<uint32_t> group_sizes;
  std::vector<uint32_t> group_starts;
  std::vector<uint32_t> grouped_entries;
  std::vector<uint32_t> canonical_starts;
  std::vector<uint32_t> canonical_pool;
};

// One entry in working form.
struct syndic_entry {
  int32_t refcount = 0;
  int32_t owner = 0;
  int32_t texts_resolved = 0;
  std::string key_text;
  std::string canonical_text;
  std::string key_type_text;
  std::string fourth_text;
  std::string info_text;
  syndic_trans* trans = nullptr;
  std::vector<uint32_t> key_symbols;  // without the end mark
  uint32_t group = 0;
  std::vector<uint32_t> canonical_symbols;
};

// The breadth-first queue of the best-path search: records of four values
// (lattice state, key-automaton state, score, parent record), taken in the
// order they were pushed; taken records stay readable by their number.
struct syndic_queue {
  int32_t waiting = 0;
  int32_t head = 0;
  int32_t total = 0;
  std::vector<uint32_t> records;
};
syndic_queue* new_syndic_queue();
void free_syndic_queue(syndic_queue* queue);
// The three counters to 0.
void reset_syndic_queue(syndic_queue* queue);
// Stores a record at the total; returns the new number of waiting records.
int32_t push_syndic_queue(syndic_queue* queue, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// False when nothing waits; else the record at the head, which moves on.
bool pop_syndic_queue(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d, syndic_queue* queue);

// Per-collection scratch of question parsing: the concept extraction's work
// context, the search queue and the words of the current request that the
// dictionary's alphabet does not hold (ids from the alphabet's size up).
struct syndic_work {
  int32_t refcount = 0;
  int32_t owner = 0;
  tx_work_context* tx_work = nullptr;
  syndic_queue queue;
  syndic_entry* entry = nullptr;
  syndic_parse* parse = nullptr;
  uint32_t unknown_base = 0;
  std::vector<std::string> unknown_words;
  std::unordered_map<std::string, uint32_t> unknown_ids;
};

// An empty dictionary with its concept context (tx option 1, match type 0;
// every concept reported). Caller owns it; free with free_syndic.
syndic* new_syndic();
// Owner first, then count; at the last release frees every member.
void free_syndic(syndic* dict, int32_t owner);
// The weight a class stretch scores when it fills a class symbol of a key;
// 0 for a class without one.
uint32_t class_weight_syndic(const char* class_name, const syndic* dict);
// The elidable flag of a symbol (0 when the dictionary is null or the symbol
// has none).
uint8_t elidable_flag_syndic(const syndic* dict, uint32_t symbol);
// The text of a symbol: the alphabet's, or the request word of the work for
// ids past the alphabet; empty when neither knows it.
void symbol_text_syndic(std::string* out, uint32_t symbol, const syndic* dict,
                        const syndic_work* work);
// The symbol of a question word: the alphabet's id when it holds the word,
// else an id of this request (the same for the same word until
// reset_words_syndic_work). The alphabet is never changed.
uint32_t lookup_word_syndic(const char* text, const syndic* dict, syndic_work* work);
void reset_words_syndic_work(syndic_work* work, const syndic* dict);

// Compiles a dictionary from its source text (lines of five ";" fields: key,
// canonical phrase, key type, a fourth field, info), the concept set whose
// tagger's tokenizer splits phrases and an elidable-word list (one word a
// line). Null after raising code 0: "NOT SUPPORTED:lkfjas;dfjwopaesdk" for a
// concept set without a tagger, "Unable to open %s." for a list or source
// that cannot be opened, the key automaton's duplicate-path error.
// Caller owns the result (free_syndic).
syndic* build_syndic(concepts* concept_set, const char* source_path, const char* elidable_path);
// Writes the dictionary object (type, version, members). 1, or 0 when a
// write failed.
int write_syndic(FILE* f, syndic* dict);
// Reads a dictionary object. Null after raising code 0 "Incorrect file
// type." (also for a file of the thesaurus speller or any other type),
// "unknown version", or "Bad synonym dictionary file: %s" when a member is
// truncated or inconsistent.
syndic* read_syndic(FILE* f);
// Opens path, checks the two-word header (any word, 2398743) and reads the
// object. Null without a message when the file cannot be opened or the
// header is wrong; null after read_syndic's message otherwise.
syndic* load_syndic(const char* path);
// Writes the two-word header (1, 2398743) and the object to path (under a
// temporary name, renamed once complete). 1, or 0 after raising code 0
// "%s: cannot write file\n".
int save_syndic(const char* path, syndic* dict);
// "SYNDIC %d entries.\n", then every entry and "<<<<\n\n".
void display_syndic(FILE* out, syndic* dict);
uint32_t count_entries_syndic(const syndic* dict);

syndic_entry* new_syndic_entry();
void free_syndic_entry(syndic_entry* entry, int32_t owner);
// Loads entry `index` (true when below the entry count); clears the
// texts-resolved flag in every case.
bool load_syndic_entry(syndic_entry* entry, uint32_t index, const syndic* dict, syndic_work* work);
void resolve_syndic_entry(syndic_entry* entry, const syndic* dict, syndic_work* work);
void display_syndic_entry(FILE* out, syndic_entry* entry, const syndic* dict, syndic_work* work);
void print_syndic_entry(syndic_entry* entry, const syndic* dict, syndic_work* work);

syndic_work* new_syndic_work();
void free_syndic_work(syndic_work* work, int32_t owner);
