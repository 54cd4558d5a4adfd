/*
 * Implements a ring buffer guarded by one sync, which serves as both mutex and wake-up signal.
 * Push writes at tail, pop reads at head, and both indexes wrap at capacity; count alone tells an
 * empty ring from a full one, since head equals tail in both cases. When push finds the ring full
 * it tries grow_int_queue under the same mutex, and fails if the capacity did not change. The
 * other pop forms are pop_int_queue with a fixed timeout.
 */
#include "mvskt/int_queue.h"

#include <algorithm>

#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

int_queue* new_growable_int_queue(uint32_t capacity, int growable, int32_t maximum) {
  if (capacity == 0) return nullptr;
  int_queue* q = static_cast<int_queue*>(mem_calloc(sizeof(int_queue)));
  if (q == nullptr) return nullptr;
  q->guard = new_sync();
  // The product is formed in 64 bits, so a large capacity cannot wrap to a small allocation.
  q->values = static_cast<int32_t*>(mem_calloc(uint64_t{capacity} * sizeof(int32_t)));
  if (q->guard == nullptr || q->values == nullptr) {
    free_sync(q->guard);
    mem_free(q->values);
    mem_free(q);
    return nullptr;
  }
  q->capacity = capacity;
  q->head = MV_NONE;
  q->tail = 0;
  q->growable = growable ? 1 : 0;
  if (maximum > 0 && static_cast<uint32_t>(maximum) < capacity) {
    maximum =
        capacity > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(capacity);
  }
  q->maximum = maximum;
  return q;
}

int_queue* new_int_queue(uint32_t capacity) {
  int32_t maximum =
      capacity > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(capacity);
  return new_growable_int_queue(capacity, 0, maximum);
}

void free_int_queue(int_queue* q, int32_t owner) {
  if (q == nullptr || owner != q->owner) return;
  if (q->refcount < 2) {
    mem_free(q->values);
    free_sync(q->guard);
    mem_free(q);
  } else {
    ref_drop(q->refcount);
  }
}

// Grows a full queue (mutex held). The values are laid out again from index
// 0 in queue order, so the head is 0 and the tail the old capacity.
static void grow_int_queue(int_queue* q) {
  if (!q->growable) return;
  uint64_t new_capacity = uint64_t{q->capacity} * 2;
  if (q->maximum > 0) {
    if (q->capacity >= static_cast<uint32_t>(q->maximum)) return;
    // Doubling is cut to the maximum: capacity 4 with maximum 6 grows to 6, and the next attempt
    // returns above.
    new_capacity = std::min<uint64_t>(new_capacity, static_cast<uint32_t>(q->maximum));
  }
  new_capacity = std::min<uint64_t>(new_capacity, UINT32_MAX / 2);
  if (new_capacity <= q->capacity) return;
  int32_t* values = static_cast<int32_t*>(mem_realloc(q->values, new_capacity * sizeof(int32_t)));
  if (values == nullptr) return;  // the capacity stays
  uint32_t old_capacity = q->capacity;
  uint32_t head = q->head == MV_NONE ? 0 : q->head;
  // A full ring may start anywhere. With capacity 4 and head 2, the slots c d a b become a b c d,
  // so the new free slots follow the newest value.
  std::rotate(values, values + head, values + old_capacity);
  std::fill(values + old_capacity, values + new_capacity, 0);
  q->values = values;
  q->capacity = static_cast<uint32_t>(new_capacity);
  q->head = 0;
  q->tail = old_capacity;
}

int push_int_queue(int_queue* q, int32_t value) {
  lock_sync(q->guard);
  if (q->count >= q->capacity) grow_int_queue(q);
  int result = 0;
  if (q->count < q->capacity) {
    // Takes head off MV_NONE at the first push; on a queue that has been emptied, head already
    // equals tail.
    if (q->count == 0) q->head = q->tail;
    q->values[q->tail] = value;
    q->count++;
    q->tail = (q->tail + 1) % q->capacity;
    signal_sync(q->guard);
    result = 1;
  }
  unlock_sync(q->guard);
  return result;
}

int pop_int_queue(int_queue* q, int32_t* out, int timeout) {
  lock_sync(q->guard);
  // Waits at most once, then looks at count again, because another consumer may have taken the
  // value first.
  if (q->count == 0) {
    if (timeout < 0) {
      wait_sync(q->guard);
    } else if (timeout > 0) {
      timed_wait_sync(q->guard, timeout);
    }
  }
  int result = 0;
  if (q->count > 0) {
    *out = q->values[q->head];
    q->count--;
    q->head = (q->head + 1) % q->capacity;
    result = 1;
  }
  unlock_sync(q->guard);
  return result;
}

int try_pop_int_queue(int_queue* q, int32_t* out) { return pop_int_queue(q, out, 0); }

int pop_wait_int_queue(int_queue* q, int32_t* out) { return pop_int_queue(q, out, -1); }

uint32_t count_int_queue(int_queue* q) {
  lock_sync(q->guard);
  uint32_t n = q->count;
  unlock_sync(q->guard);
  return n;
}
