// The text front: one document in, its terms out.
//
// The TERMSIFT run and the scoring functions drive the engine's linguistic
// objects (sentence tokenizer, part-of-speech tagger, morphological
// dictionary, case mapping) through one parser_table per step:
//
//   parser_table t{};                         // zero-filled
//   t.sentence_tokenizer_path = ...;          // textfront_resource_name
//   t.tagger_path = ...; t.dictionary_path = ...; t.case_mapping_path = ...;
//   t.option_record = &options;
//   textfront_engine_setup(&t, &options);     // 0, 1 or 0x80000803
//   term_record* terms = t.parse_stemmed_tagged(text, length, "english", "utf-8", flags);
//   ... t.free_terms(terms);
//   t.terminate(0);                           // frees every engine object
//
// Term records and their texts are host-pool blocks (flags 0x2002); a list
// is released with textfront_free_terms. The engine objects live in module
// globals between set-up and terminate.
//
// Resource files (textfront_resource_name): an environment value MV_<NAME>
// first, then the statement's option (file reference or quoted path), each
// taken as given when it names a readable file, else looked up by its plain
// file name in the resource folder; without a usable candidate the
// language's default file in the resource folder. The resource folder is
// QELROOT + "/lexmo/qelmisc". English defaults: "en.utf8.stkzo",
// "en.utf8.std.htagger", "en.utf8.AnaInfTagFas.mdic", "en-liti-ne.li",
// "en.utf8.tkzo", "vix.config", "case_mapping.bin".
//
// Thread-safety: not reentrant. The globals make the front serve one step
// at a time in one thread.
#pragma once

#include <cstdint>

struct cjkseg_context;
struct engine_option_record;
namespace qel {
struct statement_record;
}

// One parsed term. The callbacks fill the first three text pairs in UTF-8;
// the term store later moves them into the second copies.
struct term_record {
  char* role;           // part-of-speech role or entity type; null when none
  int32_t role_length;  // -1: a term without role (callbacks that do not tag)
  char* term;
  int32_t term_length;  // negative: error record (other parser tables only)
  char* parent;         // lemma, or the compound's parts joined by '#'
  int32_t parent_length;
  char* role2;
  int32_t role2_length;
  char* term2;
  int32_t term2_length;
  char* parent2;
  int32_t parent2_length;
  int32_t token_type;  // 1 Alpha, 2 Num, 4 Punct, 8 Entity, 16 Abbr, 32 Mixed
  int32_t offset;      // byte offset of the term in the parsed text
  int32_t sentence;    // first sentence 1; 0 unless sentences are numbered
  term_record* next;
};

struct parser_table;

// (text, length, language, encoding, option flags) -> term list or null.
// text is UTF-8 and NUL-terminated; language and encoding NUL-terminated.
using textfront_parse_fn = term_record* (*)(const char* text, int32_t length, const char* language,
                                            const char* encoding, uint32_t flags);
// The same over the entity rule list (the table in place of the flags).
using textfront_list_parse_fn = term_record* (*)(const char* text, int32_t length,
                                                 const char* language, const char* encoding,
                                                 parser_table* table);
using textfront_cjk_noun_fn = term_record* (*)(const char* text, int32_t length,
                                               const char* language, const char* encoding);
// Role map: sets term->role and term->role_length from the tag. On entry
// the role length holds the tag's length. Returns 0, or 0x80000803 when the
// role text cannot be allocated (the term then has no role, length -1).
using pos_map_callback = uint32_t (*)(uint32_t flags, term_record* term, const char* tag);
using textfront_free_fn = uint32_t (*)(term_record* list);
using textfront_table_fn = uint32_t (*)(parser_table* table);
using textfront_terminate_fn = uint32_t (*)(uint32_t failure);
using textfront_concept_parse_fn = term_record* (*)(const char* text, int32_t length);

// One entry of the entity rule list.
struct liti_list_node {
  void* rules;  // the loaded rule object (filled by the entity set-up)
  char* path;   // host-pool text of its length + 1 bytes
  liti_list_node* next;
};

