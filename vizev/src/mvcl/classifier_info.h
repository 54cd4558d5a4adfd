// Info records and info coders of the classifiers.
//
// A classifier's information is either an integer (stored by the string
// hash itself), a list of (class, percentage) pairs (percent classifiers)
// or free text (string classifiers). The last two are coded into the
// string hash's entry vector by an info coder: a record of encode, decode
// and compare operations over an info record holding the Huffman code and
// the sizes chosen by scanning the source first.
//
// Coded percent information (text "N-P,N-P,..."): per pair the class N in
// class-width bits, then the percentage P (above 99 stored as 100) with the
// percent code, or in 7 bits when the Huffman flag is 0; after the last pair
// the end marker in class-width bits. Coded string information: the info
// code of every byte of the text, then the code of 0.
//
// File formats: doc/formats/classifier.md (percent info 309482093, string
// info 8887343).
//
// References: info records and coders are counted; releasing looks at the
// count only (0 or 1 frees, more decrements), whatever the owner.
//
// Thread-safety: records are read-only after the build or read, except the
// percent info's busy flag, which only the (single-threaded) build sets.
#pragma once

#include <cstdint>
#include <cstdio>

struct bit_vector;
struct d_int;
struct d_string;
struct HF_ASCII;

inline constexpr uint32_t PERCENT_CL_INFO_TYPE = 309482093;
inline constexpr uint32_t STRING_CL_INFO_TYPE = 8887343;
inline constexpr uint32_t CL_INFO_VERSION = 1;

struct percent_cl_info {
  uint32_t refcount;
  int32_t owner;
  int32_t huffman;         // 1: percentages coded with percent_code; 0: 7 bits
  HF_ASCII* percent_code;  // over the values 0..100, or null
  uint32_t end_marker;     // largest class number + 1
  uint32_t class_width;    // bits of the end marker
  uint8_t busy;            // 1 while an encode runs
  d_string* scratch;
};

struct string_cl_info {
  uint32_t refcount;
  int32_t owner;
  HF_ASCII* info_code;  // over the bytes of the information texts
};

// Encode: appends the coded text at pos, returns the bits written.
using info_encode_fn = uint32_t (*)(bit_vector* v, uint32_t pos, const char* text, void* info);
// Decode (percent coders): appends class, percentage, ... and 100000001 to
// out; returns the number of pairs.
using info_decode_fn = uint32_t (*)(d_int* out, const bit_vector* v, uint32_t pos, void* info);
// Compare: 1 when the coded information at pos equals the text.
using info_compare_fn = int (*)(const bit_vector* v, uint32_t pos, const char* text, void* info,
                                d_int* scratch);

struct info_coder {
  uint32_t refcount;
  int32_t owner;
  void* info;  // percent_cl_info or string_cl_info; a counted reference
  info_encode_fn encode;
  info_decode_fn decode;  // null for string coders
  info_compare_fn compare;
};

// ---- records ----
// Zeroed records (the percent one with a scratch string of capacity 100).
// Null when no memory.
percent_cl_info* new_percent_cl_info();
string_cl_info* new_string_cl_info();
// Coders with their operations set and no info. Null when no memory.
info_coder* new_percent_cl_coder();
info_coder* new_string_cl_coder();
// Gives the coder a counted reference to the info (a previous info is
// released).
void set_info_percent_cl_coder(info_coder* coder, percent_cl_info* info);
void set_info_string_cl_coder(info_coder* coder, string_cl_info* info);
// 1 for a coder made by new_percent_cl_coder.
int is_percent_cl_coder(const info_coder* coder);

// Release by the count rule (0 or 1 frees, else decrements). Null allowed.
void free_percent_cl_info(percent_cl_info* info);
void free_string_cl_info(string_cl_info* info);
// Frees the coder and releases its info.
void free_info_coder(info_coder* coder);

// The same releases under their other names.
void free_info_data_for_percent_cl(percent_cl_info* info);
void free_info_holder(info_coder* holder);

// One (class, percentage) list from bit `position` of bits into out:
// classes of class_width bits until the end marker, each followed by its
// percentage (Huffman-coded, or 7 bits), then 100000001. Returns the number
// of pairs.
uint32_t decode_percent_list(d_int* out, const bit_vector* bits, uint32_t position,
                             const percent_cl_info* info);

// ---- coder operations ----
uint32_t encode_info_bv_pcl(bit_vector* v, uint32_t pos, const char* text, void* info);
uint32_t decode_info_bv_pcl(d_int* out, const bit_vector* v, uint32_t pos, void* info);
int compare_info_bv_pcl(const bit_vector* v, uint32_t pos, const char* text, void* info,
                        d_int* scratch);
uint32_t encode_info_bv_string(bit_vector* v, uint32_t pos, const char* text, void* info);
int compare_info_bv_string(const bit_vector* v, uint32_t pos, const char* text, void* info,
                           d_int* scratch);
// Decodes the string information at pos into out from index 0, the
// terminating 0 included (at most limit bytes are decoded; a text without a
// decoded 0 within the limit is cut there and terminated). Returns the
// length of the text.
uint64_t decode_info_bv_string(d_string* out, const bit_vector* v, uint32_t pos,
                               const string_cl_info* info, uint64_t limit);

// ---- scanning sources ----
// The string info of the source file: the code of every byte after the
// first separator of each non-empty line, with the count of byte 0 set to
// the number of lines. Null after raising code 0 "Unable to open %s." when
// the file cannot be opened.
string_cl_info* scan_info_in_filename_for_string(const char* path, char separator);
// The percent info of the source: class width, end marker and, when it
// saves bits, a Huffman code of the percentages. Null after raising code 0
// "Unable to open %s.\n"; syntax errors raise code 0 ("The line %s is of
// incorrect syntax.\n", "The line %s uses a percentage greater than 100:
// %d..\n") and the scan goes on.
percent_cl_info* scan_info_in_filename_for_percent_classifier(const char* path, char separator);

// ---- files ----
// Write: 1, or 0 when a write failed.
int write_info_data_for_percent_cl(FILE* file, const percent_cl_info* info);
int write_info_data_for_string(FILE* file, const string_cl_info* info);
// Read: a new record (count 0), or null after raising code 0 "Unknown file
// type.\n" (percent) / "Unknown file type." (string) for a wrong type code
// or version, or a code error of read_hf_ascii, or "Invalid info record.\n"
// when the data ends early or the widths are out of range.
percent_cl_info* read_info_data_for_percent_cl(FILE* file);
string_cl_info* read_info_data_for_string(FILE* file);
