// SPDX-License-Identifier: MIT
#pragma once
// Long waits that are not the thread's own work. A thread about to wait for a shared, scarce
// slot (a password hash slot) marks the wait with a TBlockingWait; the pool the thread
// belongs to, if it registered an observer on that thread, can let another thread serve its
// queue meanwhile, so that waiting requests never hold every worker.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace cmp {

// Told when the calling thread starts and ends a wait that may block (a hash, a database), so a
// pool can lend its slot.
class TBlockingObserver {
 public:
  virtual ~TBlockingObserver() = default;
  virtual void BeginBlocking() = 0;
  virtual void EndBlocking() = 0;
};

// The calling thread's observer (nullptr: none, the default).
void SetThreadBlockingObserver(TBlockingObserver* Observer);
TBlockingObserver* ThreadBlockingObserver();

// Marks its scope as a long wait on the calling thread.
class TBlockingWait {
 public:
  TBlockingWait() : FObserver(ThreadBlockingObserver()) {
    if (FObserver) FObserver->BeginBlocking();
  }
  ~TBlockingWait() {
    if (FObserver) FObserver->EndBlocking();
  }
  TBlockingWait(const TBlockingWait&) = delete;
  TBlockingWait& operator=(const TBlockingWait&) = delete;

 private:
  TBlockingObserver* FObserver;
};

// Requests waiting for a worker, over every pool of the process: background work that fills
// idle cores (password hashes) holds back while one has waited long. A pool registers the
// steady-clock time (in its own ticks) at which its oldest waiting request came, 0 while
// none waits, and removes it before it goes.
void AddRequestQueue(const std::atomic<int64_t>* OldestSince);
void RemoveRequestQueue(const std::atomic<int64_t>* OldestSince);
// How long the oldest waiting request of any pool has waited; zero when none waits.
std::chrono::steady_clock::duration LongestRequestWait();

}  // namespace cmp
