// ALP_DIC_D143: the string dictionary, the STRING alphabet (tag 9977).
//
// Gives every distinct string a 32-bit id and gives back the string of an
// id. Two parts share one id space:
// - a fixed part, read from a file and never changed: a TR_D143 numbering
//   transducer (the id is the sum of its outputs) or a numbering
//   finite-state object (the id is the word's rank + 1); its strings have
//   the ids below nb_string1;
// - an extensible part: an AT_L13 byte tree whose final states carry id + 1,
//   a store of the strings (each followed by one NUL), their offsets and one
//   associated 32-bit value per string; ids nb_string1 .. nb_strings - 1 in
//   order of addition.
// Lookups consult the fixed part first. The epsilon id (0 at creation)
// always stands for the empty string.
//
// On ids the dictionary implements the string weight algebra of output
// bands: times appends a byte, plus takes the longest common prefix, divide
// the remainder after a prefix (each finds or adds its result).
//
// File form (inside a band alphabet envelope, or directly): 106, 9977,
// version 1, a file-cookie flag and index (a dictionary already written to
// the stream is stored as flag 0 and its index only), the weight flag,
// epsilon id, epsilon character, nb_strings, nb_string1, the transducer
// (164 + its body, or 24), the number automaton (543 + its kind tag and
// body, or 100000000), the list count, the tree, the values, the offsets and
// the store. Older files have neither version nor cookie.
//   v1: adds the version word and the file cookie.
//
// References: created with count 0 and owner 0; holders raise the count
// (alp_dic_d143_as_alph_o does when the owner is 0) and release with
// rm_alp_dic_d143. An extendable copy (shared = 1) points to the source's
// fixed part without owning it.
//
// Thread safety: none. A dictionary that no one adds to (locked) may be
// read by several threads when every thread passes its own pool set (or
// none) to find_alp_dic_d143; in_add, times, plus, divide and the text
// functions use the record's work strings and need exclusive access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct AT_L13;
struct FSOBJECT;
struct TR_D143;
struct alph_o;
struct d_int;
struct d_string;
struct object_pool_set;
struct static_hash_string;

inline constexpr uint32_t ALP_DIC_D143_TAG = 9977;
// Current file version (the older form has none).
inline constexpr uint32_t ALP_DIC_D143_VERSION = 1;
// Value of a string added without one (and of every string added through
// the alphabet object).
inline constexpr uint32_t ALP_DIC_D143_DEFAULT_VALUE = 5;
// Key of the number automaton's transition cursor in a pool set's object
// table.
inline constexpr uint32_t ALP_DIC_D143_POOL_KEY = 12438;

struct ALP_DIC_D143 {
  int32_t refcount;
  int32_t owner;
  int32_t locked;        // nonzero: in_add refuses
  int32_t shared;        // 1 in an extendable copy: the fixed part is the source's
  int32_t kind;          // 0 unknown, 1 empty extensible part, 2 only the empty string, 3 other
  int32_t weight;        // nonzero: the alphabet's weight_alph is itself
  int32_t epsilon_id;    // id of the empty string
  int32_t epsilon_char;  // the byte times() treats as no symbol ('0' at creation)
  uint32_t nb_strings;   // ids in use
  uint32_t nb_string1;   // first id of the extensible part
  TR_D143* transducer;   // fixed part, or null
  FSOBJECT* number_fso;  // fixed part, or null
  d_int* work_list;      // lookups through the number automaton
  uint32_t list_count;   // strings of the extensible part
  AT_L13* tree;          // byte tree; a final state's type is id + 1
  d_int* values;         // value of extensible string k (id = nb_string1 + k)
  d_int* offsets;        // start of extensible string k in the store
  d_string* store;       // extensible strings, NUL-separated
  d_string* work1;       // work strings of times/plus/divide
  d_string* work2;
  uint64_t reserved;
};
static_assert(sizeof(ALP_DIC_D143) == 128);
static_assert(offsetof(ALP_DIC_D143, nb_strings) == 32 &&
              offsetof(ALP_DIC_D143, transducer) == 40 &&
              offsetof(ALP_DIC_D143, number_fso) == 48 && offsetof(ALP_DIC_D143, work_list) == 56 &&
              offsetof(ALP_DIC_D143, list_count) == 64 && offsetof(ALP_DIC_D143, tree) == 72 &&
              offsetof(ALP_DIC_D143, values) == 80 && offsetof(ALP_DIC_D143, offsets) == 88 &&
              offsetof(ALP_DIC_D143, store) == 96 && offsetof(ALP_DIC_D143, work1) == 104 &&
              offsetof(ALP_DIC_D143, work2) == 112);

