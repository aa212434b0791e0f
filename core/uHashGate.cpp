// SPDX-License-Identifier: MIT
#include "core/uHashGate.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/components/Blocking.h"
#include "platform/components/Cores.h"
#include "platform/components/TimeSlice.h"

namespace sec {

namespace {

// A hash thread's working memory, mapped once and kept while hashes queue: mapping and
// unmapping 19 MiB per hash takes the process's memory-map lock a hundred times a second in a
// burst, and every other thread that grows its heap or starts waits for it.
class THashMemory {
 public:
  explicit THashMemory(size_t bytes) : FSize(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    FBase = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~THashMemory() {
    if (FBase) munmap(FBase, FSize);
  }
  THashMemory(const THashMemory&) = delete;
  THashMemory& operator=(const THashMemory&) = delete;
  uint8_t* Base() const { return FBase; }
  size_t Size() const { return FSize; }

 private:
  uint8_t* FBase;
  size_t FSize;
};

thread_local std::unique_ptr<THashMemory> tHashMemory;  // of the hash thread running

// Without short slices for the request threads, a request that has waited this long for a
// worker means hashes hold the cores: they then start only up to the reserve. Requests are
// served in well under a millisecond.
constexpr auto kStarved = std::chrono::milliseconds(1);
// How often a hash held back looks again; a hash takes tens of milliseconds.
constexpr auto kRecheck = std::chrono::microseconds(500);

}  // namespace

THashGate::THashGate(int limit, int reserve) {
  cmp::TMutexLock lock(FMu);
  FLimit = std::max(1, limit);
  FReserve = std::clamp(reserve, 1, FLimit);
}

THashGate::~THashGate() {
  std::vector<std::thread> threads;
  {
    cmp::TMutexLock lock(FMu);
    FStopping = true;
    threads.swap(FThreads);
  }
  FWork.notify_all();
  for (auto& t : threads) t.join();
}

THashGate& THashGate::Shared() {
  static THashGate* gate = [] {
    const int cores = static_cast<int>(cmp::UsableCores());
    return new THashGate(cores, cores / 2);
  }();
  return *gate;
}

int THashGate::Limit() const {
  cmp::TMutexLock lock(FMu);
  return FLimit;
}

size_t THashGate::Queued() const {
  cmp::TMutexLock lock(FMu);
  return FJobs.size();
}

int THashGate::Reserve() const {
  cmp::TMutexLock lock(FMu);
  return FReserve;
}

void THashGate::SetLimit(int limit) {
  {
    cmp::TMutexLock lock(FMu);
    FLimit = std::max(1, limit);
    FReserve = std::max(1, FLimit / 2);
    StartThreadsLocked();
  }
  FWork.notify_all();
}

int THashGate::AllowedLocked() const {
  // Where requests run first anyway (short slices), holding hashes back only loses logins when
  // other programs keep the cores busy: measured, 0.51 of the hash limit against 0.69.
  if (cmp::ShortSlicesGranted()) return FLimit;
  return cmp::LongestRequestWait() > kStarved ? FReserve : FLimit;
}

// Each queued job has a sleeping thread woken for it or a thread started for it, so jobs that
// come at once start threads instead of queueing for the one thread being woken.
void THashGate::StartThreadsLocked() {
  while (FJobs.size() > FThreads.size() - static_cast<size_t>(FRunning) &&
         FThreads.size() < static_cast<size_t>(FLimit))
    FThreads.emplace_back([this] { Serve(); });
}

void THashGate::Run(const std::function<void()>& hash) {
  std::condition_variable finished;
  TJob job;
  job.Hash = &hash;
  job.Finished = &finished;
  // A worker of the server's pool gets a stand-in while it waits, so logins queued here never
  // hold every worker.
  cmp::TBlockingWait blocking;
  cmp::TMutexLock lock(FMu);
  FJobs.push_back(&job);
  StartThreadsLocked();
  FWork.notify_one();
  while (!job.Done) lock.Wait(finished);
  if (job.Error) std::rethrow_exception(job.Error);
}

void THashGate::Serve() {
  // The kernel's default slice, whatever the thread that started this one asked for: requests
  // with shorter slices then run first on a core this hash holds.
  cmp::SetThreadTimeSlice(std::chrono::microseconds(0));
  cmp::TMutexLock lock(FMu);
  for (;;) {
    if (!FJobs.empty() && FRunning < AllowedLocked()) {
      TJob* job = FJobs.front();
      FJobs.pop_front();
      ++FRunning;
      if (!FJobs.empty()) FWork.notify_one();  // the next may be allowed too
      lock.Unlock();
      try {
        (*job->Hash)();
      } catch (...) {
        job->Error = std::current_exception();
      }
      lock.Lock();
      --FRunning;
      job->Done = true;
      job->Finished->notify_one();
      continue;
    }
    if (FJobs.empty()) {
      if (FStopping) break;
      lock.Unlock();
      tHashMemory.reset();  // nothing queued: the memory goes back
      lock.Lock();
      if (!FJobs.empty() || FStopping) continue;
      ++FIdle;
      lock.Wait(FWork);
      --FIdle;
    } else if (FRunning < FLimit) {
      // Held back by waiting requests, which end without telling: look again shortly.
      ++FIdle;
      lock.WaitFor(FWork, kRecheck);
      --FIdle;
    } else {
      ++FIdle;  // at the limit: a hash that ends takes the next itself
      lock.Wait(FWork);
      --FIdle;
    }
  }
  lock.Unlock();
  tHashMemory.reset();
}

uint8_t* THashGate::ThreadMemory(size_t bytes) {
  if (!tHashMemory || tHashMemory->Size() != bytes) {
    tHashMemory.reset();
    auto m = std::make_unique<THashMemory>(bytes);
    if (m->Base()) tHashMemory = std::move(m);
  }
  return tHashMemory ? tHashMemory->Base() : nullptr;
}

}  // namespace sec
