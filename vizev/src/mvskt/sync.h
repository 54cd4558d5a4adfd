// Thread coordination for the builder and query servers: `sync`, one mutex
// with one condition variable.
//
// A `sync` is the building block of the reader/writer lock (mvskt/rw_lock.h)
// and of the blocking queue (mvskt/int_queue.h). Callers lock it, test their
// condition, wait on it (the wait releases the mutex and takes it again before
// returning) and signal or broadcast after changing what others wait for.
//
// Timed waits measure their deadline on the monotonic clock, so a change of
// the wall-clock time neither shortens nor stretches them.
//
// The type is always written `struct sync`: the plain name is hidden by the
// POSIX function sync() wherever <unistd.h> is included.
//
// Thread safety: every operation may be called from any thread; the record is
// the shared object. free_sync requires that no thread holds or waits on it.
#ifndef MVSKT_SYNC_H
#define MVSKT_SYNC_H

#include <pthread.h>

struct sync {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

// Returns a new sync (mutex unlocked), or null after the memory handler
// (code 2) returned. Caller owns it; release with free_sync.
struct sync* new_sync();
// Destroys the condition, then the mutex, and frees the record. Null is
// ignored. REQUIRES: nobody holds or waits on it.
void free_sync(struct sync* s);

void lock_sync(struct sync* s);
void unlock_sync(struct sync* s);
// Waits for a signal. REQUIRES: the caller holds the mutex (held again on
// return). May return without a signal (spurious wake-up): re-check.
void wait_sync(struct sync* s);
// Waits for a signal at most `milliseconds` (negative counts as 0). Returns 1
// when woken, 0 on time-out or error. REQUIRES: the caller holds the mutex.
int timed_wait_sync(struct sync* s, int milliseconds);
// Wakes one waiter / every waiter.
void signal_sync(struct sync* s);
void broadcast_sync(struct sync* s);

#endif  // MVSKT_SYNC_H