// ---- creation and release ----

// A dictionary sized for about n strings (tables of capacity 10 x n) holding
// the empty string as id 0 (value 5): nb_strings 1, nb_string1 0, list count
// 1. Null when memory ran out. Caller owns it; release with rm_alp_dic_d143.
ALP_DIC_D143* new_alp_dic_d143(uint32_t n);
// Nothing for another owner; at count <= 1 frees the tables, the tree and
// the work list and releases the fixed part (the number automaton through
// its release slot, the transducer with free_tr_d143; neither for an
// extendable copy); else decrements the count. A dictionary holds one
// reference on the fixed part it read or was built over.
void rm_alp_dic_d143(ALP_DIC_D143* dic, int32_t owner);
// Warns "Call rm_alp_dic_d143() instead.\n" (code 1), then frees the work
// strings, work list, tables, tree and record at once; leaves the number
// automaton and the transducer alone.
void free_alp_dic_d143(ALP_DIC_D143* dic);

// ---- ids ----

// Id of text, adding it to the extensible part when absent. *value, when
// value is not null, gives the value of a new string (else 5) and receives
// the value of the string found. Raises "Alphabet is locked, modification
// not authorized\n" (code 0) on a locked dictionary, also for a present
// text, and returns 100000000; also 100000000 when memory ran out.
uint32_t in_add_alp_dic_d143(uint32_t* value, const char* text, ALP_DIC_D143* dic);
// Id of text, or 100000000; nothing is added. A text that is only a prefix
// of a fixed-part word is not found. pools (may be null) lends the work
// list and caches the number automaton's transition cursor (one pool set
// per dictionary). *value, when not null, receives the string's value.
uint32_t find_alp_dic_d143(uint32_t* value, const char* text, ALP_DIC_D143* dic,
                           object_pool_set* pools);
// Writes the text of id into out. Returns 1 for an extensible string (its
// value stored), 0 for the epsilon id (value 1) and for a fixed-part id,
// 100000000 for an id at or beyond nb_strings (nothing written).
uint32_t get_str_alp_dic_d143(d_string* out, uint32_t* value, uint32_t id, ALP_DIC_D143* dic);
// The same into a buffer of `capacity` bytes: at most capacity - 1 bytes and
// a NUL (a longer text is cut). REQUIRES: capacity >= 1.
uint32_t string_of_id_to_buf_alp_dic_d143(char* buf, uint32_t capacity, uint32_t* value,
                                          uint32_t id, ALP_DIC_D143* dic);
// Weight algebra (each finds or adds its result; 100000000 when an id has
// no text or the add failed):
// times: id's text followed by byte c (id itself when c is the epsilon
// character); plus: the longest common prefix of the texts of a and b (the
// epsilon id when either is epsilon); divide: b's text after a's text (b
// when a is epsilon; 100000000 when a's text is not a prefix of b's).
uint32_t times_alp_dic_d143(ALP_DIC_D143* dic, uint32_t id, uint32_t c);
uint32_t plus_alp_dic_d143(ALP_DIC_D143* dic, uint32_t a, uint32_t b);
uint32_t divide_alp_dic_d143(ALP_DIC_D143* dic, uint32_t a, uint32_t b);

// ---- files ----

// Writes 106, 9977 and the dictionary (a cookie reference when the stream
// already holds it). Returns 1, or 0 when a write failed (the stream's error
// flag). Streams must be closed with fclose_file.
int write_alp_dic_d143(FILE* fp, ALP_DIC_D143* dic);
// Reads a dictionary written by write_alp_dic_d143 (or the older form,
// after the warning "Older version (%u)\n", code 1). A cookie reference
// returns the object already read from this stream. Null after raising
// "Incorrect type\n" (code 0) for a wrong type word, or "Incorrect
// ALP_DIC_D143 body\n" (code 0) for counts, offsets or indexes the stream or
// the tables cannot hold, or the message of a part's reader. Caller owns it.
ALP_DIC_D143* read_alp_dic_d143(FILE* fp);
// The same for compressed objects: "The file is of incorrect type." (code
// 0) and "Older version of ALP_DIC_D143" (code 1).
ALP_DIC_D143* read_alp_dic_d143_compress(FILE* fp);

