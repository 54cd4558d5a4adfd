// The built-in CJK parser of the document front: a dictionary segmenter
// for Chinese, Japanese and Korean text (backward maximum matching over a
// trie dictionary of its own binary format, then merge rules for numbers,
// names, places and letter-digit runs), and the simple word scanner that
// serves every other language.
//
// cjkseg_segment takes one document in UTF-8 and gives its terms in UTF-8
// with their document positions (one per character: a surrogate pair, a
// CR LF pair, a lone CR or LF count one). The dictionary is read from the
// folder it is given ("dict_zh", "dict_zt", "dict_jp", "dict_kr") for every
// call, through the bounded reader; a dictionary that fails a check is
// refused.
//
// Failures are raised through the engine's handler (code 0) and the number
// of the front's matching message (catalog 842) is kept in the context's
// `message` for the caller that reports through the host.
//
// Thread-safety: no shared state; one context per call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Language codes.
enum cjkseg_language_code_value : int32_t {
  CJKSEG_OTHER = 0,
  CJKSEG_SIMPLIFIED_CHINESE = 2,
  CJKSEG_TRADITIONAL_CHINESE = 4,
  CJKSEG_JAPANESE = 8,
  CJKSEG_KOREAN = 16,
};

// Class bits of the dictionary index (high byte of an entry).
inline constexpr uint32_t CJKSEG_LETTER_DIGIT = 0x01000000u;
inline constexpr uint32_t CJKSEG_JOINING = 0x02000000u;
inline constexpr uint32_t CJKSEG_CHINESE = 0x10000000u;
inline constexpr uint32_t CJKSEG_JAPANESE_CHAR = 0x20000000u;
inline constexpr uint32_t CJKSEG_KOREAN_CHAR = 0x40000000u;

// Dictionary file flags.
inline constexpr uint8_t CJKSEG_FORWARD = 2;
inline constexpr uint8_t CJKSEG_BACKWARD = 4;
inline constexpr uint8_t CJKSEG_HEADER = 8;
inline constexpr uint32_t CJKSEG_INDEX_ENTRIES = 65536;
inline constexpr uint32_t CJKSEG_MAX_RUN = 1024;
inline constexpr uint32_t CJKSEG_MAX_SEGMENT = 256;

// One term of the result.
struct cjkseg_term {
  std::string text;    // UTF-8
  int32_t token_type;  // 2 for segments; token_type of the word for scanned words
  int32_t position;    // document position (segments) or byte offset (scanned words)
};

// A loaded dictionary: its data bytes and where its tries lie in them.
struct DictInfo {
  std::vector<uint8_t> data;
  bool big_endian = false;
  bool has_forward = false, has_backward = false;
  uint32_t forward_index = 0, forward_nodes = 0, forward_end = 0;
  uint32_t backward_index = 0, backward_nodes = 0, backward_end = 0;
  uint32_t class_index = 0;  // the forward index when present, else the backward one
};

struct cjkseg_cell {
  uint32_t end;   // exclusive end of the segment starting here
  uint16_t emit;  // 1 emit, 0 drop
};

class checked_save;
struct cjkseg_context;
using cjkseg_class_fn = uint32_t (*)(uint32_t character, uint32_t* class_word);
using cjkseg_scan_fn = void (*)(cjkseg_context* context, uint16_t* units, uint32_t n);

struct cjkseg_context {
  int32_t language = 0;
  DictInfo* dict = nullptr;  // owned
  int32_t loaded = 0;
  const char* dictionary_name = nullptr;
  int32_t conversion_error = 0;
  cjkseg_scan_fn scan = nullptr;
  cjkseg_class_fn SetHashNode = nullptr;
  uint32_t message = 0;           // the last failure's message number (catalog 842), 0 when none
  checked_save* trace = nullptr;  // segment trace file (owned), none unless opened
  cjkseg_cell cells[CJKSEG_MAX_RUN + 1];
  std::vector<cjkseg_term> result;
};

// Lower-cases the name in place (ASCII) and compares its beginning with
// "simplified-chinese", "traditional-chinese", "japanese" and "korean", in
// this order. Returns 2, 4, 8, 16 or 0.
int32_t cjkseg_language_code(char* name);

// The dictionary file name of a language code ("dict_zh", "dict_zt",
// "dict_jp", "dict_kr"), or null.
const char* cjkseg_dictionary_name(int32_t code);

// Segments one document. For language code 0 the simple word scanner cuts
// it (classes and lower: the host's 256-entry class and lower-case tables;
// mode and state_table as for simple_word_scan). Returns 0, or 0x80000000
// after raising code 0 (context set-up or dictionary failure: no terms).
// REQUIRES: text holds length bytes of UTF-8.
uint32_t cjkseg_segment(std::vector<cjkseg_term>& out, const char* text, int32_t length,
                        char* language, const char* folder, int32_t mode, int32_t* state_table,
                        const uint8_t* classes, const uint8_t* lower, uint32_t* message = nullptr);

