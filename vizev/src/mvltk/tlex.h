// Compiled lexers: the lexer builder, the compiled lexer `tlex`, the lexer
// run and the environment of a batch of compilations (`regex_context`).
//
// A `tlex` is a set of numbered lexer states, each a deterministic byte
// automaton (AT_DIR_13) whose final states name an action: the next lexer
// state, a token id (an id of the lexer's token-name alphabet) and an output
// text. The run takes the longest match in the current state; tokens named
// "__ignore" are skipped. Lexers are built by program (`tlex_builder`) or
// from a lexer rule text such as `[0,/[0-9]+/,"NUMBER",0]`
// (tlex_from_lexer_text).
//
// References: build_tlex and the readers return a lexer holding one
// reference (count 1) for the caller; a holder adds one (ref_tlex, owner
// 0); a release with another owner does nothing, a count of 2 or more is
// decremented, otherwise the record is freed. Other records (builder,
// token, context, options) are created with count 0 and freed by their
// single holder.
//
// Thread safety: a built `tlex` is read-only and may be shared; a
// `tlex_token` (the run's cursor), a builder and a `regex_context` belong to
// one thread at a time. Building a grammar over a lexer adds the grammar's
// names to the lexer's alphabet: build grammars before sharing the lexer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct FSOBJECT;
struct AT_DIR_13;
struct alph_o;
struct d_string;
struct ty;
struct ty_context;
struct treg_tree_o;
struct fpat;

inline constexpr uint32_t TLEX_TYPE = 23897438;
inline constexpr uint32_t TLEX_VERSION = 1;

// ---- options and context of regular-expression compilation ----

struct regex_options {
  int32_t refcount;
  int32_t owner;
  int32_t option;          // non-zero: anchors are ignored
  int32_t printable_only;  // restricts negated sets to `table`
  uint8_t* table;          // 256 accepted bytes, or null
  // Folder from which "(?$name)" may include automaton files; empty: file
  // inclusion is refused.
  std::string include_dir;
};

regex_options* new_regex_options();
void free_regex_options(regex_options* options, int32_t owner);
void set_option_regex_options(regex_options* options, int32_t value);
int32_t get_option_regex_options(const regex_options* options);
void set_printable_regex_options(regex_options* options, int32_t flag);
// Sets the folder of included automaton files (null or "" refuses them).
void set_include_dir_regex_options(regex_options* options, const char* dir);

struct regex_job {
  int32_t refcount;
  int32_t owner;
  int32_t text_set;
  d_string* text;
  treg_tree_o* tree;
  int32_t determinized;
  FSOBJECT* fso;  // the compiled automaton (one reference), or null
  fpat* matcher;  // not used by this library; always null here
};

regex_job* new_regex_job();
void clear_regex_job(regex_job* job);
void set_regex_job_text(regex_job* job, const char* text);
void free_regex_job(regex_job* job, int32_t owner);

struct regex_context {
  int32_t refcount;
  int32_t owner;
  std::vector<regex_job*> jobs;
  std::vector<uint8_t> in_use;
  ty* grammar;                // the dialect's grammar, built on first use
  ty_context* parse_context;  // used for every parse through this context
};

regex_context* new_regex_context();
void free_regex_context(regex_context* context, int32_t owner);
// The dialect's grammar (built on first use; owned by the context). Null
// when it cannot be built.
ty* regex_grammar_regex_context(regex_context* context);
regex_job* get_regex_job(regex_context* context);
void release_regex_job(regex_context* context, regex_job* job);
// No cache of compiled patterns is kept: always null.
FSOBJECT* find_compiled_regex(const char* key, const char* text, const regex_options* options);

// ---- the builder ----

struct tlex_builder {
  int32_t refcount;
  int32_t owner;
  alph_o* names;  // token-name alphabet ("__DEFAULT" 0, "__text" 1, ...)
  uint32_t text_id;
  uint32_t ignore_id;
  int32_t type_ids_given;
  std::vector<int32_t> type_ids;  // by token id
  std::unordered_map<std::string, uint32_t> action_of;
  std::vector<uint32_t> act_next;  // by action id; entry 0 unused
  std::vector<uint32_t> act_token;
  std::vector<uint32_t> act_output;
  std::unordered_map<std::string, uint32_t> output_of;
  std::vector<std::string> outputs;  // entry 0: no output
  std::vector<FSOBJECT*> states;     // AT_L13 objects (kind 24)
};

tlex_builder* new_tlex_builder();
void free_tlex_builder(tlex_builder* builder, int32_t owner);
void set_token_id_tlex_builder(tlex_builder* builder, const char* name, int32_t type_id);
// Adds lexer state `id` (ids come in order 0, 1, ...). Raises code 0
// "TLEX_BUILDER_STATE already exists (id = %u)\n" or "Unknown state type
// (%u)\n" and returns 0; 1 on success.
int set_state_tlex_builder(tlex_builder* builder, uint32_t id, uint32_t type);
// Returns 1, or 0 after the automaton layer raised (conflicting path).
int add_text_rule_tlex_builder(tlex_builder* builder, uint32_t state, const char* text,
                               uint32_t next_state, const char* token, const char* output);
int add_charset_rule_tlex_builder(tlex_builder* builder, uint32_t state, const char* class_text,
                                  uint32_t next_state, const char* token, uint8_t table[256]);