// The slot record through which a run drives the front; zero-filled by the
// procedure, paths filled by it, callbacks filled by the set-ups. Every
// slot is pointer-sized, in this order.
struct parser_table {
  void* plugin;                                  // 1 never filled here
  void* initialise;                              // 2 other parser tables only
  textfront_parse_fn parse_stemmed_tagged;       // 3 stemming and (tagging or selection)
  textfront_parse_fn parse_stemmed;              // 4 stemming only
  textfront_parse_fn parse_tagged;               // 5 tagging or selection only
  textfront_parse_fn parse_plain;                // 6 neither
  textfront_cjk_noun_fn cjk_noun_groups;         // 7
  textfront_parse_fn entities;                   // 8
  textfront_list_parse_fn entities_list;         // 9
  textfront_list_parse_fn cjk_noun_groups_list;  // 10
  pos_map_callback role_map;                     // 11
  textfront_free_fn free_terms;                  // 12
  void* free_noun_groups;                        // 13 other parser tables only
  void* secondary_parse;                         // 14
  textfront_table_fn secondary_setup;            // 15
  textfront_table_fn secondary_free;             // 16
  void* reserved17;                              // 17
  textfront_table_fn entity_free;                // 18
  textfront_terminate_fn terminate;              // 19
  void* reserved20;                              // 20
  void* tagger;                                  // 21 the loaded htagger
  void* tokenizer_set;                           // 22 the loaded CJK tokenizer set
  const char* sentence_tokenizer_path;           // 23 STKZO=
  const char* tagger_path;                       // 24 TAGGER=
  void* reserved25;                              // 25
  const char* multiterm_path;                    // 26 MULTITERM=
  const char* dictionary_path;                   // 27 DIC_NAME=
  const char* concept_path;                      // 28
  const char* liti_path;                         // 29 LITI=
  const char* index_tokenizer_path;              // 30 TOKENIZER=
  const char* index_config_path;                 // 31 INDEXCFG=
  const char* case_mapping_path;                 // 32 CASEMAPPING=
  liti_list_node* liti_list;                     // 33 LITILIST=
  engine_option_record* option_record;           // 34
  void* run_record;                              // 35
};
static_assert(sizeof(parser_table) == 35 * sizeof(void*),
              "parser_table has 35 pointer-sized slots");

// Result codes of the set-ups.
constexpr uint32_t kTextfrontNoEngine = 1;            // neither tagger nor tokenizer set
constexpr uint32_t kTextfrontNoMemory = 0x80000803u;  // also: case mapping not loadable

// ---- set-up and teardown

// Loads the language's resources into the module globals and fills the
// table's slots. Returns 0; 1 when neither a tagger nor a tokenizer set
// loaded (no slot filled); 0x80000803 when the case mapping cannot be
// loaded or a buffer cannot be allocated. Everything loaded so far stays in
// the globals; textfront_terminate releases it.
// REQUIRES: the module is bound to a host; no other step is set up.
uint32_t textfront_engine_setup(parser_table* table, engine_option_record* options);
// Loads the host extension "hqeaa" and fills the role table of the language.
// Returns 0.
uint32_t textfront_load_hqeaa(const char* language);
// Frees every engine object and nulls the globals; `failure` 0 means the
// step succeeded (a BUILDINDEX step then writes its index). Returns 0, or 1
// when the index could not be written. Safe to call when nothing is set up.
uint32_t textfront_terminate(uint32_t failure);

// ---- parse callbacks (one per language group and option combination)

term_record* textfront_parse_doc(const char* text, int32_t length, const char* language,
                                 const char* encoding, uint32_t flags);
// Receives the records of a document parse in pieces (textfront_parse_doc_pieces):
// `take` owns each piece and gives it back with textfront_free_terms;
// false from it ends the parse.
struct textfront_piece_sink {
  bool (*take)(void* context, term_record* piece);
  void* context;
  int64_t piece_records;
};
// The parse of textfront_parse_doc, the same records in the same order,
// handed to the sink whenever a sentence begins with at least
// sink->piece_records records in the list, so that a long document holds
// only a piece at a time. Returns the last piece (null when it is empty, the
// parse fails or take refused a piece). Not reentrant.
term_record* textfront_parse_doc_pieces(const char* text, int32_t length, uint32_t flags,
                                        const textfront_piece_sink* sink);
term_record* textfront_parse_plain(const char* text, int32_t length, const char* language,
                                   const char* encoding, uint32_t flags);
term_record* textfront_parse_tagged(const char* text, int32_t length, const char* language,
                                    const char* encoding, uint32_t flags);
term_record* textfront_parse_stemmed(const char* text, int32_t length, const char* language,
                                     const char* encoding, uint32_t flags);
term_record* textfront_parse_cjk(const char* text, int32_t length, const char* language,
                                 const char* encoding, uint32_t flags);
term_record* textfront_parse_korean_arabic(const char* text, int32_t length, const char* language,
                                           const char* encoding, uint32_t flags);
// Releases every text of every record and the records. Returns 0.
uint32_t textfront_free_terms(term_record* list);

// ---- entity, noun-group and concept callbacks

// Returns 0, or -1 when a rule file cannot be loaded (message 966 of
// catalog 710, status text set, flag 0x40000 set in the option record).
int32_t textfront_liti_setup(parser_table* table);
term_record* textfront_entities(const char* text, int32_t length, const char* language,
                                const char* encoding, uint32_t flags);
term_record* textfront_entities_list(const char* text, int32_t length, const char* language,
                                     const char* encoding, parser_table* table);
term_record* textfront_cjk_noun_groups(const char* text, int32_t length, const char* language,
                                       const char* encoding);
term_record* textfront_cjk_noun_groups_list(const char* text, int32_t length, const char* language,
                                            const char* encoding, parser_table* table);
uint32_t textfront_liti_free(parser_table* table);
uint32_t textfront_concept_setup(parser_table* table);
uint32_t textfront_concept_free(parser_table* table);
term_record* textfront_parse_concepts(const char* text, int32_t length);

