/*
 * Wraps one pthread mutex and one condition variable in a heap record; the lock, wait and wake
 * calls pass straight through to pthreads and drop their error codes. The condition is tied to the
 * monotonic clock at creation, and the timed wait builds its deadline from that same clock, so the
 * two choices must stay in step.
 */
#include "mvskt/sync.h"

#include <ctime>

#include "mvstd/mem.h"

struct sync* new_sync() {
  struct sync* s = static_cast<struct sync*>(mem_calloc(sizeof(struct sync)));
  if (s == nullptr) return nullptr;
  pthread_mutex_init(&s->mutex, nullptr);
  // Timed waits use the monotonic clock: their deadline must not move when
  // the wall clock is set.
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&s->cond, &attr);
  pthread_condattr_destroy(&attr);
  return s;
}

void free_sync(struct sync* s) {
  if (s == nullptr) return;
  pthread_cond_destroy(&s->cond);
  pthread_mutex_destroy(&s->mutex);
  mem_free(s);
}

void lock_sync(struct sync* s) { pthread_mutex_lock(&s->mutex); }

void unlock_sync(struct sync* s) { pthread_mutex_unlock(&s->mutex); }

void wait_sync(struct sync* s) { pthread_cond_wait(&s->cond, &s->mutex); }

int timed_wait_sync(struct sync* s, int milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // Carry example: with tv_nsec at 900000000 and 1250 ms, ns is 1150000000, so tv_sec grows by 1 +
  // 1 and tv_nsec becomes 150000000, below the one second that pthreads requires.
  long long ns = static_cast<long long>(deadline.tv_nsec) +
                 static_cast<long long>(milliseconds % 1000) * 1000000LL;
  deadline.tv_sec += milliseconds / 1000 + static_cast<time_t>(ns / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return pthread_cond_timedwait(&s->cond, &s->mutex, &deadline) == 0 ? 1 : 0;
}

void signal_sync(struct sync* s) { pthread_cond_signal(&s->cond); }

void broadcast_sync(struct sync* s) { pthread_cond_broadcast(&s->cond); }
