#include "mvfs/at_l44_build.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/block_pool.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

constexpr uint32_t kRegisterSize = 1000000;
constexpr uint32_t kStates = 1000000;

// The builder of one run: the automaton, the register of finished states
// (signature bytes -> state number), a scratch signature and the numbers of
// states merged away, reused before new states are added.
struct incmin_builder {
  AT_L44* automaton = nullptr;
  hash_string* reg = nullptr;
  std::string signature;
  std::vector<uint32_t> free_stack;
  bool failed = false;
};

void free_incmin_builder(incmin_builder* b) {
  if (b->reg != nullptr) free_hash_string(b->reg);
  b->reg = nullptr;
}

bool new_incmin_builder(incmin_builder* b) {
  block_pool* cells = new_block_pool(sizeof(at_l44_trans));
  if (cells == nullptr) return false;
  b->automaton = new_at_l44_with_allocator(kStates, cells);
  if (b->automaton == nullptr) {
    free_block_pool(cells, 0);
    return false;
  }
  b->reg = new_hash_string(kRegisterSize, 1);
  if (b->reg == nullptr) {
    destroy_at_l44(b->automaton);
    b->automaton = nullptr;
    return false;
  }
  b->signature.reserve(100);
  b->free_stack.reserve(10000);
  add_state_at_l44(b->automaton);  // state 0, the root
  return b->automaton->nb_states == 1;
}

uint32_t new_state_incmin(incmin_builder* b) {
  if (!b->free_stack.empty()) {
    uint32_t s = b->free_stack.back();
    b->free_stack.pop_back();
    return s;
  }
  AT_L44* a = b->automaton;
  uint32_t before = a->nb_states;
  if (add_state_at_l44(a) != before + 1) {
    b->failed = true;
    return MV_NONE;
  }
  return before;
}

void free_state_incmin(incmin_builder* b, uint32_t s) {
  b->free_stack.push_back(s);
  b->automaton->state[s]->type = 0;
}

