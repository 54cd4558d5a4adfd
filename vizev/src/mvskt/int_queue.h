// Blocking first-in first-out queue of 32-bit integers.
//
// The query server hands accepted connections (socket numbers) from its
// listener to its workers through an int_queue. Values live in a ring buffer;
// a growable queue doubles its capacity when full, up to a maximum. A push
// never blocks (it fails when the queue is full); a pop may wait for a value.
//
// The queue follows the engine's object header convention: an owner id and a
// reference count decide when free_int_queue really frees it.
//
// Thread safety: any thread may call any operation; every field is read and
// written with the queue's mutex held.
#ifndef MVSKT_INT_QUEUE_H
#define MVSKT_INT_QUEUE_H

#include <cstdint>

#include "mvskt/sync.h"

struct int_queue {
  int32_t refcount;
  int32_t owner;
  struct sync* guard;
  uint32_t capacity;
  uint32_t count;
  uint32_t head;      // index of the oldest value; MV_NONE until the first push
  uint32_t tail;      // index of the next free slot
  int32_t* values;    // capacity values
  uint32_t growable;  // 1 when a full queue may grow
  int32_t maximum;    // largest capacity; 0 or negative: no maximum
};

// A queue of fixed capacity (not growable, maximum = capacity). Returns null
// when capacity is 0 or after the memory handler returned. Caller owns it;
// release with free_int_queue(q, 0).
int_queue* new_int_queue(uint32_t capacity);
// A queue that grows (doubling, cut to the maximum) when growable is non-zero.
// A positive maximum below the capacity is raised to the capacity; zero or
// negative means no maximum. Null when capacity is 0 or memory failed.
int_queue* new_growable_int_queue(uint32_t capacity, int growable, int32_t maximum);
// Acts only when owner equals the queue's owner id: with a reference count
// below 2 frees the values, the sync and the record, otherwise drops the
// count by one. Null is ignored. REQUIRES: no thread waits on the queue.
void free_int_queue(int_queue* q, int32_t owner);

// Appends a value and wakes one waiting consumer. Returns 1, or 0 when the
// queue is full and cannot grow. Never blocks.
int push_int_queue(int_queue* q, int32_t value);
// Takes the oldest value into *out and returns 1. When the queue is empty it
// waits once for a push: without limit for timeout -1, at most timeout
// milliseconds for a positive one, not at all for 0; returns 0 when there is
// still no value afterwards (time-out, or another consumer took it).
int pop_int_queue(int_queue* q, int32_t* out, int timeout);
// pop_int_queue with timeout 0.
int try_pop_int_queue(int_queue* q, int32_t* out);
// pop_int_queue with timeout -1. A result of 0 is possible (see above):
// callers that must have a value loop.
int pop_wait_int_queue(int_queue* q, int32_t* out);
// The number of values queued, read under the mutex.
uint32_t count_int_queue(int_queue* q);

#endif  // MVSKT_INT_QUEUE_H
