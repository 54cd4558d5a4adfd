/*
 * Objects are found by index through one list, while two more lists, filled side by side, remember
 * the order of recording and each object's free function. Adding reserves room first and raises
 * the count last. Freeing walks the recorded order, looks each object up again by its index, then
 * releases the lists and the table.
 */
#include "mvstd/object_table.h"

#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {
constexpr uint32_t kIndicesStart = 100;
constexpr uint32_t kObjectsStart = 10000;
constexpr uint32_t kFreeFunctionsStart = 1000;

void free_lists(object_table* t) {
  free_d_int(t->indices);
  free_d_ptr(t->objects);
  free_d_ptr(t->free_functions);
  mem_free(t);
}
}  // namespace

object_table* new_object_table() {
  auto* t = static_cast<object_table*>(mem_calloc(sizeof(object_table)));
  if (t == nullptr) return nullptr;
  t->indices = new_d_int(kIndicesStart);
  t->objects = t->indices ? new_d_ptr(kObjectsStart) : nullptr;
  // The lists are made in a chain, so a null here alone tells that one of the three failed.
  t->free_functions = t->objects ? new_d_ptr(kFreeFunctionsStart) : nullptr;
  if (t->free_functions == nullptr) {
    free_lists(t);
    return nullptr;
  }
  return t;
}

int add_object_table(object_table* t, uint32_t index, void* object, object_free_fn free_function) {
  if (get_d_ptr(t->objects, index) != nullptr) return 0;
  // Grow every list before recording anything, so a failure leaves the
  // table as it was.
  if (!reserve_d_int(t->indices, t->count + 1) || !reserve_d_ptr(t->free_functions, t->count + 1) ||
      set_d_ptr(t->objects, index, object) == nullptr)
    return 0;
  // The cast is undone when freeing: 4294967295 is held as -1 and comes back unchanged.
  set_d_int(t->indices, t->count, static_cast<int32_t>(index));
  set_d_ptr(t->free_functions, t->count, reinterpret_cast<void*>(free_function));
  ++t->count;
  return 1;
}

void* get_object_table(const object_table* t, uint32_t index) {
  return get_d_ptr(t->objects, index);
}

void free_object_table(object_table* t, int32_t owner) {
  if (t == nullptr || owner != t->owner) return;
  if (t->refcount >= 2) {
    ref_drop(t->refcount);
    return;
  }
  for (uint32_t k = 0; k < t->count; ++k) {
    auto index = static_cast<uint32_t>(get_d_int(t->indices, k));
    auto fn = reinterpret_cast<object_free_fn>(get_d_ptr(t->free_functions, k));
    void* object = get_d_ptr(t->objects, index);
    // Entries with a null function are passed over, so such objects stay the caller's to free.
    if (fn && object) fn(object);
  }
  free_lists(t);
}
