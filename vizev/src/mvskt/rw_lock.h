// Reader/writer lock with writer preference, built on a `sync`.
//
// Any number of readers may hold the lock together; a writer holds it alone.
// Writers have preference: once a writer waits, no new reader enters, so a
// steady stream of readers cannot starve an index update. Unlocks wake every
// waiter, which then re-checks its condition.
//
// The timed variants take milliseconds. Every wait restarts the full
// interval, so the total time may exceed it when a thread is woken before its
// condition holds; a wait that times out gives up (result 0).
//
// Thread safety: any thread may call any operation; the counters are read
// and written only with the mutex held. free_rw_lock requires that nobody
// holds or waits on the lock.
#ifndef MVSKT_RW_LOCK_H
#define MVSKT_RW_LOCK_H

#include <cstdint>

#include "mvskt/sync.h"

struct rw_lock {
  struct sync* guard;        // mutex and condition of the lock
  uint32_t readers;          // threads inside a read section
  uint32_t writer;           // 1 while a writer holds the lock
  uint32_t waiting_writers;  // writers waiting for the lock
};

// Returns a new, free lock, or null after the memory handler returned.
// Caller owns it; release with free_rw_lock.
rw_lock* new_rw_lock();
// Frees the sync and the record. Null is ignored.
void free_rw_lock(rw_lock* lock);

// Waits while a writer holds the lock or any writer waits, then enters as a
// reader.
void read_lock_rw_lock(rw_lock* lock);
// Leaves a read section; wakes all waiters.
void read_unlock_rw_lock(rw_lock* lock);
// Counts itself as waiting writer, waits while a writer holds the lock or a
// reader is inside, then holds the lock.
void write_lock_rw_lock(rw_lock* lock);
// Releases the write lock; wakes all waiters.
void write_unlock_rw_lock(rw_lock* lock);

// As read_lock_rw_lock; returns 1 when entered. With ms 0 returns 0 at once
// when the lock is not free for readers (a writer holds it or waits);
// otherwise returns 0 when any single wait of up to ms times out.
int read_lock_timed_rw_lock(rw_lock* lock, int ms);
// As write_lock_rw_lock; returns 1 when held. With ms 0 returns 0 at once
// when the lock is busy; otherwise 0 when a wait times out.
int write_lock_timed_rw_lock(rw_lock* lock, int ms);
// Takes the write lock only as the sole writer candidate: 0 at once when a
// writer holds the lock or waits; 1 at once when no reader is inside;
// otherwise waits for the readers to leave as the one waiting writer, and
// gives up (0) when another writer arrives or holds the lock meanwhile.
int try_write_lock_rw_lock(rw_lock* lock);
// The same with timed waits (ms 0: never waits, 0 when readers are inside);
// a time-out gives 0.
int try_write_lock_timed_rw_lock(rw_lock* lock, int ms);

#endif  // MVSKT_RW_LOCK_H
