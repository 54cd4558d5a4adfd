// Tests of sync, rw_lock and int_queue with real threads. Threads meet
// through the objects' own state (polled under the mutex), never through
// sleeps, so the outcomes do not depend on scheduling.
#include "mvskt/sync.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mvskt/int_queue.h"
#include "mvskt/rw_lock.h"

namespace {

// Spins (yielding) until pred() holds under the lock's mutex.
template <class Pred>
void wait_until(rw_lock* lock, Pred pred) {
  for (;;) {
    // The mutex is dropped between tries because the thread that makes pred true needs it as well.
    // There is no time limit: if pred never holds, the test hangs.
    lock_sync(lock->guard);
    bool ok = pred();
    unlock_sync(lock->guard);
    if (ok) return;
    sched_yield();
  }
}

TEST(SyncTest, TimedWaitTimesOutWithoutSignal) {
  struct sync* s = new_sync();
  ASSERT_NE(s, nullptr);
  lock_sync(s);
  // A time-out returns with the mutex held again, so the unlock below is still due.
  EXPECT_EQ(timed_wait_sync(s, 10), 0);
  unlock_sync(s);
  free_sync(s);
}

TEST(SyncTest, SignalWakesWaiter) {
  struct sync* s = new_sync();
  bool ready = false;
  std::thread t([&] {
    lock_sync(s);
    ready = true;
    signal_sync(s);
    unlock_sync(s);
  });
  // If the thread signals before this lock is taken, ready is already true and the wait is
  // skipped, so the missed signal does no harm. Otherwise wait_sync releases the mutex and lets
  // the thread in.
  lock_sync(s);
  while (!ready) wait_sync(s);
  unlock_sync(s);
  // The thread may still be inside unlock_sync when ready is seen here, so the join has to come
  // before free_sync.
  t.join();
  free_sync(s);
}

TEST(IntQueueTest, FixedQueueRefusesWhenFullAndKeepsOrderAcrossWrap) {
  int_queue* q = new_int_queue(2);
  ASSERT_NE(q, nullptr);
  // A queue that has not yet held a value shows 100000000 in head, which is no slot index at a
  // capacity of 2.
  EXPECT_EQ(q->head, 100000000u);
  EXPECT_EQ(push_int_queue(q, 1), 1);
  EXPECT_EQ(push_int_queue(q, 2), 1);
  EXPECT_EQ(push_int_queue(q, 3), 0);
  int32_t v = 0;
  EXPECT_EQ(try_pop_int_queue(q, &v), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(push_int_queue(q, 3), 1);  // wraps to slot 0
  EXPECT_EQ(count_int_queue(q), 2u);
  std::vector<int32_t> got;
  while (try_pop_int_queue(q, &v)) got.push_back(v);
  EXPECT_EQ(got, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(q->capacity, 2u);
  free_int_queue(q, 0);
}

TEST(IntQueueTest, GrowableQueueGrowsToMaximumThenRefuses) {
  int_queue* q = new_growable_int_queue(2, 1, 5);
  ASSERT_NE(q, nullptr);
  int32_t v;
  // Make the ring wrap before it grows, so growth must re-lay the values.
  EXPECT_EQ(push_int_queue(q, 0), 1);
  EXPECT_EQ(try_pop_int_queue(q, &v), 1);
  std::vector<uint32_t> capacities;
  for (int32_t i = 1; i <= 5; i++) {
    EXPECT_EQ(push_int_queue(q, i), 1) << i;
    capacities.push_back(q->capacity);
  }
  // A push that finds the queue full doubles it, up to the maximum: 1 and 2 fit in 2 slots, 3
  // grows it to 4, 4 fits, and 5 grows it to 5 where doubling would give 8.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{2, 2, 4, 4, 5}));
  EXPECT_EQ(push_int_queue(q, 6), 0);
  for (int32_t i = 1; i <= 5; i++) {
    ASSERT_EQ(try_pop_int_queue(q, &v), 1);
    EXPECT_EQ(v, i);
  }
  EXPECT_EQ(try_pop_int_queue(q, &v), 0);
  free_int_queue(q, 0);
}

TEST(IntQueueTest, MaximumBelowCapacityIsRaisedAndUnboundedGrows) {
  // The maximum of 2 lies below the starting capacity of 4, so it is lifted to 4.
  int_queue* q = new_growable_int_queue(4, 1, 2);
  EXPECT_EQ(q->maximum, 4);
  free_int_queue(q, 0);
  // A maximum of 0 means no limit: doubling from 1 ends at 128, the first power of two that holds
  // 100 values.
  q = new_growable_int_queue(1, 1, 0);
  for (int32_t i = 0; i < 100; i++) ASSERT_EQ(push_int_queue(q, i), 1);
  EXPECT_EQ(q->capacity, 128u);
  free_int_queue(q, 0);
  EXPECT_EQ(new_int_queue(0), nullptr);
}

TEST(IntQueueTest, FreeHonoursOwnerAndReferenceCount) {
  int_queue* q = new_int_queue(2);
  q->owner = 7;
  q->refcount = 2;
  free_int_queue(q, 3);  // not the owner: nothing happens
  EXPECT_EQ(q->refcount, 2);
  // Each free by the owner takes one reference. This one leaves q valid with a count of 1; the
  // next releases the memory, so q must not be used after it.
  free_int_queue(q, 7);
  EXPECT_EQ(q->refcount, 1);
  free_int_queue(q, 7);  // frees (checked by the leak sanitizer)
}

TEST(IntQueueTest, TimedPopOnEmptyQueue) {
  int_queue* q = new_int_queue(2);
  int32_t v = -1;
  EXPECT_EQ(pop_int_queue(q, &v, 0), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pop_int_queue(q, &v, 50), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  // The wait is 50 ms and the bound 40, a margin of 10. There is no upper bound, as a busy machine
  // may wake the thread late.
  EXPECT_GE(waited, std::chrono::milliseconds(40));
  // A pop that fails leaves the output variable as it was.
  EXPECT_EQ(v, -1);
  free_int_queue(q, 0);
}

TEST(IntQueueTest, TimedPopGetsValuePushedByAnotherThread) {
  int_queue* q = new_int_queue(2);
  int32_t v = -1;
  int result = 0;
  // Either order works: the value may be queued before the pop begins or arrive while it waits.
  // The consumer stores result and v, so both are read only after the join.
  std::thread consumer([&] { result = pop_int_queue(q, &v, 10000); });
  EXPECT_EQ(push_int_queue(q, 42), 1);
  consumer.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(v, 42);
  free_int_queue(q, 0);
}

TEST(IntQueueTest, ProducersAndConsumersExchangeEveryValueOnce) {
  constexpr int kProducers = 3, kConsumers = 3, kPerProducer = 2000;
  int_queue* q = new_growable_int_queue(4, 1, 64);
  std::vector<std::vector<int32_t>> received(kConsumers);
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; c++) {
    threads.emplace_back([&, c] {
      for (;;) {
        int32_t v;
        if (!pop_wait_int_queue(q, &v)) continue;  // woken without a value
        // Real values run from 0 to 5999, so a negative one can serve as the stop mark.
        if (v < 0) return;
        // Each consumer appends only to its own vector, and received got its full size before the
        // threads started, so no lock is needed.
        received[c].push_back(v);
      }
    });
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; p++) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; i++) {
        while (!push_int_queue(q, p * kPerProducer + i)) sched_yield();  // full
      }
    });
  }
  // With the producers finished first, each stop mark queues up behind all real values, and no
  // value is left unread when the consumers return.
  for (auto& t : producers) t.join();
  // One mark per consumer, as each takes a single mark and then returns.
  for (int c = 0; c < kConsumers; c++) {
    while (!push_int_queue(q, -1)) sched_yield();
  }
  for (auto& t : threads) t.join();
  std::vector<int32_t> all;
  for (auto& r : received) {
    // Each consumer sees each producer's values in push order.
    for (int p = 0; p < kProducers; p++) {
      int32_t last = -1;
      for (int32_t v : r) {
        // The division recovers the producer: 4001 / 2000 is 2, so 4001 came from producer 2.
        if (v / kPerProducer != p) continue;
        EXPECT_GT(v, last);
        last = v;
      }
    }
    all.insert(all.end(), r.begin(), r.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), size_t{kProducers * kPerProducer});
  // Once sorted, the values must be 0 to 5999 without a gap; a lost or doubled value would break
  // the match with the index.
  for (size_t i = 0; i < all.size(); i++) ASSERT_EQ(all[i], static_cast<int32_t>(i));
  EXPECT_LE(q->capacity, 64u);
  free_int_queue(q, 0);
}