// ---- role maps

uint32_t pos_map_german(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_spanish(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_french(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_portuguese(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_italian(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_dutch(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_swedish(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_polish(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_chinese(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_japanese(uint32_t flags, term_record* term, const char* tag);
// Through the role table that textfront_load_hqeaa filled.
uint32_t pos_map_lookup(uint32_t flags, term_record* term, const char* tag);
uint32_t pos_map_table_alt(uint32_t flags, term_record* term, const char* tag);

// ---- the built-in CJK parser (engine kind 2)

// Segments one document with the built-in parser: Chinese, Japanese and
// Korean with the dictionaries "dict_zh", "dict_zt", "dict_jp", "dict_kr"
// of the resource folder, after converting the text from its encoding
// (named as the host's transcoders or iconv name it: "shift-jis",
// "euc-kr", "utf-8", ...) to UTF-8; other languages with the simple word
// scanner on the bytes as given (mode and state_table: 15 entries, first
// set to -1 before the first call). Terms carry their UTF-8 text in the
// second text pair, token type and position. Null when the document gives
// none; a failure is reported with its message of catalog 842 (124 when
// the set-up failed or the encoding is unknown, 138 when the text does not
// convert; 126 after the dictionary's own message when it does not load).
// The language name is lower-cased in place.
term_record* textfront_cjkseg_segment(const char* text, int32_t length, char* language,
                                      const char* encoding, int32_t mode, int32_t* state_table);
// Warns (message 321) when the session encoding cannot hold the terms of
// the context's language: UTF-8 always can, otherwise only an encoding of
// that language; a context without a CJK language writes the log line
// "Language name is not available!".
void cjkseg_check_encoding(const cjkseg_context* context);

// ---- HTML test and document indexing

// Nonzero when "<html" or "<!DOCTYPE HTML" (any letter case) occurs in the
// first min(length, 512) bytes. REQUIRES: length >= 1.
int textfront_is_html(const char* text, int32_t length);
// Adds one document to the step's index builder (a no-op without one).
// Returns 0, or nonzero when the builder refused it (after the engine error
// was raised): the step then fails.
uint32_t textfront_index_document(char* text, int32_t length, int64_t document_number);

// The languages of the parser options, in the order they are matched.
extern const char* const kTextfrontLanguages[16];

// ---- token types

// The session encoding (the host's name, length bytes) of the texts that
// token_type_code and token_type_label read from then on: ISO 8859-1 and
// Windows-1252 texts are read by byte, any other as UTF-8. Not reentrant.
void textfront_session_encoding(const char* name, uint32_t length);
int32_t token_type_code(const char* text, int32_t length);
// Writes the 8-character label of the text at output + 8. Returns 0.
uint32_t token_type_label(const char* text, int32_t length, char* output);
// Writes the 8-character label of `code` at output + 8. Returns 0.
uint32_t termsift_token_type_name(int32_t code, char* output, const char* text);
int32_t japanese_tag_type(const char* tag, int32_t length);
int32_t chinese_tag_type(const char* tag);

// ---- language resource files and the search path

// Option slots of the resources.
enum textfront_resource_slot : uint16_t {
  kResSentenceTokenizer = 30,
  kResTagger = 32,
  kResCompounds = 34,
  kResDictionary = 36,
  kResLiti = 40,
  kResLitiList = 42,
  kResIndexConfig = 48,
  kResIndexTokenizer = 50,
  kResCaseMapping = 52,
};

// The path of one resource (host-pool text, NUL-terminated, release with
// textfront_free_name), or null with *rc set (message 103 or 105 of
// catalog 842 issued). `statement` may be null.
char* textfront_resource_name(const engine_option_record* options,
                              const qel::statement_record* statement, uint16_t slot,
                              const char* environment_name, uint32_t* rc);
void textfront_free_name(char* name);
// Name t's resource paths with textfront_resource_name, in this order,
// reporting each one's code to the host; a path that cannot be named is null.
// The parser's: sentence tokenizer, tagger, dictionary (MV_STKZO, MV_TAGGER,
// MV_DIC_NAME). The index's: tokenizer, configuration, case mapping
// (MV_TOKENIZER, MV_INDEXCFG, MV_CASEMAPPING).
void textfront_parser_resource_names(const engine_option_record* options,
                                     const qel::statement_record* statement, parser_table& t);
void textfront_index_resource_names(const engine_option_record* options,
                                    const qel::statement_record* statement, parser_table& t);
// The entity rule files, last given first; null with *rc set on failure
// (0x80000803 when out of memory). Release with textfront_free_litilist.
liti_list_node* textfront_litilist_name(const engine_option_record* options,
                                        const qel::statement_record* statement, uint16_t slot,
                                        const char* environment_name, uint32_t* rc);
void textfront_free_litilist(liti_list_node* list);
// The resource folder in front of / back out of the process search path.
uint32_t textfront_path_prepend(const engine_option_record* options);
uint32_t textfront_path_restore(const engine_option_record* options);
