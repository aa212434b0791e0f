// SPDX-License-Identifier: MIT
#include "platform/web/WorkerPool.h"

#include <algorithm>
#include <chrono>

#include "platform/components/TimeSlice.h"

namespace web::http {

TWorkerPool::TWorkerPool(int threads, size_t maxQueued, size_t maxStandIns)
    : FMax(maxQueued),
      FBase(static_cast<size_t>(std::max(1, threads))),
      FMaxThreads(FBase + maxStandIns) {
  cmp::AddRequestQueue(&FOldestSince);
  cmp::TMutexLock lock(FMu);
  for (size_t i = 0; i < FBase; ++i) FThreads.emplace_back([this] { Run(); });
}

TWorkerPool::~TWorkerPool() {
  Drain();
  cmp::RemoveRequestQueue(&FOldestSince);
}

bool TWorkerPool::Submit(std::function<void()> job) {
  bool wake;
  {
    cmp::TMutexLock lock(FMu);
    if (FStopping || FJobs.size() >= FMax) return false;
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    FJobs.push_back({std::move(job), now});
    FQueued.store(FJobs.size(), std::memory_order_release);
    if (FJobs.size() == 1) FOldestSince.store(now, std::memory_order_relaxed);
    wake = FSleeping > 0 && FJobs.size() > FSpinning;
  }
  if (wake) FCv.notify_one();
  return true;
}

void TWorkerPool::Drain() {
  for (;;) {
    std::vector<std::thread> threads;
    {
      cmp::TMutexLock lock(FMu);
      FStopping = true;  // no stand-in is decided on after this
      threads.swap(FThreads);
      // A stand-in decided on before is being started by a worker, which joins it here.
      if (threads.empty() && FStarting == 0) return;
    }
    FCv.notify_all();
    for (auto& t : threads)
      if (t.joinable()) t.join();
    if (threads.empty()) std::this_thread::yield();
  }
}

size_t TWorkerPool::Threads() const {
  cmp::TMutexLock lock(FMu);
  return FThreads.size();
}

// The pool's threads are never fewer than FBase free ones while jobs wait: a thread that
// begins a long wait starts a stand-in when needed. A stand-in stays a worker afterwards, so
// the pool grows to the largest burst it met (at most FMaxThreads) and starts no thread for
// the bursts after it.
// Starting a thread maps its stack, which may wait for the process's memory-map lock: that wait
// is outside the pool's lock, so the other workers go on meanwhile.
void TWorkerPool::BeginBlocking() {
  {
    cmp::TMutexLock lock(FMu);
    ++FBlocked;
    const size_t threads = FThreads.size() + FStarting;
    if (FStopping || threads - FBlocked >= FBase || threads >= FMaxThreads) return;
    ++FStarting;
  }
  std::thread t([this] { Run(); });
  cmp::TMutexLock lock(FMu);
  --FStarting;
  FThreads.push_back(std::move(t));
}

void TWorkerPool::EndBlocking() {
  cmp::TMutexLock lock(FMu);
  --FBlocked;
}

// A worker that runs dry spins a few microseconds before it sleeps: under load the next job is
// usually there by then, and waking a sleeping thread costs more than the job's hand-over.
void TWorkerPool::Run() {
  cmp::SetThreadBlockingObserver(this);
  cmp::SetThreadTimeSlice(kRequestSlice);
  for (;;) {
    std::function<void()> job;
    {
      cmp::TMutexLock lock(FMu);
      if (FJobs.empty() && !FStopping) {
        // One spinner catches the next job; more would only take cores from the I/O threads.
        if (FSpinning == 0) {
          ++FSpinning;
          lock.Unlock();
          auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
          for (int i = 0; FQueued.load(std::memory_order_acquire) == 0; ++i) {
            if ((i & 63) == 0 && std::chrono::steady_clock::now() > until) break;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
          }
          lock.Lock();
          --FSpinning;
        }
        if (FJobs.empty() && !FStopping) {
          ++FSleeping;
          while (!FStopping && FJobs.empty()) lock.Wait(FCv);
          --FSleeping;
        }
      }
      if (FJobs.empty()) return;
      job = std::move(FJobs.front().Run);
      FJobs.pop_front();
      FQueued.store(FJobs.size(), std::memory_order_release);
      FOldestSince.store(FJobs.empty() ? 0 : FJobs.front().Since, std::memory_order_relaxed);
    }
    job();
  }
}

}  // namespace web::http