TEST(RwLockTest, WaitingWriterKeepsNewReadersOut) {
  rw_lock* lock = new_rw_lock();
  read_lock_rw_lock(lock);
  std::thread writer([&] {
    write_lock_rw_lock(lock);
    write_unlock_rw_lock(lock);
  });
  // Makes sure the writer is already queued behind the reader; without it the checks below could
  // run before the writer has asked.
  wait_until(lock, [&] { return lock->waiting_writers == 1; });
  EXPECT_EQ(lock->writer, 0u);
  // No writer holds the lock, but one waits: readers must not enter.
  EXPECT_EQ(read_lock_timed_rw_lock(lock, 0), 0);
  EXPECT_EQ(read_lock_timed_rw_lock(lock, 5), 0);
  // Another writer candidate gives up at once.
  EXPECT_EQ(try_write_lock_rw_lock(lock), 0);
  EXPECT_EQ(try_write_lock_timed_rw_lock(lock, 5), 0);
  // The writer can enter only after this unlock, so joining it any earlier would hang.
  read_unlock_rw_lock(lock);
  writer.join();
  EXPECT_EQ(lock->readers, 0u);
  EXPECT_EQ(lock->writer, 0u);
  EXPECT_EQ(lock->waiting_writers, 0u);
  EXPECT_EQ(read_lock_timed_rw_lock(lock, 0), 1);
  read_unlock_rw_lock(lock);
  free_rw_lock(lock);
}

