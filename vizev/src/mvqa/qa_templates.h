// Predicate templates: the question-type dictionary's way of preparing a
// question. Facts are extracted from the question with the dictionary's
// question rules; the predicate of the first fact names the question type,
// whose query string fills the request's term slots, whose constraint
// becomes its boolean constraint text and whose template automaton,
// instantiated with the fact's arguments, becomes an "FSO[" pattern.
//
// Templates name fact arguments as "$" followed by capitals, digits, "-"
// and "_" (the name of the argument's concept); argument values replace
// them.
//
// Slot text: "&" moves to the next slot; "(" a "|" b ... ")" fills the
// current slot with the alternatives; any other run up to the next "&" is
// tokenized with the template tokenizer (the question rules' tokenizer;
// blank-separated words without one), and each token that the dictionary's
// classifier (when it has one) does not classify becomes a slot of its own
// in its concept form.
//
// The automaton a template is instantiated into is the question_lei's; it
// is made anew for every question, its band-0 labels in an alphabet of its
// own, so the dictionary's shared templates never gain the words of the
// questions.
//
// Thread safety: the functions work on one request's state and one
// question_lei; the dictionary is only read.
#pragma once

#include <cstdint>
#include <string>

struct FSOBJECT;
struct kqd;
struct lei_data;
struct lei_result;
struct qa_state;
struct question_lei;
struct tokenizer_o;

// The word followed by "_" when it is empty or made only of the capitals A
// to Z, else the word in lower case.
std::string concept_form(const std::string& word);
// The tokenizer of the dictionary's question rules; null without
// dictionary, rules or tokenizer.
tokenizer_o* template_tokenizer(const kqd* dict);
// Fills the state's term slots from a slot text; returns 1. A concept word
// ("X_") is added to the request's concept names when both concept
// switches are on. `lei` is not needed to fill slots.
int fill_term_slots(qa_state* qs, const char* text, const kqd* dict, question_lei* lei = nullptr);
// Returns 0. Extracts facts from the question with the dictionary's rules
// (whole text as one sentence); with no fact, or no query string for the
// predicate of fact 0, the state is unchanged. Otherwise the expanded query
// string fills the term slots and the expanded constraint becomes the
// boolean constraint text (bsearch_and); without a template of the
// predicate's name the warning "No template associated to that predicate
// %s" (code 1) ends there; else the template instantiated with fact 0's
// arguments (lower-cased tokens) becomes the primary pattern text, the
// second-pattern flag is cleared and the status becomes 2. Without `lei` a
// bundle of its own is made for the call.
int apply_predicate_template(qa_state* qs, const kqd* dict, question_lei* lei = nullptr);
// "$NAME=t1/t2|$NAME2=..." for every argument of the fact (arguments in
// position order, their values cut into tokens by the tokenizer, or at
// blanks without one; lower-cased when lower is not 0). Returns 1.
int write_fact_arguments(std::string* out, uint32_t fact, tokenizer_o* tokenizer,
                         const lei_result* result, const lei_data* data, int lower);
// The template with each "$NAME" replaced by the value of the fact's first
// argument of concept NAME; a name no argument has raises the warning (code
// 1) "No argument of type %s in the extracted predicate" and gives
// nothing. Returns 1.
int expand_fact_template(std::string* out, const char* templ, uint32_t fact,
                         const lei_result* result, const lei_data* data);
// Empties the automaton (no state left). Returns 0.
int clear_template_fso(FSOBJECT* fso);
// "FSO[NB_STATES=n;" then per state "(STATE=s,TYPE=t):" and its
// transitions "-\"label\":w:f->d;", then "]". Band-0 labels are lower-cased
// unless made only of capitals.
void write_fso_pattern(std::string* out, FSOBJECT* fso);
