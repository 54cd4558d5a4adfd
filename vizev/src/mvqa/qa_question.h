// Question handling of a question-answering request: the question-side
// objects of a search context (qa_search and its work area qa_work), the
// process-wide switch that allows an inexact fallback pattern, and
// prepare_question_qa, which turns a question to prepare (status 3) into a
// prepared pattern (status 2) or gives up (status 4).
//
// Paths of prepare_question_qa:
//   template mode      the query text is a slot text; status 2
//   question types     the router's question-type dictionary decides
//   synonym dictionary a dictionary parse gives an "EXACT[" pattern; status 2
//   fallback           with the inexact switch on, the question's own terms
//                      give a "SCRAMBLE[" pattern (status 2); otherwise 4
// A missing router or configuration gives status 4.
//
// Thread safety: a qa_search belongs to one search context; the switch is
// set during start-up.
#pragma once

#include <cstdint>
#include <string>

#include "mvqa/qa_query.h"

struct answer_candidate;
struct cont_result;
struct hquery_text;
struct qa_answer_table;
struct qa_collection;
struct qa_state;
struct question;
struct question_lei;
struct syndic;
struct vis_router;

struct qa_work {
  int32_t refcount = 0;
  int32_t owner = 0;
  qa_answer_table* answers = nullptr;
  qa_query* query = nullptr;      // one count
  hquery_text* hquery = nullptr;  // one count
  cont_result* matches = nullptr;
};

struct qa_search {
  int32_t refcount = 0;
  int32_t owner = 0;
  qa_work* work = nullptr;              // one count
  question* q = nullptr;                // one count
  qa_collection* collection = nullptr;  // one count
  term_group_list term_groups;
  term_group group;
  question_lei* lei = nullptr;  // one count: fact extraction from questions
};

qa_work* new_qa_work();
void free_qa_work(qa_work* work, int32_t owner);
qa_search* new_qa_search();
void free_qa_search(qa_search* search, int32_t owner);

void set_inexact_matches_qa(int value);
int get_inexact_matches_qa();

// 1; status 2 or 4 as above (template mode: fill_template_slots_qa's
// result; with a question-type dictionary apply_predicate_template's).
int prepare_question_qa(qa_state* qs, const vis_router* router, qa_search* search);
int fill_template_slots_qa(qa_state* qs, const char* text, const vis_router* router,
                           qa_search* search = nullptr);
void fill_term_slots_from_syndic_qa(qa_state* qs, question* q, const syndic* dict,
                                    qa_search* search);
// The concept form of a word into out: the word followed by "_" when it is
// empty or made only of the capitals A to Z, else the word. Returns 1.
int mark_concept_word(std::string* out, const char* word);
void fill_term_slots_from_question_qa(qa_state* qs, const question* q);