// Compiles the expression with the dialect of regex_to_fsobject. Returns 1,
// or 0 after raising code 0 "Failed to parse regular expression: %s\n" when
// it does not compile.
int add_regex_rule_tlex_builder(tlex_builder* builder, uint32_t state, const char* expression,
                                uint32_t next_state, const char* token, const char* output,
                                regex_context* context);
// Adds a one-band byte automaton (AT_L13 object, final states of any type)
// as a rule, exactly as a compiled regular expression is added. The
// automaton is consumed (released). Returns 1, or 0 on failure.
int add_fso_rule_tlex_builder(tlex_builder* builder, uint32_t state, FSOBJECT* automaton,
                              uint32_t next_state, const char* token, const char* output);

// ---- the compiled lexer ----

struct tlex_state_automaton {
  int32_t refcount;
  int32_t owner;
  FSOBJECT* fso;  // kind AT_DIR_13
};

// Marks a live lexer record. It sits where an alphabet record keeps its
// kind tag, so an object shared through a stream's cookies is never taken
// for the other kind.
inline constexpr uint32_t TLEX_MAGIC = 0x544c4558u;

struct tlex {
  int32_t refcount;
  int32_t owner;
  uint32_t magic;  // TLEX_MAGIC while the record is live
  alph_o* names;
  int32_t type_ids_given;
  std::vector<int32_t> type_ids;
  uint32_t text_id;
  uint32_t ignore_id;
  std::vector<tlex_state_automaton*> states;
  uint32_t nb_actions;  // action ids + 1
  std::vector<uint32_t> act_next;
  std::vector<uint32_t> act_token;
  std::vector<uint32_t> act_output;
  std::vector<uint32_t> output_offsets;
  std::vector<char> text_area;
  // Token names by id, filled when the lexer is built or read.
  std::vector<std::string> token_names;
};

// Fills names with the texts of the alphabet's ids (a string alphabet of
// the hash-table kind); entries without a text stay empty.
void names_of_alphabet_ltk(alph_o* alphabet, std::vector<std::string>* names);

// Builds the lexer; the builder stays usable. Null after raising when a
// state cannot be packed.
tlex* build_tlex(tlex_builder* builder);
void free_tlex(tlex* lexer, int32_t owner);
// Adds one reference (when the owner is 0) and returns the lexer.
tlex* ref_tlex(tlex* lexer);
FSOBJECT* state_automaton_tlex(const tlex* lexer, uint32_t state);
// Token id of a name, or 100000000.
uint32_t find_token_tlex(const tlex* lexer, const char* name);
// The name of a token id into out (empty when unknown).
void token_name_tlex(const tlex* lexer, uint32_t id, d_string* out);
// Structural check of a built or read lexer (ids, actions, outputs within
// their tables). Returns 1 when sound.
int verify_tlex(const tlex* lexer);

// ---- the run ----

struct tlex_token {
  int32_t refcount;
  int32_t owner;
  uint32_t token_id;
  int32_t type_id;
  int32_t start;
  int32_t end;  // inclusive
  int32_t length;
  d_string* matched;
  int32_t work;
  d_string* output;
  const char* text;
  const char* pos;
  int32_t offset;
  int32_t lexer_state;
  int32_t work2;
};

struct tlex_state {
  int32_t refcount;
  int32_t owner;
  d_string* buffer;
};
struct tlex_state_holder {
  int32_t refcount;
  int32_t owner;
  tlex_state* state;
};

tlex_token* new_tlex_token();
void free_tlex_token(tlex_token* token, int32_t owner);
// Copies ids, offsets, length, texts and work integers (not the cursor).
void copy_tlex_token(tlex_token* to, const tlex_token* from);
tlex_state_holder* new_tlex_state_holder();
void free_tlex_state_holder(tlex_state_holder* holder, int32_t owner);

// Starts on a zero-terminated text and reads the first token. Returns 1
// when a token was produced.
int start_tlex_token(tlex_token* token, const char* text, const tlex* lexer,
                     tlex_state_holder* holder);
// Reads the next token: 1 when one was produced, 0 at the end of the text
// or where no rule of the current state matches (the byte under `pos` tells
// the two apart).
int next_tlex_token(tlex_token* token, const tlex* lexer, tlex_state_holder* holder);
const char* terminal_text_ty(const tlex_token* token);
const char* terminal_output_ty(const tlex_token* token);
// All fields of a token at once (any output pointer may be null).
void tlex_token_fields(const tlex_token* token, int32_t* start, int32_t* end, uint32_t* token_id,
                       const char** matched, const char** output, int32_t* lexer_state);
void print_tlex_token(FILE* stream, const tlex_token* token, const tlex* lexer);
// print_tlex_token through the diagnostic route (p_diag).
void display_tlex_token(const tlex_token* token, const tlex* lexer);

// ---- lexer rule texts ----

// Null when the text does not follow the format (the error is in the
// context's parse context) or a rule does not compile.
tlex* tlex_from_lexer_text(const char* text, regex_context* context);
tlex* tlex_from_lexer_file(const char* path, regex_context* context);

// Reads a whole file into out; 0 when it cannot be read or is empty.
int read_whole_file_ltk(const char* path, std::string* out);

// ---- files ----

int write_tlex(FILE* stream, tlex* lexer);
tlex* read_tlex(FILE* stream);
tlex* load_tlex(const char* path);
