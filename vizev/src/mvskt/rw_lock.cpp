/*
 * Keeps three counters under one sync, and each lock call waits until the counters allow it to
 * enter. Readers and writers sleep on the same condition, so releases broadcast: a single signal
 * could wake a thread that still cannot proceed. A waiting writer shows itself in waiting_writers,
 * which holds new readers back, so every path that raises it must lower it again before returning.
 */
#include "mvskt/rw_lock.h"

#include "mvstd/mem.h"

rw_lock* new_rw_lock() {
  rw_lock* lock = static_cast<rw_lock*>(mem_calloc(sizeof(rw_lock)));
  if (lock == nullptr) return nullptr;
  lock->guard = new_sync();
  if (lock->guard == nullptr) {
    mem_free(lock);
    return nullptr;
  }
  return lock;
}

void free_rw_lock(rw_lock* lock) {
  if (lock == nullptr) return;
  free_sync(lock->guard);
  mem_free(lock);
}

void read_lock_rw_lock(rw_lock* lock) {
  lock_sync(lock->guard);
  while (lock->writer != 0 || lock->waiting_writers != 0) wait_sync(lock->guard);
  lock->readers++;
  unlock_sync(lock->guard);
}

void read_unlock_rw_lock(rw_lock* lock) {
  lock_sync(lock->guard);
  // The test keeps an unmatched unlock from wrapping the unsigned count, which would shut writers
  // out.
  if (lock->readers > 0) lock->readers--;
  broadcast_sync(lock->guard);
  unlock_sync(lock->guard);
}

void write_lock_rw_lock(rw_lock* lock) {
  lock_sync(lock->guard);
  lock->waiting_writers++;
  while (lock->writer != 0 || lock->readers != 0) wait_sync(lock->guard);
  lock->waiting_writers--;
  lock->writer = 1;
  unlock_sync(lock->guard);
}

void write_unlock_rw_lock(rw_lock* lock) {
  lock_sync(lock->guard);
  lock->writer = 0;
  broadcast_sync(lock->guard);
  unlock_sync(lock->guard);
}

int read_lock_timed_rw_lock(rw_lock* lock, int ms) {
  lock_sync(lock->guard);
  int result = 1;
  while (lock->writer != 0 || lock->waiting_writers != 0) {
    // The state is tested before ms, so ms 0 still succeeds on a free lock.
    if (ms == 0 || timed_wait_sync(lock->guard, ms) == 0) {
      result = 0;
      break;
    }
  }
  if (result) lock->readers++;
  unlock_sync(lock->guard);
  return result;
}

int write_lock_timed_rw_lock(rw_lock* lock, int ms) {
  lock_sync(lock->guard);
  lock->waiting_writers++;
  int result = 1;
  while (lock->writer != 0 || lock->readers != 0) {
    if (ms == 0 || timed_wait_sync(lock->guard, ms) == 0) {
      result = 0;
      break;
    }
  }
  lock->waiting_writers--;
  if (result) {
    lock->writer = 1;
  } else {
    // Readers held back by this writer's wait may enter now.
    broadcast_sync(lock->guard);
  }
  unlock_sync(lock->guard);
  return result;
}

// The common core of the two try variants; ms < 0 waits without a time-out.
static int try_write_lock(rw_lock* lock, int ms) {
  lock_sync(lock->guard);
  if (lock->writer != 0 || lock->waiting_writers != 0) {
    unlock_sync(lock->guard);
    return 0;
  }
  if (lock->readers == 0) {
    lock->writer = 1;
    unlock_sync(lock->guard);
    return 1;
  }
  if (ms == 0) {
    unlock_sync(lock->guard);
    return 0;
  }
  // The count was 0 above and the mutex is still held, so this registers exactly one waiter; a
  // value above 1 later means another writer has joined.
  lock->waiting_writers = 1;
  int result = 0;
  for (;;) {
    if (ms < 0) {
      wait_sync(lock->guard);
    } else if (timed_wait_sync(lock->guard, ms) == 0) {
      break;
    }
    // Tested before the reader count, so the attempt gives way to a competing writer even if the
    // last reader has just left.
    if (lock->writer != 0 || lock->waiting_writers > 1) break;
    if (lock->readers == 0) {
      result = 1;
      break;
    }
  }
  lock->waiting_writers--;
  if (result) {
    lock->writer = 1;
  } else {
    broadcast_sync(lock->guard);
  }
  unlock_sync(lock->guard);
  return result;
}

int try_write_lock_rw_lock(rw_lock* lock) { return try_write_lock(lock, -1); }

int try_write_lock_timed_rw_lock(rw_lock* lock, int ms) {
  // A negative ms would mean an unlimited wait in the core, so here it becomes 0, no wait.
  return try_write_lock(lock, ms < 0 ? 0 : ms);
}
