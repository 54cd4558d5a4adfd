// ptr_stack: a stack of pointers over a d_ptr.
#include "mvdt/ptr_stack.h"

#include "mvdt/array_stack.h"
#include "mvstd/d_int.h"

namespace {

// Adapts the generic array_stack template to d_ptr storage: the struct hands it the array
// functions and the null that an empty stack answers. The public functions forward to that
// template, except the emptiness, depth and clear calls, which use the depth field directly.
struct ptr_stack_description {
  using stack = ptr_stack;
  using element = void*;
  static constexpr void* empty = nullptr;
  static constexpr auto new_array = new_d_ptr_in_plmr;
  static constexpr auto resize = resize_d_ptr;
  static constexpr auto free_array = free_d_ptr;
};
using stack = mvdt_detail::array_stack<ptr_stack_description>;

}  // namespace

ptr_stack* new_ptr_stack(uint32_t capacity) { return stack::make(capacity, nullptr); }
ptr_stack* new_ptr_stack_in_plmr(uint32_t capacity, plmr* pool) {
  return stack::make(capacity, pool);
}
uint32_t push_ptr_stack(ptr_stack* s, void* p) { return stack::push(s, p); }
void* pop_ptr_stack(ptr_stack* s) { return stack::pop(s); }
void* top_ptr_stack(const ptr_stack* s) { return stack::top(s); }
void set_top_ptr_stack(ptr_stack* s, void* p) { stack::set_top(s, p); }
void* peek_ptr_stack(const ptr_stack* s, uint32_t i) { return stack::peek(s, i); }
int empty_ptr_stack(const ptr_stack* s) { return s->depth == 0; }
uint32_t depth_ptr_stack(const ptr_stack* s) { return s->depth; }
// Resets only the depth; the array keeps its size and its old pointers until later pushes
// overwrite them.
void clear_ptr_stack(ptr_stack* s) { s->depth = 0; }
void free_ptr_stack(ptr_stack* s) { stack::release(s); }
