// SPDX-License-Identifier: MIT
#pragma once
// TWorkerPool: a fixed set of threads running queued jobs, for the handlers that block on
// databases and password hashing. A job that marks a long wait (cmp::TBlockingWait, as the
// password hash gate does) gets a thread standing in for it meanwhile, up to a bound, so a
// burst of logins queued for hash slots never leaves the other requests without a worker.
// How long its oldest job has waited is seen process-wide, so hashes hold back meanwhile.
// The HTTP server owns it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "platform/components/Blocking.h"
#include "platform/components/Mutex.h"

namespace web::http {

// The time slice of the threads that serve requests: a request needs a fraction of a
// millisecond, and on a core where a password hash runs it then goes first (the hash keeps
// the kernel's default slice).
inline constexpr std::chrono::microseconds kRequestSlice{100};

class TWorkerPool final : private cmp::TBlockingObserver {
 public:
  // Starts `threads` threads (at least one); at most `maxQueued` jobs wait for one; at most
  // `maxStandIns` threads are added for jobs in a long wait.
  TWorkerPool(int threads, size_t maxQueued, size_t maxStandIns = 512);
  ~TWorkerPool() override;  // drains
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Queues a job; false (and the job is dropped) when the queue is full or draining.
  bool Submit(std::function<void()> job) CMP_EXCLUDES(FMu);
  // Runs every queued job, then ends the threads. Safe to call twice.
  void Drain() CMP_EXCLUDES(FMu);
  // Threads started so far (the fixed ones and the stand-ins).
  size_t Threads() const CMP_EXCLUDES(FMu);

 private:
  void Run() CMP_EXCLUDES(FMu);
  void BeginBlocking() override CMP_EXCLUDES(FMu);
  void EndBlocking() override CMP_EXCLUDES(FMu);

  mutable cmp::TMutex FMu;
  std::condition_variable FCv;
  struct TJob {
    std::function<void()> Run;
    int64_t Since;  // steady-clock ticks
  };
  std::deque<TJob> FJobs CMP_GUARDED_BY(FMu);
  // When the oldest queued job came (0: none waits), for the hash gate (cmp::LongestRequestWait).
  std::atomic<int64_t> FOldestSince{0};
  // The queue's length, for spinning workers to watch without the lock.
  std::atomic<size_t> FQueued{0};
  size_t FSpinning CMP_GUARDED_BY(FMu) = 0;
  size_t FSleeping CMP_GUARDED_BY(FMu) = 0;
  size_t FBlocked CMP_GUARDED_BY(FMu) = 0;  // jobs in a long wait now
  size_t FStarting CMP_GUARDED_BY(FMu) = 0;  // stand-ins being started, not yet in FThreads
  bool FStopping CMP_GUARDED_BY(FMu) = false;
  const size_t FMax;
  const size_t FBase;  // threads that are to be free for jobs
  const size_t FMaxThreads;
  // Started by the owner and by workers that begin a long wait; joined by Drain.
  std::vector<std::thread> FThreads CMP_GUARDED_BY(FMu);
};

}  // namespace web::http