// Sets up a cleared context for the language: the dictionary record, the
// language's dictionary name, scan and class functions, and the dictionary
// read from folder (loaded flag 1). Returns 0 or 0x80000000 after raising
// code 0 (message 125 no folder, 151 no dictionary for the language, or the
// load's message); a failed set-up leaves no dictionary data behind.
uint32_t cjkseg_context_init(cjkseg_context* context, char* language, const char* folder);
// 1 when path (without trailing blanks) names a regular file that opens for
// reading, else 0.
int cjkseg_file_exists(const char* path);
// Loads folder/<dictionary name>: 0, or 0x80000000 (message 310 when the
// file does not exist, else as cjkseg_dict_load).
uint32_t cjkseg_dict_path_load(cjkseg_context* context, const char* folder);
// Scans a UTF-8 text (trailing blanks dropped) with the context's scan
// function and hands over the terms; none for an empty text.
std::vector<cjkseg_term> cjkseg_convert_and_scan(const char* text, int32_t length,
                                                 cjkseg_context* context);
// Calls the context's scan function on the buffer (which it writes into):
// 0, or 0x80000000 for a missing context or function.
uint32_t cjkseg_call_scan(cjkseg_context* context, uint16_t* units, uint32_t n);
// ORs the character's class bits into *class_word through the context's
// SetHashNode: 0, or 0x80000000 (a warning "Function pointer 'SetHashNode'
// is invalid") when it has none.
uint32_t cjkseg_set_class(cjkseg_context* context, uint32_t character, uint32_t* class_word);

// Set-up: language, dictionary name, scan and class functions; 0, or
// 0x80000000 (message 151) for a language without dictionary.
uint32_t cjkseg_dict_setup(cjkseg_context* context, int32_t code);
// A new cleared DictInfo in *info: 0, or -1 when out of memory.
int InitDictInfo(DictInfo** info);
// Reads the dictionary file at path. 0, or 0x80000000 after raising code 0
// with the message number in context->message (310 cannot open, 141-146 a
// header field cannot be read whole, 147 data read failed, 148 data too
// large for the file, 149 checksum mismatch, 125 neither trie, 127 a trie
// block that does not fit, 128 Chinese or Japanese without backward trie).
uint32_t cjkseg_dict_load(cjkseg_context* context, const char* path);
// The same from bytes (path only names the source in messages).
uint32_t cjkseg_dict_read(cjkseg_context* context, const uint8_t* bytes, size_t size,
                          const char* path);
void cjkseg_dict_free(cjkseg_context* context);
void cjkseg_context_release(cjkseg_context* context);
// XOR checksum of the data: byte k is the XOR of all bytes at positions k mod 4.
void cjkseg_dict_checksum(const uint8_t* data, size_t n, uint8_t sum[4]);

// Class bits of a character from the dictionary's class table.
uint32_t cjkseg_class_of(const cjkseg_context* context, uint16_t unit);

// Scanning one UTF-16 buffer into the context's result.
void cjkseg_scan_chinese(cjkseg_context* context, uint16_t* units, uint32_t n);
void cjkseg_scan_japanese(cjkseg_context* context, uint16_t* units, uint32_t n);
void cjkseg_scan_korean(cjkseg_context* context, uint16_t* units, uint32_t n);
// Segment one run of n units that starts at document position start: every
// character its own segment, then matching (not in Korean) and the
// language's merge rules; the segments are emitted in order.
void cjkseg_run_chinese(cjkseg_context* context, const uint16_t* run, uint32_t n, int32_t start);
void cjkseg_run_japanese(cjkseg_context* context, const uint16_t* run, uint32_t n, int32_t start);
void cjkseg_run_korean(cjkseg_context* context, const uint16_t* run, uint32_t n, int32_t start);
// Backward maximum matching of a run into the context's cells (nothing
// without a dictionary that has its backward index).
void cjkseg_match(cjkseg_context* context, const uint16_t* run, uint32_t n);
// The matching itself, from the run's last unit to its first: at each unit
// the longest word of the backward index that ends there (one unit when
// none), its first cell ending after that unit. REQUIRES: the context's
// dictionary has its backward index.
void cjkseg_match_backward(cjkseg_context* context, const uint16_t* run, uint32_t n);
// Emits one segment; 0, or 0x80000000 (message 152 for more than 256 units).
uint32_t cjkseg_emit(cjkseg_context* context, const uint16_t* segment, uint32_t units,
                     int32_t position);

// Segment trace file: UTF-16LE after a byte order mark, each emitted
// segment followed by a blank, line breaks as they stand. While it is open
// line breaks always end runs. open: 0, or 0x80000000 (message 136) when the
// file cannot be created; write: 0, or 0x80000000 when nothing is open or
// the write fails; close: 0 once every write reached the file, else
// 0x80000000 (and no file is left behind). A trace that is still open when
// the context is released is discarded.
uint32_t cjkseg_trace_open(cjkseg_context* context, const char* path);
uint32_t cjkseg_trace_write(cjkseg_context* context, const uint16_t* segment, uint32_t units);
uint32_t cjkseg_trace_close(cjkseg_context* context);

// ---- segment rules (cjkseg_rules.cpp)

