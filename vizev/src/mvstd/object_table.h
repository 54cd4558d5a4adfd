// object_table: objects recorded by index, each with its own free function.
// The table owns what is recorded in it and frees it (in recording order)
// when it is freed. Shared by reference count and owner id.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>

struct d_int;
struct d_ptr;

using object_free_fn = void (*)(void* object);

struct object_table {
  int32_t refcount;
  int32_t owner;
  uint32_t count;
  d_int* indices;         // index of each object in recording order
  d_ptr* objects;         // objects by index
  d_ptr* free_functions;  // free function of each object in recording order
};

// Refcount 0, owner 0, empty. Null when no memory.
object_table* new_object_table();
// Nothing when an object is already recorded at the index. Returns 1 when
// recorded, 0 when not (already present, or no memory).
int add_object_table(object_table* t, uint32_t index, void* object, object_free_fn free_function);
// The object at the index, or null.
void* get_object_table(const object_table* t, uint32_t index);
// Nothing when owner differs from the stored owner; with a refcount below 2
// calls each free function on its object in recording order and frees the
// table; otherwise decreases the refcount.
void free_object_table(object_table* t, int32_t owner);
