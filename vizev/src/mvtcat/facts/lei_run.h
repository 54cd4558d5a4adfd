// The fact-extraction run: a caller's working context (lei_context), its
// options (lei_options) and the facts found (lei_result); extract_facts_lei
// analyses a text sentence by sentence (or as one sentence with the
// whole-text option), builds the items of each sentence, matches the
// semantic fact rules and keeps the facts that do not overlap; templates
// are expanded with a fact's arguments.
//
// A fact is an instance of a predicate of the semantic database with typed
// arguments; facts are numbered from 0 in the order found, arguments by
// their position in the predicate's signature. Token numbers count from the
// start of the text; byte offsets are into the text, last bytes inclusive.
//
// Thread safety: a context, an options record and a result serve one run
// at a time; the lei_data is only read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct alph_o;
struct concepts_context;
struct concepts_result;
struct d_string;
struct fact_candidates;
struct lei_data;
struct lei_rule_matches;
struct light_matches;
struct mdic_context;
struct nh_holder;
struct hntagger;
struct tagger_state;
struct tagging_context;
struct tei;
struct token_list;
struct token_list_context;
struct tokenizer_set;
struct tx_work_context;

struct lei_result_arg {
  int set = 0;
  uint32_t first_token = 0;
  uint32_t last_token = 0;
  uint32_t first_byte = 0;
  uint32_t last_byte = 0;
  std::string text;
};

struct lei_result_fact {
  uint32_t predicate = 0;
  uint32_t data_index = 0;
  uint32_t nb_args = 0;
  uint32_t first_token = 0;
  uint32_t last_token = 0;
  uint32_t first_byte = 0;
  uint32_t last_byte = 0;
  std::string text;
  std::vector<lei_result_arg> args;
};

struct lei_result {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t nb_facts = 0;
  std::vector<lei_result_fact> facts;  // entries from nb_facts on are spare
};

struct lei_options {
  int32_t refcount = 0;
  int32_t owner = 0;
  concepts_context* concepts_ctx = nullptr;
  int whole_text = 0;
  int anaphora = 0;
  lei_options* nested = nullptr;  // depth 0 only
  int default_args_enabled = 0;
  std::vector<std::pair<std::string, std::string>> default_args;  // concept -> value
  int keep_overlapping = 0;
};

struct lei_context {
  int32_t refcount = 0;
  int32_t owner = 0;
  tei* state = nullptr;
  lei_rule_matches* rule_matches = nullptr;
  fact_candidates* candidates = nullptr;
  mdic_context* mdic_ctx = nullptr;
  tagging_context* tagging = nullptr;
  tagger_state* tagger_st = nullptr;  // made at first use, for `tagger_of_state`
  const hntagger* tagger_of_state = nullptr;
  token_list_context* token_ctx = nullptr;
  token_list* tokens = nullptr;  // made at first use, for `tokens_settings`
  const tokenizer_set* tokens_settings = nullptr;
  tx_work_context* tx_work = nullptr;
  concepts_result* concepts_res = nullptr;  // made at first use
  nh_holder* history = nullptr;             // of the primary state
  light_matches* light = nullptr;           // light-concept matches of a sentence
  // The second run the named-human pass makes on a mention.
  lei_result* nested_result = nullptr;
  tei* nested_state = nullptr;
  lei_data* nested_data = nullptr;  // a shell of borrowed members
  // A state's composite alphabet kept between runs (one count), lent to
  // the next state bound to a data set.
  alph_o* spare_composite = nullptr;
};

// A new context; null when memory ran out. Release with
// free_lei_context(context, data, 0).
lei_context* new_lei_context();
// Owner first, then count; `data` is the data the context last ran with
// (its alphabet copies are given back). Null is allowed.
void free_lei_context(lei_context* context, const lei_data* data, int32_t owner);

// The context's tagger state for the tagger, made at first use (again when
// the tagger changes). Null when memory ran out.
tagger_state* get_tagger_state_lei_context(lei_context* context, const hntagger* tagger);
// The context's token list for the light-tokenizer settings, made at first
// use (again when the settings change). Null when memory ran out.
token_list* get_token_list_lei_context(lei_context* context, const tokenizer_set* settings);

// Depth 0 also makes the nested options (depth 1) and the default-argument
// table. The concepts context is made with at most 10 matches and the
// restricted concepts "POSSIBLY_MISSING" and "NOUNPHRASE" (value 0).
lei_options* new_lei_options(int depth);
void free_lei_options(lei_options* options, int32_t owner);
// The whole-text option.
void set_lei_option(lei_options* options, int value);
void set_anaphora_lei_option(lei_options* options, int value);
void copy_lei_option(lei_options* target, const lei_options* source);
void add_default_arg_lei_options(lei_options* options, const char* concept_name, const char* value);
void clear_default_args_lei_options(lei_options* options);
// 0 when the table is disabled or the concept absent; else 1 and the value.
int get_default_arg_lei_options(d_string* value, const char* concept_name,
                                const lei_options* options);

