// The option record of a TERMSIFT step and the named-options record.
//
// One engine_option_record carries every option of a step from the
// statements and the named-options data set (CONFIG=) to the run, the text
// front and the data-set writers. It lives in the procedure's frame for one
// step; its list buffers come from the host pool and are freed only through
// the reset routines.
//
// Thread-safety: one record per step.
#pragma once

#include <cstdint>

#include "qel_abi.h"

// Mode and names of one list: entity types, parts of speech or attributes.
struct option_list {
  uint8_t mode;    // 'N' none, 'Y' all, 'K' keep listed, 'D' drop listed
  uint32_t count;  // number of names
  uint32_t size;   // bytes of text
  char* text;      // the names, each followed by one blank (host pool)
  int32_t* pairs;  // count pairs of (offset, length) into text (host pool)
};

// Flags of engine_option_record::flags.
enum engine_option_flag : uint32_t {
  kOptNounGroups = 0x1,
  kOptEntities = 0x2,
  kOptPartsOfSpeech = 0x4,
  kOptNamedFile = 0x10,
  kOptRawTags = 0x20,
  kOptOffsets = 0x40,
  kOptAddTerm = 0x80,
  kOptAddTag = 0x100,
  kOptAddParent = 0x200,
  kOptNounGroupMax = 0x400,
  kOptNounGroupSub = 0x800,
  kOptNounGroupStd = 0x1000,
  kOptStemming = 0x2000,
  kOptTagging = 0x4000,
  kOptPosFilterNoTagging = 0x10000,
  kOptMultiTerms = 0x20000,
  kOptStatusStored = 0x40000,
  kOptSentences = 0x80000,
  kOptParagraphs = 0x100000,
  kOptVerbose = 0x200000,
  kOptBuildIndex = 0x400000,
  kOptForceIndex = 0x800000,
};

struct engine_option_record {
  option_list entities;
  option_list pos;
  option_list attributes;
  uint32_t flags;
  double documents;
  double terms;
  double host_count;
  char language[32];
  uint32_t language_length;
  char encoding[16];
  uint32_t encoding_length;
  char engine_name[12];
  uint32_t engine_name_length;
  uint32_t engine_kind;
  void* parser_table;
  int32_t session_encoding_id;
  int32_t utf8_id;
  void* transcoder_factory;
  void* to_utf8;
  void* from_utf8;
  char* index_path;
  char* index_name;
  uint32_t multiterm_length;
  const char* multiterm_text;
  uint32_t liti_list_size;
  char* liti_list_text;
};

// The named options (CONFIG= data set) in memory; zero-filled before use.
struct parser_options_record {
  qel::ds_handle* data_set;
  char namedfile;
  char language[32];
  char encoding[16];
  char plugin[12];
  char stemming;
  char tagging;
  char ng[3];
  char attributes;
  char* attr_list;
  int32_t attr_list_length;
  char pos;
  char* pos_list;
  int32_t pos_list_length;
  char entities;
  char* ent_list;
  int32_t ent_list_length;
  char* multiterm;
  int32_t multiterm_length;
  char* liti_list;
  int32_t liti_list_length;
  char debug;
  // The IGNORE= list of the run, so that the scoring functions leave out the
  // forms the run left out: its entries lowercased, one per line. Read from
  // and written to the variable "ignore" when the table has it.
  char* ignore_list;
  int32_t ignore_list_length;
  int32_t ignore_var;     // the variable "ignore" of a table read, or 0
  uint32_t ignore_width;  // its width
};

constexpr uint32_t kRcOptionsNoMemory = 0x80000803;

// Zeroes the record and sets the defaults: language "english", encoding
// "cp_1252", engine "Morvanta", entity list 'N', part-of-speech and
// attribute lists 'Y', flags 0x4, engine kind 3.
void engine_option_record_init(engine_option_record* rec);

// Fills the option record from the named options (issues message 201 of
// catalog 842). Returns 0, or 0x80000803 when the host pool has no block
// for a list (the record is then partly filled).
uint32_t engine_option_record_fill(const parser_options_record* named, engine_option_record* rec);

// Copies the options of the run back into the named-options record (list
// texts as new host-pool copies). Returns 0 or 0x80000803.
uint32_t termsift_finish(parser_options_record* named, const engine_option_record* rec);

// Free the text and pair buffers of one list and set count and size to 0.
// Return 0.
uint32_t option_list_reset_entities(engine_option_record* rec);
uint32_t option_list_reset_pos(engine_option_record* rec);
uint32_t option_list_reset_attributes(engine_option_record* rec);

// Builds a list from a text of names separated by blanks (words up to the
// last non-blank; two blanks in a row give an empty word). Returns 0 or
// 0x80000803.
uint32_t option_list_build(option_list* list, const char* text, uint32_t length);
