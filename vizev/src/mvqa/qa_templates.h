// Predicate templates: the question-type dictionary's way of preparing a
// question. Facts are extracted from the question with the dictionary's
// question rules; the predicate of the first fact names the question type,
// whose query string fills the request's term slots, whose constraint
// becomes its boolean constraint text and whose template automaton,
// instantiated with the fact, becomes an "FSO[" pattern.
//
// Question rules (language interpretation) are not available in this build:
// no fact is ever extracted, so apply_predicate_template leaves the request
// unchanged. Slot texts are read with a blank-separated word tokenizer in
// place of the rules' tokenizer, and no classifier passes words over.
//
// Slot text: "&" moves to the next slot; "(" a "|" b ... ")" fills the
// current slot with the alternatives; any other run up to the next "&" is
// cut into words, each becoming a slot of its own in its concept form.
//
// Thread safety: the functions work on one request's state.
#pragma once

#include <string>

struct FSOBJECT;
struct kqd;
struct qa_state;

// The word followed by "_" when it is empty or made only of the capitals A
// to Z, else the word in lower case.
std::string concept_form(const std::string& word);
// Fills the state's term slots from a slot text; returns 1. A concept word
// ("X_") is added to the request's concept names when both concept
// switches are on.
int fill_term_slots(qa_state* qs, const char* text, const kqd* dict);
// Returns 0; the state is unchanged when no fact is extracted (always in
// this build).
int apply_predicate_template(qa_state* qs, const kqd* dict);
// "FSO[NB_STATES=n;" then per state "(STATE=s,TYPE=t):" and its
// transitions "-\"label\":w:f->d;", then "]". Band-0 labels are lower-cased
// unless made only of capitals.
void write_fso_pattern(std::string* out, FSOBJECT* fso);
