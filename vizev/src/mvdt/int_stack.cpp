// int_stack: a stack of 32-bit integers over a d_int.
#include "mvdt/int_stack.h"

#include "mvdt/array_stack.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"

namespace {

// Binds the shared array_stack template to int_stack: the template does the pushing, popping and
// growing, and this description supplies the element type, the answer for an empty stack and the
// d_int functions that make, resize and free the array. Heap and pool stacks take the same path
// and differ only in the pool pointer handed to make.
struct int_stack_description {
  using stack = int_stack;
  using element = int32_t;
  // A pushed value equal to MV_NONE looks the same as an empty stack, so callers that may store it
  // must test the depth.
  static constexpr int32_t empty = static_cast<int32_t>(MV_NONE);
  static constexpr auto new_array = new_d_int_in_plmr;
  static constexpr auto resize = resize_d_int;
  static constexpr auto free_array = free_d_int;
};
using stack = mvdt_detail::array_stack<int_stack_description>;

}  // namespace

int_stack* new_int_stack(uint32_t capacity) { return stack::make(capacity, nullptr); }
int_stack* new_int_stack_in_plmr(uint32_t capacity, plmr* pool) {
  return stack::make(capacity, pool);
}
uint32_t push_int_stack(int_stack* s, int32_t value) { return stack::push(s, value); }
int32_t pop_int_stack(int_stack* s) { return stack::pop(s); }
int32_t top_int_stack(const int_stack* s) { return stack::top(s); }
void set_top_int_stack(int_stack* s, int32_t value) { stack::set_top(s, value); }
int32_t peek_int_stack(const int_stack* s, uint32_t i) { return stack::peek(s, i); }
int empty_int_stack(const int_stack* s) { return s->depth == 0; }
uint32_t depth_int_stack(const int_stack* s) { return s->depth; }
void clear_int_stack(int_stack* s) { s->depth = 0; }
void free_int_stack(int_stack* s) { stack::release(s); }
