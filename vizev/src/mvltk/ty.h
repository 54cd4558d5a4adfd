// Grammars with named callbacks: the grammar builder (`ty_builder`), the
// canonical LR(1) tables (`ty_lri`), the grammar handle (`ty`) and the
// parser run with its per-caller context (`ty_context`).
//
// A grammar text ("#ROOT ::= expr\nexpr ::= NUMBER {number}\n...") over a
// compiled lexer becomes a `ty`; callbacks are plain functions bound to the
// rules' callback names afterwards (map_callback_to_name_ty_lri,
// bind_callbacks_ty). Every reduction calls its rule's callback, whose
// result becomes the value of the rule's head; a rule without a callback
// name passes its first item's value on.
//
// Conflicts are resolved, never reported: shift before reduce, and the rule
// defined first among reduces.
//
// References: constructors, builders and readers return a record holding
// one reference (count 1) for the caller; holders add one (ref_ functions,
// owner 0); a free_ with another owner does nothing, at a count of 2 or more
// decrements, otherwise frees.
//
// Thread safety: a built or read `ty` is read-only and may be shared; each
// concurrent caller needs its own `ty_context`. The abort state of a run
// lives in the context of that run, so callbacks on different threads
// cannot see each other's aborts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct tlex;
struct tlex_token;
struct tlex_state_holder;
struct alph_o;
struct d_string;
struct FSOBJECT;
struct regex_context;
struct ty_lri;

inline constexpr uint32_t TY_TYPE = 5297464;
inline constexpr uint32_t TY_LRI_TYPE = 62475473;
inline constexpr uint32_t TY_VERSION = 1;
inline constexpr uint32_t TY_LRI_VERSION = 1;
inline constexpr uint32_t TY_ACCEPT_STATE = 5;

// Rule callback: (user data, one argument per body symbol, tables) -> value.
// A terminal's argument is a tlex_token*; a nonterminal's is its value.
using ty_callback = void* (*)(void* user_data, void** args, ty_lri* lri);
// Acceptance callback: args[0] is the value of the root symbol.
using ty_accept_callback = void (*)(void* user_data, void** args);

struct ty_rule {
  uint32_t head;
  std::vector<uint32_t> body;
  std::string callback_name;
  ty_callback callback;
  int32_t pass_through;
};

struct ty_builder {
  int32_t refcount;
  int32_t owner;
  tlex* lexer;
  alph_o* symbols;
  uint32_t nb_symbols;
  std::vector<uint8_t> terminal;  // by symbol id
  uint32_t end_id;
  uint32_t root_id;
  std::vector<ty_rule> rules;
  ty_accept_callback accept;
  // LR construction results (filled by build_lr_tables_ty_builder).
  std::vector<std::vector<uint32_t>> items;    // per state: (rule, dot, lookahead) triples
  std::vector<std::vector<uint32_t>> shifts;   // (terminal, target) pairs
  std::vector<std::vector<uint32_t>> gotos;    // (nonterminal, target) pairs
  std::vector<std::vector<uint32_t>> reduces;  // (lookahead, rule) pairs
  std::vector<uint8_t> accepting;
};

ty_builder* new_ty_builder();
void reset_ty_builder(ty_builder* builder);
void free_ty_builder(ty_builder* builder, int32_t owner);
void set_lexer_ty_builder(ty_builder* builder, tlex* lexer);
void set_root_ty_builder(ty_builder* builder, const char* name);
void set_rule_head_ty_builder(ty_builder* builder, uint32_t rule, const char* name);
void set_rule_symbol_ty_builder(ty_builder* builder, uint32_t rule, uint32_t position,
                                const char* name);
void set_rule_callback_ty_builder(ty_builder* builder, uint32_t rule, ty_callback function,
                                  const char* name);
void set_rule_callback_name_ty_builder(ty_builder* builder, uint32_t rule, const char* name);
void set_accept_callback_ty_builder(ty_builder* builder, ty_accept_callback function);
// Appends a rule head -> terms (in order), with an optional callback name.
void add_rule_ty_builder(ty_builder* builder, const char* head,
                         const std::vector<std::string>& terms, const char* callback);
// Builds the tables and releases the builder. Null when the builder has no
// rule.
ty_lri* build_ty_lri(ty_builder* builder);
void build_lr_tables_ty_builder(ty_builder* builder);
ty_lri* make_ty_lri(ty_builder* builder);
void print_ty_builder(FILE* stream, const ty_builder* builder);
void print_state_ty_builder(FILE* stream, const ty_builder* builder, uint32_t state);
void print_transitions_ty_builder(FILE* stream, const ty_builder* builder, uint32_t state);
// print_ty_builder through the diagnostic route (p_diag).
void display_ty_builder(const ty_builder* builder);
// Turns on, for the whole process, the listing of every state of a table
// construction (print_state_ty_builder, then print_transitions_ty_builder)
// through the diagnostic route. Off at start.
void set_lr_debug_ty();
// Hands what print writes to a stream to the diagnostic route (p_diag):
// the engine's way of showing a listing to a person.
void to_diag(const std::function<void(FILE*)>& print);

// ---- tables ----

struct ty_lri {
  int32_t refcount;
  int32_t owner;
  tlex* lexer;
  uint32_t nb_symbols;
  alph_o* symbols;  // normally null: the names live in the lexer's alphabet
  uint32_t end_id;
  uint32_t root_id;
  uint32_t nb_rules;
  std::vector<uint32_t> body_length;
  std::vector<uint32_t> head;
  std::vector<std::string> callback_names;
  std::vector<ty_callback> callbacks;
  std::vector<uint8_t> pass_through;
  uint32_t nb_callbacks;
  ty_accept_callback accept;
  FSOBJECT* table;  // two bands: (symbol, action) -> target; MUL_L4
  // Filled when the tables are made or read: per state a row of
  // (symbol, action << 32 | target) for the first transition of each
  // symbol, sorted by symbol; memory follows the transitions.
  uint32_t nb_states;
  std::vector<uint32_t> row_start;  // nb_states + 1 entries
  std::vector<uint32_t> row_symbol;
  std::vector<uint64_t> row_cell;
  std::vector<uint8_t> accepting;
};