// ---- as an alphabet object ----

// Wraps the dictionary as an alphabet object of tag 9977, taking a reference
// on it when its owner is 0. Null when memory ran out. Caller owns the
// object; release with release_alph_o.
alph_o* alp_dic_d143_as_alph_o(ALP_DIC_D143* dic);
// A STRING alphabet over a new dictionary sized for n strings.
alph_o* new_string_alph_o(uint32_t n);
// The STRING alphabet of a one-band automaton whose band 0 is CHAR (its
// words are the fixed part); null for other automata.
alph_o* string_alph_of_fso(FSOBJECT* fso);
// update_kind / reset of the dictionary for tag 9977; nothing otherwise.
void update_kind_alph_o(alph_o* a);
void reset_alph_o(alph_o* a);
// nb_strings for tag 9977, else 100000000.
uint32_t nb_strings_alph_o(alph_o* a);

// ---- derived dictionaries ----

// A copy that shares the source's fixed part (no references taken) and
// gives new strings the ids from the source's nb_strings on. Null after
// "Operation not possible\n" (code 0) when the source has extensible
// strings (nb_strings != nb_string1). The source is not changed.
ALP_DIC_D143* create_extendable_copy_alp_dic_143(ALP_DIC_D143* dic);
// A dictionary whose fixed part is the acyclic numbering automaton fso (its
// W words get the ids 1..W; nb_string1 W + 1; nb_strings W + 2). Takes a
// reference on fso when its owner is 0. Null after raising code 0 when the
// words cannot be counted (a cyclic automaton).
ALP_DIC_D143* alp_dic_d143_of_fso(FSOBJECT* fso);
// A new dictionary whose strings (fixed and extensible) are all words of
// one Huffman-coded (MUL_HF) number automaton, numbered in its order (ids
// change). Null when there is nothing to do (already one MUL_HF and no
// extensible strings), after "Operation not possible\n" (code 0) when the
// fixed part is a transducer (its texts are not known), or when a step
// failed. Caller owns it; the source is not changed.
ALP_DIC_D143* compress_alp_dic_d143(ALP_DIC_D143* dic);
// compress_alp_dic_d143 of a STRING alphabet's dictionary, wrapped; null for
// other kinds.
alph_o* compress_alph_o(alph_o* a);
// Number of words readable from every state, into counts (may be null;
// grown to the state count). Returns the count of the start state, or
// 100000000 when the automaton is cyclic or empty of states.
uint32_t count_words_fso(d_int* counts, FSOBJECT* fso);
// A static hash of every string (the empty text for the epsilon id) to its
// id. Null when memory ran out. Caller owns it (free_static_hash_string).
static_hash_string* static_hash_of_alp_dic_d143(ALP_DIC_D143* dic);

// ---- kinds, locks, checks ----

void update_kind_alp_dic_d143(ALP_DIC_D143* dic);
// Brings the extensible part back to its kind (1: empty; 2: the empty string
// only; 3: nothing done). Store, values and offsets are kept.
void reset_alp_dic_d143(ALP_DIC_D143* dic);
// Returns the previous lock state; the dictionary is then locked.
int lock_alp_dic_d143(ALP_DIC_D143* dic);
void unlock_alp_dic_d143(ALP_DIC_D143* dic);
// Structural checks of the number automaton, the tree, the tables and their
// counts. Returns 1, or 0 after raising code 0.
int assert_struct_alp_dic_d143(ALP_DIC_D143* dic);
// Memory size in bytes.
uint64_t size_alp_dic_d143(const ALP_DIC_D143* dic);

// ---- text ----

void print_alp_dic_d143(FILE* stream, ALP_DIC_D143* dic, int flag);
void display_alp_dic_d143(ALP_DIC_D143* dic, int flag);  // standard output
// "%s : %d\n" for every id.
void list_alp_dic_d143(FILE* stream, ALP_DIC_D143* dic);
void display_list_alp_dic_d143(ALP_DIC_D143* dic);  // standard output
