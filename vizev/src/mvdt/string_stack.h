// string_stack: a small stack of strings kept in a d_strings, used beside
// the named tree by the XML reader and the analyzers. A popped text stays
// readable until a later push overwrites it.
//
// Thread safety: none.
#ifndef MVDT_STRING_STACK_H
#define MVDT_STRING_STACK_H

#include <cstdint>

struct d_strings;

struct string_stack {
  uint32_t depth;
  d_strings* strings;
};

// Null after the memory handler returned. Free with free_string_stack.
string_stack* new_string_stack(uint32_t capacity);
// Stores a copy of text at index depth; depth + 1. Returns the new depth
// (unchanged when memory was short).
uint32_t push_string_stack(string_stack* s, const char* text);
// Null when empty; otherwise depth - 1 and the popped text.
const char* pop_string_stack(string_stack* s);
// Null when empty.
const char* top_string_stack(const string_stack* s);
// The text i entries below the top (0 = the top); null when i >= depth.
const char* peek_string_stack(const string_stack* s, uint32_t i);
int empty_string_stack(const string_stack* s);
uint32_t depth_string_stack(const string_stack* s);
// Empties the strings; depth 0.
void clear_string_stack(string_stack* s);
void free_string_stack(string_stack* s);

#endif  // MVDT_STRING_STACK_H