// The first transition of state for symbol as action << 32 | target, or
// MV_NONE << 32 when there is none.
uint64_t action_ty_lri(const ty_lri* lri, uint32_t state, uint32_t symbol);

void free_ty_lri(ty_lri* lri, int32_t owner);
ty_lri* ref_ty_lri(ty_lri* lri);
// Binds function to every rule named `name`. Raises code 0 "Unable to map
// callback \"%s\" to any known name.\n" when no rule has it.
void map_callback_to_name_ty_lri(ty_lri* lri, const char* name, ty_callback function);
void set_callback_data_ty(ty_lri* lri, ty_accept_callback function);
ty_callback rule_callback_ty_lri(const ty_lri* lri, uint32_t rule, int32_t* pass_through);
ty_accept_callback accept_callback_ty_lri(const ty_lri* lri);
uint32_t text_token_id_ty_lri(const ty_lri* lri);
// Fills the action rows from the table automaton. Returns 1, or 0
// when the automaton is not a sound two-band table for the rules.
int index_table_ty_lri(ty_lri* lri);
// Structural check of a built or read table (ids, rules, targets).
int verify_ty_lri(const ty_lri* lri);

// ---- handle ----

struct ty {
  int32_t refcount;
  int32_t owner;
  ty_lri* lri;
  // Hooks of the grammar's user data: a new one for a run, and one made
  // ready for another run. Null when the grammar has none.
  void* (*new_user_data)(ty* grammar) = nullptr;
  void (*reset_user_data)(ty* grammar, void* data) = nullptr;
};

ty* new_ty();
void set_user_data_hooks_ty(ty* grammar, void* (*new_data)(ty*), void (*reset_data)(ty*, void*));
// The hooks' results: a new user data (null without a hook); a reset (no
// effect without a hook).
void* new_user_data_ty(ty* grammar);
void reset_user_data_ty(ty* grammar, void* data);
// Builds the tables of a builder (which it releases) into a new handle, or
// null when the builder has no rule.
ty* ty_of_builder_ltk(ty_builder* builder);
void free_ty(ty* grammar, int32_t owner);
ty* ref_ty(ty* grammar);
// Binds count (name, function) pairs by name; raises code 0 "Unable to bind
// function: \"%s\"\n" for a rule whose name is not listed and "Could not
// bind function: \"%s\"\n" for an entry no rule used.
void bind_callbacks_ty(ty* grammar, uint32_t count, const char* const* names,
                       const ty_callback* functions);
void add_callback_to_list(std::vector<std::string>* names, std::vector<ty_callback>* functions,
                          uint32_t index, const char* name, ty_callback function);
// 1, or 0 after raising "Unable to assign the acceptance callback to ty."
int set_accept_callback_ty(ty* grammar, ty_accept_callback function);

// ---- runs ----

struct ty_context {
  int32_t refcount;
  int32_t owner;
  tlex_state_holder* holder;
  // parse stack: alternating states and symbols
  std::vector<uint32_t> stack_symbol;
  std::vector<tlex_token*> stack_token;
  std::vector<void*> stack_value;
  std::vector<tlex_token*> tokens;  // token records; the first `tokens_used` are in use
  size_t tokens_used;
  tlex_token* scan;  // the lookahead token of a run, made by the first run
  std::vector<void*> args;
  d_string* message;
  int32_t error_kind;  // 0 none, 1 lexer error, 2 grammar error
  int32_t abort_flag;
  int32_t running;  // 1 while a run uses this context
  d_string* abort_message;
};

ty_context* new_ty_context();
void free_ty_context(ty_context* context, int32_t owner);
// 1 accepted, 0 not (the context then holds the error kind and message).
int parse_str_ty(void* user_data, const char* text, const ty* grammar, ty_context* context);
int parse_str_ty_lri(void* user_data, const char* text, const ty_lri* lri, ty_context* context);
// 1 when the last run failed: the error text goes to out.
int error_text_ty_context(d_string* out, const ty_context* context);
const char* error_message_ty_context(const ty_context* context);
int32_t error_kind_ty_context(const ty_context* context);
// For callbacks: stops the run of the calling thread after the callback
// returns, with the message as grammar error.
void abort_parse_ty(const char* message);

// ---- grammar texts ----

// Null when the text does not parse (the error is in the context's parse
// context).
ty* ty_from_grammar_text(const char* text, tlex* lexer, regex_context* context);
ty* ty_from_grammar_file(const char* path, tlex* lexer, regex_context* context);
// Reads the plain "head:body body" form. Null when the file cannot be
// opened or holds no rule.
ty_lri* ty_lri_from_grammar_file(const char* path);

// ---- files ----

int write_ty_lri(FILE* stream, ty_lri* lri);
ty_lri* read_ty_lri(FILE* stream);
ty_lri* load_ty_lri(const char* path);
int write_ty(FILE* stream, ty* grammar);
ty* read_ty(FILE* stream);
ty* load_ty(const char* path);
// Writes leading word 1, the type code and the object's stream to a new
// file under a temporary name, then renames it over path. Returns 1, or 0
// after raising code 0 when a write, the flush, the close or the rename
// failed (nothing is left at path then).
int save_object_ltk(const char* path, uint32_t type, int (*write)(FILE*, void*), void* object);
