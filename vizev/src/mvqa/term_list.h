// term_list: the term slots of one question (a question-class slot holding
// the matched class name, word slots holding a word and its variants), and
// term_slots, the slot lists of a boolean query.
//
// Thread safety: a list belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct d_string;

struct term_list {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t slot_count = 0;
  std::vector<uint8_t> kinds;                          // 1 question-class slot, 0 word slot
  std::vector<std::vector<std::string>> alternatives;  // alternative 0: the slot's text
};

term_list* new_term_list();
// Owner first, then count. Null is ignored.
void free_term_list(term_list* list, int32_t owner);
// Every slot kind 0, count 0.
void clear_term_list(term_list* list);
// A new word slot whose only alternative is text.
void add_word_term_list(term_list* list, const char* text);
// A new class slot holding text cut at its first ",".
void add_class_term_list(term_list* list, const char* text);
int is_word_slot_term_list(const term_list* list, uint32_t i);
// Alternative 0 of slot i ("" beyond the count).
const char* slot_text_term_list(const term_list* list, uint32_t i);
void add_alternative_term_list(term_list* list, uint32_t i, const char* text);
uint32_t count_slot_term_list(const term_list* list, uint32_t i);
const char* alternative_term_list(const term_list* list, uint32_t i, uint32_t j);

struct term_slots {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t slot_count = 0;
  std::vector<uint32_t> counts;
  std::vector<std::vector<std::string>> alternatives;
};

term_slots* new_term_slots();
void free_term_slots(term_slots* slots, int32_t owner);
void clear_term_slots(term_slots* slots);
// j = 0: the slot count becomes i + 1 and slot i's count 1; a larger j
// raises slot i's count to j + 1 when it was not above j. Then alternative
// (i, j) becomes text.
void set_term_slot(term_slots* slots, uint32_t i, uint32_t j, const char* text);
// "QQL_QUERY_NBOOL %d entries\n", then per slot its alternatives each
// followed by a blank, and "\n".
void display_term_slots(FILE* out, const term_slots* slots);
void print_term_slots(const term_slots* slots);
// The same text into s, replacing its content.
void format_term_slots(d_string* s, const term_slots* slots);
