// question_lei: what a search context keeps to extract facts from questions
// with a question-type dictionary's rules: the fact-extraction context,
// options (whole-text analysis) and result, the automaton a template is
// instantiated into, and a trace switch with its two trace texts (the
// expanded query string with the term slots it gave, and the instantiated
// pattern text).
//
// Thread safety: one per search context, used by one request at a time.
#pragma once

#include <cstdint>
#include <string>

struct FSOBJECT;
struct lei_context;
struct lei_options;
struct lei_result;

struct question_lei {
  int32_t owner = 0;  // owner first, then count
  int32_t refcount = 0;
  lei_result* result = nullptr;    // one count
  lei_context* context = nullptr;  // one count
  lei_options* options = nullptr;  // one count
  FSOBJECT* template_fso = nullptr;
  int32_t trace = 0;
  std::string trace_texts[2];
};

// Null when memory ran out. Release with free_question_lei(lei, 0).
question_lei* new_question_lei();
// Owner first, then count; at the last release every member and the record.
void free_question_lei(question_lei* lei, int32_t owner);