TEST(RwLockTest, TimedWriteLockGivesUpAndLetsReadersIn) {
  rw_lock* lock = new_rw_lock();
  read_lock_rw_lock(lock);
  // This thread holds the read lock itself, so a write lock without a limit would never return
  // here.
  EXPECT_EQ(write_lock_timed_rw_lock(lock, 0), 0);
  EXPECT_EQ(write_lock_timed_rw_lock(lock, 10), 0);
  // A writer that gives up has to leave the count, since a waiting writer keeps new readers out;
  // the read lock below depends on it.
  EXPECT_EQ(lock->waiting_writers, 0u);
  EXPECT_EQ(read_lock_timed_rw_lock(lock, 0), 1);  // second reader
  EXPECT_EQ(lock->readers, 2u);
  read_unlock_rw_lock(lock);
  read_unlock_rw_lock(lock);
  EXPECT_EQ(write_lock_timed_rw_lock(lock, 0), 1);
  EXPECT_EQ(read_lock_timed_rw_lock(lock, 0), 0);
  EXPECT_EQ(try_write_lock_rw_lock(lock), 0);
  write_unlock_rw_lock(lock);
  free_rw_lock(lock);
}

TEST(RwLockTest, TryWriteLockWaitsForReadersToLeave) {
  rw_lock* lock = new_rw_lock();
  EXPECT_EQ(try_write_lock_rw_lock(lock), 1);  // free: taken at once
  write_unlock_rw_lock(lock);
  read_lock_rw_lock(lock);
  EXPECT_EQ(try_write_lock_timed_rw_lock(lock, 0), 0);
  int result = -1;
  std::thread candidate([&] {
    // Blocks until the reader leaves: this call gives up at once when a writer holds the lock or
    // waits for it, but it waits when only readers are in the way.
    result = try_write_lock_rw_lock(lock);
    if (result) write_unlock_rw_lock(lock);
  });
  wait_until(lock, [&] { return lock->waiting_writers == 1; });
  read_unlock_rw_lock(lock);
  candidate.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(lock->waiting_writers, 0u);
  free_rw_lock(lock);
}

TEST(RwLockTest, WritersExcludeEveryoneUnderContention) {
  rw_lock* lock = new_rw_lock();
  // Plain variables, so the lock alone keeps the threads' accesses apart.
  long a = 0, b = 0;  // equal outside a write section
  // Atomic because several readers may be inside the lock at once and count together.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; i++) {
        // One turn in three writes, and t shifts the pattern: thread 0 writes at i = 0, 3, 6 and
        // thread 1 at i = 2, 5, 8.
        if ((i + t) % 3 == 0) {
          write_lock_rw_lock(lock);
          a++;
          // Yielding between the increments gives other threads a chance to run while a and b
          // differ, so a reader let in wrongly is more likely to be noticed.
          sched_yield();
          b++;
          write_unlock_rw_lock(lock);
        } else {
          read_lock_rw_lock(lock);
          if (a != b) bad++;
          read_unlock_rw_lock(lock);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(lock->readers, 0u);
  free_rw_lock(lock);
}

}  // namespace
