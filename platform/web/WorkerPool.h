#pragma once
// TWorkerPool: a fixed set of threads running queued jobs, for the handlers that block on
// databases and password hashing. The HTTP server owns it.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "platform/components/Mutex.h"

namespace web::http {

class TWorkerPool {
 public:
  // Starts `threads` threads (at least one); at most `maxQueued` jobs wait for one.
  TWorkerPool(int threads, size_t maxQueued);
  ~TWorkerPool();  // drains
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Queues a job; false (and the job is dropped) when the queue is full or draining.
  bool Submit(std::function<void()> job) CMP_EXCLUDES(FMu);
  // Runs every queued job, then ends the threads. Safe to call twice.
  void Drain() CMP_EXCLUDES(FMu);

 private:
  void Run() CMP_EXCLUDES(FMu);

  cmp::TMutex FMu;
  std::condition_variable FCv;
  std::deque<std::function<void()>> FJobs CMP_GUARDED_BY(FMu);
  // The queue's length, for spinning workers to watch without the lock.
  std::atomic<size_t> FQueued{0};
  size_t FSpinning CMP_GUARDED_BY(FMu) = 0;
  size_t FSleeping CMP_GUARDED_BY(FMu) = 0;
  bool FStopping CMP_GUARDED_BY(FMu) = false;
  const size_t FMax;
  std::vector<std::thread> FThreads;  // started and joined by the owner's thread
};

}  // namespace web::http