void cjkseg_rules_chinese(cjkseg_context* context, const uint16_t* run, uint32_t n);
void cjkseg_rules_japanese(cjkseg_context* context, const uint16_t* run, uint32_t n);
void cjkseg_rules_korean(cjkseg_context* context, const uint16_t* run, uint32_t n);
// Each rule starts at *p; a match moves *p past the merged characters, adds
// their number to *c and returns the distance moved; no match returns 0 and
// leaves both unchanged.
uint32_t cjkseg_rule_number(cjkseg_context* context, const uint16_t* run, uint32_t n, uint32_t* p,
                            uint32_t* c);
uint32_t cjkseg_rule_measure(cjkseg_context* context, const uint16_t* run, uint32_t n, uint32_t* p,
                             uint32_t* c);
uint32_t cjkseg_rule_ordinal(cjkseg_context* context, const uint16_t* run, uint32_t n, uint32_t* p,
                             uint32_t* c);
uint32_t cjkseg_rule_numeral(cjkseg_context* context, const uint16_t* run, uint32_t n, uint32_t* p,
                             uint32_t* c);
uint32_t cjkseg_rule_name(cjkseg_context* context, const uint16_t* run, uint32_t n, uint32_t* p,
                          uint32_t* c);
uint32_t cjkseg_rule_place(cjkseg_context* context, const uint16_t* run, uint32_t n, uint32_t* p,
                           uint32_t* c);
uint32_t cjkseg_rule_alnum(cjkseg_context* context, const uint16_t* run, uint32_t n, uint32_t* p,
                           uint32_t* c);
uint32_t cjkseg_rule_hangul(cjkseg_context* context, const uint16_t* run, uint32_t n, uint32_t* p,
                            uint32_t* c);

// Class functions: OR the character's bits into *class_word; return the
// character.
uint32_t cjkseg_class_chinese(uint32_t character, uint32_t* class_word);
uint32_t cjkseg_class_japanese(uint32_t character, uint32_t* class_word);
uint32_t cjkseg_class_korean(uint32_t character, uint32_t* class_word);
uint32_t cjkseg_class_common(uint32_t character, uint32_t* class_word);

// 1 when the character (or the pair of units) is in the sorted table.
int cjkseg_in_set(const char16_t* table, size_t entries, uint32_t character);
int cjkseg_in_pair_set(const char16_t* table, size_t entries, const uint16_t* pair);
// 0 for a sorted table without duplicates, else -1 after raising a warning
// naming the table and the first offending entry.
int cjkseg_check_set(const char* name, const char16_t* table, size_t entries);
int cjkseg_check_pair_set(const char* name, const char16_t* table, size_t entries);

// ---- simple word scanner (simple_word_scan.cpp)

// Cuts text into words by the byte classes (letter, digit, separator,
// punctuation, other), lower-cases word bytes in place and, when collect is
// set, appends the words to out (mode 2 then). state_table: 15 entries owned
// by the caller, built on first use when its first entry is -1. A word that
// runs to the end of the text is emitted too.
void simple_word_scan(std::vector<cjkseg_term>& out, char* text, int32_t length, int collect,
                      int32_t mode, int32_t* state_table, const uint8_t* classes,
                      const uint8_t* lower);
// The term of one word (mode 2: one trailing ! ' ) , . ? or quotation mark
// dropped when it is the word's only punctuation); false when it gives none.
bool simple_word_term(cjkseg_term& term, const char* word, int32_t length, int32_t mode,
                      const int32_t counts[4], const uint8_t* classes);
// Token type of a text by the host's byte classes: 1 Alpha, 2 Num, 4 Punct,
// 16 Abbr, 32 Mixed.
int32_t cjkseg_token_type(const char* text, int32_t length, const uint8_t* classes);
// The byte counts cjkseg_token_type decides from, for a caller that counts a
// text's bytes in a pass of its own: letters (class bits 0x3), else
// punctuation (0x10), else digits (0x4), else spaces (0x8), and the dots and
// commas among all bytes.
struct cjkseg_byte_counts {
  int32_t letters = 0, punct = 0, digits = 0, spaces = 0, marks = 0;
};
inline void cjkseg_count_byte(cjkseg_byte_counts& c, uint8_t b, const uint8_t* classes) {
  const uint8_t k = classes[b];
  if (k & 0x3)
    ++c.letters;
  else if (k & 0x10)
    ++c.punct;
  else if (k & 0x4)
    ++c.digits;
  else if (k & 0x8)
    ++c.spaces;
  if (b == '.' || b == ',') ++c.marks;
}
// cjkseg_token_type of text, whose `length` bytes gave the counts c.
int32_t cjkseg_type_of_counts(const cjkseg_byte_counts& c, const char* text, int32_t length);

// ---- UTF-16 character classes (uc16_class.cpp)

int uc16_is_digit(uint16_t unit);
int uc16_is_space(uint16_t unit);
int uc16_is_xdigit(uint16_t unit);
int uc16_is_alpha(uint16_t unit);
int uc16_is_lower(uint16_t unit);
int uc16_is_upper(uint16_t unit);
int uc16_is_alnum(uint16_t unit);
int uc16_is_print(uint16_t unit);
