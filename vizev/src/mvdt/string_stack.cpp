// Stack of strings.
#include "mvdt/string_stack.h"

#include "mvstd/d_strings.h"
#include "mvstd/mem.h"

// Keeps the stack as a list of strings plus a depth, where the entries below depth are live and
// the top is at depth - 1. Popping only lowers depth, so the returned text still lies in the list.
string_stack* new_string_stack(uint32_t capacity) {
  string_stack* s = static_cast<string_stack*>(mem_calloc(sizeof(string_stack)));
  if (!s) return nullptr;
  s->strings = new_d_strings(capacity);
  if (!s->strings) {
    mem_free(s);
    return nullptr;
  }
  return s;
}

uint32_t push_string_stack(string_stack* s, const char* text) {
  // depth grows only after the store succeeded, so a failed push leaves the stack as it was.
  if (set_d_strings(s->strings, s->depth, text)) s->depth++;
  return s->depth;
}

const char* pop_string_stack(string_stack* s) {
  if (!s->depth) return nullptr;
  s->depth--;
  return get_d_strings(nullptr, s->strings, s->depth);
}

const char* top_string_stack(const string_stack* s) {
  return s->depth ? get_d_strings(nullptr, s->strings, s->depth - 1) : nullptr;
}

const char* peek_string_stack(const string_stack* s, uint32_t i) {
  // The bound keeps the unsigned subtraction from wrapping: at depth 3, i = 0 reads index 2 and i
  // = 2 reads index 0.
  return i < s->depth ? get_d_strings(nullptr, s->strings, s->depth - 1 - i) : nullptr;
}

int empty_string_stack(const string_stack* s) { return s->depth == 0; }
uint32_t depth_string_stack(const string_stack* s) { return s->depth; }

void clear_string_stack(string_stack* s) {
  clear_d_strings(s->strings);
  s->depth = 0;
}

void free_string_stack(string_stack* s) {
  if (!s) return;
  free_d_strings(s->strings, 0);
  mem_free(s);
}
