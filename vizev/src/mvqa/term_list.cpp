/*
 * Holds the terms of a question, and those of a boolean query, as slots with numbered
 * alternatives. Both structures are cleared by count alone and keep their vectors for reuse, so
 * the slot count, not the vector size, says what is valid. Old text stays behind until a slot is
 * started again.
 */
#include "mvqa/term_list.h"

#include <cstring>

#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"

term_list* new_term_list() { return new term_list(); }

void free_term_list(term_list* list, int32_t owner) {
  if (list == nullptr || !ref_release_owned(list->refcount, list->owner, owner)) return;
  delete list;
}

void clear_term_list(term_list* list) {
  for (uint8_t& k : list->kinds) k = 0;
  list->slot_count = 0;
}

namespace {

// kinds and alternatives grow together. A slot reused after a clear loses its old alternatives in
// the assign, which leaves text as the only one.
void add_slot(term_list* list, uint8_t kind, std::string text) {
  const uint32_t i = list->slot_count++;
  if (list->kinds.size() <= i) {
    list->kinds.resize(size_t{i} + 1);
    list->alternatives.resize(size_t{i} + 1);
  }
  list->kinds[i] = kind;
  list->alternatives[i].assign(1, std::move(text));
}

}  // namespace

void add_word_term_list(term_list* list, const char* text) { add_slot(list, 0, text); }

// "CITY_,x" is stored as "CITY_".
void add_class_term_list(term_list* list, const char* text) {
  const char* comma = strchr(text, ',');
  add_slot(list, 1, comma != nullptr ? std::string(text, comma) : std::string(text));
}

// 0 means either a class slot or an index beyond the count.
int is_word_slot_term_list(const term_list* list, uint32_t i) {
  return i < list->slot_count && list->kinds[i] == 0;
}

const char* slot_text_term_list(const term_list* list, uint32_t i) {
  return alternative_term_list(list, i, 0);
}

void add_alternative_term_list(term_list* list, uint32_t i, const char* text) {
  if (i < list->slot_count) list->alternatives[i].emplace_back(text);
}

uint32_t count_slot_term_list(const term_list* list, uint32_t i) {
  return i < list->slot_count ? static_cast<uint32_t>(list->alternatives[i].size()) : 0;
}

// The pointer leads into the list's own string; adding an alternative to that slot or reusing it
// can invalidate it.
const char* alternative_term_list(const term_list* list, uint32_t i, uint32_t j) {
  if (i >= list->slot_count || j >= list->alternatives[i].size()) return "";
  return list->alternatives[i][j].c_str();
}

term_slots* new_term_slots() { return new term_slots(); }

void free_term_slots(term_slots* slots, int32_t owner) {
  if (slots == nullptr || !ref_release_owned(slots->refcount, slots->owner, owner)) return;
  delete slots;
}

void clear_term_slots(term_slots* slots) { slots->slot_count = 0; }

// Start each slot with j = 0, in rising order of i, since that call drops the count left from
// earlier use. Setting (0,0), (0,1), (1,0) gives two slots with counts 2 and 1.
void set_term_slot(term_slots* slots, uint32_t i, uint32_t j, const char* text) {
  if (slots->counts.size() <= i) {
    slots->counts.resize(size_t{i} + 1, 0);
    slots->alternatives.resize(size_t{i} + 1);
  }
  if (j == 0) {
    slots->slot_count = i + 1;
    slots->counts[i] = 1;
  } else if (slots->counts[i] <= j) {
    slots->counts[i] = j + 1;
  }
  if (slots->alternatives[i].size() <= j) slots->alternatives[i].resize(size_t{j} + 1);
  slots->alternatives[i][j] = text;
}

namespace {

std::string slots_text(const term_slots* slots) {
  std::string out = "QQL_QUERY_NBOOL " + std::to_string(slots->slot_count) + " entries\n";
  for (uint32_t i = 0; i < slots->slot_count; ++i) {
    // The vector may be longer than the count after reuse, so the count decides what is shown.
    // Slots {a, b} and {d} give the lines "a b " and "d " after the heading.
    for (uint32_t j = 0; j < slots->counts[i] && j < slots->alternatives[i].size(); ++j)
      out += slots->alternatives[i][j] + " ";
    out += "\n";
  }
  return out;
}

}  // namespace

void display_term_slots(FILE* out, const term_slots* slots) {
  fputs(slots_text(slots).c_str(), out);
}

void print_term_slots(const term_slots* slots) { display_term_slots(stdout, slots); }

void format_term_slots(d_string* s, const term_slots* slots) {
  copy_d_string(s, slots_text(slots).c_str());
}