lei_result* new_lei_result();
void free_lei_result(lei_result* result, int32_t owner);
void clear_lei_result(lei_result* result);
// Adds a fact (arguments unset) over the sentence tokens first..last
// (offset by the sentence's token offset); returns its number.
uint32_t add_fact_lei_result(lei_result* result, uint32_t predicate, uint32_t data_index,
                             uint32_t first_token, uint32_t last_token, const lei_data* data,
                             const tei* state);
// Ignored (returns 1) when position is not below the fact's arity or the
// fact does not exist. Tokens are stored as given; text null: the text of
// the tokens' bytes.
int set_fact_arg_lei_result(lei_result* result, uint32_t fact, uint32_t position,
                            uint32_t first_token, uint32_t last_token, const char* text,
                            const lei_data* data, const tei* state);
uint32_t get_nb_facts_lei_result(const lei_result* result);
// The arity; 100000000 when the fact does not exist.
uint32_t get_nb_args_lei_result(uint32_t fact, const lei_result* result);
int get_fact_predicate_lei_result(d_string* name, uint32_t fact, const lei_result* result,
                                  const lei_data* data);
// 0 without touching the outputs when fact or position is out of range;
// else the concept name; 0 with an empty value when the argument is not
// set; 1 with its text otherwise.
int get_fact_arg_lei_result(d_string* concept_name, d_string* value, uint32_t fact,
                            uint32_t position, const lei_result* result, const lei_data* data);
int get_fact_span_lei_result(uint32_t* first_byte, uint32_t* last_byte, uint32_t* first_token,
                             uint32_t* last_token, uint32_t fact, const lei_result* result);
int get_fact_text_lei_result(d_string* text, uint32_t fact, const lei_result* result);
int get_arg_token_span_lei_result(uint32_t* first, uint32_t* last, uint32_t fact, uint32_t position,
                                  const lei_result* result);
int get_arg_span_lei_result(uint32_t* first_byte, uint32_t* last_byte, uint32_t fact,
                            uint32_t position, const lei_result* result);
void set_arg_text_lei_result(lei_result* result, uint32_t fact, uint32_t position,
                             const char* text);

// Finds the facts of text. Without the whole-text option the sentences
// come from the data's sentence tokenizer (for a data set, member 0's);
// without one the text is one sentence. Returns the number of facts.
uint32_t extract_facts_lei(lei_result* result, const char* text, const lei_data* data,
                           const lei_options* options, lei_context* context);
// One sentence of the state (its text already set). For a data set the
// items are built with member 0, concept items come from every member and
// fact items from every member k with data index k. Returns 1, or 0 when
// the alphabet could not be bound (nothing analysed).
int extract_facts_sentence_lei(lei_result* result, tei* state, const lei_data* data,
                               const lei_options* options, lei_context* context);
// Keeps the FACT items of the state that do not overlap the last kept one
// (all with keep_overlapping) and adds them, with their arguments, to the
// result.
void collect_facts_lei(lei_result* result, tei* state, const lei_data* data,
                       const lei_options* options);
// Finds the candidates of the data's fact rules and adds their items.
// Returns 1.
int add_fact_items_lei(tei* state, const lei_data* data, uint32_t data_index, lei_context* context);

// Copies the template, replacing "$NAME" (upper-case letters, digits, '_'
// and '-') by the value of the fact's first argument whose concept is NAME;
// a name no argument has raises the warning (code 1) "No argument of type
// %s in the extracted predicate" and gives nothing. Returns 1.
int expand_predicate_template_lei(d_string* out, const char* templ, uint32_t fact,
                                  const lei_result* result, const lei_data* data);

// Binds the state's alphabet to the data's label alphabet before a
// sentence. A plain alphabet: a copy lent by the context's dictionary
// context (kept while the data stays the same). A data set's combined
// alphabet: a composite of the state's own, that alphabet first and a
// private table of the labels the run adds (kept while the data stays the
// same; another set's alphabet replaces the first and empties the private
// table). A state bound one way and used the other raises code 0
// "Incorrect Mixture of alphabets" and returns 0 (the state is left as it
// was); else 1.
int sync_tei_lei(tei* state, const lei_data* data, lei_context* context);
// The plain-alphabet binding: the state takes the copy of alphabet that
// the context's dictionary context lends (the one it holds when it was
// bound to alphabet already, else after giving its own back). 1, or 0 when
// no copy could be made.
int bind_mdic_alphabet_tei(tei* state, alph_o* alphabet, lei_context* context);
// Detaches the state's alphabet: a copy goes back to the dictionary
// context, a composite is released.
void unbind_alphabet_tei(tei* state, lei_context* context);

// Printers (names and values are escaped in the XML forms).
void fprint_lei_result(FILE* stream, const lei_result* result, const char* text,
                       const lei_data* data);
void print_lei_result(const lei_result* result, const char* text, const lei_data* data);
// Empties out and returns 0 when the fact does not exist; else 1.
int fact_to_xml_lei_result(d_string* out, uint32_t fact, const lei_result* result,
                           const lei_data* data, const lei_options* options);
void print_xml_lei_result(FILE* stream, const lei_result* result, const lei_data* data,
                          const lei_options* options);