void put_u32(std::string* s, uint32_t v) {
  char w[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
               static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  s->append(w, 4);
}

// Type, then (label, arrival) per transition, little-endian words.
void state_signature_incmin(incmin_builder* b, uint32_t s) {
  b->signature.clear();
  const at_l44_state* st = b->automaton->state[s];
  put_u32(&b->signature, st->type);
  for (const at_l44_trans* t = st->first; t != nullptr; t = t->next) {
    put_u32(&b->signature, t->label);
    put_u32(&b->signature, t->arrival);
  }
}

// Gives the cells of s back to the allocator and empties its list.
void drop_cells(incmin_builder* b, uint32_t s) {
  AT_L44* a = b->automaton;
  at_l44_trans* t = a->state[s]->first;
  while (t != nullptr) {
    at_l44_trans* next = t->next;
    block_pool_free(a->allocator, t);
    --a->nb_transitions;
    t = next;
  }
  a->state[s]->first = nullptr;
}

// Merges or registers the arrival of cell's transition (whose subtree is
// finished), deepest states first. The depth of the chain is the length of
// one item, so the walk goes down first and back up with an explicit list.
void replace_or_register_chain(incmin_builder* b, at_l44_trans* cell) {
  std::vector<at_l44_trans*> chain;
  AT_L44* a = b->automaton;
  for (at_l44_trans* c = cell;;) {
    chain.push_back(c);
    at_l44_trans* last = a->state[c->arrival]->first;
    if (last == nullptr) break;
    while (last->next != nullptr) last = last->next;
    c = last;
  }
  for (size_t i = chain.size(); i-- > 0;) {
    at_l44_trans* c = chain[i];
    uint32_t child = c->arrival;
    state_signature_incmin(b, child);
    uint32_t len = static_cast<uint32_t>(b->signature.size());
    uint32_t e = find_len_hash_string(b->signature.data(), len, b->reg);
    if (e == MV_NONE) {
      if (add_len_hash_string(b->reg, b->signature.data(), len, child) < 0) b->failed = true;
    } else {
      c->arrival = e;
      drop_cells(b, child);
      free_state_incmin(b, child);
    }
  }
}

// Minimizes the last branch below s; returns 1 when s had a transition.
int replace_or_register_incmin(incmin_builder* b, uint32_t s) {
  at_l44_trans* last = b->automaton->state[s]->first;
  if (last == nullptr) return 0;
  while (last->next != nullptr) last = last->next;
  replace_or_register_chain(b, last);
  return 1;
}

// Adds one accepted item (labels[0..n)) with type `type`.
void add_item_incmin(incmin_builder* b, const uint32_t* labels, size_t n, uint32_t type) {
  AT_L44* a = b->automaton;
  uint32_t cur = 0;
  size_t i = 0;
  for (; i < n; ++i) {
    const at_l44_trans* t = a->state[cur]->first;
    while (t != nullptr && t->label < labels[i]) t = t->next;
    if (t == nullptr || t->label != labels[i]) break;
    cur = t->arrival;
  }
  replace_or_register_incmin(b, cur);
  for (; i < n; ++i) {
    uint32_t s = new_state_incmin(b);
    if (s == MV_NONE) return;
    if (i + 1 == n) a->state[s]->type = type;
    if (!add_trans_at_l44(a, cur, labels[i], s)) {
      b->failed = true;
      return;
    }
    cur = s;
  }
}

// Minimizes the branch of the last item; state 0 is never registered.
void finish_incmin(incmin_builder* b) { replace_or_register_incmin(b, 0); }

// -1, 0, 1 as a is below, equal to or above b (unsigned, prefix smaller).
template <class T>
int compare_sequences(const T* a, size_t na, const T* b, size_t nb) {
  size_t n = na < nb ? na : nb;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

int compare_texts_incmin(const std::string& a, const std::string& b) {
  return compare_sequences(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                           reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

// Word front ends: a word must be strictly greater than the previous one.
struct word_state {
  std::string previous;
  std::vector<uint32_t> labels;
};

void add_word_incmin(incmin_builder* b, word_state* w, const std::string& word, uint32_t number,
                     const char* function) {
  if (compare_texts_incmin(word, w->previous) <= 0) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, function,
                "List not sorted: %s and %s in the wrong order", w->previous.c_str(), word.c_str());
    return;
  }
  w->previous = word;
  w->labels.clear();
  for (unsigned char c : word) w->labels.push_back(c);
  add_item_incmin(b, w->labels.data(), w->labels.size(), number + 1);
}

void set_result_props(AT_L44* a, bool deterministic) {
  a->props->acyclic = FSO_YES;
  a->props->tree = FSO_NO;
  a->props->subsequential[0] = FSO_YES;
  if (deterministic) a->props->deterministic = FSO_YES;
}

// Wraps the finished automaton (as AT_L13 on request); frees it on failure.
FSOBJECT* finish_result(incmin_builder* b, int to_at_l13) {
  AT_L44* a = b->automaton;
  b->automaton = nullptr;
  free_incmin_builder(b);
  if (b->failed) {
    destroy_at_l44(a);
    return nullptr;
  }
  if (to_at_l13) {
    AT_L13* t = at_l13_from_at_l44(a);
    if (t != nullptr) copy_fso_props(t->props, a->props);
    free_at_l44(a, 0);
    if (t == nullptr) return nullptr;
    FSOBJECT* f = at_l13_fso_wrap(t);
    if (f == nullptr) destroy_at_l13(t);
    return f;
  }
  FSOBJECT* f = at_l44_fso_wrap(a);
  if (f == nullptr) destroy_at_l44(a);
  return f;
}

}  // namespace

FSOBJECT* txt_incmin_at_l44(const char* path, int to_at_l13) {
  FILE* fp = fopen(path, "rb");
  if (fp == nullptr) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "txt_incmin_at_l44", "Unable to open %s.", path);
    return nullptr;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file_guard(fp, fclose);
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  incmin_builder b;
  if (line == nullptr || !new_incmin_builder(&b)) {
    if (b.automaton != nullptr) destroy_at_l44(b.automaton);
    free_incmin_builder(&b);
    return nullptr;
  }
  word_state w;
  while (!b.failed && fgets_d_string(line.get(), fp)) {
    const char* text = get_d_string(line.get());
    size_t len = length_d_string(line.get());
    const void* comma = nullptr;
    for (size_t i = len; i-- > 0;)
      if (text[i] == ',') {
        comma = text + i;
        break;
      }
    if (len == 0 || comma == nullptr) continue;
    size_t wlen = static_cast<size_t>(static_cast<const char*>(comma) - text);
    std::string word(text, wlen);
    std::string num(text + wlen + 1, len - wlen - 1);
    uint32_t number = static_cast<uint32_t>(strtol(num.c_str(), nullptr, 10));
    add_word_incmin(&b, &w, word, number, "txt_incmin_at_l44");
  }
  finish_incmin(&b);
  set_result_props(b.automaton, false);
  return finish_result(&b, to_at_l13);
}

FSOBJECT* inc_build_from_iterator_at_l44(incmin_word_fn next, void* data, int to_at_l13) {
  incmin_builder b;
  if (!new_incmin_builder(&b)) {
    if (b.automaton != nullptr) destroy_at_l44(b.automaton);
    free_incmin_builder(&b);
    return nullptr;
  }
  word_state w;
  uint32_t cursor = 0, number = 0;
  for (const char* word; !b.failed && (word = next(&cursor, &number, data)) != nullptr;) {
    if (word[0] == '\0') continue;
    add_word_incmin(&b, &w, word, number, "inc_build_from_iterator_at_l44");
  }
  finish_incmin(&b);
  set_result_props(b.automaton, true);
  return finish_result(&b, to_at_l13);
}

FSOBJECT* inc_build_from_long_iterator_at_l44(incmin_seq_fn next, void* data) {
  incmin_builder b;
  if (!new_incmin_builder(&b)) {
    if (b.automaton != nullptr) destroy_at_l44(b.automaton);
    free_incmin_builder(&b);
    return nullptr;
  }
  std::vector<uint32_t> previous, item;
  uint32_t cursor = 0, number = 0;
  for (const uint32_t* seq; !b.failed && (seq = next(&cursor, &number, data)) != nullptr;) {
    item.clear();
    for (const uint32_t* p = seq; *p != MV_END; ++p) item.push_back(*p);
    if (item.empty()) continue;
    int cmp = compare_sequences(item.data(), item.size(), previous.data(), previous.size());
    if (cmp < 0) {
      p_throwf_at(MV_ERROR, __FILE__, __LINE__, "inc_build_from_long_iterator_at_l44",
                  "List not sorted");
      continue;
    }
    if (cmp == 0) continue;
    previous = item;
    add_item_incmin(&b, item.data(), item.size(), number + 1);
  }
  finish_incmin(&b);
  set_result_props(b.automaton, true);
  return finish_result(&b, 0);
}
